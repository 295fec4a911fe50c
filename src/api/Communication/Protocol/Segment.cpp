/*
 * Navigates and grows one segment inside a packet buffer. The segment's length and the packet's
 * varpart length are stored separately, so the methods that change the size write both, and room
 * is measured from the segment start to the end of the buffer. Readers step from part to part by
 * each part's buffer length. The methods that add an id or an integer open a part, append the data
 * and close it, and closing adds the padded data to both lengths.
 */
#include "api/Communication/Protocol/Segment.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/PacketWalk.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::alignUp8;
using detail::load;
using detail::loadOrder;
using detail::store;

short Segment::getSegmentNumber() const { return m_rawSegment ? load<short>(header() + SegmentHeader::Number) : 0; }

void Segment::setSegmentKind(SegmentKindEnum kind) {
  if (m_rawSegment) {
    header()[SegmentHeader::Kind] = static_cast<unsigned char>(kind);
  }
}

RawPacket* Segment::getRawPacket() const {
  return m_rawSegment ? reinterpret_cast<RawPacket*>(packetHeader()) : nullptr;
}

unsigned Segment::getSize() const {
  if (!m_rawSegment) {
    return 0;
  }
  const std::int64_t size = roomFromSegmentStart();
  return size > 0 ? static_cast<unsigned>(size) : 0u;
}

unsigned Segment::getRemainingBytes() const {
  if (!m_rawSegment) {
    return 0;
  }
  // With a varpart size of 1000, a segment offset of 200 and a segment length of 300, 500 bytes
  // remain. Stored lengths that exceed the buffer give a negative value, which is answered as 0.
  const std::int64_t rest = roomFromSegmentStart() - getSegmentLength();
  return rest > 0 ? static_cast<unsigned>(rest) : 0u;
}

// The segment must not be empty here. Without room both lengths stay as they are, and the caller
// is not told.
void Segment::growByHeader() {
  const int length = getSegmentLength();
  if (std::int64_t(length) + SegmentHeader::Size <= roomFromSegmentStart()) {
    store<int>(header() + SegmentHeader::Length, length + int(SegmentHeader::Size));
    setVarpartLength(varpartLength() + SegmentHeader::Size);
  }
}

PI_Retcode Segment::ExtendLength(unsigned n) {
  if (!m_rawSegment) {
    return PI_NOT_OK;
  }
  const int length = getSegmentLength();
  // Added in 64 bits so that a large n cannot wrap the test. Unlike in SetLength, n is not rounded
  // up to a multiple of 8.
  if (std::int64_t(length) + n > roomFromSegmentStart()) {
    return PI_BUFFER_FULL;
  }
  store<int>(header() + SegmentHeader::Length, length + static_cast<int>(n));
  setVarpartLength(varpartLength() + n);
  return PI_OK;
}

void Segment::SetLength(unsigned length) {
  if (!m_rawSegment) {
    return;
  }
  const int newLength = static_cast<int>(alignUp8(length));
  const int oldLength = getSegmentLength();
  store<int>(header() + SegmentHeader::Length, newLength);
  // The varpart length moves by the difference: going from 80 to a requested 100, stored as 104,
  // adds 24. The caller has to pass a length that fits the buffer.
  setVarpartLength(static_cast<unsigned>(std::int64_t(varpartLength()) + newLength - oldLength));
}

Part Segment::getFirstPart() const { return getFirstPart(false); }

Part Segment::getFirstPart(bool swapped) const {
  if (!m_rawSegment) {
    return Part();
  }
  const short parts = loadOrder<short>(header() + SegmentHeader::NoOfParts, swapped);
  const int length = loadOrder<int>(header() + SegmentHeader::Length, swapped);
  if (parts <= 0 || length < int(SegmentHeader::Size + PartHeader::Size)) {
    return Part();
  }
  return Part(reinterpret_cast<RawPart*>(header() + SegmentHeader::Size));
}

Part Segment::GetNextPart(const Part& part) const { return GetNextPart(part, false); }

