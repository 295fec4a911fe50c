/*
 * Binds binary values and hexadecimal text through BinaryTranslator and compares the bytes that
 * reach the row with literal hex. A test makes a RecordingItem first, because the translator is
 * built from it and its errors are recorded there, then a PartBuffer that receives the row. A call
 * either succeeds and leaves type code, length prefix and data in the part, or fails and leaves
 * its reason in the item. Several calls often share one item and translator, so the error list is
 * emptied before the next refusal is looked at.
 */
#include "Interfaces/VELQOR/Conversion/Translators/BinaryTranslator.hpp"

#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

using Input = VELQOR_Retcode (BinaryTranslator::*)(Translator::Part&, TranslatorHost&, const unsigned char*,
                                                   std::int64_t*, std::int64_t, bool);

// The first byte is the type code, the rest of the header is the length, low byte first. A length
// of 245 fits one byte (f5), 300 = 0x012c takes f6 and two bytes (2c01), and 70000 = 0x00011170
// takes f7 and four (70110100).
TEST(BinaryTranslator, BinaryValuesAndTheirPrefixes) {
  const struct {
    unsigned char code;
    std::size_t length;
    const char* header;
  } cases[] = {{13, 4, "0d04"}, {74, 4, "0d04"}, {12, 245, "0cf5"}, {13, 300, "0df62c01"}, {33, 70000, "21f770110100"}};
  for (const auto& c : cases) {
    RecordingItem item;
    // With this setting code 74 reports itself as spatial at the end of the loop, although its
    // bytes carry the code 0d just as those of 13 do.
    item.settings.spatialTypes = 1;
    BinaryTranslator t(1, 1, parameter(c.code), item);
    PartBuffer buffer;
    std::vector<unsigned char> value(c.length, 0xAB);
    std::int64_t indicator = std::int64_t(c.length);
    // The buffer length passed is 0, so the length has to come from the indicator.
    ASSERT_EQ(t.translateBinaryInput(buffer.part, item, value.data(), &indicator, 0), VELQOR_OK);
    EXPECT_EQ(buffer.hex().substr(0, std::strlen(c.header)), c.header);
    // The offset counts header and data: for 300 bytes the header 0df62c01 takes 4, which makes
    // 304.
    EXPECT_EQ(buffer.part.getRowOffset(), std::strlen(c.header) / 2 + c.length);
    EXPECT_EQ(t.isSpatialType(), c.code == 74);
  }
}

TEST(BinaryTranslator, LengthsAndAddresses) {
  RecordingItem item;
  BinaryTranslator t(2, 2, parameter(13), item);
  const unsigned char value[] = {0xDE, 0xAD, 0xBE, 0xEF};
  PartBuffer whole;
  // Without an indicator the buffer length is the length of the value.
  EXPECT_EQ(t.translateBinaryInput(whole.part, item, value, nullptr, 4), VELQOR_OK);
  EXPECT_EQ(whole.hex(), "0d04deadbeef");
  PartBuffer empty;
  // A length of zero makes the null data pointer acceptable: the result is an empty value with the
  // prefix 00, not an error.
  std::int64_t zero = 0;
  EXPECT_EQ(t.translateBinaryInput(empty.part, item, nullptr, &zero, 8), VELQOR_OK);
  EXPECT_EQ(empty.hex(), "0d00");
  PartBuffer refused;
  // The indicator -3 asks for a search for a terminator, which hex text allows but raw bytes do
  // not, since a zero byte may be data.
  std::int64_t terminated = -3;
  EXPECT_EQ(t.translateBinaryInput(refused.part, item, value, &terminated, 4), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_INVALID_LENGTH_INDICATOR);
  item.errors.clear();
  EXPECT_EQ(t.translateBinaryInput(refused.part, item, nullptr, nullptr, 5), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_CONVERSION_FAILED_NULL_BUFFER);
  item.errors.clear();
  std::int64_t huge = std::int64_t(1) << 32;  // never wrapped to 32 bits
  EXPECT_EQ(t.translateBinaryInput(refused.part, item, value, &huge, 4), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_REQUEST_PACKET_FULL);
  // None of the three refusals has left a byte in the part they share.
  EXPECT_EQ(refused.part.getRowOffset(), 0u);
}

