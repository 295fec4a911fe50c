/*
 * Checks how a bound host value becomes the hash or the text that partition routing works with.
 * Most tests are tables of Case rows, which check() runs through computeHash() twice: in hash
 * mode, compared with ValueHash::getHash() of an expected text, and in text mode, compared with
 * the text itself. The two expectations often differ, since negative numbers become the empty text
 * in text mode and dates lose their hyphens. One test covers how a row number leads to the address
 * of its value. The last two hold the shortcuts for integers, computeIntegerHash() and
 * DecimalDigitsHash, against the general result.
 */
#include "Interfaces/VELQOR/Statement/PartitionValue.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Statement/DecimalDigitsHash.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR {
namespace {

namespace L = PartitionTypeLetter;

// Makes check() pass a null indicator pointer. The value is far from the indicators used in the
// tables, so it cannot be mistaken for one of them.
constexpr std::int64_t NoIndicator = INT64_MIN;
// As the fraction in the metadata this means that the column has no scale, which is different from
// scale 0: an ASCII "7" is refused without a scale and "12" is accepted with scale 0.
constexpr std::int32_t NoScale = 0x7fff;
const char* const NotComputable = nullptr;

// Gives the bytes of a value as they lie in memory, in the machine's own byte order, which is how
// an application's buffer would hold it.
template <class T>
std::string bytesOf(T value) {
  std::string out(sizeof value, '\0');
  std::memcpy(out.data(), &value, sizeof value);
  return out;
}
// Writes the two bytes of each code unit in the order asked for, whatever the machine's own order
// is. Two units of a surrogate pair are written one after the other.
std::string ucs2(const std::u16string& text, bool littleEndian) {
  std::string out;
  for (char16_t u : text) {
    const char hi = char(u >> 8), lo = char(u & 0xFF);
    out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}
// Builds the indicator of a DECIMAL value: a flag bit, the digit count in the second byte and the
// places in the lowest. packed(5, 2) is 0x40000502. Without the flag the value is refused, as the
// row "not in DECIMAL form" shows.
constexpr std::int64_t packed(int digits, int fraction) { return 0x40000000LL | digits << 8 | fraction; }

// One row of a table. The defaults describe a column with scale 0, precision 38 and no function,
// so a row spells out these members only where they matter.
struct Case {
  const char* name;
  unsigned char letter;
  VELQOR_HostType host;
  std::string value;
  std::int64_t indicator;
  const char* hashText;  // the text whose hash hash mode yields; null: not computable
  // Differs from hashText on purpose in many rows: -5 hashes as "-5" but gives the empty text
  // here, because range routing treats a negative value as below everything.
  const char* textMode;  // what text mode yields; null: not computable
  std::int32_t scale = 0;
  std::int32_t precision = 38;
  unsigned char function = 0;
  bool chopBlanks = false;
};

class PartitionValueCases : public ::testing::Test {
 protected:
  // Runs both modes on the same binding. The returned flag must match whether the row has an
  // expected text, and the result is compared only after success, so a refused row says nothing
  // about what is left in hash or text.
  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    // A copy, because the binding takes a pointer to writable data and the row is const.
    std::string buffer = c.value;
    std::int64_t indicator = c.indicator;
    // The buffer length is the size of the value, and this also limits the search for a terminator
    // when the indicator is -3.
    const Parameter binding(c.host, buffer.data(), c.indicator == NoIndicator ? nullptr : &indicator,
                            static_cast<std::int64_t>(buffer.size()), nullptr, false);
    Conversion::ValueMetaData metadata;
    metadata.length = c.precision;
    metadata.fraction = static_cast<std::uint32_t>(c.scale);
    Communication::Protocol::PartitionParameterInfo info{1, c.function, c.letter, 2};
    RoutingText text(mion::allocator::global_allocator());

    // An arbitrary start value: the result must not depend on what was in the variable, and a hash
    // that was never written would not match.
    std::uint32_t hash = 0x12345678u;
    const bool hashed = computeHash(hash, info, binding, c.chopBlanks, 0, 0, &metadata, c.function, text, true);
    EXPECT_EQ(hashed, c.hashText != nullptr);
    if (hashed && c.hashText != nullptr) {
      // The length comes from strlen, so an expected text cannot contain a zero byte.
      // StringColumns checks such a value separately.
      EXPECT_EQ(hash, ValueHash::getHash(c.hashText, static_cast<long long>(std::strlen(c.hashText))))
          << "expected the hash of \"" << c.hashText << "\"";
    }
    // Shows whether text mode writes at all. A NULL value succeeds without touching the text, and
    // its rows expect this very word.
    text.assign("unchanged");
    const bool normalized = computeHash(hash, info, binding, c.chopBlanks, 0, 0, &metadata, c.function, text, false);
    EXPECT_EQ(normalized, c.textMode != nullptr);
    if (normalized && c.textMode != nullptr) {
      EXPECT_EQ(std::string(text.data(), text.size()), c.textMode);
    }
  }
};

// Hash mode is stricter than text mode for DOUBLE: 2.5 has no integer text to hash and is refused,
// while text mode cuts it to 2. For character input the digits are taken as written, so "+0012"
// keeps its sign and zeros and hashes differently from "12".
TEST_F(PartitionValueCases, IntegerColumns) {
  // DECIMAL bytes hold two digits each and end in a sign half-byte, C for plus and D for minus: 12
  // 3C with three digits is 123, and four digits need a leading zero, 01 23 4C. Places are
  // accepted for an integer column if they are zero, so 123.00 gives "123" and 123.45 is refused.
  // Values with a zero byte are built with an explicit length, as a plain literal would end there.
  const Case cases[] = {
      {"INT4 -5", L::Int, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(-5), NoIndicator, "-5", ""},
      {"INT1 -5", L::Int, VELQOR_HOSTTYPE_INT1, bytesOf<std::int8_t>(-5), NoIndicator, "-5", ""},
      {"INT2 -5", L::Int, VELQOR_HOSTTYPE_INT2, bytesOf<std::int16_t>(-5), NoIndicator, "-5", ""},
      {"UINT4 max", L::Int, VELQOR_HOSTTYPE_UINT4, bytesOf<std::uint32_t>(4294967295u), NoIndicator, "4294967295",
       "4294967295"},
      {"UINT1 255", L::Int, VELQOR_HOSTTYPE_UINT1, bytesOf<std::uint8_t>(255), NoIndicator, "255", "255"},
      {"INT8 under STRING", L::String, VELQOR_HOSTTYPE_INT8, bytesOf<std::int64_t>(1234567890123LL), NoIndicator,
       "1234567890123", "1234567890123"},
      {"integer host ignores -3", L::Int, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(42), -3, "42", "42"},
      {"DOUBLE 2.0", L::Int, VELQOR_HOSTTYPE_DOUBLE, bytesOf(2.0), NoIndicator, "2", "2"},
      {"DOUBLE 2.5", L::Int, VELQOR_HOSTTYPE_DOUBLE, bytesOf(2.5), NoIndicator, NotComputable, "2"},
      {"DOUBLE 3e10", L::Int, VELQOR_HOSTTYPE_DOUBLE, bytesOf(3.0e10), NoIndicator, NotComputable, ""},
      {"UINT2 under FLOAT", L::Float, VELQOR_HOSTTYPE_UINT2, bytesOf<std::uint16_t>(7), NoIndicator, "7", "7"},
      {"INT8 under FLOAT", L::Float, VELQOR_HOSTTYPE_INT8, bytesOf<std::int64_t>(7), NoIndicator, NotComputable,
       NotComputable},
      // Character input: blanks around, signs and digits as they stand.
      {"blanks around", L::Int, VELQOR_HOSTTYPE_ASCII, " \t12\r\n ", 7, "12", "12"},
      {"vertical tab", L::Int, VELQOR_HOSTTYPE_ASCII, "12\v", 3, NotComputable, NotComputable},
      {"+0012", L::Int, VELQOR_HOSTTYPE_ASCII, "+0012", 5, "+0012", "+0012"},
      {"1-2", L::Int, VELQOR_HOSTTYPE_ASCII, "1-2", 3, "1-2", "1-2"},
      {"lone +", L::Int, VELQOR_HOSTTYPE_ASCII, "+", 1, "+", "+"},
      {"12.5", L::Int, VELQOR_HOSTTYPE_ASCII, "12.5", 4, NotComputable, NotComputable},
      {"12 3", L::Int, VELQOR_HOSTTYPE_ASCII, "12 3", 4, NotComputable, NotComputable},
      {"all blank", L::Int, VELQOR_HOSTTYPE_ASCII, "   ", 3, NotComputable, NotComputable},
      {"-7", L::Int, VELQOR_HOSTTYPE_ASCII, "-7", 2, "-7", ""},
      {"UCS-2 BE", L::Int, VELQOR_HOSTTYPE_UCS2_BE, ucs2(u" 42 ", false), 8, "42", "42"},
      {"UCS-2 LE", L::Int, VELQOR_HOSTTYPE_UCS2_LE, ucs2(u"+0012", true), 10, "+0012", "+0012"},
      {"UCS-2 wide digit", L::Int, VELQOR_HOSTTYPE_UCS2_LE, ucs2(u"1\u0131", true), 4, NotComputable, NotComputable},
      {"CESU8 under INT", L::Int, VELQOR_HOSTTYPE_CESU8, "17", 2, "17", "17"},
      {"CESU8 under STRING", L::String, VELQOR_HOSTTYPE_CESU8, "17", 2, NotComputable, NotComputable},
      // DECIMAL host values for an integer column.
      {"P3 S0 123", L::Int, VELQOR_HOSTTYPE_DECIMAL, "\x12\x3C", packed(3, 0), "123", "123"},
      {"P4 S0 1234", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x01\x23\x4C", 3), packed(4, 0), "1234", "1234"},
      {"P5 S2 123.00", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x12\x30\x0C", 3), packed(5, 2), "123", "123"},
      {"P5 S2 123.45", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x12\x34\x5C", 3), packed(5, 2), NotComputable,
       NotComputable},
      {"P3 -5", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x00\x5D", 2), packed(3, 0), "-5", ""},
      {"negative zero", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x00\x0D", 2), packed(3, 0), "0", ""},
      {"P0", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x0C", 1), packed(0, 0), "0", "0"},
      {"bad sign", L::Int, VELQOR_HOSTTYPE_DECIMAL, std::string("\x12\x33", 2), packed(3, 0), NotComputable,
       NotComputable},
      {"not in DECIMAL form", L::Int, VELQOR_HOSTTYPE_DECIMAL, "\x12\x3C", 2, NotComputable, NotComputable},
  };
  for (const Case& c : cases) check(c);
}

// The text is filled with zeros to the column's scale but never shortened: 12.5 becomes 12.50 with
// scale 2, and 12.555 is refused. The input is not tidied otherwise, so ".5" gives ".50" without a
// leading zero and "+1.25" keeps its plus.
TEST_F(PartitionValueCases, FixedColumns) {
  // A DECIMAL value does get a leading zero: 00 01 2D with two places is -0.12. Negative zero
  // keeps its sign and hashes as "-0.00", where the integer column hashes plain "0"; in text mode
  // both are empty. A value with more places than the column, or a column whose precision is not
  // above its scale, is refused.
  const Case cases[] = {
      {"INT4 7 scale 2", L::Fixed, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(7), NoIndicator, "7.00", "7.00", 2, 10},
      {"precision not above scale", L::Fixed, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(7), NoIndicator,
       NotComputable, NotComputable, 2, 2},
      {"scale 36", L::Fixed, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(7), NoIndicator,
       "7.0000000000000000000000000000000000", "7.0000000000000000000000000000000000", 36, 38},
      {"INT4 without scale", L::Fixed, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(7), NoIndicator, "7", "7", NoScale},
      {"ASCII without scale", L::Fixed, VELQOR_HOSTTYPE_ASCII, "7", 1, NotComputable, NotComputable, NoScale},
      {"ASCII scale 0", L::Fixed, VELQOR_HOSTTYPE_ASCII, "12", 2, "12", "12", 0},
      {"12 scale 2", L::Fixed, VELQOR_HOSTTYPE_ASCII, "12", 2, "12.00", "12.00", 2},
      {"12.5", L::Fixed, VELQOR_HOSTTYPE_ASCII, "12.5", 4, "12.50", "12.50", 2},
      {"7.", L::Fixed, VELQOR_HOSTTYPE_ASCII, "7.", 2, "7.00", "7.00", 2},
      {".5", L::Fixed, VELQOR_HOSTTYPE_ASCII, ".5", 2, ".50", ".50", 2},
      {"-3", L::Fixed, VELQOR_HOSTTYPE_ASCII, "-3", 2, "-3.00", "", 2},
      {"12.555", L::Fixed, VELQOR_HOSTTYPE_ASCII, "12.555", 6, NotComputable, NotComputable, 2},
      {"12 .5", L::Fixed, VELQOR_HOSTTYPE_ASCII, "12 .5", 5, NotComputable, NotComputable, 2},
      {"12.5 1", L::Fixed, VELQOR_HOSTTYPE_ASCII, "12.5 1", 6, NotComputable, NotComputable, 2},
      {"12.5 tab", L::Fixed, VELQOR_HOSTTYPE_ASCII, " 12.5\t", 6, "12.50", "12.50", 2},
      {"UCS-2 BE 12.5 LF", L::Fixed, VELQOR_HOSTTYPE_UCS2_BE, ucs2(u" 12.5\n", false), 12, "12.50", "12.50", 2},
      {"UCS-2 LE 12.5 tab", L::Fixed, VELQOR_HOSTTYPE_UCS2_LE, ucs2(u" 12.5\t", true), 12, "12.50", "12.50", 2},
      {"0.1234 scale 4", L::Fixed, VELQOR_HOSTTYPE_ASCII, "0.1234", 6, "0.1234", "0.1234", 4},
      {"+1.25 scale 3", L::Fixed, VELQOR_HOSTTYPE_ASCII, "+1.25", 5, "+1.250", "+1.250", 3},
      {"DOUBLE 12.5 scale 2", L::Fixed, VELQOR_HOSTTYPE_DOUBLE, bytesOf(12.5), NoIndicator, NotComputable, "12.50", 2},
      {"DOUBLE -1 scale 2", L::Fixed, VELQOR_HOSTTYPE_DOUBLE, bytesOf(-1.0), NoIndicator, NotComputable, "", 2},
      {"DOUBLE 4 scale 0", L::Fixed, VELQOR_HOSTTYPE_DOUBLE, bytesOf(4.0), NoIndicator, "4", "4", 0},
      // DECIMAL host values for a decimal column.
      {"123.45", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x12\x34\x5C", 3), packed(5, 2), "123.45", "123.45", 2,
       10},
      {"123.45 scale 4", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x12\x34\x5C", 3), packed(5, 2), "123.4500",
       "123.4500", 4, 10},
      {"12.34 P4", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x01\x23\x4C", 3), packed(4, 2), "12.34", "12.34", 2,
       10},
      {"-0.12", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x00\x01\x2D", 3), packed(5, 2), "-0.12", "", 2, 10},
      {"negative zero", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x00\x0D", 2), packed(3, 2), "-0.00", "", 2,
       10},
      {"zero scale 0", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x00\x0C", 2), packed(3, 0), "0", "0", 0, 10},
      {"S above scale", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x01\x23\x4C", 3), packed(4, 3), NotComputable,
       NotComputable, 2, 10},
      {"precision below scale", L::Fixed, VELQOR_HOSTTYPE_DECIMAL, std::string("\x12\x3C", 2), packed(3, 0),
       NotComputable, NotComputable, 4, 3},
  };
  for (const Case& c : cases) check(c);
}

// The fields that are not passed, minutes, seconds and fraction, stay zero through the empty
// braces.
std::string timestamp(int y, int m, int d, int hh = 0) {
  tagSQL_TIMESTAMP_STRUCT t{};
  t.year = std::int16_t(y);
  t.month = std::uint16_t(m);
  t.day = std::uint16_t(d);
  t.hour = std::uint16_t(hh);
  return bytesOf(t);
}

// Hash mode gives the date with hyphens and text mode the bare digits, so that dates compare by
// their digits in range routing. Of the functions, 1 keeps the year, 2 the year and month, and 3
// is refused.
TEST_F(PartitionValueCases, DateColumns) {
  // Six or eight bare digits are split without a calendar check, so 20231399 becomes 2023-13-99
  // and 202301 gets day 00. With separators the date is checked and 2023-02-30 is refused. A time
  // behind the date does not appear in the result but must still be possible, so hour 25 is
  // refused.
  const Case cases[] = {
      {"compact", L::Longdate, VELQOR_HOSTTYPE_ASCII, "20230115", 8, "2023-01-15", "20230115"},
      {"six digits", L::Longdate, VELQOR_HOSTTYPE_ASCII, "202301", 6, "2023-01-00", "20230100"},
      {"unchecked", L::Longdate, VELQOR_HOSTTYPE_ASCII, "20231399", 8, "2023-13-99", "20231399"},
      {"seven digits", L::Longdate, VELQOR_HOSTTYPE_ASCII, "2023011", 7, NotComputable, NotComputable},
      {"four digits", L::Longdate, VELQOR_HOSTTYPE_ASCII, "2023", 4, NotComputable, NotComputable},
      {"fourteen digits", L::Longdate, VELQOR_HOSTTYPE_ASCII, "20230115123000", 14, "2023-01-15", "20230115"},
      {"slashes", L::Seconddate, VELQOR_HOSTTYPE_ASCII, "2023/1/5", 8, "2023-01-05", "20230105"},
      {"time ignored", L::Longdate, VELQOR_HOSTTYPE_ASCII, "2023-01-15 12:30:45.5", 21, "2023-01-15", "20230115"},
      {"leap day", L::Longdate, VELQOR_HOSTTYPE_ASCII, "2024-02-29", 10, "2024-02-29", "20240229"},
      {"impossible day", L::Longdate, VELQOR_HOSTTYPE_ASCII, "2023-02-30", 10, NotComputable, NotComputable},
      {"impossible hour", L::Longdate, VELQOR_HOSTTYPE_ASCII, "2023-01-15 25:00:00", 19, NotComputable, NotComputable},
      {"UCS-2 LE", L::Longdate, VELQOR_HOSTTYPE_UCS2_LE, ucs2(u" 2023-01-15", true), 22, "2023-01-15", "20230115"},
      {"YEAR", L::Longdate, VELQOR_HOSTTYPE_TIMESTAMP, timestamp(2023, 5, 17, 8), NoIndicator, "2023", "2023", 0, 38,
       1},
      {"MONTH", L::Seconddate, VELQOR_HOSTTYPE_TIMESTAMP, timestamp(2023, 5, 17, 8), NoIndicator, "2023-05", "202305",
       0, 38, 2},
      {"function 3", L::Longdate, VELQOR_HOSTTYPE_TIMESTAMP, timestamp(2023, 5, 17), NoIndicator, NotComputable,
       NotComputable, 0, 38, 3},
      {"DATE widened", L::Seconddate, VELQOR_HOSTTYPE_DATE, bytesOf(tagDATE_STRUCT{999, 1, 15}), NoIndicator,
       "0999-01-15", "09990115"},
      {"DATE column", L::Date, VELQOR_HOSTTYPE_ASCII, "2023-01-15", 10, NotComputable, NotComputable},
  };
  for (const Case& c : cases) check(c);
}

// Character data is hashed as CESU-8, whatever the host encoding. A character beyond the basic
// plane therefore becomes two surrogates of three bytes each: F0 9F 98 80 turns into ED A0 BD ED
// B8 80.
TEST_F(PartitionValueCases, StringColumns) {
  // FIXEDSTRING drops trailing blanks by itself, while STRING does so only if chopBlanks is set.
  // With indicator -3 the text ends at the first zero byte or, if there is none, at the end of the
  // buffer. BINARY input needs an indicator for its length, and length 0 is a valid empty value.
  const Case cases[] = {
      {"FIXEDSTRING drops blanks", L::FixedString, VELQOR_HOSTTYPE_ASCII, "ab  ", 4, "ab", "ab"},
      {"FIXEDSTRING blanks only", L::FixedString, VELQOR_HOSTTYPE_ASCII, "    ", 4, "", ""},
      {"STRING keeps blanks", L::String, VELQOR_HOSTTYPE_ASCII, "ab  ", 4, "ab  ", "ab  "},
      {"STRING with chop blanks", L::String, VELQOR_HOSTTYPE_ASCII, "ab  ", 4, "ab", "ab", 0, 38, 0, true},
      {"terminated in buffer", L::String, VELQOR_HOSTTYPE_ASCII, std::string("abc\0zz", 6), -3, "abc", "abc"},
      {"no terminator in buffer", L::String, VELQOR_HOSTTYPE_ASCII, "0123456789", -3, "0123456789", "0123456789"},
      {"refused indicator", L::String, VELQOR_HOSTTYPE_ASCII, "ab", -5, NotComputable, NotComputable},
      {"latin-1 to CESU-8", L::String, VELQOR_HOSTTYPE_ASCII, "\xE9", 1, "\xC3\xA9", "\xC3\xA9"},
      {"UTF-8 kept", L::Text, VELQOR_HOSTTYPE_UTF8, "\xC3\xA9", 2, "\xC3\xA9", "\xC3\xA9"},
      {"UTF-8 beyond BMP", L::String, VELQOR_HOSTTYPE_UTF8, "\xF0\x9F\x98\x80", 4, "\xED\xA0\xBD\xED\xB8\x80",
       "\xED\xA0\xBD\xED\xB8\x80"},
      {"malformed UTF-8", L::String, VELQOR_HOSTTYPE_UTF8, "\xC3", 1, NotComputable, NotComputable},
      {"UCS-2 euro", L::String, VELQOR_HOSTTYPE_UCS2_BE, ucs2(u"\u20AC", false), 2, "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"UCS-2 pair", L::String, VELQOR_HOSTTYPE_UCS2_LE, ucs2(u"\xD83D\xDE00", true), 4, "\xED\xA0\xBD\xED\xB8\x80",
       "\xED\xA0\xBD\xED\xB8\x80"},
      {"BINARY under RAW", L::Raw, VELQOR_HOSTTYPE_BINARY, std::string("\x00\x01", 2), 2, "\x00\x01", nullptr},
      {"BINARY without indicator", L::Raw, VELQOR_HOSTTYPE_BINARY, "ab", NoIndicator, NotComputable, NotComputable},
      {"BINARY empty", L::Raw, VELQOR_HOSTTYPE_BINARY, "ab", 0, "", ""},
      {"BINARY under TEXT", L::Text, VELQOR_HOSTTYPE_BINARY, "ab", 2, NotComputable, NotComputable},
      {"ALPHANUM", L::Alphanum, VELQOR_HOSTTYPE_ASCII, "ab", 2, NotComputable, NotComputable},
  };
  for (const Case& c : cases) {
    // The row is found by its name. If it were renamed, check() would run it, and its expected
    // text would count as empty because strlen stops at the leading zero.
    if (std::string(c.name) == "BINARY under RAW") continue;  // embedded zero below
    check(c);
  }
  // Bytes with a zero among them hash as they stand.
  std::string raw("\x00\x01", 2);
  std::int64_t indicator = 2;
  const Parameter binding(VELQOR_HOSTTYPE_BINARY, raw.data(), &indicator, 2, nullptr, false);
  Communication::Protocol::PartitionParameterInfo info{1, 0, L::Raw, 2};
  RoutingText text(mion::allocator::global_allocator());
  std::uint32_t hash = 0;
  // The metadata may be null here, as a RAW value has no scale to be adjusted to.
  ASSERT_TRUE(computeHash(hash, info, binding, false, 0, 0, nullptr, 0, text, true));
  EXPECT_EQ(hash, ValueHash::getHash(raw.data(), 2));
}

// The indicator is looked at before the types. That is why NULL succeeds even for ALPHANUM, which
// is refused with a value, and why data at execute fails for a pair that otherwise works.
TEST_F(PartitionValueCases, NullAndDataAtExecuteComeFirst) {
  const Case cases[] = {
      // NULL hashes as the empty text for every pair, also an otherwise refused one; text mode keeps its text.
      {"NULL INT", L::Int, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(5), -1, "", "unchanged"},
      {"NULL ALPHANUM", L::Alphanum, VELQOR_HOSTTYPE_ASCII, "ab", -1, "", "unchanged"},
      {"data at execute", L::Int, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(5), -2, NotComputable, NotComputable},
      {"data at execute -100", L::Int, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(5), -100, NotComputable,
       NotComputable},
      {"-99 is an ordinary indicator", L::Int, VELQOR_HOSTTYPE_INT4, bytesOf<std::int32_t>(5), -99, "5", "5"},
  };
  for (const Case& c : cases) check(c);
}

// Row-wise binding moves both the value and the indicator by the row size. With row size 0 the
// values lie side by side and the step is the length of one value.
TEST(PartitionValue, RowWiseAndColumnWiseRowsAddressTheirOwnValue) {
  struct Row {
    std::int64_t indicator;
    std::int32_t value;
  };
  // The middle row has a value as well as the NULL indicator, so the test would notice if the
  // indicator of another row were read.
  Row rows[3] = {{0, 10}, {-1, 20}, {0, 30}};
  const Parameter rowWise(VELQOR_HOSTTYPE_INT4, &rows[0].value, &rows[0].indicator, 4, nullptr, false);
  std::int32_t column[3] = {10, 20, 30};
  const Parameter columnWise(VELQOR_HOSTTYPE_INT4, column, nullptr, 4, nullptr, false);
  Communication::Protocol::PartitionParameterInfo info{1, 0, L::Int, 2};
  RoutingText text(mion::allocator::global_allocator());
  std::uint32_t hash = 0;
  // Row 2 lies 2 * sizeof(Row) behind the bound addresses and holds 30.
  ASSERT_TRUE(computeHash(hash, info, rowWise, false, 2, sizeof(Row), nullptr, 0, text, false));
  EXPECT_EQ(std::string(text.data(), text.size()), "30");
  ASSERT_TRUE(computeHash(hash, info, rowWise, false, 1, sizeof(Row), nullptr, 0, text, true));
  EXPECT_EQ(hash, ValueHash::nullHash);
  // Row 1 lies 1 * 4 bytes behind the start of the column, which is the value 20.
  ASSERT_TRUE(computeHash(hash, info, columnWise, false, 1, 0, nullptr, 0, text, false));
  EXPECT_EQ(std::string(text.data(), text.size()), "20");
}

// The straight integer hash must give what the general path gives, for every
// pair of column and host the limit lets through; the others stay general.
TEST(PartitionValue, StraightIntegerHashMatchesTheGeneralPath) {
  struct Host {
    VELQOR_HostType type;
    std::vector<std::string> values;
  };
  // The values sit at the edges where the number of digits or the sign changes, and at the limits
  // of each type.
  const Host hosts[] = {
      {VELQOR_HOSTTYPE_UINT1, {bytesOf<std::uint8_t>(0), bytesOf<std::uint8_t>(9), bytesOf<std::uint8_t>(255)}},
      {VELQOR_HOSTTYPE_INT1,
       {bytesOf<std::int8_t>(0), bytesOf<std::int8_t>(-1), bytesOf<std::int8_t>(-128), bytesOf<std::int8_t>(127)}},
      {VELQOR_HOSTTYPE_UINT2, {bytesOf<std::uint16_t>(10), bytesOf<std::uint16_t>(65535)}},
      {VELQOR_HOSTTYPE_INT2, {bytesOf<std::int16_t>(-1), bytesOf<std::int16_t>(-32768), bytesOf<std::int16_t>(32767)}},
      {VELQOR_HOSTTYPE_UINT4, {bytesOf<std::uint32_t>(99), bytesOf<std::uint32_t>(4294967295u)}},
      {VELQOR_HOSTTYPE_INT4,
       {bytesOf<std::int32_t>(0), bytesOf<std::int32_t>(-1), bytesOf<std::int32_t>(INT32_MIN),
        bytesOf<std::int32_t>(INT32_MAX), bytesOf<std::int32_t>(1000000)}},
      {VELQOR_HOSTTYPE_UINT8, {bytesOf<std::uint64_t>(100), bytesOf<std::uint64_t>(UINT64_MAX)}},
      {VELQOR_HOSTTYPE_INT8,
       {bytesOf<std::int64_t>(-1), bytesOf<std::int64_t>(INT64_MIN), bytesOf<std::int64_t>(INT64_MAX),
        bytesOf<std::int64_t>(-1234567890123456789LL)}},
  };
  // Letters that the shortcut does not serve are listed too. For them the limit excludes the
  // hosts, and the count at the end would show if one slipped in.
  const unsigned char letters[] = {L::Longdate, L::Alphanum, L::Fixed,        L::FixedString, L::Date,   L::Float,
                                   L::Int,      L::SDFloat,  L::DecimalFloat, L::Raw,         L::String, L::TextOld,
                                   L::Text,     L::Double,   L::Daydate,      L::Seconddate,  L::Time,   L::Secondtime};
  // No metadata, no scale, scale 0, scale 2.
  const std::int32_t scales[] = {-1, NoScale, 0, 2};
  // Covers a missing indicator, a plain length, NULL and data at execute, because the shortcut has
  // to treat the last two just as the general path does.
  const std::int64_t indicators[] = {NoIndicator, 4, -1 /* NULL */, -2 /* data at execute */};
  int straight = 0;
  for (const unsigned char letter : letters) {
    for (const std::int32_t scale : scales) {
      Conversion::ValueMetaData metadata;
      metadata.length = 10;
      metadata.fraction = static_cast<std::uint32_t>(scale);
      // A scale of -1 stands for no metadata at all; the fraction set from it above is then not
      // used.
      const Conversion::ValueMetaData* meta = scale < 0 ? nullptr : &metadata;
      const int limit = decimalHashHostLimit(letter, meta);
      for (const Host& host : hosts) {
        // The limit is the highest host type the shortcut may take for this column, so a single
        // comparison decides. Callers must make this check themselves, as computeIntegerHash() is
        // not given the column's letter.
        if (host.type > limit) continue;
        ++straight;
        for (const std::string& value : host.values) {
          for (const std::int64_t given : indicators) {
            SCOPED_TRACE(::testing::Message() << "letter " << int(letter) << " scale " << scale << " host "
                                              << int(host.type) << " indicator " << given);
            std::string buffer = value;
            std::int64_t indicator = given;
            const Parameter binding(host.type, buffer.data(), given == NoIndicator ? nullptr : &indicator,
                                    static_cast<std::int64_t>(buffer.size()), nullptr, false);
            Communication::Protocol::PartitionParameterInfo info{1, 0, letter, 2};
            RoutingText text(mion::allocator::global_allocator());
            // The two start values differ, so a call that reports success without writing its hash
            // cannot produce a match.
            std::uint32_t general = 1, fast = 2;
            const bool generalOk = computeHash(general, info, binding, false, 0, 0, meta, 0, text, true);
            const bool fastOk = computeIntegerHash(fast, binding, 0, 0);
            ASSERT_EQ(fastOk, generalOk);
            if (generalOk) {
              EXPECT_EQ(fast, general);
            }
          }
        }
      }
    }
  }
  // Per scale the four integer and string letters with all eight hosts and FLOAT with six; FIXED
  // without places (no metadata, no scale, scale 0) with all eight.
  EXPECT_EQ(straight, 4 * (8 * 4 + 6) + 3 * 8);
}

// The straight hash builds the digits in words: every digit count, both signs,
// each four-digit half at every value and the edges of the word sizes must
// hash as the text of the number does.
TEST(PartitionValue, StraightIntegerHashIsTheHashOfTheDigitsForEveryLength) {
  // The smallest value is INT64_MIN + 1, because the loop below negates each entry and INT64_MIN
  // has no positive counterpart.
  std::vector<long long> values = {0,
                                   1,
                                   9,
                                   10,
                                   42,
                                   99,
                                   100,
                                   4294967295LL,
                                   4294967296LL,
                                   4294967297LL,
                                   INT32_MAX,
                                   INT32_MIN,
                                   2147483648LL,
                                   INT64_MAX,
                                   INT64_MIN + 1,
                                   4200000000LL,
                                   999999999999LL};
  // Around every power of ten up to 10^18.
  for (long long power = 1; power > 0; power = power <= INT64_MAX / 10 ? power * 10 : 0) {
    for (const long long near : {power - 1, power, power + 1, 2 * power, 9 * power + 9}) values.push_back(near);
  }
  // Each half of an eight-digit group at every value, the other half its largest and smallest.
  for (long long half = 0; half < 10000; ++half) {
    values.push_back(half * 10000 + 9999);
    values.push_back(half * 10000);
    values.push_back(9999 * 10000 + half);
    // Puts more digits in front of the eight-digit group, so its zeros have to be kept: half = 7
    // gives 4200070007.
    values.push_back(100000000LL * 42 + half * 10000 + half);
  }
  std::mt19937_64 random(20261216u);
  // The shift of 1 to 63 bits spreads the values over many lengths, and with at least one bit gone
  // they fit a signed number. The fixed seed repeats the same values in each run.
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<long long>(random() >> (1 + random() % 63)));
  for (const long long magnitude : values) {
    for (const long long value : {magnitude, -magnitude}) {
      const std::string text = std::to_string(value);
      std::string buffer = bytesOf<std::int64_t>(value);
      const Parameter binding(VELQOR_HOSTTYPE_INT8, buffer.data(), nullptr, 8, nullptr, false);
      std::uint32_t hash = 0;
      ASSERT_TRUE(computeIntegerHash(hash, binding, 0, 0));
      ASSERT_EQ(hash, ValueHash::getHash(text.data(), static_cast<long long>(text.size()))) << text;
      // The same number as an unsigned host value must give the same hash, since the digits are
      // the same.
      if (value >= 0) {
        std::string unsignedBuffer = bytesOf<std::uint64_t>(std::uint64_t(value));
        const Parameter asUnsigned(VELQOR_HOSTTYPE_UINT8, unsignedBuffer.data(), nullptr, 8, nullptr, false);
        ASSERT_TRUE(computeIntegerHash(hash, asUnsigned, 0, 0));
        ASSERT_EQ(hash, ValueHash::getHash(text.data(), static_cast<long long>(text.size()))) << text;
      }
      // The batch routing's inline road for four-byte keys.
      const std::uint32_t textHash = ValueHash::getHash(text.data(), static_cast<long long>(text.size()));
      if (value >= INT32_MIN && value <= INT32_MAX) {
        const std::string four = bytesOf<std::int32_t>(std::int32_t(value));
        // The flag says whether the four bytes are signed. From 2147483648 on, only the unsigned
        // reading below applies, and negative values are checked only here.
        ASSERT_EQ(DecimalDigitsHash::ofFourBytes(reinterpret_cast<const unsigned char*>(four.data()), true), textHash)
            << text;
      }
      if (value >= 0 && value <= std::int64_t(UINT32_MAX)) {
        const std::string four = bytesOf<std::uint32_t>(std::uint32_t(value));
        ASSERT_EQ(DecimalDigitsHash::ofFourBytes(reinterpret_cast<const unsigned char*>(four.data()), false), textHash)
            << text;
      }
    }
  }
}

}  // namespace
}  // namespace VELQOR
