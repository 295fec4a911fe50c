/*
 * Checks the conversions of a 128-bit integer that stands for a decimal number, where the scale is
 * an argument of the call and not part of the value. The cases build a value with of(), or with a
 * conversion under test, and read it back through valueOf() or text(). Results too large for the
 * target give VELQOR_OVERFLOW, while bad arguments such as scale 39 give VELQOR_NOT_OK. Several
 * tests preload the output, so that a refused call can be seen to leave it alone.
 */
#include "Interfaces/VELQOR/Values/Fixed16.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/DecimalImages.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

__extension__ typedef __int128 int128;

// Splits the value into the low and high words the constructor takes, low first. The shift is done
// unsigned, so no sign bits are smeared in: -1 gives a low word of all ones and a high word of -1.
Fixed16 of(int128 value) {
  return Fixed16(std::uint64_t(value), std::int64_t(std::uint64_t((unsigned __int128)value >> 64)));
}

// Inverse of of(): the high word is shifted as unsigned, since shifting a negative value left is
// not defined in older C++ standards.
int128 valueOf(const Fixed16& fixed) {
  return int128((unsigned __int128)std::uint64_t(fixed.high()) << 64 | fixed.low());
}

// Needed because C++ has no 128-bit literals. Expects an optional minus and then digits only;
// nothing is validated, and the magnitude must fit before it is negated.
int128 parse128(const std::string& text) {
  int128 value = 0;
  const bool negative = text[0] == '-';
  for (std::size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// The string is cut by the indicator, the length without terminator. 64 characters leave room for
// 39 digits, sign, point and terminator.
std::string text(const Fixed16& fixed, int scale) {
  char buffer[64];
  long long indicator = 0;
  EXPECT_EQ(fixed.toString<char>(buffer, sizeof buffer, &indicator, true, scale, 0), VELQOR_OK);
  return std::string(buffer, std::size_t(indicator));
}

// Gives digit values, not characters, most significant first: "42" becomes {4, 2}.
std::vector<unsigned char> digitsOf(const char* text) {
  std::vector<unsigned char> digits;
  for (const char* p = text; *p != 0; ++p) {
    digits.push_back(static_cast<unsigned char>(*p - '0'));
  }
  return digits;
}

TEST(Fixed16, FromDigits) {
  struct Case {
    const char* digits;
    int exponent;
    bool round;
    VELQOR_Retcode expected;
    const char* value;
  };
  const std::string nines38(38, '9');
  const std::string digits39(39, '1');
  const std::string zeros39(39, '0');
  // The value is digits times 10^exponent, and rounding looks only at the first dropped digit: 9
  // at -2 is 0.09, whose tenths digit is 0, so it stays 0. The limit is 38 digits, not the 128-bit
  // range: 39 ones would fit the integer yet overflow. Leading zeros do not count.
  const Case cases[] = {
      {"5", -1, false, VELQOR_OK, "0"},
      {"5", -1, true, VELQOR_OK, "1"},
      {"9", -2, false, VELQOR_OK, "0"},
      {"9", -2, true, VELQOR_OK, "0"},
      {"12345", -2, true, VELQOR_OK, "123"},
      {"12355", -1, true, VELQOR_OK, "1236"},
      {"42", 3, false, VELQOR_OK, "42000"},
      {nines38.c_str(), 0, false, VELQOR_OK, nines38.c_str()},
      {digits39.c_str(), 0, false, VELQOR_OVERFLOW, nullptr},
      {"1", 38, false, VELQOR_OVERFLOW, nullptr},
      {zeros39.c_str(), 0, false, VELQOR_OK, "0"},
  };
  for (const Case& c : cases) {
    const std::vector<unsigned char> digits = digitsOf(c.digits);
    Fixed16 fixed;
    EXPECT_EQ(fixed.fromDigits(digits.data(), int(digits.size()), c.exponent, c.round), c.expected) << c.digits;
    // The overflow rows carry no value, because the content after a failure is not checked.
    if (c.value != nullptr) {
      EXPECT_EQ(text(fixed, 0), c.value) << c.digits;
    }
  }
  Fixed16 fixed;
  EXPECT_EQ(fixed.fromDigits(nullptr, -1, 0, false), VELQOR_NOT_OK);
}

// Decimal128 images from GCC's decimal type (where the compiler has it).
DecimalLibrary::BID_UINT128 gcc(long long coefficient, int exponent) {
  return test::bid128Image(coefficient, exponent);
}

TEST(Fixed16, FromBidAndFloatingPoint) {
  struct Case {
    DecimalLibrary::BID_UINT128 bid;
    int scale;
    bool round;
    const char* value;
  };
  // Halves round away from zero, so -0.5 becomes -1. The scale multiplies first: 123.45 at scale 1
  // is 1234.5 and rounds to 1235, and 7000 at scale 2 is 700000.
  const Case cases[] = {
      {gcc(5, -1), 0, true, "1"},     {gcc(-5, -1), 0, true, "-1"},       {gcc(-5, -1), 0, false, "0"},
      {gcc(4, -1), 0, true, "0"},     {gcc(12345, -2), 2, true, "12345"}, {gcc(12345, -2), 1, true, "1235"},
      {gcc(7, 3), 2, true, "700000"},
  };
  for (const Case& c : cases) {
    Fixed16 fixed;
    ASSERT_EQ(fixed.fromBid(c.bid, c.scale, c.round), VELQOR_OK) << c.value;
    EXPECT_EQ(valueOf(fixed), parse128(c.value)) << c.value;
  }
  // A 34-digit coefficient below 1 rounds by its first digit.
  Fixed16 fixed;
  // The exponent is stored with a bias of 6176, from bit 49 of the high word. At -34 the first of
  // the 34 digits is the tenths digit, so it alone decides the rounding.
  const DecimalLibrary::BID_UINT128 below{{0x378d8e63ffffffffULL, 0x1ed09bead87c0ULL | std::uint64_t(6176 - 34) << 49}};
  ASSERT_EQ(fixed.fromBid(below, 0, true), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), 1);
  const DecimalLibrary::BID_UINT128 further{
      {0x378d8e63ffffffffULL, 0x1ed09bead87c0ULL | std::uint64_t(6176 - 35) << 49}};
  // One exponent lower the tenths digit is 0, so the same coefficient rounds to 0.
  ASSERT_EQ(fixed.fromBid(further, 0, true), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), 0);
  EXPECT_EQ(fixed.fromBid(gcc(1, 0), 39, true), VELQOR_NOT_OK);

  // 123.456 at scale 2 is 12345.6, which rounds up instead of being cut to 12345.
  EXPECT_EQ(fixed.fromDouble(123.456, 2), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), 12346);
  EXPECT_EQ(fixed.fromFloat(-1.5f, 1), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), -15);
  // No number: NaN and infinity overflow, never 0 with OK.
  EXPECT_EQ(fixed.fromDouble(std::numeric_limits<double>::quiet_NaN(), 2), VELQOR_OVERFLOW);
  EXPECT_EQ(fixed.fromDouble(std::numeric_limits<double>::infinity(), 2), VELQOR_OVERFLOW);
  EXPECT_EQ(fixed.fromFloat(-std::numeric_limits<float>::infinity(), 2), VELQOR_OVERFLOW);
  EXPECT_EQ(fixed.fromDouble(1e40, 0), VELQOR_OVERFLOW);
}

