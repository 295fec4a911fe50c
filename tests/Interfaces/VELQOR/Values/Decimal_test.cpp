/*
 * Checks the decimal type by feeding it texts, doubles, floats, packed bytes or raw 128-bit words
 * and comparing the digits, exponent, sign, return code and converted forms that come out.
 * Expected figures come from vector tables, hand-worked bit images, a second encoder or
 * from_chars. Where the parser would change the representation, tests build the two words
 * themselves, with the exponent plus 6176 placed from bit 49 of the high word and the sign in bit
 * 63. Output variables often start with a marker value, so that a failed conversion can be seen to
 * leave them alone.
 */
#include "Interfaces/VELQOR/Values/Decimal.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "Interfaces/VELQOR/Values/DecimalImages.hpp"
#include "Interfaces/VELQOR/Values/DecimalLibrary.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

// The digits and exponent belong together after trailing zeros are removed: 1.50 would be "15"
// with exponent -1. The structs must stand before the include below, whose tables are made of
// them.
struct DecimalTextVector {
  const char* text;
  bool negative;
  const char* digits;  // normalized coefficient, "" for zero
  int exponent;
};
struct DecimalDoubleVector {
  double value;
  bool negative;
  const char* digits;
  int exponent;
};
struct DecimalRescaleVector {
  const char* text;
  // Number of fraction digits asked for; a scale of 2 must leave the exponent at -2.
  int scale;
  const char* digits;
  // Exponent after normalizing, which can be higher than the negated scale when the rescaled
  // coefficient ends in zeros.
  int exponent;
  // Set when the rescale must answer VELQOR_DATA_TRUNC instead of VELQOR_OK.
  bool inexact;
};

#include "data/decimal_vectors.inc"

// getDigits delivers digit values from 0 to 9, not characters, and returns how many it wrote. A
// zero has no digits and gives an empty text.
std::string digitsOf(const Decimal& value) {
  unsigned char digits[Decimal::MaxDigits + 4];
  const int n = value.getDigits(digits);
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += char('0' + digits[i]);
  }
  return text;
}

// Normalized digits and exponent, compared with the Python figures.
void expectValue(Decimal value, bool negative, const std::string& digits, int exponent, const std::string& what) {
  // The value is a copy, so removing its trailing zeros leaves the caller's decimal as it was.
  value.normalizeMantissa();
  EXPECT_EQ(digitsOf(value), digits) << what;
  // For a zero the exponent and sign are not compared; tests that care about them look at the
  // value directly.
  if (!digits.empty()) {
    EXPECT_EQ(value.exponent(), exponent) << what;
    EXPECT_EQ(value.isNegative(), negative) << what;
  }
}

// A failed parse is reported but does not stop the test, and the value is still returned.
Decimal parse(const char* text) {
  Decimal value;
  EXPECT_EQ(value.fromString(text), VELQOR_OK) << text;
  return value;
}

std::string simple(const Decimal& value) {
  char text[Decimal::MaxSimpleStringLength];
  value.toSimpleString(text);
  return text;
}

std::string fixed(const Decimal& value) {
  // The buffer is exactly the announced length plus the terminator. The 0x7f filling shows up in
  // the last place if toFixedString writes a shorter text than fixedStringLength promised.
  std::string text(std::size_t(value.fixedStringLength()) + 1, '\x7f');
  value.toFixedString(text.data());
  EXPECT_EQ(text.back(), '\0');
  text.pop_back();
  return text;
}

// The BID image of coefficient x 10^exponent (GCC's own where it has one).
Decimal gccImage(long long coefficient, int exponent) {
  const DecimalLibrary::BID_UINT128 image = test::bid128Image(coefficient, exponent);
  unsigned char bytes[16];
  std::memcpy(bytes, &image, 16);
  return Decimal::fromBytes(bytes);
}

