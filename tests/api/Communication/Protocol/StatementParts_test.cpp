/*
 * Writes and reads identifier, error, row data and result parts inside small buffers of known
 * size. PartBuffer supplies the memory; setData puts in raw bytes with a data length and an
 * argument count, so a reader can be given input that no writer here produced. Readers have to
 * stop at the data length even if the count or an inner length claims more. The return codes keep
 * a normal end (PI_NO_DATA) apart from malformed input (PI_NOT_OK) and from a full part
 * (PI_BUFFER_FULL).
 */
#include "common/PacketTestSupport.hpp"
#include "golden/golden_bytes.inc"

#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "api/Communication/Protocol/VarDataPart.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Communication::Protocol;
using test_support::PartBuffer;

namespace {

TEST(StatementIdPart, ThreeIdsAndTheWalkEnd) {
  // 32 bytes hold exactly four ids of eight bytes, so the fifth is refused below and count and
  // length stay at 4 and 32.
  PartBuffer buffer(32, PartKindEnum::StatementId);
  StatementIDPart writer(buffer.raw());
  const unsigned char ids[3][8] = {{1, 1, 1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3, 3, 3}};
  for (const auto& id : ids) {
    ASSERT_EQ(writer.addStatementID(id), PI_OK);
  }
  EXPECT_EQ(writer.addStatementID(ids[0]), PI_OK);
  EXPECT_EQ(writer.addStatementID(ids[0]), PI_BUFFER_FULL);
  EXPECT_EQ(writer.getArgumentCount(), 4);
  EXPECT_EQ(writer.getBufferLength(), 32);

  // A fresh handle over the same bytes starts reading at the first id.
  StatementIDPart reader(buffer.raw());
  unsigned char id[8];
  ASSERT_EQ(reader.getStatementID(id), PI_OK);
  EXPECT_EQ(id[0], 1);
  ASSERT_EQ(reader.getStatementID(id), PI_OK);
  EXPECT_EQ(id[0], 2);
  ASSERT_EQ(reader.getStatementID(id), PI_OK);
  ASSERT_EQ(reader.getStatementID(id), PI_OK);
  EXPECT_EQ(reader.getStatementID(id), PI_NO_DATA);
  // A handle without a part is an error, unlike running out of ids.
  EXPECT_EQ(StatementIDPart().getStatementID(id), PI_NOT_OK);
}

TEST(StatementIdPart, CountBeyondTheDataIsNotRead) {
  PartBuffer buffer(16);
  const unsigned char data[8] = {5, 5, 5, 5, 5, 5, 5, 5};
  buffer.setData(data, 8, 2);  // two claimed, one present
  ResultSetIDPart reader(buffer.raw());
  unsigned char id[8];
  EXPECT_EQ(reader.getResultSetID(id), PI_OK);
  // The missing second id counts as the end of the data and not as malformed input.
  EXPECT_EQ(reader.getResultSetID(id), PI_NO_DATA);
}

TEST(ErrorEntries, SizesAndTheLayout) {
  // Sizes are multiples of eight and include the entry header: no text takes 24 bytes, six or
  // seven characters take 32, and the 18 characters used below take 40.
  EXPECT_EQ(ErrorPart::getErrorSize(0), 24u);
  EXPECT_EQ(ErrorPart::getErrorSize(6), 32u);
  EXPECT_EQ(ErrorPart::getErrorSize(7), 32u);

  PartBuffer buffer(128, PartKindEnum::Error);
  ErrorPart part(buffer.raw());
  const char* text = "invalid table name";
  ASSERT_EQ(part.addError(259, 5, 18, ErrorLevelEnum::Error, "HY000", reinterpret_cast<const unsigned char*>(text)),
            PI_OK);
  // A null text is accepted together with length 0.
  ASSERT_EQ(part.addError(1000, 0, 0, ErrorLevelEnum::Warning, "01000", nullptr), PI_OK);
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), kGoldenErrorPartData));
  EXPECT_EQ(part.getArgumentCount(), 2);
}