TEST(Fixed16, FromOdbcNumericAndPacked) {
  SQL_NUMERIC_STRUCT numeric{};
  numeric.scale = 2;
  numeric.sign = 1;
  numeric.val[0] = 0x39;  // 12345
  numeric.val[1] = 0x30;
  Fixed16 fixed;
  // A source scale of 0x7fff takes the scale from the structure: 123.45 at scale 4 is 1234500.
  ASSERT_EQ(fixed.fromODBCNumeric(&numeric, 0x7fff, 4), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), 1234500);
  // Any explicit source scale, here 4, wins over the structure's 2: 1.2345 at scale 2 is cut to
  // 123.
  ASSERT_EQ(fixed.fromODBCNumeric(&numeric, 4, 2), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), 123);
  numeric.sign = 2;
  ASSERT_EQ(fixed.fromODBCNumeric(&numeric, 2, 2), VELQOR_OK);
  EXPECT_EQ(valueOf(fixed), -12345);
  // Sets the top bit of the little-endian 128-bit magnitude, which a signed value cannot hold.
  numeric.val[15] = 0x80;
  EXPECT_EQ(fixed.fromODBCNumeric(&numeric, 2, 2), VELQOR_OVERFLOW);

  struct Case {
    std::vector<unsigned char> bytes;
    int sourceScale, scale;
    VELQOR_Retcode expected;
    long long value;
  };
  // Two digits per byte, with the sign in the last half byte: C is plus, D is minus. A bad sign
  // (9) leaves 0, a bad digit (A) leaves the preloaded 99, and all-zero bytes are accepted as 0.
  const Case cases[] = {
      {{0x12, 0x34, 0x5C}, 0, 0, VELQOR_OK, 12345}, {{0x00, 0x00, 0x7D}, 0, 0, VELQOR_OK, -7},
      {{0x12, 0x34, 0x59}, 0, 0, VELQOR_NOT_OK, 0}, {{0x12, 0x3A, 0x5C}, 0, 0, VELQOR_NOT_OK, 99},
      {{0x12, 0x34, 0x5C}, 2, 0, VELQOR_OK, 123},   {{0x00, 0x00}, 0, 0, VELQOR_OK, 0},
      {{0x01, 0x5C}, 0, 3, VELQOR_OK, 15000},
  };
  for (const Case& c : cases) {
    Fixed16 packed = of(99);
    EXPECT_EQ(packed.fromPackedDecimal(c.bytes.data(), long(c.bytes.size()), c.sourceScale, c.scale), c.expected);
    EXPECT_EQ(valueOf(packed), c.value);
  }
  EXPECT_EQ(fixed.fromPackedDecimal(nullptr, -1, 0, 0), VELQOR_NOT_OK);
}

