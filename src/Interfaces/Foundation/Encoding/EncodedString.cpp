/*
 * Keeps a text with its encoding in a zero-terminated buffer of its own, and appends, converts,
 * measures and compares such texts. Text comes in through set, which measures it and stores its
 * well-formed part, or through the append routines, which copy it or convert it straight into the
 * tail of the buffer after expand has made room. It goes out through convert and copy, which cut a
 * text that is too long at a whole character. The byte length leaves out the terminator, and a
 * character count of zero beside a nonzero length means "not counted yet", which strlen makes
 * good. Comparisons across encodings walk character iterators, so they work on code points and not
 * on bytes.
 */
#include "Interfaces/Foundation/Encoding/EncodedString.hpp"

#include <cstring>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/Foundation/Encoding/CharIterator.hpp"
#include "Interfaces/Foundation/Encoding/CodecCore.hpp"
#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeExceptions.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

using Encoding = VELQOR_StringEncodingType::Encoding;

// A terminator in every encoding.
alignas(8) const unsigned char emptyBuffer[16] = {};

// Being noreturn lets withIterators end its default branch without a value. The file and line are
// those of the caller.
[[noreturn]] void throwInvalidEncoding(const char* file, int line) {
  mion::tThrow(support::UC::invalid_character_encoding(file, line));
}

// Relies on the numeric order of the enumerators: a value inserted between Ascii and CESU8 would
// pass here, although withIterators has no case for it and raises.
bool isComparable(Encoding e) noexcept {
  return e >= VELQOR_StringEncodingType::Ascii && e <= VELQOR_StringEncodingType::CESU8;
}

// Calls f(begin, end) with the character iterators of the text's encoding;
// encodings other than ASCII, UCS-2, UTF-8 and CESU-8 raise.
template <class F>
decltype(auto) withIterators(Encoding e, const unsigned char* text, std::size_t length, F&& f) {
  // f is instantiated once for each iterator type, and all of these must return the same type,
  // because the function has a single deduced return type.
  const unsigned char* end = text + length;
  switch (e) {
    case VELQOR_StringEncodingType::Ascii:
      return f(support::UC::char_iterator<1>(text, end), support::UC::char_iterator<1>(end, end));
    case VELQOR_StringEncodingType::UCS2:
      return f(support::UC::char_iterator<2>(text, end), support::UC::char_iterator<2>(end, end));
    case VELQOR_StringEncodingType::UCS2Swapped:
      return f(support::UC::char_iterator<3>(text, end), support::UC::char_iterator<3>(end, end));
    case VELQOR_StringEncodingType::UTF8:
      return f(support::UC::char_iterator<4>(text, end), support::UC::char_iterator<4>(end, end));
    case VELQOR_StringEncodingType::CESU8:
      return f(support::UC::char_iterator<5>(text, end), support::UC::char_iterator<5>(end, end));
    default:
      throwInvalidEncoding(__FILE__, __LINE__);
  }
}

// Bytes per character in UCS-2 (a pair for those above U+FFFF), or in UTF-8
// or CESU-8, of a UCS-4 text.
std::int64_t ucs4Measure(const unsigned char* text, std::size_t length, bool littleEndian, bool cesu8) noexcept {
  // Sums the encoded length of each value without writing anything: "A" followed by U+1F600 gives
  // 1 + 4 = 5 bytes in UTF-8 and 1 + 6 = 7 in CESU-8. One to three bytes left over at the end are
  // not counted.
  std::int64_t n = 0;
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    const std::uint32_t v = support::codec::load32(text + i, littleEndian);
    n += cesu8 ? support::codec::cesu8Length(v) : support::codec::utf8Length(v);
  }
  return n;
}

// Characters and bytes of the well-formed part of a text (length in bytes or
// NullTerminated), and whether a malformed or cut sequence ended it.
struct Measure {
  // bytes is also the offset at which a malformed sequence begins, which malformedOffset relies
  // on.
  std::size_t chars = 0;
  std::size_t bytes = 0;
  bool malformed = false;
  bool terminated = false;
};

Measure measure(const void* text, std::int64_t length, Encoding encoding) noexcept {
  Measure m;
  bool terminated = false;
  bool corrupted = false;
  bool exhausted = false;
  // NullTerminated is a marker and not a count, so it is exchanged for the marker of the legacy
  // interface. Any other negative length would turn into a huge limit here; callers have to refuse
  // it first.
  const std::size_t limit =
      length == EncodedString::NullTerminated ? support::legacy::sp77UntilTerminator : static_cast<std::size_t>(length);
  support::UC::stringInfo(encoding, text, limit, true, &m.chars, &m.bytes, &terminated, &corrupted, &exhausted);
  // A sequence cut off by the end of the text counts as malformed too, since no more input will
  // follow to complete it.
  m.malformed = corrupted || exhausted;
  m.terminated = terminated;
  return m;
}

