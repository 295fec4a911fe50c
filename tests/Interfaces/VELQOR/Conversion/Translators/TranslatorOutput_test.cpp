// The output path of the translator base: the checks of getData, the NULL
// value with its terminator, the dispatch by host type and the refusals of
// the base operations.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "TranslatorTestSupport.hpp"

namespace VELQOR::Conversion {
namespace {

using namespace testing;

// Answers NULL for the value byte 0xFF and records which operation the
// dispatch reached, with the buffer length it was given.
class RecordingOutput : public Translator {
 public:
  using Translator::Translator;
  // The pointer stands at the lead byte of the column, so the payload is one byte further on. For
  // Row(0xFF) and output index 2 it is data + 2, and value[1] is data[3].
  bool isNull(const unsigned char* value, TranslatorHost&) override { return value[1] == 0xFF; }
  VELQOR_Retcode appendBinaryOutput(const unsigned char*, char*, std::int64_t length, std::int64_t*, TranslatorHost&,
                                    std::int64_t&, std::int64_t&, ReadLOB*) override {
    return reached("binary", length);
  }
  VELQOR_Retcode appendAsciiOutput(const unsigned char*, char*, std::int64_t length, std::int64_t*, bool, bool sevenBit,
                                   TranslatorHost&, std::int64_t&, std::int64_t&, ReadLOB*, unsigned int*) override {
    return reached(sevenBit ? "ascii 7bit" : "ascii", length);
  }
  VELQOR_Retcode appendUCS2Output(const unsigned char*, char*, bool littleEndian, std::int64_t length, std::int64_t*,
                                  bool, TranslatorHost&, std::int64_t&, std::int64_t&, ReadLOB*) override {
    return reached(littleEndian ? "ucs2 le" : "ucs2 be", length);
  }
  // This operation has no length parameter, so 0 is recorded. The record must stay untouched here:
  // in the BLOB rows of the table the target is a plain buffer of 'x' bytes, not a LOBData.
  VELQOR_Retcode translateBinaryLOBOutput(const unsigned char*, LOBData&, std::int64_t*, TranslatorHost&, std::int64_t,
                                          ReadLOB*) override {
    return reached("blob", 0);
  }
  std::string called;
  std::int64_t length = -99;