TEST(Fixed16, DigitsAndWidening) {
  unsigned char digits[Fixed16::DigitBufferSize];
  EXPECT_EQ(of(0).getDigits(digits), 1);
  EXPECT_EQ(digits[0], 0);
  // 2^127 - 1 has 39 digits, one more than fromDigits accepts, so the digit buffer must hold 39.
  const int128 max = int128((unsigned __int128)(-1) >> 1);
  EXPECT_EQ(of(max).getDigits(digits), 39);
  EXPECT_EQ(of(-max).getDigits(digits), 39);

  Fixed16 wide;
  wide.fromFixed8(Fixed8{-5});
  EXPECT_EQ(valueOf(wide), -5);
  // Little-endian -2 in 96 bits; widening must extend the sign into the upper bytes.
  const unsigned char twelve[12] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  wide.fromFixed12(Fixed12::fromBytes(twelve));
  EXPECT_EQ(valueOf(wide), -2);
}

TEST(Fixed16, ToDecimal128) {
  struct Case {
    const char* value;
    int scale;
    const char* expected;  // the Decimal's fixed text
    int exponent;
  };
  // Trailing zeros after the point are dropped: 1200 at scale 2 becomes 12 with exponent 0, but
  // zero keeps exponent -5. In the last row the carry makes the coefficient 10^34 at exponent 1,
  // which is reduced to 1 at exponent 35.
  const Case cases[] = {
      {"1200", 2, "12", 0},
      {"-1200", 2, "-12", 0},
      {"0", 5, "0", -5},
      // 38 digits: rounded to 34, half up by the 35th digit.
      {"12345678901234567890123456789012345678", 0, "12345678901234567890123456789012350000", 4},
      {"12345678901234567890123456789012344999", 0, "12345678901234567890123456789012340000", 4},
      // 34 nines and a 5 round up to 10^34, held as one digit at exponent 34.
      {"99999999999999999999999999999999995", 0, "100000000000000000000000000000000000", 35},
  };
  for (const Case& c : cases) {
    unsigned char bytes[16];
    ASSERT_EQ(of(parse128(c.value)).toBID(bytes, c.scale), VELQOR_OK) << c.value;
    const Decimal decimal = Decimal::fromBytes(bytes);
    // One extra character takes the terminator that toFixedString writes; pop_back removes it
    // before comparing.
    std::string out(std::size_t(decimal.fixedStringLength()) + 1, '\0');
    decimal.toFixedString(out.data());
    out.pop_back();
    EXPECT_EQ(out, c.expected) << c.value;
    EXPECT_EQ(decimal.exponent(), c.exponent) << c.value;
  }
  // The DPD and decimal64 forms go through the same decimal128.
  unsigned char dpd[8];
  ASSERT_EQ(of(123).toDPD64(dpd, 0), VELQOR_OK);
  std::uint64_t word = 0;
  std::memcpy(&word, dpd, 8);
  EXPECT_EQ(word, 0x22380000000000A3ULL);
  unsigned char small[8];
  ASSERT_EQ(of(-75).toSmallDecimal(small, 1), VELQOR_OK);
  const std::uint64_t gccSmall = test::bid64Image(-75, -1);
  EXPECT_EQ(std::memcmp(small, &gccSmall, 8), 0);
  EXPECT_EQ(of(1).toBID(small, 39), VELQOR_NOT_OK);
}