TEST(DecimalLibraryBinding, ByValueWithRoundingAndStatusArguments) {
  // 0.1 is 0.1000000000000000055511151231257827021181583404541015625: the
  // library must round it to 34 digits and report inexact.
  unsigned status = 0xFF;
  const DecimalLibrary::BID_UINT128 tenth = DecimalLibrary::internal_binary64_to_bid128(0.1, status);
  // The status started as 0xFF, so equality with the single inexact flag shows that the call
  // replaces the word and does not add bits to it.
  EXPECT_EQ(status, DecimalLibrary::StatusInexact);
  // Shifted right by 49, this word gives 6142, and 6142 - 6176 is -34: a coefficient of 34 digits
  // for a value just above 0.1.
  EXPECT_EQ(tenth.w[1], 0x2ffc314dc6448d93ULL);
  EXPECT_EQ(tenth.w[0], 0x3986922312364ce3ULL);
  // Quantizing 34 digits to exponent 10 cannot be represented: invalid.
  const DecimalLibrary::BID_UINT128 quantum{{1, std::uint64_t(6176 - 1) << 49}};
  const DecimalLibrary::BID_UINT128 huge{{0x378d8e63ffffffffULL, 0x304000000000000ULL | (std::uint64_t(6176) << 49)}};
  (void)DecimalLibrary::internal_bid128_quantize(huge, quantum, status);
  EXPECT_EQ(status & DecimalLibrary::StatusInvalid, DecimalLibrary::StatusInvalid);
  // Narrowing an exponent of 400 overflows decimal64.
  const DecimalLibrary::BID_UINT128 big{{1, std::uint64_t(6176 + 400) << 49}};
  (void)DecimalLibrary::internal_bid128_to_bid64(big, status);
  // Masked, because under IEEE 754 an overflow raises the inexact flag too.
  EXPECT_EQ(status & DecimalLibrary::StatusOverflow, DecimalLibrary::StatusOverflow);
}

TEST(Decimal, TextAgainstPythonDecimal) {
  for (const DecimalTextVector& v : TextVectors) {
    expectValue(parse(v.text), v.negative, v.digits, v.exponent, v.text);
  }
}

TEST(Decimal, TextImagesMatchGccDecimal128) {
  // Comparing raw words is stricter than comparing values: 12345 x 10^-2 must not come out as
  // 123450 x 10^-3.
  EXPECT_EQ(parse("123.45").high(), gccImage(12345, -2).high());
  EXPECT_EQ(parse("123.45").low(), gccImage(12345, -2).low());
  EXPECT_EQ(parse("-7E300").high(), gccImage(-7, 300).high());
}

