/*
 * Checks the parts built from key, type and value records: writing them, finding them, reading
 * them with defaults, and removing them. A record is one key byte, one type byte and the value,
 * little-endian, with a two-byte length before strings and byte sets. Finding a key means walking
 * the records from the start, bounded by both the argument count and the data length, and a key
 * index or a batch search must give the same answers as that walk. Multi-line parts group records
 * into lines that each begin with a two-byte option count. Writers that add several records must
 * leave the part as it was when one does not fit.
 */
#include "common/PacketTestSupport.hpp"
#include "golden/golden_bytes.inc"

#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Communication::Protocol;
using test_support::PartBuffer;

namespace {

std::vector<unsigned char> connectOptionsGolden() {
  return std::vector<unsigned char>(kGoldenConnectOptionsData,
                                    kGoldenConnectOptionsData + sizeof kGoldenConnectOptionsData);
}

// The order of the adds matters, because the whole buffer is compared with the reference bytes.
TEST(ConnectOptionsWriting, RecordsMatchTheLayout) {
  PartBuffer buffer(256, PartKindEnum::ConnectOptions);
  ConnectOptionsPart part(buffer.raw());
  TypeCodeSet set;
  set.insert(DataTypeCodeEnum::SmallInt);
  set.insert(DataTypeCodeEnum::Int);
  set.insert(DataTypeCodeEnum::Decimal);
  ASSERT_EQ(part.addIntOption(ConnectOptionsEnum::ConnectionID, 12345), PI_OK);
  ASSERT_EQ(part.addStringOption(ConnectOptionsEnum::ClientLocale, "en_US", 5), PI_OK);
  ASSERT_EQ(part.addBooleanOption(ConnectOptionsEnum::ClientInfoNullValueSupported, true), PI_OK);
  ASSERT_EQ(part.addColumnWiseResultSupport(set), PI_OK);
  ASSERT_EQ(part.addDataFormatVersion(5), PI_OK);
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), kGoldenConnectOptionsData));
  // Five calls give six records, since addDataFormatVersion(5) writes both key 12 and key 23.
  EXPECT_EQ(part.getArgumentCount(), 6);
}