// Bytes the text takes in UCS-2, not units: "A" followed by U+1F600 gives 2 + 4 = 6.
std::int64_t ucs2Units(Encoding e, const unsigned char* text, std::size_t length) {
  return withIterators(e, text, length, [](auto it, auto end) {
    std::int64_t n = 0;
    for (; it != end; ++it) n += *it > 0xFFFF ? 4 : 2;
    return n;
  });
}

// The block form of an encoding and the byte length of a text up to its
// first zero character (of the encoding's width, at a character's place);
// false for an encoding without a block form.
bool blockUnitOf(Encoding e, BuildWatch::Unit& unit) noexcept {
  // On false the unit is left unset, so it may be read only after true. Both byte orders of UCS-4
  // share one unit, while UCS-2 keeps them apart.
  switch (e) {
    case VELQOR_StringEncodingType::Ascii:
      unit = BuildWatch::Unit::Byte;
      return true;
    case VELQOR_StringEncodingType::UTF8:
      unit = BuildWatch::Unit::UTF8;
      return true;
    case VELQOR_StringEncodingType::CESU8:
      unit = BuildWatch::Unit::CESU8;
      return true;
    case VELQOR_StringEncodingType::UCS2:
      unit = BuildWatch::Unit::UCS2BE;
      return true;
    case VELQOR_StringEncodingType::UCS2Swapped:
      unit = BuildWatch::Unit::UCS2LE;
      return true;
    case VELQOR_StringEncodingType::UCS4:
    case VELQOR_StringEncodingType::UCS4Swapped:
      unit = BuildWatch::Unit::UCS4;
      return true;
    default:
      return false;
  }
}

// The most bytes the conversion of `bytes` bytes of `from` into `to` writes,
// its terminator aside: every character at its largest growth. Exact bounds
// for the SQL texts' encodings (the room a text takes is what the process
// keeps for the next one); four bytes for each byte into the others, as
// append reserves.
std::size_t convertedRoom(Encoding from, Encoding to, std::size_t bytes) noexcept {
  using E = VELQOR_StringEncodingType;
  const bool ucs2 = from == E::UCS2 || from == E::UCS2Swapped;
  // In halves of a byte written for a byte read.
  std::size_t halves = 8;
  if (to == E::UTF8) {
    // ISO-8859-1 above 7F takes two bytes, a UCS-2 unit of the BMP three;
    // CESU-8 and UCS-4 grow nowhere.
    halves = from == E::Ascii ? 4 : ucs2 ? 3 : 2;
  } else if (to == E::CESU8) {
    // ISO-8859-1 above 7F takes two bytes; four of UTF-8 or UCS-4 six, a UCS-2 unit three.
    halves = from == E::Ascii ? 4 : 3;
  }
  // Adding one rounds an odd number of halves up: 5 bytes of UTF-8 into CESU-8 are 15 halves,
  // hence 8 bytes. 10 bytes of ISO-8859-1 into UTF-8 are 40 halves, hence 20.
  return (bytes * halves + 1) / 2;
}

// The offset of the first zero character (of `width` bytes, at a character's
// place) in the first `limit` bytes of a text, or limit; reads nothing past
// that character.
std::size_t terminatorWithin(const unsigned char* text, std::size_t limit, std::size_t width) noexcept {
  if (width == 1) return ::strnlen(reinterpret_cast<const char*>(text), limit);
  std::size_t n = 0;
  if (width == 2) {
    // The unit is copied out because the text need not be aligned. Zero is the same in both byte
    // orders, so no swap is needed.
    for (std::uint16_t unit; n + 2 <= limit; n += 2) {
      std::memcpy(&unit, text + n, 2);
      if (unit == 0) return n;
    }
  } else {
    for (std::uint32_t unit; n + 4 <= limit; n += 4) {
      std::memcpy(&unit, text + n, 4);
      if (unit == 0) return n;
    }
  }
  // Reached when no zero character was found; an incomplete unit at the end is not looked at.
  return limit;
}

// How the search for a terminator ended: TooLong means none turned up before the scan reached
// MaxLength, Abandoned that the build was stopped between two blocks.
enum class Scan : std::uint8_t { Found, TooLong, Abandoned };

// The byte length of a zero-terminated text, found a block at a time with the
// build's look between two blocks, as its conversion makes them: an abort
// ends a long text's measure within a block too. A text of one block is not
// asked about.
Scan lengthToTerminator(const unsigned char* text, BuildWatch::Unit unit, std::size_t& length) noexcept {
  const std::size_t width = unit == BuildWatch::Unit::UCS4                                         ? 4
                            : unit == BuildWatch::Unit::UCS2BE || unit == BuildWatch::Unit::UCS2LE ? 2
                                                                                                   : 1;
  constexpr std::size_t Block = BuildWatch::BlockBytes;
  for (std::size_t n = 0;; n += Block) {
    // One character past the block: a text that ends there is of the block.
    const std::size_t found = terminatorWithin(text + n, Block + width, width);
    // A search without a hit returns Block + width, so anything up to Block is a real terminator.
    // One lying exactly at offset Block is still accepted, and a text of just one block therefore
    // ends here without a call of stopAfterBlock.
    if (found <= Block) {
      length = n + found;
      return Scan::Found;
    }
    // Ends the scan of a text that has no terminator; without this test it would read on without
    // bound.
    if (n + Block >= EncodedString::MaxLength) return Scan::TooLong;
    if (BuildWatch::stopAfterBlock()) return Scan::Abandoned;
  }
}

}  // namespace

