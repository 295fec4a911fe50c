#pragma once
// View of one segment: a 24-byte header followed by its parts. A segment reaches
// its packet header through its segment offset, so it needs no packet pointer.

#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace Communication::Protocol {

class Segment {
 public:
  Segment() = default;
  explicit Segment(RawSegment* raw) : m_rawSegment(raw) {}

  RawSegment* getRawSegment() const { return m_rawSegment; }
  bool isEmpty() const { return m_rawSegment == nullptr; }
  explicit operator bool() const { return m_rawSegment != nullptr; }

  int getSegmentLength() const { return m_rawSegment ? detail::load<int>(header() + SegmentHeader::Length) : 0; }
  int getSegmentOffset() const { return m_rawSegment ? detail::load<int>(header() + SegmentHeader::Offset) : 0; }
  short getNumberOfParts() const { return m_rawSegment ? detail::load<short>(header() + SegmentHeader::NoOfParts) : 0; }
  short getSegmentNumber() const;
  SegmentKindEnum getSegmentKind() const {
    return m_rawSegment ? static_cast<SegmentKindEnum>(header()[SegmentHeader::Kind]) : SegmentKindEnum::Nil;
  }
  void setSegmentKind(SegmentKindEnum kind);
  RawPacket* getRawPacket() const;

  unsigned getSize() const;            // from the segment start to the end of the buffer
  unsigned getRemainingBytes() const;  // room behind the segment

  // Inline: a request is built from many small parts.
  Part AddPart(PartKindEnum kind, unsigned room) {
    PI_Retcode rc;
    return addPartChecked(kind, room, rc);
  }
  void ClosePart(Part& part) {
    part.close();
    if (!m_rawSegment) {
      return;
    }
    const int bufferLength = part.getBufferLength();
    const std::uint64_t used = bufferLength > 0 ? static_cast<std::uint64_t>(bufferLength) : 0;
    const std::uint64_t padded = detail::alignUp8(used);
    const int length = getSegmentLength();
    if (std::int64_t(length) + std::int64_t(padded) <= roomFromSegmentStart()) {
      detail::store<int>(header() + SegmentHeader::Length, length + static_cast<int>(padded));
      setVarpartLength(varpartLength() + static_cast<unsigned>(padded));
      if (padded > used) zeroTail(bytesOf(part.getRawPart()) + PartHeader::Size + detail::alignDown8(used), used & 7u);
    }
  }
  PI_Retcode ExtendLength(unsigned n);
  void SetLength(unsigned length);

  Part getFirstPart() const;
  Part getFirstPart(bool swapped) const;
  Part GetNextPart(const Part& part) const;
  Part GetNextPart(const Part& part, bool swapped) const;
  Part FindPart(const PartKind& kind) const;
  // The kinds and positions of the parts FindPart would visit, in order, the
  // first `capacity` of them; returns how many it visited in all.
  int listParts(unsigned char* kinds, RawPart** parts, int capacity) const;

  PI_Retcode AddStatementIDPart(const unsigned char (&id)[8]);
  PI_Retcode AddResultSetIDPart(const unsigned char (&id)[8]);

 protected:
  unsigned char* header() const { return bytesOf(m_rawSegment); }
  unsigned char* packetHeader() const { return header() - getSegmentOffset() - PacketHeader::Size; }
  unsigned varpartSize() const { return detail::load<unsigned>(packetHeader() + PacketHeader::VarpartSize); }
  unsigned varpartLength() const { return detail::load<unsigned>(packetHeader() + PacketHeader::VarpartLength); }
  void setVarpartLength(unsigned length) {
    detail::store<unsigned>(packetHeader() + PacketHeader::VarpartLength, length);
  }
  // Room from the segment start to the end of the packet buffer.
  std::int64_t roomFromSegmentStart() const { return std::int64_t(varpartSize()) - getSegmentOffset(); }
  // Adds a part and tells why it failed: PI_NOT_OK no segment, PI_BUFFER_FULL no
  // room, PI_SEGMENT_FULL too many parts.
  Part addPartChecked(PartKindEnum kind, unsigned room, PI_Retcode& rc) {
    if (!m_rawSegment) {
      rc = PI_NOT_OK;
      return Part();
    }
    const short parts = getNumberOfParts();
    if (parts >= MaxPartsPerSegment) {
      rc = PI_SEGMENT_FULL;
      return Part();
    }
    const unsigned size = varpartSize();
    const unsigned used = varpartLength();
    if (std::int64_t(size) - std::int64_t(used) < std::int64_t(PartHeader::Size + detail::alignUp8(room))) {
      rc = PI_BUFFER_FULL;
      return Part();
    }
    const int length = getSegmentLength();
    const std::int64_t room0 = std::int64_t(size) - getSegmentOffset();
    Part part(reinterpret_cast<RawPart*>(header() + length));
    part.Init(kind, 0, static_cast<unsigned>(detail::alignDown8(static_cast<std::uint64_t>(room0 - length))));
    detail::store<short>(header() + SegmentHeader::NoOfParts, static_cast<short>(parts + 1));
    if (std::int64_t(length) + PartHeader::Size <= room0) {
      detail::store<int>(header() + SegmentHeader::Length, length + int(PartHeader::Size));
      setVarpartLength(used + PartHeader::Size);
    }
    rc = PI_OK;
    return part;
  }
  // Makes a freshly written header count: 24 bytes when the packet has room.
  void growByHeader();
  // Adds a part, writes one 32-bit argument and closes the part.
  PI_Retcode addSingleIntPart(PartKindEnum kind, int value);

  RawSegment* m_rawSegment = nullptr;

 private:
  // Zeroes the word's bytes from `keep` on (1 to 7 kept): the padding behind a
  // part's data, in one store where a call to memset would cost more.
  static void zeroTail(unsigned char* word, std::uint64_t keep) noexcept {
    std::uint64_t value = detail::load<std::uint64_t>(word);
    if constexpr (std::endian::native == std::endian::little) {
      value &= (std::uint64_t(1) << (8u * keep)) - 1u;
    } else {
      value &= ~std::uint64_t(0) << (8u * (8u - keep));
    }
    detail::store<std::uint64_t>(word, value);
  }
  // Hands each part's start to visit, while it returns true.
  template <class Visit>
  void walkParts(Visit&& visit) const;
};

}  // namespace Communication::Protocol
