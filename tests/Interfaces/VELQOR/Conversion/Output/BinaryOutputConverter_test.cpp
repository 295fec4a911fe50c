/*
 * Converts binary wire values for character and binary hosts and compares return code, length
 * indicator and the complete buffer. Character hosts get two hexadecimal digits for each source
 * byte in the host's encoding, while a binary host gets the bytes themselves. The first test walks
 * a table in which every row sets up its own options and buffer; the other two cover a value
 * without a length prefix and prefixes that are not valid. Buffers start filled with 0xEE, so a
 * write outside the expected bytes shows up.
 */
#include "Interfaces/VELQOR/Conversion/Output/BinaryOutputConverter.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "ConversionTestSupport.hpp"

namespace VELQOR::Conversion::test {
namespace {

constexpr int Binary = 12;

struct BinaryCase {
  const char* what;
  int typeCode;
  Bytes wire;
  VELQOR_HostType host;
  // Buffer size in bytes, not characters: 12 bytes hold the six digits of a three-byte value in
  // UCS-2.
  std::int64_t size;
  // Asks for a terminating NUL, which takes one character of the buffer in character hosts. A size
  // of 7 fits 01ABFF and its NUL, while 6 leaves room for 01AB only. The binary host ignores it.
  bool terminate;
  bool chop;
  // Position of the first source byte to read, counted from 1; 0 also reads from the start. It
  // counts source bytes even for hexadecimal output, so position 3 of 01 AB FF yields the digits
  // FF.
  std::int64_t readOffset;
  VELQOR_Retcode rc;
  // Length in host bytes of what was there to deliver, even when the buffer was too small: six
  // digits in UCS-2 report 12 with a buffer of 8. It is -1 for NULL and stays -99 when the call
  // sets nothing.
  std::int64_t indicator;
  Bytes buffer;  // the whole buffer after the call (0xEE: untouched)
};

TEST(BinaryOutputConverter, BytesAndHexadecimalText) {
  // Three bytes make six digits. A cut falls between source bytes, so a buffer of 3 receives 01
  // and leaves its last byte alone instead of taking half of AB.
  const Bytes value = withPrefix({0x01, 0xAB, 0xFF});
  const BinaryCase cases[] = {
      {"hex with NUL",
       Binary,
       value,
       VELQOR_HOSTTYPE_ASCII,
       7,
       true,
       false,
       0,
       VELQOR_OK,
       6,
       {'0', '1', 'A', 'B', 'F', 'F', 0}},
      {"hex cut with NUL",
       Binary,
       value,
       VELQOR_HOSTTYPE_ASCII,
       6,
       true,
       false,
       0,
       VELQOR_DATA_TRUNC,
       6,
       {'0', '1', 'A', 'B', 0, 0xEE}},
      {"hex into UTF8", 13, value, VELQOR_HOSTTYPE_UTF8, 6, false, false, 0, VELQOR_OK, 6, bytesOf("01ABFF")},
      {"hex into CESU8", 74, value, VELQOR_HOSTTYPE_CESU8, 3, false, false, 0, VELQOR_DATA_TRUNC, 6,
       Bytes{'0', '1', 0xEE}},
      {"hex UCS-2 LE", Binary, value, VELQOR_HOSTTYPE_UCS2_LE, 12, false, false, 0, VELQOR_OK, 12,
       fromHex("300031004100420046004600")},
      {"hex UCS-2 BE with NUL",
       33,
       value,
       VELQOR_HOSTTYPE_UCS2_BE,
       8,
       true,
       false,
       0,
       VELQOR_DATA_TRUNC,
       12,
       {0x00, 0x30, 0x00, 0x31, 0x00, 0x00, 0xEE, 0xEE}},
      {"hex UCS-4 BE", Binary, withPrefix({0x0F}), VELQOR_HOSTTYPE_UCS4_BE, 8, false, false, 0, VELQOR_OK, 8,
       fromHex("0000003000000046")},
      {"hex UCS-4 LE with NUL too small",
       75,
       withPrefix({0x0F}),
       VELQOR_HOSTTYPE_UCS4_LE,
       3,
       true,
       false,
       0,
       VELQOR_DATA_TRUNC,
       8,
       {0xEE, 0xEE, 0xEE}},
      {"empty into ASCII with NUL",
       Binary,
       withPrefix({}),
       VELQOR_HOSTTYPE_ASCII,
       2,
       true,
       false,
       0,
       VELQOR_OK,
       0,
       {0, 0xEE}},
      {"bytes from 2",
       Binary,
       value,
       VELQOR_HOSTTYPE_BINARY,
       4,
       false,
       false,
       2,
       VELQOR_OK,
       2,
       {0xAB, 0xFF, 0xEE, 0xEE}},
      {"bytes from 4",
       Binary,
       value,
       VELQOR_HOSTTYPE_BINARY,
       4,
       false,
       false,
       4,
       VELQOR_OK,
       0,
       {0xEE, 0xEE, 0xEE, 0xEE}},
      {"bytes from 5",
       Binary,
       value,
       VELQOR_HOSTTYPE_BINARY,
       4,
       false,
       false,
       5,
       VELQOR_NO_DATA_FOUND,
       -99,
       {0xEE, 0xEE, 0xEE, 0xEE}},
      {"hex from 3", Binary, value, VELQOR_HOSTTYPE_ASCII, 4, false, false, 3, VELQOR_OK, 2, {'F', 'F', 0xEE, 0xEE}},
      {"chop blanks of binary",
       Binary,
       withPrefix({0x41, 0x20, 0x20}),
       VELQOR_HOSTTYPE_BINARY,
       4,
       false,
       true,
       0,
       VELQOR_OK,
       1,
       {0x41, 0xEE, 0xEE, 0xEE}},
      {"cut bytes, NUL ignored",
       Binary,
       withPrefix({1, 2, 3, 4, 5}),
       VELQOR_HOSTTYPE_BINARY,
       3,
       true,
       false,
       0,
       VELQOR_DATA_TRUNC,
       5,
       {1, 2, 3}},
      {"NULL", Binary, {0xFF}, VELQOR_HOSTTYPE_ASCII, 2, true, false, 0, VELQOR_OK, -1, {0xEE, 0xEE}},
      {"structure into UCS-2 BE unchanged",
       49,
       withPrefix({0x01, 0x02, 0x03}),
       VELQOR_HOSTTYPE_UCS2_BE,
       4,
       true,
       false,
       0,
       VELQOR_OK,
       3,
       {0x01, 0x02, 0x03, 0xEE}},
      {"structure into ASCII as hex", 49, withPrefix({0xC0}), VELQOR_HOSTTYPE_ASCII, 2, false, false, 0, VELQOR_OK, 2,
       bytesOf("C0")},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // One position past the end of a three-byte value, 4, is still a good read of length 0;
    // position 5 reports no data and leaves the indicator untouched.
    ConversionOptions options = optionsFor(c.typeCode, c.host, c.terminate, c.readOffset);
    options.chopBlanks = c.chop;
    const Outcome out = convert(c.typeCode, c.wire, c.host, c.size, options);
    EXPECT_EQ(out.rc, c.rc);
    EXPECT_EQ(out.indicator, c.indicator);
    EXPECT_EQ(out.buffer, c.buffer);
  }
}

TEST(BinaryOutputConverter, DecryptedValueWithoutPrefix) {
  const Bytes plain = {0xFE, 0x00, 0x10};  // starts like an invalid prefix on purpose
  ConversionOptions options = optionsFor(Binary, VELQOR_HOSTTYPE_ASCII);
  // Without a prefix the length comes from the value itself, so 0xFE is data and becomes the
  // digits FE like the other bytes.
  options.valueHasLengthPrefix = false;
  const Outcome out = convert(Binary, plain, VELQOR_HOSTTYPE_ASCII, 6, options);
  EXPECT_EQ(out.rc, VELQOR_OK);
  EXPECT_EQ(out.indicator, 6);
  EXPECT_EQ(out.buffer, bytesOf("FE0010"));
}

TEST(BinaryOutputConverter, InvalidPrefixRaises) {
  // First bytes up to 245 are lengths, 246 and 247 announce a longer length field, and 255 marks
  // NULL. That leaves 248 to 254 as invalid, which is why the loop stops before 255.
  for (unsigned char first = 248; first < 255; ++first) {
    const Raised raised = raisedBy([&] {
      convert(Binary, {first, 0, 0, 0, 0, 0}, VELQOR_HOSTTYPE_BINARY, 4, optionsFor(Binary, VELQOR_HOSTTYPE_BINARY));
    });
    EXPECT_EQ(raised.code, ERR_CONVERSION_FAILED);
    EXPECT_EQ(raised.text, "Conversion of parameter/column (1) from data type BINARY to BINARY failed");
  }
}

}  // namespace
}  // namespace VELQOR::Conversion::test
