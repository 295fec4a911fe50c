/*
 * Runs the converters between UTF-8, UTF-16, UCS-4 and Latin-1 over valid, broken, cut and random
 * input. Each converter takes a source range and a target range and reports a result code plus the
 * positions reached on both sides; small helpers turn those pointers into counts and containers
 * that can be compared. The positions matter as much as the code, because a caller resumes from
 * them when the target is full or more input is needed. Fixed tables cover the limits of each
 * sequence length, and a random run then checks that accepted input is reproduced byte for byte.
 */
#include "mio/base/impl/unicode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using mion::UC::ConversionResult;
using Bytes = std::vector<unsigned char>;

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What one conversion to UTF-16 left behind: consumed counts source bytes, while units holds the
// 16-bit units written before the stop.
struct Utf16Out {
  ConversionResult result;
  std::u16string units;
  std::size_t consumed;
};

// The room argument sets the exact target size, so a test can force a full target. Units are taken
// from the start up to outAt whatever the result, so the converter has to set outAt and at on
// failure as well.
Utf16Out toUtf16(const Bytes& in, std::size_t room = 64) {
  const std::string s = str(in);
  std::u16string out(room, u'\0');
  const char* at = nullptr;
  char16_t* outAt = nullptr;
  Utf16Out r;
  r.result = mion::UC::convertToUTF16(s.data(), s.data() + s.size(), at, out.data(), out.data() + room, outAt);
  r.units.assign(out.data(), outAt);
  r.consumed = static_cast<std::size_t>(at - s.data());
  return r;
}

struct Utf8Out {
  ConversionResult result;
  Bytes bytes;
  std::size_t consumed;
};

// The reverse direction: consumed counts 16-bit units here, so a surrogate pair adds 2 for its
// four bytes.
Utf8Out fromUtf16(const std::u16string& in, std::size_t room = 64) {
  std::string out(room, '\0');
  const char16_t* at = nullptr;
  char* outAt = nullptr;
  Utf8Out r;
  r.result = mion::UC::convertFromUTF16(in.data(), in.data() + in.size(), at, out.data(), out.data() + room, outAt);
  r.bytes.assign(out.data(), outAt);
  r.consumed = static_cast<std::size_t>(at - in.data());
  return r;
}

// Here consumed counts whole characters, since each UCS-4 element is one character.
Utf8Out fromUcs4(const std::u32string& in, std::size_t room = 64) {
  std::string out(room, '\0');
  const char32_t* at = nullptr;
  char* outAt = nullptr;
  Utf8Out r;
  r.result = mion::UC::convertFromUCS4(in.data(), in.data() + in.size(), at, out.data(), out.data() + room, outAt);
  r.bytes.assign(out.data(), outAt);
  r.consumed = static_cast<std::size_t>(at - in.data());
  return r;
}