// Allocates nothing. The check flag decides what set does with malformed text: raise, or keep the
// well-formed part before it.
EncodedString::EncodedString(mion::allocator& allocator, bool check)
    : m_allocator(allocator), m_encoding(VELQOR_StringEncodingType::Ascii), m_check(check) {}

EncodedString::EncodedString(Encoding encoding, mion::allocator& allocator, bool check)
    : m_allocator(allocator), m_encoding(encoding), m_check(check) {}

// Delegating to another constructor first means the object counts as constructed when set runs, so
// if set raises, the destructor still runs and releases the buffer.
EncodedString::EncodedString(const void* text, Encoding encoding, mion::allocator& allocator, bool check)
    : EncodedString(encoding, allocator, check) {
  set(text, NullTerminated, encoding);
}

EncodedString::EncodedString(const void* text, std::int64_t length, Encoding encoding, mion::allocator& allocator,
                             bool check)
    : EncodedString(encoding, allocator, check) {
  set(text, length, encoding);
}

EncodedString::EncodedString(const mion::basic_string<char, mion::char_traits<char>>& text, mion::allocator& allocator,
                             bool check)
    : EncodedString(VELQOR_StringEncodingType::Ascii, allocator, check) {
  set(text.data(), static_cast<std::int64_t>(text.size()), VELQOR_StringEncodingType::Ascii);
}

EncodedString::EncodedString(const mion::basic_string<wchar_t, mion::char_traits<wchar_t>>& text,
                             mion::allocator& allocator, bool check)
    : EncodedString(VELQOR_StringEncodingType::UCS4Swapped, allocator, check) {
  // wchar_t is 32 bits in the platform's (little-endian) order.
  static_assert(sizeof(wchar_t) == 4);
  set(text.data(), static_cast<std::int64_t>(text.size() * 4), VELQOR_StringEncodingType::UCS4Swapped);
}

// A null source gives a null text of the same encoding. Otherwise set measures the text again,
// under this object's own check flag.
EncodedString::EncodedString(const EncodedString& other, mion::allocator& allocator, bool check)
    : EncodedString(other.m_encoding, allocator, check) {
  if (!other.m_isNull) {
    set(other.buffer(), static_cast<std::int64_t>(other.m_length), other.m_encoding);
  }
}

EncodedString::~EncodedString() { m_allocator.deallocate(m_buffer); }

std::size_t EncodedString::terminatorWidth() const noexcept { return support::UC::terminatorWidth(m_encoding); }

// Does not return null: without a buffer it points at static zero bytes, enough for a terminator
// of any width. Callers may thus read m_length bytes and a terminator in every state.
const char* EncodedString::buffer() const noexcept {
  return reinterpret_cast<const char*>(m_buffer != nullptr ? m_buffer : emptyBuffer);
}

// Replaces the text. All that can raise (encoding, length, malformed text, allocation) comes
// before the first change to the members, so a failed call leaves the old text as it was. Keep
// that order when adding steps.
void EncodedString::set(const void* text, std::int64_t length, Encoding encoding) {
  if (support::legacy::get_legacy_encoding(encoding) == nullptr) throwInvalidEncoding(__FILE__, __LINE__);
  const std::size_t width = support::UC::terminatorWidth(encoding);
  // Null is a state of its own, apart from the empty text. The buffer is kept for later use if the
  // new encoding's terminator fits in it; a one-byte buffer cannot hold a four-byte zero and is
  // released, after which buffer() falls back to the static zeros.
  if (text == nullptr) {
    m_encoding = encoding;
    m_length = 0;
    m_charCount = 0;
    m_isNull = true;
    if (m_buffer != nullptr) {
      if (m_capacity >= width) {
        std::memset(m_buffer, 0, width);
      } else {
        m_allocator.deallocate(m_buffer);
        m_buffer = nullptr;
        m_capacity = 0;
      }
    }
    return;
  }
  if (length < 0 && length != NullTerminated) mion::tThrow(mion::invalid_argument(__FILE__, __LINE__));
  const Measure measured = measure(text, length, encoding);
  const std::size_t chars = measured.chars;
  const std::size_t bytes = measured.bytes;
  // With the check off, the malformed rest is dropped and the text ends before it.
  if (measured.malformed && m_check) throwInvalidEncoding(__FILE__, __LINE__);
  if (bytes > MaxLength) mion::tThrow(mion::invalid_argument(__FILE__, __LINE__));
  // Takes exactly what is needed, without the rounding of expand. The new buffer is obtained
  // before the old one goes, so a failed allocation loses nothing.
  if (m_capacity < bytes + width) {
    auto* fresh = static_cast<unsigned char*>(m_allocator.allocate(bytes + width));
    m_allocator.deallocate(m_buffer);
    m_buffer = fresh;
    m_capacity = bytes + width;
  }
  // memmove, because the text may overlap the buffer when that is kept.
  if (bytes != 0) std::memmove(m_buffer, text, bytes);
  std::memset(m_buffer + bytes, 0, width);
  m_encoding = encoding;
  m_length = bytes;
  m_charCount = chars;
  m_isNull = false;
}

