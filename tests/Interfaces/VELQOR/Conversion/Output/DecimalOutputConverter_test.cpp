/*
 * Runs decimal values, type code 5, through the database-to-host conversion and compares return
 * code, indicator and the whole host buffer with literal bytes or with a reference computed here.
 * dec() builds the 16-byte wire value and column() the metadata, which the text and number tests
 * attach to the options before converting. Buffers start filled with 0xEE, so a byte written
 * beyond the result shows as a mismatch. The sweep and random tests share checkFixedScale, which
 * takes its expected text from fixedScaleReference. Conversions that must fail run inside raisedBy
 * and are matched by error code and part of the message.
 */
#include "Interfaces/VELQOR/Conversion/Output/DecimalOutputConverter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ConversionTestSupport.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"

namespace VELQOR::Conversion::test {
namespace {

// decimal128 BID of coefficient x 10^q (coefficients below 2^64 here).
Bytes dec(unsigned long long coefficient, int q, bool negative = false) {
  Bytes out(16);
  // The biased exponent starts at bit 49 of the high word and the sign is bit 63. For 123.45,
  // coefficient 12345 and q = -2 give 6174 << 49 = 0x303C000000000000. No coefficient bits go into
  // this word, hence the limit of 2^64.
  const unsigned long long high = (static_cast<unsigned long long>(q + 6176) << 49) | (negative ? 1ULL << 63 : 0);
  // Both words are copied in the machine's own byte order, low word first, so the result is the
  // little-endian wire form only on a little-endian machine.
  std::memcpy(out.data(), &coefficient, 8);
  std::memcpy(out.data() + 8, &high, 8);
  return out;
}

// The precision travels in length and the scale in fraction. Scale 0x7fff selects floating text in
// these tests, while a small scale fixes the number of fraction digits.
ValueMetaData column(int precision, std::uint32_t scale) {
  ValueMetaData meta;
  meta.typeCode = 5;
  meta.length = precision;
  meta.fraction = scale;
  return meta;
}

// One row of the text test. buffer is the complete expected host buffer, including the bytes the
// conversion must leave alone. indicator is the byte length of the full text without its
// terminator, even after a cut: "123.45" into 4 bytes leaves "123" and a NUL, but reports 6.
struct TextCase {
  const char* what;
  Bytes value;
  std::uint32_t scale;
  VELQOR_HostType host;
  std::int64_t size;
  bool terminate;
  Bytes buffer;
  std::int64_t indicator;
  VELQOR_Retcode rc;
};

TEST(DecimalOutputConverter, FixedScaleAndFloatingText) {
  const std::uint32_t none = 0x7fff;
  // Digits beyond the scale are cut, not rounded: 123.456 at scale 2 gives "123.45" and
  // DATA_TRUNC. At scale 0 the lost fraction is not reported, so 123.45 gives "123" with
  // VELQOR_OK. The sign follows the coefficient, not the printed digits: -0.4 at scale 0 is "-0",
  // while a negative zero prints as "0.00". Floating text stays in plain notation for 5E-60, 62
  // characters long, but takes an exponent for 1E70 and for 1E-70, which is written 0.1E-69.
  const TextCase cases[] = {
      {"123.45 s2", dec(12345, -2), 2, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("123.45"), 8), 6, VELQOR_OK},
      {"5 s2", dec(5, 0), 2, VELQOR_HOSTTYPE_ASCII, 6, true, padded(text0("5.00"), 6), 4, VELQOR_OK},
      {"123E2 s2", dec(123, 2), 2, VELQOR_HOSTTYPE_ASCII, 10, true, padded(text0("12300.00"), 10), 8, VELQOR_OK},
      {"-0.5 s2", dec(5, -1, true), 2, VELQOR_HOSTTYPE_ASCII, 6, true, padded(text0("-0.50"), 6), 5, VELQOR_OK},
      {"negative zero s2", dec(0, -3, true), 2, VELQOR_HOSTTYPE_ASCII, 6, true, padded(text0("0.00"), 6), 4, VELQOR_OK},
      {"123.456 s2 cut", dec(123456, -3), 2, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("123.45"), 8), 6,
       VELQOR_DATA_TRUNC},
      {"0.005 s2 cut", dec(5, -3), 2, VELQOR_HOSTTYPE_ASCII, 6, true, padded(text0("0.00"), 6), 4, VELQOR_DATA_TRUNC},
      {"12.00 s2", dec(1200, -2), 2, VELQOR_HOSTTYPE_ASCII, 6, true, text0("12.00"), 5, VELQOR_OK},
      {"123.45 s0", dec(12345, -2), 0, VELQOR_HOSTTYPE_ASCII, 5, true, padded(text0("123"), 5), 3, VELQOR_OK},
      {"-0.4 s0", dec(4, -1, true), 0, VELQOR_HOSTTYPE_ASCII, 4, true, padded(text0("-0"), 4), 2, VELQOR_OK},
      {"s2 into 4 bytes", dec(12345, -2), 2, VELQOR_HOSTTYPE_ASCII, 4, true, text0("123"), 6, VELQOR_DATA_TRUNC},
      {"s2 into 1 byte", dec(12345, -2), 2, VELQOR_HOSTTYPE_ASCII, 1, true, {0}, 6, VELQOR_DATA_TRUNC},
      {"s2 exact fit still ends in NUL", dec(12345, -2), 2, VELQOR_HOSTTYPE_ASCII, 7, false, text0("123.45"), 6,
       VELQOR_OK},
      {"s2 UCS2 BE",
       dec(5, 0),
       2,
       VELQOR_HOSTTYPE_UCS2_BE,
       12,
       true,
       {0, 0x35, 0, 0x2E, 0, 0x30, 0, 0x30, 0, 0, 0xEE, 0xEE},
       8,
       VELQOR_OK},
      {"s2 UCS4 LE",
       dec(5, 0),
       2,
       VELQOR_HOSTTYPE_UCS4_LE,
       20,
       true,
       {0x35, 0, 0, 0, 0x2E, 0, 0, 0, 0x30, 0, 0, 0, 0x30, 0, 0, 0, 0, 0, 0, 0},
       16,
       VELQOR_OK},
      {"floating 123.45", dec(12345, -2), none, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("123.45"), 8), 6,
       VELQOR_OK},
      {"floating 12300", dec(1230, 1), none, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("12300"), 8), 5, VELQOR_OK},
      {"floating -0.5", dec(5, -1, true), none, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("-0.5"), 8), 4, VELQOR_OK},
      {"floating 1E70", dec(1, 70), none, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("1E70"), 8), 4, VELQOR_OK},
      {"floating 1.2E71", dec(12, 70), none, VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("1.2E71"), 8), 6, VELQOR_OK},
      {"floating 0.1E-69", dec(1, -70), none, VELQOR_HOSTTYPE_ASCII, 10, true, padded(text0("0.1E-69"), 10), 7,
       VELQOR_OK},
      {"floating 5E-60", dec(5, -60), none, VELQOR_HOSTTYPE_ASCII, 64, true,
       padded(text0("0." + std::string(59, '0') + "5"), 64), 62, VELQOR_OK},
      {"floating zero", dec(0, -5, true), none, VELQOR_HOSTTYPE_ASCII, 4, false, padded({'0', 0}, 4), 1, VELQOR_OK},
      {"floating cut", dec(12345, -2), none, VELQOR_HOSTTYPE_ASCII, 6, true, text0("123.4"), 6, VELQOR_DATA_TRUNC},
      {"floating exact, no NUL", dec(12345, -2), none, VELQOR_HOSTTYPE_ASCII, 6, false, bytesOf("123.45"), 6,
       VELQOR_OK},
  };
  for (const TextCase& c : cases) {
    ValueMetaData meta = column(10, c.scale);
    ConversionOptions options = optionsFor(5, c.host, c.terminate);
    // The options hold only a pointer, so meta has to live until convert() has returned.
    options.columnMetaData = &meta;
    const Outcome out = convert(5, c.value, c.host, c.size, options);
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(out.indicator, c.indicator) << c.what;
    EXPECT_EQ(out.buffer, c.buffer) << c.what << ": " << std::string(out.buffer.begin(), out.buffer.end());
  }
}

