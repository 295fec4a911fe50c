#pragma once
// Hand-built protocol buffers for tests: a part with a chosen room and a reply
// packet of one segment and one part, laid out from the codec's header layouts.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "common/HexTestSupport.hpp"

#include <cstring>
#include <vector>

namespace test_support {

using namespace Communication::Protocol;

// Offsets of the first segment and of its first part in a packet.
constexpr unsigned FirstSegment = PacketHeader::Size;
constexpr unsigned FirstPart = PacketHeader::Size + SegmentHeader::Size;

// One part of a given kind with `room` data bytes, zero-filled, over its own
// buffer of exactly 16 + room bytes.
class PartBuffer {
 public:
  explicit PartBuffer(unsigned room, PartKindEnum kind = PartKindEnum::Nil) : m_bytes(PartHeader::Size + room, 0) {
    Part(raw()).Init(kind, 0, PartHeader::Size + room);
  }
  RawPart* raw() { return reinterpret_cast<RawPart*>(m_bytes.data()); }
  Part part() { return Part(raw()); }
  unsigned char* data() { return m_bytes.data() + PartHeader::Size; }
  std::vector<unsigned char> used() {
    const int length = part().getBufferLength();
    return std::vector<unsigned char>(data(), data() + length);
  }
  // Puts raw data behind the header and sets the buffer length and count.
  void setData(const void* bytes, unsigned length, int argumentCount) {
    if (length != 0) {
      std::memcpy(data(), bytes, length);
    }
    Part p = part();
    p.setLength(static_cast<int>(length));
    p.setArgumentCount(argumentCount);
  }

 private:
  std::vector<unsigned char> m_bytes;
};

// Packet of one reply segment holding one RESULTSET part of `dataLength` data
// bytes 1, 2, 3, ...; the varpart length counts the padding.
inline std::vector<unsigned char> onePartReply(unsigned dataLength) {
  using detail::store;
  const unsigned padded = static_cast<unsigned>(detail::alignUp8(dataLength));
  const unsigned segmentLength = SegmentHeader::Size + PartHeader::Size + padded;
  std::vector<unsigned char> b(PacketHeader::Size + segmentLength, 0);
  store<unsigned>(&b[PacketHeader::VarpartLength], segmentLength);
  store<unsigned>(&b[PacketHeader::VarpartSize], segmentLength);
  store<short>(&b[PacketHeader::NoOfSegments], 1);
  store<int>(&b[FirstSegment + SegmentHeader::Length], static_cast<int>(segmentLength));
  store<short>(&b[FirstSegment + SegmentHeader::NoOfParts], 1);
  store<short>(&b[FirstSegment + SegmentHeader::Number], 1);
  b[FirstSegment + SegmentHeader::Kind] = static_cast<unsigned char>(SegmentKindEnum::Reply);
  b[FirstPart + PartHeader::Kind] = static_cast<unsigned char>(PartKindEnum::ResultSet);
  store<short>(&b[FirstPart + PartHeader::ArgumentCount], 1);
  store<int>(&b[FirstPart + PartHeader::BufferLength], static_cast<int>(dataLength));
  store<int>(&b[FirstPart + PartHeader::BufferSize], static_cast<int>(padded));
  for (unsigned i = 0; i < dataLength; ++i) {
    b[FirstPart + PartHeader::Size + i] = static_cast<unsigned char>(i + 1);
  }
  return b;
}

}  // namespace test_support
