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

bool isVariableInputLength(unsigned char typeCode) noexcept {
  switch (typeCode) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 29:
    case 30:
    case 33:
    case 35:
    case 48:
    case 49:
    case 51:
    case 52:
    case 53:
    case 55:
    case 74:
    case 75:
    case 90:
      return true;
    default:
      return false;
  }
}

unsigned fixedInputLength(unsigned char typeCode) noexcept {
  switch (typeCode) {
    case 1:
    case 28:
      return 1;
    case 2:
      return 2;
    case 3:
    case 6:
    case 14:
    case 15:
    case 63:
    case 64:
      return 4;
    case 4:
    case 7:
    case 16:
    case 61:
    case 62:
    case 81:
      return 8;
    case 25:
    case 26:
    case 27:
      return 9;
    case 82:
      return 12;
    case 5:
    case 76:
      return 16;
    default:
      return 0;
  }
}

int ParametersPart::addParameter(const DataTypeCodeType& typeCode, std::uint32_t valueLength, bool forceLongPrefix,
                                 bool) {
  if (m_pendingValueLength != 0) {
    return ValueOpen;
  }
  const unsigned char code = typeCode.code;
  unsigned char header[6] = {code, 0, 0, 0, 0, 0};
  if (!isVariableInputLength(code)) {
    m_pendingHeaderLength = 1;
    m_pendingValueLength = fixedInputLength(code);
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
