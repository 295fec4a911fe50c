/*
 * Checks VELQOR::EncodedString, a byte buffer tagged with a character encoding, by comparing its
 * exact stored bytes, lengths, return codes and exceptions with values worked out by hand. The
 * fixture hands a counting allocator to the strings, so a buffer that is not released fails the
 * test at its end. The first half covers set, append, convert, copy, compare and hash on short
 * texts. The second half, in namespace blocks, feeds appendInBlocks texts longer than
 * BuildWatch::BlockBytes and takes plain append on the same text as the reference. There, encode
 * and acrossEdges build inputs whose wide characters fall on block edges, and a hook records when
 * the watch is consulted.
 */
#include "Interfaces/Foundation/Encoding/EncodedString.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeExceptions.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using VELQOR::EncodedString;
using E = VELQOR_StringEncodingType;
using S = std::string;

class EncodedStringTest : public ::testing::Test {
 protected:
  // Strings that borrow this allocator must be locals of the test body: they are then destroyed
  // before TearDown counts the live allocations.
  coretest::CountingAllocator alloc;
  void TearDown() override { EXPECT_EQ(alloc.live(), 0); }

  // length() counts bytes, not characters, so the explicit size keeps zero bytes inside UCS2 and
  // UCS4 text that a C-string comparison would stop at.
  S bytes(const EncodedString& s) { return S(s.buffer(), s.length()); }
  // The text with its terminator, as stored.
  S stored(const EncodedString& s, std::size_t width) { return S(s.buffer(), s.length() + width); }
};

TEST_F(EncodedStringTest, NullStringReadsAsEmptyText) {
  EncodedString s(alloc, true);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.strlen(), 0u);
  // Even a null string must offer four readable zero bytes, which is the terminator of the widest
  // encoding, so callers can read buffer() without testing isNull() first.
  EXPECT_EQ(S(s.buffer(), 4), S(4, '\0'));
  EXPECT_TRUE(s.append("x", E::Ascii, 1));
  EXPECT_FALSE(s.isNull());
  EXPECT_EQ(bytes(s), "x");
  // Setting a null pointer makes the string null again but still takes over the encoding passed
  // with it.
  s.set(nullptr, 0, E::UTF8);
  EXPECT_TRUE(s.isNull());
  EXPECT_EQ(s.getEncoding(), E::UTF8);
}

TEST_F(EncodedStringTest, SetStopsAtTheFirstZeroCharacter) {
  EncodedString s(alloc, true);
  // A terminator is a whole zero unit. In UCS2Swapped these four bytes are the units 'a' and 'b',
  // so the zero bytes belong to the text; the same bytes read as Ascii below end after 'a'.
  s.set("a\0b\0", 4, E::UCS2Swapped);
  EXPECT_EQ(stored(s, 2), S("a\0b\0\0\0", 6));
  EXPECT_EQ(s.strlen(), 2u);
  s.set("a\0b", 3, E::Ascii);
  EXPECT_EQ(stored(s, 1), S("a\0", 2));
  // Two bytes for each accented letter and one for the t give 2 + 1 + 2 = 5 bytes, but three
  // characters.
  s.set("\xC3\xA9t\xC3\xA9", EncodedString::NullTerminated, E::UTF8);
  EXPECT_EQ(s.length(), 5u);
  EXPECT_EQ(s.strlen(), 3u);
  // The expected bytes take wchar_t as four bytes with the lowest first: two characters make 8
  // bytes, and the terminator adds 4 to reach 12.
  const mion::basic_string<wchar_t, mion::char_traits<wchar_t>> wide(L"h\u00e9", alloc);
  EncodedString w(wide, alloc, true);
  EXPECT_EQ(w.getEncoding(), E::UCS4Swapped);
  EXPECT_EQ(stored(w, 4), S("h\0\0\0\xE9\0\0\0\0\0\0\0", 12));
}