TEST(Decimal, TextForms) {
  struct Case {
    const char* text;
    VELQOR_Retcode expected;
    const char* digits;
    int exponent;
    bool negative;
  };
  // One digit more than the 34 a coefficient can hold. In the integer part this is an overflow,
  // whereas surplus fraction digits are cut.
  const std::string thirtyFive(35, '7');
  // The exponent field runs from 0 to 12287, which after subtracting 6176 gives -6176 to 6111.
  // 1.5E-6176 would need 15 x 10^-6177 and is refused, not rounded. Blanks matter by position: one
  // may follow the mantissa or a bare "E", but "12E 3" fails. Note also that "-0.0" keeps its sign
  // while "-0" does not.
  const Case cases[] = {
      {" -12.50 ", VELQOR_OK, "125", -1, true},
      {".5E2", VELQOR_OK, "5", 1, false},
      {"1.000", VELQOR_OK, "1", 0, false},
      // A text without a digit in its mantissa is no number, not 0.
      {"E5", VELQOR_NOT_OK, "", 0, false},
      {"+ ", VELQOR_NOT_OK, "", 0, false},
      {".E1", VELQOR_NOT_OK, "", 0, false},
      {"0E5", VELQOR_OK, "", 5, false},
      {".", VELQOR_NOT_OK, "", 0, false},
      {"-0.0", VELQOR_OK, "", 0, true},
      {"-0", VELQOR_OK, "", 0, false},
      {"1E ", VELQOR_OK, "1", 0, false},
      {"1E+ ", VELQOR_OK, "1", 0, false},
      {"12 E3", VELQOR_OK, "12", 3, false},
      {"1E", VELQOR_NOT_OK, "", 0, false},
      {"1E+", VELQOR_NOT_OK, "", 0, false},
      {"12E 3", VELQOR_NOT_OK, "", 0, false},
      {"1x2.5", VELQOR_NOT_OK, "", 0, false},
      {"", VELQOR_NOT_OK, "", 0, false},
      {thirtyFive.c_str(), VELQOR_OVERFLOW, "", 0, false},
      {"1E6111", VELQOR_OK, "1", 6111, false},
      {"1E6112", VELQOR_OVERFLOW, "", 0, false},
      {"1E99999", VELQOR_OVERFLOW, "", 0, false},
      {"1E-6176", VELQOR_OK, "1", -6176, false},
      {"1.5E-6176", VELQOR_OVERFLOW, "", 0, false},
      // 40 fraction digits: the first 34 stay, the rest is cut.
      {"0.1234567890123456789012345678901234567899", VELQOR_OK, "1234567890123456789012345678901234", -34, false},
      // Zeros in front of the first fraction digit do not use up the 34.
      {"-0.000000000000000000000000000000000000000012", VELQOR_OK, "12", -42, true},
      {"0.00000000000000000000000000000000000000001234567890123456789012345678901234567", VELQOR_OK,
       "1234567890123456789012345678901234", -74, false},
  };
  for (const Case& c : cases) {
    Decimal value;
    EXPECT_EQ(value.fromString(c.text), c.expected) << c.text;
    if (c.expected == VELQOR_OK) {
      // Read without normalizing, so these lines see the exact coefficient and exponent the parser
      // stored, such as 1 and 0 for "1.000".
      EXPECT_EQ(digitsOf(value), c.digits) << c.text;
      EXPECT_EQ(value.exponent(), c.exponent) << c.text;
      EXPECT_EQ(value.isNegative(), c.negative) << c.text;
    }
  }
}

TEST(Decimal, ParsingIgnoresTheProcessLocale) {
  // A decimal comma locale, when the system has one, must change nothing.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned earlier.
  const std::string saved = previous != nullptr ? previous : "C";
  // If the locale is not installed, the call changes nothing and the test runs under the current
  // one.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  double out = 0;
  EXPECT_EQ(parse("12.5").to(out), VELQOR_OK);
  EXPECT_EQ(out, 12.5);
  // The locale belongs to the whole process, so it has to be put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Decimal, FromDoubleAgainstPython) {
  for (const DecimalDoubleVector& v : DoubleVectors) {
    // Starts as true so that the constructor must clear it itself on success.
    bool failed = true;
    const Decimal value(v.value, failed);
    EXPECT_FALSE(failed) << v.value;
    expectValue(value, v.negative, v.digits, v.exponent, std::to_string(v.value));
  }
}

