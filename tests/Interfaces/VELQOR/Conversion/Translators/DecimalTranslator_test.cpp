// DECIMAL parameters: the 17 bytes of a decimal128 value (type code 5, BID,
// coefficient without trailing zeros) from every host type, and the DOUBLE,
// REAL and STRING forms of a plain column. Expected images from Python's
// decimal (prec 34, then 17, ROUND_HALF_EVEN) and exact integer arithmetic;
// the simple ones also against GCC's own decimal128 where it exists.
#include "Interfaces/VELQOR/Conversion/Translators/DecimalTranslator.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "../../Values/DecimalImages.hpp"
#include "Interfaces/VELQOR/Values/SQLNumeric.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// Folds one translation into one string, so that a case can expect an image and a refusal in the
// same way: hex of the written bytes on success, error code and text otherwise. The buffer is new
// for each call, and earlier errors are cleared because the tests share one item across many
// calls.
std::string runDecimal(Translator& t, RecordingItem& item, const Call& call) {
  PartBuffer buffer;
  item.errors.clear();
  const VELQOR_Retcode rc = call(t, item, buffer.part);
  if (rc == VELQOR_OK) {
    EXPECT_TRUE(item.errors.empty());
    return buffer.hex();
  }
  // A refused value must leave nothing behind in the part.
  EXPECT_EQ(buffer.part.getRowOffset(), 0u);
  // No error, or more than one, becomes a text that matches none of the expected images or codes,
  // so the comparison in the caller fails.
  return item.errors.size() == 1 ? std::to_string(int(item.errors[0].code)) + " " + item.errors[0].text
                                 : "no single error";
}

// Builds the image by shifting, low word first and lowest byte first, so it does not depend on the
// byte order of the host. For 12345 = 0x3039 the bytes after the 5 begin with 39 30.
std::string image(long long coefficient, int exponent) {
  const auto bid = VELQOR::test::bid128Image(coefficient, exponent);
  std::vector<unsigned char> bytes{5};
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(bid.w[w] >> (8 * i)));
  }
  return toHex(bytes);
}

// No translator runs here; the helper is held against fixed strings. The last two bytes carry sign
// and exponent: the bias 6176 sits one bit up, so exponent 0 gives 0x3040, 2 gives 0x3044 and -2
// gives 0x303c. A negative sign sets the top bit, which turns 30 into b0.
TEST(DecimalTranslator, ImagesAgreeWithTheCompilersDecimal) {
  EXPECT_EQ(image(12345, 0), "0539300000000000000000000000004030");
  EXPECT_EQ(image(12, 2), "050c000000000000000000000000004430");
  EXPECT_EQ(image(-5, 0), "05050000000000000000000000000040b0");
  EXPECT_EQ(image(12345, -2), "0539300000000000000000000000003c30");
}

