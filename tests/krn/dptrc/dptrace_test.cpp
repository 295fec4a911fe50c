/*
 * Exercises the trace facility by writing through it and comparing the text that lands in the
 * file. The fixture opens a fresh process trace file for each of its tests and remembers the
 * header length, so Written() yields only what came later. Handles are either the stream itself, a
 * registered component, whose lines carry its letter, or a file opened separately. Levels, time
 * resolution and the output function are global state, so tests set them before the calls that
 * depend on them. Pattern matching and the parsing of logging settings need no trace file.
 */
#include "krn/dptrc/dptrace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "krn/dptrc/dptrace_fixture.hpp"

namespace {

using namespace dptrctest;

TEST_F(KernelTrace, FileCreatedPrivateAndNeverThroughALink) {
  // The extra line end comes from the fixture, which writes one right after opening.
  EXPECT_EQ(Header("dev_trace", 2) + "\n", ReadText(path_));
  struct stat info;
  ASSERT_EQ(0, ::stat(path_.c_str(), &info));
  EXPECT_EQ(0600U, info.st_mode & 0777);

  // Appending keeps what is there; writing starts afresh.
  std::string const other = dir_.file("other");
  FILE* a = CTrcOpen(other.c_str(), "w");
  std::fputs("old\n", a);
  std::fclose(a);
  a = CTrcOpen(other.c_str(), "a");
  std::fclose(a);
  EXPECT_EQ(Header("other", 2) + "old\n" + Header("other", 2), ReadText(other));
  a = CTrcOpen(other.c_str(), "w");
  std::fclose(a);
  EXPECT_EQ(Header("other", 2), ReadText(other));

  std::string const target = dir_.file("target");
  std::string const link = dir_.file("link");
  ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
  testing::internal::CaptureStderr();
  FILE* refused = CTrcOpen(link.c_str(), "w");
  std::string const said = testing::internal::GetCapturedStderr();
  // The fallback stream is stderr itself, so unlike the handles above it must not be closed here.
  EXPECT_EQ(stderr, refused);
  EXPECT_NE(std::string::npos, said.find("*** ERROR => CTrcOpen: fopen " + link + "\n"));
  EXPECT_NE(0, ::access(target.c_str(), F_OK));
}

TEST_F(KernelTrace, ComponentsTableAndHooks) {
  // The lambda captures nothing, so what it records has to live in a static, cleared in case the
  // test runs more than once.
  static std::vector<int> seen;
  seen.clear();
  void* m = nullptr;
  ASSERT_EQ(0, CTrcNewComp('m', &m, [](int level) { seen.push_back(level); }));
  FILE* stream = nullptr;
  unsigned char id = 0;
  int level = 0;
  CTrcTransHdl(m, &stream, &id, &level);
  EXPECT_EQ(fp_, stream);
  EXPECT_EQ('M', id);
  // The component's own level stays 3 although the hook was told 2, the global level.
  EXPECT_EQ(3, level);
  EXPECT_EQ(std::vector<int>{2}, seen);  // the smaller of its level and the global one
  EXPECT_EQ(1, CTrcCompLev(Comp('x')));
  EXPECT_EQ(3, CTrcCompLev(nullptr));

  // Components and own-file handles share 1999 places.
  int made = 2;
  // The count starts at 2 because 'm' and 'x' already hold places. When the table is full the
  // handle is set to stderr, not null.
  void* handle = nullptr;
  testing::internal::CaptureStderr();
  while (CTrcNewComp('a', &handle, nullptr) == 0) ++made;
  std::string const said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1999, made);
  EXPECT_EQ(stderr, handle);
  EXPECT_EQ("*** ERROR => CTrcNewComp: too many comps\n", said);

  // Closing the process trace file forgets every component; the old handles are refused.
  CTrcFileClose(fp_);
  fp_ = CTrcInit(path_.c_str(), 1, 2);
  headerLength_ = ReadText(path_).size();
  void* again = Comp('b');
  // Places are handed out again from the start, so the stale handle m now means component B. The
  // place after it, once held by 'x', is unregistered, and writing to it yields an error line
  // instead of the message.
  EXPECT_EQ(m, again);
  static_cast<CTRC_COMP_ADM*>(again)->level = 2;
  DpTrc(again, "fresh\n");
  DpTrc(static_cast<CTRC_COMP_ADM*>(m) + 1, "never\n");
  std::string const text = Written();
  EXPECT_EQ(0U, text.find("B  fresh\nERROR => CTRC_IS_HANDLE2 != CTRC_IS_HANDLE\n         hdl "));
  EXPECT_EQ(std::string::npos, text.find("never"));
}