// Version 3 is written under key 12 alone. Versions 1 and 5 put 1 under key 12 and the version
// itself under key 23. Version 9 writes only key 12 with the value 1.
TEST(ConnectOptionsWriting, DataFormatVersionKeys) {
  struct Case {
    int version;
    std::vector<std::pair<int, int>> records;  // key, value
  } cases[] = {{3, {{12, 3}}}, {5, {{12, 1}, {23, 5}}}, {9, {{12, 1}}}, {1, {{12, 1}, {23, 1}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    PartBuffer buffer(64);
    ConnectOptionsPart part(buffer.raw());
    ASSERT_EQ(part.addDataFormatVersion(c.version), PI_OK);
    std::vector<unsigned char> expected;
    for (auto [key, value] : c.records) {
      expected.push_back(static_cast<unsigned char>(key));
      // 3 is the type code of INT; its four value bytes follow, lowest first.
      expected.push_back(3);
      for (int i = 0; i < 4; ++i) {
        expected.push_back(static_cast<unsigned char>(value >> (8 * i)));
      }
    }
    EXPECT_TRUE(test_support::bytesEqual(buffer.used(), expected));
  }
}

// The limit for a string is 32767 bytes. The buffer is large enough for either text, so the
// refusal comes from the length and not from lack of room.
TEST(ConnectOptionsWriting, OverlongStringIsRefusedNotTruncated) {
  PartBuffer buffer(70000);
  ConnectOptionsPart part(buffer.raw());
  std::string text(32768, 'x');
  EXPECT_EQ(part.addStringOption(ConnectOptionsEnum::FullVersionString, text.data(), 32768), PI_NOT_OK);
  EXPECT_EQ(part.getBufferLength(), 0);
  EXPECT_EQ(part.getArgumentCount(), 0);
  EXPECT_EQ(part.addStringOption(ConnectOptionsEnum::FullVersionString, text.data(), 32767), PI_OK);
  unsigned length = 0;
  EXPECT_NE(part.getFullVersionString(length), nullptr);
  EXPECT_EQ(length, 32767u);
}

// Loads the reference record bytes for each test, so reading is checked independently of the
// writers.
class ConnectOptionsReading : public ::testing::Test {
 protected:
  void SetUp() override {
    auto golden = connectOptionsGolden();
    m_buffer.setData(golden.data(), static_cast<unsigned>(golden.size()), 6);
  }
  // Returns a new view on the shared buffer, with a reading position of its own.
  ConnectOptionsPart part() { return ConnectOptionsPart(m_buffer.raw()); }

  PartBuffer m_buffer{256};
};

TEST_F(ConnectOptionsReading, PresentValues) {
  ConnectOptionsPart options = part();
  int id = 0;
  EXPECT_EQ(options.getConnectionID(id), PI_OK);
  EXPECT_EQ(id, 12345);
  unsigned length = 0;
  const unsigned char* locale = options.getClientLocale(length);
  ASSERT_NE(locale, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(locale), length), "en_US");
  EXPECT_TRUE(options.getClientInfoNullValueSupport());
  // Key 12 holds 1 in these records; the 5 comes from key 23.
  EXPECT_EQ(options.getDataFormat(), 5);
  TypeCodeSet set;
  EXPECT_TRUE(options.getColumnWiseResultSetSupport(set));
  EXPECT_EQ(set.data()[0], 0x2C);
  EXPECT_TRUE(set.contains(DataTypeCodeEnum::Decimal));
}

// A getter that returns a code reports PI_NO_DATA for a missing key, while one that returns the
// value itself gives a fixed default. That default need not be 0: the reconnect timeout has all
// bits set and the endianness is 1.
TEST_F(ConnectOptionsReading, AbsentKeysGiveTheirDefaults) {
  ConnectOptionsPart options = part();
  int id = 77;
  EXPECT_EQ(options.getAssociatedConnectionID(id), PI_NO_DATA);
  EXPECT_EQ(options.getClientReconnectWaitTimeout(), 0xFFFFFFFFu);
  EXPECT_EQ(options.getEndiannes(), 1);
  EXPECT_EQ(options.getIgnoreUnknownParts(), 0);
  EXPECT_FALSE(options.getQueryTimeoutSupport());
  unsigned length = 5;
  EXPECT_EQ(options.getSystemID(length), nullptr);
  EXPECT_EQ(length, 0u);
  TypeCodeSet set;
  // Filled beforehand to show that a missing key leaves the caller's set alone.
  set.insert(DataTypeCodeEnum::Blob);
  EXPECT_FALSE(options.getRowSlotImageResultSupport(set));
  EXPECT_TRUE(set.contains(DataTypeCodeEnum::Blob));  // untouched
}

TEST(ConnectOptionsEdges, ValueCutOffAtTheEndOfThePart) {
  // Key 51 INT with only two of its four value bytes inside the data.
  const unsigned char data[] = {51, 3, 0x10, 0x20};
  PartBuffer buffer(32);
  buffer.setData(data, sizeof data, 1);
  ConnectOptionsPart options(buffer.raw());
  // The key was found, so the default 0xFFFFFFFF for a missing key does not apply. A value that is
  // cut off reads as 0.
  EXPECT_EQ(options.getClientReconnectWaitTimeout(), 0u);
  int value = 9;
  const unsigned char idData[] = {1, 3, 0x10};
  PartBuffer idBuffer(32);
  idBuffer.setData(idData, sizeof idData, 1);
  ConnectOptionsPart idOptions(idBuffer.raw());
  // PI_OK here tells only that the record exists, not that its value was complete.
  EXPECT_EQ(idOptions.getConnectionID(value), PI_OK);
  EXPECT_EQ(value, 0);
}

TEST(ConnectOptionsEdges, StringsAndSets) {
  std::vector<unsigned char> data = {3, 29, 0, 0};  // empty STRING: absent
  // Key 26 gets a byte set of 40 bytes, longer than the 32 that are read back; key 33 below gets
  // one of 5 bytes, which is shorter.
  data.insert(data.end(), {26, 33, 40, 0});
  for (int i = 0; i < 40; ++i) {
    data.push_back(static_cast<unsigned char>(i + 1));
  }
  data.insert(data.end(), {33, 33, 5, 0, 9, 9, 9, 9, 9});
  PartBuffer buffer(128);
  buffer.setData(data.data(), static_cast<unsigned>(data.size()), 3);
  ConnectOptionsPart options(buffer.raw());
  unsigned length = 1;
  EXPECT_EQ(options.getClientLocale(length), nullptr);
  EXPECT_EQ(length, 0u);

  TypeCodeSet set;
  ASSERT_TRUE(options.getColumnWiseResultSetSupport(set));
  EXPECT_EQ(set.data()[0], 1);
  // Byte i holds i + 1, so 32 is the last byte taken over and bytes 33 to 40 are dropped.
  EXPECT_EQ(set.data()[31], 32);
  // The set still holds the 32 bytes from the call before. Zeros after the fifth byte show that
  // the rest is cleared and not kept.
  ASSERT_TRUE(options.getRowSlotImageResultSupport(set));
  EXPECT_EQ(set.data()[4], 9);
  EXPECT_EQ(set.data()[5], 0);
  EXPECT_EQ(set.data()[31], 0);
}

// Key 23 stands first in both buffers. With value 0 it is passed over and key 12 supplies 3; with
// value 6 it wins.
TEST(ConnectOptionsEdges, DataFormatPrefersKey23WhenNotZero) {
  const unsigned char zero23[] = {23, 3, 0, 0, 0, 0, 12, 3, 3, 0, 0, 0};
  PartBuffer a(32);
  a.setData(zero23, sizeof zero23, 2);
  EXPECT_EQ(ConnectOptionsPart(a.raw()).getDataFormat(), 3);
  const unsigned char six23[] = {23, 3, 6, 0, 0, 0, 12, 3, 3, 0, 0, 0};
  PartBuffer b(32);
  b.setData(six23, sizeof six23, 2);
  EXPECT_EQ(ConnectOptionsPart(b.raw()).getDataFormat(), 6);
}

// In these cases a second argument below 4, negative ones included, gives 1. From 4 upwards the
// smaller of the two versions is taken: (8, 9) gives 8 and (10, 9) gives 9.
TEST(ConnectOptionsEdges, MatchDataFormatVersion) {
  const int cases[][3] = {{8, 1, 1}, {8, 3, 1}, {8, 2, 1}, {8, 0, 1}, {8, -4, 1},
                          {8, 4, 4}, {8, 6, 6}, {8, 7, 7}, {8, 9, 8}, {10, 9, 9}};
  for (const auto& c : cases) {
    EXPECT_EQ(ConnectOptionsPart::matchDataFormatVersion(c[0], c[1]), c[2]) << c[0] << " " << c[1];
  }
}

TEST(OptionWalk, StopsAtTheArgumentCountAndRejectsUnknownTypes) {
  // Three INT records but an argument count of 2.
  const unsigned char data[] = {1, 3, 1, 0, 0, 0, 2, 3, 2, 0, 0, 0, 29, 3, 3, 0, 0, 0};
  PartBuffer buffer(32);
  buffer.setData(data, sizeof data, 2);
  ConnectOptionsPart options(buffer.raw());
  int third = 0;
  EXPECT_EQ(options.getAssociatedConnectionID(third), PI_NO_DATA);  // key 29 is the third record

  const unsigned char bad[] = {1, 3, 1, 0, 0, 0, 2, 9, 0, 0};
  PartBuffer badBuffer(32);
  badBuffer.setData(bad, sizeof bad, 3);
  ConnectOptionsPart badOptions(badBuffer.raw());
  int value = 0;
  // Type code 9 has no known size, so the walk cannot step over that record and reports an error
  // instead of a missing key. The plain getter turns the same error into its default.
  EXPECT_EQ(badOptions.getIntOption(ConnectOptionsEnum::LRRPingTime, value), PI_NOT_OK);
  EXPECT_EQ(badOptions.getLRRPingTime(), 0);
}

// Looks up each of the 256 possible keys in four ways and demands the same record each time: a
// plain walk, a walk with a key index, a batch search and a visit of all records. The damaged
// inputs matter most, because each way must stop at the same record as the plain walk. Of
// duplicate keys, the first record counts.
TEST(OptionWalk, KeyIndexAndFirstRecordsFindWhatTheWalkFinds) {
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    int count;
  };
  std::vector<Case> cases = {
      {"golden", connectOptionsGolden(), 6},
      {"duplicate keys", {1, 3, 1, 0, 0, 0, 2, 28, 1, 1, 3, 2, 0, 0, 0, 2, 28, 0}, 4},
      {"count below the records", {1, 3, 1, 0, 0, 0, 2, 3, 2, 0, 0, 0, 29, 3, 3, 0, 0, 0}, 2},
      {"unknown type code", {1, 3, 1, 0, 0, 0, 2, 9, 0, 0, 51, 3, 1, 0, 0, 0}, 3},
      {"string cut off", {2, 28, 1, 3, 29, 40, 0, 1, 2, 51, 3, 1, 0, 0, 0}, 3},
      {"negative string length", {2, 28, 1, 3, 29, 0xFF, 0xFF, 51, 3, 1, 0, 0, 0}, 3},
      {"no records", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartBuffer buffer(128);
    buffer.setData(c.data.data(), static_cast<unsigned>(c.data.size()), c.count);
    ConnectOptionsPart walked(buffer.raw());
    ConnectOptionsPart indexed(buffer.raw());
    indexed.indexKeys();
    // All keys in one walk, in an order other than the records'.
    unsigned char keys[256];
    // Key k sits in slot 255 - k, so the result for key 1 is in first[254]. This proves that
    // results follow the order of the request and not that of the records.
    for (int i = 0; i < 256; ++i) keys[i] = static_cast<unsigned char>(255 - i);
    OptionKeyIndex::Position first[256];
    ConnectOptionsPart picked(buffer.raw());
    picked.findFirstRecords(keys, 256, first);
    // The batch search leaves the reading position at the start; option numbers count from 1.
    EXPECT_EQ(picked.getCurrentOffset(), 0u);
    EXPECT_EQ(picked.getCurrentOptionNumber(), 1);
    for (int key = 0; key < 256; ++key) {
      SCOPED_TRACE(key);
      const auto option = static_cast<ConnectOptionsEnum>(key);
      const PI_Retcode rc = walked.findOption(option);
      EXPECT_EQ(indexed.findOption(option), rc);
      // Compared after failed searches too, so the index must also leave the position where a
      // failed walk leaves it.
      EXPECT_EQ(indexed.getCurrentOffset(), walked.getCurrentOffset());
      EXPECT_EQ(indexed.getCurrentOptionNumber(), walked.getCurrentOptionNumber());
      // moveTo() answers false for a key that had no record, and then there is no position to
      // compare.
      ASSERT_EQ(picked.moveTo(first[255 - key]), rc == PI_OK);
      if (rc == PI_OK) {
        EXPECT_EQ(picked.getCurrentOffset(), walked.getCurrentOffset());
        EXPECT_EQ(picked.getCurrentOptionNumber(), walked.getCurrentOptionNumber());
      }
    }
    // The visited records name the same first record of each key, and the
    // count is every record the walk visits.
    std::vector<unsigned char> listedKeys;
    std::vector<OptionKeyIndex::Position> listed;
    // Kept because visiting the records must not move the reading position.
    const unsigned offset = picked.getCurrentOffset();
    const int records = picked.visitRecords([&](unsigned char key, OptionKeyIndex::Position at) {
      listedKeys.push_back(key);
      listed.push_back(at);
    });
    ASSERT_EQ(std::size_t(records), listed.size());
    EXPECT_EQ(picked.getCurrentOffset(), offset);
    for (int key = 0; key < 256; ++key) {
      SCOPED_TRACE(key);
      const OptionKeyIndex::Position* firstListed = nullptr;
      for (int i = 0; i < records && firstListed == nullptr; ++i) {
        if (listedKeys[i] == key) firstListed = &listed[i];
      }
      const OptionKeyIndex::Position& expected = first[255 - key];
      // Option number 0 marks a key without a record, as real numbers start at 1.
      ASSERT_EQ(firstListed != nullptr, expected.option != 0);
      if (firstListed != nullptr) {
        EXPECT_EQ(firstListed->offset, expected.offset);
        EXPECT_EQ(firstListed->option, expected.option);
      }
    }
  }
}

// The index holds positions, which go stale when records change. After the add it would not know
// the new record, and after the removal of the first 6-byte record all later offsets are 6 too
// high.
TEST(OptionWalk, KeyIndexIsDroppedByChangesAndCopies) {
  const unsigned char data[] = {1, 3, 1, 0, 0, 0, 2, 28, 1};
  PartBuffer buffer(64);
  buffer.setData(data, sizeof data, 2);
  ConnectOptionsPart options(buffer.raw());
  options.indexKeys();
  ASSERT_EQ(options.addIntOption(ConnectOptionsEnum::LRRPingTime, 7), PI_OK);
  EXPECT_EQ(options.getLRRPingTime(), 7);
  ASSERT_EQ(options.removeOption(ConnectOptionsEnum::ConnectionID), PI_OK);
  EXPECT_EQ(options.getLRRPingTime(), 7);
  EXPECT_TRUE(options.getCompleteArrayExecution());

  // A copy walks on its own, even after the original is gone.
  auto original = std::make_unique<ConnectOptionsPart>(buffer.raw());
  original->indexKeys();
  // Copied while the original has an index. The original is destroyed before the copy is used, so
  // the copy must not reach into it.
  ConnectOptionsPart copy(*original);
  original.reset();
  EXPECT_EQ(copy.getLRRPingTime(), 7);
}

TEST(OptionWalk, RemoveFirstOfThreeRecords) {
  // Records of 6, 3 and 10 bytes.
  const unsigned char data[] = {1, 3, 1, 0, 0, 0, 2, 28, 1, 3, 4, 8, 7, 6, 5, 4, 3, 2, 1};
  PartBuffer buffer(32);
  buffer.setData(data, sizeof data, 3);
  ConnectOptionsPart options(buffer.raw());
  ASSERT_EQ(options.removeOption(ConnectOptionsEnum::ConnectionID), PI_OK);
  // The 13 bytes of the later records move to the front, and the 6 bytes that become free at the
  // end are zeroed.
  const unsigned char expected[] = {2, 28, 1, 3, 4, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), expected));
  EXPECT_EQ(options.getArgumentCount(), 2);
  EXPECT_TRUE(options.getCompleteArrayExecution());
  EXPECT_EQ(options.removeOption(ConnectOptionsEnum::ConnectionID), PI_NO_DATA);
}

