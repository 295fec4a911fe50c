/*
 * Checks readAndConvertValue on rows built in memory, without a server. Each test passes the part,
 * a column number counted from 1, a host buffer and a read offset that the call may move. One test
 * carries the offset from call to call to fetch a long value in pieces; the others start it at 0
 * for whole reads. Failures are expected in two forms: an exception for a column outside the row,
 * an error entry for damaged data.
 */
#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/ResultSet/ResultTestSupport.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace {

using test::Bytes;
using test::ResultData;
using test::text;

using Code = Communication::Protocol::DataTypeCodeEnum;

// The type code and format version repeat what ResultData is built with here (code 11, default
// version 4), so change them together.
Conversion::ConversionOptions optionsFor(int column, VELQOR_HostType host, bool terminate) {
  Conversion::ConversionOptions options;
  options.columnIndex = column;
  options.typeCode = 11;
  options.hostType = host;
  options.nullTerminate = terminate;
  options.dataFormatVersion = 4;
  return options;
}

// Reads one column piece by piece into a small buffer; the read offset
// moves by what each piece delivered, supplementary characters included.
TEST(ResultValueReader, PiecewiseReadsOfAColumn) {
  // The pair takes six bytes here but four in the UTF-8 form below, and counts as two offset steps
  // in both.
  const std::string value = "x\xE6\x97\xA5\xC3\xA9\xED\xA0\xBD\xED\xB8\x80ya";  // x, CJK, e acute, a pair, y, a
  const std::string utf8 = "x\xE6\x97\xA5\xC3\xA9\xF0\x9F\x98\x80ya";
  struct Case {
    VELQOR_HostType host;
    std::int64_t size;
    bool terminate;
    std::string expected;
  };
  // With a terminator one byte of the size is lost to it: 7 leaves 6, just enough for the six-byte
  // pair, which must not be split.
  const Case cases[] = {
      {VELQOR_HOSTTYPE_UTF8, 5, false, utf8},
      {VELQOR_HOSTTYPE_UTF8, 6, true, utf8},
      {VELQOR_HOSTTYPE_CESU8, 7, true, value},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host << " " << c.size);
    ResultData data({11, 11}, {{text("first"), text(value)}});
    std::string glued;
    std::int64_t offset = 1;
    // Starts as truncated so that the loop is entered; each later call continues only while data
    // is left.
    VELQOR_Retcode rc = VELQOR_DATA_TRUNC;
    Bytes buffer(std::size_t(c.size), 0xEE);  // one buffer, its old bytes stay behind each piece
    for (int step = 0; step < 16 && rc == VELQOR_DATA_TRUNC; ++step) {
      std::int64_t indicator = 0;
      Conversion::HostValue host{buffer.data(), c.size, &indicator};
      Conversion::DatabaseValue dbValue;
      const std::int64_t before = offset;
      rc = readAndConvertValue(data.part, 2, Code(11), dbValue, offset, c.host, host,
                               optionsFor(2, c.host, c.terminate), data.item.error, nullptr);
      ASSERT_TRUE(rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC) << rc;
      // A truncated piece that moved nothing would repeat forever, so each call must advance.
      ASSERT_GT(offset, before);
      // The indicator gives the piece's length only on the final read; a truncated, terminated
      // piece is measured up to its zero byte.
      const std::size_t delivered = rc == VELQOR_OK ? std::size_t(indicator)
                                    : c.terminate   ? std::strlen(reinterpret_cast<char*>(buffer.data()))
                                                    : 0;
      if (!c.terminate && rc == VELQOR_DATA_TRUNC) {
        // Without a terminator the bytes of whole characters are what the offset says.
        std::size_t at = 0;
        // An offset going from 1 to 3 over x and the CJK character yields 1 + 3 = 4 bytes to keep.
        for (std::int64_t p = before; p < offset;) {
          const unsigned char lead = buffer[at];
          const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
          p += size == 4 ? 2 : 1;
          at += size;
        }
        glued.append(reinterpret_cast<char*>(buffer.data()), at);
      } else {
        glued.append(reinterpret_cast<char*>(buffer.data()), delivered);
      }
    }
    EXPECT_EQ(rc, VELQOR_OK);
    EXPECT_EQ(glued, c.expected);
  }
}

TEST(ResultValueReader, FindsColumnsInAnyOrder) {
  ResultData data({11, 11, 11, 11, 11, 11}, {{text("a"), text("bb"), text("ccc"), text("d"), text("ee"), text("f")}});
  char buffer[8];
  std::int64_t indicator = 0;
  Conversion::HostValue host{buffer, sizeof buffer, &indicator};
  Conversion::DatabaseValue value;
  std::int64_t offset = 0;
  // Goes forward, then back twice, so the reader cannot rely on rising column numbers.
  for (int column : {5, 6, 3, 1}) {
    ASSERT_EQ(readAndConvertValue(data.part, unsigned(column), Code(11), value, offset, VELQOR_HOSTTYPE_ASCII, host,
                                  optionsFor(column, VELQOR_HOSTTYPE_ASCII, true), data.item.error, nullptr),
              VELQOR_OK);
    EXPECT_EQ(offset, 0);
  }
  EXPECT_STREQ(buffer, "a");
  EXPECT_EQ(data.part.iterator().getColumnIndex(), 0);

  EXPECT_THROW((void)readAndConvertValue(data.part, 0, Code(11), value, offset, VELQOR_HOSTTYPE_ASCII, host,
                                         optionsFor(0, VELQOR_HOSTTYPE_ASCII, true), data.item.error, nullptr),
               mion::null_pointer);
  EXPECT_THROW((void)readAndConvertValue(data.part, 7, Code(11), value, offset, VELQOR_HOSTTYPE_ASCII, host,
                                         optionsFor(7, VELQOR_HOSTTYPE_ASCII, true), data.item.error, nullptr),
               mion::null_pointer);
  // The exceptions leave no entry in the error object.
  EXPECT_EQ(data.item.error.getErrorCount(), 0u);
}

TEST(ResultValueReader, RowCutShortIsAProtocolError) {
  // The prefix announces nine bytes but only one follows.
  ResultData data({11, 11}, {{text("a"), Bytes{0x09, 'b'}}});
  char buffer[8];
  std::int64_t indicator = 0;
  Conversion::HostValue host{buffer, sizeof buffer, &indicator};
  Conversion::DatabaseValue value;
  std::int64_t offset = 0;
  EXPECT_EQ(readAndConvertValue(data.part, 2, Code(11), value, offset, VELQOR_HOSTTYPE_ASCII, host,
                                optionsFor(2, VELQOR_HOSTTYPE_ASCII, true), data.item.error, nullptr),
            VELQOR_NOT_OK);
  EXPECT_STREQ(data.item.error.getErrorText(), "Internal error: protocol error reading result set data");
}

}  // namespace
}  // namespace VELQOR
