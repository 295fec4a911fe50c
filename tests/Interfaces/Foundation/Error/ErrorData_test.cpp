/*
 * Checks the table that maps an ErrorCode to its native code, SQLSTATE and message format, and the
 * fixed values of the return codes. Lookup goes by code and falls back to the first row for codes
 * out of range. The formats are then filled through the in-house formatter, whose arguments must
 * match the conversions in order and type.
 */
#include "Interfaces/Foundation/Error/ErrorData.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <string>

#include "Interfaces/Foundation/Encoding/FormattedOutput.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"

namespace {

using VELQOR::ErrorCode;
using VELQOR::internal::errordata;
using VELQOR::internal::lookupErrorData;

// Passes its arguments on as a va_list. A negative result counts as failure and is reported with
// the format that caused it.
std::string format(const char* fmt, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, fmt);
  const int n = support::UC::vsnprintf_unicode(4, buffer, sizeof buffer, fmt, args);
  va_end(args);
  EXPECT_GE(n, 0) << fmt;
  return buffer;
}

// Pins the numbers, so reordering or renumbering the constants fails here.
TEST(ReturnCodes, HaveTheirFixedValues) {
  EXPECT_EQ(VELQOR_OK, 0);
  EXPECT_EQ(VELQOR_NOT_OK, 1);
  EXPECT_EQ(VELQOR_DATA_TRUNC, 2);
  EXPECT_EQ(VELQOR_OVERFLOW, 3);
  EXPECT_EQ(VELQOR_SUCCESS_WITH_INFO, 4);
  EXPECT_EQ(VELQOR_BUFFER_FULL, 5);
  EXPECT_EQ(VELQOR_NEED_DATA, 99);
  EXPECT_EQ(VELQOR_NO_DATA_FOUND, 100);
  EXPECT_EQ(VELQOR_INVALID_OBJECT, -10909);
}

// Every code has its own row with a well-formed entry: a five-character
// SQLSTATE or none, and a format that uses only %d, %s and %.*s.
TEST(ErrorData, EveryCodeReachesItsOwnWellFormedRow) {
  for (int code = 0; code < VELQOR::ErrorCodeCount; ++code) {
    const auto& row = lookupErrorData(static_cast<ErrorCode>(code));
    SCOPED_TRACE(code);
    // A row left out, doubled or out of order would give a row with another code.
    EXPECT_EQ(row.errorCode, code);
    const std::size_t state = std::strlen(row.sqlState);
    EXPECT_TRUE(state == 0 || state == 5);
    EXPECT_TRUE(row.nativeCode < 0 || (code == VELQOR::ERR_ROW_NOT_FOUND && row.nativeCode == 100));
    // Looks at up to four characters from each percent sign, the length of the longest allowed
    // form, "%.*s". A "%%" would be refused as well.
    for (const char* p = std::strchr(row.messageFormat, '%'); p != nullptr; p = std::strchr(p + 1, '%')) {
      const std::string conv(p, std::strlen(p) >= 4 ? 4 : std::strlen(p));
      EXPECT_TRUE(conv.rfind("%d", 0) == 0 || conv.rfind("%s", 0) == 0 || conv.rfind("%.*s", 0) == 0) << conv;
    }
    EXPECT_EQ(row.isWarning(), code == VELQOR::ERR_ROUTING_FALLBACK);
  }
}

TEST(ErrorData, UnknownCodesGiveTheFirstRow) {
  // Just below the range, just past its end, and far outside.
  for (int code : {-1, VELQOR::ErrorCodeCount, 100000}) {
    const auto& row = lookupErrorData(static_cast<ErrorCode>(code));
    // Compares addresses: the fallback is the first row itself, not a copy with equal contents.
    EXPECT_EQ(&row, &errordata[0]);
    EXPECT_EQ(row.nativeCode, -10899);
    EXPECT_STREQ(row.sqlState, "");
    EXPECT_STREQ(row.messageFormat, "Unknown error");
  }
}