// A short count of -1 says that the real count is in the big field. Which field receives the new
// count depends on the count before the removal.
TEST(OptionWalk, RemoveFromBigCountGoesBackToTheShortCount) {
  PartBuffer buffer(8);
  const unsigned char data[] = {1, 28, 1};
  buffer.setData(data, sizeof data, 0);
  // Sets the count fields directly, so the switch can be tested with one real record in place of
  // thousands.
  Part(buffer.raw()).setArgumentCountFields(-1, 32768);
  ConnectOptionsPart options(buffer.raw());
  ASSERT_EQ(options.removeOption(ConnectOptionsEnum::ConnectionID), PI_OK);
  EXPECT_EQ(options.getShortArgumentCount(), -1);  // above 32767 stays in the big count
  // 32768 was above the limit, so the result stays in the big field, although 32767 itself would
  // fit the short one.
  EXPECT_EQ(options.getBigArgumentCount(), 32767);

  // The first removal has taken the record out, so it is written again for the second case.
  buffer.setData(data, sizeof data, 0);
  Part(buffer.raw()).setArgumentCountFields(-1, 32767);
  ASSERT_EQ(options.removeOption(ConnectOptionsEnum::ConnectionID), PI_OK);
  EXPECT_EQ(options.getShortArgumentCount(), 32766);
}

