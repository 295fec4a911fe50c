// Validation of received packets: the lenient reply form with its fix-ups, the
// strict request form, and both with byte-order conversion of every header as the
// walk reaches it.

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

namespace Communication::Protocol {

using detail::alignUp8;
using detail::load;
using detail::store;
using detail::swapInPlace;

namespace {

enum class Mode { Reply, StrictRequest };

void swapPacketHeader(unsigned char* h) {
  swapInPlace<long long>(h + PacketHeader::SessionId);
  swapInPlace<int>(h + PacketHeader::PacketCount);
  swapInPlace<unsigned>(h + PacketHeader::VarpartSize);
  swapInPlace<unsigned>(h + PacketHeader::VarpartLength);
  swapInPlace<unsigned>(h + PacketHeader::UncompressedLength);
  swapInPlace<short>(h + PacketHeader::NoOfSegments);
}

void swapSegmentHeader(unsigned char* s, bool withFunctionCode) {
  swapInPlace<int>(s + SegmentHeader::Length);
  swapInPlace<int>(s + SegmentHeader::Offset);
  swapInPlace<short>(s + SegmentHeader::NoOfParts);
  swapInPlace<short>(s + SegmentHeader::Number);
  if (withFunctionCode) {
    swapInPlace<short>(s + SegmentHeader::FunctionCode);
  }
}

void swapPartHeader(unsigned char* p) {
  swapInPlace<short>(p + PartHeader::ArgumentCount);
  swapInPlace<int>(p + PartHeader::BigArgumentCount);
  swapInPlace<int>(p + PartHeader::BufferLength);
  swapInPlace<int>(p + PartHeader::BufferSize);
}

// Walks a received packet of `received` bytes. With swap, every header is brought
// into host order when the walk reaches it and each part's payload once its
// header has passed. The reply form repairs what the protocol allows (cut
// padding, short segment lengths, buffer sizes, offsets); the strict form repairs
// nothing.
bool walkReceived(unsigned char* base, unsigned received, bool swap, Mode mode) {
  if (!base || received < PacketHeader::Size || received >= 0x80000000u) {
    return false;
  }
  if (swap) {
    swapPacketHeader(base);
  }
  const bool strict = mode == Mode::StrictRequest;
  std::uint64_t rest = received - PacketHeader::Size;
  const unsigned varpartLength = load<unsigned>(base + PacketHeader::VarpartLength);
  const unsigned varpartSize = load<unsigned>(base + PacketHeader::VarpartSize);
  if (strict && varpartSize < varpartLength) {
    return false;
  }
  if (rest < varpartLength) {
    return false;
  }
  if (!strict && varpartSize < varpartLength) {
    store<unsigned>(base + PacketHeader::VarpartSize, varpartLength);
  }
  const short segments = load<short>(base + PacketHeader::NoOfSegments);
  if (segments < 0 || std::uint64_t(segments) * SegmentHeader::Size > rest) {
    return false;
  }
  std::uint64_t position = PacketHeader::Size;
  for (int i = 1; i <= segments; ++i) {
    if (rest < SegmentHeader::Size) {
      return false;
    }
    unsigned char* segment = base + position;
    if (swap) {
      swapSegmentHeader(segment, !strict);
    }
    std::int64_t length = load<int>(segment + SegmentHeader::Length);
    bool cut = false;
    if (!strict && i == segments && length > std::int64_t(rest)) {
      // Up to 7 missing bytes are the last part's padding.
      if (std::uint64_t(length) - rest > 7) {
        return false;
      }
      length = std::int64_t(rest);
      store<int>(segment + SegmentHeader::Length, static_cast<int>(length));
      cut = true;
    } else if (length < std::int64_t(SegmentHeader::Size) || length > std::int64_t(rest)) {
      return false;
    }
    if (!strict) {
      // A segment view finds its packet header through its offset; make the
      // offset the segment's real position so that it cannot point elsewhere.
      store<int>(segment + SegmentHeader::Offset, static_cast<int>(position - PacketHeader::Size));
    }
    const short parts = load<short>(segment + SegmentHeader::NoOfParts);
    if (parts < 0) {
      return false;
    }
    const std::uint64_t restAtSegment = rest;
    rest -= SegmentHeader::Size;
    std::uint64_t used = SegmentHeader::Size;
    unsigned char* part = segment + SegmentHeader::Size;
    for (int j = 1; j <= parts; ++j) {
      if (rest < PartHeader::Size || (strict && used + PartHeader::Size > std::uint64_t(length))) {
        return false;
      }
      if (swap) {
        swapPartHeader(part);
      }
      rest -= PartHeader::Size;
      const int bufferLength = load<int>(part + PartHeader::BufferLength);
      if (bufferLength < 0 || std::uint64_t(bufferLength) > rest) {
        return false;
      }
      if (swap) {
        Part::swapToNative(reinterpret_cast<RawPart*>(part));
      }
      const std::uint64_t padded = alignUp8(std::uint64_t(bufferLength));
      if (strict) {
        if (padded > rest || used + PartHeader::Size + padded > std::uint64_t(length)) {
          return false;
        }
        rest -= padded;
      } else {
        store<int>(part + PartHeader::BufferSize, static_cast<int>(rest));
        if (padded > rest) {
          if (i != segments || j != parts) {
            return false;
          }
          rest = 0;
        } else {
          rest -= padded;
        }
      }
      used += PartHeader::Size + padded;
      part += PartHeader::Size + padded;
    }
    if (!strict && !cut && std::uint64_t(length) < used) {
      length = std::int64_t(used);
      store<int>(segment + SegmentHeader::Length, static_cast<int>(length));
    }
    if (!strict && i == segments) {
      return true;
    }
    position += std::uint64_t(length);
    rest = restAtSegment - std::uint64_t(length);
  }
  return true;
}

}  // namespace

bool ReplyPacket::validate(unsigned received) {
  return walkReceived(m_rawPacket ? bytes() : nullptr, received, false, Mode::Reply);
}

bool ReplyPacket::changeByteOrderAndValidate(unsigned received) {
  const bool ok = walkReceived(m_rawPacket ? bytes() : nullptr, received, true, Mode::Reply);
  if (m_rawPacket && received >= PacketHeader::Size) {
    m_endianness = HostByteOrder;
  }
  return ok;
}

bool RequestPacket::validate(unsigned received, bool swap) {
  return swap ? changeByteOrderAndValidate(received)
              : walkReceived(m_rawPacket ? bytes() : nullptr, received, false, Mode::StrictRequest);
}

bool RequestPacket::changeByteOrderAndValidate(unsigned received) {
  const bool ok = walkReceived(m_rawPacket ? bytes() : nullptr, received, true, Mode::StrictRequest);
  if (m_rawPacket && received >= PacketHeader::Size) {
    m_endianness = HostByteOrder;
  }
  return ok;
}

}  // namespace Communication::Protocol