// The fixed-scale text of coefficient x 10^q with s fraction digits, by the
// rule written out plainly: the integer digits (at least "0"), the point and
// exactly s digits, cut and not rounded. dropped: the coefficient has more
// than s fraction digits (DATA_TRUNC even where they are zeros).
std::string fixedScaleReference(unsigned long long c, int q, std::uint32_t s, bool negative, bool& dropped) {
  // Zero becomes an empty digit string, so no exponent zeros are appended to it and the fallback
  // in the return supplies a single "0": 0 x 10^3 is "0", not "0000".
  std::string digits = c == 0 ? "" : std::to_string(c);
  std::string integer;
  std::string fraction;
  if (q >= 0) {
    integer = digits.empty() ? "" : digits + std::string(std::size_t(q), '0');
  } else {
    // Leading zeros bring the string up to -q digits; otherwise the subtractions in the two substr
    // calls would wrap around. 5 x 10^-3 becomes "005", which splits into an empty integer part
    // and the fraction "005".
    if (digits.size() < std::size_t(-q)) {
      digits.insert(0, std::size_t(-q) - digits.size(), '0');
    }
    integer = digits.substr(0, digits.size() - std::size_t(-q));
    fraction = digits.substr(digits.size() - std::size_t(-q));
  }
  // Only the number of fraction digits counts, not their values: 1200 x 10^-3 at scale 2 prints
  // "1.20" and is still dropped. Scale 0 and a zero coefficient do not set it.
  dropped = s > 0 && c != 0 && q < 0 && std::uint32_t(-q) > s;
  // One call both cuts and fills: at scale 2 the fraction "005" shrinks to "00" and "5" grows to
  // "50".
  fraction.resize(s, '0');
  // The sign depends on the coefficient alone, so -1 x 10^-3 at scale 2 is "-0.00", although its
  // visible digits are all zero.
  return std::string(c != 0 && negative ? "-" : "") + (integer.empty() ? "0" : integer) + (s > 0 ? "." + fraction : "");
}

