/*
 * Checks the encoding descriptors and the text helpers built around them. The first part looks
 * descriptors up by number, compares their fixed data, and then calls the functions they carry for
 * measuring, trimming, copying and filling text. The second part covers UCS-2 case mapping and
 * string helpers, and the last test covers the printed encoding names. Expected texts are mostly
 * spelled out byte by byte, so byte order and embedded zeros are part of what is compared.
 */
#include "Interfaces/Foundation/Encoding/LegacyEncoding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/Foundation/Encoding/LegacyUCS2.hpp"
#include "Interfaces/Foundation/Encoding/StringEncodingPrinter.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace support::legacy;
using S = std::string;

TEST(LegacyEncoding, DescriptorsByNumber) {
  // A fixed size of 0 marks the variable-width encodings, UTF-8 and CESU-8, whose terminator is
  // still one byte.
  struct Row {
    int number;
    const char* name;
    int legacyType;
    int fixed;
    int terminator;
    S bom;
    S newLine;
  };
  const Row rows[] = {
      {1, "encodingAscii", 0, 1, 1, S(), S("\n")},
      {2, "encodingUCS2", 20, 2, 2, S("\xFE\xFF"), S("\0\n", 2)},
      {3, "encodingUCS2Swapped", 19, 2, 2, S("\xFF\xFE"), S("\n\0", 2)},
      {4, "encodingUTF8", 22, 0, 1, S("\xEF\xBB\xBF"), S("\n")},
      {5, "encodingCESU8", 25, 0, 1, S("\xEF\xBB\xBF"), S("\n")},
      {8, "encodingUCS4", 23, 4, 4, S("\xFE\xFF\0\0", 4), S("\0\0\0\n", 4)},
      {9, "encodingUCS4Swapped", 24, 4, 4, S("\xFF\xFE\0\0", 4), S("\n\0\0\0", 4)},
  };
  for (const Row& r : rows) {
    const tsp77encoding* e = get_legacy_encoding(r.number);
    ASSERT_NE(e, nullptr) << r.number;
    EXPECT_TRUE(sp77isValidEncoding(e));
    EXPECT_STREQ(e->encodingClass->name, "sp77_Encoding");
    EXPECT_STREQ(e->name, r.name);
    EXPECT_EQ(e->legacyType, r.legacyType);
    EXPECT_EQ(e->fixedCharSize, r.fixed);
    EXPECT_EQ(e->terminatorSize, r.terminator);
    const t_sp77charTable& t = *e->charTable;
    // Built from the stored byte count, because the marks and newlines of the wide encodings
    // contain zeros and Ascii has an empty mark.
    EXPECT_EQ(S(reinterpret_cast<const char*>(t.byteOrderMark.bytes), t.byteOrderMark.byteCount), r.bom);
    EXPECT_EQ(S(reinterpret_cast<const char*>(t.newLine.bytes), t.newLine.byteCount), r.newLine);
    EXPECT_EQ(t.terminator.byteCount, static_cast<std::uint32_t>(r.terminator));
  }
  // The numbering has a gap at 6 and 7, so a range check alone would not do for the lookup.
  for (int n : {0, 6, 7, 10, -1}) EXPECT_EQ(get_legacy_encoding(n), nullptr);
  EXPECT_EQ(sp77nativeUnicodeEncoding(), sp77encodingUCS2Swapped);
  EXPECT_EQ(sp77encodingUCS4Native, sp77encodingUCS4Swapped);
}

