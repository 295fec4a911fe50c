/*
 * Reads and writes packet header fields at fixed offsets, and steps through the segments behind
 * the header. The getters and segment lookups convert from the view's byte order, while the
 * setters, the compression adjustments and the buffer replacement work in host order and need a
 * packet already in it. A view without a packet reads as 0 or null and ignores the setters.
 * Segment lookup by number builds on nextSegment, which keeps each step within the used bytes.
 */
#include "api/Communication/Protocol/Packet.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/PacketWalk.hpp"

namespace Communication::Protocol {

using detail::alignUp8;
using detail::load;
using detail::loadOrder;
using detail::store;

long long Packet::getSessionID() const {
  return m_rawPacket ? loadOrder<long long>(bytes() + PacketHeader::SessionId, isSwapped()) : 0;
}

int Packet::getPacketCount() const {
  return m_rawPacket ? loadOrder<int>(bytes() + PacketHeader::PacketCount, isSwapped()) : 0;
}

unsigned Packet::getVarpartLength() const {
  return m_rawPacket ? loadOrder<unsigned>(bytes() + PacketHeader::VarpartLength, isSwapped()) : 0;
}

unsigned Packet::getVarpartSize() const {
  return m_rawPacket ? loadOrder<unsigned>(bytes() + PacketHeader::VarpartSize, isSwapped()) : 0;
}

short Packet::getNumberOfSegments() const {
  return m_rawPacket ? loadOrder<short>(bytes() + PacketHeader::NoOfSegments, isSwapped()) : 0;
}

unsigned char Packet::getPacketOptions() const { return m_rawPacket ? bytes()[PacketHeader::PacketOptions] : 0; }

unsigned Packet::getUncompressedVarpartLength() const {
  return m_rawPacket ? loadOrder<unsigned>(bytes() + PacketHeader::UncompressedLength, isSwapped()) : 0;
}

void Packet::setSessionID(long long sessionId) {
  if (m_rawPacket) {
    store<long long>(bytes() + PacketHeader::SessionId, sessionId);
  }
}

void Packet::setPacketCount(int packetCount) {
  if (m_rawPacket) {
    store<int>(bytes() + PacketHeader::PacketCount, packetCount);
  }
}

// Works on the raw header, which must not be null. For 1000 bytes compressed to 400, VarpartLength
// becomes 400 and UncompressedLength 1000.
void Packet::adjustHeaderAfterCompress(RawPacket* raw, unsigned compressedLength) {
  unsigned char* h = bytesOf(raw);
  // Must come first, since the next store overwrites the only record of the original length.
  store<unsigned>(h + PacketHeader::UncompressedLength, load<unsigned>(h + PacketHeader::VarpartLength));
  store<unsigned>(h + PacketHeader::VarpartLength, compressedLength);
  h[PacketHeader::PacketOptions] =
      static_cast<unsigned char>(h[PacketHeader::PacketOptions] | PacketHeader::OptionCompressed);
}

// Exchanges the two lengths, so UncompressedLength afterwards holds the compressed size, and
// clears just the compression bit.
void Packet::adjustHeaderAfterDecompress(RawPacket* raw) {
  unsigned char* h = bytesOf(raw);
  const unsigned length = load<unsigned>(h + PacketHeader::VarpartLength);
  store<unsigned>(h + PacketHeader::VarpartLength, load<unsigned>(h + PacketHeader::UncompressedLength));
  store<unsigned>(h + PacketHeader::UncompressedLength, length);
  h[PacketHeader::PacketOptions] =
      static_cast<unsigned char>(h[PacketHeader::PacketOptions] & ~PacketHeader::OptionCompressed);
}

// The new buffer must already hold the packet's contents, because the old size is read from it
// after the switch. newSize counts the header too and must not be smaller than it, or the
// subtraction wraps.
void Packet::ReplaceRawPacketPointer(RawPacket* raw, unsigned newSize) {
  m_rawPacket = raw;
  if (!raw) {
    return;
  }
  const unsigned oldSize = load<unsigned>(bytes() + PacketHeader::VarpartSize);
  const unsigned newVarpartSize = newSize - PacketHeader::Size;
  store<unsigned>(bytes() + PacketHeader::VarpartSize, newVarpartSize);
  // With a 32-byte header, newSize 1056 gives a varpart size of 1024; from an old size of 512,
  // each part's BufferSize grows by 512.
  const int growth = static_cast<int>(newVarpartSize - oldSize);

  // Every part's room grows, the open last part's too.
  struct Grow : detail::PacketWalkHooks {
    // A local struct cannot use the enclosing function's variables, so the growth is handed over
    // as a member.
    int growth;
    void partBefore(unsigned char* part) {
      store<int>(part + PartHeader::BufferSize, load<int>(part + PartHeader::BufferSize) + growth);
    }
  } hooks;
  hooks.growth = growth;
  // Summed in 64 bits so that a large VarpartLength cannot wrap. The walk covers the used bytes,
  // not the whole room.
  const std::uint64_t used = PacketHeader::Size + std::uint64_t(load<unsigned>(bytes() + PacketHeader::VarpartLength));
  detail::walkPacket(bytes(), used, load<short>(bytes() + PacketHeader::NoOfSegments), hooks);
}

RawSegment* Packet::nextSegment(const RawSegment* segment) const {
  if (!m_rawPacket || !segment) {
    return nullptr;
  }
  const bool swapped = isSwapped();
  const std::int64_t length = loadOrder<int>(bytesOf(segment) + SegmentHeader::Length, swapped);
  const std::int64_t position = reinterpret_cast<const unsigned char*>(segment) - bytes();
  const std::int64_t used =
      std::int64_t(PacketHeader::Size) + loadOrder<unsigned>(bytes() + PacketHeader::VarpartLength, swapped);
  // Rejects a segment outside the used bytes before the subtraction below, where a negative
  // difference would turn into a huge unsigned size.
  if (position < std::int64_t(PacketHeader::Size) || position > used) {
    return nullptr;
  }
  ByteReader segments(bytes() + position, std::uint64_t(used - position));
  // With 232 bytes used, a segment at 32 of length 120 leads to 152, and the 80 bytes left there
  // must hold a whole segment header.
  if (!detail::nextSegment(segments, length) || !segments.has(SegmentHeader::Size)) {
    return nullptr;
  }
  return reinterpret_cast<RawSegment*>(segments.position());
}

// Returns the first match if a number occurs twice. The header's segment count limits the search,
// and nextSegment ends it earlier with null when the used bytes run out.
RawSegment* Packet::findSegmentByNumber(short number) const {
  if (!m_rawPacket) {
    return nullptr;
  }
  const bool swapped = isSwapped();
  const short segments = loadOrder<short>(bytes() + PacketHeader::NoOfSegments, swapped);
  auto* segment = reinterpret_cast<RawSegment*>(bytes() + PacketHeader::Size);
  for (short s = 0; s < segments && segment != nullptr; ++s) {
    if (loadOrder<short>(bytesOf(segment) + SegmentHeader::Number, swapped) == number) {
      return segment;
    }
    segment = nextSegment(segment);
  }
  return nullptr;
}

}  // namespace Communication::Protocol
