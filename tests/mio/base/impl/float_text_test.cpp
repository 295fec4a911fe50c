/*
 * Checks conversions between floating point numbers and text in both directions: digits with a
 * separate decimal point place, a display form, and parsing into the three floating types. Two
 * rules shape the expected values: digits are cut instead of rounded, and the parser uses 15
 * significant digits. Tables give worked examples, random bit patterns test the cut over the
 * exponent range, and a sweep over buffer lengths looks for writes past the end. Where scaling by
 * powers of ten costs accuracy, the tests allow a small bound instead of asking for equality.
 */
#include "mio/base/impl/float_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

struct Digits {
  std::string text;
  // Place of the decimal point counted from the front of the digits: 12.5 gives "125000" with 2,
  // and 0.001234 gives "1234..." with -2.
  int decpt;
  int sign;
  bool null;
};

Digits ecvt(double v, int ndigit, std::size_t len = 32) {
  char buf[256];
  Digits d{};
  // Starts with values that no case expects, so an output the function fails to set shows up in
  // the comparison.
  d.decpt = -99;
  d.sign = -99;
  const char* r = mion::ecvt_r(v, ndigit, &d.decpt, &d.sign, buf, len);
  d.null = r == nullptr;
  if (r) d.text = r;
  return d;
}

// Copies the bytes because reading a double through a pointer to an integer would be undefined
// behaviour.
double fromBits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// For two doubles of the same sign the bit patterns are ordered like the values, so neighbours
// differ by 1. The callers here pass positive values.
std::int64_t ulpDistance(double a, double b) {
  std::int64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

TEST(FloatText, EcvtDigits) {
  struct Case {
    double v;
    int ndigit;
    const char* text;
    int decpt;
    int sign;
  } cases[] = {
      {1234567.0, 6, "123456", 7, 0},  // cut, not rounded
      {1236567.0, 3, "123", 7, 0},
      {9.96, 2, "99", 1, 0},  // no carry moves the point
      {2.0 / 3.0, 12, "666666666666", 0, 0},
      {-0.5, 6, "500000", 0, 1},
      {12.5, 6, "125000", 2, 0},
      {0.0, 6, "0", 0, 0},
      {-0.0, 6, "0", 0, 1},
      {1.0, 12, "100000000000", 1, 0},
      {0.001234, 12, "123400000000", -2, 0},
      {1e300, 3, "100", 301, 0},
      {1e-300, 3, "100", -299, 0},
      {std::numeric_limits<double>::max(), 17, "17976931348623158", 309, 0},  // last digit of the scaling
      {std::numeric_limits<double>::min(), 5, "22250", -307, 0},
      {std::numeric_limits<double>::denorm_min(), 5, "4", -323, 0},  // the source has one digit
      {1234567.0, 0, "", 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Digits d = ecvt(c.v, c.ndigit);
    EXPECT_FALSE(d.null);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.decpt, c.decpt);
    EXPECT_EQ(d.sign, c.sign);
  }
  // The buffer limits the digits, which are cut there too.
  EXPECT_EQ(ecvt(1234567.0, 6, 4).text, "123");
  // Four bytes hold three digits and the terminator. Rounding 1236567 to three digits would give
  // "124", so "123" proves the cut.
  EXPECT_EQ(ecvt(1236567.0, 6, 4).text, "123");
  EXPECT_TRUE(ecvt(1.0, 6, 1).null);
}

// The digits stand for the value cut to their count: never more than the
// source's 15 to 17, never rounded up past what the double scaling makes of
// the value, and never further below it than the cut allows.
TEST(FloatText, EcvtDigitsAreTheValueCut) {
  // The fixed seed makes a failure repeatable.
  std::mt19937_64 random(20261214);
  const int counts[] = {1, 2, 3, 6, 12, 15, 16, 17, 18, 25};
  for (int i = 0; i < 20000; ++i) {
    const double v = fromBits(random());
    // Leaves out zeros, infinities, NaNs and subnormal values. A subnormal can have fewer digits
    // than the lower bound below demands, as the smallest one shows with its single "4".
    if (!std::isnormal(v)) continue;
    for (int n : counts) {
      const Digits d = ecvt(v, n, 64);
      ASSERT_FALSE(d.null);
      ASSERT_LE(d.text.size(), std::size_t(n < 17 ? n : 17));
      ASSERT_GE(d.text.size(), std::size_t(n < 15 ? n : 15)) << v;
      // Puts the value back together from its parts: "125000" with point place 2 becomes
      // "0.125000e2", which is 12.5.
      const std::string text = "0." + d.text + "e" + std::to_string(d.decpt);
      const long double shown = std::strtold(text.c_str(), nullptr);
      const long double magnitude = std::fabs(static_cast<long double>(v));
      const long double source = 1e-15L;  // what the double scaling may be off
      ASSERT_LE(shown, magnitude * (1 + source)) << v << " with " << n << ": " << text;
      // Cutting to k digits loses less than 10^(1-k) of the value. For 1236567 and three digits,
      // 1230000 is about 0.0053 too low, within the 0.01 allowed.
      ASSERT_GE(shown, magnitude * (1 - source - std::pow(10.0L, 1 - static_cast<int>(d.text.size()))))
          << v << " with " << n << ": " << text;
    }
  }
}

TEST(FloatText, EcvtSpecialValues) {
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  // All exponent bits are set, and the fraction is not zero but has its top bit clear, which marks
  // a signalling NaN.
  const double snan = fromBits(0x7FF0000000000001ULL);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ecvt(qnan, 6).text, "QNaN");
  EXPECT_EQ(ecvt(snan, 6).text, "SNaN");
  EXPECT_EQ(ecvt(-qnan, 6).sign, 1);
  EXPECT_EQ(ecvt(inf, 6, 9).text, "Infinity");
  // "Infinity" needs nine bytes with its terminator, so at eight the short word is used.
  EXPECT_EQ(ecvt(inf, 6, 8).text, "Inf");
  EXPECT_EQ(ecvt(-inf, 6, 8).sign, 1);
  EXPECT_EQ(ecvt(inf, 6, 8).decpt, 0);
  EXPECT_TRUE(ecvt(inf, 6, 4).null);
}

