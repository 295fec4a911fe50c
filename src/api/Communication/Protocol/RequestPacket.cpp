/*
 * Opens segments in a request packet, finds them again and patches values into parts already
 * built. addSegment appends behind the used varpart bytes in host byte order and keeps the
 * packet's length and segment count current, while getFirstSegment also reads swapped headers.
 * setStatementID and storeProfile overwrite bytes in the first segment, so the parts they change
 * must have been added before.
 */
#include "api/Communication/Protocol/RequestPacket.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::loadOrder;
using detail::store;

RequestSegment RequestPacket::addSegment(MessageTypeEnum type) {
  if (!m_rawPacket) {
    return RequestSegment();
  }
  unsigned char* h = bytes();
  const unsigned varpartLength = load<unsigned>(h + PacketHeader::VarpartLength);
  const unsigned varpartSize = load<unsigned>(h + PacketHeader::VarpartSize);
  // The header itself must lie within the buffer even when it is not counted.
  if (std::uint64_t(varpartLength) + SegmentHeader::Size > varpartSize) {
    return RequestSegment();
  }
  // Numbers start at 1 after a reset, while the offset given to Init counts from the varpart's
  // start and is 0 for the first segment.
  const short number = static_cast<short>(load<short>(h + PacketHeader::NoOfSegments) + 1);
  store<short>(h + PacketHeader::NoOfSegments, number);
  RequestSegment segment(reinterpret_cast<RawSegment*>(h + PacketHeader::Size + varpartLength));
  // Init zeroes the segment length, so it has to run before ExtendLength adds the header's 24
  // bytes.
  segment.Init(type, SQLModeEnum::Default, false, static_cast<int>(varpartLength), number);
  // Segment length 24 and the varpart grows; the room was checked above.
  if (segment.ExtendLength(SegmentHeader::Size) != PI_OK) {
    return RequestSegment();
  }
  return segment;
}

RequestSegment RequestPacket::getFirstSegment() const {
  if (!m_rawPacket) {
    return RequestSegment();
  }
  const bool swapped = isSwapped();
  // The sum is 64-bit so that a large length cannot wrap. A varpart length of 24 gives 56 and
  // passes; 23 yields an empty segment even when segments are declared.
  const std::uint64_t used =
      PacketHeader::Size + std::uint64_t(loadOrder<unsigned>(bytes() + PacketHeader::VarpartLength, swapped));
  if (used < PacketHeader::Size + SegmentHeader::Size ||
      loadOrder<short>(bytes() + PacketHeader::NoOfSegments, swapped) == 0) {
    return RequestSegment();
  }
  return RequestSegment(reinterpret_cast<RawSegment*>(bytes() + PacketHeader::Size));
}

RequestSegment RequestPacket::GetNextSegment(const RequestSegment& segment) const {
  return RequestSegment(nextSegment(segment.getRawSegment()));
}

void RequestPacket::UpdateSegmentPointer(RequestSegment& segment, short number) const {
  segment = RequestSegment(findSegmentByNumber(number));
}

PI_Retcode RequestPacket::setStatementID(const unsigned char (&id)[8]) {
  RequestSegment segment = getFirstSegment();
  Part part = segment.FindPart(PartKind(PartKindEnum::StatementId));
  if (part.isEmpty() || part.getBufferLength() < 8) {
    return PI_NOT_OK;
  }
  std::memcpy(bytesOf(part.getRawPart()) + PartHeader::Size, id, 8);
  return PI_OK;
}

namespace {

PI_Retcode storeProfileValue(ProfilePart& part, ProfileElementEnum key, long long value) {
  const PI_Retcode rc = part.findOption(key);
  if (rc != PI_OK) {
    return rc;
  }
  // An entry is a two-byte head and an eight-byte value: at offset 12 the buffer length must be at
  // least 22. The type check ensures that the bytes replaced belong to a BigInt.
  if (part.getCurrentTypeCode() != static_cast<unsigned char>(DataTypeCodeEnum::BigInt) ||
      std::uint64_t(part.getCurrentOffset()) + 10 > std::uint64_t(part.getBufferLength())) {
    return PI_NOT_OK;
  }
  store<long long>(bytesOf(part.getRawPart()) + PartHeader::Size + part.getCurrentOffset() + 2, value);
  return PI_OK;
}

}  // namespace

PI_Retcode RequestPacket::storeProfile(long long first, long long second) {
  RequestSegment segment = getFirstSegment();
  ProfilePart part(segment.FindPart(PartKind(PartKindEnum::Profile)));
  if (part.isEmpty() || part.getArgumentCount() <= 0) {
    return PI_NOT_OK;
  }
  // When the second lookup fails, the first value is already in place.
  const PI_Retcode rc = storeProfileValue(part, ProfileElementEnum::First, first);
  return rc == PI_OK ? storeProfileValue(part, ProfileElementEnum::Second, second) : rc;
}

}  // namespace Communication::Protocol
