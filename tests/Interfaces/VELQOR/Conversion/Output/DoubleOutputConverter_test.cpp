/*
 * Sends REAL (code 6) and DOUBLE (code 7) values through the database-to-host conversion and
 * checks the results for integer, floating, text and decimal hosts. doubleWire and realWire turn a
 * C++ value into its wire bytes, while fromHex supplies bit patterns that matter as such. The
 * first test covers values that are delivered, the second the NULL pattern, and the third those
 * that raise an error, where the return code carried by the error is checked too. Buffers are
 * filled with 0xEE beforehand, so stray writes are noticed.
 */
#include "Interfaces/VELQOR/Conversion/Output/DoubleOutputConverter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ConversionTestSupport.hpp"

namespace VELQOR::Conversion::test {
namespace {

Bytes doubleWire(double v) {
  // memcpy keeps the exact bit pattern, NaN payloads and the sign of -0.0 included. The bytes come
  // out in the machine's own order, and the literal patterns in the tables assume little-endian.
  Bytes out(8);
  std::memcpy(out.data(), &v, 8);
  return out;
}

Bytes realWire(float v) {
  Bytes out(4);
  std::memcpy(out.data(), &v, 4);
  return out;
}

// One row of the delivery test. code selects REAL or DOUBLE and must agree with the size of wire,
// 4 or 8 bytes. As in the decimal tests, indicator reports the full length even when the buffer
// received less.
struct DoubleCase {
  const char* what;
  int code;
  Bytes wire;
  VELQOR_HostType host;
  std::int64_t size;
  bool terminate;
  Bytes buffer;
  std::int64_t indicator;
  VELQOR_Retcode rc;
};

TEST(DoubleOutputConverter, DeliversIntoEveryHostKind) {
  // 2^63 is exactly representable as a double. Its negative is the smallest INT8 and must fit,
  // while the positive value is the first one too large and appears among the range errors.
  const double two63 = 9223372036854775808.0;
  // The first NaN differs from the NULL pattern, all bytes 0xFF, only in its sign bit, and so must
  // arrive as a value. 2^64 - 2048 is the largest double below 2^64, since neighbours there are
  // 2048 apart. Underflow to FLOAT gives 0 with DATA_TRUNC, but 0.1, merely inexact, is VELQOR_OK.
  // Text switches to an exponent for 1e15 and 1e-15, while 16777216 stays plain. DECIMAL(5,2) cuts
  // -0.125 to the digits 00012 with sign d and still returns VELQOR_OK.
  const DoubleCase cases[] = {
      {"DOUBLE NaN pattern is no NULL", 7, fromHex("ffffffffffffff7f"), VELQOR_HOSTTYPE_DOUBLE, 8, false,
       fromHex("ffffffffffffff7f"), 8, VELQOR_OK},
      {"REAL 1.5 widened", 6, realWire(1.5f), VELQOR_HOSTTYPE_DOUBLE, 8, false, doubleWire(1.5), 8, VELQOR_OK},
      {"DOUBLE 0.1 FLOAT", 7, doubleWire(0.1), VELQOR_HOSTTYPE_FLOAT, 4, false, fromHex("cdcccc3d"), 4, VELQOR_OK},
      {"DOUBLE 1e-40 FLOAT underflows", 7, doubleWire(1e-40), VELQOR_HOSTTYPE_FLOAT, 4, false, fromHex("00000000"), 4,
       VELQOR_DATA_TRUNC},
      {"DOUBLE 255 UINT1", 7, doubleWire(255.0), VELQOR_HOSTTYPE_UINT1, 1, false, {0xFF}, 1, VELQOR_OK},
      {"DOUBLE -0.5 INT1 drops the fraction",
       7,
       doubleWire(-0.5),
       VELQOR_HOSTTYPE_INT1,
       1,
       false,
       {0x00},
       1,
       VELQOR_DATA_TRUNC},
      {"DOUBLE 3.99 INT4 drops the fraction", 7, doubleWire(3.99), VELQOR_HOSTTYPE_INT4, 4, false, le(3, 4), 4,
       VELQOR_DATA_TRUNC},
      {"REAL -2^31 INT4", 6, realWire(-2147483648.0f), VELQOR_HOSTTYPE_INT4, 4, false, le(-2147483648LL, 4), 4,
       VELQOR_OK},
      {"DOUBLE -0.0 UINT8", 7, doubleWire(-0.0), VELQOR_HOSTTYPE_UINT8, 8, false, le(0, 8), 8, VELQOR_OK},
      {"DOUBLE -2^63 INT8 fits", 7, doubleWire(-two63), VELQOR_HOSTTYPE_INT8, 8, false,
       le(std::numeric_limits<long long>::min(), 8), 8, VELQOR_OK},
      {"DOUBLE 2^64 - 2048 UINT8", 7, doubleWire(18446744073709549568.0), VELQOR_HOSTTYPE_UINT8, 8, false,
       le(static_cast<long long>(18446744073709549568ULL), 8), 8, VELQOR_OK},
      {"DOUBLE 100 ASCII", 7, doubleWire(100.0), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("100"), 8), 3, VELQOR_OK},
      {"DOUBLE -2.25 ASCII", 7, doubleWire(-2.25), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("-2.25"), 8), 5,
       VELQOR_OK},
      {"DOUBLE 0.1 ASCII", 7, doubleWire(0.1), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("0.1"), 8), 3, VELQOR_OK},
      {"DOUBLE 0 ASCII", 7, doubleWire(0.0), VELQOR_HOSTTYPE_ASCII, 4, true, padded(text0("0"), 4), 1, VELQOR_OK},
      {"DOUBLE 1e15 ASCII", 7, doubleWire(1e15), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("1E+15"), 8), 5,
       VELQOR_OK},
      {"DOUBLE 1e-15 ASCII", 7, doubleWire(1e-15), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("1E-15"), 8), 5,
       VELQOR_OK},
      {"DOUBLE 1e-20 ASCII", 7, doubleWire(1e-20), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("1E-20"), 8), 5,
       VELQOR_OK},
      {"DOUBLE inf ASCII", 7, doubleWire(HUGE_VAL), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("INF"), 8), 3,
       VELQOR_OK},
      {"REAL 1e20 ASCII", 6, realWire(1e20f), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("1E+20"), 8), 5, VELQOR_OK},
      // The REAL's digits are 16 of its double.
      {"REAL 0.1 ASCII", 6, realWire(0.1f), VELQOR_HOSTTYPE_ASCII, 24, true, padded(text0("0.1000000014901161"), 24),
       18, VELQOR_OK},
      {"REAL -2.5 ASCII", 6, realWire(-2.5f), VELQOR_HOSTTYPE_ASCII, 8, true, padded(text0("-2.5"), 8), 4, VELQOR_OK},
      {"REAL 16777216 ASCII", 6, realWire(16777216.0f), VELQOR_HOSTTYPE_ASCII, 12, true, padded(text0("16777216"), 12),
       8, VELQOR_OK},
      {"REAL 1e-10 ASCII", 6, realWire(1e-10f), VELQOR_HOSTTYPE_ASCII, 32, true,
       padded(text0("0.0000000001000000013351432"), 32), 27, VELQOR_OK},
      {"DOUBLE 100 ASCII 3 bytes", 7, doubleWire(100.0), VELQOR_HOSTTYPE_ASCII, 3, true, text0("10"), 3,
       VELQOR_DATA_TRUNC},
      {"DOUBLE 100 ASCII 4 bytes", 7, doubleWire(100.0), VELQOR_HOSTTYPE_ASCII, 4, true, text0("100"), 3, VELQOR_OK},
      {"DOUBLE 1.5 UCS2 BE cut",
       7,
       doubleWire(1.5),
       VELQOR_HOSTTYPE_UCS2_BE,
       4,
       true,
       {0x00, 0x31, 0x00, 0x00},
       6,
       VELQOR_DATA_TRUNC},
      {"DOUBLE 1.5 UCS4 LE",
       7,
       doubleWire(1.5),
       VELQOR_HOSTTYPE_UCS4_LE,
       12,
       false,
       {0x31, 0, 0, 0, 0x2E, 0, 0, 0, 0x35, 0, 0, 0},
       12,
       VELQOR_OK},
      {"DOUBLE 12.5 DECIMAL(5,2)", 7, doubleWire(12.5), VELQOR_HOSTTYPE_DECIMAL, 3, false, fromHex("01250c"), 3,
       VELQOR_OK},
      {"DOUBLE -0.125 DECIMAL(5,2) cut silently", 7, doubleWire(-0.125), VELQOR_HOSTTYPE_DECIMAL, 3, false,
       fromHex("00012d"), 3, VELQOR_OK},
      {"DOUBLE 12.5 PACKED(8,3)", 7, doubleWire(12.5), VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8, false,
       fromHex("000000000012500c"), 8, VELQOR_OK},
      // A double becomes a decimal of 17 significant digits: 0.5 is 5 x 10^16 x 10^-17.
      {"DOUBLE 0.5 NUMERIC own scale", 7, doubleWire(0.5), VELQOR_HOSTTYPE_NUMERIC, 19, false,
       fromHex("261101"
               "0000c52ebca2b1000000000000000000"),
       19, VELQOR_OK},
  };
  for (const DoubleCase& c : cases) {
    Outcome out;
    out.buffer.assign(std::size_t(c.size), 0xEE);
    // For DECIMAL the indicator brings in precision 5 and scale 2. For the other hosts it starts
    // at -99, which no row expects back, so an indicator left unwritten fails the comparison.
    out.indicator = c.host == VELQOR_HOSTTYPE_DECIMAL ? 0x40000502 : -99;
    DatabaseValue db{c.wire.data(), std::uint32_t(c.wire.size())};
    HostValue host{out.buffer.data(), c.size, &out.indicator};
    // The direct call lets the preset indicator reach the conversion, and wire.size() tells it how
    // many bytes the value has.
    out.rc = DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum(c.code), db, c.host,
                                                        host, optionsFor(c.code, c.host, c.terminate));
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(out.indicator, c.indicator) << c.what;
    EXPECT_EQ(out.buffer, c.buffer) << c.what << ": " << std::string(out.buffer.begin(), out.buffer.end());
  }
}

