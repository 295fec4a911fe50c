/*
 * Checks how decimal digits become packed decimal bytes and how a target's precision and scale are
 * read from a length word. A table drives translateDecimalOutputData and compares return code,
 * buffer and indicator, and a separate test expects an error when the integer part does not fit.
 * The last test calls checkIndicatorAndLength with the length word in either of its two places,
 * then with unusable lengths. Buffers start filled with 0xEE, so a byte that was not written shows
 * up.
 */
#include "Interfaces/VELQOR/Conversion/Output/GenericOutputConverter.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "ConversionTestSupport.hpp"

namespace VELQOR::Conversion::test {
namespace {

// Bit 0x40000000 marks the word, the precision is shifted above the low eight bits and the scale
// fills them: (5,2) gives 0x40000502. A scale of 256 or more would run into the precision.
std::int64_t lengthWord(int precision, int scale) { return 0x40000000 | precision << 8 | scale; }

struct PackedCase {
  const char* what;
  std::vector<std::uint8_t> digits;
  // Decimal exponent of 0.d1d2d3...: digits 1 2 3 4 with e = 2 mean 12.34, and the digit 1 with e
  // = -2 means 0.001.
  std::int32_t e;
  bool negative;
  int precision, scale;
  VELQOR_Retcode expected;
  Bytes bytes;
};

TEST(GenericOutputConverter, WritesPackedDecimal) {
  // Each byte holds two digits, except that the last half byte is the sign: C for plus, D for
  // minus, kept even for zero. An odd precision fills the bytes, so 12.34 as (5,2) is 01 23 4C; an
  // even one needs a leading zero, so 99 as (4,2) is 09 90 0C.
  const PackedCase cases[] = {
      {"12.34 into (5,2)", {1, 2, 3, 4}, 2, false, 5, 2, VELQOR_OK, {0x01, 0x23, 0x4C}},
      {"12.34 into (5,1) cuts", {1, 2, 3, 4}, 2, false, 5, 1, VELQOR_DATA_TRUNC, {0x00, 0x12, 0x3C}},
      {"0.001 into (5,2)", {1}, -2, false, 5, 2, VELQOR_DATA_TRUNC, {0x00, 0x00, 0x0C}},
      {"zero fits P = S", {0}, 7, false, 3, 3, VELQOR_OK, {0x00, 0x0C}},
      {"no digits", {}, 0, false, 3, 0, VELQOR_OK, {0x00, 0x0C}},
      {"negative", {7}, 1, true, 4, 0, VELQOR_OK, {0x00, 0x00, 0x7D}},
      {"negative zero", {0}, 1, true, 3, 1, VELQOR_OK, {0x00, 0x0D}},
      {"even precision pads", {9, 9}, 2, false, 4, 2, VELQOR_OK, {0x09, 0x90, 0x0C}},
      {"full odd precision", {1, 2, 3, 4, 5}, 5, false, 5, 0, VELQOR_OK, {0x12, 0x34, 0x5C}},
  };
  for (const PackedCase& c : cases) {
    Bytes buffer(c.bytes.size(), 0xEE);
    std::int64_t indicator = 0;
    HostValue host{buffer.data(), std::int64_t(buffer.size()), &indicator};
    std::int64_t precision = c.precision, scale = c.scale, byteLength = std::int64_t(buffer.size());
    ConversionOptions options;
    EXPECT_EQ(GenericOutputConverter::translateDecimalOutputData(c.digits.data(), c.digits.size(), c.e, c.negative,
                                                                 host, precision, scale, byteLength, options, false),
              c.expected)
        << c.what;
    EXPECT_EQ(buffer, c.bytes) << c.what;
    // The indicator receives the packed size, also when fraction digits were cut.
    EXPECT_EQ(indicator, std::int64_t(c.bytes.size())) << c.what;
  }
}

TEST(GenericOutputConverter, IntegerPartTooLongIsAnOverflowError) {
  Bytes buffer(3, 0xEE);
  HostValue host{buffer.data(), 3, nullptr};
  std::int64_t precision = 4, scale = 0, byteLength = 3;
  ConversionOptions options;
  options.columnIndex = 2;
  options.typeCode = 5;
  options.hostType = 29;
  // With exponent 5 this is 12345, five integer digits for a precision of 4. A lost fraction digit
  // only truncates; a lost integer digit raises, and the buffer keeps its fill.
  const std::uint8_t digits[] = {1, 2, 3, 4, 5};
  const Raised raised = raisedBy([&] {
    (void)GenericOutputConverter::translateDecimalOutputData(digits, 5, 5, false, host, precision, scale, byteLength,
                                                             options, false);
  });
  EXPECT_EQ(raised.code, ERR_NUMERIC_OVERFLOW_PRECISION_SCALE);
  EXPECT_EQ(raised.rc, VELQOR_OVERFLOW);
  EXPECT_NE(raised.text.find("'.12345E5'"), std::string::npos) << raised.text;
  EXPECT_NE(raised.text.find("target precision 4, target scale 0"), std::string::npos) << raised.text;
  EXPECT_EQ(buffer, Bytes(3, 0xEE));
}

TEST(GenericOutputConverter, ReadsPrecisionAndScale) {
  ConversionOptions options;
  std::int64_t precision = 0, scale = 0, byteLength = 0;
  std::int64_t indicator = lengthWord(5, 2);
  GenericOutputConverter::checkIndicatorAndLength(3, &indicator, precision, scale, byteLength, options);
  EXPECT_EQ(precision, 5);
  EXPECT_EQ(scale, 2);
  EXPECT_EQ(byteLength, 3);
  // Without an indicator the length argument itself carries the word. The byte length follows from
  // the precision: 5 / 2 + 1 = 3.
  GenericOutputConverter::checkIndicatorAndLength(lengthWord(5, 2), nullptr, precision, scale, byteLength, options);
  EXPECT_EQ(byteLength, 3);

  // Two bytes cannot hold the three that (5,2) needs.
  EXPECT_EQ(raisedBy([&] {
              GenericOutputConverter::checkIndicatorAndLength(2, &indicator, precision, scale, byteLength, options);
            }).code,
            ERR_CONVERSION_FAILED);
  // Neither 5 in the indicator nor 16 as the length has the marker bit, so no precision can be
  // taken from them.
  std::int64_t plain = 5;
  EXPECT_EQ(raisedBy([&] {
              GenericOutputConverter::checkIndicatorAndLength(16, &plain, precision, scale, byteLength, options);
            }).code,
            ERR_DECIMAL_INDICATOR_INVALID);
  EXPECT_EQ(raisedBy([&] {
              GenericOutputConverter::checkIndicatorAndLength(16, nullptr, precision, scale, byteLength, options);
            }).code,
            ERR_DECIMAL_INDICATOR_INVALID);
}

}  // namespace
}  // namespace VELQOR::Conversion::test
