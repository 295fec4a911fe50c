/*
 * Writes and reads the entries of the large-object request and reply parts directly in the part's
 * buffer. Writers append one entry behind the current data. Readers of the fixed-size entries work
 * from an index, while readers of entries with a chunk keep a byte offset and a step count that
 * nextLOB moves forward. The chunk of a read reply is copied in by the caller behind its header,
 * so it joins the part length only at the next addLOBDescriptor or at close. Bounds are summed in
 * 64 bits, so a huge length field cannot wrap past a check.
 */
#include "api/Communication/Protocol/LOBParts.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstdint>
#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;
namespace RQ = ReadLobRequestLayout;
namespace RP = ReadLobReplyLayout;
namespace WQ = WriteLobRequestLayout;
namespace FQ = FindLobRequestLayout;

// ---- READLOB REQUEST --------------------------------------------------------

PI_Retcode ReadLOBRequestPart::addLOBRequest(const unsigned char (&locator)[8], long long offset, unsigned length) {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (getFreeBytes() < RQ::Size) {
    return PI_BUFFER_FULL;
  }
  // The entry is filled behind the current length and taken in afterwards, so the length and the
  // argument count move only once all 24 bytes are written.
  unsigned char* entry = getWriteData();
  std::memcpy(entry, locator, 8);
  store<long long>(entry + RQ::Offset, offset);
  store<unsigned>(entry + RQ::Length, length);
  store<unsigned>(entry + RQ::Reserved, 0);
  setLength(getBufferLength() + RQ::Size);
  countArgument();
  return PI_OK;
}

// The argument count and the data length must both cover the entry, since the count may claim more
// than the part holds. Index 2 needs a count of at least 3 and 24 * 3 = 72 bytes. setIndex checks
// nothing itself, so a bad index shows up here as PI_NO_DATA.
PI_Retcode ReadLOBRequestPart::checkEntry() const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (m_index < 0 || m_index >= getArgumentCount() ||
      std::uint64_t(getBufferLength()) < std::uint64_t(RQ::Size) * (std::uint64_t(m_index) + 1)) {
    return PI_NO_DATA;
  }
  return PI_OK;
}

PI_Retcode ReadLOBRequestPart::getLocatorID(unsigned char (&locator)[8]) const {
  const PI_Retcode rc = checkEntry();
  if (rc == PI_OK) {
    std::memcpy(locator, getReadData() + RQ::Size * m_index, 8);
  }
  return rc;
}

PI_Retcode ReadLOBRequestPart::getReadOffset(long long& offset) const {
  const PI_Retcode rc = checkEntry();
  if (rc == PI_OK) {
    offset = load<long long>(getReadData() + RQ::Size * m_index + RQ::Offset);
  }
  return rc;
}

PI_Retcode ReadLOBRequestPart::getChunkReadLength(unsigned& length) const {
  const PI_Retcode rc = checkEntry();
  if (rc == PI_OK) {
    length = load<unsigned>(getReadData() + RQ::Size * m_index + RQ::Length);
  }
  return rc;
}

// ---- READLOB REPLY ------------------------------------------------------------

PI_Retcode ReadLOBReplyPart::addLOBDescriptor(const unsigned char (&locator)[8], LOBOptions options,
                                              unsigned chunkLength) {
  if (isEmpty()) {
    return PI_BUFFER_FULL;
  }
  if (getFreeBytes() < m_pending) {
    return PI_BUFFER_FULL;
  }
  // The previous chunk was announced but is not yet part of the length. Taking it in now puts the
  // new header behind it: a 16-byte header with a 100-byte chunk moves the length from 16 to 116.
  setLength(getBufferLength() + static_cast<int>(m_pending));
  m_pending = 0;
  countArgument();
  const unsigned char zeros[3] = {};
  const unsigned char optionsByte = options.raw();
  if (AddData(locator, 8) != PI_OK || AddData(&optionsByte, 1) != PI_OK || AddData(&chunkLength, 4) != PI_OK ||
      AddData(zeros, 3) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  // Remembered only after the header is complete, when GetLOBDataPointer gives the place right
  // behind it for the caller's chunk.
  m_pending = chunkLength;
  return PI_OK;
}

// Takes in the chunk of the last descriptor, for which no further addLOBDescriptor follows.
// Without this call the part would end at the last header. Clearing m_pending makes a second call
// add nothing.
void ReadLOBReplyPart::close() {
  if (isEmpty()) {
    return;
  }
  // A chunk the caller could not have copied in full is not counted beyond the buffer.
  const unsigned add = m_pending > getFreeBytes() ? getFreeBytes() : m_pending;
  setLength(getBufferLength() + static_cast<int>(add));
  m_pending = 0;
}

PI_Retcode ReadLOBReplyPart::getLocatorID(unsigned char (&locator)[8]) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (std::uint64_t(m_offset) + 8 <= dataLength()) {
    std::memcpy(locator, getReadData() + m_offset, 8);
  } else {
    // A cut entry gives a zero locator and still PI_OK, so the return code does not reveal it.
    std::memset(locator, 0, 8);
  }
  return PI_OK;
}