TEST(DoubleOutputConverter, NullPatternOnEveryHost) {
  for (VELQOR_HostType host : {VELQOR_HOSTTYPE_DOUBLE, VELQOR_HOSTTYPE_INT4, VELQOR_HOSTTYPE_ASCII,
                               VELQOR_HOSTTYPE_DECFLOAT_INTEL, VELQOR_HOSTTYPE_NUMERIC}) {
    for (int code : {6, 7}) {
      // NULL is the all-0xFF pattern in the width of the type, 4 bytes for REAL and 8 for DOUBLE.
      // Read as a number it would be a NaN, so it has to be recognised before any numeric
      // handling. The 19 bytes must keep their fill although termination is requested.
      const Outcome out = convert(code, Bytes(code == 6 ? 4 : 8, 0xFF), host, 19, optionsFor(code, host, true));
      EXPECT_EQ(out.indicator, -1);
      EXPECT_EQ(out.buffer, Bytes(19, 0xEE));
    }
  }
}

// One row of the error test. text need only occur somewhere in the message. rc separates values
// out of range, VELQOR_OVERFLOW, from requests that cannot be served at all, VELQOR_NOT_OK.
struct DoubleErrorCase {
  const char* what;
  int code;
  Bytes wire;
  VELQOR_HostType host;
  std::int64_t size;
  ErrorCode error;
  const char* text;
  VELQOR_Retcode rc;
};

