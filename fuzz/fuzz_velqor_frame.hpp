#pragma once
// One reply segment built from a compact input, so that the fuzzer spends its
// time on what the parts hold rather than on packet framing (the framing has
// its own targets). Layout of the input:
//   byte 0      segment kind (2 reply, 5 error)
//   bytes 1-2   function code, little-endian
//   then parts: kind, attributes, argument count (2 bytes, little-endian),
//               data length (2 bytes, little-endian), the data
// A last part shorter than its length takes what is left.

#include <cstddef>
#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"
#include "mio/base/impl/allocator.hpp"

namespace fuzz_velqor {

class Frame {
 public:
  Frame(const unsigned char* data, std::size_t size) : m_bytes(size * 4 + 4096, 0) {
    using namespace Communication::Protocol;
    m_packet = ReplyPacket(reinterpret_cast<RawPacket*>(m_bytes.data()), static_cast<unsigned>(m_bytes.size()));
    m_segment = m_packet.AddSegment(false);
    if (size < 3) return;
    m_segment.setSegmentKind(static_cast<SegmentKindEnum>(data[0]));
    m_segment.setFunctionCode(static_cast<FunctionCodeEnum>(data[1] | data[2] << 8));
    std::size_t at = 3;
    while (at + 6 <= size) {
      const unsigned char* h = data + at;
      const int arguments = static_cast<short>(h[2] | h[3] << 8);
      std::size_t length = h[4] | h[5] << 8;
      at += 6;
      if (length > size - at) length = size - at;
      Part part = m_segment.AddPart(static_cast<PartKindEnum>(h[0]), static_cast<unsigned>(length));
      if (part.isEmpty()) break;
      if (length != 0 && part.AddData(data + at, static_cast<unsigned>(length)) != PI_OK) break;
      part.setArgumentCount(arguments);
      reinterpret_cast<unsigned char*>(part.getRawPart())[PartHeader::Attributes] = h[1];
      m_segment.ClosePart(part);
      at += length;
    }
  }

  const Communication::Protocol::ReplySegment& segment() const { return m_segment; }

  // A copy on the global allocator, owned by `reply` from here on, as the request cycle delivers it.
  void into(VELQOR::ReplyPacket& reply) const {
    const unsigned size = Communication::Protocol::PacketHeader::Size + m_packet.getVarpartLength();
    void* buffer = mion::allocator::global_allocator().allocate(size);
    std::memcpy(buffer, m_bytes.data(), size);
    VELQOR::ReplyPacket made(buffer, size, &mion::allocator::global_allocator(), nullptr, 1);
    made.movePacketMemoryTo(reply);
  }

 private:
  std::vector<unsigned char> m_bytes;
  Communication::Protocol::ReplyPacket m_packet;
  Communication::Protocol::ReplySegment m_segment;
};

}  // namespace fuzz_velqor
