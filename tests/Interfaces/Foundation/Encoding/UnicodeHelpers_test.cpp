/*
 * Checks conversion between encodings, the byte lengths text would take in UTF-8 and CESU-8, and
 * the iterators that decode, compare and re-encode text. The iterators take the encoding as a
 * template number; the cases here show 1 as single bytes, 2 and 3 as big- and little-endian UCS-2,
 * 4 as UTF-8, 5 as CESU-8, 8 and 9 as big- and little-endian UCS-4. An end iterator is built from
 * the end pointer given twice. Sources holding zero bytes are built with an explicit length, since
 * a plain literal would stop at the first zero.
 */
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/CharIterator.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeExceptions.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace {

using namespace support::UC;
using S = std::string;

// One target size with what the call must report. out may be longer than written: for size 1 it
// holds the filler "Z" to show that the target stays untouched.
struct HelperCase {
  std::size_t size;
  int result;
  S out;
  std::size_t written;
  std::size_t consumed;
};

// "abc" to UCS-2 little-endian with a terminator into 8, 4, 2 and 1 bytes.
TEST(ConvertString, TerminatedIntoShortTargets) {
  // Room for the terminator is set aside first. Of 4 bytes, 2 go to "a" and 2 to the terminator,
  // so one source byte is consumed; 2 bytes hold the terminator alone; 1 byte cannot hold even
  // that and is refused with another result.
  const HelperCase cases[] = {
      {8, Success, S("a\0b\0c\0\0\0", 8), 8, 3},
      {4, TargetExhausted, S("a\0\0\0", 4), 4, 1},
      {2, TargetExhausted, S("\0\0", 2), 2, 0},
      {1, SourceCorrupted, S("Z"), 0, 0},
  };
  for (const HelperCase& k : cases) {
    SCOPED_TRACE(k.size);
    // Four filler bytes past the stated size reveal a write beyond it.
    S target(k.size + 4, 'Z');
    // Starting at 77 proves that the call stores both counts itself, also when they are 0.
    std::size_t written = 77;
    std::size_t consumed = 77;
    EXPECT_EQ(convertString(ucs2_swapped, target.data(), k.size, &written, true, ascii, "abc", 3, &consumed), k.result);
    EXPECT_EQ(target.substr(0, k.out.size()), k.out);
    EXPECT_EQ(target.substr(k.size), S(4, 'Z'));
    EXPECT_EQ(written, k.written);
    EXPECT_EQ(consumed, k.consumed);
  }
}

TEST(ConvertString, ResultsAndWidths) {
  char target[16];
  std::size_t written = 0;
  EXPECT_EQ(convertString(6, target, 16, &written, false, ascii, "a", 1, nullptr), SourceCorrupted);
  EXPECT_EQ(convertString(utf8, target, 16, nullptr, false, 7, "a", 1, nullptr), SourceCorrupted);
  // UCS-2 to UCS-4 gives the same result as the encoding numbers 6 and 7 above.
  EXPECT_EQ(convertString(ucs4, target, 16, &written, false, ucs2_swapped, "a\0", 2, nullptr), SourceCorrupted);
  // E2 starts a three-byte sequence that the source cuts off. What came before is still written
  // and terminated, and the count of 3 includes the terminator.
  EXPECT_EQ(convertString(utf8, target, 16, &written, true, utf8, "ab\xE2", 3, nullptr), SourceExhausted);
  EXPECT_EQ(S(target, written), S("ab\0", 3));
  // No room for the terminator reads as a full target.
  EXPECT_EQ(convertString(ucs4_swapped, target, 8, &written, true, utf8, "ab", 2, nullptr), TargetExhausted);
  // The 8 bytes are used up by "a" and the terminator at 4 bytes each, so "b" is left out.
  EXPECT_EQ(S(target, written), S("a\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(convertString(utf8, nullptr, 8, &written, true, ascii, "ab", 2, nullptr), SourceCorrupted);
  EXPECT_EQ(terminatorWidth(ucs2), 2u);
  EXPECT_EQ(terminatorWidth(ucs4_swapped), 4u);
  EXPECT_EQ(terminatorWidth(6), 1u);
}

TEST(ByteLengths, PerEncoding) {
  // U+1F600 takes 4 bytes in UTF-8 but two surrogates of 3 bytes each in CESU-8.
  EXPECT_EQ(cesu8ByteLength(utf8, "\xF0\x9F\x98\x80", 4), 6u);
  EXPECT_EQ(utf8ByteLength(cesu8, "\xED\xA0\xBD\xED\xB8\x80", 6), 4u);
  // A UCS-2 surrogate pair is one character of 4 UTF-8 bytes (6 in CESU-8).
  EXPECT_EQ(utf8ByteLength(ucs2, "\xD8\x3D\xDE\x00", 4), 4u);
  EXPECT_EQ(cesu8ByteLength(ucs2, "\xD8\x3D\xDE\x00", 4), 6u);
  // The units 0061, 00E9, 20AC and DC00 add 1, 2, 3 and 3 bytes.
  EXPECT_EQ(utf8ByteLength(ucs2_swapped, "a\0\xE9\0\xAC\x20\x00\xDC", 8), 9u);  // lone low unit: 3
  EXPECT_EQ(utf8ByteLength(ucs2, "\0a\0", 3), 2u);                              // a final odd byte counts 1
  EXPECT_EQ(utf8ByteLength(ascii, "a\xE9", 2), 3u);
  EXPECT_EQ(cesu8ByteLength(ascii, "a\xE9", 2), 3u);
  // When source and counted encoding are the same, the size comes back without a look at the
  // bytes: decoding FF would have ended the count at 1.
  EXPECT_EQ(utf8ByteLength(utf8, "\xFF\xFF", 2), 2u);
  EXPECT_EQ(cesu8ByteLength(cesu8, "xyz", 3), 3u);
  // Malformed or cut text counts one byte and ends the count.
  EXPECT_EQ(cesu8ByteLength(utf8, "ab\xC3", 3), 3u);
  // "a" counts 1, the low surrogate without its partner counts 1 and stops the count, so "zzz"
  // adds nothing.
  EXPECT_EQ(utf8ByteLength(cesu8, "a\xED\xB8\x80zzz", 7), 2u);
  EXPECT_THROW((void)utf8ByteLength(ucs4, "a\0\0\0", 4), invalid_character_encoding);
  EXPECT_THROW((void)cesu8ByteLength(6, "a", 1), invalid_character_encoding);
  // The encoding is checked even for empty text. The exception is caught by hand because its
  // number and message are compared too.
  try {
    (void)utf8ByteLength(9, "", 0);
    FAIL();
  } catch (const invalid_character_encoding& e) {
    EXPECT_EQ(e.error_no(), 200901);
    EXPECT_STREQ(e.what(), "Invalid character encoding");
  }
  EXPECT_EQ(cesu8_character_length(0x7F), 1u);
  EXPECT_EQ(cesu8_character_length(0x800), 3u);
  EXPECT_EQ(cesu8_character_length(0x10000), 6u);
}

// Collects the decoded values until the iterator equals the end, so a malformed sequence shows up
// as a final 0 and a shorter list.
template <int N>
std::vector<std::uint32_t> walk(const S& text) {
  std::vector<std::uint32_t> out;
  char_iterator<N> it(text.data(), text.data() + text.size());
  const char_iterator<N> end(text.data() + text.size(), text.data() + text.size());
  for (; it != end; ++it) out.push_back(*it);
  return out;
}

TEST(CharIterator, DecodesEveryEncoding) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ(walk<1>("a\xE9"), (V{0x61, 0xE9}));
  EXPECT_EQ(walk<2>(S("\xD8\x3D\xDE\x00", 4)), (V{0xD83D, 0xDE00}));  // units, not combined
  // The odd byte left after the first unit reads as 0 and is the last value.
  EXPECT_EQ(walk<3>(S("a\0b", 3)), (V{0x61, 0}));
  EXPECT_EQ(walk<4>("a\xE2\x82\xAC\xF0\x9F\x98\x80"), (V{0x61, 0x20AC, 0x1F600}));
  EXPECT_EQ(walk<4>("a\xE2\x82"), (V{0x61, 0}));
  // Unlike the UCS-2 walk, the CESU-8 walk joins the pair: 10000 + (3D << 10) + 200 = 1F600, all
  // in hex.
  EXPECT_EQ(walk<5>("\xED\xA0\xBD\xED\xB8\x80z"), (V{0x1F600, 0x7A}));
  // A lone low surrogate reads 0 and ends the walk before the letter.
  EXPECT_EQ(walk<5>("\xED\xB8\x80"
                    "a"),
            (V{0}));
  EXPECT_EQ(walk<8>(S("\0\x01\xF6\0", 4)), (V{0x1F600}));
  EXPECT_EQ(walk<9>(S("\0\xF6\x01\0", 4)), (V{0x1F600}));
}

template <int L, int R>
int compare(const S& l, const S& r, bool ignoreCase = false) {
  return char_iterator_compare(char_iterator<L>(l.data(), l.data() + l.size()),
                               char_iterator<L>(l.data() + l.size(), l.data() + l.size()),
                               char_iterator<R>(r.data(), r.data() + r.size()),
                               char_iterator<R>(r.data() + r.size(), r.data() + r.size()), ignoreCase);
}

TEST(CharIterator, ComparesAcrossEncodings) {
  EXPECT_EQ((compare<5, 1>("abc", "abd")), -1);
  EXPECT_EQ((compare<5, 1>("ab", "abc")), -1);
  EXPECT_EQ((compare<5, 1>("abc", "ab")), 1);
  EXPECT_EQ((compare<5, 5>("", "")), 0);
  EXPECT_EQ((compare<5, 4>("", "a")), -1);
  EXPECT_EQ((compare<5, 4>("ABC", "abc")), -1);
  EXPECT_EQ((compare<5, 4>("ABC", "abc", true)), 0);
  // Decoded characters are compared, so 1F600 ranks above FFFF, although its first surrogate D83D
  // would rank below.
  EXPECT_EQ((compare<5, 3>("\xED\xA0\xBD\xED\xB8\x80", S("\xFF\xFF", 2))), 1);
  EXPECT_EQ((compare<5, 4>("\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80")), 0);
  EXPECT_EQ((compare<4, 4>("\xC3\xA9", "\xC3\xA8")), 1);
}

// Here one step yields one byte, not one character: the 6-byte pair comes out as 4 bytes and the
// other bytes are unchanged.
TEST(Utf8Iterator, YieldsTheUtf8FormOfCesu8) {
  const S cesu("a\xED\xA0\xBD\xED\xB8\x80\xC3\xA9");
  S out;
  for (utf8_iterator<5> it(cesu.data(), cesu.data() + cesu.size()); !it.atEnd(); ++it) out += static_cast<char>(*it);
  EXPECT_EQ(out, "a\xF0\x9F\x98\x80\xC3\xA9");
}

// The CESU-8 bytes of ASCII and UCS-2 text, built into the in-house string by
// construction, append and replace over iterator ranges.
TEST(Cesu8Iterator, BuildsStringsFromAsciiAndUcs2) {
  struct Cesu8Case {
    int encoding;
    S source;
    S cesu8;
  };
  // With an odd length, the leftover byte adds nothing here, whereas char_iterator reads it as 0.
  const Cesu8Case cases[] = {
      {1, "abc", "abc"},
      {1, "\xE9", "\xC3\xA9"},
      {1, "a\x80\xFFz", "a\xC2\x80\xC3\xBFz"},
      {2, S("\x00\xE9", 2), "\xC3\xA9"},
      {2, "\x20\xAC", "\xE2\x82\xAC"},
      {3, "\xAC\x20", "\xE2\x82\xAC"},
      {2, S("\xD8\x3D\xDE\x00", 4), "\xED\xA0\xBD\xED\xB8\x80"},  // a pair stays two sequences
      {2, S("\xDC\x00", 2), "\xED\xB0\x80"},
      {3, S("A\x00\x00\x01\xFF", 5), "A\xC4\x80"},  // the odd last byte ends the walk
      {2, "", ""},
  };
  mion::allocator& allocator = mion::allocator::global_allocator();
  // The tag carries the encoding as a type, because the iterator needs it at compile time while
  // the case holds it as a runtime value.
  auto build = [&](const Cesu8Case& c, auto tag) {
    constexpr int N = decltype(tag)::value;
    const char* begin = c.source.data();
    const char* end = begin + c.source.size();
    const cesu8_iterator<N> first(begin, end);
    const cesu8_iterator<N> last(end, end);
    const mion::string built(first, last, allocator);
    mion::string appended("<", allocator);
    appended.append(first, last);
    mion::string replaced("[xy]", allocator);
    // Replaces the two characters "xy" at position 1, so both brackets must survive whatever the
    // length of the new text.
    replaced.replace(1, 2, first, last);
    return std::vector<S>{S(built.c_str(), built.size()), S(appended.c_str(), appended.size()),
                          S(replaced.c_str(), replaced.size())};
  };
  for (const Cesu8Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<S> out;
    // An encoding outside 1 to 3 would leave out empty and fail the comparison below.
    if (c.encoding == 1) out = build(c, std::integral_constant<int, 1>());
    if (c.encoding == 2) out = build(c, std::integral_constant<int, 2>());
    if (c.encoding == 3) out = build(c, std::integral_constant<int, 3>());
    EXPECT_EQ(out, (std::vector<S>{c.cesu8, "<" + c.cesu8, "[" + c.cesu8 + "]"}));
  }
  EXPECT_EQ(cesu8_character_length(0x7F), 1u);
  EXPECT_EQ(cesu8_character_length(0x80), 2u);
  EXPECT_EQ(cesu8_character_length(0x7FF), 2u);
  EXPECT_EQ(cesu8_character_length(0x800), 3u);
  EXPECT_EQ(cesu8_character_length(0xFFFF), 3u);
  EXPECT_EQ(cesu8_character_length(0x1F600), 6u);
}

}  // namespace