TEST(Fixed16, ToOdbcNumericAndFloatingPoint) {
  SQL_NUMERIC_STRUCT numeric{};
  // The target scale is read from the structure, so it must be set before the call.
  numeric.scale = 4;
  ASSERT_EQ(of(-12345).to(numeric, 2), VELQOR_OK);
  EXPECT_EQ(numeric.precision, 38);
  EXPECT_EQ(numeric.sign, 0);
  EXPECT_EQ(numeric.val[0] | numeric.val[1] << 8 | numeric.val[2] << 16, 1234500);
  // 123.99 at scale 0 is cut to 123 and still answers OK, unlike the integer targets, which report
  // VELQOR_DATA_TRUNC.
  numeric.scale = 0;
  ASSERT_EQ(of(12399).to(numeric, 2), VELQOR_OK);
  EXPECT_EQ(numeric.val[0], 123);

  double d = 0;
  ASSERT_EQ(of(12345).to(d, 2), VELQOR_OK);
  EXPECT_EQ(d, 123.45);
  // 1e-38 lies below the smallest normal float and is refused with the 7 untouched; 2e-38 lies
  // above it, and an exact zero is accepted.
  float f = 7;
  EXPECT_EQ(of(1).to(f, 38), VELQOR_OVERFLOW);
  EXPECT_EQ(f, 7);
  EXPECT_EQ(of(2).to(f, 38), VELQOR_OK);
  EXPECT_EQ(of(0).to(f, 38), VELQOR_OK);
  EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(of(1).to(d, 39), VELQOR_NOT_OK);
}

TEST(Fixed16, ToIntegers) {
  struct Case {
    int128 value;
    int scale;
    VELQOR_Retcode expected;
    int out;
  };
  // The range is tested after scaling, so 1270 at scale 1 fits as 127. Lost fraction digits are
  // cut toward zero: -1.5 gives -1 with VELQOR_DATA_TRUNC.
  const Case cases[] = {
      {127, 0, VELQOR_OK, 127},     {128, 0, VELQOR_OVERFLOW, 0}, {130, 0, VELQOR_OVERFLOW, 0},
      {139, 0, VELQOR_OVERFLOW, 0}, {-128, 0, VELQOR_OK, -128},   {-15, 1, VELQOR_DATA_TRUNC, -1},
      {9, 1, VELQOR_DATA_TRUNC, 0}, {1270, 1, VELQOR_OK, 127},
  };
  for (const Case& c : cases) {
    signed char out = 99;
    EXPECT_EQ(of(c.value).to(out, c.scale), c.expected);
    EXPECT_EQ(out, c.expected == VELQOR_OVERFLOW ? 99 : c.out);
  }
  long long big = 0;
  EXPECT_EQ(of(parse128("-9223372036854775808")).to(big, 0), VELQOR_OK);
  EXPECT_EQ(big, std::numeric_limits<long long>::min());
  // Scaled down this is 2^63, one more than the largest long long.
  EXPECT_EQ(of(parse128("92233720368547758080")).to(big, 1), VELQOR_OVERFLOW);
}

