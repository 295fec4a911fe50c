// INT, BIGINT, REAL and DOUBLE parameters: the wire bytes of host values of
// every kind. Expected images come from Python's struct and exact integer
// rounding (a float from a 64-bit integer rounded once, to nearest even).
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "Interfaces/VELQOR/Conversion/Translators/NumericTranslators.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// The four plain translators under test, built on one shared item, so a case can be sent through
// INT, BIGINT, REAL and DOUBLE in turn. The numbers passed to parameter() are the type codes that
// lead the expected images: 3, 4, 6 and 7.
struct Four {
  Four()
      : integer(1, 1, parameter(3), item),
        bigint(1, 1, parameter(4), item),
        real(1, 1, parameter(6), item),
        dbl(1, 1, parameter(7), item) {}
  // Must stay the first member: members are initialised in the order of declaration, and the four
  // translators below take the item in their constructors.
  RecordingItem item;
  IntTranslator integer;
  BigIntTranslator bigint;
  RealTranslator real;
  DoubleTranslator dbl;
};

// The row's bytes, or the error: its code and, for ErrorCode 34, the quoted value.
std::string runWide(Translator& translator, RecordingItem& item, const Call& call) {
  // A new buffer per call, so the returned hex holds the bytes of this one value.
  PartBuffer buffer;
  // The item is shared between translators and cases. Without this, an error from an earlier call
  // would spoil the check for exactly one error below.
  item.errors.clear();
  const VELQOR_Retcode rc = call(translator, item, buffer.part);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  EXPECT_EQ(rc, VELQOR_NOT_OK);
  // A refused value must leave nothing half written in the row.
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  // This text equals none of the expected strings, so a missing or a second error shows up as a
  // mismatch in the caller.
  if (item.errors.size() != 1) return "no single error";
  const auto& e = item.errors[0];
  const std::size_t quote = e.text.find('\'');
  // The length drops the last character of the message, which follows the closing quote: a text
  // ending in 'inf' and a full stop yields 34 'inf'. Other codes come back as the bare number,
  // such as 39.
  return std::to_string(int(e.code)) + (e.code == ERR_CONVERSION_FAILED_REASON && quote != std::string::npos
                                            ? " " + e.text.substr(quote, e.text.size() - quote - 1)
                                            : "");
}

// Builds the ODBC struct from a magnitude, a scale and a sign, where sign 1 is positive and 0
// negative: (12345, 2, 0) is -123.45, and a scale of -39 makes 1 into 1e39. With the default
// scaleArgument the cases below get the scale of the struct; another value, such as -400, takes
// its place.
Call numeric(unsigned long long magnitude, signed char scale, unsigned char sign, int scaleArgument = 32767) {
  return [=](Translator& t, RecordingItem& item, Translator::Part& p) {
    SQL_NUMERIC_STRUCT n{};
    n.scale = scale;
    n.sign = sign;
    // Least significant byte first: 12345 is 0x3039 and gives 39 30. The bytes of val above the
    // eighth stay zero from the initialiser.
    for (int i = 0; i < 8; ++i) n.val[i] = static_cast<std::uint8_t>(magnitude >> (8 * i));
    return t.translateInput(p, item, n, scaleArgument, nullptr);
  };
}

// A 16-byte decimal from its two halves, low half first and each little-endian. The sign and
// exponent sit at the top of high: 0x5FFE shifted right by one is 12287, and less the bias of 6176
// that is the exponent 6111.
Call decimal128(std::uint64_t low, std::uint64_t high) {
  return [=](Translator& t, RecordingItem& item, Translator::Part& p) {
    unsigned char bytes[16];
    for (int i = 0; i < 8; ++i) {
      bytes[i] = static_cast<unsigned char>(low >> (8 * i));
      bytes[8 + i] = static_cast<unsigned char>(high >> (8 * i));
    }
    std::int64_t length = 16;
    return t.translateIntelDecFloatInput(p, item, bytes, &length, 16, nullptr);
  };
}

