/*
 * Delivers CESU-8 text into the caller's buffer in the encoding of the host type. convertCharacter
 * or convertAlphanum takes the text out of the value, then deliverText applies the read offset,
 * chops trailing blanks and passes the rest to one delivery function. ASCII, UTF-8 and UCS-2 have
 * loops of their own, while CESU-8 and UCS-4 go through convertGeneral. The length indicator gets
 * the size of the whole remaining text, not of the part that fitted, and a cut is reported as
 * VELQOR_DATA_TRUNC.
 */
#include "Interfaces/VELQOR/Conversion/Output/StringOutputConverter.hpp"

#include <algorithm>
#include <cstring>

#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/VELQOR/Conversion/Output/CesuText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/HostText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

[[noreturn]] void raiseMalformed(const ConversionOptions& options) {
  raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED, options, false);
}

// One character of CESU-8 text with a surrogate pair joined into one code
// point; raises ErrorCode 33 when the sequence is no character or passes the end.
std::uint32_t decodeCharacter(const unsigned char* p, const unsigned char* end, int& size,
                              const ConversionOptions& options) {
  size = cesu::sequenceLength(*p);
  if (size == 0 || end - p < size) {
    raiseMalformed(options);
  }
  std::uint32_t cp = cesu::decodeSequence(p, size);
  // The 6 bytes are tested before p[3] is read, so a high surrogate at the end of the text does
  // not lead past it. Without a low partner it comes back as its own code point.
  if (size == 3 && cesu::isHighSurrogate(cp) && end - p >= 6 && cesu::sequenceLength(p[3]) == 3) {
    const std::uint32_t low = cesu::decodeSequence(p + 3, 3);
    if (cesu::isLowSurrogate(low)) {
      cp = cesu::combineSurrogates(cp, low);
      size = 6;
    }
  }
  return cp;
}

// Writes one ISO-8859-1 byte per character, so C3 A9 becomes E9. When the room is used up the loop
// goes on counting, because the indicator needs the full length.
VELQOR_Retcode toAscii(ValueBytes text, HostValue& host, const ConversionOptions& options) {
  const std::int64_t room = hostRoom(host);
  auto* out = static_cast<unsigned char*>(host.data);
  const unsigned char* p = text.data;
  const unsigned char* const end = text.data + text.length;
  // A leading run of plain ASCII is copied without decoding.
  std::int64_t written = cesu::asciiRunLength(p, std::min<std::int64_t>(text.length, room));
  if (written > 0) {
    copyShortText(out, p, std::size_t(written));
    p += written;
  }
  std::int64_t characters = written;
  while (p < end) {
    if (*p < 0x80) {
      if (written < room) {
        out[written++] = *p;
      }
      ++p;
      ++characters;
      continue;
    }
    int size = 0;
    const std::uint32_t cp = decodeCharacter(p, end, size, options);
    if (written < room) {
      if (cp > 0xFF) {
        raiseConversionError(__FILE__, __LINE__, ERR_CONVERSION_FAILED_REASON, options,
                             "text with characters outside ISO-8859-1: host type UTF8 reads it", false);
      }
      out[written++] = static_cast<unsigned char>(cp);
    }
    p += size;
    ++characters;
  }
  bool truncated = written < characters;
  if (options.nullTerminate) {
    // No byte is reserved for the NUL, so a text that fills the buffer gives up its last one: ABCD
    // with a room of 4 leaves ABC and a NUL, delivered 3, indicator 4 and VELQOR_DATA_TRUNC.
    if (room == 0) {
      truncated = true;
    } else if (written == room) {
      out[--written] = 0;
      truncated = true;
    } else {
      out[written] = 0;
    }
  }
  setLengthIndicator(host, characters);
  if (truncated) {
    host.delivered = written;
    return VELQOR_DATA_TRUNC;
  }
  return VELQOR_OK;
}