// Makes the buffer hold at least capacity bytes, terminator included, and keeps the text. The size
// doubles from 32 so that repeated appends seldom move it: 100 gives 128. Twelve doublings end at
// 131072; a request above that, such as 200000, is taken exactly.
void EncodedString::expand(std::size_t capacity) {
  if (m_capacity >= capacity) return;
  std::size_t rounded = 32;
  for (int doublings = 0; rounded < capacity && doublings < 12; ++doublings) rounded *= 2;
  if (rounded < capacity) rounded = capacity;
  unsigned char* fresh;
  try {
    fresh = static_cast<unsigned char*>(m_allocator.allocate(rounded));
  } catch (const mion::bad_alloc& e) {
    // The rounding is a convenience, so a failure is answered with the exact size. If that fails
    // as well, the exception goes to the caller and the old buffer is still in place.
    e.mark_processed();
    rounded = capacity;
    fresh = static_cast<unsigned char*>(m_allocator.allocate(rounded));
  }
  const std::size_t width = terminatorWidth();
  // The terminator is copied along. Without a buffer the length is zero, and the terminator comes
  // from the static zeros.
  std::memcpy(fresh, m_buffer != nullptr ? m_buffer : emptyBuffer, m_length + width);
  m_allocator.deallocate(m_buffer);
  m_buffer = fresh;
  m_capacity = rounded;
  // Cleared only when the buffer is replaced, not on the early return above, so callers that add
  // text clear the flag themselves.
  m_isNull = false;
}

// Returns false when the other text cannot be converted; length and content are then as before,
// though the buffer may have grown and the null flag is cleared. A text without a buffer adds
// nothing and leaves a null target null.
bool EncodedString::append(const EncodedString& other) {
  if (other.m_buffer == nullptr) return true;
  // Source and destination would overlap at the terminator in the memcpy below, so the text is
  // appended from a copy.
  if (&other == this) {
    EncodedString copy(*this, m_allocator, m_check);
    return append(copy);
  }
  const std::size_t width = terminatorWidth();
  if (other.m_encoding == m_encoding) {
    expand(m_length + other.m_length + width);
    std::memcpy(m_buffer + m_length, other.m_buffer, other.m_length + width);
    // Zero stands for "unknown", so the sum is kept only if both counts are known: 3 and 4 give 7,
    // while 0 and 4 give 0 and leave the counting to strlen.
    m_charCount = m_charCount != 0 && other.m_charCount != 0 ? m_charCount + other.m_charCount : 0;
    m_length += other.m_length;
    m_isNull = false;
    return true;
  }
  // Four bytes for each source byte cover the widest growth, as of ISO-8859-1 into UCS-4, where 5
  // bytes become 20.
  expand(m_length + other.m_length * 4 + width);
  std::size_t written = 0;
  const support::UC::ConvertResult r =
      support::UC::convertString(m_encoding, m_buffer + m_length, m_capacity - m_length, &written, true,
                                 other.m_encoding, other.m_buffer, other.m_length, nullptr);
  m_isNull = false;
  if (r != support::UC::Success) {
    // The conversion may have written part of its output over the old terminator. m_length has not
    // moved, so a new zero there drops that part.
    std::memset(m_buffer + m_length, 0, width);
    return false;
  }
  // convertString was asked to terminate and counts the terminator in written; the length leaves
  // it out.
  m_length += written - width;
  m_charCount = 0;
  return true;
}

// Malformed text gives false whatever the check flag says. A null text adds nothing and gives
// true. For other texts a negative length apart from NullTerminated passes the first test, as
// malformedOffset answers -1 for it, and then raises in set.
bool EncodedString::append(const void* text, Encoding encoding, std::int64_t length) {
  // The temporary would keep only the well-formed prefix of a malformed text
  // and the cut text would pass as converted.
  if (text != nullptr && length != 0 && malformedOffset(text, length, encoding) >= 0) return false;
  EncodedString other(text, length, encoding, m_allocator, m_check);
  return append(other);
}