PI_Retcode ReadLOBReplyPart::getOptions(LOBOptions& options) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // The options byte lies right before the chunk length, so data that reaches that field holds it.
  // Shorter data reads as 0.
  options =
      LOBOptions(std::uint64_t(m_offset) + RP::ChunkLength <= dataLength() ? getReadData()[m_offset + RP::Options] : 0);
  return PI_OK;
}

PI_Retcode ReadLOBReplyPart::getChunkReadLength(unsigned& length) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // A cut header reads as an empty chunk. getChunk and nextLOB then still fail their own checks,
  // because the full 16-byte header is not within the data either.
  length = std::uint64_t(m_offset) + RP::ChunkLength + 4 <= dataLength()
               ? load<unsigned>(getReadData() + m_offset + RP::ChunkLength)
               : 0;
  return PI_OK;
}

// Gives the whole part data, headers included, whatever the current entry; getChunk picks out a
// single chunk.
const unsigned char* ReadLOBReplyPart::GetLOBData(unsigned& length) const {
  length = dataLength();
  return getReadData();
}

const unsigned char* ReadLOBReplyPart::getChunk(unsigned& length) const {
  length = 0;
  unsigned chunk = 0;
  // An empty chunk within the data gives a non-null pointer and length 0, so null alone marks a
  // failure.
  if (getChunkReadLength(chunk) != PI_OK || std::uint64_t(m_offset) + RP::Size + chunk > dataLength()) {
    return nullptr;
  }
  length = chunk;
  return getReadData() + m_offset + RP::Size;
}

PI_Retcode ReadLOBReplyPart::nextLOB() {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  unsigned chunk = 0;
  if (getChunkReadLength(chunk) != PI_OK) {
    return PI_NOT_OK;
  }
  // The next header follows the chunk without padding. On PI_NO_DATA neither the offset nor the
  // step count changes, so the accessors stay on the last entry.
  const std::uint64_t next = std::uint64_t(m_offset) + RP::Size + chunk;
  if (m_steps + 1 >= getArgumentCount() || next >= dataLength()) {
    return PI_NO_DATA;
  }
  ++m_steps;
  m_offset = static_cast<unsigned>(next);
  return PI_OK;
}

// ---- WRITELOB REQUEST ---------------------------------------------------------

bool WriteLOBRequestPart::headerFits() const {
  // The accessors below share this test for a complete header; when it fails on a non-empty part
  // they give zeros with PI_OK.
  return !isEmpty() && std::uint64_t(m_offset) + WQ::Size <= dataLength();
}

PI_Retcode WriteLOBRequestPart::getLocatorID(unsigned char (&locator)[8]) const {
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

PI_Retcode WriteLOBRequestPart::getOptions(LOBOptions& options) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  options = LOBOptions(headerFits() ? getReadData()[m_offset + WQ::Options] : 0);
  return PI_OK;
}

PI_Retcode WriteLOBRequestPart::getWriteOffset(long long& offset) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  offset = headerFits() ? load<long long>(getReadData() + m_offset + WQ::Offset) : 0;
  return PI_OK;
}

PI_Retcode WriteLOBRequestPart::getChunkLength(unsigned& length) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  length = headerFits() ? load<unsigned>(getReadData() + m_offset + WQ::ChunkLength) : 0;
  return PI_OK;
}