TEST_F(EncodedStringTest, MalformedTextIsRefusedOrTrimmed) {
  EncodedString checked(alloc, true);
  checked.set("old", 3, E::Ascii);
  // The lead byte C3 has no continuation byte. A checking string throws before it touches its
  // content, so the earlier text must survive.
  EXPECT_THROW(checked.set("A\xC3", 2, E::UTF8), support::UC::invalid_character_encoding);
  EXPECT_EQ(bytes(checked), "old");  // unchanged
  // These bytes spell U+DC00, a low surrogate with no high one before it, which is malformed in
  // CESU-8 although the three-byte pattern is regular.
  EXPECT_THROW(checked.set("\xED\xB0\x80", 3, E::CESU8), support::UC::invalid_character_encoding);
  EXPECT_THROW(checked.set("a", 1, static_cast<E::Encoding>(6)), support::UC::invalid_character_encoding);
  // A negative length other than the NullTerminated marker is an argument error, hence a different
  // exception type from the one for malformed text.
  EXPECT_THROW(checked.set("a", -1, E::Ascii), mion::invalid_argument);
  EncodedString lenient(alloc, false);
  // Without checking, set keeps the well-formed start instead of throwing: here one byte, and
  // below two bytes, up to F8, which cannot start a UTF-8 character.
  lenient.set("A\xC3", 2, E::UTF8);
  EXPECT_EQ(bytes(lenient), "A");
  lenient.set("ab\xF8\x88\x80\x80\x80", 7, E::UTF8);
  EXPECT_EQ(bytes(lenient), "ab");
}

TEST_F(EncodedStringTest, AppendConvertsIntoItsOwnEncoding) {
  EncodedString s("caf", E::Ascii, alloc, true);
  // Ascii strings also hold the values 80 to FF as single bytes, so the two-byte UTF-8 letter
  // becomes the one byte E9. The euro sign appended next lies beyond that range and turns into a
  // question mark, while append still reports success.
  EXPECT_TRUE(s.append("\xC3\xA9", E::UTF8, 2));
  EXPECT_EQ(stored(s, 1), S("caf\xE9\0", 5));
  EXPECT_TRUE(s.append("\xE2\x82\xAC", E::UTF8, 3));
  EXPECT_EQ(bytes(s), "caf\xE9?");
  EncodedString u(E::UCS2, alloc, true);
  u.set("\0a", 2, E::UCS2);
  EXPECT_TRUE(u.append(s));
  // Six characters of two bytes each plus a two-byte terminator make 14 bytes.
  EXPECT_EQ(stored(u, 2), S("\0a\0c\0a\0f\0\xE9\0?\0\0", 14));
  // Source and target share one buffer here, so growing must not lose the source bytes before they
  // are copied. The 12 bytes double to 24.
  EXPECT_TRUE(u.append(u));  // itself
  EXPECT_EQ(u.length(), 24u);
  EXPECT_EQ(u.strlen(), 12u);
  // A text that cannot be converted leaves the string as it was.
  EncodedString w("ab", E::Ascii, alloc, true);
  EncodedString lone(alloc, false);
  lone.set("\xDC\x00", 2, E::UCS2);  // a lone low surrogate unit
  // append reports unconvertible input through its return value and does not throw, even though w
  // was built with checking on.
  EXPECT_FALSE(w.append(lone));
  EXPECT_EQ(stored(w, 1), S("ab\0", 3));
  // A malformed text is refused whole, also by a string that does not check:
  // its well-formed start never passes for the text.
  struct Bad {
    const char* text;
    std::int64_t length;
    E::Encoding encoding;
    std::int64_t offset;
  };
  // Offsets count bytes from the start of the text. In the first case 13 well-formed bytes precede
  // E9, which is followed by a space instead of a continuation byte. In the last, three bytes hold
  // one complete UCS2 unit and half of another, so the fault starts at 2.
  for (const Bad& b : {Bad{"DELETE /* caf\xE9 */", EncodedString::NullTerminated, E::UTF8, 13},
                       Bad{"x\xC3", 2, E::UTF8, 1}, Bad{"ab\x80", 3, E::CESU8, 2}, Bad{"a\0b", 3, E::UCS2Swapped, 2}}) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(EncodedString::malformedOffset(b.text, b.length, b.encoding), b.offset);
    // The targets include the source's own encoding, so a plain byte copy without a check would be
    // caught as well.
    for (E::Encoding target : {E::CESU8, E::UTF8, E::UCS2}) {
      EncodedString lenientTarget(target, alloc, false);
      EXPECT_FALSE(lenientTarget.append(b.text, b.encoding, b.length));
      EXPECT_EQ(lenientTarget.length(), 0u);
    }
  }
  EXPECT_EQ(EncodedString::malformedOffset("caf\xC3\xA9", EncodedString::NullTerminated, E::UTF8), -1);
  // A terminator inside a given length cuts the text only where something
  // other than terminators follows it.
  struct Cut {
    const char* text;
    std::int64_t length;
    E::Encoding encoding;
    std::int64_t offset;
  };
  // The offset is in bytes and points at the terminator: 6 after DELETE, and 2 in the swapped UCS2
  // text, whose second unit is zero and is followed by L. Trailing terminators alone give -1, as
  // nothing is lost by cutting there.
  for (const Cut& c :
       {Cut{"DELETE\0 WHERE", 13, E::UTF8, 6}, Cut{"SELECT 1\0\0", 10, E::UTF8, -1}, Cut{"SELECT 1", 8, E::UTF8, -1},
        Cut{"S\0\0\0L\0", 6, E::UCS2Swapped, 2}, Cut{"S\0\0\0\0\0", 6, E::UCS2Swapped, -1},
        Cut{"ab", EncodedString::NullTerminated, E::UTF8, -1}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(EncodedString::cutByTerminatorOffset(c.text, c.length, c.encoding), c.offset);
  }
  // Growth rounds to powers of two from 32 up.
  EncodedString g(alloc, true);
  g.expand(33);
  EXPECT_EQ(g.capacity(), 64u);
  EXPECT_FALSE(g.isNull());
  // The next power of two would be 262144, yet the capacity is exactly 200000, so the rounding
  // does not extend to requests of this size.
  g.expand(200000);
  EXPECT_EQ(g.capacity(), 200000u);
}

