// Validation of received packets: the lenient reply form with its fix-ups, the
// strict request form, and both with byte-order conversion of every header as the
// walk reaches it.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/PacketWalk.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

namespace Communication::Protocol {

using detail::load;
using detail::nextPart;
using detail::nextSegment;
using detail::partBufferLength;
using detail::partFits;
using detail::segmentLength;
using detail::segmentPartCount;
using detail::store;

namespace {

enum class Mode { Reply, StrictRequest };

// Walks a received packet of `received` bytes. With swap, every header is brought
// into host order when the walk reaches it and each part's payload once its
// header has passed. The reply form repairs what the protocol allows (cut
// padding, short segment lengths, buffer sizes, offsets); the strict form repairs
// nothing and keeps every part within its segment's length. A listing gets
// the parts of the first segment.
// One instance per form: a reply is walked on every request.
template <bool swap, Mode mode>
bool walkReceived(unsigned char* base, unsigned received, ReplyPacket::PartListing* listing = nullptr) {
  if (!base || received < PacketHeader::Size || received >= 0x80000000u) {
    return false;
  }
  if (swap) {
    detail::swapPacketHeaderFields(base);
  }
  constexpr bool strict = mode == Mode::StrictRequest;
  ByteReader varpart(base + PacketHeader::Size, received - PacketHeader::Size);
  const unsigned varpartLength = load<unsigned>(base + PacketHeader::VarpartLength);
  const unsigned varpartSize = load<unsigned>(base + PacketHeader::VarpartSize);
  if (strict && varpartSize < varpartLength) {
    return false;
  }
  if (!varpart.has(varpartLength)) {
    return false;
  }
  if (!strict && varpartSize < varpartLength) {
    store<unsigned>(base + PacketHeader::VarpartSize, varpartLength);
  }
  const short segments = load<short>(base + PacketHeader::NoOfSegments);
  if (segments < 0 || !varpart.has(std::uint64_t(segments) * SegmentHeader::Size)) {
    return false;
  }
  for (short s = 0; s < segments; ++s) {
    const bool lastSegment = s + 1 == segments;
    if (!varpart.has(SegmentHeader::Size)) {
      return false;
    }
    unsigned char* segment = varpart.position();
    if (swap) {
      detail::swapSegmentHeaderFields(segment, !strict);
    }
    std::int64_t length = segmentLength(segment);
    bool cut = false;
    if (!strict && lastSegment && length > std::int64_t(varpart.remaining())) {
      // Up to 7 missing bytes are the last part's padding.
      if (std::uint64_t(length) - varpart.remaining() > 7) {
        return false;
      }
      length = std::int64_t(varpart.remaining());
      store<int>(segment + SegmentHeader::Length, static_cast<int>(length));
      cut = true;
    } else if (length < std::int64_t(SegmentHeader::Size) || !varpart.has(std::uint64_t(length))) {
      return false;
    }
    if (!strict) {
      // A segment view finds its packet header through its offset; make the
      // offset the segment's real position so that it cannot point elsewhere.
      store<int>(segment + SegmentHeader::Offset, static_cast<int>(segment - base - PacketHeader::Size));
    }
    const short parts = segmentPartCount(segment);
    if (parts < 0) {
      return false;
    }
    // Parts are bounded by the received bytes; the strict form also by the
    // segment's length.
    ByteReader partBytes = varpart.rest(SegmentHeader::Size);
    ByteReader inSegment = ByteReader(segment, std::uint64_t(length)).rest(SegmentHeader::Size);
    unsigned char* partsEnd = partBytes.position();
    ReplyPacket::PartListing* const listed = s == 0 ? listing : nullptr;
    const int listedParts = listed != nullptr ? listed->capacity : 0;
    for (short p = 0; p < parts; ++p) {
      if (!partBytes.has(PartHeader::Size) || (strict && !inSegment.has(PartHeader::Size))) {
        return false;
      }
      unsigned char* part = partBytes.position();
      if (swap) {
        detail::swapPartHeaderFields(part);
      }
      const int bufferLength = partBufferLength(part);
      if (!partFits(partBytes, bufferLength)) {
        return false;
      }
      if (p < listedParts) {
        listed->kinds[p] = part[PartHeader::Kind];
        listed->parts[p] = reinterpret_cast<RawPart*>(part);
      }
      if (swap) {
        Part::swapToNative(reinterpret_cast<RawPart*>(part));
      }
      if (strict) {
        if (!nextPart(inSegment, bufferLength) || !nextPart(partBytes, bufferLength)) {
          return false;
        }
        partsEnd = partBytes.position();
      } else {
        store<int>(part + PartHeader::BufferSize, static_cast<int>(partBytes.remaining() - PartHeader::Size));
        if (nextPart(partBytes, bufferLength)) {
          partsEnd = partBytes.position();
        } else {
          if (!lastSegment || p + 1 != parts) {
            return false;
          }
          // Only the packet's very last part may lose its padding.
          partsEnd = part + PartHeader::Size + detail::alignUp8(std::uint64_t(bufferLength));
          partBytes = partBytes.rest(partBytes.remaining());
        }
      }
    }
    if (listed != nullptr) {
      listed->count = parts;
    }
    const std::int64_t used = partsEnd - segment;
    if (!strict && !cut && length < used) {
      length = used;
      store<int>(segment + SegmentHeader::Length, static_cast<int>(length));
    }
    if (!strict && lastSegment) {
      return true;
    }
    if (!nextSegment(varpart, length)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ReplyPacket::validate(unsigned received) {
  return walkReceived<false, Mode::Reply>(m_rawPacket ? bytes() : nullptr, received);
}

bool ReplyPacket::validate(unsigned received, PartListing& firstSegment) {
  firstSegment.count = -1;
  return walkReceived<false, Mode::Reply>(m_rawPacket ? bytes() : nullptr, received, &firstSegment);
}

bool ReplyPacket::changeByteOrderAndValidate(unsigned received) {
  const bool ok = walkReceived<true, Mode::Reply>(m_rawPacket ? bytes() : nullptr, received);
  if (m_rawPacket && received >= PacketHeader::Size) {
    m_endianness = HostByteOrder;
  }
  return ok;
}

bool RequestPacket::validate(unsigned received, bool swap) {
  return swap ? changeByteOrderAndValidate(received)
              : walkReceived<false, Mode::StrictRequest>(m_rawPacket ? bytes() : nullptr, received);
}

bool RequestPacket::changeByteOrderAndValidate(unsigned received) {
  const bool ok = walkReceived<true, Mode::StrictRequest>(m_rawPacket ? bytes() : nullptr, received);
  if (m_rawPacket && received >= PacketHeader::Size) {
    m_endianness = HostByteOrder;
  }
  return ok;
}

}  // namespace Communication::Protocol