TEST_F(KernelTrace, LastCompClosesRegistration) {
  void* h = nullptr;
  ASSERT_EQ(0, CTrcLastComp('a', &h, nullptr));
  ct_level = 1;
  // A refused registration sets the handle to null here, unlike the full table, which gives
  // stderr.
  EXPECT_EQ(-1, CTrcNewComp('b', &h, nullptr));
  EXPECT_EQ(nullptr, h);
  EXPECT_NE(std::string::npos, Written().find("*** ERROR => CTrcNewComp called after CTrcLastComp [dptrace.cpp  "));
}

TEST_F(KernelTrace, LinesOfComponents) {
  void* a = Comp('a');
  void* b = Comp('b');
  // A component writes ordinary messages only if its level reaches EntLev, which the fixture sets
  // to 2.
  static_cast<CTRC_COMP_ADM*>(a)->level = 2;
  static_cast<CTRC_COMP_ADM*>(b)->level = 2;
  void* quiet = Comp('q');  // level 1, below the entry level
  // The prefix is written only at the start of a line, so the second call continues the first.
  // When another component writes while a line is open, that line is ended first.
  DpTrc(a, "one ");
  DpTrc(a, "continued\n");
  DpTrc(a, "open");
  DpTrc(b, "other\n");
  DpTrc(a, "first\nsecond\n\r");
  DpTrcNoTi(quiet, "not shown\n");
  // The directory is dropped and the name held to 12 characters: dptrace_test.cpp shows as
  // dptrace_test, while a shorter name such as io.cpp is padded.
  CTrcSaveLocation("/src/krn/dptrace_test.cpp", 42);
  // Errors appear even for a component too low for ordinary messages. The location goes before the
  // line end, which is added if the message has none.
  DpTrcErr(quiet, "failed %d\n", 5);
  DpTrcWarn(b, "careful");
  static_cast<CTRC_COMP_ADM*>(b)->indent = 20;
  DpTrc(b, "deep\n");
  EXPECT_EQ(
      "A  one continued\n"
      "A  open\nB  other\n"
      "A  first\nA  second\n\r"
      "Q  *** ERROR => failed 5 [dptrace_test 42]\n"
      "B  *** WARNING => careful [dptrace_test 42]\n"
      "B  " +
          std::string(31, ' ') + "deep\n",
      Written());
}

TEST_F(KernelTrace, MessageFillingTheLineIsCutWithAWarning) {
  struct Case {
    std::size_t length;
    std::size_t kept;
    bool warned;
  } const cases[] = {{8190, 8190, false}, {8191, 8190, true}, {9000, 8190, true}};
  for (auto const& c : cases) {
    // Truncation removes the header too, so the whole file is compared instead of Written().
    ASSERT_EQ(0, CTrcFileTrunc(fp_));
    std::string const message(c.length, 'x');
    DpTrc(fp_, "%s", message.c_str());
    // 8190 characters is the most that is kept. The cut text has no line end of its own, so the
    // warning starts with one.
    std::string const expected = std::string(c.kept, 'x') + (c.warned ? "\n*** WARNING => data was truncated\n" : "");
    EXPECT_EQ(expected, ReadText(path_)) << c.length;
  }
  EXPECT_EQ(0, CTrcFileTrunc(nullptr));
}

TEST_F(KernelTrace, SystemErrorLines) {
  CTrcSaveLocation("io.cpp", 7);
  // Set directly before the call, since any library call in between could change errno.
  errno = ENOENT;
  DpSysErr(fp_, "open %s\n", "x");
  errno = 99999;
  perrno(fp_);
  std::fflush(fp_);  // perrno leaves that to the caller
  EXPECT_EQ("*** ERROR => open x (2: No such file or directory) [io.cpp       7]\n (99999) - illegal errno", Written());
}

