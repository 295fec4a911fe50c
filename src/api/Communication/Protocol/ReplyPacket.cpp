/*
 * Builds reply packets in a buffer and steps from one segment to the next. The varpart length,
 * varpart size and segment count in the packet header carry the state between calls. Both Init
 * forms empty the packet but keep its varpart size, so that size must be in the header beforehand;
 * AddSegment then places each new segment right behind the used bytes.
 */
#include "api/Communication/Protocol/ReplyPacket.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::alignUp8;
using detail::load;
using detail::store;

ReplyPacket::ReplyPacket(RawPacket* raw, unsigned size) : Packet(raw, HostByteOrder) {
  // The size counts the packet header: 1024 bytes leave a varpart size of 992.
  if (raw) {
    std::memset(bytes(), 0, PacketHeader::Size);
    store<unsigned>(bytes() + PacketHeader::VarpartSize, size - PacketHeader::Size);
  }
}

ReplySegment ReplyPacket::GetNextSegment(const ReplySegment& segment) const {
  return ReplySegment(nextSegment(segment.getRawSegment()));
}

void ReplyPacket::UpdateSegmentPointer(ReplySegment& segment, short number) const {
  segment = ReplySegment(findSegmentByNumber(number));
}

bool ReplyPacket::Init(RequestPacket& request) {
  if (!m_rawPacket || !request.getRawPacket()) {
    return false;
  }
  unsigned char* h = bytes();
  // The copy below brings in the request's varpart size, so this buffer's own is read first and
  // put back afterwards.
  const unsigned size = load<unsigned>(h + PacketHeader::VarpartSize);
  std::memcpy(h, bytesOf(request.getRawPacket()), PacketHeader::Size);
  store<unsigned>(h + PacketHeader::VarpartSize, size);
  store<unsigned>(h + PacketHeader::VarpartLength, 0);
  store<unsigned>(h + PacketHeader::UncompressedLength, 0);
  store<short>(h + PacketHeader::NoOfSegments, 0);
  return true;
}

bool ReplyPacket::Init(unsigned long long sessionId, int packetCount) {
  if (!m_rawPacket) {
    return false;
  }
  unsigned char* h = bytes();
  store<unsigned long long>(h + PacketHeader::SessionId, sessionId);
  store<int>(h + PacketHeader::PacketCount, packetCount);
  store<unsigned>(h + PacketHeader::VarpartLength, 0);
  store<unsigned>(h + PacketHeader::UncompressedLength, 0);
  h[PacketHeader::PacketOptions] = 0;
  store<short>(h + PacketHeader::NoOfSegments, 0);
  return true;
}

ReplySegment ReplyPacket::AddSegment(bool flag) {
  if (!m_rawPacket) {
    return ReplySegment();
  }
  unsigned char* h = bytes();
  const unsigned length = load<unsigned>(h + PacketHeader::VarpartLength);
  const unsigned size = load<unsigned>(h + PacketHeader::VarpartSize);
  // The first test keeps the unsigned subtraction from wrapping. More than 24 bytes must be free:
  // with size 992, length 967 passes and 968 is refused.
  if (size <= length || size - length <= SegmentHeader::Size) {
    return ReplySegment();
  }
  const short number = static_cast<short>(load<short>(h + PacketHeader::NoOfSegments) + 1);
  store<short>(h + PacketHeader::NoOfSegments, number);
  ReplySegment segment(reinterpret_cast<RawSegment*>(h + PacketHeader::Size + length));
  segment.Init(length, number, flag);
  return segment;
}

}  // namespace Communication::Protocol
