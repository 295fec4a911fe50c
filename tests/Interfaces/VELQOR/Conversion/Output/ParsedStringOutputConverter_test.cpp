/*
 * Checks the conversion of NVARCHAR text into numeric, decimal, date and time host types. Text is
 * wrapped in its length prefix, converted through the shared entry point and compared with the
 * exact bytes of the expected host value. DECIMAL cases call the entry point directly, because
 * their indicator must carry precision and scale beforehand. Two further tests list texts that are
 * refused, separating values out of range from texts that cannot be parsed.
 */
#include "Interfaces/VELQOR/Conversion/Output/ParsedStringOutputConverter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <limits>

#include "ConversionTestSupport.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

namespace VELQOR::Conversion::test {
namespace {

struct ParsedCase {
  const char* what;
  std::string text;
  VELQOR_HostType host;
  std::int64_t size;
  Bytes buffer;
  std::int64_t indicator;
  // Rows that leave this out expect VELQOR_OK.
  VELQOR_Retcode rc = VELQOR_OK;
};

TEST(ParsedStringOutputConverter, NumbersDatesAndTimesFromText) {
  // Blanks, tabs and newlines around the text are ignored, and nothing left over counts as zero.
  // NUMERIC reports precision 38 (0x26) whatever the text, with the scale taken from it: 123.45 is
  // scale 2 and 12345, or 39 30 with the low byte first. A decimal float keeps the same 12345 with
  // exponent -2; for 8 bytes the biased exponent is 398 - 2 = 396, which gives 0x3180 at the top.
  // Timestamp fractions are scaled to nanoseconds, so .5 becomes 500000000.
  const ParsedCase cases[] = {
      {"blanks around 42", " 42 ", VELQOR_HOSTTYPE_INT4, 4, raw(std::int32_t(42)), 4},
      {"empty into INT4", "", VELQOR_HOSTTYPE_INT4, 4, raw(std::int32_t(0)), 4},
      {"tab and newline trimmed", "\t-7\n", VELQOR_HOSTTYPE_INT1, 1, raw(std::int8_t(-7)), 1},
      {"255 into UINT1", "255", VELQOR_HOSTTYPE_UINT1, 1, {0xFF}, 1},
      {"plus sign", "+12", VELQOR_HOSTTYPE_UINT2, 2, raw(std::uint16_t(12)), 2},
      {"UINT8 max", "18446744073709551615", VELQOR_HOSTTYPE_UINT8, 8, raw(~std::uint64_t(0)), 8},
      {"INT8 min", "-9223372036854775808", VELQOR_HOSTTYPE_INT8, 8, raw(std::numeric_limits<std::int64_t>::min()), 8},
      {"DOUBLE", "-2.5e3", VELQOR_HOSTTYPE_DOUBLE, 8, raw(-2500.0), 8},
      {"FLOAT", "0.1", VELQOR_HOSTTYPE_FLOAT, 4, raw(0.1f), 4},
      // 123.45: precision 38, scale 2, positive, 12345.
      {"NUMERIC", "123.45", VELQOR_HOSTTYPE_NUMERIC, 19,
       fromHex("260201"
               "39300000000000000000000000000000"),
       19},
      {"NUMERIC empty", "  ", VELQOR_HOSTTYPE_NUMERIC, 19,
       fromHex("260001"
               "00000000000000000000000000000000"),
       19},
      {"DECFLOAT(INTEL) 16", "123.45", VELQOR_HOSTTYPE_DECFLOAT_INTEL, 16,
       fromHex("3930000000000000"
               "0000000000003c30"),
       16},
      {"DECFLOAT(INTEL) 8", "123.45", VELQOR_HOSTTYPE_DECFLOAT_INTEL, 8, raw(0x3180000000003039ULL), 8},
      {"DATE leap day", "2024-02-29", VELQOR_HOSTTYPE_DATE, 6, raw(tagDATE_STRUCT{2024, 2, 29}), 6},
      {"TIME 24:00:00", "24:00:00", VELQOR_HOSTTYPE_TIME, 6, raw(tagSQL_TIME_STRUCT{24, 0, 0}), 6},
      {"TIME leap second", "23:59:60", VELQOR_HOSTTYPE_TIME, 6, raw(tagSQL_TIME_STRUCT{23, 59, 60}), 6},
      {"TIMESTAMP half second", "2024-01-01 10:20:30.5", VELQOR_HOSTTYPE_TIMESTAMP, 16,
       raw(tagSQL_TIMESTAMP_STRUCT{2024, 1, 1, 10, 20, 30, 500000000}), 16},
      {"TIMESTAMP nanoseconds", "2024-01-01 10:20:30.123456789", VELQOR_HOSTTYPE_TIMESTAMP, 16,
       raw(tagSQL_TIMESTAMP_STRUCT{2024, 1, 1, 10, 20, 30, 123456789}), 16},
      {"TIMESTAMP no fraction", "1999-12-31 23:59:59", VELQOR_HOSTTYPE_TIMESTAMP, 16,
       raw(tagSQL_TIMESTAMP_STRUCT{1999, 12, 31, 23, 59, 59, 0}), 16},
  };
  for (const ParsedCase& c : cases) {
    // Type code 11 is NVARCHAR, as the source type in the overflow message at the end of
    // RefusedTexts shows.
    const Outcome out = convert(11, withPrefix(bytesOf(c.text)), c.host, c.size, optionsFor(11, c.host));
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(out.indicator, c.indicator) << c.what;
    EXPECT_EQ(out.buffer, c.buffer) << c.what;
  }
}

TEST(ParsedStringOutputConverter, DecimalHostFromText) {
  // With (5,2) the last two digits are the fraction. The exponent moves the point before the
  // digits are placed: 1.5E2 is 150.00, packed as 15 00 0C, and +250e-2 is 2.50, packed as 00 25
  // 0C. -12.345 loses its third fraction digit without rounding, so 01 23 4D comes with
  // VELQOR_DATA_TRUNC.
  struct DecimalCase {
    const char* text;
    Bytes buffer;
    VELQOR_Retcode rc;
  } cases[] = {
      {"-12.345", fromHex("01234d"), VELQOR_DATA_TRUNC},
      {"12.3", fromHex("01230c"), VELQOR_OK},
      {"0.05", fromHex("00005c"), VELQOR_OK},
      {"1.5E2", fromHex("15000c"), VELQOR_OK},
      {"+250e-2", fromHex("00250c"), VELQOR_OK},
      {"0", fromHex("00000c"), VELQOR_OK},
  };
  for (const DecimalCase& c : cases) {
    Bytes buffer(3, 0xEE);
    // Set anew for each text, because the conversion overwrites the word with the byte count 3,
    // which no longer has the marker bit.
    std::int64_t indicator = 0x40000502;  // DECIMAL(5,2)
    const Bytes wire = withPrefix(bytesOf(c.text));
    // The size includes the length prefix, not just the characters.
    DatabaseValue value{wire.data(), std::uint32_t(wire.size())};
    HostValue host{buffer.data(), 3, &indicator};
    EXPECT_EQ(DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum::NVarChar, value,
                                                         VELQOR_HOSTTYPE_DECIMAL, host,
                                                         optionsFor(11, VELQOR_HOSTTYPE_DECIMAL)),
              c.rc)
        << c.text;
    EXPECT_EQ(buffer, c.buffer) << c.text;
    EXPECT_EQ(indicator, 3) << c.text;
  }
}

TEST(ParsedStringOutputConverter, RefusedTexts) {
  // Twenty nines are a number too large for INT8, but 64 ones count as invalid text rather than as
  // an overflow. 1e-400 is too small for a DOUBLE and is reported as an overflow as well. NUMERIC
  // holds 38 digits, so 39 nines do not fit. TIME accepts hour 24 only as 24:00:00, while
  // TIMESTAMP refuses even that, and also a date without a time. A decimal float length of 12 is
  // refused although the text is valid.
  struct ErrorCase {
    std::string text;
    VELQOR_HostType host;
    std::int64_t size;
    ErrorCode error;
    VELQOR_Retcode rc;
  } cases[] = {
      {"-1", VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"-1", VELQOR_HOSTTYPE_UINT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"300", VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"99999999999999999999", VELQOR_HOSTTYPE_INT8, 8, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"12abc", VELQOR_HOSTTYPE_INT4, 4, ERR_INVALID_NUMERIC_VALUE, VELQOR_NOT_OK},
      {"--1", VELQOR_HOSTTYPE_INT4, 4, ERR_INVALID_NUMERIC_VALUE, VELQOR_NOT_OK},
      {std::string(64, '1'), VELQOR_HOSTTYPE_INT8, 8, ERR_INVALID_NUMERIC_VALUE, VELQOR_NOT_OK},
      {"1e-400", VELQOR_HOSTTYPE_DOUBLE, 8, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"1e40", VELQOR_HOSTTYPE_FLOAT, 4, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"1.2.3", VELQOR_HOSTTYPE_NUMERIC, 19, ERR_INVALID_NUMERIC_VALUE, VELQOR_NOT_OK},
      {std::string(39, '9'), VELQOR_HOSTTYPE_NUMERIC, 19, ERR_NUMERIC_OVERFLOW_VALUE, VELQOR_OVERFLOW},
      {"12", VELQOR_HOSTTYPE_DECFLOAT_IBM, 12, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, VELQOR_NOT_OK},
      {"x", VELQOR_HOSTTYPE_DECFLOAT_INTEL, 16, ERR_INVALID_NUMERIC_VALUE, VELQOR_NOT_OK},
      {"2023-02-29", VELQOR_HOSTTYPE_DATE, 6, ERR_ILLEGAL_DATE_VALUE, VELQOR_NOT_OK},
      {"2024-13-01", VELQOR_HOSTTYPE_DATE, 6, ERR_ILLEGAL_DATE_VALUE, VELQOR_NOT_OK},
      {"24:00:01", VELQOR_HOSTTYPE_TIME, 6, ERR_ILLEGAL_TIME_VALUE, VELQOR_NOT_OK},
      {"12:60:00", VELQOR_HOSTTYPE_TIME, 6, ERR_ILLEGAL_TIME_VALUE, VELQOR_NOT_OK},
      {"2024-01-01 24:00:00", VELQOR_HOSTTYPE_TIMESTAMP, 16, ERR_ILLEGAL_TIMESTAMP_VALUE, VELQOR_NOT_OK},
      {"2024-01-01 10:20:30.5x", VELQOR_HOSTTYPE_TIMESTAMP, 16, ERR_ILLEGAL_TIMESTAMP_VALUE, VELQOR_NOT_OK},
      {"2024-01-01", VELQOR_HOSTTYPE_TIMESTAMP, 16, ERR_ILLEGAL_TIMESTAMP_VALUE, VELQOR_NOT_OK},
      {"12", VELQOR_HOSTTYPE_GUID, 16, ERR_INVALID_HOST_TYPE, VELQOR_NOT_OK},
  };
  for (const ErrorCase& c : cases) {
    Outcome out;
    const Raised raised =
        raisedBy([&] { out = convert(11, withPrefix(bytesOf(c.text)), c.host, c.size, optionsFor(11, c.host)); });
    // The error code tells the kind of refusal; the return code separates overflow from everything
    // else.
    EXPECT_EQ(raised.code, c.error) << c.text;
    EXPECT_EQ(raised.rc, c.rc) << c.text;
  }
  // The overflow message carries the trimmed text.
  const Raised raised = raisedBy([] {
    (void)convert(11, withPrefix(bytesOf(" 300 ")), VELQOR_HOSTTYPE_UINT1, 1, optionsFor(11, VELQOR_HOSTTYPE_UINT1));
  });
  EXPECT_NE(raised.text.find("source type NVARCHAR, target type UINT1, value '300'"), std::string::npos) << raised.text;
}

TEST(ParsedStringOutputConverter, DecimalHostRefusesMalformedText) {
  // Each text breaks one rule: a second point, a second exponent, a sign between digits, an
  // exponent without digits, two exponent signs, no digits at all, or a point after the exponent.
  // Several begin like a valid number, so stopping at the first bad character and keeping the rest
  // would deliver a wrong value.
  for (const char* text : {"1.2.3", "1E2E3", "1-2", "1.2e", "1e+-2", "abc", "1.0E2."}) {
    Bytes buffer(3, 0xEE);
    std::int64_t indicator = 0x40000502;
    const Bytes wire = withPrefix(bytesOf(text));
    DatabaseValue value{wire.data(), std::uint32_t(wire.size())};
    HostValue host{buffer.data(), 3, &indicator};
    const Raised raised = raisedBy([&] {
      (void)DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum::NVarChar, value,
                                                       VELQOR_HOSTTYPE_DECIMAL, host,
                                                       optionsFor(11, VELQOR_HOSTTYPE_DECIMAL));
    });
    EXPECT_EQ(raised.code, ERR_INVALID_NUMERIC_VALUE) << text;
    // The refusal must come before the first byte is written; no partial number may reach the
    // host.
    EXPECT_EQ(buffer, Bytes(3, 0xEE)) << text;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