VELQOR_Retcode toUtf8(ValueBytes text, HostValue& host, const ConversionOptions& options) {
  std::int64_t room = hostRoom(host);
  // The byte for the NUL is taken off the room first, so the terminator written after the loop has
  // its place.
  if (options.nullTerminate) {
    if (room < 1) {
      return VELQOR_DATA_TRUNC;
    }
    --room;
  }
  auto* out = static_cast<unsigned char*>(host.data);
  const unsigned char* p = text.data;
  const unsigned char* const end = text.data + text.length;
  // A leading run of plain ASCII is copied in one go, the rest as it comes.
  std::int64_t written = cesu::asciiRunLength(p, std::min<std::int64_t>(text.length, room));
  if (written > 0) {
    copyShortText(out, p, std::size_t(written));
    p += written;
  }
  std::int64_t total = written;
  // Once a character has not fitted, nothing more is written, not even a shorter one, or the
  // output would have a gap. With a room of 4 and no terminator, the letter a and a surrogate pair
  // write 1 byte and count 5.
  bool writing = true;
  while (p < end) {
    if (*p < 0x80) {  // plain ASCII is copied as it is
      if (writing && written < room) {
        out[written++] = *p;
      } else {
        writing = false;
      }
      ++total;
      ++p;
      continue;
    }
    const int size = cesu::sequenceLength(*p);
    if (size == 0 || end - p < size) {
      raiseMalformed(options);
    }
    int outSize = size;
    std::uint32_t cp = 0;
    if (size == 3) {
      cp = cesu::decodeSequence(p, 3);
      if (cesu::isLowSurrogate(cp)) {
        raiseMalformed(options);
      }
      // CESU-8 holds a supplementary character as two 3-byte surrogates and UTF-8 as one 4-byte
      // sequence, so 6 bytes are read and 4 written. A surrogate without its partner is refused,
      // unlike in toUcs2.
      if (cesu::isHighSurrogate(cp)) {
        if (end - p < 6 || cesu::sequenceLength(p[3]) != 3) {
          raiseMalformed(options);
        }
        const std::uint32_t low = cesu::decodeSequence(p + 3, 3);
        if (!cesu::isLowSurrogate(low)) {
          raiseMalformed(options);
        }
        cp = cesu::combineSurrogates(cp, low);
        outSize = 4;
      }
    }
    if (writing && written + outSize <= room) {
      if (outSize == 4 && size == 3) {
        cesu::encodeUtf8Supplementary(cp, out + written);
      } else {
        std::memcpy(out + written, p, std::size_t(size));
      }
      written += outSize;
    } else {
      writing = false;
    }
    total += outSize;
    // A 4-byte source sequence would have outSize 4 as well; only size 3 tells a joined pair,
    // which advances by 6.
    p += outSize == 4 && size == 3 ? 6 : size;
  }
  if (options.nullTerminate) {
    out[written] = 0;
  }
  setLengthIndicator(host, total);
  if (written < total) {
    host.delivered = written;
    return VELQOR_DATA_TRUNC;
  }
  return VELQOR_OK;
}