 private:
  // VELQOR_NEED_DATA differs from the VELQOR_OK of the NULL rows and the VELQOR_NOT_OK of the
  // refusals. A row that expects it therefore proves both that the dispatch got here and that
  // getData hands the operation's result back unchanged.
  VELQOR_Retcode reached(const char* what, std::int64_t bufferLength) {
    called = what;
    length = bufferLength;
    return VELQOR_NEED_DATA;
  }
};

// One row of two TINYINT values; the second is this parameter's (output index 2).
struct Row {
  // The type codes are a half-open range, so codes + 2 announces two columns. The first value is
  // fixed and is not 0xFF, so a translator that read the wrong column would miss the NULL cases.
  explicit Row(unsigned char second) : data{0x01, 0x07, 0x01, second} {
    iterator.setTypeCodes(codes, codes + 2);
    iterator.setData(data, sizeof data);
    iterator.setDataFormatVersion(8);
  }
  const ResultDataIterator::TypeCode codes[2] = {ResultDataIterator::TypeCode(1), ResultDataIterator::TypeCode(1)};
  unsigned char data[4];
  ResultDataIterator iterator;
};

// Each case makes one getData call with its own translator, row and buffer. A NULL or a refusal
// must leave called empty, because both are settled before an operation is reached.
TEST(TranslatorOutput, ChecksNullValuesAndDispatch) {
  constexpr unsigned char Null = 0xFF;
  constexpr unsigned char Value = 0x07;
  struct Case {
    const char* what;
    VELQOR_HostType hostType;
    std::int64_t bufferLength;  // -1: the binding's byte width
    // False passes a null pointer to getData while the binding still holds the real buffer, so it
    // is the argument that gets checked. With length 0 the null pointer is accepted, with length
    // 10 it is refused.
    bool withBuffer;
    bool withRow;
    unsigned char value;
    // The read position. Character reads are dispatched at 0 and at 5 as well as at 1, but a BLOB
    // passes at 1 and is refused at 2 and -1.
    std::int64_t offset;
    VELQOR_Retcode rc;
    const char* called;      // the operation reached, or ""
    std::string bytes;       // the buffer afterwards (8 bytes, 'x' untouched)
    std::int64_t indicator;  // afterwards (5 untouched)
    ErrorCode error;         // the one error, or 0
    const char* message;
  };
  const std::string untouched(8, 'x');
  // The terminator for NULL is one unit of the host type: 1 zero byte for ASCII, 2 for UCS-2, 4
  // for UCS-4. It is written only if it fits whole, so UCS-4 with 3 bytes leaves the buffer alone
  // and still returns VELQOR_OK with indicator -1. CESU-8 and BINARY get no terminator.
  const Case cases[] = {
      {"NULL into ASCII of 0 bytes", VELQOR_HOSTTYPE_ASCII, 0, true, true, Null, 1, VELQOR_OK, "", untouched, -1,
       ErrorCode(0), nullptr},
      {"NULL into ASCII", VELQOR_HOSTTYPE_ASCII, 8, true, true, Null, 1, VELQOR_OK, "",
       std::string(1, '\0') + "xxxxxxx", -1, ErrorCode(0), nullptr},
      {"NULL into UCS-4 of 3 bytes", VELQOR_HOSTTYPE_UCS4_LE, 3, true, true, Null, 1, VELQOR_OK, "", untouched, -1,
       ErrorCode(0), nullptr},
      {"NULL into UCS-4 of 4 bytes", VELQOR_HOSTTYPE_UCS4_BE, 4, true, true, Null, 1, VELQOR_OK, "",
       std::string(4, '\0') + "xxxx", -1, ErrorCode(0), nullptr},
      {"NULL into UCS-2", VELQOR_HOSTTYPE_UCS2_LE, 8, true, true, Null, 1, VELQOR_OK, "",
       std::string(2, '\0') + "xxxxxx", -1, ErrorCode(0), nullptr},
      {"NULL into CESU-8", VELQOR_HOSTTYPE_CESU8, 8, true, true, Null, 1, VELQOR_OK, "", untouched, -1, ErrorCode(0),
       nullptr},
      {"NULL into BINARY", VELQOR_HOSTTYPE_BINARY, 8, true, true, Null, 1, VELQOR_OK, "", untouched, -1, ErrorCode(0),
       nullptr},
      {"no row data: no NULL test", VELQOR_HOSTTYPE_ASCII, 8, true, false, Null, 1, VELQOR_NEED_DATA, "ascii",
       untouched, 5, ErrorCode(0), nullptr},
      {"ASCII 7-bit", VELQOR_HOSTTYPE_ASCII_7BIT, 8, true, true, Value, 0, VELQOR_NEED_DATA, "ascii 7bit", untouched, 5,
       ErrorCode(0), nullptr},
      {"UCS-2 BE", VELQOR_HOSTTYPE_UCS2_BE, 8, true, true, Value, 5, VELQOR_NEED_DATA, "ucs2 be", untouched, 5,
       ErrorCode(0), nullptr},
      {"BLOB at position 1", VELQOR_HOSTTYPE_BLOB, 16, true, true, Value, 1, VELQOR_NEED_DATA, "blob", untouched, 5,
       ErrorCode(0), nullptr},
      {"BLOB at position 2", VELQOR_HOSTTYPE_BLOB, 16, true, true, Value, 2, VELQOR_NOT_OK, "", untouched, 5,
       ERR_PIECEWISE_READ_NOT_ALLOWED,
       "Non-character and non-binary data for parameter/column (3) was tried to read piecewise"},
      {"BLOB at a negative position", VELQOR_HOSTTYPE_BLOB, 16, true, true, Value, -1, VELQOR_NOT_OK, "", untouched, 5,
       ERR_PIECEWISE_READ_NOT_ALLOWED, nullptr},
      {"host type 38", VELQOR_HOSTTYPE_UTF16_CLOB_BE, 16, true, true, Value, 1, VELQOR_NOT_OK, "", untouched, 5,
       ERR_INVALID_HOST_TYPE, "Invalid host type (UNKNOWN) for parameter (3)"},
      {"INT4 on a LOB column", VELQOR_HOSTTYPE_INT4, 4, true, true, Value, 1, VELQOR_NOT_OK, "", untouched, 5,
       ERR_INVALID_HOST_TYPE, "Invalid host type (INT4) for parameter (3)"},
      {"no buffer, length 0", VELQOR_HOSTTYPE_BINARY, 0, false, true, Value, 1, VELQOR_NEED_DATA, "binary", untouched,
       5, ErrorCode(0), nullptr},
      {"no buffer, length 10", VELQOR_HOSTTYPE_BINARY, 10, false, true, Value, 1, VELQOR_NOT_OK, "", untouched, 5,
       ERR_PARAMETER_NULL_POINTER, "Parameter (3) contains null pointer"},
      {"length -1: the binding's width", VELQOR_HOSTTYPE_ASCII, -1, true, true, Value, 1, VELQOR_NEED_DATA, "ascii",
       untouched, 5, ErrorCode(0), nullptr},
      {"not bound", VELQOR_HOSTTYPE_NOT_SET, 8, true, true, Value, 1, VELQOR_NOT_OK, "", untouched, 5,
       ERR_PARAMETER_NOT_BOUND, "Parameter/Column (3) not bound."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingItem item;
    // The messages name the parameter by the first index, 3, while the second, 2, selects the
    // column in the row. As the two differ, a mix-up would show in the text.
    RecordingOutput translator(3, 2, parameter(27, 0), item);
    Row row(c.value);
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    std::int64_t indicator = 5;
    std::int64_t offset = c.offset;
    std::int64_t dataOffset = 0;
    // No row passes 12 as its length, so when the row with -1 records 12, the number can only have
    // come from this binding.
    const Parameter binding(c.hostType, buffer, &indicator, 12, nullptr, true);
    EXPECT_EQ(translator.getData(c.withRow ? &row.iterator : nullptr, c.withBuffer ? buffer : nullptr, &indicator,
                                 c.bufferLength, binding, offset, dataOffset, item, nullptr),
              c.rc);
    EXPECT_EQ(translator.called, c.called);
    if (std::string(c.called) == "ascii" && c.bufferLength == -1) {
      EXPECT_EQ(translator.length, 12);
    }
    EXPECT_EQ(std::string(buffer, 8), c.bytes);
    EXPECT_EQ(indicator, c.indicator);
    if (c.error == ErrorCode(0)) {
      // The streamed text is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(item.errors.empty()) << item.errors.front().text;
    } else {
      EXPECT_EQ(item.only().code, c.error);
      if (c.message != nullptr) {
        EXPECT_EQ(item.only().text, c.message);
      }
    }
  }
}

// What the row data says before any value is read.
TEST(TranslatorOutput, RowDataThatHoldsNoValue) {
  RecordingItem item;
  const Parameter binding(VELQOR_HOSTTYPE_ASCII, nullptr, nullptr, 0, nullptr, true);
  std::int64_t offset = 1;
  std::int64_t dataOffset = 0;
  char buffer[8];
  // The row ends inside the parameter's value: a protocol error.
  Row cut(0x07);
  // Three of the four bytes are announced: the first value is complete, the second has its lead
  // byte but lacks data[3].
  cut.iterator.setData(cut.data, 3);
  RecordingOutput translator(3, 2, parameter(27, 0), item);
  EXPECT_EQ(translator.getData(&cut.iterator, buffer, nullptr, 8, binding, offset, dataOffset, item, nullptr),
            VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Internal error: protocol error reading result set data");
  // An output index beyond the row: no data at the column, named by the index.
  item.errors.clear();
  // Parameter index 4 goes with output index 3, while the row has type codes for two columns. The
  // message carries the 4, so it names the parameter index and not the output index.
  RecordingOutput beyond(4, 3, parameter(27, 0), item);
  Row row(0x07);
  EXPECT_EQ(beyond.getData(&row.iterator, buffer, nullptr, 8, binding, offset, dataOffset, item, nullptr),
            VELQOR_NOT_OK);
  EXPECT_EQ(item.only().text, "Internal error: No data available at column (4)");
  EXPECT_TRUE(beyond.called.empty());
}

// The base operations refuse: the character and binary ones as piecewise
// reads (101), the LOB ones as conversions (14) naming the LOB host type,
// with no handle in the record.
TEST(TranslatorOutput, TheBaseRefusesEveryOperation) {
  struct Case {
    VELQOR_HostType hostType;
    ErrorCode error;
    const char* message;
  };
  const Case cases[] = {
      {VELQOR_HOSTTYPE_BINARY, ERR_PIECEWISE_READ_NOT_ALLOWED,
       "Non-character and non-binary data for parameter/column (2) was tried to read piecewise"},
      {VELQOR_HOSTTYPE_UTF8, ERR_PIECEWISE_READ_NOT_ALLOWED, nullptr},
      {VELQOR_HOSTTYPE_CESU8, ERR_PIECEWISE_READ_NOT_ALLOWED, nullptr},
      {VELQOR_HOSTTYPE_UCS4_LE, ERR_PIECEWISE_READ_NOT_ALLOWED, nullptr},
      {VELQOR_HOSTTYPE_BLOB, ERR_CONVERSION_NOT_SUPPORTED,
       "Conversion not supported for parameter/column (2), source type BLOB and target type BLOB"},
      {VELQOR_HOSTTYPE_ASCII_CLOB, ERR_CONVERSION_NOT_SUPPORTED,
       "Conversion not supported for parameter/column (2), source type BLOB and target type ASCII CLOB"},
      {VELQOR_HOSTTYPE_UTF8_CLOB, ERR_CONVERSION_NOT_SUPPORTED, nullptr},
      {VELQOR_HOSTTYPE_UCS2_CLOB_LE, ERR_CONVERSION_NOT_SUPPORTED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hosttype_tostr(c.hostType));
    RecordingItem item;
    Translator base(2, 1, parameter(27, 0), item);
    // The address of item serves only as a non-null handle. With a null one, the check after the
    // call would pass even if getData had left the record alone.
    LOBData record{reinterpret_cast<LOB*>(&item), &item};
    char buffer[16];
    // The target follows the expected error, since the LOB host types are given a LOBData record
    // and the others plain bytes. The cast gives both branches a common pointer type.
    void* target = c.error == ERR_CONVERSION_NOT_SUPPORTED ? static_cast<void*>(&record) : buffer;
    const Parameter binding(c.hostType, target, nullptr, 16, nullptr, true);
    std::int64_t offset = 1;
    std::int64_t dataOffset = 0;
    // Without an iterator there is no value to test for NULL, so the call goes on to the operation
    // that refuses.
    EXPECT_EQ(base.getData(nullptr, target, nullptr, 16, binding, offset, dataOffset, item, nullptr), VELQOR_NOT_OK);
    EXPECT_EQ(item.only().code, c.error);
    if (c.message != nullptr) {
      EXPECT_EQ(item.only().text, c.message);
    }
    if (c.error == ERR_CONVERSION_NOT_SUPPORTED) {
      // A refused LOB read still clears the handle, so a caller that ignores the return code finds
      // null and not a stale handle.
      EXPECT_EQ(record.lob, nullptr);
    }
  }
}

}  // namespace
}  // namespace VELQOR::Conversion