TEST(StatementContextWriting, RecordsMatchTheLayoutAndFailureRestores) {
  PartBuffer buffer(64, PartKindEnum::StatementContext);
  StatementContextPart part(buffer.raw());
  const unsigned char info[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(part.setStatementContextInfo(info, 5, -1, nullptr, 0, 2, 30), PI_OK);
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), kGoldenStatementContextData));
  EXPECT_EQ(part.getArgumentCount(), 3);

  // 9 bytes for the sequence info fit, the 3-byte flag record does not.
  PartBuffer small(10);
  StatementContextPart smallPart(small.raw());
  // The sequence record takes 2 + 2 + 5 = 9 bytes and is written first. The flag record would need
  // 12 in all, so the failure has to undo a record that had already succeeded.
  EXPECT_EQ(smallPart.setStatementContextInfo(info, 5, -1, nullptr, 0, 2, 0), PI_BUFFER_FULL);
  EXPECT_EQ(smallPart.getBufferLength(), 0);
  EXPECT_EQ(smallPart.getArgumentCount(), 0);
}

TEST(ResultSetOptionWriting, RunningOutOfRoomLeavesThePartAsBefore) {
  PartBuffer buffer(15);
  ResultSetOptionPart part(buffer.raw());
  // The two values do not fit together in 15 bytes. A part with only one of them would be
  // misleading, so length and count both go back to 0.
  EXPECT_EQ(part.setResultSetOption(10u, 20), PI_BUFFER_FULL);
  EXPECT_EQ(part.getBufferLength(), 0);
  EXPECT_EQ(part.getArgumentCount(), 0);

  PartBuffer room(20);
  ResultSetOptionPart ok(room.raw());
  ASSERT_EQ(ok.setResultSetOption(10u, 20), PI_OK);
  unsigned age = 0;
  unsigned long long stamp = 0;
  EXPECT_EQ(ok.getMaxAge(age), PI_OK);
  EXPECT_EQ(age, 10u);
  EXPECT_EQ(ok.getLastRefreshTimestamp(stamp), PI_OK);
  EXPECT_EQ(stamp, 20u);
}

