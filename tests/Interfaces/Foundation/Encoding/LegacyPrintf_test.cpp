#include "Interfaces/Foundation/Encoding/LegacyPrintf.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Interfaces/Foundation/Encoding/FormattedOutput.hpp"

namespace {

using namespace support::legacy;

struct Printed {
  int result;
  std::string text;
};

template <class... A>
Printed print(const char* fmt, A... args) {
  char buffer[512];
  const int n = sp77sprintf(buffer, sizeof buffer, fmt, args...);
  return {n, buffer};
}

template <class... A>
std::string reference(const char* fmt, A... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, fmt, args...);
  return buffer;
}

// Where the formatter means to behave like C, it does: integers, strings and
// exactly representable doubles against snprintf in the "C" locale.
TEST(LegacyPrintf, AgreesWithSnprintf) {
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
#define SAME(...) EXPECT_EQ(print(__VA_ARGS__).text, reference(__VA_ARGS__)) << #__VA_ARGS__
  SAME("%d|%5d|%-5d|%05d|%+d|% d", 42, 42, 42, -42, 42, 42);
  SAME("%i %d %d", INT_MIN, INT_MAX, 0);
  SAME("%.3d|%8.3d|%-8.3d|%+.0d", 7, -7, 7, 1);
  SAME("%u %o %x %X", 4000000000u, 8u, 255u, 255u);
  SAME("%#o %#x %#5o", 255u, 255u, 8u);
  SAME("%lld %llu %llx", LLONG_MIN, ULLONG_MAX, 0x123456789abcdefULL);
  SAME("%qd", -5LL);
  SAME("%*d|%-*d|%.*d", 6, 1, 6, 2, 3, 3);
  SAME("%s|%8s|%-8s|%.2s|%8.2s", "abc", "abc", "abc", "abc", "abc");
  SAME("[%c][%3c][%-3c]", 'x', 'y', 'z');
  SAME("%f|%.2f|%10.3f|%-10.1f|%+f|% f", 1.5, 2.25, -3.125, 4.5, 0.0, 1.0);
  SAME("%.0f|%#.0f|%08.2f|%012.4f", 2.0, 3.0, -1.5, 1e10 + 0.25);
  SAME("%.1f %.4f %f", 1e15, 123456.0625, 0.000244140625);
  SAME("100%% %s", "done");
#undef SAME
}

TEST(LegacyPrintf, OwnDeviationsFromC) {
  EXPECT_EQ(print("%.2f", 0.125).text, "0.13");  // half up on the scaled value
  EXPECT_EQ(print("%.3f", 123456.0625).text, "123456.063");
  EXPECT_EQ(print("%f", 1.5).text, "1.500000");
  EXPECT_EQ(print("%f|%f", INFINITY, -INFINITY).text, "+Inf|-Inf");
  EXPECT_EQ(print("%6f", NAN).text, "  NaNQ");
  EXPECT_EQ(print("%f", DBL_TRUE_MIN).text, "+Den");
  EXPECT_EQ(print("%#X", 255u).text, "0xFF");  // the prefix keeps its lower-case x
  EXPECT_EQ(print("%.0d|%d", 0, 0).text, "|0");
  EXPECT_EQ(print("%p", reinterpret_cast<void*>(0xBEEF)).text, "beef");
  EXPECT_EQ(print("%#P", reinterpret_cast<void*>(0xBEEF)).text, "0xBEEF");
  EXPECT_EQ(print("%s", static_cast<const char*>(nullptr)).text, "(null)");
  EXPECT_EQ(print("%.300f", 1.0).result, 0);  // over 250 characters: nothing written
}

TEST(LegacyPrintf, FailuresStopWithMinusOne) {
  Printed p = print("abc%edef", 1.0);
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.text, "abc");
  EXPECT_EQ(print("abc%").result, -1);
  EXPECT_EQ(print("%k", 1).result, -1);
  EXPECT_EQ(print("%hn", nullptr).result, -1);
  int n = 0;
  long long m = 0;
  p = print("abcd%n%lln!", &n, &m);
  EXPECT_EQ(p.text, "abcd!");
  EXPECT_EQ(n, 4);
  EXPECT_EQ(m, 4);
}

TEST(LegacyPrintf, NeverWritesPastTheBuffer) {
  char buffer[16];
  std::memset(buffer, 'Z', sizeof buffer);
  EXPECT_EQ(sp77sprintf(buffer, 0, "abc"), 0);
  EXPECT_EQ(buffer[0], 'Z');
  EXPECT_EQ(sp77sprintf(buffer, 1, "abc"), 0);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'Z');
  // Literal text ends quietly at the end of the room; an argument that does
  // not fit whole is a failure.
  EXPECT_EQ(sp77sprintf(buffer, 4, "abcdef"), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(sp77sprintf(buffer, 4, "a%s", "bcdef"), -1);
  EXPECT_EQ(buffer[3], '\0');
  EXPECT_EQ(buffer[4], 'Z');
  // UCS-2 output smaller than its terminator: nothing at all.
  EXPECT_EQ(sp77sprintfUnicode(sp77encodingUCS2, buffer, 1, "abc"), -1);
  EXPECT_EQ(buffer[0], 'a');
}