TEST(Decimal, FromDoubleAndFloatSpecialValues) {
  bool failed = true;
  const Decimal one(1.0, failed);
  EXPECT_FALSE(failed);
  // A double is taken with 17 fraction digits and the zeros are kept: 1.0 becomes 10^17 x 10^-17.
  // For 0.1 the 17th fraction digit is the 1 that comes from its binary error.
  EXPECT_EQ(digitsOf(one), "100000000000000000");
  EXPECT_EQ(one.exponent(), -17);
  const Decimal tenth(0.1, failed);
  EXPECT_EQ(digitsOf(tenth), "10000000000000001");
  EXPECT_EQ(tenth.exponent(), -17);

  Decimal kept = parse("42");
  kept = Decimal(std::numeric_limits<double>::quiet_NaN(), failed);
  EXPECT_TRUE(failed);
  // An infinity is refused like a NaN, never stored as the NULL pattern.
  const Decimal before = parse("42");
  Decimal infinite = before;
  infinite = Decimal(std::numeric_limits<double>::infinity(), failed);
  EXPECT_TRUE(failed);

  const Decimal oneAndHalf(1.5f, failed);
  EXPECT_FALSE(failed);
  // A float is taken with seven fraction digits: 1.5 becomes 15000000 x 10^-7.
  EXPECT_EQ(digitsOf(oneAndHalf), "15000000");
  EXPECT_EQ(oneAndHalf.exponent(), -7);
  const Decimal tenthF(0.1f, failed);
  EXPECT_EQ(digitsOf(tenthF), "1000000");
  // Seven fraction digits of 1e30 need more than 34 digits: refused.
  const Decimal tooLarge(1e30f, failed);
  EXPECT_TRUE(failed);
  // A refused value must not pass for NULL either.
  EXPECT_FALSE(tooLarge.isNull());
}

TEST(Decimal, DigitCount) {
  struct Case {
    std::uint64_t high, low;
    std::int64_t expected;
  };
  // The result is the number of powers of ten strictly below the value, so an exact power counts
  // one less than its written digits: 10 gives 1 and 11 gives 2. The pair {1, 0} is 2^64, which
  // has 20 digits.
  const Case cases[] = {{0, 0, 0},
                        {0, 1, 0},
                        {0, 9, 1},
                        {0, 10, 1},
                        {0, 11, 2},
                        {0, 10000000000000000000ULL, 19},
                        {0, 10000000000000000001ULL, 20},
                        {1, 0, 20},
                        // 10^34 - 1
                        {0x1ed09bead87c0ULL, 0x378d8e63ffffffffULL, 34}};
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal::getDigitCount(c.high, c.low), c.expected) << c.low;
  }
}