// One host value and what each translator must make of it. A success is the type code followed by
// the little-endian value, so INT 1 is 03 then 01000000. A failure is the error code, with the
// quoted value after it for code 34.
struct Case {
  const char* what;
  Call call;
  const char* integer;
  const char* bigint;
  const char* real;
  const char* dbl;
};

// Sends each case through the four translators. They are reused from row to row, so a refused
// value must not disturb the next one.
void check(const Case* cases, std::size_t count) {
  Four f;
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    // Names the row in a failure message, as the expectations below share their lines between
    // cases.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(runWide(f.integer, f.item, c.call), c.integer);
    EXPECT_EQ(runWide(f.bigint, f.item, c.call), c.bigint);
    EXPECT_EQ(runWide(f.real, f.item, c.call), c.real);
    EXPECT_EQ(runWide(f.dbl, f.item, c.call), c.dbl);
  }
}

constexpr double Inf = std::numeric_limits<double>::infinity();

// Integers must fit the target exactly or are refused with 34, while REAL and DOUBLE round. 2^24+1
// lies midway between two floats and goes to the even one, 2^24 (4b800000); 2^24+3 is midway too
// and goes up to 2^24+4 (4b800002).
TEST(WideNumberTranslators, IntegerHosts) {
  const Case cases[] = {
      {"int 1", value(1), "0301000000", "040100000000000000", "060000803f", "07000000000000f03f"},
      {"int8 max", value(std::numeric_limits<long long>::max()), "34 '9223372036854775807'", "04ffffffffffffff7f",
       "060000005f", "07000000000000e043"},
      {"int8 min", value(std::numeric_limits<long long>::min()), "34 '-9223372036854775808'", "040000000000000080",
       "06000000df", "07000000000000e0c3"},
      {"uint8 max", value(std::numeric_limits<unsigned long long>::max()), "34 '18446744073709551615'",
       "34 '18446744073709551615'", "060000805f", "07000000000000f043"},
      {"uint4 2^31", value(2147483648u), "34 '2147483648'", "040000008000000000", "060000004f", "07000000000000e041"},
      {"int4 2^24+1", value(16777217), "0301000001", "040100000100000000", "060000804b", "070000001000007041"},
      {"int4 2^24+3", value(16777219), "0303000001", "040300000100000000", "060200804b", "070000003000007041"},
      // One rounding: through a double first this would give 2^53.
      {"int8 2^53+2^29+1", value((1LL << 53) + (1LL << 29) + 1), "34 '9007199791611905'", "040100002000002000",
       "060100005a", "070000001000004043"},
  };
  check(cases, std::size(cases));
}

// Integer targets cut towards zero, so -7.9 becomes -7, but the range is tested on the uncut
// value: 2147483647.5 is refused by INT although its whole part would fit. REAL likewise refuses a
// double just above the largest float instead of rounding it down. The minus sign of -0.0 survives
// in REAL and DOUBLE. Errors quote the number in six digits.
TEST(WideNumberTranslators, FloatingHosts) {
  const Case cases[] = {
      {"-0.0", value(-0.0), "0300000000", "040000000000000000", "0600000080", "070000000000000080"},
      {"0.1", value(0.1), "0300000000", "040000000000000000", "06cdcccc3d", "079a9999999999b93f"},
      {"0.1f widened exactly", value(0.1f), "0300000000", "040000000000000000", "06cdcccc3d", "07000000a09999b93f"},
      {"-7.9", value(-7.9), "03f9ffffff", "04f9ffffffffffffff", "06cdccfcc0", "079a99999999991fc0"},
      {"2147483647.5", value(2147483647.5), "34 '2.14748e+09'", "04ffffff7f00000000", "060000004f",
       "070000e0ffffffdf41"},
      {"2^31 as float", value(2147483648.0f), "34 '2.14748e+09'", "040000008000000000", "060000004f",
       "07000000000000e041"},
      {"2^63", value(9223372036854775808.0), "34 '9.22337e+18'", "34 '9.22337e+18'", "060000005f",
       "07000000000000e043"},
      {"-2^63", value(-9223372036854775808.0), "34 '-9.22337e+18'", "040000000000000080", "06000000df",
       "07000000000000e0c3"},
      {"largest float", value(3.4028234663852886e38), "34 '3.40282e+38'", "34 '3.40282e+38'", "06ffff7f7f",
       "07000000e0ffffef47"},
      {"above the largest float", value(3.4028235e38), "34 '3.40282e+38'", "34 '3.40282e+38'", "34 '3.40282e+38'",
       "07f8af4de5ffffef47"},
      {"1e-50", value(1e-50), "0300000000", "040000000000000000", "0600000000", "071fb8d44a7aee8d35"},
      {"+inf", value(Inf), "34 'inf'", "34 'inf'", "34 'inf'", "34 'inf'"},
      {"-inf float", value(-std::numeric_limits<float>::infinity()), "34 '-inf'", "34 '-inf'", "34 '-inf'",
       "34 '-inf'"},
      {"NaN", value(std::nan("")), "34 'nan'", "34 'nan'", "34 'nan'", "07000000000000f87f"},
  };
  check(cases, std::size(cases));
}

