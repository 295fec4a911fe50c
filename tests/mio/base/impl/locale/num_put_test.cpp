/*
 * Checks the text that number output produces for integers, floating-point values, bools and
 * pointers on narrow and wide streams, and tests the grouping and money digit helpers directly.
 * The parameterized tests copy flags, width, fill or precision from a case to a new stream, insert
 * one value and compare the text. Flags are replaced as a whole, so a case without a base flag
 * really has none. Many tests also look at the stream afterwards, because number output uses up
 * the width but must leave the flags as they were.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "../stream_test_support.hpp"
#include "mio/base/impl/locale/num_put.hpp"
#include "mio/base/impl/locale/numpunct.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using mion::ios_base;
using streamtest::heap;
using streamtest::text;

struct IntCase {
  const char* name;
  mion::impl::IosFmtflags flags;
  long width;
  // A zero fill or width means that the stream keeps its default.
  char fill;
  long long value;
  const char* expected;
};

class IntegerOutput : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntegerOutput, FormatsByFlagsWidthAndFill) {
  const IntCase& c = GetParam();
  mion::ostringstream os(heap());
  os.flags(c.flags);
  if (c.width != 0) os.width(c.width);
  if (c.fill != 0) os.fill(c.fill);
  // The cast picks the long overload, which the sixteen-digit hex text for -1 depends on.
  os << static_cast<long>(c.value);
  EXPECT_EQ(text(os), c.expected);
  EXPECT_EQ(os.width(), 0) << "the width is consumed";
  EXPECT_TRUE(os.good());
}

const ios_base::fmtflags D = ios_base::dec;
const ios_base::fmtflags H = ios_base::hex;
const ios_base::fmtflags O = ios_base::oct;
const ios_base::fmtflags SB = ios_base::showbase;
const ios_base::fmtflags UP = ios_base::uppercase;
const ios_base::fmtflags SP = ios_base::showpos;

// Zero keeps its base prefix here (0x0 and 00), unlike with printf, and showpos has no effect in
// hex. Internal padding splits after a sign or 0x: 0xff in a width of 8 gets four zeros after the
// prefix. An octal 0 is not split off, so 0377 is padded in front. Two base flags at once count as
// decimal.
INSTANTIATE_TEST_SUITE_P(
    Flags, IntegerOutput,
    ::testing::Values(
        IntCase{"hexShowbase", H | SB, 0, 0, 255, "0xff"}, IntCase{"hexShowbaseUpper", H | SB | UP, 0, 0, 255, "0XFF"},
        IntCase{"octShowbase", O | SB, 0, 0, 8, "010"}, IntCase{"zeroHexShowbase", H | SB, 0, 0, 0, "0x0"},
        IntCase{"zeroOctShowbase", O | SB, 0, 0, 0, "00"}, IntCase{"zeroShowpos", D | SP, 0, 0, 0, "+0"},
        IntCase{"zeroHexShowpos", H | SP, 0, 0, 0, "0"}, IntCase{"negativeLongHex", H, 0, 0, -1, "ffffffffffffffff"},
        IntCase{"mostNegative", D, 0, 0, LONG_MIN, "-9223372036854775808"},
        IntCase{"rightPad", D, 6, '*', -42, "***-42"}, IntCase{"leftPad", D | ios_base::left, 6, '*', -42, "-42***"},
        IntCase{"internalPad", D | ios_base::internal, 6, '*', -42, "-***42"},
        IntCase{"internalHexPrefix", H | SB | ios_base::internal, 8, '0', 255, "0x0000ff"},
        IntCase{"internalOctNoSplit", O | SB | ios_base::internal, 8, '0', 255, "00000377"},
        IntCase{"noBaseFlagIsDecimal", 0, 0, 0, -7, "-7"}, IntCase{"twoBaseFlagsIsDecimal", H | O, 0, 0, 10, "10"},
        IntCase{"widthNotReached", D, 2, '*', 12345, "12345"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberOutput, NarrowIntegersPrintTheirOwnWidthInHexAndOct) {
  mion::ostringstream os(heap());
  os.flags(ios_base::hex);
  os << -1 << ' ' << static_cast<short>(-1) << ' ' << -1L;
  // The later expectation does not repeat this text, so text() also empties the stream for the
  // next round.
  EXPECT_EQ(text(os), "ffffffff ffff ffffffffffffffff");
  os.flags(ios_base::dec);
  os << -1 << ' ' << static_cast<short>(-1) << ' ' << -1L;
  EXPECT_EQ(text(os), "-1 -1 -1");
}

TEST(NumberOutput, UnsignedWithShowposGetsPlus) {
  mion::ostringstream os(heap());
  os.flags(ios_base::dec | ios_base::showpos);
  // showpos applies to unsigned values too, where printf would ignore the plus.
  os << 5UL;
  EXPECT_EQ(text(os), "+5");
}

TEST(NumberOutput, PointerIsAlways18CharactersAndFlagsSurvive) {
  mion::ostringstream os(heap());
  const ios_base::fmtflags before = ios_base::dec | ios_base::left | ios_base::showpos;
  os.flags(before);
  os.width(30);
  os.fill('*');
  // A pointer is 0x and sixteen digits, 18 characters in all. The width of 30, the star fill and
  // the left flag leave no trace in the text, yet the width is reset.
  os << static_cast<const void*>(nullptr) << '|' << reinterpret_cast<const void*>(0x1234);
  EXPECT_EQ(text(os), "0x0000000000000000|0x0000000000001234");
  EXPECT_EQ(os.flags(), before);
  EXPECT_EQ(os.width(), 0);
  os.flags(ios_base::uppercase);
  os << reinterpret_cast<const void*>(0xabc);
  EXPECT_EQ(text(os), "0X0000000000000ABC");
}

TEST(NumberOutput, BoolAsNumberOrWord) {
  mion::ostringstream os(heap());
  os << true << false;
  // Internal has no sign or prefix to split at in a word, so the width of 6 puts two blanks before
  // true.
  os.flags(ios_base::boolalpha | ios_base::internal);
  os << true;
  os.width(6);
  os << true;
  EXPECT_EQ(text(os), "10true  true");
}

struct FloatCase {
  const char* name;
  mion::impl::IosFmtflags flags;
  // A negative precision leaves the stream's default in place.
  long precision;
  double value;
  const char* expected;
};

class FloatOutput : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatOutput, FormatsByFloatfield) {
  const FloatCase& c = GetParam();
  mion::ostringstream os(heap());
  os.flags(c.flags);
  if (c.precision >= 0) os.precision(c.precision);
  os << c.value;
  EXPECT_EQ(text(os), c.expected);
}

// Fixed and scientific together mean general format here, not the hexadecimal format of the
// standard library. 0.125 is exact in binary, so two decimals are a tie that goes to the even
// digit, 0.12. With showpoint, a precision of 3 counts significant digits, hence 2.00.
INSTANTIATE_TEST_SUITE_P(
    Floatfield, FloatOutput,
    ::testing::Values(FloatCase{"general", 0, -1, 1.5, "1.5"}, FloatCase{"fixed", ios_base::fixed, -1, 1.5, "1.500000"},
                      FloatCase{"scientificUpper", ios_base::scientific | UP, -1, 1.5, "1.500000E+00"},
                      FloatCase{"bothIsGeneral", ios_base::fixed | ios_base::scientific, -1, 1.5, "1.5"},
                      FloatCase{"fixedInfStaysLower", ios_base::fixed | UP, -1, HUGE_VAL, "inf"},
                      FloatCase{"generalInfUpper", UP, -1, HUGE_VAL, "INF"},
                      FloatCase{"precisionTwo", ios_base::fixed, 2, 0.125, "0.12"},
                      FloatCase{"showposShowpoint", SP | ios_base::showpoint, 3, 2.0, "+2.00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberOutput, FloatWidthAndInternalSign) {
  mion::ostringstream os(heap());
  os.flags(ios_base::internal);
  os.width(7);
  os.fill('0');
  // The text -1.5 has four characters, so three zeros go between the sign and the digits to reach
  // 7.
  os << -1.5;
  EXPECT_EQ(text(os), "-0001.5");
}

// Fixed output of the largest double needs more than the staging buffer; the digits
// must all arrive (the same text as the C library's).
TEST(NumberOutput, HugeFixedValueIsNotCut) {
  char expected[400];
  // 309 integer digits, the point and six decimals make 316 characters, which fits the array with
  // its terminator.
  std::snprintf(expected, sizeof expected, "%.*f", 6, DBL_MAX);
  mion::ostringstream os(heap());
  os.flags(ios_base::fixed);
  os << DBL_MAX;
  std::string got = text(os);
  EXPECT_EQ(got.size(), 316u);
  EXPECT_EQ(got, expected);
}

TEST(NumberOutput, FloatIsWidenedToDouble) {
  mion::ostringstream os(heap());
  // The widened value is slightly above 0.1, but the default six significant digits hide the
  // difference.
  os << 0.1f;
  EXPECT_EQ(text(os), "0.1");
}

TEST(Grouping, InsertsSeparatorsByTheGroupingString) {
  mion::string three("\3", heap());
  // The last size repeats: 567 is split off first, then groups of two, giving 12,34,567.
  mion::string threeTwo("\3\2", heap());
  // This size switches grouping off, so the digits stay together.
  mion::string off("\377", heap());
  char buf[64];
  auto group = [&](const char* digits, const mion::string& g, int prefix) {
    std::snprintf(buf, sizeof buf, "%s", digits);
    // The separators are inserted in place, so the buffer needs room beyond the digits. The
    // returned length decides what is compared.
    long n = mion::impl::insertGrouping(buf, buf + std::strlen(buf), g, ',', '+', '-', prefix);
    return std::string(buf, static_cast<std::size_t>(n));
  };
  EXPECT_EQ(group("1234567", three, 0), "1,234,567");
  EXPECT_EQ(group("-1234", three, 0), "-1,234");
  EXPECT_EQ(group("1234567", threeTwo, 0), "12,34,567");
  EXPECT_EQ(group("1234567", off, 0), "1234567");
  // The prefix count keeps 0x out of the grouping; a leading sign is recognised without it, as in
  // -1,234.
  EXPECT_EQ(group("0x12345", three, 2), "0x12,345");

  mion::string f("1234567.250000", heap());
  // The 7 is the length of the integer part; the text from the point onward is moved along but not
  // grouped.
  mion::impl::insertGrouping(f, 7, three, ',', '+', '-', 0);
  EXPECT_STREQ(f.c_str(), "1,234,567.250000");
}

TEST(Grouping, ClassicLocalePrintsNoSeparators) {
  mion::ostringstream os(heap());
  os << 1234567L;
  EXPECT_EQ(text(os), "1234567");
}

TEST(MoneyDigits, IntegerPartAsFixedRoundsIt) {
  mion::ostringstream os(heap());
  auto digits = [&](long double v) {
    mion::string out(heap());
    mion::impl::getMoneyDigitsAux(heap(), out, os, v);
    return std::string(out.c_str());
  };
  // 123.75 loses its fraction without rounding up, while 2.9999999 is close enough to 3 to be
  // rounded before the cut.
  EXPECT_EQ(digits(123.75L), "123");
  EXPECT_EQ(digits(2.9999999L), "3");
  EXPECT_EQ(digits(-5.0L), "-5");
}

}  // namespace

namespace {

struct WideCase {
  const char* name;
  mion::impl::IosFmtflags flags;
  long width;
  wchar_t fill;
  long value;
  const wchar_t* expected;
};

class WideIntegerOutput : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideIntegerOutput, FormatsLikeTheNarrowFacet) {
  const WideCase& c = GetParam();
  mion::wostringstream os(heap());
  os.flags(c.flags);
  if (c.width != 0) os.width(c.width);
  if (c.fill != 0) os.fill(c.fill);
  os << c.value;
  EXPECT_EQ(streamtest::wtext(os), c.expected);
  EXPECT_EQ(os.width(), 0);
  EXPECT_TRUE(os.good());
}

// The bullet fill does not fit in a byte, so it shows that the fill character keeps its full
// width; 42 in a width of 5 takes three of them.
INSTANTIATE_TEST_SUITE_P(
    Flags, WideIntegerOutput,
    ::testing::Values(WideCase{"hexShowbaseUpper", H | SB | UP, 0, 0, 255, L"0XFF"},
                      WideCase{"zeroOctShowbase", O | SB, 0, 0, 0, L"00"},
                      WideCase{"mostNegative", D, 0, 0, LONG_MIN, L"-9223372036854775808"},
                      WideCase{"internalSign", D | ios_base::internal, 6, L'*', -42, L"-***42"},
                      WideCase{"internalPrefix", H | SB | ios_base::internal, 8, L'0', 255, L"0x0000ff"},
                      WideCase{"nonAsciiFill", D | ios_base::left, 5, L'\u2022', 42, L"42\u2022\u2022\u2022"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WideNumberOutput, BoolFloatAndPointer) {
  mion::wostringstream os(heap());
  os.flags(ios_base::boolalpha | ios_base::internal);
  os.width(6);
  os << true;
  os.flags(ios_base::scientific | UP);
  os << 1.5;
  os.flags(ios_base::dec | ios_base::left);
  os.width(30);
  os.fill(L'#');
  os << static_cast<const void*>(nullptr);
  // Three outputs run together: the padded bool, 1.500000E+00 and the pointer, which again ignores
  // width and fill.
  EXPECT_EQ(streamtest::wtext(os), L"  true1.500000E+000x0000000000000000");
  EXPECT_EQ(os.flags(), ios_base::dec | ios_base::left) << "flags restored after a pointer";
  EXPECT_EQ(os.width(), 0);
}

// Wide punctuation is written at full width, never cut to a byte.
TEST(WideNumberOutput, UsesTheWidePunctuationOfTheStreamLocale) {
  mion::wostringstream os(heap());
  os.imbue(streamtest::widePunctLocale());
  // The minus sign stays outside the groups, so -1234 gets one separator.
  os << 1234567L << L' ' << -1234L << L' ';
  os.flags(ios_base::fixed);
  os.precision(2);
  os << 1234567.25 << L' ';
  // Replaces the fixed flag as well, which no longer matters for the bool.
  os.flags(ios_base::boolalpha);
  os << false;
  EXPECT_EQ(streamtest::wtext(os), L"1\u00a0234\u00a0567 -1\u00a0234 1\u00a0234\u00a0567\u066b25 nein");
}

}  // namespace
