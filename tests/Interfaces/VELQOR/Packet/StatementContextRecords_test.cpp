/*
 * Reads the same part bytes in two ways and demands equal results: once with
 * StatementContextRecords::read(), which collects all records in one walk, and once with findKey()
 * and the getters of a StatementContextPart for one key at a time. The search serves as the
 * reference, so the table holds only bytes and a count, no expected values. The records object is
 * filled with stale values before each read, which shows up any field the walk forgets to reset. A
 * last check reads a part without data.
 */
#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/PacketTestSupport.hpp"

namespace {

using namespace Communication::Protocol;
using VELQOR::StatementContextRecords;

// Every record the one walk reads must be what a search for its key and a
// read at the record found give, however the part is cut or malformed.
TEST(StatementContextRecords, OneWalkReadsWhatEachSearchFinds) {
  // The count is what the part claims and need not match the data: "count below the records"
  // claims 1 where the bytes hold two records.
  struct Case {
    const char* name;
    std::vector<unsigned char> data;
    int count;
  };
  // Sequence info (key 1, STRING 29) of 3 bytes; BIGINT (4) records for keys 2, 7, 8.
  const std::vector<unsigned char> usual = {1, 29, 3, 0, 9, 8, 7, 2, 4, 1, 2, 3, 4, 5, 6, 7, 8};
  // Lengths and numbers are stored low byte first. A string length of 0xFF 0xFF is therefore -1 as
  // a signed 16-bit value, and 40, 0 promises 40 bytes where only two follow.
  std::vector<Case> cases = {
      {"usual", usual, 2},
      {"count below the records", usual, 1},
      {"count of none", usual, 0},
      {"every key once",
       {3, 29, 2, 0, 'S', 'Y', 4, 1, 1, 6, 3, 30, 0, 0, 0, 7, 4, 1, 0, 0, 0, 0,  0, 0, 1,
        8, 4,  2, 0, 0,   0,   0, 0, 0, 2, 2, 4,  9, 0, 0, 0, 0, 0, 0, 0, 1, 29, 1, 0, 'X'},
       8},
      {"duplicate keys, the first empty",
       {1, 29, 0, 0, 2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1, 29, 2, 0, 'a', 'b', 2, 4, 6, 0, 0, 0, 0, 0, 0, 0},
       4},
      {"unknown type code ends the walk", {2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0, 7, 4, 1, 0, 0, 0, 0, 0, 0, 0}, 3},
      {"type 0 ends the walk", {2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 9, 0, 7, 4, 1, 0, 0, 0, 0, 0, 0, 0}, 3},
      {"number cut off at the end", {1, 29, 1, 0, 'q', 2, 4, 1, 2, 3}, 2},
      {"string cut off at the end", {2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1, 29, 40, 0, 1, 2}, 2},
      {"negative string length", {1, 29, 0xFF, 0xFF, 2, 4, 5, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"string length field cut off", {2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 1, 29, 1}, 2},
      {"key byte alone at the end", {2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 8}, 2},
      {"keys beyond the read ones",
       {200, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 28, 1, 9, 3, 0, 0, 0, 0, 8, 4, 3, 0, 0, 0, 0, 0, 0, 0},
       4},
      {"no records", {}, 0},
  };
  // Pairs the key byte searched for in the part with the slot of records.at that the walk fills
  // for it.
  struct Read {
    unsigned char key;
    StatementContextRecords::Record record;
  };
  // Key 5 is not among them. One case puts records for keys 200, 5 and 9 before key 8, so the walk
  // must step over each by its type to reach key 8.
  const Read reads[] = {{1, StatementContextRecords::SequenceInfo},  {2, StatementContextRecords::ProcessingTime},
                        {3, StatementContextRecords::Schema},        {4, StatementContextRecords::Flags},
                        {6, StatementContextRecords::ReconnectWait}, {7, StatementContextRecords::CPUTime},
                        {8, StatementContextRecords::MemoryUsage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::PartBuffer buffer(128);
    buffer.setData(c.data.data(), static_cast<unsigned>(c.data.size()), c.count);
    StatementContextPart part(buffer.raw());
    StatementContextRecords records;
    // Left over from an earlier reply: everything must be read anew.
    records.processingTime = records.cpuTime = records.memoryUsage = -1;
    records.sequenceInfo = c.data.data();
    records.sequenceInfoLength = 99;
    for (auto& position : records.at) position = {77, 77};
    records.read(part);
    // Depends on the bytes and not on the count: with a count of 0 over non-empty data, hasData is
    // still expected to be true.
    EXPECT_EQ(records.hasData, !c.data.empty());
    // The searches use a part object of their own on the same bytes, so a position left by read()
    // cannot influence them.
    StatementContextPart searched(buffer.raw());
    for (const Read& r : reads) {
      SCOPED_TRACE(int(r.key));
      const bool found = searched.findKey(r.key) == PI_OK;
      const OptionKeyIndex::Position& at = records.at[r.record];
      // Option number 0 marks a key that was not found, which is why the stale 77 must be
      // overwritten even for absent keys. A mismatch ends the test, as the comparisons below would
      // mean nothing.
      ASSERT_EQ(at.option != 0, found);
      if (found) {
        EXPECT_EQ(at.offset, searched.getCurrentOffset());
        EXPECT_EQ(at.option, searched.getCurrentOptionNumber());
      }
      long long number = 0;
      // A missing record and one whose number cannot be read both count as 0, never as the stale
      // -1.
      if (found && !searched.getCurrentInt8(number)) number = 0;
      unsigned length = 0;
      const unsigned char* text = found ? searched.getCurrentString(length) : nullptr;
      // An empty string is expected as a null pointer with length 0, the same as no string. Only
      // the position in records.at still tells the two apart.
      if (text == nullptr || length == 0) {
        text = nullptr;
        length = 0;
      }
      switch (r.record) {
        case StatementContextRecords::ProcessingTime:
          EXPECT_EQ(records.processingTime, number);
          break;
        case StatementContextRecords::CPUTime:
          EXPECT_EQ(records.cpuTime, number);
          break;
        case StatementContextRecords::MemoryUsage:
          EXPECT_EQ(records.memoryUsage, number);
          break;
        case StatementContextRecords::SequenceInfo:
          // Compares addresses, not contents: the walk must point at the very bytes in the part
          // that the search found.
          EXPECT_EQ(records.sequenceInfo, text);
          EXPECT_EQ(records.sequenceInfoLength, length);
          break;
        // For the schema, flags and reconnect wait only the position is compared, which was done
        // above.
        default:
          break;
      }
    }
  }
  // A part that is not there reads as no records at all.
  StatementContextPart none;
  StatementContextRecords records;
  // Values other than zero, so that the checks below fail if read() returns early without
  // resetting them.
  records.processingTime = 5;
  records.at[StatementContextRecords::Schema] = {3, 1};
  records.read(none);
  EXPECT_FALSE(records.hasData);
  EXPECT_EQ(records.processingTime, 0);
  EXPECT_EQ(records.at[StatementContextRecords::Schema].option, 0);
}

}  // namespace
