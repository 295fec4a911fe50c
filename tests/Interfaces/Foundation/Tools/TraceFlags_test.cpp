/*
 * Tests the parser that turns trace option text into levels, limits and one packed level word. The
 * constructor's second argument chooses the compact form, such as "a4:F", or the verbose one, such
 * as "SQL=INFO,FLUSH". toString writes options back, and its compact output can be parsed again to
 * the same word. The documented examples are run through the same path, from verbose text to
 * compact text.
 */
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common/MarkdownTable.hpp"

using VELQOR::TraceFlags;
namespace Trace = VELQOR::Trace;

namespace {

std::string str(const mion::string& s) { return std::string(s.c_str(), s.size()); }

TEST(TraceFlags, CompactLevelsGiveTheLevelWord) {
  // Each level fills hexadecimal digits of the word: a sets the fourth from the right, D the
  // seventh. Without a D, the level of a serves for both, so a2 gives 0x02002000 and a2:D4 gives
  // 0x04002000. Unknown letters and empty parts add nothing, and a later d0 takes back an earlier
  // d.
  struct Case {
    const char* text;
    std::uint32_t word;
  } cases[] = {
      {"d", 0x000F00FFu},  {"d4", 0x000F004Fu}, {"a2", 0x02002000u},  {"a2:D4", 0x04002000u},
      {"c", 0x000F00F0u},  {"C", 0xF0000000u},  {"C:d", 0xF00F00FFu}, {"p", 0x00000F00u},
      {"A3", 0x00300000u}, {"x:y::", 0u},       {"d:d0", 0u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceFlags(c.text, true).levelWord, c.word) << c.text;
  }
  // INFO is level 4, so a4 just reaches it and a3 does not.
  EXPECT_TRUE(TraceFlags::isTraceAtLeastInfo(TraceFlags("a4", true).levelWord, Trace::Sql));
  EXPECT_FALSE(TraceFlags::isTraceAtLeastInfo(TraceFlags("a3", true).levelWord, Trace::Sql));
}

TEST(TraceFlags, VerboseForm) {
  TraceFlags f("SQL=INFO,DISTRIBUTION=ERROR", false);
  EXPECT_EQ(f.sqlLevel, 4);
  EXPECT_EQ(f.distributionLevel, 2);
  // Taken from both names: INFO puts 4 in the SQL digit, ERROR puts 2 in the distribution digit.
  EXPECT_EQ(f.levelWord, 0x02004000u);

  TraceFlags sql("sql", false);
  EXPECT_EQ(sql.sqlLevel, 15);
  EXPECT_EQ(sql.distributionLevel, 15);

  EXPECT_EQ(TraceFlags("PACKET=1M", false).packetTraceSize, 1048576);
  EXPECT_FALSE(TraceFlags("PACKET=OFF", false).packetTrace);
  // A size that cannot be read leaves the packet trace off, while PACKET alone turns it on with -1
  // for no limit.
  EXPECT_FALSE(TraceFlags("PACKET=abc", false).packetTrace);
  EXPECT_EQ(TraceFlags("PACKET", false).packetTraceSize, -1);
  EXPECT_TRUE(TraceFlags("PACKET=unlimited", false).packetTrace);

  // Options apply from left to right: OFF clears what SQL had set, and API after it still counts.
  TraceFlags off("SQL,OFF,API", false);
  EXPECT_EQ(off.sqlLevel, 0);
  EXPECT_EQ(off.apiLevel, 15);
  EXPECT_EQ(off.levelWord, 0x00F00000u);

  EXPECT_TRUE(TraceFlags("FLUSH", false).flush);
  EXPECT_FALSE(TraceFlags("FLUSH,FLUSH=off", false).flush);
  EXPECT_EQ(TraceFlags("debug=warning", false).debugLevel, 3);
  // An unknown level name falls back to the full level 15, not to off.
  EXPECT_EQ(TraceFlags("debug=bogus", false).debugLevel, 15);
}

TEST(TraceFlags, Sizes) {
  struct Case {
    const char* text;
    bool compact;
    long long limit;
  } cases[] = {
      {"s100", true, 8192},         {"SIZE=100", false, 8192}, {"s0", true, 0},
      {"SIZE=UNLIMITED", false, 0}, {"s 2 kb", true, 8192},    {"s3 MB", true, 3145728},
      {"s3x", true, 8192},          {"s10000", true, 10000},   {"SIZE=1g", false, 1073741824},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceFlags(c.text, c.compact).fileSizeLimit, c.limit) << c.text;
  }
  EXPECT_EQ(TraceFlags::strtosize(" 2 kb", 10), 2048);
  EXPECT_EQ(TraceFlags::strtosize("2 kbx", 10), -1);
  EXPECT_EQ(TraceFlags::strtosize("12K", 1), 1);  // the unit lies beyond the limit
  EXPECT_EQ(TraceFlags::strtosize("", 10), 0);
  // A product beyond the range saturates like a number beyond it.
  constexpr long long most = std::numeric_limits<long long>::max();
  EXPECT_EQ(TraceFlags::strtosize("9999999999999999999999999G", 40), most);
  // 2^33 times 2^30 is 2^63, one more than the largest value.
  EXPECT_EQ(TraceFlags::strtosize("8589934592 GB", 40), most);
  // Still in range, so it is multiplied exactly: -(2^33 + 1) * 1024.
  EXPECT_EQ(TraceFlags::strtosize("-8589934593k", 40), -8796093023232LL);
  EXPECT_EQ(TraceFlags::strtosize("-9999999999g", 40), std::numeric_limits<long long>::min());
}