// Appends the whole text or nothing, with a chance to stop between blocks. Irregular means the
// text is not one for this route (null, empty, too long, malformed, holding a zero character or
// not convertible), Abandoned that the build was stopped. After both, the old text stands as
// before, though perhaps in a larger buffer.
EncodedString::BlockAppend EncodedString::appendInBlocks(const void* text, std::int64_t length, Encoding encoding) {
  BuildWatch::Unit unit;
  if (text == nullptr || (length <= 0 && length != NullTerminated) || !blockUnitOf(encoding, unit) ||
      support::legacy::get_legacy_encoding(m_encoding) == nullptr) {
    return BlockAppend::Irregular;
  }
  const auto* source = static_cast<const unsigned char*>(text);
  std::size_t total = std::size_t(length);
  if (length == NullTerminated) {
    switch (lengthToTerminator(source, unit, total)) {
      case Scan::Found:
        break;
      case Scan::TooLong:
        return BlockAppend::Irregular;
      case Scan::Abandoned:
        return BlockAppend::Abandoned;
    }
  }
  // A length given by the caller has not been held against MaxLength yet, and the scan tests it
  // only in steps of a block.
  if (total == 0 || total > MaxLength) return BlockAppend::Irregular;
  const std::size_t width = terminatorWidth();
  const bool same = encoding == m_encoding;
  const std::size_t start = m_length;
  const std::size_t charCount = m_charCount;
  // Saved before expand, which clears the null flag when it replaces the buffer.
  const bool wasNull = m_isNull;
  // Room for the whole text converted, taken at once: it is never moved.
  expand(m_length + (same ? total : convertedRoom(encoding, m_encoding, total)) + width);
  // Every exit after expand other than success has to pass through here. Setting the length back
  // and writing a zero there hides the blocks already appended.
  auto undo = [&]() {
    m_length = start;
    std::memset(m_buffer + m_length, 0, width);
    m_charCount = charCount;
    m_isNull = wasNull;
  };
  // Counts source bytes, while m_length counts target bytes; the two advance differently when the
  // encodings differ.
  std::size_t done = 0;
  for (;;) {
    const std::size_t end = BuildWatch::blockEnd(source + done, total - done, unit);
    std::size_t chars = 0;
    std::size_t bytes = 0;
    bool terminated = false;
    bool corrupted = false;
    bool exhausted = false;
    support::UC::stringInfo(encoding, source + done, end, true, &chars, &bytes, &terminated, &corrupted, &exhausted);
    // The block must be well-formed to its last byte. A zero character within it is refused as
    // well, so that it cannot end up in the middle of the text.
    if (terminated || corrupted || exhausted || bytes != end) {
      undo();
      return BlockAppend::Irregular;
    }
    if (same) {
      // No terminator is written here; the one after the loop serves all blocks. In the other
      // branch each block brings its own, which the next block overwrites because m_length stops
      // short of it.
      std::memcpy(m_buffer + m_length, source + done, end);
      m_length += end;
    } else {
      std::size_t written = 0;
      if (support::UC::convertString(m_encoding, m_buffer + m_length, m_capacity - m_length, &written, true, encoding,
                                     source + done, end, nullptr) != support::UC::Success) {
        undo();
        return BlockAppend::Irregular;
      }
      m_length += written - width;
    }
    done += end;
    // Tested before the look at the build, so a text whose last block is done is not thrown away,
    // and a text of one block is not asked about.
    if (done == total) break;
    if (BuildWatch::stopAfterBlock()) {
      undo();
      return BlockAppend::Abandoned;
    }
  }
  std::memset(m_buffer + m_length, 0, width);
  m_charCount = 0;
  m_isNull = false;
  return BlockAppend::Appended;
}

// For "ab" followed by FF in UTF-8 this gives 2, the length of the well-formed part. -1 means
// well-formed, but also a null text or an unusable length, so it does not vouch for the arguments.
std::int64_t EncodedString::malformedOffset(const void* text, std::int64_t length, Encoding encoding) noexcept {
  if (text == nullptr || (length < 0 && length != NullTerminated)) return -1;
  const Measure measured = measure(text, length, encoding);
  return measured.malformed ? static_cast<std::int64_t>(measured.bytes) : -1;
}

// Tells whether a text of known length carries content behind its first zero character: "ab", a
// zero and "cd" with length 5 gives 2, whereas "ab" with two zeros and length 4 gives -1, since
// zeros alone are padding. NullTerminated is negative and gives -1 too.
std::int64_t EncodedString::cutByTerminatorOffset(const void* text, std::int64_t length, Encoding encoding) noexcept {
  if (text == nullptr || length <= 0) return -1;
  const Measure measured = measure(text, length, encoding);
  if (!measured.terminated || measured.malformed) return -1;
  const auto* bytes = static_cast<const unsigned char*>(text);
  for (std::size_t i = measured.bytes; i < static_cast<std::size_t>(length); ++i) {
    if (bytes[i] != 0) return static_cast<std::int64_t>(measured.bytes);
  }
  return -1;
}

