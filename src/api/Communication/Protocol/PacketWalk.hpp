#pragma once
// The one walk over the headers of a packet's used bytes: packet -> segment ->
// part, each step bounded by a ByteReader. The hooks may convert a header in
// place: `before` runs before the walk reads a header's lengths, `after` once
// they are read and the part's data is known to lie within the used bytes.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ByteReader.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication::Protocol::detail {

struct PacketWalkHooks {
  void segmentBefore(unsigned char*) {}
  void segmentAfter(unsigned char*) {}
  void partBefore(unsigned char*) {}
  void partAfter(unsigned char*) {}
};

// `segments` is the packet's segment count, in host order.
template <class Hooks>
void walkPacket(unsigned char* base, std::uint64_t used, short segments, Hooks& hooks) {
  if (used < PacketHeader::Size) {
    return;
  }
  ByteReader varpart(base + PacketHeader::Size, used - PacketHeader::Size);
  for (short s = 0; s < segments && varpart.has(SegmentHeader::Size); ++s) {
    unsigned char* segment = varpart.position();
    hooks.segmentBefore(segment);
    const int length = load<int>(segment + SegmentHeader::Length);
    const short parts = load<short>(segment + SegmentHeader::NoOfParts);
    ByteReader partBytes = varpart.rest(SegmentHeader::Size);
    for (short p = 0; p < parts && partBytes.has(PartHeader::Size); ++p) {
      unsigned char* part = partBytes.position();
      hooks.partBefore(part);
      const int bufferLength = load<int>(part + PartHeader::BufferLength);
      if (bufferLength < 0 || !partBytes.has(PartHeader::Size + std::uint64_t(bufferLength))) {
        break;
      }
      hooks.partAfter(part);
      if (!partBytes.skip(PartHeader::Size + alignUp8(std::uint64_t(bufferLength)))) {
        break;  // the last part's padding may be cut
      }
    }
    hooks.segmentAfter(segment);
    if (length < int(SegmentHeader::Size) || !varpart.skip(std::uint64_t(length))) {
      break;
    }
  }
}

}  // namespace Communication::Protocol::detail