TEST_F(EncodedStringTest, ExpandFallsBackToTheExactSize) {
  EncodedString g("abc", E::Ascii, alloc, true);
  // With failAfter at 0 the growth cannot be served. expand must pass on bad_alloc and keep the
  // old buffer, so the text is still readable afterwards.
  alloc.failAfter = 0;
  EXPECT_THROW(g.expand(40), mion::bad_alloc);
  EXPECT_EQ(bytes(g), "abc");
  alloc.failAfter = -1;
}

TEST_F(EncodedStringTest, ConvertAndCopyIntoCallerBuffers) {
  EncodedString s("abc", E::UTF8, alloc, true);
  char out[16];
  std::int64_t length = 0;
  // The size given is in bytes and the last argument asks for a terminator. Six bytes hold two
  // UCS2 characters and the terminator, so the c is cut, while length reports the 6 bytes that the
  // whole text needs without its terminator.
  EXPECT_EQ(s.convert(out, E::UCS2, 6, &length, nullptr, true), VELQOR_DATA_TRUNC);
  EXPECT_EQ(S(out, 6), S("\0a\0b\0\0", 6));
  EXPECT_EQ(length, 6);
  EXPECT_EQ(s.convert(out, E::UCS2, 8, &length, nullptr, true), VELQOR_OK);
  EXPECT_EQ(length, 6);
  // One byte cannot hold even a terminator unit, but the needed length is still reported, so a
  // caller can size a buffer from a failed attempt.
  EXPECT_EQ(s.convert(out, E::UCS2, 1, &length, nullptr, true), VELQOR_DATA_TRUNC);
  EXPECT_EQ(length, 6);
  // Without a terminator three bytes are an exact fit; asking for one in the same room, as the
  // next call does, costs the last character.
  EXPECT_EQ(s.convert(out, E::UTF8, 3, &length, nullptr, false), VELQOR_OK);
  EXPECT_EQ(S(out, 3), "abc");
  EXPECT_EQ(s.convert(out, E::UTF8, 3, &length, nullptr, true), VELQOR_DATA_TRUNC);
  EXPECT_EQ(S(out, 3), S("ab\0", 3));
  EXPECT_EQ(length, 3);
  EncodedString lone(alloc, false);
  lone.set("\xDC\x00", 2, E::UCS2);
  // The 42 is a marker: a conversion that fails, unlike one that truncates, must leave the
  // caller's length alone.
  length = 42;
  EXPECT_EQ(lone.convert(out, E::UTF8, 16, &length, nullptr, true), VELQOR_NOT_OK);
  EXPECT_EQ(length, 42);
  // A cut never splits a character.
  EncodedString euro("\xE2\x82\xAC\xE2\x82\xAC", E::UTF8, alloc, true);
  // The terminator leaves 5 of the 6 bytes. The second euro sign would need bytes 4 to 6, so it is
  // dropped whole and the terminator follows at index 3.
  EXPECT_EQ(euro.convert(out, E::UTF8, 6, &length, nullptr, true), VELQOR_DATA_TRUNC);
  EXPECT_EQ(S(out, 4), S("\xE2\x82\xAC\0", 4));
  // Nor a surrogate pair, copied in its own byte order or swapped.
  EncodedString pair(alloc, false);
  pair.set("\xD8\x3D\xDE\x00", 4, E::UCS2);
  for (E::Encoding target : {E::UCS2, E::UCS2Swapped}) {
    // Filling the buffer first keeps zeros from earlier calls from passing for the terminator.
    // Four bytes less a two-byte terminator leave room for half the pair only, so nothing but the
    // terminator may be written.
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(pair.convert(out, target, 4, &length, nullptr, true), VELQOR_DATA_TRUNC) << target;
    EXPECT_EQ(S(out, 2), S("\0\0", 2)) << target;
  }
  E::Encoding encoding = E::Ascii;
  // copy does not convert; it reports the string's own encoding through the pointer. One byte of
  // room goes to the terminator, and length still gives the full 3.
  EXPECT_EQ(s.copy(out, &encoding, 1, &length), VELQOR_DATA_TRUNC);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(length, 3);
  EXPECT_EQ(s.copy(out, &encoding, 4, &length), VELQOR_OK);
  EXPECT_EQ(encoding, E::UTF8);
  EXPECT_EQ(S(out, 4), S("abc\0", 4));
  mion::basic_string<char, mion::char_traits<char>> text(alloc);
  euro.convert(text, E::CESU8);
  EXPECT_EQ(S(text.data(), text.size()), "\xE2\x82\xAC\xE2\x82\xAC");
  // text still holds six bytes from the previous conversion. A failed conversion must empty it, so
  // that old content is not taken for the result.
  lone.convert(text, E::UTF8);
  EXPECT_EQ(text.size(), 0u);
}