// A text that cannot be converted leaves out empty, just as an empty or null text does; the caller
// is not told which it was.
void EncodedString::convert(mion::basic_string<char, mion::char_traits<char>>& out, Encoding encoding) const {
  if (encoding == m_encoding) {
    out.assign(buffer(), m_length);
    return;
  }
  EncodedString converted(encoding, m_allocator, m_check);
  if (converted.append(*this)) {
    out.assign(converted.buffer(), converted.m_length);
  } else {
    out.assign("", 0);
  }
}

// The longest prefix of at most `limit` bytes that ends on a whole character.
std::size_t EncodedString::wholeCharacterPrefix(std::size_t limit) const noexcept {
  if (limit >= m_length) return m_length;
  switch (m_encoding) {
    case VELQOR_StringEncodingType::UTF8:
    case VELQOR_StringEncodingType::CESU8: {
      // Decoding runs against the end of the whole text and not against limit, so a character that
      // straddles the limit is decoded whole and then left out by the length test below.
      const unsigned char* end = m_buffer + m_length;
      std::size_t n = 0;
      for (;;) {
        support::codec::Char c;
        const auto d = m_encoding == VELQOR_StringEncodingType::UTF8
                           ? support::codec::decodeUTF8(m_buffer + n, end, c)
                           : support::codec::decodeCESU8(m_buffer + n, end, c);
        // c.length is valid only after ok, hence the order of the two tests. For "a" and a
        // two-byte character with limit 2, the second step would reach 3, so the result is 1. The
        // loop ends because limit is below m_length here.
        if (d != support::codec::Decode::ok || n + c.length > limit) return n;
        n += c.length;
      }
    }
    case VELQOR_StringEncodingType::UCS2:
    case VELQOR_StringEncodingType::UCS2Swapped: {
      // An odd limit is rounded down to a whole unit: 5 gives 4, and 2 if the unit at offset 2 is
      // a high surrogate.
      std::size_t n = limit - limit % 2;
      // Never keep the first half of a surrogate pair alone.
      if (n >= 2 && support::codec::isHighSurrogate(support::codec::load16(
                        m_buffer + n - 2, m_encoding == VELQOR_StringEncodingType::UCS2Swapped))) {
        n -= 2;
      }
      return n;
    }
    case VELQOR_StringEncodingType::UCS4:
    case VELQOR_StringEncodingType::UCS4Swapped:
      return limit - limit % 4;
    default:
      return limit;
  }
}

// On OK and on truncation *length gets the length of the full text in the target encoding, without
// terminator, or NoTotal where that is not worked out; callers can use it to size a second
// attempt. On VELQOR_NOT_OK it is left unset.
VELQOR_Retcode EncodedString::convert(void* target, Encoding encoding, std::size_t targetSize, std::int64_t* length,
                                      const CodePage* codePage, bool terminate) const {
  (void)codePage;
  const std::size_t targetWidth = support::UC::terminatorWidth(encoding);
  if (terminate && targetSize < targetWidth) {
    *length = byteLengthInEncoding(encoding);
    return VELQOR_DATA_TRUNC;
  }
  if (encoding == m_encoding) {
    const std::size_t width = terminatorWidth();
    // A text that does not fit is cut and terminated even when terminate is false; only one that
    // fits goes out without a terminator. 10 ASCII bytes into a target of 8 give 7 bytes and a
    // zero, length 10 and VELQOR_DATA_TRUNC.
    if (terminate || targetSize < m_length) {
      *length = static_cast<std::int64_t>(m_length);
      // Keeps targetSize - width from wrapping around; the test at the top covers only the
      // terminated case.
      if (targetSize < width) return VELQOR_DATA_TRUNC;
      const std::size_t n = wholeCharacterPrefix(targetSize - width);
      std::memcpy(target, buffer(), n);
      std::memset(static_cast<unsigned char*>(target) + n, 0, width);
      return n < m_length ? VELQOR_DATA_TRUNC : VELQOR_OK;
    }
    std::memcpy(target, buffer(), m_length);
    *length = static_cast<std::int64_t>(m_length);
    return VELQOR_OK;
  }
  std::size_t written = 0;
  const support::UC::ConvertResult r = support::UC::convertString(encoding, target, targetSize, &written, terminate,
                                                                  m_encoding, buffer(), m_length, nullptr);
  if (r == support::UC::TargetExhausted) {
    *length = byteLengthInEncoding(encoding);
    // The zero goes into the last bytes of the target. The test at the top has made sure that
    // targetSize is at least targetWidth, so the offset cannot wrap.
    if (terminate) std::memset(static_cast<unsigned char*>(target) + targetSize - targetWidth, 0, targetWidth);
    return VELQOR_DATA_TRUNC;
  }
  if (r == support::UC::Success) {
    *length = static_cast<std::int64_t>(written - (terminate ? targetWidth : 0));
    return VELQOR_OK;
  }
  return VELQOR_NOT_OK;
}