TEST(LegacyPrintf, WritesAnyEncodingAndReadsArgumentsInTheirs) {
  char out[64];
  int n = sp77sprintfUnicode(sp77encodingUCS2, out, sizeof out, "a%3d", 7);
  ASSERT_EQ(n, 8);
  EXPECT_EQ(std::string(out, 10), std::string("\0a\0 \0 \0"
                                              "7\0\0",
                                              10));
  n = sp77sprintfUnicode(sp77encodingUCS2Swapped, out, 4, "xyz");  // room for one unit and the terminator
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::string(out, 4), std::string("x\0\0\0", 4));
  // UTF-8 output: Latin-1 format bytes and ASCII arguments become UTF-8.
  n = sp77sprintfUnicode(sp77encodingUTF8, out, sizeof out, "\xE9%s", "\xFC");
  EXPECT_STREQ(out, "\xC3\xA9\xC3\xBC");
  // "=" names the argument's encoding: UTF-8 and UCS-2 text into UTF-8.
  n = sp77sprintfUnicode(sp77encodingUTF8, out, sizeof out, "[%=s|%=.1s|%S]", 4, "\xE2\x82\xAC", 4, "\xC3\xA9x",
                         u"\u00FC");
  EXPECT_STREQ(out, "[\xE2\x82\xAC|\xC3\xA9|\xC3\xBC]");
  // Byte counts: width in bytes for UTF-8 arguments, in units for UCS-2.
  n = sp77sprintfUnicode(sp77encodingUTF8, out, sizeof out, "[%='4s][%'8S]", 4, "\xC3\xA9", u"ab");
  EXPECT_STREQ(out, "[  \xC3\xA9][  ab]");
  // Malformed argument text writes nothing and formatting goes on.
  n = sp77sprintfUnicode(sp77encodingUTF8, out, sizeof out, "<%=s>", 4, "\xC3");
  EXPECT_STREQ(out, "<>");
}

TEST(DoubleToString, SeventeenDigitsAsTheConvertersUseThem) {
  char buffer[128];
  auto text = [&](double v) -> std::string {
    const char* p = support::UC::doubleToString(v, 17, buffer, sizeof buffer, 1e-15, 1e15);
    return p != nullptr ? p : "(null)";
  };
  EXPECT_EQ(text(12.5), "12.500000000000000");
  EXPECT_EQ(text(-12.5), "-12.500000000000000");
  EXPECT_EQ(text(0.5), "0.50000000000000000");
  EXPECT_EQ(text(0.03125), "0.031250000000000000");
  EXPECT_EQ(text(1e20), "1.0000000000000000e+20");
  // The generator's scaling gives the digits of these decimals, not of the
  // doubles just below them.
  EXPECT_EQ(text(-2.5e-20), "-0.25000000000000000e-19");
  EXPECT_EQ(text(1e-16), "0.10000000000000000e-15");
  EXPECT_EQ(text(0.0), "0.00000000000000000");
  EXPECT_EQ(text(NAN), "(null)");
}

// The text stands for the value cut to the generator's 15 to 17 digits:
// never above it beyond the generator's scaling, never further below than
// the cut.
TEST(DoubleToString, SeventeenDigitsAreTheValueCut) {
  char buffer[128];
  auto close = [&](double v) {
    const char* p = support::UC::doubleToString(v, 17, buffer, sizeof buffer, 1e-15, 1e15);
    if (p == nullptr) return ::testing::AssertionFailure() << v << " gave null";
    const long double back = std::fabs(std::strtold(p, nullptr));
    const long double magnitude = std::fabs(static_cast<long double>(v));
    if (back > magnitude * (1 + 1e-15L) || back < magnitude * (1 - 1e-14L))
      return ::testing::AssertionFailure() << v << " gave " << p;
    return ::testing::AssertionSuccess();
  };
  const double values[] = {0.1,
                           1.0 / 3.0,
                           -2.0 / 3.0,
                           0.3,
                           9.8765432109876543,
                           123456789012345.67,
                           999999999999999.88,
                           1.0000000000000002,
                           0.10000000000000002,
                           1.0000000000000001e-15,
                           9007199254740993.0,
                           123456789012345678.0,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min()};
  for (double v : values) EXPECT_TRUE(close(v));
  std::mt19937_64 random(1214);
  std::uniform_real_distribution<double> exponent(-15.0, 15.0);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  for (int i = 0; i < 20000; ++i) {
    const double v = unit(random) * std::pow(10.0, std::floor(exponent(random)));
    ASSERT_TRUE(close(i % 2 ? -v : v));
  }
}

// The digits are cut: a value below 1 stays below 1.
TEST(DoubleToString, DigitsAreCutNotRounded) {
  char buffer[32];
  EXPECT_STREQ(support::UC::doubleToString(0.996, 2, buffer, sizeof buffer, 1e-15, 1e15), "0.99");
  EXPECT_STREQ(support::UC::doubleToString(-0.9996, 2, buffer, sizeof buffer, 1e-15, 1e15), "-0.99");
  EXPECT_STREQ(support::UC::doubleToString(0.0996, 2, buffer, sizeof buffer, 1e-15, 1e15), "0.099");
  EXPECT_STREQ(support::UC::doubleToString(1.996, 2, buffer, sizeof buffer, 1e-15, 1e15), "1.9");
}

TEST(DoubleToString, SmallBuffers) {
  char buffer[16];
  EXPECT_EQ(support::UC::doubleToString(1.5, 1, buffer, sizeof buffer, 0, 1e15), nullptr);
  EXPECT_EQ(support::UC::doubleToString(1.5, 17, buffer, 2, 0, 1e15), nullptr);
  // The mantissa is cut so that the exponent still fits.
  ASSERT_NE(support::UC::doubleToString(1e20, 17, buffer, 10, 1e-15, 1e15), nullptr);
  EXPECT_STREQ(buffer, "1.000e+20");
  EXPECT_EQ(support::UC::doubleToString(1e20, 17, buffer, 6, 1e-15, 1e15), nullptr);
}

}  // namespace
