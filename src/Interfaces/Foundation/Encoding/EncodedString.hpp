// The library's string for text whose encoding is not fixed (SQL texts, user
// names, property keys and values, client info, names). It owns its bytes
// (from the allocator it was given), knows their encoding, keeps a zero
// terminator of that encoding's width behind them, and converts, compares and
// measures across encodings. A null string (no value) is told apart from the
// empty text. Not locked: strlen caches its count, so even reading
// operations must not run on one string from two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace mion {
class allocator;
template <class C, class Traits>
class basic_string;
}  // namespace mion

namespace VELQOR {

class CodePage;

class EncodedString {
 public:
  using Encoding = VELQOR_StringEncodingType::Encoding;

  // A byte length that means "up to the zero terminator".
  static constexpr std::int64_t NullTerminated = -3;
  // byteLengthInEncoding: the length in that encoding is not known.
  static constexpr std::int64_t NoTotal = -4;
  // Most bytes that set accepts.
  static constexpr std::size_t MaxLength = 0x3FFFFFFF;

  // With `check` set, set() refuses malformed text with
  // support::UC::invalid_character_encoding; without it, it keeps the
  // well-formed part before the first malformed sequence.
  EncodedString(mion::allocator& allocator, bool check);
  EncodedString(Encoding encoding, mion::allocator& allocator, bool check);
  EncodedString(const void* text, Encoding encoding, mion::allocator& allocator, bool check);
  EncodedString(const void* text, std::int64_t length, Encoding encoding, mion::allocator& allocator, bool check);
  // The bytes as ASCII.
  EncodedString(const mion::basic_string<char, mion::char_traits<char>>& text, mion::allocator& allocator, bool check);
  // The 32-bit characters as UCS-4 little-endian.
  EncodedString(const mion::basic_string<wchar_t, mion::char_traits<wchar_t>>& text, mion::allocator& allocator,
                bool check);
  // Same encoding; a copy of the other's bytes made with this allocator.
  EncodedString(const EncodedString& other, mion::allocator& allocator, bool check);
  EncodedString(const EncodedString&) = delete;
  EncodedString& operator=(const EncodedString&) = delete;
  ~EncodedString();

  // Replaces the content; length in bytes or NullTerminated, and a zero
  // character always ends the text. A null text makes the string null.
  // Raises invalid_character_encoding (malformed text with the check flag,
  // or an encoding number without a descriptor) and mion::invalid_argument
  // (more than MaxLength bytes); the string is then unchanged.
  void set(const void* text, std::int64_t length, Encoding encoding);

  // Appends, converting into this string's encoding; false (and nothing
  // appended) when the conversion failed. A malformed text is refused whole
  // whatever the check flag: it is never cut to its well-formed prefix.
  bool append(const EncodedString& other);
  bool append(const void* text, Encoding encoding, std::int64_t length);

  // Appends a caller's text (length in bytes or NullTerminated) as append
  // does when it takes it whole, in blocks of whole characters (see
  // BuildWatch) with a look at the watch between them: each block measured
  // once and copied or converted once. A zero-terminated text's length is
  // found a block at a time first, with the same looks. Irregular, with nothing appended, for
  // an empty text and for every text that append would refuse or cut (a
  // terminator within the length, a malformed or cut sequence, a failed
  // conversion) or that has no block form: the caller takes the general way
  // for its exact outcome. Abandoned, with nothing appended: the watch
  // stopped it.
  enum class BlockAppend { Appended, Irregular, Abandoned };
  [[nodiscard]] BlockAppend appendInBlocks(const void* text, std::int64_t length, Encoding encoding);

  // Byte offset of the first malformed or cut sequence of the text (length in
  // bytes or NullTerminated), or -1 when it is well-formed up to its end.
  [[nodiscard]] static std::int64_t malformedOffset(const void* text, std::int64_t length, Encoding encoding) noexcept;
  // The byte offset of a terminator that ends a text of the given length
  // before content that is not terminators (the content after it would be
  // lost), or -1.
  [[nodiscard]] static std::int64_t cutByTerminatorOffset(const void* text, std::int64_t length,
                                                          Encoding encoding) noexcept;

  // Grows the buffer to at least `capacity` bytes.
  void expand(std::size_t capacity);

  // The content in another encoding; a failed conversion leaves `out` empty.
  void convert(mion::basic_string<char, mion::char_traits<char>>& out, Encoding encoding) const;
  // Into a caller buffer: OK; DATA_TRUNC (with the needed length, or NoTotal)
  // when it did not fit; NOT_OK when the text cannot be converted. The code
  // page is not used.
  VELQOR_Retcode convert(void* target, Encoding encoding, std::size_t targetSize, std::int64_t* length,
                         const CodePage* codePage, bool terminate) const;
  // The bytes as they are, terminated; DATA_TRUNC when cut.
  VELQOR_Retcode copy(void* target, Encoding* encoding, std::size_t targetSize, std::int64_t* length) const;

  [[nodiscard]] std::int64_t byteLengthInEncoding(Encoding encoding) const;
  // Number of characters (a CESU-8 surrogate pair is one).
  [[nodiscard]] std::size_t strlen() const;
  // h = h * 31 + b over the bytes 01-7F; the same for any encoding.
  [[nodiscard]] std::uint32_t hashCode() const noexcept;

  // Negative, 0 or positive; ASCII, UCS-2, UTF-8 and CESU-8 only (else
  // invalid_character_encoding).
  static int compare(const EncodedString& a, const EncodedString& b);
  static bool equalTo(const EncodedString& a, const EncodedString& b);

  // Compare characters with the bytes of an ASCII text.
  [[nodiscard]] bool startsWith(const char* text) const;
  [[nodiscard]] bool endsWith(const char* text) const;
  [[nodiscard]] bool endsWith(const char* text, bool ignoreAsciiCase) const;
  // False for every encoding but ASCII.
  [[nodiscard]] bool endsWithAsciiCaseInsensitive(const char* text) const;

  // The bytes followed by the terminator; a shared zero buffer when none.
  [[nodiscard]] const char* buffer() const noexcept;
  [[nodiscard]] std::size_t length() const noexcept { return m_length; }
  [[nodiscard]] std::size_t capacity() const noexcept { return m_capacity; }
  [[nodiscard]] Encoding getEncoding() const noexcept { return m_encoding; }
  [[nodiscard]] bool isNull() const noexcept { return m_isNull; }
  [[nodiscard]] mion::allocator& getAllocator() const noexcept { return m_allocator; }

 private:
  std::size_t terminatorWidth() const noexcept;
  std::size_t wholeCharacterPrefix(std::size_t limit) const noexcept;

  mion::allocator& m_allocator;
  unsigned char* m_buffer = nullptr;
  std::size_t m_length = 0;
  std::size_t m_capacity = 0;
  Encoding m_encoding;
  mutable std::size_t m_charCount = 0;  // 0: not counted yet
  bool m_isNull = true;
  bool m_check;
};

}  // namespace VELQOR