TEST(FloatText, DtoaDisplayText) {
  // With 12 digits asked for, 12345678901.5 still has the plain form, while 123456789012 has one
  // more digit before the point and moves to an exponent. Small values keep "0." in front, and
  // their exponent is the point place, -2 for 0.001234.
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {123.5, "123.500000000"},
      {0.5, "0.500000000000"},
      {0.001234, "0.12340000000e-2"},
      {1.5e13, "1.50000000000e+13"},
      {-2.0, "-2.00000000000"},
      {-0.001234, "-0.12340000000e-2"},
      {-1.5e13, "-1.50000000000e+13"},
      {1.0, "1.00000000000"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e300, "1.00000000000e+300"},
      {123456789012.0, "1.23456789012e+11"},
      {12345678901.5, "12345678901.5"},
      {2.0 / 3.0, "0.666666666666"},  // cut, not rounded
  };
  for (const Case& c : cases) {
    char buf[66];
    EXPECT_STREQ(mion::dtoa(c.v, 12, buf, sizeof buf), c.text);
  }
  char buf[66];
  EXPECT_EQ(mion::dtoa(1.0, 1, buf, sizeof buf), nullptr);
  EXPECT_EQ(mion::dtoa(1.0, 12, buf, 2), nullptr);
  EXPECT_STREQ(mion::dtoa(-std::numeric_limits<double>::infinity(), 12, buf, sizeof buf), "-Infinity");
}

// Short buffers: the text always ends inside the buffer, or there is none.
TEST(FloatText, DtoaNeverWritesPastTheBuffer) {
  const double values[] = {123.5, 0.5, 0.001234, 1.5e13, -2.0, -0.001234, -1.5e300, 0.0, -0.0, 5e-324};
  for (double v : values) {
    // The full text of -1.5e300 has 19 characters, so lengths up to 20 include each possible cut
    // and the first one where it fits.
    for (std::size_t len = 0; len <= 20; ++len) {
      char buf[32];
      // The array is longer than the largest length tried. An overrun thus lands in these marks
      // and is seen, instead of damaging other memory.
      std::memset(buf, '#', sizeof buf);
      const char* r = mion::dtoa(v, 12, buf, len);
      for (std::size_t i = len; i < sizeof buf; ++i) ASSERT_EQ(buf[i], '#') << v << " len " << len;
      if (r != nullptr) {
        ASSERT_LT(std::strlen(buf), len) << v << " len " << len;
        ASSERT_EQ(r, buf);
      }
    }
  }
  // With the mark moved, the exponent stays whole.
  char buf[10];
  // Both results fill the ten bytes exactly. Digits are given up first, since a shortened exponent
  // would change the value by powers of ten.
  EXPECT_STREQ(mion::dtoa(0.001234, 12, buf, sizeof buf), "0.1234e-2");
  EXPECT_STREQ(mion::dtoa(1.5e13, 12, buf, sizeof buf), "1.500e+13");
}

