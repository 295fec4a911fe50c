// FIXED16, FIXED12 and FIXED8 parameters: the value x 10^scale in 16, 12 or
// 8 little-endian bytes behind the type code. Expected images from exact
// integer arithmetic (Python ints, two's complement).
#include "Interfaces/VELQOR/Conversion/Translators/FixedTranslators.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "Interfaces/VELQOR/Values/Fixed16.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// Sets the scale through the descriptor's fraction field: 2 means hundredths, 0x7fff stands for a
// column without a scale, and 39 lies beyond the accepted range.
ParameterMetaDataView column(unsigned char code, short precision, unsigned short scale) {
  ParameterMetaDataView view = parameter(code, precision);
  view.descriptor.fraction = scale;
  return view;
}

// The row's bytes, or the return code, the ErrorCode and its message.
std::string runFixed(Translator& t, RecordingItem& item, const Call& call) {
  // A new buffer for each call starts at offset 0, so the hex text shows this value's bytes alone.
  PartBuffer buffer;
  // The item is shared by the calls of a test; an error left from the case before would break the
  // check for exactly one error.
  item.errors.clear();
  const VELQOR_Retcode rc = call(t, item, buffer.part);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  // A refused value must leave the row untouched: not even the type code may stay behind, or the
  // next value would follow half a parameter.
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  return "rc" + std::to_string(int(rc)) + " " +
         (item.errors.size() == 1 ? std::to_string(int(item.errors[0].code)) + " " + item.errors[0].text
                                  : "no single error");
}

// At scale 2 the integer sent is the value times 100: 1.5 becomes 150, or 0x96, and -12.34 becomes
// -1234, which is 2efb followed by ff bytes. Surplus digits depend on the source: text 1.239 is
// cut to 123, while double 0.125 gives 12.5 and rounds to 13. So does the error: text that is too
// long returns 3 with error 10, infinity returns 1 with error 34.
TEST(FixedTranslators, Fixed16AtScale2) {
  RecordingItem item;
  Fixed16Translator t(1, 1, column(76, 38, 2), item);
  const struct {
    const char* what;
    Call call;
    std::string expected;
  } cases[] = {
      {"int 15", value(15), "4cdc050000000000000000000000000000"},
      {"text 1.5", ascii("1.5"), "4c96000000000000000000000000000000"},
      {"text -1.5", ascii(" -1.5 "), "4c6affffffffffffffffffffffffffffff"},
      {"fraction digits beyond the scale are cut", ascii("1.239"), "4c7b000000000000000000000000000000"},
      {"exponent", ascii("0.0123E2"), "4c7b000000000000000000000000000000"},
      {"38 digits", ascii("999999999999999999999999999999999999.99"), "4cffffffff3f228a097ac4865aa84c3b4b"},
      {"39 digits", ascii("9999999999999999999999999999999999999.99"),
       "rc3 10 Numeric overflow for parameter/column (1) source type ASCII, target type FIXED16, value "
       "'9999999999999999999999999999999999999.99'"},
      {"no digit: point", ascii("."),
       "rc1 13 Invalid numeric value for parameter/column (1) source type ASCII, target type FIXED16, value '.'"},
      {"no digit: exponent", ascii("E5"),
       "rc1 13 Invalid numeric value for parameter/column (1) source type ASCII, target type FIXED16, value 'E5'"},
      {"no digit: sign", ascii("+ "),
       "rc1 13 Invalid numeric value for parameter/column (1) source type ASCII, target type FIXED16, value '+ '"},
      {"two points", ascii("1.2.3"),
       "rc1 13 Invalid numeric value for parameter/column (1) source type ASCII, target type FIXED16, value '1.2.3'"},
      // Binary floating point: halves away from zero at the scale.
      {"double 0.125", value(0.125), "4c0d000000000000000000000000000000"},
      {"double -12.34", value(-12.34), "4c2efbffffffffffffffffffffffffffff"},
      {"double infinity is no number", value(std::numeric_limits<double>::infinity()),
       "rc1 34 Conversion of parameter/column (1) from data type DOUBLE to FIXED16 failed (provided number of out "
       "range 'inf')"},
      {"float NaN", value(std::nanf("")),
       "rc1 34 Conversion of parameter/column (1) from data type FLOAT to FIXED16 failed (provided number of out "
       "range 'nan')"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runFixed(t, item, c.call), c.expected) << c.what;
  }
}