template <bool BigEndian>
VELQOR_Retcode toUcs2(ValueBytes text, HostValue& host, const ConversionOptions& options) {
  const std::int64_t room = hostRoom(host);
  auto* out = static_cast<unsigned char*>(host.data);
  // A unit is written while it fits together with the NUL unit, when asked for.
  const std::int64_t unitRoom = options.nullTerminate ? room - 2 : room;
  const unsigned char* p = text.data;
  const unsigned char* const end = text.data + text.length;
  std::int64_t written = 0;
  std::int64_t units = 0;
  // Widen plain ASCII while it fits.
  while (p < end && *p < 0x80 && written + 2 <= unitRoom) {
    cesu::storeUnit16<BigEndian>(out + written, *p++);
    written += 2;
    ++units;
  }
  // A character that does not fit stops the writing; the rest is only
  // checked and counted.
  bool writing = true;
  while (p < end) {
    const int size = cesu::sequenceLength(*p);
    if (size == 0 || size > 3 || end - p < size) {
      raiseMalformed(options);
    }
    const std::uint32_t unit = cesu::decodeSequence(p, size);
    // A high surrogate with its low one is one character: both units or neither.
    std::uint32_t low = 0;
    if (size == 3 && cesu::isHighSurrogate(unit) && end - p >= 6 && cesu::sequenceLength(p[3]) == 3) {
      low = cesu::decodeSequence(p + 3, 3);
      // Zero marks the absence of a low surrogate, since a real one cannot be 0. A lone high
      // surrogate is then written as a single unit.
      low = cesu::isLowSurrogate(low) ? low : 0;
    }
    const std::int64_t need = low != 0 ? 4 : 2;
    // The letter A and a surrogate pair, with a room of 6 and a terminator: unitRoom is 4, A takes
    // 2 and the pair needs 4 more, so the writing stops. The NUL follows A, delivered is 2 and the
    // indicator 6.
    if (writing && written + need <= unitRoom) {
      cesu::storeUnit16<BigEndian>(out + written, unit);
      if (low != 0) {
        cesu::storeUnit16<BigEndian>(out + written + 2, low);
      }
      written += need;
    } else {
      writing = false;
    }
    units += need / 2;
    p += low != 0 ? 6 : size;
  }
  if (options.nullTerminate && room >= 2) {
    cesu::storeUnit16<BigEndian>(out + written, 0);
  }
  setLengthIndicator(host, units * 2);
  const bool cut = written < units * 2;
  if (cut) {
    host.delivered = written;
  }
  // A buffer too small for the NUL unit counts as truncated even when the text is empty.
  return (options.nullTerminate && room < 2) || cut ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

// The general conversion from CESU-8, whole characters only.
VELQOR_Retcode convertGeneral(int target, ValueBytes text, HostValue& host, const ConversionOptions& options) {
  if (hostRoom(host) == 0 && !options.nullTerminate) {
    // Nothing can be delivered; the buffer may even be absent (a length query).
    return text.length == 0 ? VELQOR_OK : VELQOR_DATA_TRUNC;
  }
  std::size_t consumed = 0;
  switch (support::UC::convertString(target, host.data, std::size_t(hostRoom(host)), nullptr, options.nullTerminate,
                                     support::UC::cesu8, text.data, std::size_t(text.length), &consumed)) {
    case support::UC::Success:
      return VELQOR_OK;
    case support::UC::TargetExhausted:
      // A buffer that holds just the terminator reports exhaustion even when
      // there was nothing to convert; that value is complete.
      return consumed == std::size_t(text.length) ? VELQOR_OK : VELQOR_DATA_TRUNC;
    default:
      raiseMalformed(options);
  }
}

VELQOR_Retcode toCesu8(ValueBytes text, HostValue& host, const ConversionOptions& options) {
  const VELQOR_Retcode rc = convertGeneral(support::UC::cesu8, text, host, options);
  // Source and target encoding are the same, so the full length is that of the source. Malformed
  // text raises before this line is reached.
  setLengthIndicator(host, text.length);
  return rc;
}

template <int Target>
VELQOR_Retcode toUcs4(ValueBytes text, HostValue& host, const ConversionOptions& options) {
  // Counted over the whole text before the conversion, so the indicator gives the full need even
  // when the buffer takes only a part.
  setLengthIndicator(host, 4 * cesu::countCharacters(text.data, text.length));
  return convertGeneral(Target, text, host, options);
}

using Deliver = VELQOR_Retcode (*)(ValueBytes, HostValue&, const ConversionOptions&);

// Position, trailing blanks, then the member's own delivery (a template
// argument, so that every member is one function without calls through pointers).
template <Deliver deliver>
VELQOR_Retcode deliverText(ValueBytes text, HostValue& host, const ConversionOptions& options) {
  if (options.readOffset != 0) {
    void* cursor = const_cast<unsigned char*>(text.data);
    if (advanceStringValueToPosition(options.readOffset, cursor, text.length, options) == VELQOR_NO_DATA_FOUND) {
      return VELQOR_NO_DATA_FOUND;
    }
    text.data = static_cast<const unsigned char*>(cursor);
  }
  // Blanks are chopped after the positioning, so the offset counts in the text as stored, and one
  // that points into the trailing blanks is still found.
  chopTrailingBlanks(text, options);
  return deliver(text, host, options);
}

template <Deliver deliver>
VELQOR_Retcode convertCharacter(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  ValueBytes text;
  if (!takeVariableValue(value, host, options, text)) {
    return VELQOR_OK;
  }
  return deliverText<deliver>(text, host, options);
}

template <Deliver deliver>
VELQOR_Retcode convertAlphanum(const DatabaseValue& value, HostValue& host, const ConversionOptions& options) {
  // text may point into scratch, so the buffer has to live until deliverText returns. Its 128
  // bytes cover the largest width the flag byte can name, 127.
  std::uint8_t scratch[TypeCodeTraits<55>::ScratchSize];
  ValueBytes text;
  text.data = TypeCodeTraits<55>::getDataAndLength(value, options, text.length, scratch);
  if (text.data == nullptr) {
    // getDataAndLength works with a HostValue of its own, so the NULL indicator has to be set on
    // the caller's host here.
    setLengthIndicator(host, -1);
    return VELQOR_OK;
  }
  return deliverText<deliver>(text, host, options);
}

}  // namespace