// Hands the text out in its own encoding and tells the caller which one that is. *length is set in
// every case, *encoding only if at least the terminator fits. The target is terminated also when
// the text is cut.
VELQOR_Retcode EncodedString::copy(void* target, Encoding* encoding, std::size_t targetSize,
                                   std::int64_t* length) const {
  const std::size_t width = terminatorWidth();
  *length = static_cast<std::int64_t>(m_length);
  if (targetSize < width) return VELQOR_DATA_TRUNC;
  const std::size_t n = wholeCharacterPrefix(targetSize - width);
  std::memcpy(target, buffer(), n);
  std::memset(static_cast<unsigned char*>(target) + n, 0, width);
  *encoding = m_encoding;
  return n < m_length ? VELQOR_DATA_TRUNC : VELQOR_OK;
}

// Works the length out without converting. Pairs with no measure here, such as anything into UCS-4
// from another encoding or UCS-4 into UCS-2, give NoTotal, which callers must not take for a
// length.
std::int64_t EncodedString::byteLengthInEncoding(Encoding target) const {
  using E = VELQOR_StringEncodingType;
  if (target == m_encoding) return static_cast<std::int64_t>(m_length);
  const unsigned char* text = reinterpret_cast<const unsigned char*>(buffer());
  const bool targetUCS2 = target == E::UCS2 || target == E::UCS2Swapped;
  const bool targetUCS4 = target == E::UCS4 || target == E::UCS4Swapped;
  const bool targetMultiByte = target == E::UTF8 || target == E::CESU8;
  switch (m_encoding) {
    case E::Ascii:
    case E::UCS2:
    case E::UCS2Swapped:
    case E::UTF8:
    case E::CESU8:
      if (target == E::Ascii) return static_cast<std::int64_t>(strlen());
      if (targetUCS4) return NoTotal;
      if (targetUCS2) {
        // Each byte is one character of at most FF, hence one unit of two bytes.
        if (m_encoding == E::Ascii) return static_cast<std::int64_t>(m_length * 2);
        // The two byte orders differ only within a unit, so the length stays the same.
        if (m_encoding == E::UCS2 || m_encoding == E::UCS2Swapped) return static_cast<std::int64_t>(m_length);
        return ucs2Units(m_encoding, text, m_length);
      }
      if (target == E::UTF8) return static_cast<std::int64_t>(support::UC::utf8ByteLength(m_encoding, text, m_length));
      if (target == E::CESU8) {
        return static_cast<std::int64_t>(support::UC::cesu8ByteLength(m_encoding, text, m_length));
      }
      return NoTotal;
    case E::UCS4:
    case E::UCS4Swapped:
      if (target == E::Ascii) return static_cast<std::int64_t>(strlen());
      if (targetMultiByte) return ucs4Measure(text, m_length, m_encoding == E::UCS4Swapped, target == E::CESU8);
      return NoTotal;
  }
  return NoTotal;
}

// Counts on first use and keeps the result in m_charCount, although the method is const;
// concurrent calls on one object therefore need a lock. The conversions in append and
// appendInBlocks reset the count to zero.
std::size_t EncodedString::strlen() const {
  if (m_charCount != 0 || m_length == 0) return m_charCount;
  using E = VELQOR_StringEncodingType;
  switch (m_encoding) {
    case E::Ascii:
      m_charCount = m_length;
      break;
    case E::UCS2:
    case E::UCS2Swapped:
      // Rounded up, so an odd byte at the end counts as a unit; the UCS-4 case does the same with
      // its remainder.
      m_charCount = (m_length + 1) / 2;
      break;
    case E::UCS4:
    case E::UCS4Swapped:
      m_charCount = (m_length + 3) / 4;
      break;
    case E::UTF8:
    case E::CESU8: {
      // Sequences by lead byte; a malformed one counts one and ends the count.
      const unsigned char* p = m_buffer;
      const unsigned char* end = m_buffer + m_length;
      std::size_t n = 0;
      while (p < end) {
        support::codec::Char c;
        const auto d =
            m_encoding == E::UTF8 ? support::codec::decodeUTF8(p, end, c) : support::codec::decodeCESU8(p, end, c);
        // Counted before the test, so a bad sequence adds one: "a", FF, "b" in UTF-8 gives 2.
        ++n;
        if (d != support::codec::Decode::ok) break;
        p += c.length;
      }
      m_charCount = n;
      break;
    }
  }
  return m_charCount;
}

// Takes in only bytes from 1 to 7F, so an ASCII text has the same hash in every encoding: "ab"
// gives 97 * 31 + 98 = 3105, and so does its UCS-2 form, whose zero bytes are skipped. Overflow
// wraps, as the type is unsigned.
std::uint32_t EncodedString::hashCode() const noexcept {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < m_length; ++i) {
    const unsigned char b = m_buffer[i];
    if (b != 0 && b < 0x80) h = h * 31 + b;
  }
  return h;
}