TEST(Fixed16, ToString) {
  struct Case {
    int128 value;
    int scale;
    long long size;
    bool terminate;
    VELQOR_Retcode expected;
    const char* text;
    long long indicator;
  };
  // "-0.005" needs 7 characters with its terminator. With 6 the text is cut to 5, yet the
  // indicator still reports the full length of 6; without a terminator 6 are enough.
  const Case cases[] = {
      {-5, 3, 7, true, VELQOR_OK, "-0.005", 6},  {-5, 3, 6, true, VELQOR_DATA_TRUNC, "-0.00", 6},
      {-5, 3, 6, false, VELQOR_OK, "-0.005", 6}, {1500, 3, 10, true, VELQOR_OK, "1.500", 5},
      {0, 2, 10, true, VELQOR_OK, "0.00", 4},    {42, 0, 10, true, VELQOR_OK, "42", 2},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // The filler makes a missing terminator visible.
    std::memset(buffer, 'x', sizeof buffer);
    long long indicator = 0;
    EXPECT_EQ(of(c.value).toString<char>(buffer, c.size, &indicator, c.terminate, c.scale, 0), c.expected);
    EXPECT_EQ(indicator, c.indicator);
    EXPECT_EQ(std::string(buffer, std::strlen(c.text)), c.text);
    if (c.terminate) {
      EXPECT_EQ(buffer[std::min<long long>(c.size - 1, long(std::strlen(c.text)))], '\0');
    }
  }
  char wide[8];
  long long indicator = 0;
  // Size and indicator count bytes: three 2-byte characters give 6, and the terminator fills the
  // 8. The last argument 1 puts the high byte first, 0 the low byte.
  ASSERT_EQ(of(15).toString<unsigned short>(wide, 8, &indicator, true, 1, 1), VELQOR_OK);
  const unsigned char expected[8] = {0x00, 0x31, 0x00, 0x2E, 0x00, 0x35, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(wide, expected, 8), 0);
  EXPECT_EQ(indicator, 6);
  char quad[12];
  ASSERT_EQ(of(-1).toString<unsigned int>(quad, 12, &indicator, true, 0, 0), VELQOR_OK);
  EXPECT_EQ(indicator, 8);
  EXPECT_EQ(quad[0], '-');
  EXPECT_EQ(quad[4], '1');
}

TEST(Fixed16, MoreDigitsThanAndTrace) {
  // Zero counts as one digit.
  EXPECT_TRUE(of(0).hasMoreDigitThan(0));
  EXPECT_FALSE(of(999).hasMoreDigitThan(3));
  EXPECT_FALSE(of(-999).hasMoreDigitThan(3));
  EXPECT_TRUE(of(1000).hasMoreDigitThan(3));
  // 10^20 has 21 digits and needs the high word as well.
  EXPECT_TRUE(of(parse128("100000000000000000000")).hasMoreDigitThan(20));
  EXPECT_FALSE(of(1).hasMoreDigitThan(39));
  EXPECT_TRUE(Fixed8{0}.hasMoreDigitThan(0));
  EXPECT_FALSE(Fixed8{-999}.hasMoreDigitThan(3));
  EXPECT_TRUE(Fixed8{1000}.hasMoreDigitThan(3));
  EXPECT_FALSE(Fixed8{1000}.hasMoreDigitThan(19));

  // The trace form is the bare integer, as no scale is known there.
  mion::basic_ostringstream<char> trace(mion::allocator::global_allocator());
  trace << of(1234) << "|" << of(-5) << "|" << Fixed8{-42};
  EXPECT_EQ(std::string(trace.str().c_str()), "1234|-5|-42");
}

}  // namespace
}  // namespace VELQOR