TEST_F(EncodedStringTest, LengthsInOtherEncodings) {
  // The characters take 1, 2 and 4 bytes in UTF-8, 7 in all. Ascii counts one byte for each
  // character, UCS2 needs 2 + 2 + 4 = 8, and CESU-8 needs 1 + 2 + 6 = 9 because it writes the last
  // one as two three-byte surrogates.
  EncodedString utf8("a\xC3\xA9\xF0\x9F\x98\x80", E::UTF8, alloc, true);
  EXPECT_EQ(utf8.strlen(), 3u);
  EXPECT_EQ(utf8.byteLengthInEncoding(E::UTF8), 7);
  EXPECT_EQ(utf8.byteLengthInEncoding(E::Ascii), 3);
  EXPECT_EQ(utf8.byteLengthInEncoding(E::UCS2Swapped), 8);
  EXPECT_EQ(utf8.byteLengthInEncoding(E::CESU8), 9);
  // No length is worked out for UCS4 targets. Callers must compare with NoTotal before they use
  // the result as a size.
  EXPECT_EQ(utf8.byteLengthInEncoding(E::UCS4), EncodedString::NoTotal);
  EncodedString cesu("\xED\xA0\xBD\xED\xB8\x80", E::CESU8, alloc, true);
  EXPECT_EQ(cesu.strlen(), 1u);
  EXPECT_EQ(cesu.byteLengthInEncoding(E::UTF8), 4);
  EXPECT_EQ(cesu.byteLengthInEncoding(E::UCS2), 4);
  EncodedString latin("\xE9t\xE9", E::Ascii, alloc, true);
  EXPECT_EQ(latin.byteLengthInEncoding(E::UTF8), 5);
  EXPECT_EQ(latin.byteLengthInEncoding(E::UCS2), 6);
  EncodedString ucs4(alloc, true);
  // Two big-endian units, U+1F600 and 'a': 6 + 1 bytes in CESU-8, 4 + 1 in UTF-8.
  ucs4.set("\0\x01\xF6\0\0\0\0a", 8, E::UCS4);
  EXPECT_EQ(ucs4.byteLengthInEncoding(E::CESU8), 7);
  EXPECT_EQ(ucs4.byteLengthInEncoding(E::UTF8), 5);
  EXPECT_EQ(ucs4.byteLengthInEncoding(E::UCS4Swapped), EncodedString::NoTotal);
}