TEST(ErrorEntries, NoRoomLeavesThePartUnchanged) {
  // One byte less than the 24 that the shortest entry needs.
  PartBuffer buffer(23);
  ErrorPart part(buffer.raw());
  EXPECT_EQ(part.addError(1, 0, 0, ErrorLevelEnum::Error, "HY000", nullptr), PI_BUFFER_FULL);
  EXPECT_EQ(part.getBufferLength(), 0);
  EXPECT_EQ(part.getArgumentCount(), 0);
}

TEST(ErrorEntries, ReaderWalksEntriesAndStopsAtMalformedOnes) {
  PartBuffer buffer(128);
  // Reads the golden bytes directly, so the reader is checked without relying on addError.
  buffer.setData(kGoldenErrorPartData, sizeof kGoldenErrorPartData, 2);
  ErrorPart part(buffer.raw());
  // The caller keeps the position; getError moves it past the entry and its padding, so it must
  // start at 0 for each new walk.
  unsigned offset = 0;
  ErrorEntry entry;
  ASSERT_EQ(part.getError(offset, entry), PI_OK);
  EXPECT_EQ(entry.code, 259);
  EXPECT_EQ(entry.position, 5);
  EXPECT_EQ(entry.level, ErrorLevelEnum::Error);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.text), entry.textLength), "invalid table name");
  EXPECT_EQ(offset, 40u);
  ASSERT_EQ(part.getError(offset, entry), PI_OK);
  EXPECT_EQ(entry.code, 1000);
  EXPECT_EQ(entry.level, ErrorLevelEnum::Warning);
  EXPECT_EQ(entry.textLength, 0u);
  EXPECT_EQ(part.getError(offset, entry), PI_NO_DATA);

  // A single entry whose text length runs past the part is refused.
  std::vector<unsigned char> bad(kGoldenErrorPartData, kGoldenErrorPartData + 40);
  // Byte 8 is the low byte of the text length, raised from 18 to 200. The buffer has 256 bytes of
  // room, so only the 40 bytes of data can cause the refusal.
  bad[8] = 200;
  PartBuffer badBuffer(256);
  badBuffer.setData(bad.data(), 40, 1);
  ErrorPart badPart(badBuffer.raw());
  offset = 0;
  EXPECT_EQ(badPart.getError(offset, entry), PI_NOT_OK);
  // An entry header cut off by the data length likewise.
  badBuffer.setData(kGoldenErrorPartData, 17, 1);
  offset = 0;
  EXPECT_EQ(badPart.getError(offset, entry), PI_NOT_OK);
}

TEST(VarData, RowOfShortAndNullFieldsThenEnd) {
  // A two-byte big-endian field count of 2, then a field with length byte 3, then 254 for NULL.
  const unsigned char data[] = {0x00, 0x02, 3, 'a', 'b', 'c', 254};
  PartBuffer buffer(16);
  buffer.setData(data, sizeof data, 1);
  VarDataPart part(buffer.raw());
  ASSERT_EQ(part.nextRow(), PI_OK);
  EXPECT_EQ(part.getFieldCount(), 2);
  char* field = nullptr;
  unsigned length = 0;
  ASSERT_EQ(part.nextField(field, length), PI_OK);
  EXPECT_EQ(std::string(field, length), "abc");
  ASSERT_EQ(part.nextField(field, length), PI_OK);
  // NULL is told apart from an empty field by this length and the null pointer, so callers have to
  // test for it before using the length.
  EXPECT_EQ(length, 0xFFFFFFFFu);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(part.nextRow(), PI_NO_DATA);
}