TEST(LegacyEncoding, SpecialCharacters) {
  char out[4] = {'Z', 'Z', 'Z', 'Z'};
  // The return value is the number of bytes written. It is 0 both when the character does not fit
  // whole and when the table entry is empty, as with the Ascii byte order mark below.
  EXPECT_EQ(sp77charMove(out, 4, sp77encodingUCS2->charTable->blank), 2u);
  EXPECT_EQ(S(out, 3), S("\0 Z", 3));
  EXPECT_EQ(sp77charMove(out, 1, sp77encodingUCS2->charTable->blank), 0u);
  EXPECT_EQ(sp77charMove(out, 4, sp77encodingAscii->charTable->byteOrderMark), 0u);
  // The text may be longer than the character, as only its start is compared; a text shorter than
  // the character never matches.
  EXPECT_TRUE(sp77charIsEqual(sp77encodingUTF8->charTable->byteOrderMark, "\xEF\xBB\xBFx", 4));
  EXPECT_FALSE(sp77charIsEqual(sp77encodingUTF8->charTable->byteOrderMark, "\xEF\xBB", 2));
}

struct Info {
  std::size_t chars;
  std::size_t bytes;
  bool terminated;
  bool corrupted;
  bool exhausted;
  bool operator==(const Info& o) const {
    return chars == o.chars && bytes == o.bytes && terminated == o.terminated && corrupted == o.corrupted &&
           exhausted == o.exhausted;
  }
};

// With inBytes false, length counts characters instead of bytes. The returned flag must agree with
// the two error fields, which is checked on every call.
Info info(const tsp77encoding* e, const S& text, std::size_t length, bool inBytes = true) {
  Info i{};
  const bool bad =
      e->stringInfo(text.data(), length, inBytes, &i.chars, &i.bytes, &i.terminated, &i.corrupted, &i.exhausted);
  EXPECT_EQ(bad, i.corrupted || i.exhausted);
  return i;
}

TEST(LegacyEncoding, StringInfoCountsAndStops) {
  // With this length the scan ends at a terminator, so the text must contain one; for the one-byte
  // encodings std::string supplies it.
  const std::size_t all = sp77UntilTerminator;
  EXPECT_EQ(info(sp77encodingAscii, S("ab\0c", 4), 4), (Info{2, 2, true, false, false}));
  EXPECT_EQ(info(sp77encodingAscii, "abc", 2), (Info{2, 2, false, false, false}));
  // Five bytes hold two whole units and one stray byte, so the byte count stops at 4 and the text
  // is reported as exhausted.
  EXPECT_EQ(info(sp77encodingUCS2, S("\0a\0b\0", 5), 5), (Info{2, 4, false, false, true}));
  EXPECT_EQ(info(sp77encodingUCS2Swapped, S("a\0\0\0b\0", 6), all), (Info{1, 2, true, false, false}));
  EXPECT_EQ(info(sp77encodingUCS4, S("\0\0\0a\0\0\0b", 8), 1, false), (Info{1, 4, false, false, false}));
  EXPECT_EQ(info(sp77encodingUTF8, "a\xC3\xA9\xE2\x82\xAC", all), (Info{3, 6, true, false, false}));
  EXPECT_EQ(info(sp77encodingUTF8, "a\xC3\xA9\xE2\x82\xAC", 2, false), (Info{2, 3, false, false, false}));
  // The same bytes give two verdicts. With length 3 the input simply ends inside a character,
  // which is exhausted; when scanning to the terminator, the zero stands where a continuation byte
  // belongs, which is corrupted.
  EXPECT_EQ(info(sp77encodingUTF8, "a\xE2\x82", 3), (Info{1, 1, false, false, true}));
  EXPECT_EQ(info(sp77encodingUTF8, "a\xE2\x82", all), (Info{1, 1, false, true, false}));
  EXPECT_EQ(info(sp77encodingUTF8, "a\x80", 2), (Info{1, 1, false, true, false}));
  EXPECT_EQ(info(sp77encodingUTF8, "\xED\xA0\xBD\xED\xB8\x80", 6), (Info{0, 0, false, true, false}));
  // A surrogate pair counts as one character of 6 bytes in CESU-8, while the same bytes are
  // corrupted in UTF-8.
  EXPECT_EQ(info(sp77encodingCESU8, "\xED\xA0\xBD\xED\xB8\x80", 6), (Info{1, 6, false, false, false}));
  EXPECT_EQ(info(sp77encodingCESU8, "\xED\xA0\xBD\xED\xB8", 5), (Info{0, 0, false, false, true}));
  // The literal is split because a, b and c are hex digits and would otherwise be read as part of
  // the last escape.
  EXPECT_EQ(info(sp77encodingCESU8,
                 "\xED\xA0\xBD"
                 "abc",
                 all),
            (Info{0, 0, false, true, false}));
  EXPECT_EQ(info(sp77encodingCESU8, "\xF0\x9F\x98\x80", 4), (Info{0, 0, false, true, false}));
}

