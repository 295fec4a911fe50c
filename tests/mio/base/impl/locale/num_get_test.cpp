/*
 * Checks how the wide number input facet parses integers, floating-point values and bools, and
 * where it stops. A helper writes the text into a wide string stream, calls the facet on the
 * stream's buffer and returns the reported state, the value and the unread remainder. The tests
 * compare these three, since a parse can store a value and still fail, or succeed and leave text
 * behind. Several inputs use characters that match a digit, sign or separator in their low bits
 * alone.
 */
#include <climits>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "../stream_test_support.hpp"
#include "mio/base/impl/istream.hpp"
#include "mio/base/impl/locale/num_get.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using mion::ios_base;
using streamtest::heap;
using WIt = mion::istreambuf_iterator<wchar_t, mion::char_traits<wchar_t>>;

// gtest's FAIL is a function-like macro, so the bare name without parentheses is free for this
// constant.
const ios_base::iostate FAIL = ios_base::failbit;
const ios_base::iostate EOFB = ios_base::eofbit;

// Runs the wide number facet on one input; answers the state and leaves what is unread in rest.
template <class V>
ios_base::iostate readWide(const std::wstring& input, ios_base::fmtflags flags, V& v, std::wstring* rest = nullptr,
                           const mion::locale* loc = nullptr) {
  mion::wstringstream ss(heap());
  if (loc != nullptr) ss.imbue(*loc);
  // An unformatted write, so the characters arrive as given; the flags set next affect the parse
  // alone.
  ss.write(input.data(), static_cast<long>(input.size()));
  ss.flags(flags);
  ios_base::iostate err = 0;
  const auto& ng = mion::use_facet<mion::num_get_wchar>(ss.getloc());
  // Calling the facet directly bypasses operator>>, so no leading blanks are skipped and err holds
  // just what the facet reports.
  ng.get(WIt(ss.rdbuf()), WIt(), ss, err, v);
  if (rest != nullptr) {
    rest->clear();
    // Drains the buffer through the same position the facet advanced, so what comes out is exactly
    // what it left unread.
    for (auto c = ss.rdbuf()->sbumpc(); c != mion::char_traits<wchar_t>::eof(); c = ss.rdbuf()->sbumpc())
      rest->push_back(static_cast<wchar_t>(c));
  }
  return err;
}

struct WideIntCase {
  const char* name;
  std::wstring input;
  ios_base::fmtflags flags;
  ios_base::iostate state;
  long value;
  std::wstring rest;
};

class WideIntegerInput : public ::testing::TestWithParam<WideIntCase> {};

TEST_P(WideIntegerInput, ReadsLikeTheNarrowFacet) {
  const WideIntCase& c = GetParam();
  // A marker that no input spells out: finding it afterwards means the facet stored nothing.
  long v = -999;
  std::wstring rest;
  EXPECT_EQ(readWide(c.input, c.flags, v, &rest), c.state);
  EXPECT_EQ(v, c.value);
  EXPECT_EQ(rest, c.rest);
}

// Codes that equal a digit, sign or prefix only in their low bits are none of them.
const wchar_t kHighOne = static_cast<wchar_t>(0x10000 + L'1');
const wchar_t kHighPlus = static_cast<wchar_t>(0x100 + L'+');
const wchar_t kHighX = static_cast<wchar_t>(0x100 + L'x');

