/*
 * Runs the row cursor over hand-written byte strings, well-formed and cut short, and checks what
 * it delivers and how it ends. The walk helper turns a whole pass into one string, so a case is
 * just bytes and the expected text. A second test calls the cursor step by step to see skipped
 * fields and a failure that lasts.
 */
#include "api/Communication/Protocol/RowCursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Communication::Protocol;

namespace {

// Reads every row and field; "|" ends a row, "~" is NULL, "!" a malformed step.
std::string walk(const std::vector<unsigned char>& bytes) {
  RowCursor rows(bytes.data(), bytes.size());
  std::string out;
  PI_Retcode row;
  while ((row = rows.nextRow()) == PI_OK) {
    FieldView field;
    PI_Retcode rc;
    while ((rc = rows.nextField(field)) == PI_OK) {
      if (field.null) {
        EXPECT_EQ(field.data, nullptr);
        out += "~,";
      } else {
        // Zero copy: the view points into the received bytes.
        EXPECT_GE(field.data, bytes.data());
        EXPECT_LE(field.data + field.length, bytes.data() + bytes.size());
        out += std::string(reinterpret_cast<const char*>(field.data), field.length) + ",";
      }
    }
    // A failed field ends only the inner loop; the outer loop then asks for another row, which
    // fails as well. That is why a bad field shows as "!!" and a bad row header as a single "!".
    out += rc == PI_NO_DATA ? "|" : "!";
  }
  return out + (row == PI_NO_DATA ? "" : "!");
}

TEST(RowCursor, WalksRowsAndRefusesDataThatRunsShort) {
  // One row with one field: FF announces a two-byte big-endian length, and 01 00 is 256.
  std::vector<unsigned char> longField = {0x00, 0x01, 0xFF, 0x01, 0x00};
  longField.insert(longField.end(), 256, 'z');
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::string walked;
  } cases[] = {
      {"empty", {}, ""},
      {"two rows", {0, 2, 2, 'a', 'b', 254, 0, 1, 0}, "ab,~,|,|"},
      {"row without fields", {0, 0, 0, 1, 1, 'q'}, "|q,|"},
      {"long field", longField, std::string(256, 'z') + ",|"},
      {"row header cut", {0}, "!"},
      // Three fields need at least three bytes: refused at the row header.
      {"count above the bytes left", {0, 3, 0, 0}, "!"},
      {"short field past the data", {0, 1, 5, 'a'}, "!!"},
      {"field leaves no byte for the next", {0, 2, 1, 'a'}, "!!"},
      {"long length cut", {0, 1, 0xFF, 0x01}, "!!"},
      {"long field past the data", {0, 1, 0xFF, 0x00, 0x09, 'a'}, "!!"},
      {"malformed row after a good one", {0, 1, 1, 'a', 0, 1, 7}, "a,|!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walk(c.bytes), c.walked);
  }
}

TEST(RowCursor, NextRowSkipsUnreadFieldsAndStaysFailed) {
  // Three rows: "a" and "b", then "c", then a field that claims nine bytes with none behind it.
  const std::vector<unsigned char> bytes = {0, 2, 1, 'a', 1, 'b', 0, 1, 1, 'c', 0, 1, 9};
  RowCursor rows(bytes.data(), bytes.size());
  ASSERT_EQ(rows.nextRow(), PI_OK);
  EXPECT_EQ(rows.getFieldCount(), 2u);
  ASSERT_EQ(rows.nextRow(), PI_OK);  // both fields of the first row skipped
  FieldView field;
  ASSERT_EQ(rows.nextField(field), PI_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.data), field.length), "c");
  // The last row is accepted because the one byte left is enough for its single field; the bad
  // length only shows when the field is read.
  ASSERT_EQ(rows.nextRow(), PI_OK);
  EXPECT_EQ(rows.nextField(field), PI_NOT_OK);
  // A failed cursor never reports a clean end.
  EXPECT_EQ(rows.nextRow(), PI_NOT_OK);
  EXPECT_EQ(rows.nextRow(), PI_NOT_OK);
}

}  // namespace