// Valid sequences of every length convert both ways between UTF-8, UTF-16 and UCS-4.
TEST(Unicode, ValidSequencesRoundTrip) {
  // The rows sit at both ends of each sequence length, such as 7FF with two bytes and 800 with
  // three. For U+1F600 the pair comes from 1F600 - 10000 = F600: its upper ten bits are 3D, giving
  // D83D, and its lower ten are 200, giving DE00.
  struct Case {
    char32_t cp;
    Bytes utf8;
    std::u16string utf16;
  } cases[] = {
      {0x00, {0x00}, {0x0000}},
      {0x41, {0x41}, {0x0041}},
      {0x7F, {0x7F}, {0x007F}},
      {0x80, {0xC2, 0x80}, {0x0080}},
      {0xE9, {0xC3, 0xA9}, {0x00E9}},
      {0x7FF, {0xDF, 0xBF}, {0x07FF}},
      {0x800, {0xE0, 0xA0, 0x80}, {0x0800}},
      {0x20AC, {0xE2, 0x82, 0xAC}, {0x20AC}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}, {0xFFFF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}, {0xD800, 0xDC00}},
      {0x1F600, {0xF0, 0x9F, 0x98, 0x80}, {0xD83D, 0xDE00}},
      {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}, {0xDBFF, 0xDFFF}},
  };
  for (const Case& c : cases) {
    // The cast makes the stream print a hexadecimal number for the character value.
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << static_cast<unsigned>(c.cp));
    Utf16Out u16 = toUtf16(c.utf8);
    EXPECT_EQ(u16.result, mion::UC::conversionOK);
    EXPECT_EQ(u16.units, c.utf16);
    EXPECT_EQ(u16.consumed, c.utf8.size());

    // The expected output of the first conversion is the input here, so a mistake shared by both
    // directions cannot cancel itself out.
    Utf8Out u8 = fromUtf16(c.utf16);
    EXPECT_EQ(u8.result, mion::UC::conversionOK);
    EXPECT_EQ(u8.bytes, c.utf8);
    EXPECT_EQ(u8.consumed, c.utf16.size());

    Utf8Out fromCp = fromUcs4(std::u32string(1, c.cp));
    EXPECT_EQ(fromCp.bytes, c.utf8);

    const std::string s = str(c.utf8);
    char32_t cp = 0;
    const char* at = nullptr;
    char32_t* outAt = nullptr;
    // A single char32_t serves as the whole target. Its room is exactly one character, so
    // conversionOK also shows that a target filled to its end is not reported as exhausted once
    // the source is used up.
    EXPECT_EQ(mion::UC::convertToUCS4(s.data(), s.data() + s.size(), at, &cp, &cp + 1, outAt), mion::UC::conversionOK);
    EXPECT_EQ(cp, c.cp);
  }
}

// The old long forms still read and write: five and six bytes.
TEST(Unicode, FiveAndSixByteForms) {
  // Four bytes carry 21 bits, five carry 26 and six carry 31. So 200000 is the first value that
  // needs five bytes, 4000000 the first that needs six, and 7FFFFFFF the last that fits.
  struct Case {
    char32_t cp;
    Bytes utf8;
  } cases[] = {
      {0x110000, {0xF4, 0x90, 0x80, 0x80}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fromUcs4(std::u32string(1, c.cp)).bytes, c.utf8);
    // Beyond the UTF-16 range the character becomes U+FFFD.
    Utf16Out u16 = toUtf16(c.utf8);
    EXPECT_EQ(u16.result, mion::UC::conversionOK);
    // One unit, not a pair: the replacement lies below 10000. The result stays conversionOK, so a
    // caller cannot tell from it that a character was replaced.
    EXPECT_EQ(u16.units, std::u16string(1, 0xFFFD));
  }
  // Bit 31 set: written as U+FFFD.
  EXPECT_EQ(fromUcs4(std::u32string(1, 0x80000041)).bytes, (Bytes{0xEF, 0xBF, 0xBD}));
}

