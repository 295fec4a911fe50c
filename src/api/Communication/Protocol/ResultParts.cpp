/*
 * Gives access to the raw data of result and parameter parts and writes parameter values one at a
 * time. addParameter checks the room and writes a value's header behind the current row, the
 * caller or addValue supplies the bytes, and completeValue moves the row's end past them. The
 * part's used length does not change until commitRow runs, so an unfinished row can still be
 * dropped.
 */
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

int ParametersPart::addParameter(const DataTypeCodeType& code, std::uint32_t length, bool forceLongPrefix, bool) {
  if (m_pendingValueLength != 0) {
    return ValueStillOpen;
  }
  std::uint32_t valueLength = length;
  // A fixed-length type replaces valueLength with its own length, so the room test and the pending
  // length follow the type and not the caller. An unforced prefixed value of 300 bytes gets a
  // 4-byte header and needs 304 bytes beyond the row offset.
  const std::uint32_t header = headerLength(code.code, valueLength, forceLongPrefix);
  // The whole value must fit before anything is written; counted in 64 bits
  // so that no length near 4 GiB wraps the test.
  const std::uint64_t needed = std::uint64_t(m_rowOffset) + header + valueLength;
  if (isEmpty() || needed > getFreeBytes()) {
    clearPendingValue();
    noteRowNeed(needed);
    return NoRoom;
  }
  writeHeader(rowEnd(), code.code, header, length);
  m_pendingHeaderLength = header;
  m_pendingValueLength = valueLength;
  return Opened;
}

int ParametersPart::addValue(const DataTypeCodeType& code, const void* data, std::uint32_t length) {
  const int result = addParameter(code, length, false);
  if (result == Opened) {
    if (m_pendingValueLength != 0) {
      // For a fixed-length type this is the type's length and not the argument, so data must hold
      // that many bytes.
      std::memcpy(openValueData(), data, m_pendingValueLength);
    }
    completeValue();
  }
  return result;
}

void ParametersPart::markBatchRequest(bool startsBatch, bool endsBatch) {
  if (startsBatch) setAttributes(PartAttributesEnum::FirstPacket);
  if (endsBatch) setAttributes(PartAttributesEnum::LastPacket);
  if (!startsBatch && !endsBatch) setAttributes(PartAttributesEnum::NextPacket);
}

const unsigned char* TableParameterPart::GetDataPointer(unsigned& length) const {
  const int total = getBufferLength();
  // The four bytes in front of the parameter data are not counted: a total of 10 gives 6, a total
  // of 4 or less gives 0.
  length = total > 3 ? static_cast<unsigned>(total - 4) : 0u;
  return getReadData(4);
}

}  // namespace Communication::Protocol
