// Host text re-encoded into CESU-8 straight into the parameters part: the
// exact length first (the prefix stands before the bytes), then one pass of
// conversion, a plain copy for seven-bit text. Code points up to U+FFFF as in
// UTF-8; UCS-2 surrogates are encoded one by one, three bytes each.

#include <cstdio>
#include <cstring>

#include "Interfaces/VELQOR/impl/Conversion/Translator.hpp"
#include "Interfaces/VELQOR/impl/DataTypes.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// One source code unit of encoding N at p (an odd trailing byte of UCS-2 text counts as a unit of its own).
template <int N>
unsigned unitAt(const unsigned char* p, const unsigned char* end) noexcept {
  if constexpr (N == 1) {
    (void)end;
    // The byte value itself is the code point, so bytes from 0x80 up become two bytes: 0xE9 is
    // written as 0xC3 0xA9.
    return *p;
  } else {
    const unsigned first = p[0];
    // A missing second byte is read as zero rather than from beyond the end. A lone 0x41 thus
    // becomes 0x4100 in big-endian text (N is 2) and 0x0041 in little-endian text (N is 3).
    const unsigned second = p + 1 < end ? p[1] : 0;
    return N == 2 ? (first << 8) | second : first | (second << 8);
  }
}

template <int N>
constexpr std::ptrdiff_t unitSize() noexcept {
  return N == 1 ? 1 : 2;
}

