/*
 * Checks the functions that translate between server type numbers, the client API's value kinds
 * and native types, and the host types that describe buffers. The table tests give an input and
 * its expected result per row and run each row with a fresh ErrorState, so no message carries over
 * from the row before. The failing cases check the output parameters as well as the message,
 * because a refused type still writes some of them.
 */
#include "Interfaces/kintar/impl/TypeMaps.hpp"

#include <gtest/gtest.h>

#include <string>
#include "common/GlobalAllocator.hpp"

namespace {

using qesa::test::alloc;

// Gives the state's text as a std::string, so EXPECT_EQ compares contents and not pointers. The
// buffer starts uninitialised and relies on copyMessage to write a terminated text; the messages
// expected in these tests stay under 50 characters, well within the 128 bytes.
std::string message(const kintar::ErrorState& state) {
  char text[128];
  (void)state.copyMessage(text, sizeof text);
  return text;
}

TEST(TypeMaps, DescribeServerTypes) {
  struct Case {
    std::int32_t sqlType;
    std::int32_t length;
    kintar_data_type kind;
    kintar_native_type nativeType;
    // Follows the length argument only for some types. Numbers have a fixed width: BIGINT comes
    // with 19 and gives 8, and REAL gives 8, not 4, because it is delivered as A_DOUBLE. Dates and
    // times come with 0 and give the width of their text. Character, binary and LOB rows keep the
    // length, but a VARBINARY of length 0 gives 2147483647, as do the spatial types even with
    // length 5.
    std::uint64_t maxSize;
  };
  const Case cases[] = {
      {1, 3, A_UVAL8, DT_TINYINT, 1},
      {28, 1, A_UVAL8, DT_BOOLEAN, 1},
      {2, 5, A_VAL16, DT_SMALLINT, 2},
      {3, 10, A_VAL32, DT_INT, 4},
      {4, 19, A_VAL64, DT_BIGINT, 8},
      // DECIMAL(10,2): "-0.12" needs sign, leading zero and point beside the digits.
      {5, 10, A_STRING, DT_DECIMAL, 13},
      {6, 4, A_DOUBLE, DT_REAL, 8},
      {7, 8, A_DOUBLE, DT_DOUBLE, 8},
      {9, 40, A_STRING, DT_VARCHAR1, 40},
      {11, 40, A_STRING, DT_NVARCHAR, 40},
      {36, 12, A_STRING, DT_VARCHAR2, 12},
      {37, 12, A_STRING, DT_NVARCHAR, 12},
      {12, 16, A_BINARY, DT_BINARY, 16},
      {13, 20, A_BINARY, DT_VARBINARY, 20},
      {13, 0, A_BINARY, DT_VARBINARY, 2147483647},
      {38, 0, A_BINARY, DT_VARBINARY, 2147483647},
      {14, 0, A_STRING, DT_DATE, 10},
      {63, 0, A_STRING, DT_DAYDATE, 10},
      {15, 0, A_STRING, DT_TIME, 8},
      {16, 0, A_STRING, DT_TIMESTAMP, 29},
      {61, 0, A_STRING, DT_LONGDATE, 29},
      {62, 0, A_STRING, DT_SECONDDATE, 19},
      {25, 100, A_STRING, DT_CLOB, 100},
      {31, 7, A_STRING, DT_BINTEXT, 7},
      {32, 7, A_STRING, DT_BINTEXT, 7},
      {27, 50, A_BINARY, DT_BLOB, 50},
      {74, 5, A_BINARY, DT_ST_GEOMETRY, 2147483647},
      {75, 5, A_BINARY, DT_ST_POINT, 2147483647},
  };
  for (const Case& c : cases) {
    kintar::ErrorState state(alloc());
    kintar::TypeDescription d;
    // Ends the test at the first refused row, since the fields of its description would not be
    // worth comparing; the streamed number tells which row it was.
    ASSERT_TRUE(kintar::velqorToKINTARType(c.sqlType, c.length, d, state)) << c.sqlType;
    EXPECT_EQ(d.kind, c.kind) << c.sqlType;
    EXPECT_EQ(d.nativeType, c.nativeType) << c.sqlType;
    EXPECT_EQ(d.maxSize, c.maxSize) << c.sqlType;
  }
}

TEST(TypeMaps, UnhandledServerTypes) {
  kintar::ErrorState state(alloc());
  kintar::TypeDescription d;
  // Set beforehand so that the check below can tell a kind left alone from one that was written.
  d.kind = A_BINARY;
  EXPECT_FALSE(kintar::velqorToKINTARType(17, 8, d, state));
  EXPECT_EQ(d.nativeType, DT_NOTYPE);
  EXPECT_EQ(d.kind, A_BINARY);  // left as it was
  // The length is passed on even though the type is refused.
  EXPECT_EQ(d.maxSize, 8u);
  EXPECT_EQ(message(state), "Internal error: Unhandled VELQOR Type '17'.");
  EXPECT_EQ(state.code(), -1);

  // Starts as a real host type, so finding NOT_SET afterwards proves that the failing call wrote
  // it.
  VELQOR_HostType host = VELQOR_HOSTTYPE_ASCII;
  // Both calls produce the same text for type 17. Without the clear, the message of the first
  // would satisfy the last check even if the second reported nothing.
  state.clear();
  EXPECT_FALSE(kintar::velqorToVELQORHostType(17, kintar::CharsetUtf8, host, state));
  EXPECT_EQ(host, VELQOR_HOSTTYPE_NOT_SET);
  EXPECT_EQ(message(state), "Internal error: Unhandled VELQOR Type '17'.");
}

// For buffers the application binds, the kind comes first and the native type refines it: A_BINARY
// becomes BLOB instead of BINARY for DT_BLOB, and A_STRING becomes a CLOB host type for DT_NCLOB.
// The charset matters for character data; a DECIMAL bound as a string stays ASCII even under UCS2.
// For integers the kind supplies the sign, so DT_BIGINT gives INT8 or UINT8.
TEST(TypeMaps, BoundBuffersByKindAndCharset) {
  using kintar::CharsetAscii;
  using kintar::CharsetUcs2;
  using kintar::CharsetUtf8;
  struct Case {
    std::int32_t kind;
    std::int32_t nativeType;
    kintar::KINTARCharset charset;
    VELQOR_HostType host;
  };
  const Case cases[] = {
      {A_BINARY, DT_VARBINARY, CharsetUtf8, VELQOR_HOSTTYPE_BINARY},
      {A_BINARY, DT_BLOB, CharsetUtf8, VELQOR_HOSTTYPE_BLOB},
      {A_BINARY, DT_ST_POINT, CharsetUtf8, VELQOR_HOSTTYPE_BLOB},
      {A_STRING, DT_NVARCHAR, CharsetUcs2, VELQOR_HOSTTYPE_UCS2_LE},
      {A_STRING, DT_NVARCHAR, CharsetUtf8, VELQOR_HOSTTYPE_UTF8},
      {A_STRING, DT_NVARCHAR, CharsetAscii, VELQOR_HOSTTYPE_ASCII},
      {A_STRING, DT_NCLOB, CharsetUcs2, VELQOR_HOSTTYPE_UCS2_CLOB_LE},
      {A_STRING, DT_CLOB, CharsetUtf8, VELQOR_HOSTTYPE_UTF8_CLOB},
      {A_STRING, DT_TEXT, CharsetAscii, VELQOR_HOSTTYPE_ASCII_CLOB},
      {A_STRING, DT_DECIMAL, CharsetUcs2, VELQOR_HOSTTYPE_ASCII},
      {A_STRING, DT_TIMESTAMP, CharsetUtf8, VELQOR_HOSTTYPE_ASCII},
      {A_DOUBLE, DT_REAL, CharsetUtf8, VELQOR_HOSTTYPE_DOUBLE},
      {A_VAL64, DT_BIGINT, CharsetUtf8, VELQOR_HOSTTYPE_INT8},
      {A_UVAL64, DT_BIGINT, CharsetUtf8, VELQOR_HOSTTYPE_UINT8},
      {A_VAL32, DT_INT, CharsetUtf8, VELQOR_HOSTTYPE_INT4},
      {A_UVAL32, DT_INT, CharsetUtf8, VELQOR_HOSTTYPE_UINT4},
      {A_VAL16, DT_SMALLINT, CharsetUtf8, VELQOR_HOSTTYPE_INT2},
      {A_UVAL16, DT_SMALLINT, CharsetUtf8, VELQOR_HOSTTYPE_UINT2},
      {A_VAL8, DT_TINYINT, CharsetUtf8, VELQOR_HOSTTYPE_INT1},
      {A_UVAL8, DT_TINYINT, CharsetUtf8, VELQOR_HOSTTYPE_UINT1},
      {A_FLOAT, DT_REAL, CharsetUtf8, VELQOR_HOSTTYPE_FLOAT},
  };
  for (const Case& c : cases) {
    kintar::ErrorState state(alloc());
    VELQOR_HostType host = VELQOR_HOSTTYPE_NOT_SET;
    ASSERT_TRUE(kintar::kintarToVELQORHostType(c.kind, c.nativeType, c.charset, host, state)) << c.kind;
    EXPECT_EQ(host, c.host) << c.kind << " " << c.nativeType << " " << c.charset;
  }
  // The kind alone causes the refusal, as DT_INT is accepted with A_VAL32 above. The host type
  // starts as UTF8 to show that it is reset.
  for (const std::int32_t kind : {0, 13, -1}) {
    kintar::ErrorState state(alloc());
    VELQOR_HostType host = VELQOR_HOSTTYPE_UTF8;
    EXPECT_FALSE(kintar::kintarToVELQORHostType(kind, DT_INT, CharsetUtf8, host, state));
    EXPECT_EQ(host, VELQOR_HOSTTYPE_NOT_SET);
    EXPECT_EQ(message(state), "Invalid KINTAR Type '" + std::to_string(kind) + "'.");
  }
}

// Here no kind is given: the host type follows from the server type and the charset. Type 36 turns
// into UCS2_LE under UCS2, while type 5 stays ASCII under the same charset.
TEST(TypeMaps, OwnBuffersByServerType) {
  struct Case {
    std::int32_t sqlType;
    kintar::KINTARCharset charset;
    VELQOR_HostType host;
  };
  const Case cases[] = {
      {1, kintar::CharsetUtf8, VELQOR_HOSTTYPE_UINT1},         {28, kintar::CharsetUtf8, VELQOR_HOSTTYPE_UINT1},
      {2, kintar::CharsetUtf8, VELQOR_HOSTTYPE_INT2},          {3, kintar::CharsetUtf8, VELQOR_HOSTTYPE_INT4},
      {4, kintar::CharsetUtf8, VELQOR_HOSTTYPE_INT8},          {5, kintar::CharsetUcs2, VELQOR_HOSTTYPE_ASCII},
      {6, kintar::CharsetUtf8, VELQOR_HOSTTYPE_DOUBLE},        {36, kintar::CharsetUcs2, VELQOR_HOSTTYPE_UCS2_LE},
      {37, kintar::CharsetUtf8, VELQOR_HOSTTYPE_UTF8},         {55, kintar::CharsetAscii, VELQOR_HOSTTYPE_ASCII},
      {38, kintar::CharsetUtf8, VELQOR_HOSTTYPE_BINARY},       {64, kintar::CharsetUtf8, VELQOR_HOSTTYPE_ASCII},
      {53, kintar::CharsetUcs2, VELQOR_HOSTTYPE_UCS2_CLOB_LE}, {26, kintar::CharsetAscii, VELQOR_HOSTTYPE_ASCII_CLOB},
      {27, kintar::CharsetUtf8, VELQOR_HOSTTYPE_BLOB},         {75, kintar::CharsetUtf8, VELQOR_HOSTTYPE_BLOB},
  };
  for (const Case& c : cases) {
    kintar::ErrorState state(alloc());
    VELQOR_HostType host = VELQOR_HOSTTYPE_NOT_SET;
    ASSERT_TRUE(kintar::velqorToVELQORHostType(c.sqlType, c.charset, host, state)) << c.sqlType;
    EXPECT_EQ(host, c.host) << c.sqlType;
  }
}

TEST(TypeMaps, LobTypes) {
  EXPECT_EQ(kintar::convertBlobTypeToNoneBlobType(VELQOR_HOSTTYPE_BLOB), VELQOR_HOSTTYPE_BINARY);
  EXPECT_EQ(kintar::convertBlobTypeToNoneBlobType(VELQOR_HOSTTYPE_ASCII_CLOB), VELQOR_HOSTTYPE_ASCII);
  EXPECT_EQ(kintar::convertBlobTypeToNoneBlobType(VELQOR_HOSTTYPE_UTF8_CLOB), VELQOR_HOSTTYPE_UTF8);
  EXPECT_EQ(kintar::convertBlobTypeToNoneBlobType(VELQOR_HOSTTYPE_UCS2_CLOB_LE), VELQOR_HOSTTYPE_UCS2_LE);
  // The big-endian CLOB type has no plain counterpart in this mapping and comes back unchanged,
  // like a type that is no LOB at all.
  EXPECT_EQ(kintar::convertBlobTypeToNoneBlobType(VELQOR_HOSTTYPE_UCS2_CLOB_BE), VELQOR_HOSTTYPE_UCS2_CLOB_BE);
  EXPECT_EQ(kintar::convertBlobTypeToNoneBlobType(VELQOR_HOSTTYPE_INT4), VELQOR_HOSTTYPE_INT4);
  // Runs through all one-byte type numbers, so a type wrongly added to the LOB set shows up as
  // well as one missing from it. The spatial types 74 and 75 belong to the set; 31 and 32,
  // described above as DT_BINTEXT, do not.
  for (int t = 0; t < 256; ++t) {
    const bool lob = t == 25 || t == 26 || t == 27 || t == 51 || t == 53 || t == 74 || t == 75;
    EXPECT_EQ(kintar::isLobType(t), lob) << t;
  }
}

}  // namespace