TEST(DoubleOutputConverter, RangeErrors) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The range is checked before the fraction is dropped: 255.5 fails for UINT1 although 255 would
  // fit, and so does -0.5. The REAL rows use 2^31 and 2^32, both exact as floats and the first
  // values beyond INT4 and UINT4. NaN counts as an overflow for integers but as an invalid number
  // for DECFLOAT. 1e-200 overflows NUMERIC because 17 significant digits would need scale 216,
  // that is 10^16 x 10^-216.
  const DoubleErrorCase cases[] = {
      {"1e40 FLOAT", 7, doubleWire(1e40), VELQOR_HOSTTYPE_FLOAT, 4, ERR_NUMERIC_OVERFLOW_VALUE, "value '1E+40'",
       VELQOR_OVERFLOW},
      {"255.5 UINT1", 7, doubleWire(255.5), VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '255.5'",
       VELQOR_OVERFLOW},
      {"256 UINT1", 7, doubleWire(256.0), VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '256'",
       VELQOR_OVERFLOW},
      {"-0.5 UINT1", 7, doubleWire(-0.5), VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '-0.5'",
       VELQOR_OVERFLOW},
      {"-1e10 INT4", 7, doubleWire(-1e10), VELQOR_HOSTTYPE_INT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "value '-1e+10'",
       VELQOR_OVERFLOW},
      {"REAL 2^31 INT4", 6, realWire(2147483648.0f), VELQOR_HOSTTYPE_INT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "",
       VELQOR_OVERFLOW},
      {"REAL 2^32 UINT4", 6, realWire(4294967296.0f), VELQOR_HOSTTYPE_UINT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "",
       VELQOR_OVERFLOW},
      {"2^63 INT8", 7, doubleWire(9223372036854775808.0), VELQOR_HOSTTYPE_INT8, 8, ERR_NUMERIC_OVERFLOW_VALUE,
       "value '9.22337E+18'", VELQOR_OVERFLOW},
      {"2^64 UINT8", 7, doubleWire(18446744073709551616.0), VELQOR_HOSTTYPE_UINT8, 8, ERR_NUMERIC_OVERFLOW_VALUE,
       "value '1.84467E+19'", VELQOR_OVERFLOW},
      {"NaN INT4", 7, doubleWire(nan), VELQOR_HOSTTYPE_INT4, 4, ERR_NUMERIC_OVERFLOW_VALUE, "NAN", VELQOR_OVERFLOW},
      {"REAL NaN UINT8", 6, realWire(std::numeric_limits<float>::quiet_NaN()), VELQOR_HOSTTYPE_UINT8, 8,
       ERR_NUMERIC_OVERFLOW_VALUE, "NAN", VELQOR_OVERFLOW},
      {"DECFLOAT 10 bytes", 7, doubleWire(1.0), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 10,
       ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED, "length 10 of decimal float parameter/column (1)", VELQOR_NOT_OK},
      {"NaN DECFLOAT", 7, doubleWire(nan), VELQOR_HOSTTYPE_DECFLOAT_INTEL, 16, ERR_INVALID_NUMERIC_VALUE, "",
       VELQOR_NOT_OK},
      {"1e-200 NUMERIC own scale", 7, doubleWire(1e-200), VELQOR_HOSTTYPE_NUMERIC, 19, ERR_NUMERIC_OVERFLOW_VALUE,
       "value '1E-200'", VELQOR_OVERFLOW},
      {"inf PACKED", 7, doubleWire(HUGE_VAL), VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8, ERR_NUMERIC_OVERFLOW_VALUE,
       "value 'INF'", VELQOR_OVERFLOW},
      {"REAL into PACKED(15,3) is no pair", 6, realWire(1.0f), VELQOR_HOSTTYPE_QUV_PACKED_15_3, 15,
       ERR_INVALID_HOST_TYPE, "", VELQOR_NOT_OK},
  };
  for (const DoubleErrorCase& c : cases) {
    const Raised raised = raisedBy([&] { (void)convert(c.code, c.wire, c.host, c.size, optionsFor(c.code, c.host)); });
    EXPECT_EQ(raised.code, c.error) << c.what;
    EXPECT_EQ(raised.rc, c.rc) << c.what;
    // The search is case-sensitive, so the exponent letter matters: the INT4 row expects '-1e+10',
    // the INT8 row '9.22337E+18'.
    EXPECT_NE(raised.text.find(c.text), std::string::npos) << c.what << ": " << raised.text;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
