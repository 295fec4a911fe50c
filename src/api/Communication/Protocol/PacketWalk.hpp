#pragma once
// The steps over the headers of a packet's bytes: packet -> segment -> part, each
// bounded by a ByteReader. `nextSegment` and `nextPart` are the only places that
// move from one header to the next; `walkPacket`, the validation of received
// packets and the segment and part views all step through them.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ByteReader.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication::Protocol::detail {

// Header fields that steer a walk, read in host order.
inline std::int64_t segmentLength(const unsigned char* segment) { return load<int>(segment + SegmentHeader::Length); }
inline short segmentPartCount(const unsigned char* segment) { return load<short>(segment + SegmentHeader::NoOfParts); }
inline int partBufferLength(const unsigned char* part) { return load<int>(part + PartHeader::BufferLength); }

// Steps from the segment at the reader's position over its `length` bytes; false,
// without moving, when the length is shorter than a header or runs past the reader.
[[nodiscard]] inline bool nextSegment(ByteReader& segments, std::int64_t length) {
  return length >= std::int64_t(SegmentHeader::Size) && segments.skip(std::uint64_t(length));
}

// True when the part at the reader's position has its header and its `bufferLength`
// data bytes (padding not counted) within the reader.
inline bool partFits(const ByteReader& parts, int bufferLength) {
  return bufferLength >= 0 && parts.has(PartHeader::Size + std::uint64_t(bufferLength));
}

// Steps from the part at the reader's position over its header, its
// `bufferLength` data bytes and their padding to 8 bytes; false, without moving,
// when they run past the reader.
[[nodiscard]] inline bool nextPart(ByteReader& parts, int bufferLength) {
  return bufferLength >= 0 && parts.skip(PartHeader::Size + alignUp8(std::uint64_t(bufferLength)));
}

// Header byte-order conversion, in place.
inline void swapPacketHeaderFields(unsigned char* h) {
  swapInPlace<long long>(h + PacketHeader::SessionId);
  swapInPlace<int>(h + PacketHeader::PacketCount);
  swapInPlace<unsigned>(h + PacketHeader::VarpartLength);
  swapInPlace<unsigned>(h + PacketHeader::VarpartSize);
  swapInPlace<short>(h + PacketHeader::NoOfSegments);
  swapInPlace<unsigned>(h + PacketHeader::UncompressedLength);
}

inline void swapSegmentHeaderFields(unsigned char* s, bool withFunctionCode) {
  swapInPlace<int>(s + SegmentHeader::Length);
  swapInPlace<int>(s + SegmentHeader::Offset);
  swapInPlace<short>(s + SegmentHeader::NoOfParts);
  swapInPlace<short>(s + SegmentHeader::Number);
  if (withFunctionCode) {
    swapInPlace<short>(s + SegmentHeader::FunctionCode);
  }
}

inline void swapPartHeaderFields(unsigned char* p) {
  swapInPlace<short>(p + PartHeader::ArgumentCount);
  swapInPlace<int>(p + PartHeader::BigArgumentCount);
  swapInPlace<int>(p + PartHeader::BufferLength);
  swapInPlace<int>(p + PartHeader::BufferSize);
}

struct PacketWalkHooks {
  void segmentBefore(unsigned char*) {}
  void segmentAfter(unsigned char*) {}
  void partBefore(unsigned char*) {}
  void partAfter(unsigned char*) {}
};

// Walks the headers of a packet's `used` bytes and stops quietly at the first
// header that does not fit. The hooks may convert a header in place: `before`
// runs before the walk reads a header's lengths, `after` once they are read and
// the part's data is known to lie within the used bytes. `segments` is the
// packet's segment count, in host order.
template <class Hooks>
void walkPacket(unsigned char* base, std::uint64_t used, short segments, Hooks& hooks) {
  if (used < PacketHeader::Size) {
    return;
  }
  ByteReader varpart(base + PacketHeader::Size, used - PacketHeader::Size);
  for (short s = 0; s < segments && varpart.has(SegmentHeader::Size); ++s) {
    unsigned char* segment = varpart.position();
    hooks.segmentBefore(segment);
    const std::int64_t length = segmentLength(segment);
    const short parts = segmentPartCount(segment);
    ByteReader partBytes = varpart.rest(SegmentHeader::Size);
    for (short p = 0; p < parts && partBytes.has(PartHeader::Size); ++p) {
      unsigned char* part = partBytes.position();
      hooks.partBefore(part);
      const int bufferLength = partBufferLength(part);
      if (!partFits(partBytes, bufferLength)) {
        break;
      }
      hooks.partAfter(part);
      if (!nextPart(partBytes, bufferLength)) {
        break;  // the last part's padding may be cut
      }
    }
    hooks.segmentAfter(segment);
    if (!nextSegment(varpart, length)) {
      break;
    }
  }
}

}  // namespace Communication::Protocol::detail