TEST(WideNumberTranslators, Texts) {
  const Case cases[] = {
      {"blanks, sign, exponent", ascii("  -12.5e2  "), "031efbffff", "041efbffffffffffff", "0600409cc4",
       "0700000000008893c0"},
      {".5", ascii(".5"), "0300000000", "040000000000000000", "060000003f", "07000000000000e03f"},
      {"5.", ascii("5."), "0305000000", "040500000000000000", "060000a040", "070000000000001440"},
      {"comma separator", ascii("1,5"), "0301000000", "040100000000000000", "060000c03f", "07000000000000f83f"},
      {"-0", ascii("-0"), "0300000000", "040000000000000000", "0600000080", "070000000000000080"},
      {"bigint max", ascii("9223372036854775807"), "34 '9223372036854775807'", "04ffffffffffffff7f", "060000005f",
       "07000000000000e043"},
      {"beyond bigint", ascii("9223372036854775808"), "34 '9223372036854775808'", "34 '9223372036854775808'",
       "060000005f", "07000000000000e043"},
      {"1e400", ascii("1e400"), "34 '1e400'", "34 '1e400'", "34 '1e400'", "34 '1e400'"},
      {"1e-400 underflows to 0", ascii("1e-400"), "0300000000", "040000000000000000", "0600000000",
       "070000000000000000"},
      {"largest float text", ascii("3.4028234663852886e38"), "34 '3.4028234663852886e38'", "34 '3.4028234663852886e38'",
       "06ffff7f7f", "07000000e0ffffef47"},
      {"above the largest float text", ascii("3.4028235e38"), "34 '3.4028235e38'", "34 '3.4028235e38'",
       "34 '3.40282e+38'", "07f8af4de5ffffef47"},
      {"empty", ascii(""), "39", "39", "39", "39"},
      {"lone point", ascii("."), "39", "39", "39", "39"},
      {"exponent only", ascii("E5"), "39", "39", "39", "39"},
      {"sign and blank", ascii("+ "), "39", "39", "39", "39"},
      {"inf", ascii("inf"), "39", "39", "39", "39"},
      {"hex", ascii("0x10"), "39", "39", "39", "39"},
  };
  check(cases, std::size(cases));
}