// Converts coefficient x 10^q at scale s into buffers around the text's
// length and checks buffer, indicator and return code against the reference.
void checkFixedScale(unsigned long long c, int q, std::uint32_t s, bool negative) {
  bool dropped = false;
  const std::string text = fixedScaleReference(c, q, s, negative, dropped);
  const std::int64_t length = std::int64_t(text.size());
  // These sizes step across the edges: room beyond the NUL, text with NUL, text alone, one byte
  // short, a single byte, and nothing. The text has at least one character, so length - 1 cannot
  // become negative.
  for (std::int64_t size : {length + 2, length + 1, length, length - 1, std::int64_t(1), std::int64_t(0)}) {
    for (bool terminate : {true, false}) {
      Bytes expected(std::size_t(size), 0xEE);
      // Zeros cover the text and one byte more, as far as the buffer reaches, and the text then
      // overwrites them. What stays zero is the NUL: "123.45" into 4 terminated bytes starts as
      // four zeros and ends as "123" plus NUL. Without the terminate option a NUL still follows
      // the text where a byte is left for it.
      std::fill_n(expected.begin(), std::min(length + 1, size), 0);
      const std::int64_t available = size - (terminate ? 1 : 0);
      // With size 0 and termination, available is -1. The clamp keeps the copy count at 0, and the
      // unclamped value still makes the return code DATA_TRUNC.
      const std::int64_t n = std::max<std::int64_t>(0, std::min(length, available));
      std::copy_n(text.begin(), n, expected.begin());
      const VELQOR_Retcode rc = length > available || dropped ? VELQOR_DATA_TRUNC : VELQOR_OK;
      ValueMetaData meta = column(38, s);
      ConversionOptions options = optionsFor(5, VELQOR_HOSTTYPE_ASCII, terminate);
      options.columnMetaData = &meta;
      const Outcome out = convert(5, dec(c, q, negative), VELQOR_HOSTTYPE_ASCII, size, options);
      const std::string what = text + " q" + std::to_string(q) + " s" + std::to_string(s) + " into " +
                               std::to_string(size) + (terminate ? " terminated" : "");
      // A failed ASSERT leaves only this function, so callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE to end the whole test at the first mismatch.
      ASSERT_EQ(out.rc, rc) << what;
      ASSERT_EQ(out.indicator, length) << what;
      ASSERT_EQ(out.buffer, expected) << what;
    }
  }
}

