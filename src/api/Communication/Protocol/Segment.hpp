#pragma once
// View of one segment: a 24-byte header followed by its parts. A segment reaches
// its packet header through its segment offset, so it needs no packet pointer.

#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication::Protocol {

class Segment {
 public:
  Segment() = default;
  explicit Segment(RawSegment* raw) : m_rawSegment(raw) {}

  RawSegment* getRawSegment() const { return m_rawSegment; }
  bool isEmpty() const { return m_rawSegment == nullptr; }
  explicit operator bool() const { return m_rawSegment != nullptr; }

  int getSegmentLength() const;
  int getSegmentOffset() const;
  short getNumberOfParts() const;
  short getSegmentNumber() const;
  SegmentKindEnum getSegmentKind() const;
  void setSegmentKind(SegmentKindEnum kind);
  RawPacket* getRawPacket() const;

  unsigned getSize() const;            // from the segment start to the end of the buffer
  unsigned getRemainingBytes() const;  // room behind the segment

  Part AddPart(PartKindEnum kind, unsigned room);
  void ClosePart(Part& part);
  PI_Retcode ExtendLength(unsigned n);
  void SetLength(unsigned length);

  Part getFirstPart() const;
  Part getFirstPart(bool swapped) const;
  Part GetNextPart(const Part& part) const;
  Part GetNextPart(const Part& part, bool swapped) const;
  Part FindPart(const PartKind& kind) const;

  PI_Retcode AddStatementIDPart(const unsigned char (&id)[8]);
  PI_Retcode AddResultSetIDPart(const unsigned char (&id)[8]);

 protected:
  unsigned char* header() const { return bytesOf(m_rawSegment); }
  unsigned char* packetHeader() const;
  unsigned varpartSize() const;
  unsigned varpartLength() const;
  void setVarpartLength(unsigned length);
  // Room from the segment start to the end of the packet buffer.
  std::int64_t roomFromSegmentStart() const;
  // Adds a part and tells why it failed: 1 no segment, 2 no room, 3 too many parts.
  Part addPartChecked(PartKindEnum kind, unsigned room, PI_Retcode& rc);
  // Makes a freshly written header count: 24 bytes when the packet has room.
  void growByHeader();
  // Adds a part, writes one 32-bit argument and closes the part.
  PI_Retcode addSingleIntPart(PartKindEnum kind, int value);

  RawSegment* m_rawSegment = nullptr;
};

}  // namespace Communication::Protocol
