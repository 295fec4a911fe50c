#pragma once
// The reading side of a reply packet: validation against the received byte
// count, then the segment walk. The reply-building operations serve tests and
// tools; the library itself never builds replies.

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"

namespace Communication::Protocol {

class RequestPacket;

class ReplyPacket : public Packet {
 public:
  ReplyPacket() = default;
  explicit ReplyPacket(RawPacket* raw) : Packet(raw, HostByteOrder) {}
  ReplyPacket(RawPacket* raw, EndiannessEnum endianness) : Packet(raw, endianness) {}
  // Host order and, for a buffer, a cleared header with varpart size = size - 32.
  ReplyPacket(RawPacket* raw, unsigned size);

  // Checks a received reply against the bytes in its buffer and fixes its
  // lengths so that no reader can address past them. False for a malformed
  // reply.
  bool validate(unsigned received);
  bool changeByteOrderAndValidate(unsigned received);
  // The parts of the first segment as the validating walk reaches them: the
  // kind and place of the first `capacity`, and how many there are (-1 when
  // the packet has no segment). Meant only for a packet found valid.
  struct PartListing {
    unsigned char* kinds;
    RawPart** parts;
    int capacity;
    int count;
  };
  bool validate(unsigned received, PartListing& firstSegment);

  // Only on validated packets; empty when the packet declares no segment,
  // since validation then checked no segment or part header behind its own.
  // A count of 0 reads as 0 in either byte order.
  ReplySegment GetFirstSegment() const {
    return m_rawPacket && detail::load<short>(bytes() + PacketHeader::NoOfSegments) != 0
               ? ReplySegment(reinterpret_cast<RawSegment*>(bytes() + PacketHeader::Size))
               : ReplySegment();
  }
  ReplySegment GetNextSegment(const ReplySegment& segment) const;
  void UpdateSegmentPointer(ReplySegment& segment, short number) const;

  bool Init(RequestPacket& request);
  bool Init(unsigned long long sessionId, int packetCount);
  ReplySegment AddSegment(bool flag);
};

}  // namespace Communication::Protocol