const unsigned char* WriteLOBRequestPart::GetLOBDataPointer() const {
  unsigned length = 0;
  // getChunkLength reports PI_OK with 0 for a cut header, so headerFits must be asked as well
  // before the chunk bounds mean anything.
  if (getChunkLength(length) != PI_OK || !headerFits() || std::uint64_t(m_offset) + WQ::Size + length > dataLength()) {
    return nullptr;
  }
  return getReadData() + m_offset + WQ::Size;
}

PI_Retcode WriteLOBRequestPart::nextLOB() {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // The step counts even when the move fails, unlike in the read reply. m_offset changes only on
  // success, so after PI_NO_DATA the accessors still show the entry reached last.
  ++m_steps;
  if (m_steps >= getArgumentCount() || !headerFits()) {
    return PI_NO_DATA;
  }
  unsigned length = 0;
  if (getChunkLength(length) != PI_OK) {
    return PI_NOT_OK;
  }
  const std::uint64_t next = std::uint64_t(m_offset) + WQ::Size + length;
  if (next >= dataLength()) {
    return PI_NO_DATA;
  }
  m_offset = static_cast<unsigned>(next);
  return PI_OK;
}

// ---- WRITELOB REPLY -----------------------------------------------------------

PI_Retcode WriteLOBReplyPart::addLOBDescriptor(const unsigned char (&locator)[8]) {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  if (AddData(locator, 8) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  // Counted after the copy, so a locator that did not fit leaves the argument count as it was.
  countArgument();
  return PI_OK;
}

PI_Retcode WriteLOBReplyPart::getLocatorID(unsigned char (&locator)[8]) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // Locator i ends at byte 8 * (i + 1); the third one needs 24 bytes of data.
  if (m_index >= getArgumentCount() || std::uint64_t(getBufferLength()) < 8u * (std::uint64_t(m_index) + 1)) {
    return PI_NO_DATA;
  }
  std::memcpy(locator, getReadData() + 8 * m_index, 8);
  return PI_OK;
}

PI_Retcode WriteLOBReplyPart::nextLOB() {
  if (m_index + 1 >= getArgumentCount()) {
    return PI_NO_DATA;
  }
  ++m_index;
  return PI_OK;
}

// ---- FINDLOB ------------------------------------------------------------------

PI_Retcode FindLOBRequestPart::addRequest(const unsigned char (&locator)[8], long long offset, unsigned patternLength,
                                          const unsigned char* pattern) {
  if (patternLength > MaxPatternLength) {
    return PI_NOT_OK;
  }
  if (isEmpty() || getFreeBytes() < EntrySize) {
    return PI_BUFFER_FULL;
  }
  unsigned char* entry = getWriteData();
  std::memcpy(entry, locator, 8);
  store<long long>(entry + FQ::Offset, offset);
  store<unsigned>(entry + FQ::PatternLength, patternLength);
  // Clearing the whole field keeps old buffer content out of the part behind a short pattern. Even
  // the longest accepted pattern, 256 bytes, leaves 4 zero bytes after it.
  std::memset(entry + FQ::Pattern, 0, 260);
  // With length 0 the pattern pointer is not used and may be null.
  if (patternLength != 0) {
    std::memcpy(entry + FQ::Pattern, pattern, patternLength);
  }
  setLength(getBufferLength() + static_cast<int>(EntrySize));
  return PI_OK;
}

PI_Retcode FindLOBRequestPart::getLocatorID(unsigned char (&locator)[8]) const { return getData(locator, 0, 8); }

PI_Retcode FindLOBRequestPart::getFindOffset(long long& offset) const { return getData(&offset, FQ::Offset, 8); }

PI_Retcode FindLOBRequestPart::getPatternLength(unsigned& length) const {
  return getData(&length, FQ::PatternLength, 4);
}

// Asks for 256 bytes whatever the pattern's length, so the caller needs getPatternLength to know
// how many of them count.
PI_Retcode FindLOBRequestPart::getPattern(char (&pattern)[256]) const { return getData(pattern, FQ::Pattern, 256); }

PI_Retcode FindLOBReplyPart::addOffset(long long position) {
  if (isEmpty() || AddInt8(position) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  countArgument();
  return PI_OK;
}

// Positions are addressed by index without a cursor and can be read in any order. Index 1 lies at
// byte 8 and needs 16 bytes of data.
PI_Retcode FindLOBReplyPart::getOffset(int index, long long& position) const {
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