TEST_F(KernelTrace, TimeStamps) {
  void* a = Comp('a');
  ct_level = 1;
  ct_time_res = 1;
  CTrcFileClose(fp_);
  fp_ = CTrcInit(path_.c_str(), 1, 1);  // reopening forgets the last stamp
  headerLength_ = ReadText(path_).size();
  // Closing the file forgot the component, so the handle has to be obtained again before use.
  a = Comp('a');
  DpTrcTime(a);
  std::regex const seconds("A  \nA [A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  EXPECT_TRUE(std::regex_match(Written(), seconds)) << Written();

  ct_level = 2;
  // Resolution 1 stops at seconds, while 10 adds a three-digit fraction before the year. The
  // stream has no component, so its line has no prefix.
  ct_time_res = 10;
  ASSERT_EQ(0, CTrcFileTrunc(fp_));
  DpTrcTime(fp_);
  std::regex const fine("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} [0-9]{4}\n");
  EXPECT_TRUE(std::regex_match(ReadText(path_), fine)) << ReadText(path_);
}

// A pattern must match from the start of the text but need not reach its end: "abc" fits "abcdef",
// "b*e" does not. A backslash makes the next character literal, and one at the end of the pattern
// matches nothing.
TEST(KernelTracePatterns, Matching) {
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  } const cases[] = {
      {"abcdef", "abc", 1}, {"abcdef", "a?c", 1}, {"abcdef", "a*f", 1},  {"abcdef", "a*x", 0}, {"abcdef", "*", 1},
      {"ab", "abc", 0},     {"a*c", "a\\*c", 1},  {"abc", "a\\*c", 0},   {"abc", "abc\\", 0},  {"abc", "a*c*", 1},
      {"", "*", 1},         {"abc", "", 1},       {"abcdef", "*def", 1}, {"abcdef", "b*e", 0},
  };
  for (auto const& c : cases) EXPECT_EQ(c.match, DpTrcPatternMatch(c.text, c.pattern)) << c.text << " " << c.pattern;
}

TEST_F(KernelTrace, PatternsFoundInLinesWritten) {
  static std::vector<std::string> calls;
  calls.clear();
  ASSERT_EQ(0, DpTrcAddPattern("abc", [](void*, const char* p) { calls.emplace_back(p); }));
  ASSERT_EQ(0, DpTrcAddPattern("?x", nullptr));
  // The same text may be registered twice, and each entry reports its own match. Only the first
  // has a callback, so the line yields two notes but one call.
  ASSERT_EQ(0, DpTrcAddPattern("abc", nullptr));
  void* a = Comp('a');
  static_cast<CTRC_COMP_ADM*>(a)->level = 2;
  DpTrc(a, "xxabcxx\n");
  DpTrc(a, "x at start only after the prefix\n");
  EXPECT_EQ(
      "A  xxabcxx\n\nDpTrc: found match for pattern >abc< in output\n\nDpTrc: found match for pattern >abc< in "
      "output\nA  x at start only after the prefix\n",
      Written());
  EXPECT_EQ(std::vector<std::string>{"abc"}, calls);
  const char* listed[4] = {};
  EXPECT_EQ(3, DpTrcGetPatterns(listed, 4));
  // Removes both entries with this text, which takes the count from 3 to 1.
  EXPECT_EQ(0, DpTrcRmPattern("abc"));
  EXPECT_EQ(1, DpTrcGetPatterns(listed, 4));
  EXPECT_STREQ("?x", listed[0]);
  // Starts at 1 because "?x" still holds a place. The loop fills the rest, so the next addition
  // fails.
  for (int i = 1; i < CTRC_MAX_PATTERNS; ++i) ASSERT_EQ(0, DpTrcAddPattern("p", nullptr));
  EXPECT_EQ(-1, DpTrcAddPattern("full", nullptr));
}

