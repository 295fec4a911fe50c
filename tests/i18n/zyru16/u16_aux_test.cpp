/*
 * Tests the diagnostic helpers of the UTF-16 layer by collecting what they trace. The fixture
 * saves the global trace level and function, installs a collector that stores one entry per trace
 * call, and puts both back afterwards. The tests then compare the entries with expected headers,
 * cut lengths, dump layouts and end marks, and clear the list between steps where entries are
 * counted anew.
 */
#include "i18n/zyru16/u16_aux.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines;

void collect(const char* text, std::size_t length) { lines.emplace_back(text, length); }

class U16Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel = u16_trace_level;
    savedFunc = u16_trace_func;
    // Assigned directly, since u16_set_trace may trace an announcement of its own, and a null
    // function passed to it does not replace the current one.
    u16_trace_func = collect;
    u16_trace_level = 4;
    lines.clear();
  }
  void TearDown() override {
    u16_trace_level = savedLevel;
    u16_trace_func = savedFunc;
  }
  int savedLevel = 0;
  U16_TRACE_FUNC savedFunc = nullptr;
};

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const std::string kEnd = "--- Unicode interface ------ End of message ------";

TEST_F(U16Diagnostics, LevelSwitchAnnouncesItself) {
  u16_set_trace(nullptr, 0);  // from 4 to none: quiet
  EXPECT_TRUE(lines.empty());
  u16_trace_level = 16;
  u16_set_trace(nullptr, 0);
  // The announcement still reaches the collector, although the first call already passed a null
  // function.
  ASSERT_EQ(1U, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("U16 trace level set to none\n" + kEnd));
  EXPECT_EQ(0, lines[0].find("--- Unicode interface ["));
}

TEST_F(U16Diagnostics, LongMessagesAreCutToTheBuffer) {
  std::string const big(2000, 'x');
  // The last argument decides on the end mark: with 1 the text is cut early enough for the mark to
  // follow it whole, with 0 the entry ends in the message itself.
  u16_traceMsg(big.c_str(), "f.cpp", 1, 1);
  u16_traceMsg(big.c_str(), "f.cpp", 1, 0);
  ASSERT_EQ(2U, lines.size());
  EXPECT_LT(lines[0].size(), 1024U);
  EXPECT_TRUE(endsWith(lines[0], "x\n" + kEnd));
  EXPECT_LE(lines[1].size(), 1020U);
  EXPECT_TRUE(endsWith(lines[1], "xxx"));
}

TEST_F(U16Diagnostics, Reporters) {
  u16_array_short("MAX_LEN", "copyName", "nameC", "f.cpp", 7);
  ASSERT_EQ(1U, lines.size());
  EXPECT_TRUE(endsWith(lines[0], "Function copyName :\nArray nameC length MAX_LEN is too small.\n" + kEnd));

  u16_trace_level = 0;
  errno = 0;
  u16_malloc_error("f", "f.cpp", 1);
  // errno is set even at level 0, where no line is traced; callers can rely on it without tracing.
  EXPECT_EQ(ENOMEM, errno);
  u16_array_short("a", "b", "c", "f.cpp", 1);
  EXPECT_EQ(1U, lines.size());  // level 0: silent

  u16_trace_level = 4;
  ZYR_UTF16 const format[] = {'q', 'x', 0};
  u16_unknownFormatStr(format, 'q', "f.cpp", 2);
  EXPECT_TRUE(endsWith(lines.back(), "Error in format string at or near 'q':\nqx\n" + kEnd));
}

TEST_F(U16Diagnostics, Dumps) {
  unsigned char bytes[17];
  for (int i = 0; i < 17; ++i) bytes[i] = static_cast<unsigned char>(0x41 + i);
  // Byte 17 starts a second row, and as a control character it appears as a dot in the text
  // column.
  bytes[16] = 0x0A;
  u16_rawDump(bytes, 17);
  ASSERT_EQ(2U, lines.size());
  EXPECT_EQ(" 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 |ABCDEFGHIJKLMNOP|", lines[0]);
  // A short row is padded to full width: 16 times 3 for the hex part, 2 before the text, 16
  // characters and the closing bar make 67.
  EXPECT_EQ(67U, lines[1].size());
  EXPECT_EQ(0, lines[1].find(" 0a    "));
  EXPECT_TRUE(endsWith(lines[1], "|.               |"));
  lines.clear();
  u16_rawDump(bytes, 0);
  EXPECT_TRUE(lines.empty());
  ZYR_UTF16 const units[] = {'a', 0x20AC};
  u16_charDump(units, 2);
  ASSERT_EQ(1U, lines.size());
  // Eight units of 5 characters, 3 before the text, 8 characters and the closing bar.
  EXPECT_EQ(52U, lines[0].size());
  EXPECT_EQ(0, lines[0].find(" 0061 20ac "));
  EXPECT_TRUE(endsWith(lines[0], "  |a.      |"));
}

// The fault after a valid four-byte sequence is shown, not the sequence.
TEST_F(U16Diagnostics, InvalidUtf8Report) {
  // A complete sequence that becomes the surrogate pair d83d de00, then 'A', then a three-byte
  // sequence broken off by the zero.
  unsigned char const source[] = {0xF0, 0x9F, 0x98, 0x80, 0x41, 0xE2, 0x82, 0x00};
  ZYR_UTF16 out[8] = {};
  u16_utf8conv_error(out, source, 8, "f.cpp", 3, "Utf8sToU2s");
  ASSERT_GE(lines.size(), 5U);
  EXPECT_TRUE(endsWith(lines[0], "Utf8sToU2s encountered invalid UTF-8"));
  EXPECT_EQ(0, lines[1].find(" 03 e2 82 00 "));
  EXPECT_EQ("Characters previously read:", lines[2]);
  EXPECT_EQ(0, lines[3].find(" d83d de00 0041 "));
  EXPECT_EQ(0xD83D, out[0]);
  EXPECT_EQ(kEnd, lines.back());

  lines.clear();
  unsigned char const fine[] = {'o', 'k', 0};
  // Valid input has no fault to show, so the report says so; the destination may be null.
  u16_utf8conv_error(nullptr, fine, 0, "f.cpp", 3, "f");
  EXPECT_TRUE(endsWith(lines[0], "f encountered invalid UTF-8 (but where?)"));
}

TEST_F(U16Diagnostics, AlignmentCheck) {
  alignas(4) unsigned char raw[8] = {'x', 'a', 'b', 0, 0, 0, 0, 0};
  auto const* even = reinterpret_cast<const ZYR_UTF16*>(raw);
  EXPECT_EQ(even, dbgAlignCheckStringU16(even));
  EXPECT_TRUE(lines.empty());
  auto const* odd = reinterpret_cast<const ZYR_UTF16*>(raw + 1);
  EXPECT_EQ(odd, dbgAlignCheckStringU16(odd));
  ASSERT_EQ(1U, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("[<unknown> line 0]"));
  // The text is read from the odd address on, so it begins with 'a' and leaves out the 'x' before
  // it.
  EXPECT_NE(std::string::npos, lines[0].find("is unaligned:\nab\n"));
}

}  // namespace