// Fixed-scale text over coefficients, exponents, scales, signs and buffers
// around the text's length.
TEST(DecimalOutputConverter, FixedScaleTextSweep) {
  // The largest coefficient, 2^64 - 1, has 20 digits. Exponents -19, -20 and -21 therefore leave
  // it one integer digit, none, and none with an extra leading zero in the fraction. The lists
  // give 1440 combinations, each tried with 12 buffer settings.
  const unsigned long long coefficients[] = {
      0, 1, 7, 99, 100, 12345, 999999999999999ULL, 1000000000000000000ULL, 18446744073709551615ULL};
  const int exponents[] = {-38, -21, -20, -19, -3, -2, -1, 0, 1, 3};
  const std::uint32_t scales[] = {0, 1, 2, 3, 18, 19, 20, 38};
  for (unsigned long long c : coefficients) {
    for (int q : exponents) {
      for (std::uint32_t s : scales) {
        for (bool negative : {false, true}) {
          ASSERT_NO_FATAL_FAILURE(checkFixedScale(c, q, s, negative));
        }
      }
    }
  }
}

// Random coefficients of every length from 1 to 20 digits (fixed seed), at
// every scale up to 40, mostly with the column's scale as exponent (the
// usual value) and otherwise a nearby one; powers of ten and their
// neighbours, where a digit count goes wrong first.
TEST(DecimalOutputConverter, FixedScaleTextOverRandomCoefficients) {
  std::mt19937_64 random(20261215);
  std::vector<unsigned long long> coefficients;
  unsigned long long power = 1;
  for (int digits = 1; digits <= 20; ++digits) {
    for (int i = 0; i < 40; ++i) {
      // power is 10^(digits - 1), so power + random() % (top + 1) covers exactly the numbers of
      // that length: for two digits, top is 89 and the result lies in 10 to 99. At 20 digits 9 *
      // power would overflow, so the range ends at 2^64 - 1 instead.
      const unsigned long long top = digits == 20 ? 18446744073709551615ULL - power : 9 * power - 1;
      coefficients.push_back(power + random() % (top + 1));
    }
    coefficients.push_back(power - 1);
    coefficients.push_back(power);
    coefficients.push_back(power + 1);
    // The last power kept is 10^19, because 10^20 does not fit into 64 bits.
    power = digits < 20 ? power * 10 : power;
  }
  for (unsigned long long c : coefficients) {
    // Each draw is a statement of its own, which fixes the order of the draws and with it the
    // cases the seed produces.
    const std::uint32_t s = std::uint32_t(random() % 41);
    const bool negative = random() % 2 == 1;
    const int nearby = int(random() % 7) - 3;
    ASSERT_NO_FATAL_FAILURE(checkFixedScale(c, -int(s), s, negative));
    // nearby runs from -3 to 3. A negative one gives the coefficient more fraction digits than the
    // scale, so digits are cut; a positive one gives fewer, so zeros are filled in or, at small
    // scales, the exponent itself turns positive.
    ASSERT_NO_FATAL_FAILURE(checkFixedScale(c, -int(s) + nearby, s, negative));
  }
}

TEST(DecimalOutputConverter, CompactFormReadsTheColumnPrecision) {
  ValueMetaData meta = column(5, 2);
  ConversionOptions options = optionsFor(5, VELQOR_HOSTTYPE_ASCII, true);
  options.columnMetaData = &meta;
  options.compactDecimal = true;
  // The compact value has its sign in the first byte, 0x80 for negative, followed by the
  // little-endian magnitude: 0x3039 is 12345, which scale 2 turns into -123.45.
  Outcome out = convert(5, {0x80, 0x39, 0x30, 0x00}, VELQOR_HOSTTYPE_ASCII, 10, options);
  EXPECT_EQ(out.buffer, padded(text0("-123.45"), 10));
  EXPECT_EQ(out.indicator, 7);
  // A zero magnitude with the sign byte set is expected as a bare "0", without sign or fraction
  // digits, unlike the "0.00" that a 16-byte zero gives at scale 2.
  out = convert(5, {0x80, 0x00, 0x00, 0x00}, VELQOR_HOSTTYPE_ASCII, 10, options);
  EXPECT_EQ(out.buffer, padded(text0("0"), 10));
}

// One row of the number test. indicatorBefore is input to the conversion: 0x40000A02 asks for
// precision 10 and scale 2, and 0 leaves NUMERIC at the value's own scale. indicator is what the
// same variable must hold afterwards.
struct NumberCase {
  const char* what;
  Bytes value;
  VELQOR_HostType host;
  std::int64_t size;
  std::int64_t indicatorBefore;
  Bytes buffer;
  std::int64_t indicator;
  VELQOR_Retcode rc;
};