// The function returns true when the tail was cut and stores the length of the part to keep. It
// does not validate: a stray continuation byte after a complete character, as in the last row, is
// kept and not reported.
TEST(LegacyEncoding, StringCompleteTrimsCutCharacters) {
  struct Row {
    const tsp77encoding* e;
    S text;
    std::size_t complete;
    bool cut;
  };
  const Row rows[] = {
      {sp77encodingAscii, "ab\xE9", 3, false},       {sp77encodingUCS2, "abc", 2, true},
      {sp77encodingUCS4, "abcdef", 4, true},         {sp77encodingUTF8, "ab\xE2", 2, true},
      {sp77encodingUTF8, "ab\xE2\x82", 2, true},     {sp77encodingUTF8, "ab\xE2\x82\xAC", 5, false},
      {sp77encodingCESU8, "\x80\x80", 0, true},      {sp77encodingUTF8, "a\xF0\x9F\x98", 1, true},
      {sp77encodingUTF8, "a\xC3\xA9\x80", 4, false},
  };
  for (const Row& r : rows) {
    std::size_t complete = 99;
    EXPECT_EQ(r.e->stringComplete(r.text.data(), r.text.size(), &complete), r.cut) << r.text;
    EXPECT_EQ(complete, r.complete) << r.text;
  }
}

TEST(LegacyEncoding, AsciiCopyAndFill) {
  char buffer[8] = {};
  void* pos = buffer;
  std::size_t room = 5;
  // A partial copy still returns false: 5 bytes of room take two units and leave 1. The result
  // turns true once not even one unit fits, as the next call shows, so callers must look at room
  // to notice a short copy.
  EXPECT_FALSE(sp77encodingUCS2->asciiCopy(&pos, &room, "abc", 3));  // two units fit
  EXPECT_EQ(room, 1u);
  EXPECT_EQ(S(buffer, 4), S("\0a\0b", 4));
  EXPECT_TRUE(sp77encodingUCS2->asciiCopy(&pos, &room, "c", 1));
  pos = buffer;
  room = 3;
  // UTF-8 output is all or nothing, unlike the UCS-2 copy above: a and x take one byte each and
  // \xE9 takes two, which exceeds the room of 3.
  EXPECT_TRUE(sp77encodingUTF8->asciiCopy(&pos, &room, "a\xE9x", 3));  // 4 bytes needed: none written
  EXPECT_EQ(room, 3u);
  // The failed call left the position alone, so these two bytes land at the start of the buffer.
  EXPECT_FALSE(sp77encodingUTF8->asciiCopy(&pos, &room, "\xE9", 1));
  EXPECT_EQ(S(buffer, 2), "\xC3\xA9");
  pos = buffer;
  room = 7;
  // Five characters of 4 bytes are requested but 7 bytes hold one, so the fill stops after it and
  // leaves 3.
  sp77encodingUCS4Swapped->fillString(&pos, &room, 5, '0');
  EXPECT_EQ(room, 3u);
  EXPECT_EQ(S(buffer, 4), S("0\0\0\0", 4));
}