// Overlong forms, stray or missing continuation bytes and FE/FF are invalid
// at the lead byte; a sequence cut by the input end asks for more input.
TEST(Unicode, InvalidAndTruncatedUtf8) {
  // An illegal result is final, while an exhausted one can be cured by more bytes. E0 80 is
  // already illegal although a byte is lacking, because after E0 the second byte must be at least
  // A0; E2 82 can still become a euro sign and is only exhausted.
  struct Case {
    const char* what;
    Bytes in;
    ConversionResult result;
    std::size_t stop;  // input position reached
    // Units written before the stop. The same number is checked against the character count of
    // bytelen, which works because the text ahead of each stop is ASCII, one unit per character.
    std::size_t units;
  } cases[] = {
      {"continuation byte first", {0x80}, mion::UC::sourceIllegal, 0, 0},
      {"stray continuation after text", {0x41, 0xBF, 0x41}, mion::UC::sourceIllegal, 1, 1},
      {"overlong NUL C0 80", {0xC0, 0x80}, mion::UC::sourceIllegal, 0, 0},
      {"overlong C1 BF", {0xC1, 0xBF}, mion::UC::sourceIllegal, 0, 0},
      {"overlong three bytes E0 9F BF", {0xE0, 0x9F, 0xBF}, mion::UC::sourceIllegal, 0, 0},
      {"overlong four bytes F0 8F BF BF", {0xF0, 0x8F, 0xBF, 0xBF}, mion::UC::sourceIllegal, 0, 0},
      {"overlong five bytes F8 87 BF BF BF", {0xF8, 0x87, 0xBF, 0xBF, 0xBF}, mion::UC::sourceIllegal, 0, 0},
      {"overlong six bytes FC 83 BF BF BF BF", {0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}, mion::UC::sourceIllegal, 0, 0},
      {"overlong even when cut", {0x41, 0xE0, 0x80}, mion::UC::sourceIllegal, 1, 1},
      {"ASCII instead of continuation", {0xC3, 0x41}, mion::UC::sourceIllegal, 0, 0},
      {"lead instead of continuation", {0xE2, 0x82, 0xE2, 0x82, 0xAC}, mion::UC::sourceIllegal, 0, 0},
      {"FE", {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, mion::UC::sourceIllegal, 0, 0},
      {"FF", {0xFF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, mion::UC::sourceIllegal, 0, 0},
      {"two of three bytes", {0x41, 0xE2, 0x82}, mion::UC::sourceExhausted, 1, 1},
      {"lead byte alone", {0xF0}, mion::UC::sourceExhausted, 0, 0},
      {"cut but already broken", {0xE2, 0x41}, mion::UC::sourceIllegal, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Utf16Out r = toUtf16(c.in);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.consumed, c.stop);
    EXPECT_EQ(r.units.size(), c.units);

    const std::string s = str(c.in);
    const char* at = nullptr;
    // Both counters start at a value that no row expects, so a count left unset on an error path
    // shows up.
    std::size_t chars = 99, bytes = 99;
    // The length counter has to agree with the converter on the result code and the stop position
    // for the same bytes.
    EXPECT_EQ(mion::UC::bytelen(s.data(), s.data() + s.size(), at, chars, bytes), c.result);
    EXPECT_EQ(static_cast<std::size_t>(at - s.data()), c.stop);
    EXPECT_EQ(chars, c.units);
  }
}

TEST(Unicode, SurrogatesAndCesu8) {
  // CESU-8: a surrogate pair in two three-byte sequences joins into the UTF-16 pair.
  Utf16Out cesu = toUtf16({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80});
  EXPECT_EQ(cesu.result, mion::UC::conversionOK);
  // ED A0 80 carries D800 and ED B0 80 carries DC00. Each is written as a single unit, and the two
  // units side by side form the pair for U+10000.
  EXPECT_EQ(cesu.units, (std::u16string{0xD800, 0xDC00}));

  // An unpaired high surrogate followed by another unit becomes its own three bytes.
  Utf8Out lone = fromUtf16(std::u16string{0xD800, 0x0041});
  EXPECT_EQ(lone.result, mion::UC::conversionOK);
  EXPECT_EQ(lone.bytes, (Bytes{0xED, 0xA0, 0x80, 0x41}));
  // A low surrogate cannot open a pair, so DC00 is written alone in three bytes. It must not
  // disturb the pair behind it, which still becomes one four-byte sequence.
  Utf8Out lowFirst = fromUtf16(std::u16string{0xDC00, 0xD800, 0xDC00});
  EXPECT_EQ(lowFirst.bytes, (Bytes{0xED, 0xB0, 0x80, 0xF0, 0x90, 0x80, 0x80}));

  // A high surrogate as the last unit waits for more input, at that unit.
  Utf8Out cut = fromUtf16(std::u16string{0x0041, 0xD800});
  EXPECT_EQ(cut.result, mion::UC::sourceExhausted);
  EXPECT_EQ(cut.consumed, 1u);
  // Only the unit ahead of the surrogate is written. When the next unit arrives, the caller passes
  // the high surrogate again together with it.
  EXPECT_EQ(cut.bytes, (Bytes{0x41}));
}

// A full output stops with 3 at the character that did not fit, so the
// caller can go on from there without losing it.
TEST(Unicode, OutputFullStopsAtTheCharacterThatDidNotFit) {
  // Two euro signs need 6 bytes and there are 5. The second one is left out whole, so 3 bytes are
  // written and the source stops at unit 1.
  Utf8Out u8 = fromUtf16(u"\u20AC\u20AC", 5);
  EXPECT_EQ(u8.result, mion::UC::targetExhausted);
  EXPECT_EQ(u8.bytes, (Bytes{0xE2, 0x82, 0xAC}));
  EXPECT_EQ(u8.consumed, 1u);

  // A pair needs room for both units.
  Utf16Out u16 = toUtf16({0x41, 0xF0, 0x90, 0x80, 0x80}, 2);
  EXPECT_EQ(u16.result, mion::UC::targetExhausted);
  EXPECT_EQ(u16.units, u"A");
  EXPECT_EQ(u16.consumed, 1u);

  // One byte for "a" plus four for U+1F600 make 5, one more than the room.
  Utf8Out ucs = fromUcs4(U"a\U0001F600", 4);
  EXPECT_EQ(ucs.result, mion::UC::targetExhausted);
  EXPECT_EQ(ucs.consumed, 1u);

  // Converting piecewise through a small buffer gives the whole text.
  const std::u16string text = u"h\u00E9llo \u20AC \U0001F600 w\u00F6rld";
  std::string joined;
  const char16_t* at = text.data();
  for (;;) {
    // Four bytes is the smallest workable size: the longest UTF-8 sequence here is four bytes, and
    // with less room the loop would stop at U+1F600 again and again without moving on.
    char buf[4];
    char* outAt = nullptr;
    const ConversionResult r =
        mion::UC::convertFromUTF16(at, text.data() + text.size(), at, buf, buf + sizeof buf, outAt);
    joined.append(buf, outAt);
    // Every other result leaves the loop, so an unexpected error fails the check below instead of
    // repeating forever.
    if (r != mion::UC::targetExhausted) {
      EXPECT_EQ(r, mion::UC::conversionOK);
      break;
    }
  }
  EXPECT_EQ(joined, "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 w\xC3\xB6rld");
}

TEST(Unicode, KernelConvertersHonourTheByteOrder) {
  // Characters of one, three and four bytes give 1 + 1 + 2 = 4 units, so the order of bytes is
  // checked for single units and for both halves of a pair.
  const std::string utf8 = "A\xE2\x82\xAC\xF0\x90\x80\x80";
  for (bool little : {false, true}) {
    SCOPED_TRACE(little ? "little-endian" : "big-endian");
    mion::UC::usc2_bytes units[8] = {};
    const char* at = nullptr;
    mion::UC::usc2_bytes* outAt = nullptr;
    ASSERT_EQ(
        mion::UC::kernelConvertToUTF16(utf8.data(), utf8.data() + utf8.size(), at, units, units + 8, outAt, little),
        mion::UC::conversionOK);
    ASSERT_EQ(outAt - units, 4);
    const unsigned expected[4] = {0x0041, 0x20AC, 0xD800, 0xDC00};
    for (int i = 0; i < 4; ++i) {
      // The two bytes are put together by hand, so the check does not depend on the byte order of
      // the machine. For 20AC, little-endian order stores AC first and 20 second.
      const unsigned hi = units[i].bytes[little ? 1 : 0];
      const unsigned lo = units[i].bytes[little ? 0 : 1];
      EXPECT_EQ(hi << 8 | lo, expected[i]);
    }
    char back[16];
    const mion::UC::usc2_bytes* inAt = nullptr;
    char* backAt = nullptr;
    // The end of the units written above is the end of the source here; the flag must be the same
    // in both directions or the bytes of each unit would be read swapped.
    ASSERT_EQ(mion::UC::kernelConvertFromUTF16(units, outAt, inAt, little, back, back + sizeof back, backAt),
              mion::UC::conversionOK);
    EXPECT_EQ(std::string(back, backAt), utf8);
  }
}

TEST(Unicode, Latin1) {
  // Every Latin-1 byte round-trips.
  std::string all;
  // The loop starts at 1, so 255 bytes are tested and zero is left out.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  // A Latin-1 character takes at most two bytes in UTF-8, so twice the length is enough: 127 * 1 +
  // 128 * 2 = 383 bytes out of 510.
  std::string utf8(2 * all.size(), '\0');
  const char* at = nullptr;
  char* outAt = nullptr;
  ASSERT_EQ(mion::UC::convertFromASCII(all.data(), all.data() + all.size(), at, utf8.data(), utf8.data() + utf8.size(),
                                       outAt),
            mion::UC::conversionOK);
  // Cuts off the unused tail; otherwise the zero bytes behind the text would be converted back as
  // characters.
  utf8.resize(static_cast<std::size_t>(outAt - utf8.data()));
  EXPECT_EQ(utf8.substr(utf8.size() - 2), "\xC3\xBF");
  std::string back(all.size(), '\0');
  // Starts away from zero so that the converter has to set the count itself.
  std::size_t replaced = 7;
  ASSERT_EQ(mion::UC::convertToASCII(utf8.data(), utf8.data() + utf8.size(), at, back.data(), back.data() + back.size(),
                                     outAt, 0, replaced),
            mion::UC::conversionOK);
  EXPECT_EQ(back, all);
  EXPECT_EQ(replaced, 0u);

  struct Case {
    const char* what;
    // Some literals are split before "b" because a hexadecimal escape takes in every hexadecimal
    // digit that follows it.
    std::string in;
    // Written in place of a valid character beyond Latin-1. With 0 there is no replacement, and
    // such a character stops the conversion as illegal input. Broken sequences are refused in
    // either case.
    char replacement;
    ConversionResult result;
    std::string out;
    // Source position reached. It is the lead byte for overlong and cut sequences, but the
    // offending byte itself when the second byte is no continuation: "a", C3, "b" stops at 2, not
    // at 1.
    std::size_t stop;
    // Counts characters, not bytes: a four-byte sequence adds one.
    std::size_t replaced;
  } cases[] = {
      {"e acute", "\xC3\xA9", 0, mion::UC::conversionOK, "\xE9", 2, 0},
      {"euro replaced",
       "a\xE2\x82\xAC"
       "b",
       '?', mion::UC::conversionOK, "a?b", 5, 1},
      {"euro without replacement",
       "a\xE2\x82\xAC"
       "b",
       0, mion::UC::sourceIllegal, "a", 1, 0},
      {"four-byte replaced once", "\xF0\x9F\x98\x80!", '?', mion::UC::conversionOK, "?!", 5, 1},
      {"cut sequence is invalid", "a\xC3", '?', mion::UC::sourceIllegal, "a", 1, 0},
      {"bad second byte: at that byte",
       "a\xC3"
       "b",
       '?', mion::UC::sourceIllegal, "a", 2, 0},
      {"overlong C1 refused", "\xC1\x81", '?', mion::UC::sourceIllegal, "", 0, 0},
      {"overlong C0 refused", "\xC0\x80", '?', mion::UC::sourceIllegal, "", 0, 0},
      {"overlong three bytes refused", "\xE0\x83\xA9", '?', mion::UC::sourceIllegal, "", 0, 0},
      {"broken sequence not swallowed", "\xE2\x41\x41", '?', mion::UC::sourceIllegal, "", 1, 0},
      {"continuation first", "\x80", '?', mion::UC::sourceIllegal, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char out[16];
    std::size_t count = 99;
    EXPECT_EQ(mion::UC::convertToASCII(c.in.data(), c.in.data() + c.in.size(), at, out, out + sizeof out, outAt,
                                       c.replacement, count),
              c.result);
    EXPECT_EQ(std::string(out, outAt), c.out);
    EXPECT_EQ(static_cast<std::size_t>(at - c.in.data()), c.stop);
    EXPECT_EQ(count, c.replaced);
  }
}

TEST(Unicode, Latin1OutputFull) {
  // From Latin-1: a two-byte character that does not fit stops at that byte.
  const std::string in = "a\xE9";
  // The "a" takes one byte, which leaves one for a character that needs C3 A9. The target
  // therefore ends with a byte unused.
  char out[2];
  const char* at = nullptr;
  char* outAt = nullptr;
  EXPECT_EQ(mion::UC::convertFromASCII(in.data(), in.data() + in.size(), at, out, out + 2, outAt),
            mion::UC::targetExhausted);
  EXPECT_EQ(at - in.data(), 1);
  EXPECT_EQ(outAt - out, 1);

  // To Latin-1: room is tested first.
  const std::string utf8 = "ab";
  std::size_t count = 0;
  // Room for one of two characters: the first is written and the source stops at index 1.
  EXPECT_EQ(mion::UC::convertToASCII(utf8.data(), utf8.data() + 2, at, out, out + 1, outAt, 0, count),
            mion::UC::targetExhausted);
  EXPECT_EQ(at - utf8.data(), 1);
}

TEST(Unicode, Bytelen) {
  // The length is given because the text holds a zero byte, at which construction from a plain
  // literal would end.
  const std::string s("a\xC3\xA9\0b", 5);
  const char* at = nullptr;
  std::size_t chars = 0, bytes = 0;
  EXPECT_EQ(mion::UC::bytelen(s.data(), s.data() + s.size(), at, chars, bytes), mion::UC::conversionOK);
  EXPECT_EQ(chars, 2u);
  EXPECT_EQ(bytes, 3u);
  // Counting ends at the zero byte with conversionOK. The position is that of the zero byte, and
  // the "b" behind it is not counted.
  EXPECT_EQ(at - s.data(), 3);

  // One four-byte character and "x" are complete, which gives 2 characters in 5 bytes. The cut
  // sequence is left out of both counts and the position stops in front of it.
  const std::string cut = "\xF0\x9F\x98\x80x\xE2\x82";
  EXPECT_EQ(mion::UC::bytelen(cut.data(), cut.data() + cut.size(), at, chars, bytes), mion::UC::sourceExhausted);
  EXPECT_EQ(chars, 2u);
  EXPECT_EQ(bytes, 5u);
  EXPECT_EQ(at - cut.data(), 5);
}

// Random bytes: whatever the reader accepts is the one canonical form of the
// characters it yields (no overlong form gets through), and no converter
// touches memory outside the exact buffers given.
TEST(Unicode, RandomInputIsCanonicalWhenAccepted) {
  // The fixed seed repeats the same inputs on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 gen(20261214);
  std::uniform_int_distribution<int> length(0, 10), room(0, 12);
  // Biased towards bytes that form sequences.
  const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFC, 0xFD, 0xFE, 0xFF};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
  std::size_t accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<char> in(static_cast<std::size_t>(length(gen)));
    for (char& c : in) c = static_cast<char>(pool[pick(gen)]);
    // A character takes at least one byte, so as many elements as input bytes are enough and
    // acceptance is not limited by the target size.
    std::vector<char32_t> cps(in.size());
    const char* at = nullptr;
    char32_t* cpAt = nullptr;
    const ConversionResult r =
        mion::UC::convertToUCS4(in.data(), in.data() + in.size(), at, cps.data(), cps.data() + cps.size(), cpAt);
    ASSERT_GE(at, in.data());
    ASSERT_LE(at, in.data() + in.size());
    if (r == mion::UC::conversionOK) {
      ++accepted;
      // The rewritten text gets only the length of the input. If an overlong form were accepted,
      // its shorter rewriting would differ in the comparison below.
      std::vector<char> back(in.size());
      const char32_t* cpIn = nullptr;
      char* backAt = nullptr;
      ASSERT_EQ(mion::UC::convertFromUCS4(cps.data(), cpAt, cpIn, back.data(), back.data() + back.size(), backAt),
                mion::UC::conversionOK);
      ASSERT_EQ(std::string(back.data(), backAt), std::string(in.data(), in.size()));
    }
    // The target size is drawn independently of the input, from 0 to 12, so full and empty targets
    // occur often. The result code is not checked here, only that the end pointer stays within the
    // buffer.
    std::vector<char16_t> units(static_cast<std::size_t>(room(gen)));
    char16_t* uAt = nullptr;
    mion::UC::convertToUTF16(in.data(), in.data() + in.size(), at, units.data(), units.data() + units.size(), uAt);
    ASSERT_LE(uAt, units.data() + units.size());
    std::vector<char> latin(static_cast<std::size_t>(room(gen)));
    char* lAt = nullptr;
    std::size_t count = 0;
    mion::UC::convertToASCII(in.data(), in.data() + in.size(), at, latin.data(), latin.data() + latin.size(), lAt, '?',
                             count);
    ASSERT_LE(lAt, latin.data() + latin.size());
  }
  // Keeps the check above from passing merely because nearly all inputs were refused.
  EXPECT_GT(accepted, 1000u);
}

}  // namespace
