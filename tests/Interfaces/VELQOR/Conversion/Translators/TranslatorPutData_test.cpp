// Pieces of data-at-execute values through Translator::putData: which pieces
// are whole values and which are appended to the open value, the flags the
// caller keeps, and the refusals, each as a table of cases.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "TranslatorTestSupport.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"

namespace VELQOR::Conversion {
namespace {

using testing::parameter;
using testing::PartBuffer;
using testing::RecordingItem;

// The item is declared before the translator because create takes it, and members are built in
// declaration order. The destructor body runs while the item still exists, which release needs for
// the allocator. One Made owns one translator, so it is passed on by reference.
struct Made {
  explicit Made(unsigned char code) : translator(Translator::create(1, 1, parameter(code), item)) {}
  ~Made() { Translator::release(translator, item.getTranslatorAllocator()); }
  RecordingItem item;
  Translator* translator;
};

// The flags as putData left them: nullOrDefault is set by a NULL piece, integral by a piece
// treated as a whole value and not appended. A refused piece can still have integral set, so it
// does not imply success.
struct Outcome {
  VELQOR_Retcode rc;
  bool nullOrDefault;
  bool integral;
};

// The piece and its indicator go to putData as arguments, so the binding carries only the host
// type. Both flags start as false, so a true in the outcome was set by putData.
Outcome put(Made& made, PartBuffer& buffer, VELQOR_HostType host, const void* data, std::int64_t* indicator,
            std::int64_t offset = 0) {
  Parameter binding(host, nullptr, nullptr, 0, nullptr, false);
  bool nullOrDefault = false, integral = false;
  const VELQOR_Retcode rc = made.translator->putData(buffer.part, data, indicator, binding, offset, nullOrDefault,
                                                     integral, made.item, 0, nullptr, true);
  return {rc, nullOrDefault, integral};
}

TEST(TranslatorPutData, WholeValuesAndFragments) {
  struct Case {
    const char* name;
    unsigned char code;
    VELQOR_HostType host;
    std::string piece;
    std::int64_t indicator;
    VELQOR_Retcode rc;
    bool nullOrDefault;
    bool integral;
    const char* rowHex;  // the row written, empty for nothing
  };
  const std::int32_t seven = 7;
  const std::string int4(reinterpret_cast<const char*>(&seven), 4);
  // A whole value is a type byte and the value, as in 03 and 0c000000 for the text "12". A
  // fragment also carries a four-byte length, lowest byte first: 1df7, 02000000, then 6162 for
  // "ab". NULL is the single byte 8b, which is code 11 (0x0b) with the top bit set. An empty UTF8
  // piece still opens a value of length 0, while the empty CLOB piece writes nothing.
  const Case cases[] = {
      {"INT4 into INTEGER is a whole value", 3, VELQOR_HOSTTYPE_INT4, int4, 4, VELQOR_OK, false, true, "0307000000"},
      {"ASCII into INTEGER is a whole value", 3, VELQOR_HOSTTYPE_ASCII, "12", 2, VELQOR_OK, false, true, "030c000000"},
      {"ASCII into NVARCHAR is a fragment", 11, VELQOR_HOSTTYPE_ASCII, "ab", 2, VELQOR_OK, false, false,
       "1df7020000006162"},
      {"BINARY into VARBINARY is a fragment", 13, VELQOR_HOSTTYPE_BINARY, "\x01\x02", 2, VELQOR_OK, false, false,
       "0df7020000000102"},
      {"NULL first", 11, VELQOR_HOSTTYPE_ASCII, "", Parameter::NullData, VELQOR_OK, true, false, "8b"},
      {"an empty UTF8 piece is appended", 11, VELQOR_HOSTTYPE_UTF8, "", 0, VELQOR_OK, false, false, "1df700000000"},
      {"an empty UTF8 CLOB piece adds nothing", 11, VELQOR_HOSTTYPE_UTF8_CLOB, "", 0, VELQOR_NO_DATA_FOUND, false,
       false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made made(c.code);
    PartBuffer buffer;
    std::int64_t indicator = c.indicator;
    const Outcome out = put(made, buffer, c.host, c.piece.empty() ? nullptr : c.piece.data(), &indicator);
    EXPECT_EQ(out.rc, c.rc);
    EXPECT_EQ(out.nullOrDefault, c.nullOrDefault);
    EXPECT_EQ(out.integral, c.integral);
    // Appending leaves the value open for further pieces, so it is completed before the row is
    // compared. Whole values, and the row that wrote nothing, go through the same call and must
    // still match.
    buffer.part.completeValue();
    EXPECT_EQ(buffer.hex(), c.rowHex);
    EXPECT_TRUE(made.item.errors.empty()) << made.item.errors.front().text;
  }
}

TEST(TranslatorPutData, Refusals) {
  struct Case {
    const char* name;
    unsigned char code;
    VELQOR_HostType host;
    const char* data;
    std::int64_t indicator;
    bool withIndicator;
    std::int64_t offset;
    ErrorCode error;
    // True for CESU8 into INTEGER and UCS4 into NVARCHAR, where the piece was already taken as a
    // whole value when its host type was refused. The other rows leave the flag false.
    bool integral;
  };
  // A null data pointer is judged by its indicator: a length of 10 is a null pointer error, while
  // NullData is refused for a LOB host type or at offset 5, where data has gone before. NullData
  // for ASCII at offset 0 is accepted in the test above.
  const Case cases[] = {
      {"not bound", 11, VELQOR_HOSTTYPE_NOT_SET, "a", 1, true, 0, ERR_PARAMETER_NOT_BOUND, false},
      {"no indicator", 11, VELQOR_HOSTTYPE_ASCII, "a", 1, false, 0, ERR_PARAMETER_NULL_POINTER, false},
      {"no data for a length", 11, VELQOR_HOSTTYPE_ASCII, nullptr, 10, true, 0, ERR_PARAMETER_NULL_POINTER, false},
      {"NULL for a LOB host type", 11, VELQOR_HOSTTYPE_BLOB, nullptr, Parameter::NullData, true, 0,
       ERR_LOB_INSERT_NULL_VALUE, false},
      {"NULL after data", 11, VELQOR_HOSTTYPE_ASCII, nullptr, Parameter::NullData, true, 5, ERR_CONCATENATE_TO_NULL,
       false},
      {"CESU8 into INTEGER", 3, VELQOR_HOSTTYPE_CESU8, "1", 1, true, 0, ERR_INVALID_HOST_TYPE, true},
      {"UCS4 into NVARCHAR", 11, VELQOR_HOSTTYPE_UCS4_LE, "1\0\0\0", 4, true, 0, ERR_INVALID_HOST_TYPE, true},
      {"host type 35 into NVARCHAR", 11, VELQOR_HostType(35), "a", 1, true, 0, ERR_CONVERSION_NOT_SUPPORTED, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Made made(c.code);
    PartBuffer buffer;
    std::int64_t indicator = c.indicator;
    const Outcome out = put(made, buffer, c.host, c.data, c.withIndicator ? &indicator : nullptr, c.offset);
    EXPECT_EQ(out.rc, VELQOR_NOT_OK);
    EXPECT_FALSE(out.nullOrDefault);
    EXPECT_EQ(out.integral, c.integral);
    EXPECT_EQ(made.item.only().code, c.error);
    EXPECT_EQ(buffer.hex(), "");
  }
}

TEST(TranslatorPutData, PiecesOfOneValueAreConcatenated) {
  Made made(13);
  PartBuffer buffer;
  const std::string pieces[] = {"0123456789", "abcd", "ABCDE"};
  std::int64_t offset = 0;
  for (const std::string& piece : pieces) {
    std::int64_t indicator = std::int64_t(piece.size());
    Parameter binding(VELQOR_HOSTTYPE_BINARY, nullptr, nullptr, 0, nullptr, false);
    bool nullOrDefault = false, integral = false;
    // A failure ends the test here, because the later pieces build on the value that this one
    // leaves open.
    ASSERT_EQ(made.translator->putData(buffer.part, piece.data(), &indicator, binding, offset, nullOrDefault, integral,
                                       made.item, 0, nullptr, true),
              VELQOR_OK);
    // The first piece goes in at offset 0, the following ones at -1, which continues the open
    // value.
    offset = -1;
  }
  buffer.part.completeValue();
  // One header covers all three pieces: 10 + 4 + 5 = 19 bytes, or 0x13, so the length field reads
  // 13000000.
  EXPECT_EQ(buffer.hex(), "0df713000000" + testing::toHex(std::string("0123456789abcdABCDE")));
}

// Records which WRITELOB append operation a piece reached and with what.
class WriteLOBProbe : public Translator {
 public:
  using Translator::Translator;
  VELQOR_Retcode appendBinaryInput(WriteLOBPart&, TranslatorHost&, const unsigned char* data, std::int64_t*,
                                   std::int64_t, std::int64_t&, WriteLOB*) override {
    return reached("Binary", data, false);
  }
  VELQOR_Retcode appendAsciiInput(WriteLOBPart&, TranslatorHost&, const unsigned char* data, std::int64_t*,
                                  std::int64_t, bool, bool sevenBit, std::int64_t&, WriteLOB*) override {
    return reached("Ascii", data, sevenBit);
  }
// These four operations share one signature without a 7-bit flag. The macro argument is both
// pasted into the method name and recorded as text, so the names in the table below must match it
// exactly, as in UCS2BE.
#define PROBE_TEXT(Name)                                                                                       \
  VELQOR_Retcode append##Name##Input(WriteLOBPart&, TranslatorHost&, const unsigned char* data, std::int64_t*, \
                                     std::int64_t, bool, std::int64_t&, WriteLOB*) override {                  \
    return reached(#Name, data, false);                                                                        \
  }
  PROBE_TEXT(UTF8)
  PROBE_TEXT(UCS2BE)
  PROBE_TEXT(UCS2LE)
  PROBE_TEXT(CESU8)
#undef PROBE_TEXT
  std::string seen;
  bool sevenBit = false;

 private:
  // The test expects VELQOR_DATA_TRUNC from no other source, so seeing it shows that putData
  // passed the operation's result through. A null data pointer gives VELQOR_NOT_OK and so fails
  // the row.
  VELQOR_Retcode reached(const char* name, const unsigned char* data, bool seven) {
    seen = name;
    sevenBit = seven;
    // The piece itself, not a copy, reaches the operation.
    return data != nullptr ? VELQOR_DATA_TRUNC : VELQOR_NOT_OK;
  }
};

// The bytes are declared first so that they are zeroed before the part is built on them. The tests
// check return codes and errors and do not read the bytes back.
struct WriteLOBPartBuffer {
  unsigned char raw[64] = {};
  Communication::Protocol::WriteLOBRequestPart part{reinterpret_cast<Communication::Protocol::RawPart*>(raw)};
};

TEST(TranslatorPutDataWriteLOB, HostTypesReachTheirAppendOperation) {
  struct Case {
    VELQOR_HostType host;
    const char* operation;  // empty: refused with ErrorCode 14
    bool sevenBit;
  };
  // A plain host type and its LOB form share one operation, as UTF8 and UTF8_CLOB do. UCS4 is
  // refused here with ERR_CONVERSION_NOT_SUPPORTED, whereas the putData for ordinary parameter
  // rows answers ERR_INVALID_HOST_TYPE for it.
  const Case cases[] = {
      {VELQOR_HOSTTYPE_BINARY, "Binary", false},
      {VELQOR_HOSTTYPE_BLOB, "Binary", false},
      {VELQOR_HOSTTYPE_ASCII, "Ascii", false},
      {VELQOR_HOSTTYPE_ASCII_CLOB, "Ascii", false},
      {VELQOR_HOSTTYPE_ASCII_7BIT, "Ascii", true},
      {VELQOR_HOSTTYPE_UTF8, "UTF8", false},
      {VELQOR_HOSTTYPE_UTF8_CLOB, "UTF8", false},
      {VELQOR_HOSTTYPE_UCS2_BE, "UCS2BE", false},
      {VELQOR_HOSTTYPE_UCS2_CLOB_BE, "UCS2BE", false},
      {VELQOR_HOSTTYPE_UCS2_LE, "UCS2LE", false},
      {VELQOR_HOSTTYPE_UCS2_CLOB_LE, "UCS2LE", false},
      {VELQOR_HOSTTYPE_CESU8, "CESU8", false},
      {VELQOR_HOSTTYPE_CESU8_CLOB, "CESU8", false},
      {VELQOR_HOSTTYPE_INT4, "", false},
      {VELQOR_HostType(35), "", false},
      {VELQOR_HOSTTYPE_UCS4_LE, "", false},
  };
  const char piece[] = "ab";
  for (const Case& c : cases) {
    SCOPED_TRACE(hosttype_tostr(c.host));
    RecordingItem item;
    WriteLOBProbe probe(1, 1, parameter(27), item);
    WriteLOBPartBuffer buffer;
    Parameter binding(c.host, nullptr, nullptr, 0, nullptr, false);
    std::int64_t offset = 0;
    std::int64_t indicator = 2;
    const VELQOR_Retcode rc = probe.putData(buffer.part, piece, &indicator, binding, offset, item, nullptr);
    EXPECT_EQ(probe.seen, c.operation);
    if (*c.operation != 0) {
      EXPECT_EQ(rc, VELQOR_DATA_TRUNC);  // the operation's result, unchanged
      EXPECT_EQ(probe.sevenBit, c.sevenBit);
      EXPECT_TRUE(item.errors.empty());
      // An empty piece reaches nothing, even without data.
      probe.seen.clear();
      // Length 0 wins over the null pointer: this call gives VELQOR_NO_DATA_FOUND, where a null
      // pointer with length 10 is refused in the test below.
      indicator = 0;
      EXPECT_EQ(probe.putData(buffer.part, nullptr, &indicator, binding, offset, item, nullptr), VELQOR_NO_DATA_FOUND);
      EXPECT_EQ(probe.seen, "");
    } else {
      EXPECT_EQ(rc, VELQOR_NOT_OK);
      EXPECT_EQ(item.only().code, ERR_CONVERSION_NOT_SUPPORTED);
    }
  }
}

TEST(TranslatorPutDataWriteLOB, Refusals) {
  struct Case {
    const char* name;
    unsigned char code;
    VELQOR_HostType host;
    const char* data;
    std::int64_t indicator;
    bool withIndicator;
    ErrorCode error;
  };
  // NULL and DEFAULT are both refused here, even for the ASCII host type, whose NULL the other
  // putData accepts for NVARCHAR. The last row has a bound host type, an indicator and data, and
  // fails because the writer passed below is null.
  const Case cases[] = {
      {"not bound", 27, VELQOR_HOSTTYPE_NOT_SET, "a", 1, true, ERR_PARAMETER_NOT_BOUND},
      {"no indicator", 27, VELQOR_HOSTTYPE_BLOB, "a", 1, false, ERR_PARAMETER_NULL_POINTER},
      {"no data for a length", 27, VELQOR_HOSTTYPE_BLOB, nullptr, 10, true, ERR_PARAMETER_NULL_POINTER},
      {"NULL for a character host type", 26, VELQOR_HOSTTYPE_ASCII, nullptr, Parameter::NullData, true,
       ERR_LOB_INSERT_NULL_VALUE},
      {"DEFAULT", 27, VELQOR_HOSTTYPE_BLOB, nullptr, Parameter::DefaultParameter, true, ERR_LOB_INSERT_NULL_VALUE},
      {"a piece for a VARCHAR parameter", 11, VELQOR_HOSTTYPE_ASCII, "a", 1, true, ERR_CONVERSION_NOT_SUPPORTED},
      {"a CLOB piece without its writer", 26, VELQOR_HOSTTYPE_ASCII_CLOB, "a", 1, true, ERR_INVALID_LOB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The translators come from create and not from the probe, so these refusals are those of the
    // real translators for each type code.
    Made made(c.code);
    WriteLOBPartBuffer buffer;
    Parameter binding(c.host, nullptr, nullptr, 0, nullptr, false);
    std::int64_t offset = 0;
    std::int64_t indicator = c.indicator;
    EXPECT_EQ(made.translator->putData(buffer.part, c.data, c.withIndicator ? &indicator : nullptr, binding, offset,
                                       made.item, nullptr),
              VELQOR_NOT_OK);
    EXPECT_EQ(made.item.only().code, c.error);
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
