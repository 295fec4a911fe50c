/*
 * Runs file, environment, time and directory calls that take UTF-16 text and checks their effect
 * through the plain byte calls of the system, so that the conversion to UTF-8 is tested along with
 * the call. Small helpers build UTF-16 arguments and turn results back into comparable strings.
 * The trace settings and the environment belong to the whole process: the tests that touch them
 * save the trace settings first or unset their variables at the end.
 */
#include "flat/nlsui1_sys.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "Interfaces/SecureStore/store_test_support.hpp"
#include "i18n/zyru16/u16_aux.hpp"

namespace {

// Widens char by char, which is right for ASCII only; the temporary and working directory paths
// passed here must therefore be ASCII.
std::u16string W(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
// The pointer lives as long as the string: with a temporary argument it ends with the full
// expression, so it must not be stored.
const ZYR_UTF16* P(const std::u16string& s) { return reinterpret_cast<const ZYR_UTF16*>(s.c_str()); }
// A null result becomes a visible text, so a failed call shows up as a mismatch instead of a
// crash.
std::u16string S(const ZYR_UTF16* s) {
  return s != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u"<null>";
}

std::string reports;
void Collect(const char* text, std::size_t length) { reports.append(text, length); }

TEST(U16SystemCalls, FilesWithUnicodeNames) {
  storetest::TempDir dir;
  std::u16string const base = W(dir.path());
  std::u16string const name = base + u"/d\u00e4t";
  // O_EXCL makes the open fail on an existing file, so a valid descriptor proves that this call
  // created it.
  int const fd = openU16(P(name), O_CREAT | O_WRONLY | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(0, ::access((dir.path() + "/d\xc3\xa4t").c_str(), F_OK));
  EXPECT_EQ(0, accessU16(P(name), F_OK));
  EXPECT_EQ(0, chmodU16(P(name), 0640));
  FILE* f = fopenU16(P(name), P(u"a"));
  ASSERT_NE(nullptr, f);
  std::fclose(f);
  EXPECT_EQ(nullptr, fopenU16(P(name), nullptr));
  std::u16string const moved = base + u"/\u20ac";
  EXPECT_EQ(0, renameU16(P(name), P(moved)));
  errno = 0;
  EXPECT_EQ(-1, renameU16(P(moved), nullptr));
  EXPECT_EQ(EFAULT, errno);
  // The rename refused for its null target must have left the file in place.
  EXPECT_EQ(0, accessU16(P(moved), F_OK));
  for (int rc : {removeU16(nullptr), chdirU16(nullptr), accessU16(nullptr, F_OK), mkdirU16(nullptr, 0700),
                 openU16(nullptr, O_RDONLY)})
    EXPECT_EQ(-1, rc);
  errno = 0;
  EXPECT_EQ(-1, putenvU16(nullptr));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(0, removeU16(P(moved)));
  EXPECT_EQ(0, mkdirU16(P(base + u"/sub"), 0700));
  EXPECT_EQ(0, removeU16(P(base + u"/sub")));
}

TEST(U16SystemCalls, LongPathIsCutAndReported) {
  int const savedLevel = u16_trace_level;
  U16_TRACE_FUNC const savedFunc = u16_trace_func;
  u16_set_trace(Collect, 4);
  struct Case {
    std::size_t bytes;
    bool reported;
  } const cases[] = {{1024, false}, {1025, true}};
  for (auto const& c : cases) {
    reports.clear();
    // The prefix and the filler together exceed the wanted size; the resize then makes the path
    // exactly 1024 or 1025 bytes long, the last length accepted and the first one reported.
    std::string path = "/nonexistent-" + std::string(c.bytes, 'p');
    path.resize(c.bytes);
    accessU16(P(W(path)), F_OK);
    EXPECT_EQ(c.reported, reports.find("MAX_PATH_LN") != std::string::npos) << c.bytes << reports;
  }
  u16_set_trace(savedFunc, savedLevel);
}

TEST(U16SystemCalls, Environment) {
  ::unsetenv("NLSUI_TEST_UNSET");
  EXPECT_EQ(nullptr, getenvU16(P(u"NLSUI_TEST_UNSET")));
  ASSERT_EQ(0, putenvU16(P(u"NLSUI_TEST_EMPTY=")));
  EXPECT_EQ(u"", S(getenvU16(P(u"NLSUI_TEST_EMPTY"))));
  ASSERT_EQ(0, putenvU16(P(u"NLSUI_TEST_A=\u00e41")));
  EXPECT_STREQ("\xc3\xa4\x31", std::getenv("NLSUI_TEST_A"));
  ZYR_UTF16* first = getenvU16(P(u"NLSUI_TEST_A"));
  ZYR_UTF16* second = getenvU16(P(u"NLSUI_TEST_A"));
  // Each call hands out another copy, so a second lookup does not overwrite the text the caller
  // got from the first.
  EXPECT_NE(first, second);
  EXPECT_EQ(u"\u00e41", S(second));
  // Past a full table of copies and a full table of strings handed to putenv.
  ASSERT_EQ(0, putenvU16(P(u"NLSUI_TEST_A=2")));
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(0, putenvU16(P(W("NLSUI_TEST_V" + std::to_string(i) + "=" + std::to_string(i)))));
    EXPECT_EQ(W(std::to_string(i)), S(getenvU16(P(W("NLSUI_TEST_V" + std::to_string(i))))));
  }
  // putenv keeps a pointer to the string it is given, so the early strings must still be intact
  // after 300 later ones.
  EXPECT_EQ(u"2", S(getenvU16(P(u"NLSUI_TEST_A"))));
  EXPECT_EQ(u"150", S(getenvU16(P(u"NLSUI_TEST_V150"))));
  for (int i = 0; i < 300; ++i) ::unsetenv(("NLSUI_TEST_V" + std::to_string(i)).c_str());
  ::unsetenv("NLSUI_TEST_A");
  ::unsetenv("NLSUI_TEST_EMPTY");
}

TEST(U16SystemCalls, TimeTextAndWorkingDirectory) {
  struct tm broken = {};
  broken.tm_year = 124;
  broken.tm_mon = 2;
  broken.tm_mday = 5;
  ZYR_UTF16 out[16];
  std::fill(std::begin(out), std::end(out), 'Z');
  // The date takes 10 units and its terminator one more: size 10 fails and leaves the buffer
  // untouched, size 11 succeeds.
  EXPECT_EQ(0U, strftimeU16(out, 10, P(u"%Y-%m-%d"), &broken));  // no room for the terminator
  EXPECT_EQ('Z', out[0]);
  EXPECT_EQ(10U, strftimeU16(out, 11, P(u"%Y-%m-%d"), &broken));
  EXPECT_EQ(u"2024-03-05", S(out));
  EXPECT_EQ(0U, strftimeU16(nullptr, 11, P(u"%Y"), &broken));

  char bytes[4096];
  ASSERT_NE(nullptr, ::getcwd(bytes, sizeof bytes));
  ZYR_UTF16* fresh = getcwdU16(nullptr, 1024);
  ASSERT_NE(nullptr, fresh);
  EXPECT_EQ(W(bytes), S(fresh));
  // With a null buffer the call allocates the result, and the caller frees it.
  std::free(fresh);
  ZYR_UTF16 small[2];
  // Two units hold just "/" and its terminator, so this expects a working directory other than the
  // root.
  EXPECT_EQ(nullptr, getcwdU16(small, 2));
}

TEST(U16SystemCalls, ArgumentAndEnvironmentArrays) {
  char one[] = "PATH=/bin", bad[] = "BAD=\xff\xfe", two[] = "X=\xc3\xa4";
  char* envp[] = {one, bad, two, nullptr};
  ZYR_UTF16** array = nlsui_alloc_env(envp);
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(u"PATH=/bin", S(array[0]));
  // The entry that is not valid UTF-8 is left out and the next one moves up, so the array has no
  // gap before its null end.
  EXPECT_EQ(u"X=\u00e4", S(array[1]));
  EXPECT_EQ(nullptr, array[2]);
  EXPECT_EQ(1, nlsui_freeenvironU(array));
  EXPECT_EQ(1, nlsui_freeenvironU(nullptr));
  EXPECT_EQ(nullptr, nlsui_alloc_env(nullptr));

  char* argv[] = {one, two};
  array = nlsui_alloc_wcsar(2, argv);
  EXPECT_EQ(u"X=\u00e4", S(array[1]));
  nlsui_freeenvironU(array);
  array = nlsui_getenvironU();
  ASSERT_NE(nullptr, array);
  nlsui_freeenvironU(array);
}

TEST(U16SystemCallsDeathTest, InvalidCommandLineEndsTheProcess) {
  char bad[] = "\xff";
  char* argv[] = {bad};
  // Arguments are treated more strictly than environment entries: invalid bytes end the process
  // with code 255. The death test runs the call in a child process.
  EXPECT_EXIT(nlsui_alloc_wcsar(1, argv), testing::ExitedWithCode(255), "");
}

}  // namespace