TEST_F(KernelTrace, ProgramHeaderAndOutputFunction) {
  void* a = Comp('a');
  EXPECT_EQ(-1, CTrcPrintPgmHeader(a, 720, 1, 2, 3));
  EXPECT_EQ(0, CTrcPrintPgmHeaderExt2(fp_, 720, 1, 2, 3, "00", "QDX", nullptr));
  // The text begins with sysno, so the refused call before it wrote nothing. The systemid value is
  // left out of the comparison.
  std::string const header = Written();
  EXPECT_EQ(0U, header.find("sysno      00\nsid        QDX\nsystemid   "));
  EXPECT_NE(std::string::npos, header.find("\nrelno      720\npatchlevel 1\npatchno    2\nintno      3\n"
                                           "make       multithreaded, ASCII, 64 bit, optimized\npid        " +
                                           std::to_string(::getpid()) + "\n\n"));

  static std::string collected;
  collected.clear();
  CTrcSetOutputMethod([](const char* text, int length, void*) { collected.append(text, length); }, nullptr);
  DpTrc(fp_, "to the function %d\n", 1);
  CTrcIPrintfOutputFunc(nullptr, "%s", "direct");
  // An unsupported option returns 1, and its message goes through the output function as well.
  EXPECT_EQ(1, CTrcSetContextInfoHook(nullptr, nullptr, 3));
  output_func = nullptr;  // the facility never removes it; the test must
  EXPECT_EQ("to the function 1\ndirectCTrcSetInfoOutputFunc: option 3 not supported.\n", collected);
}

TEST(KernelTraceLoggingInfo, Settings) {
  struct Case {
    const char* text;
    int rc;
    int active;
    std::int64_t size;
    int global;
  } const cases[] = {
      {"off", 0, 0, -7, 9},
      {"ON,10M,GLOBAL=ON", 0, 1, 10485760, 1},
      {"on 5 k", 0, 1, 5120, 0},
      {"ON,5k,global=on", 0, 1, 5120, 1},
      {"ON,5", -1, 9, -7, 9},
      {"ON,x5k", -1, 9, -7, 9},
      {"ON,5g", -1, 9, -7, 9},
      {"maybe", -1, 9, -7, 9},
      {"", -1, 9, -7, 9},
      // the largest sizes a 64-bit byte count holds, and the first ones it does not
      {"ON,8796093022207M", 0, 1, 8796093022207LL * 1048576, 0},
      {"ON,9007199254740991K", 0, 1, 9007199254740991LL * 1024, 0},
      {"ON,8796093022208M", -1, 9, -7, 9},
      {"ON,9007199254740992K", -1, 9, -7, 9},
      {"ON,9223372036854775807K", -1, 9, -7, 9},
      {"ON,9223372036854775808M", -1, 9, -7, 9},
      {"ON,99999999999999999999M", -1, 9, -7, 9},
      {"ON 99999999999999999999 K GLOBAL=ON", -1, 9, -7, 9},
  };
  for (auto const& c : cases) {
    // The odd start values show what a call leaves alone: a refused text changes no field, and
    // "off" sets only active. K multiplies by 1024 and M by 1048576, so 10M gives 10485760. Below
    // 2^63 bytes that allows at most 2^43 - 1 = 8796093022207 M or 2^53 - 1 = 9007199254740991 K,
    // and one more is refused.
    CTRC_LOGGING_INFO info{9, -7, 9};
    EXPECT_EQ(c.rc, CTrcGetLoggingInfo(c.text, &info)) << c.text;
    EXPECT_EQ(c.active, info.active) << c.text;
    EXPECT_EQ(c.size, info.max_size) << c.text;
    EXPECT_EQ(c.global, info.global) << c.text;
  }
}

TEST_F(KernelTrace, OwnFileHandles) {
  ct_level = 0;
  std::string const own = dir_.file("own");
  void* h = CTrcThrOpen(own.c_str(), 1, 2);
  ASSERT_NE(nullptr, h);
  // The header shows the global ct_level, 0 here, not the numbers passed to CTrcThrOpen.
  EXPECT_EQ(Header("own", 0), ReadText(own));
  DpTrc(h, "mine\n");
  EXPECT_EQ(Header("own", 0) + "mine\n", ReadText(own));
  EXPECT_EQ(0, CTrcThrClose(h));
  // A closed handle can still be written to: the text falls back to the process trace file.
  // Closing it again fails, as does closing the process stream this way.
  DpTrc(h, "back in the process file\n");
  EXPECT_EQ("back in the process file\n", Written());
  EXPECT_EQ(-1, CTrcThrClose(h));
  EXPECT_EQ(-1, CTrcThrClose(fp_));
}

}  // namespace