TEST(CommandAndFetchOptions, WalkFromTheCurrentPosition) {
  PartBuffer buffer(64);
  CommandInfoPart info(buffer.raw());
  ASSERT_EQ(info.addCommandInfo("mod.cpp", 7, 42), PI_OK);
  // getCommandInfo() reads on from the current position, so the view must return to the first
  // record after writing.
  info.reset();
  const unsigned char* module = nullptr;
  unsigned length = 0;
  int line = 0;
  EXPECT_EQ(info.getCommandInfo(module, length, line), PI_OK);
  EXPECT_EQ(line, 42);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(module), length), "mod.cpp");

  PartBuffer fetch(32);
  FetchOptionsPart options(fetch.raw());
  ASSERT_EQ(options.addBigIntOption(FetchOptionsEnum::FetchPosition, -5), PI_OK);
  long long position = 0;
  EXPECT_EQ(options.getFetchPosition(position), PI_OK);
  EXPECT_EQ(position, -5);
}

TEST(MultiLineOptions, TopologyLineMatchesTheLayoutAndWalks) {
  PartBuffer buffer(128, PartKindEnum::TopologyInformation);
  TopologyInformationPart part(buffer.raw());
  ASSERT_EQ(part.addHostInfo(2, 7, SiteType::Primary, "db1", 3, 30015, "net1", 4, 0.5, true, false, false, 3), PI_OK);
  EXPECT_TRUE(test_support::bytesEqual(buffer.used(), kGoldenTopologyLine));
  EXPECT_EQ(part.getArgumentCount(), 1);

  TopologyInformationPart reader(buffer.raw());
  std::vector<int> keys;
  // A new reader already stands on the first option, so the key is read before each step. Starting
  // with nextOption() would lose key 5.
  do {
    keys.push_back(reader.getCurrentKey());
  } while (reader.nextOption() == PI_OK);
  // Keys come in the order they were written, which is not ascending.
  EXPECT_EQ(keys, (std::vector<int>{5, 1, 2, 3, 4, 6, 8, 13}));
  EXPECT_EQ(reader.nextLine(), PI_NO_DATA);
}

