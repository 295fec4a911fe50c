/*
 * Appends to and reads from one part's data area in place, with the header's buffer length
 * doubling as the write position. The appending methods compare the wanted size with the free
 * bytes, write behind the data in use and then store the larger length, so a refused append leaves
 * the part as it was. The readers bound their offsets by that same length. On a view without a raw
 * part, nothing is changed.
 */
#include "api/Communication/Protocol/Part.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstring>
#include <limits>

namespace Communication::Protocol {

using detail::load;
using detail::store;

void Part::setArgumentCount(int count, int threshold) {
  if (!m_rawPart) {
    return;
  }
  // With the default threshold, 32767 still fits the 16-bit field, while 32768 is stored as -1
  // plus a big count of 32768. A threshold above 32767 would let the cast below cut the count.
  if (count > threshold) {
    setArgumentCountFields(-1, count);
  } else {
    setArgumentCountFields(static_cast<short>(count), 0);
  }
}

PI_Retcode Part::getData(void* destination, unsigned offset, unsigned length) const {
  // Subtracting after the offset test cannot wrap, as offset + length could. With 10 data bytes,
  // offset 8 allows length 2 but not 3; offset 10 fails even for length 0.
  if (!m_rawPart || offset >= dataLength() || dataLength() - offset < length) {
    return PI_NOT_OK;
  }
  std::memcpy(destination, data() + offset, length);
  return PI_OK;
}

// These append the value's bytes in host order and leave the argument count alone; a caller adding
// a whole argument calls countArgument itself.
PI_Retcode Part::AddInt1(unsigned char value) { return appendBytes(&value, sizeof value); }
PI_Retcode Part::AddInt2(short value) { return appendBytes(&value, sizeof value); }
PI_Retcode Part::AddInt4(int value) { return appendBytes(&value, sizeof value); }
PI_Retcode Part::AddInt8(long long value) { return appendBytes(&value, sizeof value); }
PI_Retcode Part::AddDouble(double value) { return appendBytes(&value, sizeof value); }

unsigned char* Part::addArgument(int length) {
  // Callers check the room first; refusing here keeps a wrong caller from
  // writing past the buffer.
  if (!m_rawPart || length < 0 || getFreeBytes() < static_cast<unsigned>(length)) {
    return nullptr;
  }
  // Taken before the length is raised, since dataLength() then already includes the new bytes,
  // which the caller still has to fill.
  unsigned char* where = data() + dataLength();
  store<int>(header() + PartHeader::BufferLength, getBufferLength() + length);
  countArgument();
  return where;
}

// The prefix widens at the limits: 245 bytes take 246, 246 take 249 and 65536 take 65541.
std::uint64_t Part::variableFieldSize(std::uint64_t n) {
  if (n <= 245) {
    return n + 1;
  }
  if (n <= 65535) {
    return n + 3;
  }
  return n + 5;
}

unsigned char* Part::AddVariableField(unsigned length, bool isNull) {
  if (!m_rawPart) {
    return nullptr;
  }
  unsigned char* where = data() + dataLength();
  // A NULL is the marker byte alone; the non-null pointer returned for it only signals success,
  // with no room reserved behind it.
  if (isNull) {
    if (getFreeBytes() < 1) {
      return nullptr;
    }
    *where = 0xFF;
    store<int>(header() + PartHeader::BufferLength, getBufferLength() + 1);
    return where + 1;
  }
  // Kept in 64 bits, so a length near 2^32 cannot wrap to a small need and pass the check.
  const std::uint64_t need = variableFieldSize(length);
  if (need > getFreeBytes()) {
    return nullptr;
  }
  unsigned prefix;
  if (length <= 245) {
    where[0] = static_cast<unsigned char>(length);
    prefix = 1;
  } else if (length <= 65535) {
    where[0] = 246;
    store<unsigned short>(where + 1, static_cast<unsigned short>(length));
    prefix = 3;
  } else {
    where[0] = 247;
    store<unsigned>(where + 1, length);
    prefix = 5;
  }
  store<int>(header() + PartHeader::BufferLength, getBufferLength() + static_cast<int>(need));
  return where + prefix;
}

PI_Retcode Part::AddVariableFieldData(const unsigned char* bytes, unsigned length) {
  unsigned char* room = AddVariableField(length, false);
  if (room == nullptr) {
    return PI_NOT_OK;
  }
  if (length != 0) {
    std::memcpy(room, bytes, length);
  }
  return PI_OK;
}

// A null result means NULL only when length is NullFieldLength; otherwise the data has ended or is
// malformed, and offset stays put. On success offset moves behind the field: prefix 246 with
// length 300 at offset 10 moves it to 313.
const unsigned char* Part::getNextVariableLengthString(unsigned& offset, unsigned& length) const {
  constexpr std::uint64_t maxInt = std::numeric_limits<int>::max();
  length = 0;
  if (!m_rawPart || offset >= dataLength()) {
    return nullptr;
  }
  const std::uint64_t end = dataLength();
  const std::uint64_t at = offset;
  const unsigned char* p = data() + offset;
  const unsigned char b = *p;
  if (b <= 245) {
    if (at + 1 + b > maxInt || at + 1 + b > end) {
      return nullptr;
    }
    length = b;
    offset += 1 + b;
    return p + 1;
  }
  if (b == 246) {
    if (at + 3 > maxInt || at + 3 > end) {
      return nullptr;
    }
    const std::uint64_t n = load<unsigned short>(p + 1);
    if (at + 3 + n > maxInt || at + 3 + n > end) {
      return nullptr;
    }
    length = static_cast<unsigned>(n);
    offset += static_cast<unsigned>(3 + n);
    return p + 3;
  }
  if (b == 247) {
    if (at + 5 > maxInt || at + 5 > end) {
      return nullptr;
    }
    const std::uint64_t n = load<unsigned>(p + 1);
    if (n > maxInt - 5 || at + n > maxInt - 5 || at + 5 + n > end) {
      return nullptr;
    }
    length = static_cast<unsigned>(n);
    offset += static_cast<unsigned>(5 + n);
    return p + 5;
  }
  if (b == 255) {
    length = NullFieldLength;
    offset += 1;
    return nullptr;
  }
  return nullptr;  // 248..254 are not valid prefixes
}

PI_Retcode Part::ExtendLength(unsigned n, int reserved) {
  if (!m_rawPart) {
    return PI_BUFFER_FULL;
  }
  // Only the part of n beyond `reserved` must be free, yet the length grows by all of n: 100 with
  // 40 reserved needs 60 free bytes.
  const std::int64_t needed = std::int64_t(n) - reserved;
  if (needed > std::int64_t(getFreeBytes())) {
    return PI_BUFFER_FULL;
  }
  store<int>(header() + PartHeader::BufferLength, getBufferLength() + static_cast<int>(n));
  return PI_OK;
}

void Part::ShrinkLength(unsigned n) {
  if (m_rawPart) {
    const unsigned length = dataLength();
    store<int>(header() + PartHeader::BufferLength, static_cast<int>(n > length ? 0 : length - n));
  }
}

void Part::setLength(int n) {
  if (m_rawPart) {
    store<int>(header() + PartHeader::BufferLength, n);
  }
}

void Part::setAttributes(PartAttributesEnum attribute) {
  if (m_rawPart) {
    // Bits accumulate and none is cleared; ResultSetClosed, number 4, sets 0x10.
    header()[PartHeader::Attributes] =
        static_cast<unsigned char>(header()[PartHeader::Attributes] | (1u << static_cast<unsigned>(attribute)));
  }
}

}  // namespace Communication::Protocol
