/*
 * Checks the report made when two byte ranges that should match are compared side by side. A
 * handler installed for the test receives the exception and keeps its two text arguments, which
 * are then compared with the expected rendering.
 */
#include <gtest/gtest.h>

#include <string>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

// A test handler: the unhandled-exception hook returns instead of aborting.
struct Capture : coretest::RecordingHandlers {
  std::string expect, current;
  int reports = 0;
  bool is_test_handler() override { return true; }
  // Copies both arguments into strings, so they can be read after the report call has returned and
  // the exception is gone.
  void unhandled_exception(const mion::exception& e) override {
    ++reports;
    EXPECT_EQ(e.error_no(), 1000027);
    expect = e.get_msgarg_by_name("EXPECT");
    current = e.get_msgarg_by_name("CURRENT");
  }
};

TEST(CopyOnWriteReport, SideBySideTexts) {
  struct Case {
    // A common start is cut to 12 characters and three dots: 25 equal letters and z give
    // "abcdefghijkl...z". The non-ASCII pairs are shown as hex after "@x".
    std::string expected, current, expect, currentText;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyZ", "abcdefghijkl...z", "abcdefghijkl...Z"},
      {"\xC3\xA9", "\xC3\xA8", "@xC3A9", "@xC3A8"},
      {"abcdefghijklmn", "abcdefghijklmn", "abcdefghijkl...", "abcdefghijkl..."},
      {"short", "short", "short", "short"},
      {std::string("a\0c", 3), std::string("a\0d", 3), "ac", "ad"},  // both 0: no column
      {std::string("ab", 2), std::string("a\0", 2), "ab", "a "},     // 0 on one side: a blank
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // A new handler for each case starts the report count at 0.
    Capture capture;
    mion::impl::reportCopyOnWriteProblem(c.expected.data(), c.current.data(), c.expected.size());
    EXPECT_EQ(capture.reports, 1);
    EXPECT_EQ(capture.expect, c.expect);
    EXPECT_EQ(capture.current, c.currentText);
  }
}

TEST(CopyOnWriteReport, LongDifferencesAreCutAt255) {
  Capture capture;
  std::string expected(600, 'a'), current(600, 'b');
  mion::impl::reportCopyOnWriteProblem(expected.data(), current.data(), expected.size());
  EXPECT_EQ(capture.expect, std::string(255, 'a'));
  EXPECT_EQ(capture.current, std::string(255, 'b'));
  // In hex, 600 bytes would need 2 + 1200 characters, so the cut falls inside a pair.
  std::string hexExpected(600, '\xF0'), hexCurrent(600, '\xF1');
  mion::impl::reportCopyOnWriteProblem(hexExpected.data(), hexCurrent.data(), hexExpected.size());
  EXPECT_EQ(capture.expect.size(), 255u);  // "@x", 126 pairs, then one high digit in column 254
  EXPECT_EQ(capture.expect.substr(0, 6), "@xF0F0");
}

}  // namespace