Part Segment::GetNextPart(const Part& part, bool swapped) const {
  // An empty part starts the walk, so a loop can begin with Part() and run until an empty one
  // comes back.
  if (part.isEmpty()) {
    return getFirstPart(swapped);
  }
  if (!m_rawSegment) {
    return Part();
  }
  const short parts = loadOrder<short>(header() + SegmentHeader::NoOfParts, swapped);
  if (parts == 1) {
    return Part();
  }
  const int bufferLength = loadOrder<int>(bytesOf(part.getRawPart()) + PartHeader::BufferLength, swapped);
  const std::int64_t length = loadOrder<int>(header() + SegmentHeader::Length, swapped);
  const std::int64_t partStart = reinterpret_cast<unsigned char*>(part.getRawPart()) - header();
  // Refuses a part that starts outside this segment; the unsigned remainder below relies on this
  // to stay in range.
  if (partStart < 0 || partStart > length) {
    return Part();
  }
  // The whole header of the next part must lie inside the segment, not only its
  // first byte, so that a reader never steps past the segment's bytes.
  ByteReader rest(header() + partStart, std::uint64_t(length - partStart));
  if (!detail::nextPart(rest, bufferLength) || !rest.has(PartHeader::Size)) {
    return Part();
  }
  return Part(reinterpret_cast<RawPart*>(rest.position()));
}

// Calls visit with each part's header in stored order until visit returns false, the part count is
// used up or no whole header follows. The counts and lengths are read in native byte order. A part
// is handed over before the reader has stepped across its data, so visit should rely on the header
// bytes only.
template <class Visit>
void Segment::walkParts(Visit&& visit) const {
  if (!m_rawSegment) {
    return;
  }
  // The steps of getFirstPart and GetNextPart, over one reader of the segment's bytes.
  const short parts = getNumberOfParts();
  const std::int64_t length = detail::segmentLength(header());
  if (length < std::int64_t(SegmentHeader::Size + PartHeader::Size)) {
    return;
  }
  ByteReader rest(header() + SegmentHeader::Size, std::uint64_t(length) - SegmentHeader::Size);
  for (short i = 0; i < parts; ++i) {
    unsigned char* part = rest.position();
    if (!visit(part)) {
      return;
    }
    if (!detail::nextPart(rest, detail::partBufferLength(part)) || !rest.has(PartHeader::Size)) {
      return;
    }
  }
}

Part Segment::FindPart(const PartKind& kind) const {
  RawPart* found = nullptr;
  walkParts([&](unsigned char* part) {
    if (part[PartHeader::Kind] != kind.raw()) {
      return true;
    }
    found = reinterpret_cast<RawPart*>(part);
    // Returning false ends the walk, so the first part of a kind wins when there are several.
    return false;
  });
  return Part(found);
}

int Segment::listParts(unsigned char* kinds, RawPart** parts, int capacity) const {
  int count = 0;
  walkParts([&](unsigned char* part) {
    if (count < capacity) {
      kinds[count] = part[PartHeader::Kind];
      parts[count] = reinterpret_cast<RawPart*>(part);
    }
    // Counting goes on past capacity: 6 parts with a capacity of 4 fill 4 entries and return 6,
    // which tells the caller that the list is cut short.
    ++count;
    return true;
  });
  return count;
}

PI_Retcode Segment::AddStatementIDPart(const unsigned char (&id)[8]) {
  PI_Retcode rc;
  // Every EXECUTE carries one: the id goes in as one argument of 8 bytes.
  Part part = addPartChecked(PartKindEnum::StatementId, 8, rc);
  if (rc != PI_OK) {
    return rc;
  }
  rc = part.AddData(id, 8) == PI_OK ? PI_OK : PI_BUFFER_FULL;
  if (rc == PI_OK) {
    part.countArgument();
  }
  // Closed after a failed append too, because addPartChecked has already counted the part in the
  // segment header.
  ClosePart(part);
  return rc;
}

PI_Retcode Segment::AddResultSetIDPart(const unsigned char (&id)[8]) {
  PI_Retcode rc;
  ResultSetIDPart part(addPartChecked(PartKindEnum::ResultSetId, 8, rc).getRawPart());
  if (rc != PI_OK) {
    return rc;
  }
  rc = part.addResultSetID(id);
  ClosePart(part);
  return rc;
}

PI_Retcode Segment::addSingleIntPart(PartKindEnum kind, int value) {
  PI_Retcode rc;
  Part part = addPartChecked(kind, 4, rc);
  if (rc != PI_OK) {
    // Lack of room is reported as PI_NOT_OK here, while PI_SEGMENT_FULL reaches the caller
    // unchanged.
    return rc == PI_BUFFER_FULL ? PI_NOT_OK : rc;
  }
  rc = part.AddInt4(value);
  if (rc == PI_OK) {
    part.countArgument();
  }
  // Closing pads the 4 data bytes to 8 with zeros, so the next part starts on an 8-byte step.
  ClosePart(part);
  return rc;
}

}  // namespace Communication::Protocol