TEST(LegacyUCS2, CaseMapsOfUnicode30) {
  struct Row {
    tsp81_UCS2Char c, upper, lower;
  };
  // Mappings need not be reversible: U+0131 goes up to U+0049, and U+0130 goes down to U+0069.
  // U+01C5 is a title-case letter and changes in both directions. Characters without a counterpart
  // map to themselves.
  const Row rows[] = {
      {0x0061, 0x0041, 0x0061}, {0x00FF, 0x0178, 0x00FF}, {0x00B5, 0x039C, 0x00B5}, {0x0131, 0x0049, 0x0131},
      {0x01C5, 0x01C4, 0x01C6}, {0x0130, 0x0130, 0x0069}, {0x0180, 0x0180, 0x0180}, {0x1E9B, 0x1E60, 0x1E9B},
      {0x2170, 0x2160, 0x2170}, {0x24B6, 0x24B6, 0x24D0}, {0xFF41, 0xFF21, 0xFF41}, {0x4E2D, 0x4E2D, 0x4E2D},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(sp81UCS2ToUpper(r.c), r.upper) << std::hex << r.c;
    EXPECT_EQ(sp81UCS2ToLower(r.c), r.lower) << std::hex << r.c;
  }
  // The map is split into pages by the high byte, and a page without mappings is null. A lookup
  // must check for that before indexing; U+4E2D in the rows above falls into this page.
  EXPECT_EQ(sp81UCS2UpperCaseMap[0x4E], nullptr);
}

TEST(LegacyUCS2, StringHelpers) {
  const tsp81_UCS2Char abc[] = {'a', 'b', 'c', 0};
  tsp81_UCS2Char buffer[8];
  EXPECT_EQ(sp81UCS2strlen(abc), 3u);
  EXPECT_EQ(sp81UCS2strlen(nullptr), 0u);
  EXPECT_EQ(sp81UCS2strlen(sp81UCS2EmptyString), 0u);
  sp81UCS2strcpy(buffer, abc);
  sp81UCS2strcat(buffer, abc);
  EXPECT_EQ(sp81UCS2strlen(buffer), 6u);
  // The buffer holds abcabc, so this also shows that the first match is returned.
  EXPECT_EQ(sp81UCS2strchr(buffer, 'c'), buffer + 2);
  EXPECT_EQ(sp81UCS2strchr(buffer, 'z'), nullptr);
  // The remaining units are filled with zeros. Positions 3 to 5 held the second abc before, so the
  // checks below would see leftovers.
  sp81UCS2strncpy(buffer, abc, 6);
  EXPECT_EQ(buffer[3], 0);
  EXPECT_EQ(buffer[5], 0);
  EXPECT_EQ(sp81UCS2strcmp(abc, buffer), 0);
  const tsp81_UCS2Char abd[] = {'a', 'b', 0xE9, 0};
  EXPECT_LT(sp81UCS2strcmp(abc, abd), 0);

  // Quoted stretches keep their case; only the same quote closes them.
  S text("s\0e\0l\0 \0'\0a\0\"\0b\0'\0 \0\xFF\0", 22);
  // The length is in bytes, not units. U+00FF becomes U+0178, stored low byte first as 78 01, so
  // the mapping reaches beyond Latin-1.
  sp81UCS2QuotesContainingSwappedStringToupper(text.data(), text.size());
  EXPECT_EQ(text, S("S\0E\0L\0 \0'\0a\0\"\0b\0'\0 \0\x78\x01", 22));
  S big("\0a\0\xE9", 4);
  sp81UCS2StringToupper(big.data(), big.size());
  EXPECT_EQ(big, S("\0A\0\xC9", 4));
}

TEST(StringEncodingType, PrintsItsName) {
  mion::ostringstream os(mion::allocator::global_allocator());
  using E = VELQOR_StringEncodingType;
  // The value 6 has no encoding and must print as unknown with its number instead of failing.
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9}) VELQOR::operator<<(os, static_cast<E::Encoding>(n)) << ";";
  EXPECT_STREQ(os.str().c_str(),
               "ASCII;UCS2 (BE);UCS2 (LE) (native);UTF8;CESU8;(unknown 6);UCS4 (BE);UCS4 (LE) (native);");
}

}  // namespace