// These limits must stay the same as those in putCesu8: the space and the length prefix are fixed
// from this count before the first byte is written.
unsigned cesu8Length(unsigned unit) noexcept { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// Writes without checking for room and returns the position after the last byte. A surrogate gets
// no special treatment: the pair 0xD83D 0xDE00 comes out as ED A0 BD ED B8 80, six bytes.
unsigned char* putCesu8(unsigned char* out, unsigned unit) noexcept {
  if (unit < 0x80) {
    *out++ = static_cast<unsigned char>(unit);
  } else if (unit < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (unit >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xE0 | (unit >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (unit & 0x3F));
  }
  return out;
}

template <int N>
VELQOR_HostType sourceHostType() noexcept {
  return N == 1 ? VELQOR_HOSTTYPE_ASCII : N == 2 ? VELQOR_HOSTTYPE_UCS2_BE : VELQOR_HOSTTYPE_UCS2_LE;
}

template <int N>
void convert(unsigned char* out, const unsigned char* begin, const unsigned char* end, bool sevenBit) noexcept {
  // Seven-bit UCS-2 text still has two source bytes for each output byte, so the plain copy is
  // right only when N is 1. The flag must come from a scan of this same range.
  if (sevenBit && N == 1) {
    std::memcpy(out, begin, static_cast<std::size_t>(end - begin));
    return;
  }
  for (const unsigned char* p = begin; p < end; p += unitSize<N>()) out = putCesu8(out, unitAt<N>(p, end));
}

}  // namespace

// Writes a new value, or with append set adds a piece to the value begun last. When appending, the
// arguments code, finish, forceLongPrefix and checkTrailingBlanks are not consulted, and
// completing the value is left to the caller.
template <int N>
VELQOR_Retcode Translator::addCharacterData(Part& part, TranslatorHost& item, unsigned char code,
                                            const unsigned char* begin, const unsigned char* end, bool finish,
                                            bool append, bool forceLongPrefix, bool checkTrailingBlanks) {
  // The sum is kept in 64 bits so that the limit below is tested on the true length. One unit
  // above 0x7F is enough to rule out the plain copy.
  std::uint64_t total = 0;
  bool sevenBit = true;
  for (const unsigned char* p = begin; p < end; p += unitSize<N>()) {
    const unsigned n = cesu8Length(unitAt<N>(p, end));
    sevenBit = sevenBit && n == 1;
    total += n;
  }
  if (total >= 0x80000000ull) {
    recordError(item, ERR_REQUEST_PACKET_FULL);
    return VELQOR_NOT_OK;
  }
  const auto length = static_cast<std::uint32_t>(total);

  // Both checks come before any write, so a refused piece leaves the part and its counters as they
  // were.
  if (append) {
    const std::uint64_t newTotal = std::uint64_t(part.m_valueLength) + length;
    const std::uint64_t needed =
        std::uint64_t(part.m_rowOffset) + newTotal + part.m_pendingHeaderLength + part.m_pendingValueLength;
    if (newTotal >= 0x80000000ull || part.freeRoom() < needed) {
      recordError(item, ERR_CONVERSION_FAILED_TO_TYPE, int(getIndex()), hosttype_tostr(VELQOR_HOSTTYPE_BINARY));
      return VELQOR_NOT_OK;
    }
    // The value must have been started with the long prefix, since a shorter one has no 32-bit
    // field to rewrite. Adding 100 bytes to a value of 300 stores 400 there.
    unsigned char* row = part.rowStart();
    // The long prefix: type code, 247, then the 32-bit length rewritten in place.
    Communication::Protocol::detail::store<std::uint32_t>(row + part.m_valueStart + 2 + part.m_pendingHeaderLength,
                                                          static_cast<std::uint32_t>(newTotal));
    convert<N>(row + part.m_rowOffset + part.m_pendingHeaderLength + part.m_pendingValueLength, begin, end, sevenBit);
    // The pending header and value of the first piece are now counted into the row offset. They
    // must be added before clearPending and after convert, which still needs the old figures to
    // find the end of the data.
    part.m_rowOffset += part.m_pendingHeaderLength + part.m_pendingValueLength + length;
    part.clearPending();
    part.m_valueLength = static_cast<std::uint32_t>(newTotal);
    return VELQOR_OK;
  }

  // Length and start are noted before addParameter so that a later append can find the prefix and
  // carry on the total.
  part.m_valueLength = length;
  part.m_valueStart = part.m_rowOffset;
  const int added = part.addParameter(code, length, forceLongPrefix);
  if (added == Part::NoRoom) return VELQOR_BUFFER_FULL;
  if (added != Part::Added) {
    recordError(item, ERR_CONVERSION_FAILED, int(getIndex()), hosttype_tostr(sourceHostType<N>()),
                sqltype_tostr(static_cast<VELQOR_SQLType>(typeCode)));
    return VELQOR_NOT_OK;
  }
  unsigned char* written = part.valueData();
  convert<N>(written, begin, end, sevenBit);
  // The test looks at the converted bytes, so one check for 0x20 serves all encodings. If it
  // fails, the value is not completed.
  if (checkTrailingBlanks &&
      checkTrailingBlanksChopped(item, written, length, static_cast<std::uint64_t>(end - begin), sevenBit)) {
    return VELQOR_NOT_OK;
  }
  if (finish) part.completeValue();
  return VELQOR_OK;
}

// The template is defined in this source file, so the three encodings used elsewhere must be
// instantiated here: 1 for single bytes, 2 for big-endian and 3 for little-endian UCS-2.
template VELQOR_Retcode Translator::addCharacterData<1>(Part&, TranslatorHost&, unsigned char, const unsigned char*,
                                                        const unsigned char*, bool, bool, bool, bool);
template VELQOR_Retcode Translator::addCharacterData<2>(Part&, TranslatorHost&, unsigned char, const unsigned char*,
                                                        const unsigned char*, bool, bool, bool, bool);
template VELQOR_Retcode Translator::addCharacterData<3>(Part&, TranslatorHost&, unsigned char, const unsigned char*,
                                                        const unsigned char*, bool, bool, bool, bool);

bool Translator::checkTrailingBlanksChopped(TranslatorHost& item, const unsigned char* written, std::uint64_t count,
                                            std::uint64_t sourceBytes, bool sevenBit) {
  const bool expected = item.expectsChoppedInput() || getChopBlanksOnInput();
  // The count is tested before the last byte is read, so an empty value passes. In CESU-8 the byte
  // 0x20 is never part of a longer sequence, so looking at one byte is enough.
  if (!expected || count == 0 || written[count - 1] != 0x20) return false;
  TrailingBlankHistory h;
  item.getTrailingBlankHistory(h);
  // The value may be a secret: the diagnostic tells its size, not its bytes.
  char quoted[64];
  std::snprintf(quoted, sizeof quoted, "<%llu host bytes, not shown>", static_cast<unsigned long long>(sourceBytes));
  const char* hex = "\n<not shown>";
  recordError(item, ERR_TRAILING_BLANK_NOT_CHOPPED, h.everZyrcl ? 1 : 0, static_cast<const char*>(h.sqlMode),
              int(std::uint32_t(h.sqlModeChanges)), item.expectsChoppedInput() ? 1 : 0, getChopBlanksOnInput() ? 1 : 0,
              int(std::uint32_t(h.initialisations)), static_cast<const char*>(h.initialConnect),
              static_cast<const char*>(h.lastConnect), static_cast<const char*>(h.disconnect),
              static_cast<const char*>(h.lastCommError), h.dataFormatVersion,
              static_cast<const char*>(h.propertyDataFormat), static_cast<const char*>(h.propertySqlMode),
              static_cast<const char*>(h.propertyChopBlanksInput), sevenBit ? 1 : 0, int(getIndex()), int(count),
              static_cast<const char*>(quoted), hex);
  return true;
}

// All lengths are in bytes. An indicator of 0 or more is taken as it is, -3 asks for a search for
// the terminator, and any other negative value returns false with result untouched. The flag
// terminate counts only when there is no indicator.
bool ucs2_datalength(const unsigned char* data, const std::int64_t* lengthIndicator, std::int64_t bufferLength,
                     std::int64_t& result, bool terminate, bool chopBlanks, bool littleEndian) {
  // Up to the first zero unit at an even offset; a scan without a buffer length stops at 2^31 - 1 bytes.
  auto zeroTerminated = [&]() -> std::int64_t {
    if (bufferLength == 1) return 1;
    const std::int64_t reach = bufferLength > 1 ? bufferLength : std::int64_t(0x7fffffff);
    // Steps of two keep to whole units: in 41 00 00 42 the two zero bytes belong to different
    // units and do not end the text. If no terminator is found, the whole reach is the length.
    for (std::int64_t i = 0; i + 1 < reach; i += 2) {
      if (data[i] == 0 && data[i + 1] == 0) return i;
    }
    return reach;
  };
  std::int64_t n = 0;
  if (lengthIndicator == nullptr) {
    n = terminate ? zeroTerminated() : bufferLength;
  } else if (*lengthIndicator >= 0) {
    n = *lengthIndicator;
  } else if (*lengthIndicator == -3) {
    n = zeroTerminated();
  } else {
    return false;
  }
  if (chopBlanks && n > 0) {
    // An odd last byte is dropped first so that the pairs line up. Big-endian 00 41 00 20 00 20
    // then shrinks from 6 to 2, and text of blanks only shrinks to 0.
    n &= ~std::int64_t(1);
    while (n >= 2) {
      // The byte order matters here: the bytes 20 00 are a blank in little-endian text but the
      // unit 0x2000 in big-endian text, which must stay.
      const unsigned char hi = littleEndian ? data[n - 1] : data[n - 2];
      const unsigned char lo = littleEndian ? data[n - 2] : data[n - 1];
      if (hi != 0 || lo != 0x20) break;
      n -= 2;
    }
  }
  result = n;
  return true;
}

}  // namespace Conversion
}  // namespace VELQOR