TEST(DecimalOutputConverter, NumberHosts) {
  // Integers drop the fraction toward zero and report DATA_TRUNC even for 12.00. NUMERIC rounds
  // where DECIMAL cuts: 123.456 at scale 2 is stored as 0x303A = 12346, but 12.345 becomes the
  // packed digits 01234. The NUMERIC bytes are precision, scale, a sign of 1 for positive, then
  // the little-endian magnitude. PACKED(8,3) ends in a sign nibble, c or d, after the digits at
  // scale 3, so 123.45 is stored as 123450.
  const NumberCase cases[] = {
      {"12.75 INT4 cut", dec(1275, -2), VELQOR_HOSTTYPE_INT4, 4, 0, le(12, 4), 4, VELQOR_DATA_TRUNC},
      {"12 INT4", dec(12, 0), VELQOR_HOSTTYPE_INT4, 4, 0, le(12, 4), 4, VELQOR_OK},
      {"12.00 INT4 cut zeros", dec(1200, -2), VELQOR_HOSTTYPE_INT4, 4, 0, le(12, 4), 4, VELQOR_DATA_TRUNC},
      {"-0.5 INT4", dec(5, -1, true), VELQOR_HOSTTYPE_INT4, 4, 0, le(0, 4), 4, VELQOR_DATA_TRUNC},
      {"-2147483648 INT4", dec(2147483648ULL, 0, true), VELQOR_HOSTTYPE_INT4, 4, 0, le(-2147483648LL, 4), 4, VELQOR_OK},
      {"255 UINT1", dec(255, 0), VELQOR_HOSTTYPE_UINT1, 1, 0, {0xFF}, 1, VELQOR_OK},
      {"1.5 DOUBLE", dec(15, -1), VELQOR_HOSTTYPE_DOUBLE, 8, 0, fromHex("000000000000f83f"), 8, VELQOR_OK},
      {"1E-400 DOUBLE", dec(1, -400), VELQOR_HOSTTYPE_DOUBLE, 8, 0, le(0, 8), 8, VELQOR_OK},
      {"0.1 FLOAT", dec(1, -1), VELQOR_HOSTTYPE_FLOAT, 4, 0, fromHex("cdcccc3d"), 4, VELQOR_OK},
      {"any into DECFLOAT(INTEL) 32", dec(12345, -2), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 32, 0, padded(dec(12345, -2), 32),
       16, VELQOR_OK},
      // decimal64 BID: (398 - 2) << 53 | 12345.
      {"123.45 DECFLOAT(INTEL) 8", dec(12345, -2), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 8, 0, le(0x3180000000003039LL, 8), 8,
       VELQOR_OK},
      {"123.456 NUMERIC (10,2)", dec(123456, -3), VELQOR_HOSTTYPE_NUMERIC, 19, 0x40000A02,
       fromHex("0a0201"
               "3a300000000000000000000000000000"),
       19, VELQOR_DATA_TRUNC},
      {"123.456 NUMERIC own scale", dec(123456, -3), VELQOR_HOSTTYPE_NUMERIC, 19, 0,
       fromHex("260301"
               "40e20100000000000000000000000000"),
       19, VELQOR_OK},
      {"123.45 PACKED(8,3)", dec(12345, -2), VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8, 0, fromHex("000000000123450c"), 8,
       VELQOR_OK},
      {"-123.45 PACKED(8,3)", dec(12345, -2, true), VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8, 0, fromHex("000000000123450d"),
       8, VELQOR_OK},
      {"12.345 DECIMAL(5,2)", dec(12345, -3), VELQOR_HOSTTYPE_DECIMAL, 3, 0x40000502, fromHex("01234c"), 3,
       VELQOR_DATA_TRUNC},
  };
  for (const NumberCase& c : cases) {
    ValueMetaData meta = column(38, 0x7fff);
    ConversionOptions options = optionsFor(5, c.host);
    options.columnMetaData = &meta;
    Bytes buffer(std::size_t(c.size), 0xEE);
    // The conversion is called directly here because the indicator must carry the requested
    // precision and scale before the call.
    std::int64_t indicator = c.indicatorBefore;
    DatabaseValue db{c.value.data(), 16};
    HostValue host{buffer.data(), c.size, &indicator};
    EXPECT_EQ(DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum(5), db, c.host, host,
                                                         options),
              c.rc)
        << c.what;
    EXPECT_EQ(indicator, c.indicator) << c.what;
    EXPECT_EQ(buffer, c.buffer) << c.what;
  }
}