TEST(ErrorData, NativeCodesAreSharedByTopic) {
  std::map<int, int> rowsPerNative;
  // A native code may stand in several rows, so rows are counted per code. Adding a row under one
  // of the three codes below means raising its count; a code that is absent counts 0.
  for (const auto& row : errordata) ++rowsPerNative[row.nativeCode];
  EXPECT_EQ(rowsPerNative[-10709], 8);   // the connect step
  EXPECT_EQ(rowsPerNative[-10429], 32);  // client-side encryption
  EXPECT_EQ(rowsPerNative[-10427], 10);  // conversions
}

struct DataRow {
  ErrorCode code;
  int native;
  const char* state;
  const char* format;
};

// Texts are compared character by character, spacing and spelling included, so a change to a
// message must be made here too.
TEST(ErrorData, SelectedRowsCarryTheirExactTexts) {
  const DataRow rows[] = {
      {VELQOR::ERR_CONNECTION_DOWN, -10807, "", "Connection down: [%d] %.*s"},
      {VELQOR::ERR_CONVERSION_NOT_SUPPORTED, -10404, "",
       "Conversion not supported for parameter/column (%d), source type %s and target type %s"},
      {VELQOR::ERR_DECIMAL_INDICATOR_NULL, -10415, "",
       "Indicator must not be a null pointer for DECIMAL input value  for parameter/column (%d)"},
      {VELQOR::ERR_PARAMETER_INDEX_ZERO, -10300, "07009", "Invalid parameter index 0"},
      {VELQOR::ERR_ROW_NOT_FOUND, 100, "02000", "Row not found"},
      {VELQOR::ERR_RESULTSET_BEFORE_FIRST, -10501, "S1109", "Invalid position in resultset: before first row"},
      {VELQOR::ERR_UNHANDLED_EXCEPTION, -10910, "HY001", "Internal Error: Unhandled exception %s:%d - (%d) %s"},
      {VELQOR::ERR_KEY_STORE_UNEXPECTED, -10429, "", "An unexpected key store error occured (%d). %s"},
      {VELQOR::ERR_ROUTING_FALLBACK, -11001, "",
       "Routing to node with Site Type '%s', Volume ID '%d' failed (falling back to an existing connection): %s"},
  };
  for (const DataRow& r : rows) {
    const auto& row = lookupErrorData(r.code);
    // The code is added to the output to tell which row failed.
    EXPECT_EQ(row.nativeCode, r.native) << r.code;
    EXPECT_STREQ(row.sqlState, r.state) << r.code;
    EXPECT_STREQ(row.messageFormat, r.format) << r.code;
  }
}

TEST(ErrorData, FormatsFillWithTheirArguments) {
  // %.*s takes only that many bytes of the text.
  EXPECT_EQ(format(lookupErrorData(VELQOR::ERR_CONNECTION_DOWN).messageFormat, 89008, 6, "Socket closed"),
            "Connection down: [89008] Socket");
  // The 19 arguments follow the order of the conversions, and most have distinct values, so a
  // shifted argument shows in the text.
  const std::string diag = format(lookupErrorData(VELQOR::ERR_TRAILING_BLANK_NOT_CHOPPED).messageFormat, 1, "mode", 2,
                                  3, 4, 5, "t1", "t2", "t3", "t4", 6, "p1", "p2", "p3", 7, 8, 9, "str", "hex");
  // The first line is 65 characters long with its line break.
  EXPECT_EQ(diag.substr(0, 65), "Internal Error: BUG189280 Trailing blank not chopped as expected\n");
  EXPECT_NE(diag.find("\ninitial  connect at: t1\n"), std::string::npos);
  EXPECT_NE(diag.find("\nlastCommErr at: t4 \nconn.dfv: 6\n"), std::string::npos);
  // The last 17 characters hold the final two arguments, which proves that the whole list was used
  // up in step and nothing was cut off.
  EXPECT_EQ(diag.substr(diag.size() - 17), "\nstr: str\nhex:hex");
}

}  // namespace