TEST(FixedTranslators, ScaleAndRangeOfIntegers) {
  RecordingItem item;
  Fixed16Translator halves(1, 1, column(76, 38, 0), item);
  EXPECT_EQ(runFixed(halves, item, value(-2.5)), "4cfdffffffffffffffffffffffffffffff");
  // No scale: 0 is used.
  Fixed12Translator noScale(1, 1, column(82, 28, 0x7fff), item);
  EXPECT_EQ(runFixed(noScale, item, value(12)), "520c0000000000000000000000");
  // A scale no FIXED value has: refused, not sent as 0.
  Fixed16Translator scale39(1, 1, column(76, 38, 39), item);
  EXPECT_EQ(runFixed(scale39, item, value(1)),
            "rc1 12 Invalid numeric value for parameter/column (1) source type INT4, target type FIXED16");
  Fixed16Translator scale20(1, 1, column(76, 38, 20), item);
  // 9223372036854775807 times 10^20 is about 9.2 x 10^38, beyond the 2^127 - 1 that 16 signed
  // bytes can hold.
  EXPECT_EQ(runFixed(scale20, item, value(std::numeric_limits<long long>::max())),
            "rc1 34 Conversion of parameter/column (1) from data type INT8 to FIXED16 failed (provided number of out "
            "range '9223372036854775807')");
}

TEST(FixedTranslators, NarrowingOfFixed12AndFixed8) {
  RecordingItem item;
  Fixed12Translator scale9(1, 1, column(82, 28, 9), item);
  Fixed12Translator scale10(1, 1, column(82, 28, 10), item);
  const unsigned long long uint8Max = std::numeric_limits<unsigned long long>::max();
  // Times 10^9 the largest UINT8 is about 1.84 x 10^28 and stays below 2^95, about 3.96 x 10^28.
  // One more digit of scale makes it 1.84 x 10^29, which must be refused rather than cut to twelve
  // bytes.
  EXPECT_EQ(runFixed(scale9, item, value(uint8Max)), "52003665c4ffffffffffc99a3b");
  EXPECT_EQ(runFixed(scale10, item, value(uint8Max)),
            "rc1 11 Numeric overflow for parameter/column (1) source type UINT8, target type FIXED12, value "
            "'18446744073709551615.0000000000', target precision 28, target scale 10");
  Fixed12Translator scale0(1, 1, column(82, 28, 0), item);
  EXPECT_EQ(runFixed(scale0, item, ascii("39614081257132168796771975167")), "52ffffffffffffffffffffff7f");  // 2^95 - 1
  // One above the largest value: 2^95 would set the sign bit of the twelve bytes and read back as
  // negative.
  EXPECT_EQ(runFixed(scale0, item, ascii("39614081257132168796771975168")),
            "rc3 10 Numeric overflow for parameter/column (1) source type ASCII, target type FIXED12, value "
            "'39614081257132168796771975168'");
  EXPECT_EQ(runFixed(scale0, item, value(1e29)).substr(0, 7), "rc1 11 ");
  Fixed8Translator fixed8(1, 1, column(81, 18, 0), item);
  Fixed8Translator fixed8Scale1(1, 1, column(81, 18, 1), item);
  EXPECT_EQ(runFixed(fixed8, item, value(std::numeric_limits<long long>::max())), "51ffffffffffffff7f");
  // Scale 0 takes the largest INT8 as it is; scale 1 needs ten times that, too much for eight
  // bytes.
  EXPECT_EQ(runFixed(fixed8Scale1, item, value(std::numeric_limits<long long>::max())).substr(0, 7), "rc1 11 ");
  EXPECT_EQ(runFixed(fixed8, item, ascii("-12345")), "51c7cfffffffffffff");
}

