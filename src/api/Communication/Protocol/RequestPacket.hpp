#pragma once
// The building side of a request packet: reset, open segments, patch values into
// a built first segment. The library's own request packet derives from it.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace Communication::Protocol {

class RequestPacket : public Packet {
 public:
  RequestPacket() = default;
  explicit RequestPacket(RawPacket* raw, EndiannessEnum endianness = HostByteOrder) : Packet(raw, endianness) {}

  // Clears the header for a new request; a size of 0 keeps the varpart size.
  // Inline: once per request.
  void reset(unsigned size) {
    m_endianness = HostByteOrder;
    if (!m_rawPacket) {
      return;
    }
    unsigned char* h = bytes();
    detail::store<long long>(h + PacketHeader::SessionId, 0);
    detail::store<int>(h + PacketHeader::PacketCount, 0);
    detail::store<unsigned>(h + PacketHeader::VarpartLength, 0);
    detail::store<short>(h + PacketHeader::NoOfSegments, 0);
    h[PacketHeader::PacketOptions] = 0;
    h[PacketHeader::Reserved1] = 0;
    detail::store<unsigned>(h + PacketHeader::UncompressedLength, 0);
    detail::store<unsigned>(h + PacketHeader::Reserved2, 0);
    if (size != 0) {
      detail::store<unsigned>(h + PacketHeader::VarpartSize, size - PacketHeader::Size);
    }
  }
  RequestSegment addSegment(MessageTypeEnum type);

  RequestSegment getFirstSegment() const;
  RequestSegment GetNextSegment(const RequestSegment& segment) const;
  void UpdateSegmentPointer(RequestSegment& segment, short number) const;

  PI_Retcode setStatementID(const unsigned char (&id)[8]);
  PI_Retcode storeProfile(long long first, long long second);

  // Strict validation of a received request; with swap, the byte-order
  // converting form.
  bool validate(unsigned received, bool swap);
  bool changeByteOrderAndValidate(unsigned received);
};

}  // namespace Communication::Protocol