TEST(MultiLineOptions, NStringIsRejectedWhereTheSingleLineWalkStepsOverIt) {
  // A line of two options. The first has type 30 with one character, and its length is readable,
  // so the rejection below is due to the type and not to cut-off data.
  const unsigned char data[] = {2, 0, 1, 30, 1, 0, 'a', 2, 3, 1, 0, 0, 0};
  PartBuffer buffer(32);
  buffer.setData(data, sizeof data, 1);
  MultiLineOptionsPartBase lines(buffer.raw());
  EXPECT_EQ(lines.nextOption(), PI_NOT_OK);

  // The same two records without the line's leading option count, as a single-line part stores
  // them.
  const unsigned char single[] = {1, 30, 1, 0, 'a', 2, 3, 1, 0, 0, 0};
  PartBuffer singleBuffer(32);
  singleBuffer.setData(single, sizeof single, 2);
  ConnectOptionsPart options(singleBuffer.raw());
  EXPECT_EQ(options.nextOption(), PI_OK);
  EXPECT_EQ(options.getCurrentKey(), 2);
}

TEST(MultiLineOptions, TruncatedBigIntIsReportedNotRead) {
  // A line of one BIGINT whose value has only 4 of its 8 bytes.
  const unsigned char data[] = {1, 0, 4, 4, 1, 2, 3, 4};
  PartBuffer buffer(32);
  buffer.setData(data, sizeof data, 1);
  WorkloadReplayContextPart lines(buffer.raw());
  long long value = 7;
  // A failed read still sets the output to 0, so the 7 from before does not survive.
  EXPECT_FALSE(lines.getCurrentInt8(value));
  EXPECT_EQ(value, 0);
  // PI_NOT_OK, not PI_NO_DATA: the line ends in a damaged record and not at its regular end.
  EXPECT_EQ(lines.nextOption(), PI_NOT_OK);
}