TEST(VarData, LongFieldAndSkippedRows) {
  // The long form: FF, then the big-endian length 01 00, which is 256. The second row follows
  // straight after the field, without padding.
  std::vector<unsigned char> data = {0x00, 0x01, 0xFF, 0x01, 0x00};
  data.insert(data.end(), 256, 'z');
  data.insert(data.end(), {0x00, 0x01, 1, 'q'});
  PartBuffer buffer(static_cast<unsigned>(data.size()));
  buffer.setData(data.data(), static_cast<unsigned>(data.size()), 2);
  VarDataPart part(buffer.raw());
  ASSERT_EQ(part.nextRow(), PI_OK);
  // Moving on with unread fields has to step over their bytes, or the next row header would be
  // read from the middle of the "z" run.
  ASSERT_EQ(part.nextRow(), PI_OK);  // skips the 256-byte field
  char* field = nullptr;
  unsigned length = 0;
  ASSERT_EQ(part.nextField(field, length), PI_OK);
  EXPECT_EQ(std::string(field, length), "q");
  EXPECT_EQ(part.nextRow(), PI_NO_DATA);
}

TEST(VarData, MalformedRowsAreReportedNotRead) {
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    int firstRow;
    int firstField;
  } cases[] = {
      {"empty part", {}, PI_NO_DATA, PI_NO_DATA},
      {"row header cut", {0x00}, PI_NOT_OK, PI_NO_DATA},
      {"short field past the data", {0x00, 0x01, 5, 'a'}, PI_OK, PI_NOT_OK},
      {"long field length cut", {0x00, 0x01, 0xFF, 0x01}, PI_OK, PI_NOT_OK},
      {"long field past the data", {0x00, 0x01, 0xFF, 0x00, 0x09, 'a'}, PI_OK, PI_NOT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartBuffer buffer(64);  // room beyond the data: only the data length bounds reads
    // The count is 1 even for the empty case; with no data nextRow still reports the end.
    buffer.setData(c.data.data(), static_cast<unsigned>(c.data.size()), 1);
    VarDataPart part(buffer.raw());
    EXPECT_EQ(part.nextRow(), c.firstRow);
    char* field = nullptr;
    unsigned length = 0;
    // Called even when nextRow did not succeed: without a current row there are no fields, hence
    // PI_NO_DATA in the first two cases.
    EXPECT_EQ(part.nextField(field, length), c.firstField);
  }
}

TEST(ResultParts, RowCountsAndDataPointers) {
  PartBuffer buffer(16, PartKindEnum::ResultSet);
  ResultSetPart rows(buffer.raw());
  rows.SetNumberOfRows(32766);
  EXPECT_EQ(rows.getShortArgumentCount(), 32766);
  // 32766 is the largest count kept in the short field. From 32767 on the short field holds -1 and
  // the big field carries the number.
  rows.SetNumberOfRows(32767);
  EXPECT_EQ(rows.getShortArgumentCount(), -1);
  EXPECT_EQ(rows.getBigArgumentCount(), 32767);
  rows.SetAllRowsFetched();
  rows.SetRowNotFound();
  rows.SetResultSetClosed();
  // 0x10 + 0x08 + 0x01: the three calls add their bits without clearing those set before.
  EXPECT_EQ(rows.getAttributes(), 0x19);

  unsigned free = 0;
  unsigned char* where = rows.GetBufferPointer(free);
  EXPECT_EQ(where, buffer.data());
  EXPECT_EQ(free, 16u);
  // One byte more than the room is refused, and the part can still take the full 16 afterwards.
  EXPECT_EQ(rows.SetBytesWritten(17, 0), PI_BUFFER_FULL);
  EXPECT_EQ(rows.SetBytesWritten(16, 0), PI_OK);

  PartBuffer table(8);
  const unsigned char three[] = {1, 2, 3};
  table.setData(three, 3, 1);
  unsigned length = 99;
  // Three bytes are too few for the four that precede the data, so the length is set to 0 and does
  // not keep the 99.
  TableParameterPart(table.raw()).GetDataPointer(length);
  EXPECT_EQ(length, 0u);
  const unsigned char six[] = {1, 0, 0, 0, 7, 8};
  table.setData(six, 6, 1);
  const unsigned char* data = TableParameterPart(table.raw()).GetDataPointer(length);
  // Of six bytes the first four are skipped, which leaves 7 and 8.
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(data[0], 7);
}

}  // namespace