// An open value uses the four-byte length form from its first piece, because the total is not
// known yet. Here 100 + 50 = 150 = 0x96 gives f796000000, although 150 alone would fit one byte,
// and the row ends at 6 + 150 = 156.
TEST(BinaryTranslator, PiecesStayInOneOpenValue) {
  RecordingItem item;
  BinaryTranslator t(1, 1, parameter(13), item);
  PartBuffer buffer(200);
  std::vector<unsigned char> first(100, 1);
  std::vector<unsigned char> second(50, 2);
  std::int64_t a = 100, b = 50, offset = 0;
  ASSERT_EQ(t.appendBinaryInput(buffer.part, item, first.data(), &a, 0, offset, nullptr, true), VELQOR_OK);
  ASSERT_EQ(t.appendBinaryInput(buffer.part, item, second.data(), &b, 0, offset, nullptr, true), VELQOR_OK);
  buffer.part.completeValue();
  const std::string hex = buffer.hex();
  EXPECT_EQ(hex.substr(0, 12), "0df796000000");
  EXPECT_EQ(buffer.part.getRowOffset(), 156u);
  // A further piece without room is an error; a first one without room is BUFFER_FULL.
  PartBuffer small(120);
  // The header and first piece take 106 of the 120 bytes, so the 50 bytes of the next piece no
  // longer fit.
  ASSERT_EQ(t.appendBinaryInput(small.part, item, first.data(), &a, 0, offset, nullptr, true), VELQOR_OK);
  EXPECT_EQ(t.appendBinaryInput(small.part, item, second.data(), &b, 0, offset, nullptr, true), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Conversion of parameter/column (1) to BINARY failed");
  PartBuffer tiny(10);
  item.errors.clear();
  // A first piece needs 106 bytes and finds 10. That is reported by the return code alone, with no
  // error recorded.
  EXPECT_EQ(t.appendBinaryInput(tiny.part, item, first.data(), &a, 0, offset, nullptr, true), VELQOR_BUFFER_FULL);
  EXPECT_TRUE(item.errors.empty());
}

// Digits pair up from the right, so an odd count gets a leading zero: ABC becomes 0a bc. Blanks
// and tabs around the digits are dropped, while a blank between them or a 0x prefix is refused.
TEST(BinaryTranslator, HexadecimalText) {
  const struct {
    Input op;
    const char* text;  // hex of the host bytes
    const char* sent;  // empty: ErrorCode 36
    const char* quoted;
  } cases[] = {
      {&BinaryTranslator::translateCESU8Input, "30614646", "0d020aff", ""},   // 0aFF
      {&BinaryTranslator::translateUTF8Input, "414243", "0d020abc", ""},      // ABC
      {&BinaryTranslator::translateUTF8Input, "46", "0d010f", ""},            // F
      {&BinaryTranslator::translateUTF8Input, "202061620920", "0d01ab", ""},  // blanks around ab
      {&BinaryTranslator::translateUTF8Input, "", "0d00", ""},
      {&BinaryTranslator::translateUTF8Input, "200920", "0d00", ""},
      {&BinaryTranslator::translateUCS2LEInput, "30004100", "0d010a", ""},      // 0A
      {&BinaryTranslator::translateUCS2BEInput, "004100420020", "0d01ab", ""},  // AB and a blank
      {&BinaryTranslator::translateUCS4LEInput, "4100000042000000", "0d01ab", ""},
      {&BinaryTranslator::translateUTF8Input, "4142204344", "", "AB CD"},
      {&BinaryTranslator::translateUTF8Input, "30784142", "", "0xAB"},
      {&BinaryTranslator::translateUTF8Input, "414200", "", "AB"},         // a NUL is no digit
      {&BinaryTranslator::translateUTF8Input, "41c3a9", "", "A\xc3\xa9"},  // shown in CESU-8
      {&BinaryTranslator::translateUCS2LEInput, "41003dd800de", "", "A\xed\xa0\xbd\xed\xb8\x80"},
  };
  for (const auto& c : cases) {
    RecordingItem item;
    BinaryTranslator t(7, 7, parameter(13), item);
    PartBuffer buffer;
    const std::vector<unsigned char> bytes = fromHex(c.text);
    std::int64_t indicator = std::int64_t(bytes.size());
    // An empty vector may return a null data pointer. This byte supplies a real address, so the
    // empty text is tested by its length and not as a null buffer.
    const unsigned char none = 0;
    const VELQOR_Retcode rc = (t.*c.op)(buffer.part, item, bytes.empty() ? &none : bytes.data(), &indicator, 0, false);
    if (*c.sent != 0) {
      EXPECT_EQ(rc, VELQOR_OK) << c.text;
      EXPECT_EQ(buffer.hex(), c.sent) << c.text;
    } else {
      EXPECT_EQ(rc, VELQOR_NOT_OK) << c.text;
      EXPECT_EQ(item.only().code, ERR_CONVERSION_FAILED_INVALID_HEX);
      // The text is quoted in CESU-8 whatever encoding it came in: the UCS-2 pair d83d de00 shows
      // as two three-byte sequences.
      EXPECT_NE(item.only().text.find(std::string("hexadecimal format: '") + c.quoted + "')"), std::string::npos)
          << item.only().text;
      EXPECT_EQ(buffer.part.getRowOffset(), 0u);
    }
  }
}

TEST(BinaryTranslator, HexTextLengths) {
  RecordingItem item;
  BinaryTranslator t(1, 1, parameter(13), item);
  const unsigned char text[8] = {'A', 'B', 'C', 'D', 0, 'x', 'y', 'z'};
  // The search stops at the zero byte in position 4, so x, y and z are not taken for digits
  // although the buffer length covers them.
  std::int64_t terminated = -3;
  PartBuffer a;
  EXPECT_EQ(t.translateAsciiInput(a.part, item, text, &terminated, 8, false, false), VELQOR_OK);
  EXPECT_EQ(a.hex(), "0d02abcd");
  const unsigned char padded[6] = {'A', 'B', 'C', 'D', ' ', ' '};
  PartBuffer b;
  EXPECT_EQ(t.translateAsciiInput(b.part, item, padded, nullptr, 6, false, false), VELQOR_OK);
  EXPECT_EQ(b.hex(), "0d02abcd");
  std::int64_t bad = -4;
  EXPECT_EQ(t.translateAsciiInput(b.part, item, text, &bad, 8, false, false), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_INVALID_LENGTH_INDICATOR);
}

TEST(BinaryTranslator, EncryptedColumns) {
  VisibleCipher randomized(ColumnCipher::Randomized);
  RecordingItem item;
  item.settings.spatialTypes = 1;
  // The second argument of parameter() limits the column to 2 bytes, which is what the three-byte
  // values below exceed.
  Encrypted<BinaryTranslator> varbinary2(&randomized, 1, 1, parameter(13, 2), item);
  const unsigned char three[] = {0x01, 0xAB, 0xFF};
  std::int64_t n = 3;
  PartBuffer buffer;
  EXPECT_EQ(varbinary2.translateBinaryInput(buffer.part, item, three, &n, 3), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "inserted value too large for column 1: *** (encrypted, 3 bytes)");
  n = 2;
  EXPECT_EQ(varbinary2.translateBinaryInput(buffer.part, item, three, &n, 2), VELQOR_OK);
  // The length 04 counts ee, 01 and the two bytes of the value.
  EXPECT_EQ(buffer.hex(), "5a04ee0101ab");  // marker, then the value
  // Hex text that is too long for the column: only its length is named.
  item.errors.clear();
  PartBuffer hex;
  const unsigned char digits[] = "ABCDEF";
  std::int64_t six = 6;
  // The limit applies to the decoded bytes: six digits make 3 bytes, and the message gives that
  // figure.
  EXPECT_EQ(varbinary2.translateUTF8Input(hex.part, item, digits, &six, 0, false), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "inserted value too large for column 1: *** (encrypted, 3 bytes)");
  item.errors.clear();
  const unsigned char wrong[] = "XYZ";
  std::int64_t three_ = 3;
  // Text that cannot be decoded is named by its own length, here three characters, and its content
  // stays out of the message.
  EXPECT_EQ(varbinary2.translateUTF8Input(hex.part, item, wrong, &three_, 0, false), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text,
            "Conversion of parameter/column (1) from data type UTF8 to VARBINARY failed (The value has an invalid "
            "hexadecimal format: '*** (encrypted, 3 bytes)')");
  // Spatial values are never encrypted; pieces of an encrypted column are refused.
  Encrypted<BinaryTranslator> point(&randomized, 2, 2, parameter(75, 100), item);
  item.errors.clear();
  // A cipher is set for the column, yet the spatial type is refused as a failed conversion and not
  // as a failed encryption.
  EXPECT_EQ(point.translateBinaryInput(buffer.part, item, three, &n, 2), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Conversion of parameter/column (2) from data type BINARY to ST_POINT failed");
  item.errors.clear();
  std::int64_t offset = 0;
  EXPECT_EQ(varbinary2.appendBinaryInput(buffer.part, item, three, &n, 2, offset, nullptr, true), VELQOR_NOT_OK);
  EXPECT_EQ(item.only().code, ERR_ENCRYPTION_FAILED_REASON);
}

}  // namespace
}  // namespace VELQOR::Conversion