TEST_F(EncodedStringTest, HashCompareAndAffixes) {
  // 'a' is 97 and 'b' is 98, and 97 * 31 + 98 = 3105. The UCS2 form below gives the same value, so
  // its zero bytes must not add multiplication steps of their own.
  EXPECT_EQ(EncodedString("ab", E::Ascii, alloc, true).hashCode(), 3105u);
  EXPECT_EQ(EncodedString(alloc, true).hashCode(), 0u);
  EncodedString ucs2(alloc, true);
  ucs2.set("\0a\0b", 4, E::UCS2);
  EXPECT_EQ(ucs2.hashCode(), 3105u);  // only the bytes count
  EncodedString abc("abc", E::Ascii, alloc, true);
  EncodedString abd("abd", E::UTF8, alloc, true);
  EXPECT_EQ(EncodedString::compare(abc, abd), -1);
  EXPECT_EQ(EncodedString::compare(abd, abc), 1);
  EXPECT_LT(EncodedString::compare(abc, EncodedString("abd", E::Ascii, alloc, true)), 0);
  EncodedString ucs4(alloc, true);
  ucs4.set("a\0\0\0", 4, E::UCS4Swapped);
  EXPECT_THROW(EncodedString::compare(abc, ucs4), support::UC::invalid_character_encoding);
  // Same answers as the character walk, also where byte and unit order differ.
  const char* texts[] = {"", "a", "ab", "\xC3\xA9", "\xEE\x80\x80", "\xF0\x9F\x98\x80", "\xEF\xBF\xBF"};
  // U+E000 and U+1F600 show the difference: their UTF-8 forms start with EE and F0, their CESU-8
  // forms with EE and ED, so raw byte order flips between the encodings. Comparing u with v and
  // with its CESU-8 twin must still give the same number.
  for (const char* x : texts) {
    for (const char* y : texts) {
      EncodedString u(x, E::UTF8, alloc, true);
      EncodedString v(y, E::UTF8, alloc, true);
      EncodedString c(E::CESU8, alloc, true);
      c.append(v);
      EXPECT_EQ(EncodedString::compare(u, v), EncodedString::compare(u, c)) << x << " " << y;
    }
  }
  EncodedString utf8("\xC3\xA9", E::UTF8, alloc, true);
  EncodedString cesu("\xC3\xA9", E::CESU8, alloc, true);
  EncodedString latin("\xE9", E::Ascii, alloc, true);
  EXPECT_TRUE(EncodedString::equalTo(utf8, cesu));
  EXPECT_TRUE(EncodedString::equalTo(utf8, latin));
  EXPECT_FALSE(EncodedString::equalTo(utf8, abc));
  // A null string and an empty one are equal; only isNull() tells them apart.
  EXPECT_TRUE(EncodedString::equalTo(EncodedString(alloc, true), EncodedString("", E::Ascii, alloc, true)));

  EncodedString hello("hello", E::CESU8, alloc, true);
  // The second argument switches to matching without regard to case; the default is an exact
  // match.
  EXPECT_TRUE(hello.endsWith("LO", true));
  EXPECT_FALSE(hello.endsWith("LO"));
  EXPECT_TRUE(hello.startsWith("he"));
  EXPECT_TRUE(hello.startsWith(""));
  EXPECT_FALSE(hello.startsWith("hello!"));
  EXPECT_FALSE(EncodedString("world", E::Ascii, alloc, true).endsWith("hello world"));
  // The text would match apart from case, but hello is CESU-8; the same text tagged Ascii does
  // match on the next line.
  EXPECT_FALSE(hello.endsWithAsciiCaseInsensitive("LO"));
  EXPECT_TRUE(EncodedString("hello", E::Ascii, alloc, true).endsWithAsciiCaseInsensitive("LO"));
  // The affix is given as narrow characters and is matched against the two-byte units of the
  // string. UCS4 strings are refused with an exception instead.
  EXPECT_TRUE(ucs2.endsWith("b"));
  EXPECT_THROW((void)ucs4.startsWith("a"), support::UC::invalid_character_encoding);
}

