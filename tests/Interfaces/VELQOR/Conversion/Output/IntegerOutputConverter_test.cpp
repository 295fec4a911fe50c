/*
 * Checks the delivery of the four integer type codes into numeric, character, decimal float and
 * packed host types. Each case builds a wire value, sends it through the shared conversion entry
 * point and compares return code, indicator and the whole buffer, including the bytes that must
 * stay untouched. DECIMAL has a test of its own because its indicator is input as well as output.
 * The remaining tests cover NULL, and values, buffers and type pairs that are refused with an
 * error.
 */
#include "Interfaces/VELQOR/Conversion/Output/IntegerOutputConverter.hpp"

#include <gtest/gtest.h>

#include "ConversionTestSupport.hpp"

namespace VELQOR::Conversion::test {
namespace {

// Wire value of an integer type code: present byte 1, then the value.
Bytes wire(int code, long long v) {
  // Codes 1, 2 and 3 take 1, 2 and 4 bytes, and every other code takes 8. A SMALLINT of -300 thus
  // becomes 01 D4 FE: the present byte, then the value with its low byte first.
  const int width = code == 1 ? 1 : code == 2 ? 2 : code == 3 ? 4 : 8;
  Bytes out{1};
  const Bytes body = le(v, width);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

struct IntegerCase {
  const char* what;
  int code;
  long long value;
  VELQOR_HostType host;
  // Buffer size handed to the converter. It may exceed what the value needs: the 16-byte decimal
  // float case passes 20 and expects the last four bytes unchanged.
  std::int64_t size;
  bool terminate;
  Bytes buffer;  // the whole buffer afterwards (0xEE untouched)
  // Length of the full value in bytes without a terminator, even if the buffer cuts it: -12345 as
  // ASCII reports 6 with room for 4.
  std::int64_t indicator;
  VELQOR_Retcode rc;
};

TEST(IntegerOutputConverter, DeliversIntoEveryHostKind) {
  // TINYINT is unsigned, so 200 must not arrive as -56. Text keeps whole characters and gives up
  // room for its terminator: -12345 into 4 bytes is "-12" and a NUL. 2^53+1 has no exact DOUBLE
  // and becomes 2^53. NUMERIC starts with precision, scale and a sign byte of 1 for plus or 0 for
  // minus, then the magnitude with its low byte first: -300 gives 05 00 00 2C 01. PACKED(15,3) has
  // 15 bytes and appends three zero digits for the scale before the sign.
  const IntegerCase cases[] = {
      {"INT -128 into INT1", 3, -128, VELQOR_HOSTTYPE_INT1, 1, false, {0x80}, 1, VELQOR_OK},
      {"SMALLINT 32767 into UINT2", 2, 32767, VELQOR_HOSTTYPE_UINT2, 2, false, le(32767, 2), 2, VELQOR_OK},
      {"TINYINT 200 into INT8", 1, 200, VELQOR_HOSTTYPE_INT8, 8, false, le(200, 8), 8, VELQOR_OK},
      {"TINYINT 255 into UINT1", 1, 255, VELQOR_HOSTTYPE_UINT1, 1, false, {0xFF}, 1, VELQOR_OK},
      {"BIGINT 4294967295 into UINT4", 4, 4294967295LL, VELQOR_HOSTTYPE_UINT4, 4, false, le(4294967295LL, 4), 4,
       VELQOR_OK},
      {"INT -1 sign-extended into INT8", 3, -1, VELQOR_HOSTTYPE_INT8, 8, false, le(-1, 8), 8, VELQOR_OK},
      {"BIGINT 2^53+1 into DOUBLE rounds", 4, 9007199254740993LL, VELQOR_HOSTTYPE_DOUBLE, 8, false,
       fromHex("0000000000004043"), 8, VELQOR_OK},
      {"INT 123456789 into FLOAT", 3, 123456789, VELQOR_HOSTTYPE_FLOAT, 4, false, fromHex("a379eb4c"), 4, VELQOR_OK},
      {"INT -12345 ASCII", 3, -12345, VELQOR_HOSTTYPE_ASCII, 10, true,
       padded(bytesOf(std::string("-12345") + '\0'), 10), 6, VELQOR_OK},
      {"INT -12345 ASCII cut", 3, -12345, VELQOR_HOSTTYPE_ASCII, 4, true, bytesOf(std::string("-12") + '\0'), 6,
       VELQOR_DATA_TRUNC},
      {"INT -12345 ASCII no room", 3, -12345, VELQOR_HOSTTYPE_ASCII, 0, true, {}, 6, VELQOR_DATA_TRUNC},
      {"INT 42 ASCII exact, no terminator", 3, 42, VELQOR_HOSTTYPE_ASCII, 2, false, bytesOf("42"), 2, VELQOR_OK},
      {"TINYINT 200 UTF8 unsigned text", 1, 200, VELQOR_HOSTTYPE_UTF8, 4, true, bytesOf(std::string("200") + '\0'), 3,
       VELQOR_OK},
      {"BIGINT min ASCII", 4, (-9223372036854775807LL - 1), VELQOR_HOSTTYPE_ASCII, 21, false,
       padded(bytesOf("-9223372036854775808"), 21), 20, VELQOR_OK},
      {"INT 7 UCS2 BE", 3, 7, VELQOR_HOSTTYPE_UCS2_BE, 6, true, {0x00, 0x37, 0x00, 0x00, 0xEE, 0xEE}, 2, VELQOR_OK},
      {"INT 7 UCS2 BE one byte", 3, 7, VELQOR_HOSTTYPE_UCS2_BE, 1, true, {0xEE}, 2, VELQOR_DATA_TRUNC},
      {"INT 42 UCS2 LE", 3, 42, VELQOR_HOSTTYPE_UCS2_LE, 4, false, {0x34, 0x00, 0x32, 0x00}, 4, VELQOR_OK},
      {"INT 42 UCS4 BE cut",
       3,
       42,
       VELQOR_HOSTTYPE_UCS4_BE,
       8,
       true,
       {0, 0, 0, 0x34, 0, 0, 0, 0},
       8,
       VELQOR_DATA_TRUNC},
      {"INT 42 UCS4 LE", 3, 42, VELQOR_HOSTTYPE_UCS4_LE, 8, false, {0x34, 0, 0, 0, 0x32, 0, 0, 0}, 8, VELQOR_OK},
      // decimal64 BID: exponent bias 398 in bits 53-62; DPD: combination 01000, exponent 10001110, declet 005.
      {"INT 5 DECFLOAT(INTEL) 8", 3, 5, VELQOR_HOSTTYPE_DECFLOAT_INTEL, 8, false, le(0x31C0000000000005LL, 8), 8,
       VELQOR_OK},
      {"INT 5 DECFLOAT(IBM) 8", 3, 5, VELQOR_HOSTTYPE_DECFLOAT_IBM, 8, false, le(0x2238000000000005LL, 8), 8,
       VELQOR_OK},
      {"BIGINT min DECFLOAT(INTEL) 16", 4, (-9223372036854775807LL - 1), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 20, false,
       padded(fromHex("0000000000000080"
                      "00000000000040b0"),
              20),
       16, VELQOR_OK},
      {"INT 0 NUMERIC", 3, 0, VELQOR_HOSTTYPE_NUMERIC, 19, false,
       fromHex("0a0001"
               "00000000000000000000000000000000"),
       19, VELQOR_OK},
      {"SMALLINT -300 NUMERIC", 2, -300, VELQOR_HOSTTYPE_NUMERIC, 19, false,
       fromHex("050000"
               "2c010000000000000000000000000000"),
       19, VELQOR_OK},
      {"BIGINT into PACKED(15,3)", 4, 1234567890123LL, VELQOR_HOSTTYPE_QUV_PACKED_15_3, 15, false,
       fromHex("00000000000001234567890123000c"), 15, VELQOR_OK},
  };
  for (const IntegerCase& c : cases) {
    // The type code is used three times, for the wire layout, the conversion and the options; they
    // have to agree, or the value would be read with the wrong width.
    const Outcome out = convert(c.code, wire(c.code, c.value), c.host, c.size, optionsFor(c.code, c.host, c.terminate));
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(out.indicator, c.indicator) << c.what;
    EXPECT_EQ(out.buffer, c.buffer) << c.what;
  }
}

TEST(IntegerOutputConverter, PackedDecimalFromTheLengthWord) {
  // DECIMAL(5,2): the length word travels in the indicator.
  Bytes buffer(3, 0xEE);
  // 0x40000000 marks the word, 5 << 8 is the precision and 2 the scale. The conversion replaces it
  // with the number of bytes written, so the variable has to be set again before another call.
  std::int64_t indicator = 0x40000502;
  const Bytes value = wire(3, -42);
  // Five bytes: the present byte and the four of an INT.
  DatabaseValue db{value.data(), 5};
  HostValue host{buffer.data(), 3, &indicator};
  EXPECT_EQ(
      DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum(3), db,
                                                 VELQOR_HOSTTYPE_DECIMAL, host, optionsFor(3, VELQOR_HOSTTYPE_DECIMAL)),
      VELQOR_OK);
  EXPECT_EQ(buffer, fromHex("04200d"));  // -042.00
  EXPECT_EQ(indicator, 3);
}

TEST(IntegerOutputConverter, NullMarkerLeavesTheBuffer) {
  for (int code = 1; code <= 4; ++code) {
    for (VELQOR_HostType host :
         {VELQOR_HOSTTYPE_INT4, VELQOR_HOSTTYPE_ASCII, VELQOR_HOSTTYPE_DECFLOAT_INTEL, VELQOR_HOSTTYPE_NUMERIC}) {
      // A first byte of 0 means NULL, whatever follows. Nine bytes cover the marker and the widest
      // value, so the same input serves all four codes. Terminated options are passed on purpose:
      // even a character host gets no NUL, and only the indicator, -1, tells of the NULL.
      const Outcome out = convert(code, Bytes(9, 0), host, 19, optionsFor(code, host, true));
      EXPECT_EQ(out.rc, VELQOR_OK);
      EXPECT_EQ(out.indicator, -1);
      EXPECT_EQ(out.buffer, Bytes(19, 0xEE));
    }
  }
}

struct IntegerErrorCase {
  const char* what;
  int code;
  long long value;
  VELQOR_HostType host;
  std::int64_t size;
  ErrorCode error;
  // A part of the message that must occur in it, not the whole message.
  const char* text;
  VELQOR_Retcode rc;
};

TEST(IntegerOutputConverter, RangeAndBufferErrors) {
  // Values outside the target's range give VELQOR_OVERFLOW; unusable lengths and type pairs give
  // VELQOR_NOT_OK. PACKED(8,3) has 8 bytes, thus 15 digits, of which 3 are fraction: 12 integer
  // digits remain and a 13-digit value overflows. The pair itself counts too: BIGINT reaches the
  // range check of PACKED(8,3), while INT is refused as a host type even for the value 1.
  const IntegerErrorCase cases[] = {
      {"INT 300 UINT1", 3, 300, VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '300'", VELQOR_OVERFLOW},
      {"INT -1 UINT4", 3, -1, VELQOR_HOSTTYPE_UINT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "value '-1'", VELQOR_OVERFLOW},
      {"SMALLINT -1 UINT1", 2, -1, VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '-1'", VELQOR_OVERFLOW},
      {"SMALLINT -1 UINT2", 2, -1, VELQOR_HOSTTYPE_UINT2, 2, ERR_NUMERIC_OVERFLOW_VALUE, "value '-1'", VELQOR_OVERFLOW},
      {"TINYINT 200 INT1 unsigned text", 1, 200, VELQOR_HOSTTYPE_INT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '200'",
       VELQOR_OVERFLOW},
      {"BIGINT 2^32 UINT4", 4, 4294967296LL, VELQOR_HOSTTYPE_UINT4, 4, ERR_NUMERIC_OVERFLOW_VALUE,
       "source type BIGINT, target type UINT4, value '4294967296'", VELQOR_OVERFLOW},
      {"BIGINT -1 UINT8", 4, -1, VELQOR_HOSTTYPE_UINT8, 8, ERR_NUMERIC_OVERFLOW_VALUE, "value '-1'", VELQOR_OVERFLOW},
      {"INT 5 DECFLOAT 12 bytes", 3, 5, VELQOR_HOSTTYPE_DECFLOAT_IBM, 12, ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED,
       "Unsupported length 12 of decimal float parameter/column (1)", VELQOR_NOT_OK},
      {"BIGINT 13 digits PACKED(8,3)", 4, 1234567890123LL, VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8,
       ERR_NUMERIC_OVERFLOW_PRECISION_SCALE, "target precision 15, target scale 3", VELQOR_OVERFLOW},
      {"BIGINT PACKED(15,3) buffer too short", 4, 1, VELQOR_HOSTTYPE_QUV_PACKED_15_3, 8, ERR_CONVERSION_FAILED, "",
       VELQOR_NOT_OK},
      {"INT into PACKED(8,3) is no pair", 3, 1, VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8, ERR_INVALID_HOST_TYPE, "",
       VELQOR_NOT_OK},
      {"INT into DATE is no pair", 3, 1, VELQOR_HOSTTYPE_DATE, 6, ERR_INVALID_HOST_TYPE, "", VELQOR_NOT_OK},
  };
  for (const IntegerErrorCase& c : cases) {
    Outcome out;
    const Raised raised =
        raisedBy([&] { out = convert(c.code, wire(c.code, c.value), c.host, c.size, optionsFor(c.code, c.host)); });
    EXPECT_EQ(raised.code, c.error) << c.what;
    EXPECT_EQ(raised.rc, c.rc) << c.what;
    // The actual text is appended on failure, since the search alone would not show what was
    // raised.
    EXPECT_NE(raised.text.find(c.text), std::string::npos) << c.what << ": " << raised.text;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
