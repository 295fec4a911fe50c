#pragma once
// The building side of a request packet: reset, open segments, patch values into
// a built first segment. The library's own request packet derives from it.

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace Communication::Protocol {

class RequestPacket : public Packet {
 public:
  RequestPacket() = default;
  explicit RequestPacket(RawPacket* raw, EndiannessEnum endianness = HostByteOrder) : Packet(raw, endianness) {}

  // Clears the header for a new request; a size of 0 keeps the varpart size.
  void reset(unsigned size);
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