TEST(FixedTranslators, EncryptedColumnChecksPrecisionAndHidesValues) {
  RecordingItem item;
  VisibleCipher random(ColumnCipher::Randomized);
  VisibleCipher deterministic(ColumnCipher::Deterministic);
  Encrypted<Fixed12Translator> randomly(&random, 1, 1, column(82, 5, 2), item);
  Encrypted<Fixed12Translator> fixedly(&deterministic, 1, 1, column(82, 5, 2), item);
  // 999 at scale 2 is 99900: five digits; the marker 01 leads under random encryption.
  EXPECT_EQ(runFixed(randomly, item, value(999)), "5a0eee013c8601000000000000000000");
  // The byte after 5a is a length: 0e above counts ee, the marker and twelve value bytes. Without
  // the marker it is 0d.
  EXPECT_EQ(runFixed(fixedly, item, value(999)), "5a0dee3c8601000000000000000000");
  // 1234 at scale 2 is 123400, six digits for a precision of 5. Twelve bytes would hold it, so the
  // precision needs a check of its own.
  const std::string tooLong = runFixed(randomly, item, value(1234));
  EXPECT_EQ(tooLong.substr(0, 7), "rc1 73 ");
  EXPECT_EQ(tooLong.find("123400"), std::string::npos) << tooLong;
  const std::string badText = runFixed(randomly, item, ascii("12x"));
  EXPECT_EQ(badText.substr(0, 7), "rc1 13 ");
  EXPECT_EQ(badText.find("12x"), std::string::npos) << badText;
}

// Calls the parser without a translator, with the comma as decimal character; a point is still
// understood. 12,5 at scale 1 gives 125. An exponent without digits is no number, whereas 1E99999
// is one and overflows.
TEST(FixedTranslators, Fixed16FromTextAgainstExactValues) {
  const struct {
    const char* text;
    int scale;
    VELQOR_Retcode rc;
    long long value;
  } cases[] = {
      {"0", 2, VELQOR_OK, 0},      {"-0.001", 2, VELQOR_OK, 0},   {"12,5", 1, VELQOR_OK, 125},
      {"1e-2", 2, VELQOR_OK, 1},   {"1E+3 ", 0, VELQOR_OK, 1000}, {".5", 1, VELQOR_OK, 5},
      {"5.", 0, VELQOR_OK, 5},     {"", 0, VELQOR_NOT_OK, 0},     {"   ", 0, VELQOR_NOT_OK, 0},
      {"-", 0, VELQOR_NOT_OK, 0},  {"1E", 0, VELQOR_NOT_OK, 0},   {"1E99999", 0, VELQOR_OVERFLOW, 0},
      {"1", 39, VELQOR_NOT_OK, 0},
  };
  for (const auto& c : cases) {
    Fixed16 fixed;
    EXPECT_EQ(fixed.fromString(c.text, std::strlen(c.text), c.scale, ','), c.rc) << c.text;
    if (c.rc == VELQOR_OK) {
      EXPECT_EQ(fixed.low(), static_cast<std::uint64_t>(c.value)) << c.text;
      // The high word carries the sign. -0.001 is cut to 0 and must not keep a negative high word.
      EXPECT_EQ(fixed.high(), c.value < 0 ? -1 : 0) << c.text;
    }
  }
  // A NUL ends the text within its length.
  Fixed16 fixed;
  // isValidDecimalNumberString differs here: it refuses a text whose length takes in a NUL.
  EXPECT_EQ(fixed.fromString("42\0junk", 7, 0, '.'), VELQOR_OK);
  EXPECT_EQ(fixed.low(), 42u);
}

TEST(FixedTranslators, FactoryAndRoom) {
  RecordingItem item;
  for (unsigned char code : {76, 82, 81}) {
    Translator* t = Translator::create(1, 1, column(code, 10, 0), item);
    ASSERT_NE(t, nullptr);
    const std::size_t width = code == 76 ? 16 : code == 82 ? 12 : 8;
    // Room for the value but not for the type code in front of it, so nothing may be written. With
    // one byte more the parameter fits exactly.
    PartBuffer small(width);
    EXPECT_EQ(t->translateInput(small.part, item, 7, nullptr), VELQOR_BUFFER_FULL);
    EXPECT_EQ(small.part.getRowOffset(), 0u);
    PartBuffer enough(width + 1);
    EXPECT_EQ(t->translateInput(enough.part, item, 7, nullptr), VELQOR_OK);
    EXPECT_EQ(enough.hex().substr(0, 4), toHex(std::vector<unsigned char>{code, 7}));
    Translator::release(t, item.getTranslatorAllocator());
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