TEST(DecimalOutputConverter, NullPatternOnEveryHost) {
  Bytes value(16, 0);
  // The top byte 0x70 sets the exponent field to 0x3800, the NULL marker. The call still succeeds:
  // the indicator becomes -1 and the buffer stays untouched, without even a terminator.
  value[15] = 0x70;
  for (VELQOR_HostType host : {VELQOR_HOSTTYPE_INT4, VELQOR_HOSTTYPE_ASCII, VELQOR_HOSTTYPE_UCS2_LE,
                               VELQOR_HOSTTYPE_DOUBLE, VELQOR_HOSTTYPE_NUMERIC, VELQOR_HOSTTYPE_DECFLOAT_IBM}) {
    const Outcome out = convert(5, value, host, 19, optionsFor(5, host, true));
    EXPECT_EQ(out.indicator, -1);
    EXPECT_EQ(out.rc, VELQOR_OK);
    EXPECT_EQ(out.buffer, Bytes(19, 0xEE));
  }
}

struct DecimalErrorCase {
  const char* what;
  Bytes value;
  VELQOR_HostType host;
  std::int64_t size;
  ErrorCode error;
  const char* text;
};

TEST(DecimalOutputConverter, OverflowsAreErrors) {
  Bytes infinity(16, 0);
  infinity[15] = 0x60;  // exponent field 0x3000: the infinity marker
  // Unsigned hosts reject a negative value even if its integer part is zero: -0.5 fails for UINT4,
  // yet gives 0 for INT4. Too small can be an error as well: 1E-39 lies below the normal FLOAT
  // range and is refused, whereas 1E-400 into DOUBLE quietly becomes 0. Messages write the value
  // as 0.digits with an exponent, so 256 appears as 0.256E3.
  const DecimalErrorCase cases[] = {
      {"256 UINT1", dec(256, 0), VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '0.256E3'"},
      {"-1 UINT8", dec(1, 0, true), VELQOR_HOSTTYPE_UINT8, 8, ERR_NUMERIC_OVERFLOW_VALUE, "value '-0.1E1'"},
      {"-0.5 UINT4", dec(5, -1, true), VELQOR_HOSTTYPE_UINT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "value '-0.5E0'"},
      {"2^31 INT4", dec(2147483648ULL, 0), VELQOR_HOSTTYPE_INT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "0.2147483648E10"},
      {"infinity DOUBLE", infinity, VELQOR_HOSTTYPE_DOUBLE, 8, ERR_NUMERIC_OVERFLOW_VALUE, "value 'inf'"},
      {"1E400 DOUBLE is no infinity", dec(1, 400), VELQOR_HOSTTYPE_DOUBLE, 8, ERR_NUMERIC_OVERFLOW_VALUE, "0.1E401"},
      {"1E39 FLOAT", dec(1, 39), VELQOR_HOSTTYPE_FLOAT, 4, ERR_NUMERIC_OVERFLOW_VALUE, "0.1E40"},
      {"1E-39 FLOAT", dec(1, -39), VELQOR_HOSTTYPE_FLOAT, 4, ERR_NUMERIC_OVERFLOW_VALUE, "0.1E-38"},
      {"DECFLOAT 12 bytes", dec(1, 0), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 12, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED,
       "length 12"},
      {"1E400 decimal64", dec(1, 400), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 8, ERR_NUMERIC_OVERFLOW_VALUE, "0.1E401"},
      {"PACKED(8,3) 4 bytes", dec(12345, -2), VELQOR_HOSTTYPE_QUV_PACKED_8_3, 4, ERR_CONVERSION_FAILED, ""},
      {"infinity PACKED", infinity, VELQOR_HOSTTYPE_QUV_PACKED_15_3, 15, ERR_NUMERIC_OVERFLOW_VALUE, "inf"},
      {"DECIMAL into DATE", dec(1, 0), VELQOR_HOSTTYPE_DATE, 6, ERR_INVALID_HOST_TYPE, "DATE"},
  };
  for (const DecimalErrorCase& c : cases) {
    const Raised raised = raisedBy([&] { (void)convert(5, c.value, c.host, c.size, optionsFor(5, c.host)); });
    EXPECT_EQ(raised.code, c.error) << c.what;
    EXPECT_NE(raised.text.find(c.text), std::string::npos) << c.what << ": " << raised.text;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