// A string record holds at most 32767 bytes, so a longer text is spread over several lines: 70000
// = 32767 + 32767 + 4466. A reader must join the pieces in line order.
TEST(MultiLineOptions, TransactionInfoIsSplitInto32767BytePieces) {
  PartBuffer buffer(70100);
  WorkloadReplayContextPart part(buffer.raw());
  std::string text(70000, 't');
  ASSERT_EQ(part.addTransactionInfo(text.data(), 70000), PI_OK);
  // The argument count of a multi-line part counts lines.
  EXPECT_EQ(part.getArgumentCount(), 3);

  WorkloadReplayContextPart reader(buffer.raw());
  std::vector<unsigned> pieces;
  do {
    unsigned length = 0;
    reader.getCurrentString(length);
    pieces.push_back(length);
  } while (reader.nextLine() == PI_OK);
  EXPECT_EQ(pieces, (std::vector<unsigned>{32767, 32767, 4466}));
}

TEST(MultiLineOptions, PrintLineAndRoutingInfoLimits) {
  PartBuffer buffer(64);
  PrintOptionsPart print(buffer.raw());
  std::string text(32768, 'p');
  // PI_NOT_OK and not PI_BUFFER_FULL, although 64 bytes could never hold the text: the length
  // limit is checked before the room.
  EXPECT_EQ(print.addPrintLine(text.data(), 32768), PI_NOT_OK);
  EXPECT_EQ(print.getBufferLength(), 0);

  PartBuffer small(24);
  ClientRoutingInfoPart routing(small.raw());
  EXPECT_EQ(routing.addRoutingWarning("abcde", 5, true), PI_BUFFER_FULL);
  PartBuffer enough(25);
  ClientRoutingInfoPart routing2(enough.raw());
  EXPECT_EQ(routing2.addAAFallbackReason("abcde", 5, true), PI_OK);
  // The line's option count takes 2 bytes, an INT record 6, the five-character string 4 + 5, and a
  // boolean record 3.
  EXPECT_EQ(routing2.getBufferLength(), 2 + 6 + 9 + 3);
}

}  // namespace
