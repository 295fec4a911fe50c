#include "api/Communication/Protocol/ResultParts.hpp"

#include <cstring>

namespace Communication::Protocol {

unsigned char* OutputParametersPart::GetBufferPointer(unsigned& free) const {
  if (isEmpty()) {
    free = 0;
    return nullptr;
  }
  free = getFreeBytes();
  return getWriteData();
}

PI_Retcode OutputParametersPart::SetBytesWritten(unsigned written, unsigned reserved) {
  if (isEmpty() || written - reserved > getFreeBytes()) {
    return PI_BUFFER_FULL;
  }
  setLength(getBufferLength() + static_cast<int>(written));
  return PI_OK;
}

void ResultSetPart::SetNumberOfRows(int rows) { setArgumentCount(rows, 32766); }

const unsigned char* ParametersPart::GetDataPointer(unsigned& length) const {
  length = isEmpty() ? 0u : static_cast<unsigned>(getBufferLength() < 0 ? 0 : getBufferLength());
  return getReadData();
}

int ParametersPart::addParameter(const DataTypeCodeType& typeCode, std::uint32_t valueLength, bool forceLongPrefix,
                                 bool) {
  if (m_pendingValueLength != 0) {
    return ValueOpen;
  }
  const unsigned char code = typeCode.code;
  unsigned char header[6] = {code, 0, 0, 0, 0, 0};
  if (typeCode.isFixedLength()) {
    m_pendingHeaderLength = 1;
    m_pendingValueLength = static_cast<std::uint32_t>(typeCode.getInputValueLength());
  } else if (!forceLongPrefix && valueLength <= 245) {
    m_pendingHeaderLength = 2;
    m_pendingValueLength = valueLength;
    header[1] = static_cast<unsigned char>(valueLength);
  } else if (forceLongPrefix || valueLength > 65535) {
    m_pendingHeaderLength = 6;
    m_pendingValueLength = valueLength;
    header[1] = 247;
    detail::store<std::uint32_t>(header + 2, valueLength);
  } else {
    m_pendingHeaderLength = 4;
    m_pendingValueLength = valueLength;
    header[1] = 246;
    detail::store<std::uint16_t>(header + 2, static_cast<std::uint16_t>(valueLength));
  }
  // The whole value must fit before anything is written.
  const std::uint64_t needed = std::uint64_t(m_rowOffset) + m_pendingHeaderLength + m_pendingValueLength;
  if (isEmpty() || needed > freeRoom()) {
    clearPending();
    return NoRoom;
  }
  std::memcpy(rowStart() + m_rowOffset, header, m_pendingHeaderLength);
  return Added;
}

bool ParametersPart::commitRow() {
  if (isEmpty() || m_rowOffset > freeRoom()) {
    return false;
  }
  setLength(getBufferLength() + static_cast<int>(m_rowOffset));
  countArgument();
  m_rowOffset = 0;
  clearPending();
  return true;
}

const unsigned char* TableParameterPart::GetDataPointer(unsigned& length) const {
  const int total = getBufferLength();
  length = total > 3 ? static_cast<unsigned>(total - 4) : 0u;
  return getReadData(4);
}

}  // namespace Communication::Protocol