// Negative, zero or positive; only the sign counts, since the first branch passes on the value of
// strcmp. UCS-4 raises. CESU-8 and UCS-2 have no byte shortcut, even against themselves: their
// surrogates sort U+10000 before U+E000, so they go through the iterators.
int EncodedString::compare(const EncodedString& a, const EncodedString& b) {
  using E = VELQOR_StringEncodingType;
  if (!isComparable(a.m_encoding) || !isComparable(b.m_encoding)) throwInvalidEncoding(__FILE__, __LINE__);
  if (a.m_encoding == E::Ascii && b.m_encoding == E::Ascii) {
    return std::strcmp(a.buffer(), b.buffer());
  }
  if (a.m_encoding == E::UTF8 && b.m_encoding == E::UTF8) {
    // UTF-8 bytes sort as their code points do.
    const std::size_t n = a.m_length < b.m_length ? a.m_length : b.m_length;
    // A text without a buffer has length zero, and the test keeps its null pointer away from
    // memcmp.
    const int c = n != 0 ? std::memcmp(a.m_buffer, b.m_buffer, n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    // With a common beginning the shorter text sorts first.
    return a.m_length == b.m_length ? 0 : a.m_length < b.m_length ? -1 : 1;
  }
  const auto* at = reinterpret_cast<const unsigned char*>(a.buffer());
  const auto* bt = reinterpret_cast<const unsigned char*>(b.buffer());
  // The nesting settles the iterator type of each side separately, so every pair of comparable
  // encodings gets its own instance of the comparison.
  return withIterators(a.m_encoding, at, a.m_length, [&](auto leftBegin, auto leftEnd) {
    return withIterators(b.m_encoding, bt, b.m_length, [&](auto rightBegin, auto rightEnd) {
      return support::UC::char_iterator_compare(leftBegin, leftEnd, rightBegin, rightEnd, false);
    });
  });
}

// The character counts are compared first, as they are often known already and settle most unequal
// lengths. Texts in different encodings then go through compare and raise if one is UCS-4; two
// UCS-4 texts of the same byte order are compared bytewise and do not raise.
bool EncodedString::equalTo(const EncodedString& a, const EncodedString& b) {
  if (a.strlen() != b.strlen()) return false;
  if (a.m_encoding != b.m_encoding) return compare(a, b) == 0;
  if (a.m_length != b.m_length) return false;
  // Two empty texts may have no buffer, so they are settled before memcmp.
  if (a.m_length == 0) return true;
  return std::memcmp(a.m_buffer, b.m_buffer, a.m_length) == 0;
}

// Each byte of the argument stands for the character of the same number, so bytes above 7F mean 80
// to FF and not UTF-8. An empty argument matches any text in a comparable encoding; UCS-4 raises.
bool EncodedString::startsWith(const char* text) const {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  return withIterators(m_encoding, reinterpret_cast<const unsigned char*>(buffer()), m_length, [&](auto it, auto end) {
    for (std::size_t i = 0; i < n; ++i, ++it) {
      if (it == end || *it != t[i]) return false;
    }
    return true;
  });
}

bool EncodedString::endsWith(const char* text) const { return endsWith(text, false); }

bool EncodedString::endsWith(const char* text, bool ignoreAsciiCase) const {
  // Tested first so that UCS-4 raises for a short text as well, instead of returning false from
  // the length test.
  if (!isComparable(m_encoding)) throwInvalidEncoding(__FILE__, __LINE__);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  const std::size_t chars = strlen();
  // Also keeps chars - n below from wrapping around.
  if (chars < n) return false;
  // Folds A to Z only; all other characters have to match exactly.
  auto fold = [ignoreAsciiCase](std::uint32_t c) { return ignoreAsciiCase && c >= 0x41 && c <= 0x5A ? c + 0x20 : c; };
  return withIterators(m_encoding, reinterpret_cast<const unsigned char*>(buffer()), m_length, [&](auto it, auto end) {
    // The iterators are only moved forward, so the beginning is skipped: for "report.SQL" and
    // "sql" that is 10 - 3 = 7 characters, and the last three are then compared.
    for (std::size_t i = 0; i < chars - n; ++i) ++it;
    for (std::size_t i = 0; i < n; ++i, ++it) {
      if (it == end || fold(*it) != fold(t[i])) return false;
    }
    return true;
  });
}

// Encodings other than ASCII give false and do not raise, because the encoding is tested before
// endsWith is called.
bool EncodedString::endsWithAsciiCaseInsensitive(const char* text) const {
  return m_encoding == VELQOR_StringEncodingType::Ascii && endsWith(text, true);
}

}  // namespace VELQOR