TEST(Decimal, PackedDecimal) {
  struct Case {
    std::vector<unsigned char> bytes;
    int precision, scale;
    bool ok;
    const char* fixedText;
  };
  // Each byte holds two digits, and the last half byte is the sign: C is plus, B and D are minus,
  // 9 is refused. Half bytes above 9 are refused as digits, but a surplus leading one is ignored,
  // as the F in F1 2C with precision 2. Three zero bytes pass as 0 although their sign half byte
  // is 0.
  const Case cases[] = {
      {{0x12, 0x34, 0x5C}, 5, 2, true, "123.45"},
      {{0x12, 0x34, 0x5D}, 5, 2, true, "-123.45"},
      {{0x12, 0x34, 0x5B}, 5, 2, true, "-123.45"},
      {{0x12, 0x34, 0x59}, 5, 2, false, nullptr},
      {{0x1A, 0x34, 0x5C}, 5, 2, false, nullptr},
      {{0x12, 0x34, 0xAC}, 5, 2, false, nullptr},
      {{0x00, 0x00, 0x00}, 5, 2, true, "0"},
      {{0xF1, 0x2C}, 2, 0, true, "12"},
      {{0x7C}, 1, 0, true, "7"},
      {{0xA0}, 1, 0, false, nullptr},
      // 35 digits do not fit the coefficient.
      {std::vector<unsigned char>(17, 0x99), 35, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    Decimal value;
    EXPECT_EQ(value.fromPackedDecimal(c.bytes.data(), c.bytes.size(), c.precision, c.scale), c.ok);
    if (c.ok) {
      EXPECT_EQ(fixed(value), c.fixedText);
    }
  }
  Decimal zero;
  const unsigned char signedZero[] = {0x00, 0x00, 0x0C};
  ASSERT_TRUE(zero.fromPackedDecimal(signedZero, 3, 5, 2));
  // Zero keeps the scale of its field as exponent -2.
  EXPECT_EQ(zero.exponent(), -2);
  EXPECT_FALSE(zero.fromPackedDecimal(nullptr, 3, 5, 2));
  EXPECT_FALSE(zero.fromPackedDecimal(signedZero, 0, 5, 2));
}

TEST(Decimal, RescaleAgainstPython) {
  for (const DecimalRescaleVector& v : RescaleVectors) {
    Decimal value = parse(v.text);
    EXPECT_EQ(value.rescale(v.scale), v.inexact ? VELQOR_DATA_TRUNC : VELQOR_OK) << v.text;
    // Must come before expectValue is consulted for the normalized form: rescaling fixes the
    // exponent at the negated scale even if the coefficient then ends in zeros.
    EXPECT_EQ(value.exponent(), -v.scale) << v.text;
    expectValue(value, v.text[0] == '-', v.digits, v.exponent, v.text);
  }
  Decimal wide = parse("1234567890123456789012345678901234");
  // Two more fraction digits would make 36 digits. The refusal must leave the coefficient and
  // exponent untouched, as the next lines check.
  EXPECT_EQ(wide.rescale(2), VELQOR_OVERFLOW);
  EXPECT_EQ(digitsOf(wide), "1234567890123456789012345678901234");
  EXPECT_EQ(wide.exponent(), 0);
}

TEST(Decimal, NormalizeMantissa) {
  Decimal value;
  ASSERT_EQ(value.fromString("1.2300"), VELQOR_OK);
  // Built from raw words because the parser drops trailing fraction zeros. Normalizing -12300 x
  // 10^-4 removes two zeros and raises the exponent by two, to -123 x 10^-2.
  value = Decimal(12300, std::uint64_t(6176 - 4) << 49 | std::uint64_t(1) << 63);
  value.normalizeMantissa();
  EXPECT_EQ(digitsOf(value), "123");
  EXPECT_EQ(value.exponent(), -2);
  EXPECT_TRUE(value.isNegative());
  Decimal zero(0, std::uint64_t(6176 - 3) << 49);
  zero.normalizeMantissa();
  // A zero coefficient has no last nonzero digit to stop at, so its exponent stays as it is.
  EXPECT_EQ(zero.exponent(), -3);
}

TEST(Decimal, Texts) {
  struct Case {
    Decimal value;
    const char* simple;
    const char* fixedText;
  };
  const std::uint64_t bias = 6176;
  // The simple form puts the point before the first digit, so its exponent is the digit count plus
  // the stored one: 12345 x 10^-2 has 5 - 2 = 3. Trailing zeros of the coefficient stay in both
  // forms. The special patterns give words instead of digits, and two different ones read as
  // "null".
  const Case cases[] = {
      {Decimal(12345, (bias - 2) << 49), "0.12345E3", "123.45"},
      {Decimal(1, (bias - 3) << 49), "0.1E-2", "0.001"},
      {Decimal(12300, (bias - 2) << 49), "0.12300E3", "123.00"},
      {Decimal(123, (bias - 5) << 49), "0.123E-2", "0.00123"},
      {Decimal(0, (bias - 2) << 49 | 1ULL << 63), "-0", "-0"},
      {Decimal(0, (bias + 5) << 49), "0", "0"},
      {Decimal(5, (bias - 1) << 49 | 1ULL << 63), "-0.5E0", "-0.5"},
      {Decimal(5, (bias + 3) << 49), "0.5E4", "5000"},
      {Decimal(0, 0x6000000000000000ULL), "inf", "inf"},
      {Decimal(0, 0x7800000000000000ULL), "null", "null"},
      {Decimal(0, 0x7C00000000000000ULL), "null", "null"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simple(c.value), c.simple);
    EXPECT_EQ(fixed(c.value), c.fixedText);
    mion::basic_ostringstream<char> stream(mion::allocator::global_allocator());
    c.value.toFixedString(stream);
    // The stream overload has to agree with the buffer overload.
    EXPECT_EQ(std::string(stream.str().c_str()), c.fixedText);
  }
  mion::basic_ostringstream<char> trace(mion::allocator::global_allocator());
  trace << Decimal(0, (bias - 2) << 49) << "|" << Decimal(12345, (bias - 2) << 49);
  // The stream operator shows the exponent of a zero, "0.E-2", which the simple form drops.
  EXPECT_EQ(std::string(trace.str().c_str()), "0.E-2|0.12345E3");
}

TEST(Decimal, InterchangeEncodings) {
  // DPD images worked out by hand from the declet table: 1, 123, -7.5.
  struct Case {
    const char* text;
    std::uint64_t dpd64;
  };
  // The exponent plus 398 has its low eight bits from bit 50: 398 ends in 0x8E for 1 and 123, 397
  // in 0x8D for -7.5. The lowest ten bits hold three digits, so 123 becomes 0xA3 and 75 stays
  // 0x75.
  const Case cases[] = {{"1", 0x2238000000000001ULL}, {"123", 0x22380000000000A3ULL}, {"-7.5", 0xA234000000000075ULL}};
  for (const Case& c : cases) {
    const Decimal value = parse(c.text);
    unsigned char out[8];
    ASSERT_EQ(value.toDPD64(out), VELQOR_OK);
    std::uint64_t word = 0;
    std::memcpy(&word, out, 8);
    EXPECT_EQ(word, c.dpd64) << c.text;
    Decimal back;
    ASSERT_EQ(back.fromDPD64(out), VELQOR_OK);
    EXPECT_EQ(fixed(back), fixed(value));
  }
  // decimal128 DPD of 1 and the round trip of a 34-digit value.
  unsigned char dpd[16];
  parse("1").toDPD128(dpd);
  std::uint64_t words[2];
  std::memcpy(words, dpd, 16);
  // The low word comes first in the bytes, so the second word carries the sign and exponent.
  EXPECT_EQ(words[1], 0x2208000000000000ULL);
  EXPECT_EQ(words[0], 1ULL);
  const Decimal wide = parse("-1234567890123456789012345678.901234");
  wide.toDPD128(dpd);
  Decimal back;
  back.fromDPD128(dpd);
  // Equal words prove that the exponent and the exact coefficient survived, not just the numeric
  // value.
  EXPECT_EQ(back.low(), wide.low());
  EXPECT_EQ(back.high(), wide.high());

  // The small decimal form is decimal64 BID: GCC's image of 1.5.
  unsigned char small[8];
  ASSERT_EQ(parse("1.5").toSmallDecimal(small), VELQOR_OK);
  const std::uint64_t gcc = test::bid64Image(15, -1);
  EXPECT_EQ(std::memcmp(small, &gcc, 8), 0);
  Decimal fromSmall;
  fromSmall.fromSmallDecimal(small);
  EXPECT_EQ(fixed(fromSmall), "1.5");

  unsigned char untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // decimal64 cannot hold 10^400; the first byte of the buffer shows that a refused conversion
  // does not begin to write.
  EXPECT_EQ(Decimal(1, std::uint64_t(6176 + 400) << 49).toDPD64(untouched), VELQOR_OVERFLOW);
  EXPECT_EQ(untouched[0], 1);
  // 20 digits round to 16, not reported.
  ASSERT_EQ(parse("12345678901234567890").toSmallDecimal(small), VELQOR_OK);
  fromSmall.fromSmallDecimal(small);
  // The first 16 digits end in 6 and the rest, 7890, rounds them up to 1234567890123457, followed
  // by four zeros.
  EXPECT_EQ(fixed(fromSmall), "12345678901234570000");
}

// VELQOR_OK and VELQOR_DATA_TRUNC both deliver a value; with other codes the target must still
// hold 99, so the value argument is then ignored.
template <class T>
void expectInteger(const char* text, VELQOR_Retcode expected, long long value) {
  T out = T(99);
  EXPECT_EQ(parse(text).to(out), expected) << text;
  if (expected == VELQOR_OK || expected == VELQOR_DATA_TRUNC) {
    EXPECT_EQ(static_cast<long long>(out), value) << text;
  } else {
    EXPECT_EQ(out, T(99)) << text;
  }
}

TEST(Decimal, IntegerConversions) {
  expectInteger<unsigned char>("255", VELQOR_OK, 255);
  expectInteger<unsigned char>("256", VELQOR_OVERFLOW, 0);
  // 260 would wrap to 4 in eight bits, a plausible small number, so the range must be checked
  // before narrowing. 4294967300 does the same in 32 bits.
  expectInteger<unsigned char>("260", VELQOR_OVERFLOW, 0);
  expectInteger<signed char>("-128", VELQOR_OK, -128);
  expectInteger<signed char>("130", VELQOR_OVERFLOW, 0);
  expectInteger<unsigned int>("4294967300", VELQOR_OVERFLOW, 0);
  // For an unsigned target the sign alone is an overflow, while int below accepts the same text as
  // 0 with truncation.
  expectInteger<unsigned int>("-0.5", VELQOR_OVERFLOW, 0);
  expectInteger<int>("12.7", VELQOR_DATA_TRUNC, 12);
  expectInteger<int>("-0.5", VELQOR_DATA_TRUNC, 0);
  expectInteger<int>("5.00", VELQOR_OK, 5);  // trailing fraction zeros are dropped by the parser
  expectInteger<short>("-32768", VELQOR_OK, -32768);
  expectInteger<short>("3E4", VELQOR_OK, 30000);
  expectInteger<short>("4E4", VELQOR_OVERFLOW, 0);
  expectInteger<long long>("-9223372036854775808", VELQOR_OK, std::numeric_limits<long long>::min());
  expectInteger<long long>("9223372036854775808", VELQOR_OVERFLOW, 0);
  expectInteger<long long>("1E30", VELQOR_OVERFLOW, 0);
  // The helper compares as long long, where the largest unsigned value reads as -1.
  expectInteger<unsigned long long>("18446744073709551615", VELQOR_OK, -1);
  expectInteger<int>("0E-5", VELQOR_OK, 0);
  // 500 x 10^-2: fraction digits were there, even if zeros.
  int five = 0;
  EXPECT_EQ(Decimal(500, std::uint64_t(6176 - 2) << 49).to(five), VELQOR_DATA_TRUNC);
  EXPECT_EQ(five, 5);
  int untouched = 7;
  // The "inf" pattern answers overflow and the "null" pattern VELQOR_NOT_OK; neither may write to
  // the target.
  EXPECT_EQ(Decimal(0, 0x6000000000000000ULL).to(untouched), VELQOR_OVERFLOW);
  EXPECT_EQ(Decimal(0, 0x7C00000000000000ULL).to(untouched), VELQOR_NOT_OK);
  EXPECT_EQ(untouched, 7);
}

TEST(Decimal, DoubleConversion) {
  struct Case {
    const char* text;
    VELQOR_Retcode expected;
    double value;
  };
  const Case cases[] = {
      {"123.45", VELQOR_OK, 123.45},
      {"-0.1", VELQOR_OK, -0.1},
      {"0E7", VELQOR_OK, 0.0},
      {"1.7976931348623157E308", VELQOR_OK, 1.7976931348623157e308},
      // Too large for a double: overflow, never an infinity with OK.
      {"1E309", VELQOR_OVERFLOW, 0},
      {"-9E400", VELQOR_OVERFLOW, 0},
      {"1E-400", VELQOR_OK, 0.0},
  };
  for (const Case& c : cases) {
    double out = 42;
    EXPECT_EQ(parse(c.text).to(out), c.expected) << c.text;
    // A value too small for a double becomes 0 with VELQOR_OK, whereas one too large leaves the 42
    // in place.
    EXPECT_EQ(out, c.expected == VELQOR_OK ? c.value : 42) << c.text;
  }
  double out = 42;
  EXPECT_EQ(Decimal(0, 0x6000000000000000ULL).to(out), VELQOR_OVERFLOW);
  EXPECT_EQ(Decimal(0, 0x7000000000000000ULL).to(out), VELQOR_NOT_OK);
}

// The double the text path gives: the coefficient's digits and exponent read
// by from_chars (correctly rounded).
double doubleOfText(bool negative, std::uint64_t coefficient, int exponent) {
  const std::string text = (negative ? "-" : "") + std::to_string(coefficient) + "e" + std::to_string(exponent);
  double value = 0;
  // Does not depend on the locale. The inputs must stay within the range of a double, since
  // from_chars leaves the value unchanged otherwise.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Puts the parts into the two words unchanged, trailing zeros included. A 64-bit coefficient fits
// the low word, so the high word holds just sign and exponent.
Decimal decimalOf(bool negative, std::uint64_t coefficient, int exponent) {
  return Decimal(coefficient, (std::uint64_t(negative) << 63) | (std::uint64_t(6176 + exponent) << 49));
}

TEST(Decimal, DoubleOfTheUsualValueIsTheDoubleOfItsText) {
  // A double holds integers up to 2^53 and powers of ten up to 10^22 exactly, so a single
  // multiplication or division of the two rounds once and is correct. Beyond either limit an
  // operand may already be rounded: 2^53 + 1 is the first integer a double cannot hold.
  constexpr std::uint64_t Exact = std::uint64_t(1) << 53;
  struct Boundary {
    std::uint64_t coefficient;
    int exponent;
  };
  // Both sides of each limit of the direct path (coefficient 2^53, exponent
  // +-22), halfway-looking fractions and the largest DECIMAL(15,2).
  const Boundary boundaries[] = {
      {1, 0},
      {1, -22},
      {1, -23},
      {1, 22},
      {1, 23},
      {Exact - 1, 0},
      {Exact - 1, -22},
      {Exact - 1, 22},
      {Exact, 0},
      {Exact, -2},
      {Exact + 1, -2},
      {Exact - 1, -23},
      {5, -1},
      {15, -1},
      {25, -2},
      {1, -1},
      {3, -1},
      {7, -3},
      {999999999999999, -2},
      {999999999999999, -15},
      {123456789012345678ULL, -5},
      {1, -308},
      {17976931348623157ULL, 292},
      {9007199254740993ULL, -22},
  };
  for (const Boundary& b : boundaries) {
    for (const bool negative : {false, true}) {
      double out = 42;
      ASSERT_EQ(decimalOf(negative, b.coefficient, b.exponent).to(out), VELQOR_OK)
          << b.coefficient << "e" << b.exponent;
      // Exact equality is meant: a result off by one in the last bit fails.
      EXPECT_EQ(out, doubleOfText(negative, b.coefficient, b.exponent)) << b.coefficient << "e" << b.exponent;
    }
  }
  // A large random table: coefficients of every size up to 2^53 + some
  // beyond, exponents -25 to 25.
  std::mt19937_64 random(20261215);
  for (int i = 0; i < 400000; ++i) {
    // One to 56 bits, so the shift below stays between 8 and 63. Picking the width first gives
    // small coefficients as good a chance as large ones.
    const int bits = 1 + int(random() % 56);
    const std::uint64_t coefficient = random() >> (64 - bits);
    const int exponent = int(random() % 51) - 25;
    const bool negative = (random() & 1) != 0;
    // The shift can leave nothing but zero bits, most easily at small widths.
    if (coefficient == 0) continue;
    double out = 42;
    ASSERT_EQ(decimalOf(negative, coefficient, exponent).to(out), VELQOR_OK);
    // Stops at the first mismatch, and the fixed seed brings the same one back on the next run.
    ASSERT_EQ(out, doubleOfText(negative, coefficient, exponent)) << coefficient << "e" << exponent;
  }
}

}  // namespace
}  // namespace VELQOR