// Numeric and decimal floating-point hosts share the normalised form in their errors, a fraction
// times a power of ten: 2147483648 is quoted as 0.2147483648E10. The sign decides at the edge of
// INT, since -2^31 fits and +2^31 does not.
TEST(WideNumberTranslators, DecimalRoads) {
  const Case cases[] = {
      {"numeric 123.45", numeric(12345, 2, 1), "037b000000", "047b00000000000000", "0666e6f642", "07cdccccccccdc5e40"},
      {"numeric -123.45", numeric(12345, 2, 0), "0385ffffff", "0485ffffffffffffff", "0666e6f6c2", "07cdccccccccdc5ec0"},
      {"numeric 2^31, sign 0", numeric(2147483648ULL, 0, 0), "0300000080", "0400000080ffffffff", "06000000cf",
       "07000000000000e0c1"},
      {"numeric 2^31, sign 1", numeric(2147483648ULL, 0, 1), "34 '0.2147483648E10'", "040000008000000000", "060000004f",
       "07000000000000e041"},
      // The float rounded from the decimal's double is what REAL tests.
      {"numeric 1e39", numeric(1, -39, 1), "34 '0.1E40'", "34 '0.1E40'", "34 'inf'", "071d4a9cf487820748"},
      {"numeric scale argument -400", numeric(1, 0, 1, -400), "34 '0.1E401'", "34 '0.1E401'", "34 '0.1E401'",
       "34 '0.1E401'"},
      {"numeric scale argument 7000", numeric(1, 0, 1, 7000), "33", "33", "33", "33"},
      // Decimal floating-point NaN and infinity are no numbers: never sent as 0.
      {"decfloat NaN", decimal128(0, 0x7C00000000000000ULL), "12", "12", "12", "12"},
      {"decfloat -inf", decimal128(0, 0xF800000000000000ULL), "12", "12", "12", "12"},
      {"decfloat 1E+6111 is beyond DOUBLE", decimal128(1, 0x5FFE000000000000ULL), "34 '0.1E6112'", "34 '0.1E6112'",
       "34 '0.1E6112'", "34 '0.1E6112'"},
  };
  check(cases, std::size(cases));
}

TEST(WideNumberTranslators, EncryptedFloatingValuesCarryNoMarker) {
  RecordingItem item;
  // Declared before the translators, which hold a pointer to it.
  VisibleCipher random(ColumnCipher::Randomized);
  Encrypted<DoubleTranslator> dbl(&random, 1, 1, parameter(7), item);
  Encrypted<RealTranslator> real(&random, 1, 1, parameter(6), item);
  // INT is here for contrast with the two floating types.
  Encrypted<IntTranslator> integer(&random, 1, 1, parameter(3), item);
  // Type code 90, the length, then the cipher text (0xEE and the plaintext).
  EXPECT_EQ(runWide(dbl, item, value(1.0)), "5a09ee000000000000f03f");
  // Length 5 is the 0xEE byte and the four value bytes; the type code 06 is not part of the
  // plaintext.
  EXPECT_EQ(runWide(real, item, value(1.0)), "5a05ee0000803f");
  // Length 6, one more than for REAL with the same value size: the integer plaintext has a 01 byte
  // ahead of its four value bytes.
  EXPECT_EQ(runWide(integer, item, value(1)), "5a06ee0101000000");
  // A refused value names no plaintext.
  EXPECT_EQ(runWide(real, item, value(Inf)).find("inf"), std::string::npos);
}

// A DOUBLE takes nine bytes, the type code and eight of value. With eight the call must report a
// full buffer, which is no conversion error, and leave the row empty.
TEST(WideNumberTranslators, NoRoomIsBufferFullWithoutError) {
  RecordingItem item;
  DoubleTranslator dbl(1, 1, parameter(7), item);
  PartBuffer buffer(8);
  EXPECT_EQ(dbl.translateInput(buffer.part, item, 1.0, nullptr), VELQOR_BUFFER_FULL);
  EXPECT_TRUE(item.errors.empty());
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  // The exact size must do, which catches a room check that is off by one.
  PartBuffer nine(9);
  EXPECT_EQ(dbl.translateInput(nine.part, item, 1.0, nullptr), VELQOR_OK);
  EXPECT_EQ(nine.hex(), "07000000000000f03f");
}

// Creates translators from the type code alone and uses them through the base class. The value 2
// has a different image for each code, so a wrong class would show.
TEST(WideNumberTranslators, FactoryMakesTheTypedClasses) {
  RecordingItem item;
  const struct {
    unsigned char code;
    const char* hex;
  } cases[] = {{3, "0302000000"}, {4, "040200000000000000"}, {6, "0600000040"}, {7, "070000000000000040"}};
  for (const auto& c : cases) {
    Translator* t = Translator::create(1, 1, parameter(c.code), item);
    // ASSERT rather than EXPECT, because the pointer is dereferenced next.
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(runWide(*t, item, value(2)), c.hex);
    // The translator came from create as a raw pointer, so the test has to give it back, with the
    // allocator of the item it was created for.
    Translator::release(t, item.getTranslatorAllocator());
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