// Flags of 0 let the prefix choose the base: 010 is octal 8, and 08 reads as 0 and stops at the 8,
// without eofbit because a character is left. The too large value is LONG_MAX plus one; its digits
// are consumed and LONG_MAX is stored along with failbit.
INSTANTIATE_TEST_SUITE_P(
    Inputs, WideIntegerInput,
    ::testing::Values(WideIntCase{"negative", L"-42", ios_base::dec, EOFB, -42, L""},
                      WideIntCase{"hexPrefix", L"0x1f", ios_base::hex, EOFB, 31, L""},
                      WideIntCase{"autoOctal", L"010", 0, EOFB, 8, L""},
                      WideIntCase{"autoHex", L"0X10", 0, EOFB, 16, L""},
                      WideIntCase{"octalStopsAtEight", L"08", 0, 0, 0, L"8"},
                      WideIntCase{"tooLarge", L"9223372036854775808", ios_base::dec, FAIL | EOFB, LONG_MAX, L""},
                      WideIntCase{"highDigit", std::wstring(1, kHighOne) + L"2", ios_base::dec, FAIL, -999,
                                  std::wstring(1, kHighOne) + L"2"},
                      WideIntCase{"fullwidthDigit", L"\uff11", ios_base::dec, FAIL, -999, L"\uff11"},
                      WideIntCase{"highPlus", std::wstring(1, kHighPlus) + L"5", ios_base::dec, FAIL, -999,
                                  std::wstring(1, kHighPlus) + L"5"},
                      WideIntCase{"highX", std::wstring(L"0") + kHighX + L"1", 0, 0, 0,
                                  std::wstring(1, kHighX) + L"1"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WideFloatCase {
  const char* name;
  std::wstring input;
  ios_base::iostate state;
  double value;
  std::wstring rest;
};

class WideFloatInput : public ::testing::TestWithParam<WideFloatCase> {};

TEST_P(WideFloatInput, ReadsDecimalTextOnly) {
  const WideFloatCase& c = GetParam();
  double v = -999;
  std::wstring rest;
  EXPECT_EQ(readWide(c.input, ios_base::dec, v, &rest), c.state);
  EXPECT_DOUBLE_EQ(v, c.value);
  EXPECT_EQ(rest, c.rest);
}

// In "1e" the exponent letter is consumed before its digits turn out to be missing, so the read
// fails with nothing left over and the value untouched. "inf" fails at its first letter and stays
// unread.
INSTANTIATE_TEST_SUITE_P(Inputs, WideFloatInput,
                         ::testing::Values(WideFloatCase{"exponent", L"-0.25E-2", EOFB, -0.0025, L""},
                                           WideFloatCase{"leadingPoint", L".5x", 0, 0.5, L"x"},
                                           WideFloatCase{"classicComma", L"1,5", 0, 1.0, L",5"},
                                           WideFloatCase{"loneExponent", L"1e", FAIL | EOFB, -999, L""},
                                           WideFloatCase{"inf", L"inf", FAIL, -999, L"inf"},
                                           WideFloatCase{"highDigitAfterPoint", std::wstring(L"2.") + kHighOne, 0, 2.0,
                                                         std::wstring(1, kHighOne)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WideNumberInput, BoolByNameAndByNumber) {
  bool v = false;
  std::wstring rest;
  // The name is complete after four characters, so the x is not looked at as part of it and eofbit
  // stays clear.
  EXPECT_EQ(readWide(L"truex", ios_base::boolalpha, v, &rest), 0);
  EXPECT_TRUE(v);
  EXPECT_EQ(rest, L"x");
  v = true;
  EXPECT_EQ(readWide(L"trux", ios_base::boolalpha, v, &rest), FAIL | EOFB) << "the x is consumed";
  EXPECT_TRUE(v) << "untouched";
  EXPECT_EQ(rest, L"");
  EXPECT_EQ(readWide(L"0", ios_base::dec, v), EOFB);
  EXPECT_FALSE(v);
  // As a number, a bool accepts 0 and 1; the 2 is still consumed, hence eofbit next to failbit.
  EXPECT_EQ(readWide(L"2", ios_base::dec, v), FAIL | EOFB);
}

// Separator and decimal point of the wide punctuation are compared at full width.
TEST(WideNumberInput, WidePunctuationAndGrouping) {
  const mion::locale loc = streamtest::widePunctLocale();
  long n = 0;
  std::wstring rest;
  EXPECT_EQ(readWide(L"1\u00a0234\u00a0567", ios_base::dec, n, &rest, &loc), EOFB);
  EXPECT_EQ(n, 1234567);
  // Grouping is checked after the digits are collected, so 1234 is stored even though the group of
  // two sets failbit.
  EXPECT_EQ(readWide(L"12\u00a034", ios_base::dec, n, &rest, &loc), FAIL | EOFB) << "bad grouping";
  EXPECT_EQ(n, 1234);
  // 0x1A0 has the separator's low byte but is another character.
  EXPECT_EQ(readWide(L"1\u01a0234", ios_base::dec, n, &rest, &loc), 0);
  // The parse ends at the foreign character, and a lone 1 without separators passes the grouping
  // check.
  EXPECT_EQ(n, 1);
  double d = 0;
  // U+00A0 separates groups and U+066B is the decimal point in this locale, so both must be
  // recognised in one number.
  EXPECT_EQ(readWide(L"1\u00a0234\u066b5", ios_base::dec, d, &rest, &loc), EOFB);
  EXPECT_DOUBLE_EQ(d, 1234.5);
  bool b = true;
  EXPECT_EQ(readWide(L"nein", ios_base::boolalpha, b, &rest, &loc), EOFB);
  EXPECT_FALSE(b);
}

TEST(WideNumberInput, FloatDigitHelpers) {
  const wchar_t digits[] = L"0123456789";
  wchar_t c = L'7';
  // The helpers rewrite c in place on success and leave it alone on failure. A separator becomes a
  // plain comma whatever the locale uses, so later steps can work on narrow characters.
  EXPECT_TRUE(mion::impl::getFdigit(c, digits));
  EXPECT_EQ(c, L'7');
  c = kHighOne;
  EXPECT_FALSE(mion::impl::getFdigit(c, digits));
  EXPECT_EQ(c, kHighOne);
  c = L'\u00a0';
  EXPECT_TRUE(mion::impl::getFdigitOrSep(c, L'\u00a0', digits));
  EXPECT_EQ(c, L',');
  EXPECT_STREQ(mion::impl::narrowAtoms(), "+-0xX");
}

}  // namespace