TEST(TraceFlags, StopAndOnlyOnError) {
  TraceFlags e("e200001", true);
  EXPECT_TRUE(e.stopOnError);
  EXPECT_EQ(e.stopOnErrorCode, 200001);
  EXPECT_EQ(e.stopOnErrorCount, 1);
  EXPECT_EQ(TraceFlags("e200001/3", true).stopOnErrorCount, 3);
  // Error code 0 does not arm the stop, whatever count follows.
  EXPECT_FALSE(TraceFlags("e0/3", true).stopOnError);
  EXPECT_EQ(TraceFlags("e5/-2", true).stopOnErrorCount, 0);

  // Three parts split by slashes: the codes, the buffer size and the limit. The short form below
  // shows the defaults 102400 and -1.
  TraceFlags big("E10,20,30/2048/5", true);
  ASSERT_EQ(big.onlyOnErrorCodeCount, 3);
  EXPECT_EQ(big.onlyOnErrorCodes[2], 30);
  EXPECT_EQ(big.onlyOnErrorBufferSize, 2048u);
  EXPECT_EQ(big.onlyOnErrorLimit, 5);
  TraceFlags small("E10", true);
  EXPECT_EQ(small.onlyOnErrorBufferSize, 102400u);
  EXPECT_EQ(small.onlyOnErrorLimit, -1);

  std::string many = "E";
  // Writes 1005 codes. The list holds 1000, so the last one kept is 1000 at index 999 and the
  // other five are dropped.
  for (int i = 1; i <= 1005; ++i) many += std::to_string(i) + ",";
  TraceFlags capped(many.c_str(), true);
  EXPECT_EQ(capped.onlyOnErrorCodeCount, 1000);
  EXPECT_EQ(capped.onlyOnErrorCodes[999], 1000);
}

TEST(TraceFlags, ToStringBothWays) {
  TraceFlags f("d:a4:p1024:s10000:F", true);
  // The output has its own fixed order, with F before p, and writes the full level of d as 15.
  // With false, the levels and F are left out.
  EXPECT_EQ(str(f.toString(true)), "d15:a4:F:p1024:s10000");
  EXPECT_EQ(str(f.toString(false)), "d:a:p1024:s10000");

  TraceFlags full("c:A2:d4:C:D3:a4:z:F:G2:p:s9000:e7/2:E10,20/4096/3", true);
  const std::string compact = str(full.toString(true));
  EXPECT_EQ(compact, "c:A2:d4:C:D3:a4:z:F:G2:p:s9000:e7/2:E10,20/4096/3");
  TraceFlags again(compact.c_str(), true);
  EXPECT_EQ(again.levelWord, full.levelWord);
  EXPECT_EQ(str(again.toString(true)), compact);
  EXPECT_EQ(str(TraceFlags("E10", true).toString(true)), "E10/102400/-1");
  EXPECT_EQ(str(TraceFlags().toString(true)), "");
}

TEST(TraceFlags, LevelNamesAndCategories) {
  char buffer[16];
  struct Case {
    int level;
    const char* name;
  } cases[] = {{1, "FATAL"}, {2, "ERROR"}, {3, "WARNING"}, {4, "INFO"}, {15, "DEBUG"}, {7, "NONE"}, {0, "NONE"}};
  for (const Case& c : cases) {
    Trace::getTraceLevelName(c.level, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.name);
  }
  EXPECT_STREQ(Trace::getTraceCategoryName(Trace::Application), "Debug Trace");
  EXPECT_STREQ(Trace::getTraceCategoryName(32), "Invalid Trace");
  mion::vector<Trace::Type> categories(mion::allocator::global_allocator());
  Trace::getTraceCategories(categories);
  ASSERT_EQ(categories.size(), 6u);
  EXPECT_EQ(categories[0], Trace::Debug);
  EXPECT_EQ(categories[5], Trace::Cse);
}

// docs/trace-options.md shows what option texts an application writes and the
// compact form each gives: the parser must agree with every example.
TEST(TraceFlags, DocumentedExamples) {
  const auto rows = test_support::markdownTable(test_support::readSourceFile("docs/trace-options.md"), "Examples");
  ASSERT_GE(rows.size(), 5u);
  for (const auto& row : rows) {
    // The first code span of each cell; a remark may follow it.
    auto code = [](const std::string& cell) {
      const std::size_t open = cell.find('`');
      // For "`a4` remark" the marks stand at 0 and 3, so 3 - 0 - 1 = 2 characters are taken. In a
      // cell without marks, npos + 1 wraps to 0 and the whole cell comes back.
      return cell.substr(open + 1, cell.find('`', open + 1) - open - 1);
    };
    const std::string text = code(row[0]);
    const std::string compact = code(row[1]);
    EXPECT_EQ(str(TraceFlags(text.c_str(), false).toString(true)), compact) << text;
  }
}

}  // namespace