// Walks over position - 1 sequences and takes the bytes passed off length. For C3 A9 41 42 and
// position 3 it skips 2 bytes and then 1, leaving 42 with length 1. A surrogate pair is two
// sequences and takes two positions.
VELQOR_Retcode advanceStringValueToPosition(std::int64_t position, void*& cursor, std::int64_t& length,
                                            const ConversionOptions& options) {
  if (position < 2) {
    return VELQOR_OK;
  }
  auto* const start = static_cast<const unsigned char*>(cursor);
  const unsigned char* const end = start + length;
  // A character takes at least one byte, so fewer bytes than the position settle it without a
  // walk. Multibyte text can pass this test and still run out inside the loop.
  if (length < position) {
    cursor = const_cast<unsigned char*>(end);
    length = 0;
    return VELQOR_NO_DATA_FOUND;
  }
  const unsigned char* p = start;
  for (std::int64_t skip = position - 1; skip > 0; --skip) {
    if (p == end) {
      cursor = const_cast<unsigned char*>(end);
      length = 0;
      return VELQOR_NO_DATA_FOUND;
    }
    const int size = cesu::sequenceLength(*p);
    if (size == 0 || end - p < size) {
      raiseMalformed(options);
    }
    p += size;
  }
  length -= p - start;
  cursor = const_cast<unsigned char*>(p);
  return VELQOR_OK;
}

const unsigned char* TypeCodeTraits<55>::getDataAndLength(const DatabaseValue& value, const ConversionOptions& options,
                                                          std::int64_t& length, std::uint8_t* scratch) {
  HostValue none;
  ValueBytes bytes;
  if (!takeVariableValue(value, none, options, bytes)) {
    return nullptr;
  }
  if (bytes.length == 0) {  // no flag byte: an empty text
    length = 0;
    return bytes.data;
  }
  const std::uint8_t flag = bytes.data[0];
  const unsigned char* const digits = bytes.data + 1;
  const std::int64_t count = bytes.length - 1;
  const std::int64_t width = flag & 0x7F;
  // Only a numeric value shorter than its width is copied: flag 85 hex with the digits 42 gives
  // width 5 and the text 00042. Flag 82 hex with 123 is returned in place, so the size given to
  // memset below is above zero.
  if ((flag & 0x80) == 0 || count >= width) {
    length = count;
    return digits;
  }
  std::memset(scratch, '0', std::size_t(width - count));
  std::memcpy(scratch + (width - count), digits, std::size_t(count));
  length = width;
  return scratch;
}

// Defines one specialization declared in the header. The two lists have to stay in step, or a
// declared member has no definition at link time.
#define QESA_CHARACTER_MEMBER(code, host, convert, deliver)                                               \
  template <>                                                                                             \
  VELQOR_Retcode convertDatabaseToHostValue<code, host>(const DatabaseValue& value, HostValue& hostValue, \
                                                        const ConversionOptions& options) {               \
    return convert<deliver>(value, hostValue, options);                                                   \
  }

QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_ASCII, convertCharacter, toAscii)
QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_UTF8, convertCharacter, toUtf8)
QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_CESU8, convertCharacter, toCesu8)
QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_UCS2_BE, convertCharacter, toUcs2<true>)
QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_UCS2_LE, convertCharacter, toUcs2<false>)
QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_UCS4_BE, convertCharacter, toUcs4<support::UC::ucs4>)
QESA_CHARACTER_MEMBER(11, VELQOR_HOSTTYPE_UCS4_LE, convertCharacter, toUcs4<support::UC::ucs4_swapped>)
QESA_CHARACTER_MEMBER(55, VELQOR_HOSTTYPE_ASCII, convertAlphanum, toAscii)
QESA_CHARACTER_MEMBER(55, VELQOR_HOSTTYPE_UCS2_BE, convertAlphanum, toUcs2<true>)
QESA_CHARACTER_MEMBER(55, VELQOR_HOSTTYPE_UCS2_LE, convertAlphanum, toUcs2<false>)
QESA_CHARACTER_MEMBER(55, VELQOR_HOSTTYPE_UCS4_BE, convertAlphanum, toUcs4<support::UC::ucs4>)
QESA_CHARACTER_MEMBER(55, VELQOR_HOSTTYPE_UCS4_LE, convertAlphanum, toUcs4<support::UC::ucs4_swapped>)
#undef QESA_CHARACTER_MEMBER

}  // namespace Conversion
}  // namespace VELQOR