TEST(FloatText, StrtodExamples) {
  // Parsing stops at the first character that does not fit and keeps the value read so far, or 0
  // if there was none. A blank in front ends it at once, while one behind the E is passed over.
  // Exponents too long for an integer still end in infinity or zero.
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"-0.0001", -0.0001},
      {"12abc", 12.0},
      {"abc", 0.0},
      {" 1", 0.0},  // no blanks skipped
      {"1E 5", 100000.0},
      {"1.2.3", 1.2},
      {"1e308", 1e308},
      {"+7", 7.0},
      {"007.50", 7.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e", 1.0},
      {"1e+2", 100.0},
      {"1e-2", 0.01},
      {"123456789012345", 123456789012345.0},
      {"0.000001", 1e-6},
      {"2.5e-3", 0.0025},
      {"1e-308", 0.0},  // below the range kept
      {"1e99999999999999999999", std::numeric_limits<double>::infinity()},
      {"-1e309", -std::numeric_limits<double>::infinity()},
      {"1e-99999999999999999999", 0.0},
      {"", 0.0},
      {"-", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mion::strtod(c.text), c.value);
  }
  // The comparison above treats -0.0 and 0.0 as equal, so the sign of a zero result needs its own
  // check.
  EXPECT_FALSE(std::signbit(mion::strtod("-0.0")));
  EXPECT_FALSE(std::signbit(mion::strtod("-1e-400")));
}

// Across the range the result is the nearest double within one last bit.
TEST(FloatText, StrtodAgreesWithTheNearestDouble) {
  const char* texts[] = {"1e-307",
                         "2.22507385850720e-307",
                         "0.1",
                         "0.2",
                         "0.3",
                         "3.14159265358979",
                         "2.71828182845904",
                         "1e22",
                         "1e23",
                         "9.00719925474099e15",
                         "123456.789e3",
                         "1.7976931348623e308",
                         "4.9406564584124e-300",
                         "6.02214076e23",
                         "1.602176634e-19",
                         "299792458",
                         "0.000123456789012345",
                         "98765432109876.5",
                         "1e100",
                         "1e-100",
                         "8.98846567431158e307",
                         "1.1125369292536e-306"};
  for (const char* t : texts) {
    SCOPED_TRACE(t);
    const double expected = std::strtod(t, nullptr);
    // Scaling by a power of ten may round once more than a direct conversion, hence the allowance
    // of one step between neighbouring doubles.
    EXPECT_LE(ulpDistance(mion::strtod(t), expected), 1);
    EXPECT_EQ(mion::strtof(t), static_cast<float>(mion::strtod(t)));
    const long double ld = mion::strtold(t);
    // Compares the ratio because the values run from about 1e-307 to 1e308, where no single
    // absolute tolerance would fit.
    EXPECT_NEAR(static_cast<double>(ld / expected), 1.0, 1e-15);
  }
  // Exact where no scaling is needed.
  EXPECT_EQ(mion::strtod("900719925474099"), 900719925474099.0);
  // Has 16 digits: the last, 7, is dropped and its place filled by scaling, so the result ends in
  // 0.
  EXPECT_EQ(mion::strtod("-4503599627370497"), -4503599627370490.0);
  EXPECT_EQ(mion::strtold("123456789012345"), 123456789012345.0L);
}

TEST(FloatText, StrtodKeepsFifteenDigits) {
  // 19 digits: the first 15 count, the other 4 only scale.
  EXPECT_EQ(mion::strtod("1234567890123456789"), mion::strtod("123456789012345e4"));
  // Further digits after the point are ignored, not rounded.
  EXPECT_EQ(mion::strtod("0.1234567890123459999"), mion::strtod("0.123456789012345"));
  // Leading zeros do not count.
  EXPECT_EQ(mion::strtod("000000000000000000001.5"), 1.5);
  // The 18 zeros after the point do not use up digits but do move the exponent. The sixteenth
  // digit, 6, is ignored.
  EXPECT_EQ(mion::strtod("0.0000000000000000001234567890123456"), mion::strtod("1.23456789012345e-19"));
}

TEST(FloatText, StrtoldLimits) {
  // The parser keeps to the range of a double even for this type, although 1e309 itself would fit
  // a long double with a wider exponent.
  EXPECT_EQ(mion::strtold("1e309"), std::numeric_limits<long double>::infinity());
  EXPECT_EQ(mion::strtold("-1e309"), -std::numeric_limits<long double>::infinity());
  EXPECT_EQ(mion::strtold("1e-308"), 0.0L);
  // Long double keeps the 64-bit significand: finer than a double.
  const long double third = mion::strtold("0.333333333333333");
  // The tolerance is smaller than the gap between doubles just below 1, so after the cast the two
  // must be equal.
  EXPECT_NEAR(static_cast<double>(third * 3.0L), 0.999999999999999, 1e-17);
  EXPECT_GT(mion::strtold("1e308") * 10.0L, 1e308L);
}

}  // namespace
