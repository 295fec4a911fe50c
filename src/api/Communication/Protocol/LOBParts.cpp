#include "LOBParts.hpp"

#include "ByteAccess.hpp"

#include <cstdint>
#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;

// ---- READLOB REQUEST --------------------------------------------------------

int ReadLOBRequestPart::addLOBRequest(const unsigned char (&locator)[8], long long offset, unsigned length) {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (getFreeBytes() < 24) {
    return PI_BUFFER_FULL;
  }
  unsigned char* entry = getWriteData();
  std::memcpy(entry, locator, 8);
  store<long long>(entry + 8, offset);
  store<unsigned>(entry + 16, length);
  store<unsigned>(entry + 20, 0);
  setLength(getBufferLength() + 24);
  countArgument();
  return PI_OK;
}

int ReadLOBRequestPart::checkEntry() const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (m_index < 0 || m_index >= getArgumentCount() ||
      std::uint64_t(getBufferLength()) < 24u * (std::uint64_t(m_index) + 1)) {
    return PI_NO_DATA;
  }
  return PI_OK;
}

int ReadLOBRequestPart::getLocatorID(unsigned char (&locator)[8]) const {
  const int rc = checkEntry();
  if (rc == PI_OK) {
    std::memcpy(locator, getReadData() + 24 * m_index, 8);
  }
  return rc;
}

int ReadLOBRequestPart::getReadOffset(long long& offset) const {
  const int rc = checkEntry();
  if (rc == PI_OK) {
    offset = load<long long>(getReadData() + 24 * m_index + 8);
  }
  return rc;
}

int ReadLOBRequestPart::getChunkReadLength(unsigned& length) const {
  const int rc = checkEntry();
  if (rc == PI_OK) {
    length = load<unsigned>(getReadData() + 24 * m_index + 16);
  }
  return rc;
}

// ---- READLOB REPLY ------------------------------------------------------------

int ReadLOBReplyPart::addLOBDescriptor(const unsigned char (&locator)[8], LOBOptions options, unsigned chunkLength) {
  if (isEmpty()) {
    return PI_BUFFER_FULL;
  }
  if (getFreeBytes() < m_pending) {
    return PI_BUFFER_FULL;
  }
  setLength(getBufferLength() + static_cast<int>(m_pending));
  m_pending = 0;
  countArgument();
  const unsigned char zeros[3] = {};
  const unsigned char optionsByte = options.raw();
  if (AddData(locator, 8) != PI_OK || AddData(&optionsByte, 1) != PI_OK || AddData(&chunkLength, 4) != PI_OK ||
      AddData(zeros, 3) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  m_pending = chunkLength;
  return PI_OK;
}

void ReadLOBReplyPart::close() {
  if (isEmpty()) {
    return;
  }
  // A chunk the caller could not have copied in full is not counted beyond the buffer.
  const unsigned add = m_pending > getFreeBytes() ? getFreeBytes() : m_pending;
  setLength(getBufferLength() + static_cast<int>(add));
  m_pending = 0;
}

int ReadLOBReplyPart::getLocatorID(unsigned char (&locator)[8]) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (std::uint64_t(m_offset) + 8 <= dataLength()) {
    std::memcpy(locator, getReadData() + m_offset, 8);
  } else {
    std::memset(locator, 0, 8);
  }
  return PI_OK;
}

int ReadLOBReplyPart::getOptions(LOBOptions& options) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  options = LOBOptions(std::uint64_t(m_offset) + 9 <= dataLength() ? getReadData()[m_offset + 8] : 0);
  return PI_OK;
}

int ReadLOBReplyPart::getChunkReadLength(unsigned& length) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  length = std::uint64_t(m_offset) + 13 <= dataLength() ? load<unsigned>(getReadData() + m_offset + 9) : 0;
  return PI_OK;
}

const unsigned char* ReadLOBReplyPart::GetLOBData(unsigned& length) const {
  length = dataLength();
  return getReadData();
}

const unsigned char* ReadLOBReplyPart::getChunk(unsigned& length) const {
  length = 0;
  unsigned chunk = 0;
  if (getChunkReadLength(chunk) != PI_OK || std::uint64_t(m_offset) + 16 + chunk > dataLength()) {
    return nullptr;
  }
  length = chunk;
  return getReadData() + m_offset + 16;
}

int ReadLOBReplyPart::nextLOB() {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  unsigned chunk = 0;
  getChunkReadLength(chunk);
  const std::uint64_t next = std::uint64_t(m_offset) + 16 + chunk;
  if (m_steps + 1 >= getArgumentCount() || next >= dataLength()) {
    return PI_NO_DATA;
  }
  ++m_steps;
  m_offset = static_cast<unsigned>(next);
  return PI_OK;
}