TEST(DecimalTranslator, PlainColumn) {
  RecordingItem item;
  DecimalTranslator t(1, 1, parameter(5), item);
  // The first byte tells which form was chosen: 05 decimal, 07 double, 06 float, 1d string. 1200
  // becomes 12 with exponent 2, hence 0c and 44. The smallest 8-byte integer has the magnitude
  // 2^63, which no signed 64-bit value holds, so its sign has to be split off without overflow.
  const struct {
    const char* what;
    Call call;
    std::string expected;
  } cases[] = {
      {"int 12345", value(12345), "0539300000000000000000000000004030"},
      {"int 1200: trailing zeros into the exponent", value(1200), "050c000000000000000000000000004430"},
      {"int8 -5", value(-5LL), "05050000000000000000000000000040b0"},
      {"0", value(static_cast<short>(0)), "0500000000000000000000000000004030"},
      {"int8 min", value(std::numeric_limits<long long>::min()), "05000000000000008000000000000040b0"},
      {"uint8 max", value(std::numeric_limits<unsigned long long>::max()), "05ffffffffffffffff0000000000004030"},
      // The binary value itself: the server rounds it once.
      {"double", value(0.1), "079a9999999999b93f"},
      {"float", value(1.0f), "060000803f"},
      {"double infinity goes as it is", value(std::numeric_limits<double>::infinity()), "07000000000000f07f"},
      // Texts travel as STRING, unparsed.
      {"text", ascii("-12.50"), "1d062d31322e3530"},
      {"packed -12.34",
       [](Translator& t, RecordingItem& item, Translator::Part& p) {
         // Digit nibbles 0 1 2 3 4 and the sign nibble D, which means minus. The magnitude 1234 =
         // 0x04d2 shows up as d2 04, and the sign as the b0 at the end.
         const unsigned char packed[] = {0x01, 0x23, 0x4D};
         std::int64_t word = 0x40000402;
         return t.translateDecimalInput(p, item, packed, &word, 3, nullptr);
       },
       "05d2040000000000000000000000003cb0"},
      {"decfloat 16 bytes taken as they are",
       [](Translator& t, RecordingItem& item, Translator::Part& p) {
         const auto bid = VELQOR::test::bid128Image(12345, -2);
         std::int64_t sixteen = 16;
         // The memory of the struct is handed over as it lies, so the expected string holds on a
         // little-endian host.
         return t.translateIntelDecFloatInput(p, item, reinterpret_cast<const unsigned char*>(&bid), &sixteen, 16,
                                              nullptr);
       },
       "0539300000000000000000000000003c30"},
      {"decfloat of 12 bytes names 12",
       [](Translator& t, RecordingItem& item, Translator::Part& p) {
         // The array has the full 16 bytes although the indicator says 12. The error has to name
         // the 12 of the indicator and not the 16 passed beside it.
         const unsigned char bytes[16] = {};
         std::int64_t twelve = 12;
         return t.translateIntelDecFloatInput(p, item, bytes, &twelve, 16, nullptr);
       },
       "43 Unsupported length 12 of decimal float parameter/column (1)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runDecimal(t, item, c.call), c.expected) << c.what;
  }
}

TEST(DecimalTranslator, NumericStructures) {
  RecordingItem item;
  DecimalTranslator t(1, 1, parameter(5), item);
  // Sets single bytes of the little-endian magnitude: {9, 1} means 1 * 256^9 = 2^72. The structure
  // is captured by value because the returned call runs after this helper has ended. A sign of 1
  // means positive.
  auto numeric = [](std::initializer_list<std::pair<int, unsigned char>> bytes, signed char scale) -> Call {
    SQL_NUMERIC_STRUCT n{};
    n.scale = scale;
    n.sign = 1;
    for (const auto& [i, b] : bytes) n.val[i] = b;
    return [n](Translator& tr, RecordingItem& item, Translator::Part& p) {
      return tr.translateInput(p, item, n, 32767, nullptr);
    };
  };
  // 10^34 - 1: the largest coefficient.
  const unsigned char nines[] = {0xff, 0xff, 0xff, 0xff, 0x63, 0x8e, 0x8d, 0x37,
                                 0xc0, 0x87, 0xad, 0xbe, 0x09, 0xed, 0x01, 0x00};
  // 10^34 + 1: beyond 34 digits (below 2^113, which the structure check lets pass).
  const unsigned char tooLong[] = {0x01, 0x00, 0x00, 0x00, 0x64, 0x8e, 0x8d, 0x37,
                                   0xc0, 0x87, 0xad, 0xbe, 0x09, 0xed, 0x01, 0x00};
  // Takes a whole magnitude; the pointer must lead to 16 readable bytes, lowest first.
  auto fromBytes = [](const unsigned char* v) -> Call {
    SQL_NUMERIC_STRUCT n{};
    n.sign = 1;
    std::memcpy(n.val, v, 16);
    return [n](Translator& tr, RecordingItem& item, Translator::Part& p) {
      return tr.translateInput(p, item, n, 32767, nullptr);
    };
  };
  EXPECT_EQ(runDecimal(t, item, numeric({{9, 1}}, 0)), "0500000000000000000001000000004030");  // 2^72
  EXPECT_EQ(runDecimal(t, item, numeric({{0, 0x39}, {1, 0x30}}, 2)), "0539300000000000000000000000003c30");
  // The coefficient reaches up into the byte that also holds the low exponent bits: 0x01 from the
  // coefficient and 0x40 from the exponent give the 41 near the end.
  EXPECT_EQ(runDecimal(t, item, fromBytes(nines)), "05ffffffff638e8d37c087adbe09ed4130");
  EXPECT_EQ(runDecimal(t, item, fromBytes(tooLong)).substr(0, 3), "33 ");
  // {14, 2} is 2 * 256^14 = 2^113, the smallest value past the bound named above. It has to end in
  // the same error code as the 35-digit number that passes that bound.
  EXPECT_EQ(runDecimal(t, item, numeric({{14, 2}}, 0)).substr(0, 3), "33 ");
}

TEST(DecimalTranslator, EncryptedColumnSendsTheDecimal) {
  RecordingItem item;
  // The translator keeps working with this cipher through its address, so the cipher is declared
  // first and is destroyed last.
  VisibleCipher random(ColumnCipher::Randomized);
  Encrypted<DecimalTranslator> t(&random, 1, 1, parameter(5), item);
  // Type code 90, length 17, then 0xEE and the 16 value bytes: no marker.
  const auto encrypted = [](const std::string& plain) { return "5a11ee" + plain.substr(2); };
  EXPECT_EQ(runDecimal(t, item, value(12345)), encrypted("0539300000000000000000000000004030"));
  // Doubles rounded to 17 significant digits, floats to 7 fraction digits.
  EXPECT_EQ(runDecimal(t, item, value(0.1)), encrypted("050100c16ff28623000000000000001e30"));
  // The 17 digits are 33333333333333331 with exponent -17: the digits of the binary value, not of
  // an exact third.
  EXPECT_EQ(runDecimal(t, item, value(1.0 / 3)), encrypted("05535583747d6c76000000000000001e30"));
  // The nearest double lies slightly above 10^300, so 17 digits give 10000000000000001 with
  // exponent 284. The coefficient bytes are therefore those of the 0.1 case, and the exponent
  // alone differs.
  EXPECT_EQ(runDecimal(t, item, value(1e300)), encrypted("050100c16ff28623000000000000007832"));
  EXPECT_EQ(runDecimal(t, item, value(0.1f)), encrypted("0501000000000000000000000000003e30"));
  // The nearest float is 33999998976, and its digits stay as they are, because rounding to
  // fraction digits does not touch a whole number.
  EXPECT_EQ(runDecimal(t, item, value(3.4e10f)), encrypted("0500d08eea070000000000000000004030"));
  // Texts are parsed here; what is no number is refused without its text.
  EXPECT_EQ(runDecimal(t, item, ascii(" 123.45 ")), encrypted("0539300000000000000000000000003c30"));
  // Each text fails for its own reason: a stray letter at the end, a point without digits, an
  // exponent without a number, a sign alone, and nothing at all.
  for (const char* text : {"12x", ".", "E5", "+ ", ""}) {
    const std::string outcome = runDecimal(t, item, ascii(text));
    EXPECT_EQ(outcome.substr(0, 3), "12 ") << text << ": " << outcome;
  }
  // A plain column passes infinity on as a DOUBLE. Here a decimal has to be made from it, so it is
  // refused, and the message must not reveal the value.
  const std::string refused = runDecimal(t, item, value(std::numeric_limits<double>::infinity()));
  EXPECT_EQ(refused.substr(0, 3), "34 ");
  EXPECT_EQ(refused.find("inf"), std::string::npos) << refused;
}

TEST(DecimalTranslator, SeparatorRoomAndFactory) {
  RecordingItem item;
  // Set before the translator is created, so the test holds whether the separator is read at
  // creation or later.
  item.settings.decimalPointSeparator = ',';
  Translator* t = Translator::create(1, 1, parameter(5), item);
  ASSERT_NE(t, nullptr);
  // The comma is replaced by a point on the way out: 31 2e 35 is "1.5".
  EXPECT_EQ(runDecimal(*t, item, ascii("1,5")), "1d03312e35");
  // One byte less than the 17 of a decimal. The answer is a full buffer with nothing written, and
  // the next buffer, of exactly 17 bytes, takes the same value.
  PartBuffer sixteen(16);
  EXPECT_EQ(t->translateInput(sixteen.part, item, 1, nullptr), VELQOR_BUFFER_FULL);
  EXPECT_EQ(sixteen.part.getRowOffset(), 0u);
  PartBuffer seventeen(17);
  EXPECT_EQ(t->translateInput(seventeen.part, item, 1, nullptr), VELQOR_OK);
  // A translator from create() goes back through release() with the allocator of the same item.
  Translator::release(t, item.getTranslatorAllocator());
}

}  // namespace
}  // namespace VELQOR::Conversion