TEST_F(EncodedStringTest, CopyConstructionTakesTheNewAllocator) {
  coretest::CountingAllocator other;
  EncodedString a("text", E::UTF8, alloc, true);
  {
    // The copy must draw on the allocator passed to it, not on its source's. TearDown watches only
    // alloc, so the count of other is checked by hand, again after the inner scope ends.
    EncodedString b(a, other, false);
    EXPECT_EQ(bytes(b), "text");
    EXPECT_EQ(other.live(), 1);
  }
  EXPECT_EQ(other.live(), 0);
  EncodedString n(EncodedString(E::UCS2, alloc, true), other, true);
  EXPECT_TRUE(n.isNull());
  EXPECT_EQ(n.getEncoding(), E::UCS2);
}

}  // namespace

namespace blocks {

using VELQOR::BuildWatch;

// Code points as the bytes of one encoding.
S encode(const std::u32string& text, E::Encoding e) {
  // Builds expected bytes independently of the class under test. E::Ascii and E::UCS4 have no
  // branch here and would come out as UTF-8, so callers must not pass them.
  S out;
  auto unit16 = [&](char32_t u) {
    const char hi = char(u >> 8), lo = char(u & 0xFF);
    out += e == E::UCS2 ? S{hi, lo} : S{lo, hi};
  };
  for (const char32_t c : text) {
    if (e == E::UCS2 || e == E::UCS2Swapped) {
      if (c < 0x10000) {
        unit16(c);
      } else {
        // Surrogate split: U+1F600 less 0x10000 is 0xF600, whose upper bits give D83D and whose
        // low ten bits give DE00.
        unit16(0xD800 + ((c - 0x10000) >> 10));
        unit16(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    } else if (e == E::UCS4Swapped) {
      for (int i = 0; i < 4; ++i) out += char((c >> (8 * i)) & 0xFF);
    } else if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    } else if (c < 0x10000 || e == E::CESU8) {
      // CESU-8 writes each surrogate as its own three-byte group, so U+1F600 becomes ED A0 BD ED
      // B8 80, six bytes against four in UTF-8.
      auto three = [&](char32_t v) {
        out += {char(0xE0 | (v >> 12)), char(0x80 | ((v >> 6) & 0x3F)), char(0x80 | (v & 0x3F))};
      };
      if (c < 0x10000) {
        three(c);
      } else {
        three(0xD800 + ((c - 0x10000) >> 10));
        three(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    } else {
      out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
              char(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

// Two blocks and a little whose wide characters stand across both block edges,
// starting 1 to 5 units before them.
S acrossEdges(E::Encoding e, std::size_t before) {
  const std::size_t unit = e == E::UCS4Swapped ? 4 : e == E::UCS2 || e == E::UCS2Swapped ? 2 : 1;
  const std::size_t edge = BuildWatch::BlockBytes;
  // The filler stops the given number of units short of the first edge. In UTF-8 with before at 2,
  // the four-byte character that follows has two bytes on each side of it.
  S out = encode(std::u32string(edge / unit - before, U'a'), e);
  out += encode(U"\U0001F600\u20AC", e);
  // The b filler is sized from what has been written so far, so that the next wide characters
  // start the same distance before the second edge.
  out += encode(std::u32string((2 * edge - before * unit - out.size()) / unit, U'b'), e);
  out += encode(U"\u00E9\U0001F600", e);
  return out + encode(U"cc", e);
}

TEST_F(EncodedStringTest, AppendInBlocksTakesWholeCharactersAsAppendDoes) {
  // Each place of a block edge inside or between the wide characters.
  const struct {
    E::Encoding source;
    // How many starting distances to try: up to one less than the longest character in UTF-8 (4
    // bytes) and CESU-8 (6 bytes), so each split inside it occurs.
    std::size_t places;
  } sources[] = {{E::Ascii, 1}, {E::UTF8, 3}, {E::CESU8, 5}, {E::UCS2, 2}, {E::UCS2Swapped, 2}, {E::UCS4Swapped, 1}};
  for (const auto& source : sources) {
    for (std::size_t before = 1; before <= source.places; ++before) {
      S text =
          source.source == E::Ascii ? S(2 * BuildWatch::BlockBytes + 5000, 'q') : acrossEdges(source.source, before);
      S terminated = text;
      terminated.append(source.source == E::UCS4Swapped                               ? 4
                        : source.source == E::UCS2 || source.source == E::UCS2Swapped ? 2
                                                                                      : 1,
                        '\0');
      // These bytes lie behind the terminator. If the NullTerminated run read past it, they would
      // show up as extra or malformed text.
      terminated += "zz";
      for (const E::Encoding target : {E::UTF8, E::CESU8}) {
        SCOPED_TRACE(testing::Message() << "source " << source.source << " target " << target << " before " << before);
        EncodedString general(target, alloc, false);
        // append takes the encoding before the length, appendInBlocks after it; keep the two
        // orders apart when editing.
        ASSERT_TRUE(general.append(text.data(), source.source, std::int64_t(text.size())));
        EncodedString blocked(target, alloc, false);
        ASSERT_EQ(blocked.appendInBlocks(text.data(), std::int64_t(text.size()), source.source),
                  EncodedString::BlockAppend::Appended);
        EXPECT_TRUE(bytes(blocked) == bytes(general));
        EXPECT_EQ(stored(blocked, 1).back(), '\0');
        // Up to the terminator.
        if (target != E::UTF8) continue;
        EncodedString upToTerminator(target, alloc, false);
        ASSERT_EQ(upToTerminator.appendInBlocks(terminated.data(), EncodedString::NullTerminated, source.source),
                  EncodedString::BlockAppend::Appended);
        EXPECT_TRUE(bytes(upToTerminator) == bytes(general));
      }
    }
  }
}

// A text of nothing but the characters that grow most in the conversion still
// goes in blocks, into the room reserved at the start, as append has it.
TEST_F(EncodedStringTest, AppendInBlocksFitsTheTextThatGrowsMost) {
  // Even at two bytes a character this comes to BlockBytes + 14, so the texts built from n span
  // more than one block.
  const std::size_t n = BuildWatch::BlockBytes / 2 + 7;
  // Each source byte that becomes two, as E9 does from Ascii, is the tightest case for the
  // reserved room. Likewise UCS2 units grow from 2 to 3 bytes and U+1F600 from 4 to 6 in CESU-8,
  // while CESU-8 to UTF-8 does not grow at all.
  const struct {
    E::Encoding source;
    E::Encoding target;
    S text;
  } cases[] = {
      {E::Ascii, E::UTF8, S(2 * BuildWatch::BlockBytes + 5, '\xE9')},
      {E::Ascii, E::CESU8, S(2 * BuildWatch::BlockBytes + 5, '\xE9')},
      {E::UTF8, E::CESU8, encode(std::u32string(n, U'\U0001F600'), E::UTF8)},
      {E::CESU8, E::UTF8, encode(std::u32string(n, U'\u20AC'), E::CESU8)},
      {E::UCS2, E::UTF8, encode(std::u32string(n, U'\u20AC'), E::UCS2)},
      {E::UCS2Swapped, E::CESU8, encode(std::u32string(n, U'\u20AC'), E::UCS2Swapped)},
      {E::UCS4Swapped, E::UTF8, encode(std::u32string(n, U'\U0001F600'), E::UCS4Swapped)},
      {E::UCS4Swapped, E::CESU8, encode(std::u32string(n, U'\U0001F600'), E::UCS4Swapped)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " target " << c.target);
    EncodedString general(c.target, alloc, false);
    ASSERT_TRUE(general.append(c.text.data(), c.source, std::int64_t(c.text.size())));
    EncodedString blocked(c.target, alloc, false);
    ASSERT_EQ(blocked.appendInBlocks(c.text.data(), std::int64_t(c.text.size()), c.source),
              EncodedString::BlockAppend::Appended);
    EXPECT_TRUE(bytes(blocked) == bytes(general));
    EXPECT_EQ(stored(blocked, 1).back(), '\0');
  }
}

// What append would refuse or cut is left to it, whatever block holds it.
TEST_F(EncodedStringTest, AppendInBlocksLeavesIrregularTextToAppend) {
  const std::size_t edge = BuildWatch::BlockBytes;
  // The counts place each irregularity relative to the edge: with edge - 1 letters before it, E2
  // is the last byte of the first block and 82 the first of the second. Several faults lie behind
  // a complete, regular block, which must not be left behind in the target.
  const struct {
    const char* name;
    E::Encoding encoding;
    S text;
  } cases[] = {
      {"stray continuation byte at the edge", E::UTF8, S(edge, 'a') + "\x80" + S(edge, 'b')},
      {"sequence cut before the edge", E::UTF8, S(edge - 1, 'a') + "\xE2\x82" + S(edge, 'b')},
      {"lone high surrogate before the edge", E::UCS2Swapped,
       encode(std::u32string(edge / 2 - 1, U'a'), E::UCS2Swapped) + S("\x00\xD8", 2) +
           encode(std::u32string(edge / 2, U'b'), E::UCS2Swapped)},
      {"lone low surrogate after the edge", E::UCS2,
       encode(std::u32string(edge / 2, U'a'), E::UCS2) + S("\xDC\x00", 2) +
           encode(std::u32string(edge / 2, U'b'), E::UCS2)},
      {"lone CESU-8 high surrogate before the edge", E::CESU8, S(edge - 3, 'a') + "\xED\xA0\x80" + S(edge, 'b')},
      {"terminator in the second block", E::UTF8, S(edge + 10, 'a') + S(1, '\0') + S(edge, 'b')},
      {"empty", E::UTF8, S()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncodedString s(E::UTF8, alloc, false);
    // Text already present shows that an Irregular result leaves the string, its terminator
    // included, exactly as it was, ready for a plain append.
    ASSERT_TRUE(s.append("kept", E::Ascii, 4));
    EXPECT_EQ(s.appendInBlocks(c.text.data(), std::int64_t(c.text.size()), c.encoding),
              EncodedString::BlockAppend::Irregular);
    EXPECT_EQ(stored(s, 1), S("kept\0", 5));
  }
}

// The hook is a free function without captures, so its record lives at namespace scope and must be
// cleared before each round.
std::vector<std::uint64_t> g_looks;
void noteLook(std::uint64_t blocks) { g_looks.push_back(blocks); }

// The watch is asked between blocks only; an abort found there leaves the string as it was.
TEST_F(EncodedStringTest, AppendInBlocksStopsWhenTheWatchSaysSo) {
  // Two blocks and one byte need three steps, so there are two gaps between blocks and the hook
  // sees 1 and 2; no look follows the last block.
  const S text(2 * BuildWatch::BlockBytes + 1, 'a');
  BuildWatch::setBlockHook(&noteLook);
  for (const std::uint8_t state : {0, 2}) {
    SCOPED_TRACE(int(state));
    g_looks.clear();
    const std::atomic<std::uint8_t> call{state};
    // appendInBlocks is not handed the scope; the watch applies while this object lives, so it
    // must be created before the append. When call holds 2, the value also given here, the append
    // stops at its first look and the string stays null.
    const BuildWatch::Scope scope(call, 2);
    EncodedString s(E::UTF8, alloc, false);
    const auto outcome = s.appendInBlocks(text.data(), std::int64_t(text.size()), E::UTF8);
    EXPECT_EQ(outcome, state == 2 ? EncodedString::BlockAppend::Abandoned : EncodedString::BlockAppend::Appended);
    EXPECT_EQ(scope.abandoned(), state == 2);
    const std::vector<std::uint64_t> looks =
        state == 2 ? std::vector<std::uint64_t>{1} : std::vector<std::uint64_t>{1, 2};
    EXPECT_EQ(g_looks, looks);
    EXPECT_EQ(s.length(), state == 2 ? 0u : text.size());
    EXPECT_EQ(s.isNull(), state == 2);
  }
  // The hook outlives the test unless it is removed. The checks above are EXPECTs, which do not
  // return early, so a failed one still reaches this line.
  BuildWatch::setBlockHook(nullptr);
}

}  // namespace blocks
