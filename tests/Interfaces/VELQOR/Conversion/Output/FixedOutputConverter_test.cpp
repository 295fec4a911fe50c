/*
 * Converts fixed-point integers of 8, 12 and 16 bytes (codes 81, 82 and 76) to host types and
 * checks what arrives. The wire carries only an unscaled integer, so the scale comes from the
 * column metadata: 12345 at scale 2 is 123.45. run() does this for one table row and serves both
 * the delivery and the error test. NULL and values without a length prefix are tested apart, since
 * they depend on the prefix byte that fixedWire puts in front.
 */
#include "Interfaces/VELQOR/Conversion/Output/FixedOutputConverter.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "ConversionTestSupport.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"

namespace VELQOR::Conversion::test {
namespace {

// Prefix byte and the little-endian two's complement of v in width bytes.
Bytes fixedWire(long long v, int width) {
  Bytes out{static_cast<unsigned char>(width)};
  // v has only 8 bytes and a shift by 64 or more is undefined, so the wider forms are filled with
  // the sign instead. fixedWire(-5, 12) is 0x0C, then 0xFB and eleven bytes of 0xFF.
  for (int i = 0; i < width; ++i) {
    out.push_back(
        static_cast<unsigned char>(i < 8 ? static_cast<unsigned long long>(v) >> (8 * i) : (v < 0 ? 0xFF : 0x00)));
  }
  return out;
}

// Codes other than 81 and 82 fall through to 16 bytes, which is right for 76, the only other code
// used here.
int widthOf(int code) { return code == 81 ? 8 : code == 82 ? 12 : 16; }

// One row for run(). value is unscaled and means value x 10^-scale. indicatorBefore passes a
// requested precision and scale to NUMERIC and DECIMAL, for instance 0x40000501 for DECIMAL(5,1).
struct FixedCase {
  const char* what;
  int code;
  long long value;
  std::uint32_t scale;
  VELQOR_HostType host;
  std::int64_t size;
  bool terminate;
  std::int64_t indicatorBefore;
  Bytes buffer;
  std::int64_t indicator;
  VELQOR_Retcode rc;
};

// Builds metadata, wire bytes and a 0xEE-filled buffer from the row, converts, and returns what
// came back. It leaves the row's expected buffer, indicator and rc to the caller. meta and wire
// are locals reached only through pointers, so they must outlive the conversion call.
Outcome run(const FixedCase& c) {
  ValueMetaData meta;
  meta.typeCode = std::uint8_t(c.code);
  meta.fraction = c.scale;
  ConversionOptions options = optionsFor(c.code, c.host, c.terminate);
  options.columnMetaData = &meta;
  const Bytes wire = fixedWire(c.value, widthOf(c.code));
  Outcome out;
  out.buffer.assign(std::size_t(c.size), 0xEE);
  out.indicator = c.indicatorBefore;
  DatabaseValue db{wire.data(), std::uint32_t(wire.size())};
  HostValue host{out.buffer.data(), c.size, &out.indicator};
  out.rc = DataConversion::convertDatabaseToHostValue(Communication::Protocol::DataTypeCodeEnum(c.code), db, c.host,
                                                      host, options);
  return out;
}

TEST(FixedOutputConverter, DeliversIntoEveryHostKind) {
  // A dropped fraction of zeros is not reported for INT2: 123.00 is VELQOR_OK, 123.45 DATA_TRUNC.
  // The width matters for -0.5 into UINT1: 8 bytes give 0 with DATA_TRUNC, 16 bytes raise an
  // overflow. Scale 19 into INT4 returns VELQOR_NOT_OK without raising; 10^19 exceeds a signed
  // 64-bit integer. NUMERIC rescales to the requested scale, 12345 becoming 12345000 at scale 5,
  // and cuts to 123 at scale 0 with VELQOR_OK. Its sign byte is 0 for -7, next to the magnitude 7.
  const FixedCase cases[] = {
      {"FIXED12 123.45 ASCII", 82, 12345, 2, VELQOR_HOSTTYPE_ASCII, 7, true, 0, bytesOf(std::string("123.45") + '\0'),
       6, VELQOR_OK},
      {"FIXED12 123.45 ASCII cut", 82, 12345, 2, VELQOR_HOSTTYPE_ASCII, 6, true, 0,
       bytesOf(std::string("123.4") + '\0'), 6, VELQOR_DATA_TRUNC},
      {"FIXED12 UCS2 BE cut",
       82,
       12345,
       2,
       VELQOR_HOSTTYPE_UCS2_BE,
       8,
       false,
       0,
       {0x00, 0x31, 0x00, 0x32, 0x00, 0x33, 0x00, 0x2E},
       12,
       VELQOR_DATA_TRUNC},
      {"FIXED16 -0.005 ASCII", 76, -5, 3, VELQOR_HOSTTYPE_ASCII, 8, true, 0,
       padded(bytesOf(std::string("-0.005") + '\0'), 8), 6, VELQOR_OK},
      {"FIXED16 255 UINT1", 76, 255, 0, VELQOR_HOSTTYPE_UINT1, 1, false, 0, {0xFF}, 1, VELQOR_OK},
      {"FIXED16 1.9 INT1", 76, 19, 1, VELQOR_HOSTTYPE_INT1, 1, false, 0, {0x01}, 1, VELQOR_DATA_TRUNC},
      {"FIXED16 -1.9 INT4 toward zero", 76, -19, 1, VELQOR_HOSTTYPE_INT4, 4, false, 0, le(-1, 4), 4, VELQOR_DATA_TRUNC},
      {"FIXED12 4.50 UINT8", 82, 450, 2, VELQOR_HOSTTYPE_UINT8, 8, false, 0, le(4, 8), 8, VELQOR_DATA_TRUNC},
      {"FIXED8 123.45 INT2", 81, 12345, 2, VELQOR_HOSTTYPE_INT2, 2, false, 0, le(123, 2), 2, VELQOR_DATA_TRUNC},
      {"FIXED8 123.00 INT2", 81, 12300, 2, VELQOR_HOSTTYPE_INT2, 2, false, 0, le(123, 2), 2, VELQOR_OK},
      {"FIXED8 -0.5 UINT1", 81, -5, 1, VELQOR_HOSTTYPE_UINT1, 1, false, 0, {0x00}, 1, VELQOR_DATA_TRUNC},
      {"FIXED8 scale 19 INT4", 81, 5, 19, VELQOR_HOSTTYPE_INT4, 4, false, 0, padded({}, 4), 4, VELQOR_NOT_OK},
      {"FIXED8 12.5 DOUBLE", 81, 125, 1, VELQOR_HOSTTYPE_DOUBLE, 8, false, 0, fromHex("0000000000002940"), 8,
       VELQOR_OK},
      {"FIXED16 0.25 DOUBLE", 76, 25, 2, VELQOR_HOSTTYPE_DOUBLE, 8, false, 0, fromHex("000000000000d03f"), 8,
       VELQOR_OK},
      {"FIXED16 123.45 NUMERIC scale 5", 76, 12345, 2, VELQOR_HOSTTYPE_NUMERIC, 19, false, 0x40000005,
       fromHex("260501"
               "a85ebc00000000000000000000000000"),
       19, VELQOR_OK},
      {"FIXED16 123.45 NUMERIC column scale", 76, 12345, 2, VELQOR_HOSTTYPE_NUMERIC, 19, false, 0,
       fromHex("260201"
               "39300000000000000000000000000000"),
       19, VELQOR_OK},
      {"FIXED16 123.45 NUMERIC scale 0 cuts", 76, 12345, 2, VELQOR_HOSTTYPE_NUMERIC, 19, false, 0x40000000,
       fromHex("260001"
               "7b000000000000000000000000000000"),
       19, VELQOR_OK},
      {"FIXED8 -7 NUMERIC", 81, -7, 0, VELQOR_HOSTTYPE_NUMERIC, 19, false, 0,
       fromHex("120000"
               "07000000000000000000000000000000"),
       19, VELQOR_OK},
      {"FIXED8 12.50 PACKED(8,3)", 81, 1250, 2, VELQOR_HOSTTYPE_QUV_PACKED_8_3, 8, false, 0,
       fromHex("000000000012500c"), 8, VELQOR_OK},
      {"FIXED16 12.50 DECIMAL(5,1)", 76, 1250, 2, VELQOR_HOSTTYPE_DECIMAL, 3, false, 0x40000501, fromHex("00125c"), 3,
       VELQOR_OK},
      {"FIXED16 0.50 DECIMAL(5,1)", 76, 50, 2, VELQOR_HOSTTYPE_DECIMAL, 3, false, 0x40000501, fromHex("00005c"), 3,
       VELQOR_DATA_TRUNC},
      // decimal64 BID: exponent (398 - 2) in bits 53-62, coefficient 12345.
      {"FIXED16 123.45 DECFLOAT(INTEL) 8", 76, 12345, 2, VELQOR_HOSTTYPE_DECFLOAT_INTEL, 8, false, 0,
       le(0x3180000000003039LL, 8), 8, VELQOR_OK},
      {"FIXED16 123.45 DECFLOAT(INTEL) 32", 76, 12345, 2, VELQOR_HOSTTYPE_DECFLOAT_INTEL, 32, false, 0,
       padded(fromHex("3930000000000000"
                      "0000000000003c30"),
              32),
       16, VELQOR_OK},
  };
  for (const FixedCase& c : cases) {
    const Outcome out = run(c);
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(out.indicator, c.indicator) << c.what;
    EXPECT_EQ(out.buffer, c.buffer) << c.what;
  }
}

TEST(FixedOutputConverter, NullPrefixAndPrefixlessValues) {
  const Bytes wire = fixedWire(0, 16);
  Bytes nullWire = wire;
  // Only the prefix changes; the 16 payload bytes stay in place. A prefix of 0 alone therefore
  // means NULL, with indicator -1 and an untouched buffer.
  nullWire[0] = 0;
  ConversionOptions options = optionsFor(76, VELQOR_HOSTTYPE_INT4);
  Outcome out = convert(76, nullWire, VELQOR_HOSTTYPE_INT4, 4, options);
  EXPECT_EQ(out.indicator, -1);
  EXPECT_EQ(out.buffer, Bytes(4, 0xEE));
  // Without a prefix the same bytes are a value (a decrypted one).
  options.valueHasLengthPrefix = false;
  // The 16 bytes now start with the number itself. Were the first byte still taken as a prefix, 42
  // would be read as a length and lost from the value.
  const Bytes plain = le(42, 16);
  out = convert(76, plain, VELQOR_HOSTTYPE_INT4, 4, options);
  EXPECT_EQ(out.buffer, le(42, 4));
  EXPECT_EQ(out.indicator, 4);
}

struct FixedErrorCase {
  const char* what;
  int code;
  long long value;
  std::uint32_t scale;
  VELQOR_HostType host;
  std::int64_t size;
  ErrorCode error;
  const char* text;
};

TEST(FixedOutputConverter, OverflowsNameTheValueAtItsScale) {
  // Messages must show the value with its decimal point, so 3276800 at scale 2 reads '32768.00',
  // one above the INT2 maximum. An unsupported DECFLOAT length raises ERR_CONVERSION_FAILED here,
  // whereas decimal and double sources raise ERR_DECIMAL_FLOAT_LENGTH_UNSUPPORTED.
  const FixedErrorCase cases[] = {
      {"FIXED16 -0.5 UINT1", 76, -5, 1, VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '-0.5'"},
      {"FIXED16 256 UINT1", 76, 256, 0, VELQOR_HOSTTYPE_UINT1, 1, ERR_NUMERIC_OVERFLOW_VALUE, "value '256'"},
      {"FIXED16 2^31 INT4", 76, 2147483648LL, 0, VELQOR_HOSTTYPE_INT4, 4, ERR_NUMERIC_OVERFLOW_VALUE,
       "value '2147483648'"},
      {"FIXED8 32768.00 INT2", 81, 3276800, 2, VELQOR_HOSTTYPE_INT2, 2, ERR_NUMERIC_OVERFLOW_VALUE, "value '32768.00'"},
      {"FIXED12 DECFLOAT 12 bytes", 82, 1, 0, VELQOR_HOSTTYPE_DECFLOAT_INTEL, 12, ERR_CONVERSION_FAILED, ""},
      {"FIXED16 into DATE", 76, 1, 0, VELQOR_HOSTTYPE_DATE, 6, ERR_INVALID_HOST_TYPE, "DATE"},
  };
  for (const FixedErrorCase& c : cases) {
    // The row is rebuilt as a FixedCase to reuse run(). Its last three members are mere fillers,
    // because run() does not read them and the outcome is discarded.
    const Raised raised = raisedBy([&] {
      (void)run({c.what, c.code, c.value, c.scale, c.host, c.size, false, 0, {}, 0, VELQOR_OK});
    });
    EXPECT_EQ(raised.code, c.error) << c.what;
    EXPECT_NE(raised.text.find(c.text), std::string::npos) << c.what << ": " << raised.text;
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