// ---- WRITELOB REQUEST ---------------------------------------------------------

bool WriteLOBRequestPart::headerFits() const { return !isEmpty() && std::uint64_t(m_offset) + 21 <= dataLength(); }

int WriteLOBRequestPart::getLocatorID(unsigned char (&locator)[8]) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (headerFits()) {
    std::memcpy(locator, getReadData() + m_offset, 8);
  } else {
    std::memset(locator, 0, 8);
  }
  return PI_OK;
}

int WriteLOBRequestPart::getOptions(LOBOptions& options) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  options = LOBOptions(headerFits() ? getReadData()[m_offset + 8] : 0);
  return PI_OK;
}

int WriteLOBRequestPart::getWriteOffset(long long& offset) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  offset = headerFits() ? load<long long>(getReadData() + m_offset + 9) : 0;
  return PI_OK;
}

int WriteLOBRequestPart::getChunkLength(unsigned& length) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  length = headerFits() ? load<unsigned>(getReadData() + m_offset + 17) : 0;
  return PI_OK;
}

const unsigned char* WriteLOBRequestPart::GetLOBDataPointer() const {
  unsigned length = 0;
  getChunkLength(length);
  if (!headerFits() || std::uint64_t(m_offset) + 21 + length > dataLength()) {
    return nullptr;
  }
  return getReadData() + m_offset + 21;
}

int WriteLOBRequestPart::nextLOB() {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  ++m_steps;
  if (m_steps >= getArgumentCount() || !headerFits()) {
    return PI_NO_DATA;
  }
  unsigned length = 0;
  getChunkLength(length);
  const std::uint64_t next = std::uint64_t(m_offset) + 21 + length;
  if (next >= dataLength()) {
    return PI_NO_DATA;
  }
  m_offset = static_cast<unsigned>(next);
  return PI_OK;
}

// ---- WRITELOB REPLY -----------------------------------------------------------

int WriteLOBReplyPart::addLOBDescriptor(const unsigned char (&locator)[8]) {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (AddData(locator, 8) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  countArgument();
  return PI_OK;
}

int WriteLOBReplyPart::getLocatorID(unsigned char (&locator)[8]) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (m_index >= getArgumentCount() || std::uint64_t(getBufferLength()) < 8u * (std::uint64_t(m_index) + 1)) {
    return PI_NO_DATA;
  }
  std::memcpy(locator, getReadData() + 8 * m_index, 8);
  return PI_OK;
}

int WriteLOBReplyPart::nextLOB() {
  if (m_index + 1 >= getArgumentCount()) {
    return PI_NO_DATA;
  }
  ++m_index;
  return PI_OK;
}

// ---- FINDLOB ------------------------------------------------------------------

int FindLOBRequestPart::addRequest(const unsigned char (&locator)[8], long long offset, unsigned patternLength,
                                   const unsigned char* pattern) {
  if (patternLength > MaxPatternLength) {
    return PI_NOT_OK;
  }
  if (isEmpty() || getFreeBytes() < EntrySize) {
    return PI_BUFFER_FULL;
  }
  unsigned char* entry = getWriteData();
  std::memcpy(entry, locator, 8);
  store<long long>(entry + 8, offset);
  store<unsigned>(entry + 16, patternLength);
  std::memset(entry + 20, 0, 260);
  if (patternLength != 0) {
    std::memcpy(entry + 20, pattern, patternLength);
  }
  setLength(getBufferLength() + static_cast<int>(EntrySize));
  return PI_OK;
}

int FindLOBRequestPart::getLocatorID(unsigned char (&locator)[8]) const { return getData(locator, 0, 8); }

int FindLOBRequestPart::getFindOffset(long long& offset) const { return getData(&offset, 8, 8); }

int FindLOBRequestPart::getPatternLength(unsigned& length) const { return getData(&length, 16, 4); }

int FindLOBRequestPart::getPattern(char (&pattern)[256]) const { return getData(pattern, 20, 256); }

int FindLOBReplyPart::addOffset(long long position) {
  if (isEmpty() || AddInt8(position) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  countArgument();
  return PI_OK;
}

int FindLOBReplyPart::getOffset(int index, long long& position) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (index < 0 || index >= getArgumentCount() || std::uint64_t(getBufferLength()) < 8u * (std::uint64_t(index) + 1)) {
    return PI_NO_DATA;
  }
  position = getInt8(8 * index);
  return PI_OK;
}

}  // namespace Communication::Protocol
