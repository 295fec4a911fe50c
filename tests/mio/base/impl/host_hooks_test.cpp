/*
 * Tests the default hooks for shortening file names, reporting unhandled errors, tracking
 * exceptions and aborting. Hooks that end the process run as death tests, where a child process
 * executes the statement and its error output is matched against a pattern. Paths are built from
 * the actual checkout directory, since shortening depends on that name.
 */
#include "mio/base/impl/host_hooks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace {

using mion_extern::import;

// Name of the repository directory (the source root's parent), from this file's path.
std::string repoName() {
  std::string path = __FILE__;
  // For "/w/proj/tests/mio/base/impl/x.cpp" the marker starts at 7 and the slash before it is at
  // 2, which leaves "proj". The compiler must therefore be given a path that includes the
  // repository directory.
  std::string::size_type end = path.rfind("/tests/mio/base/impl/");
  std::string::size_type begin = path.rfind('/', end - 1);
  return path.substr(begin + 1, end - begin - 1);
}

TEST(HostHooks, StdFileNameCutsBelowTheSourceRoot) {
  const std::string r = repoName();
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"/w/" + r + "/src/mio/impl/memory.cpp", "mio/impl/memory.cpp"},
      {"/home/user/other/file.cpp", "/home/user/other/file.cpp"},  // no parent name: unchanged
      {"/x/" + r + "/tests/a.cpp", "tests/a.cpp"},                 // parent without the root
      {"/a/" + r + "/b/" + r + "/src/c.cpp", "c.cpp"},             // first match is not followed by the root
  };
  for (const Case& c : cases) EXPECT_STREQ(import::stdFileName(c.path.c_str()), c.expected.c_str()) << c.path;
  // Null is passed through, so callers may hand over a missing file name.
  EXPECT_EQ(import::stdFileName(nullptr), nullptr);
}

TEST(HostHooks, BuiltInHandlersKeepNoRegistration) {
  EXPECT_EQ(import::get_unhandled_callback().get_registered_exception(), mion_extern::NO_REGISTERED_EXCEPTION);
  EXPECT_EQ(mion::exception::get_first_registered(), nullptr);
  EXPECT_FALSE(import::get_unhandled_callback().is_test_handler());
  EXPECT_EQ(mion_extern::get_import(), nullptr);
  EXPECT_EQ(mion::getStandardPrefix(nullptr, 0), nullptr);
}

TEST(HostHooks, ScopeHelperReportsNothingWithoutUnwinding) {
  mion::exception_scope_helper<true> h;
  h.save_state();
  EXPECT_FALSE(h.is_new_exception_pending());
  h.check_state();
  mion::uncaught_exception_check(false);
  EXPECT_FALSE(mion::uncaught_exception());
}

TEST(HostHooks, UncaughtExceptionIsSeenDuringUnwinding) {
  struct Probe {
    bool* seen;
    // The destructor runs while the thrown int unwinds the try block, which is the moment the
    // query has to answer true. The flag is declared outside the block so that it outlives the
    // probe.
    ~Probe() { *seen = mion::uncaught_exception(); }
  };
  bool seen = false;
  try {
    Probe p{&seen};
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(seen);
}

TEST(HostHooksDeathTest, AbortWritesOneLine) { EXPECT_DEATH(import::abort("f", 3, "x"), "^ABORT\\[f:3\\]: x\n$"); }

TEST(HostHooksDeathTest, AbortWithValue) {
  // A null message is replaced by a fixed text, and the value follows in hexadecimal.
  EXPECT_DEATH(import::abort("f", 3, nullptr, 255), "ABORT\\[f:3\\]: UNKNOWN ERROR: 0xff\n");
  // The value is widened with its sign, so -1 prints as sixteen f digits.
  EXPECT_DEATH(import::abort("f", 3, "m", -1), "\\]: m: 0xffffffffffffffff\n");
  std::string longMessage(300, 'y');
  // The message is cut to 256 characters: the pattern wants exactly that many between the bracket
  // and the value.
  EXPECT_DEATH(import::abort("f", 3, longMessage.c_str(), 1), "\\]: " + std::string(256, 'y') + ": 0x1\n");
}

TEST(HostHooksDeathTest, UnhandledExceptionAbortsWithTheFirstErrorsTemplateAndNumber) {
  // The template is printed with its placeholders unexpanded, even though IDX was supplied. The
  // number 0xf4243 is 1000003, and the path is shortened below the source root.
  EXPECT_DEATH(
      {
        std::string file = "/w/" + repoName() + "/src/mio/z.cpp";
        mion::runtime_error e(file.c_str(), 9, mio__ERR_MIO_OUTOFRANGE());
        e << mion::message_argument<int>("IDX", 1);
        import::unhandled_exception(e);
      },
      "ABORT\\[mio/z.cpp:9\\]: Index \\$IDX\\$ out of range \\[\\$BEG\\$, \\$END\\$\\): 0xf4243\n");
}

}  // namespace
