/*
 * Checks where the client finds its trace file name and trace flags: in records of a store
 * directory or in two environment variables that override them. The fixture points the store at a
 * scratch directory and clears both variables, so a test starts without records. After changing
 * the variables a test calls the reset function before it reads again. Getters fill a caller's
 * buffer and return 0 on success; other results come with a text in error.
 */
#include "Interfaces/Foundation/Tools/Configuration.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <string>

#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"

using VELQOR::Configuration;

namespace {

class UserTraceConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
    ::unsetenv("QDX_VELQOR_TRACEFILE");
    ::unsetenv("QDX_VELQOR_TRACEOPTS");
    Configuration::resetClientTraceEnvVarsForTest();
  }
  void TearDown() override {
    ::unsetenv("QDX_USE_STORE_PATH");
    ::unsetenv("QDX_VELQOR_TRACEFILE");
    ::unsetenv("QDX_VELQOR_TRACEOPTS");
    Configuration::resetClientTraceEnvVarsForTest();
  }
  // Created before SetUp and destroyed after TearDown, so the store path names an existing
  // directory for the whole test.
  trace_test::ScratchDir dir;
  mion::string error{mion::allocator::global_allocator()};
};

TEST_F(UserTraceConfiguration, RecordsRoundTripThroughTheStore) {
  char buffer[512];
  // Flags have no default: reading them before they were set gives 100 and an error text, unlike
  // the file name below.
  EXPECT_EQ(Configuration::getTraceFlags(nullptr, "VELQOR", nullptr, buffer, sizeof(buffer), error), 100);
  EXPECT_FALSE(error.empty());

  // The first read of the file name writes the default.
  ASSERT_EQ(Configuration::getTraceFileName(nullptr, "VELQOR", nullptr, buffer, sizeof(buffer), error), 0)
      << error.c_str();
  // The %p is returned as written; the getter does not put the process id in.
  EXPECT_STREQ(buffer, "velqortrace-%p.prt");

  ASSERT_EQ(Configuration::setTraceFlags(nullptr, nullptr, nullptr, "a4:F", error), 0) << error.c_str();
  // Written with null names and read back with "VELQOR": both reach the same record.
  ASSERT_EQ(Configuration::getTraceFlags(nullptr, "VELQOR", nullptr, buffer, sizeof(buffer), error), 0);
  EXPECT_STREQ(buffer, "a4:F");

  ASSERT_EQ(Configuration::setTraceFileName(nullptr, nullptr, nullptr, "/tmp/x-%p.prt", error), 0);
  ASSERT_EQ(Configuration::getTraceFileName(nullptr, nullptr, nullptr, buffer, sizeof(buffer), error), 0);
  EXPECT_STREQ(buffer, "/tmp/x-%p.prt");
}

TEST_F(UserTraceConfiguration, LimitsAndTruncation) {
  const std::string longName(1024, 'n');
  EXPECT_EQ(Configuration::setTraceFileName(nullptr, nullptr, nullptr, longName.c_str(), error), 1);
  EXPECT_STREQ(error.c_str(), "Trace file name must be set and shorter than 1024 characters.");
  // Dropping one character leaves 1023, the longest name accepted.
  EXPECT_EQ(Configuration::setTraceFileName(nullptr, nullptr, nullptr, longName.substr(1).c_str(), error), 0);

  ASSERT_EQ(Configuration::setTraceFlags(nullptr, nullptr, nullptr, "aaaaaaaaaaaaaaaaaaaa", error), 0);
  char small[20];
  // Twenty characters need 21 bytes. The buffer of 20 gets 19 and the terminator, and result 1
  // reports the cut.
  EXPECT_EQ(Configuration::getTraceFlags(nullptr, nullptr, nullptr, small, sizeof(small), error), 1);
  EXPECT_EQ(std::string(small), std::string(19, 'a'));
  EXPECT_STREQ(error.c_str(), "Value is truncated due to receiving buffer is not big enough.");

  // Naming another user fails on the profile path, before any flags are read.
  EXPECT_EQ(Configuration::getTraceFlags("someoneelse", nullptr, nullptr, small, sizeof(small), error), 1);
  EXPECT_EQ(std::string(error.c_str()).rfind("profile path error: ", 0), 0u);
}

TEST_F(UserTraceConfiguration, EnvironmentOverridesTheRecordsOnlyWhenBothAreSet) {
  ASSERT_EQ(Configuration::setTraceFileName(nullptr, nullptr, nullptr, "stored.prt", error), 0);
  ::setenv("QDX_VELQOR_TRACEFILE", "/tmp/envtrace.prt", 1);
  Configuration::resetClientTraceEnvVarsForTest();
  char buffer[512];
  ASSERT_EQ(Configuration::getTraceFileName(nullptr, nullptr, nullptr, buffer, sizeof(buffer), error), 0);
  EXPECT_STREQ(buffer, "stored.prt");  // one variable alone has no effect

  ::setenv("QDX_VELQOR_TRACEOPTS", "SQL=INFO,FLUSH", 1);
  Configuration::resetClientTraceEnvVarsForTest();
  ASSERT_EQ(Configuration::getTraceFileName(nullptr, nullptr, nullptr, buffer, sizeof(buffer), error), 0);
  const std::string name = buffer;
  EXPECT_EQ(name.rfind("/tmp/envtrace-", 0), 0u) << name;
  // The stamp changes with the clock, so the start and the length are compared, not the digits.
  EXPECT_EQ(name.size(), std::string("/tmp/envtrace-YYYYMMDD-HHMMSS.prt").size());
  char tooSmall[10];
  // A file name that does not fit gives 2 and an empty buffer, where flags are cut: part of a path
  // would name a different file.
  EXPECT_EQ(Configuration::getTraceFileName(nullptr, nullptr, nullptr, tooSmall, sizeof(tooSmall), error), 2);
  EXPECT_STREQ(tooSmall, "");
  ASSERT_EQ(Configuration::getTraceFlags(nullptr, nullptr, nullptr, buffer, sizeof(buffer), error), 0);
  // The verbose text comes back in compact form. SQL=INFO sets the distribution level as well,
  // hence D4 beside a4.
  EXPECT_STREQ(buffer, "D4:a4:F");
}

TEST(ConfigurationNames, SaltAndPid) {
  char out[256];
  // Nothing follows the last slash, so there is no name to stamp and the path stays as it is. A
  // name that starts with a dot is left alone too.
  Configuration::saltName("/var/log/", out, sizeof(out));
  EXPECT_STREQ(out, "/var/log/");
  Configuration::saltName("dir/.hidden", out, sizeof(out));
  EXPECT_STREQ(out, "dir/.hidden");
  Configuration::saltName("trace", out, sizeof(out));
  EXPECT_EQ(std::string(out).size(), std::string("trace-YYYYMMDD-HHMMSS").size());
  // The first %p becomes the process id, the second stays.
  Configuration::addPID("t-%p-%p.txt", out, sizeof(out));
  EXPECT_EQ(std::string(out), "t-" + std::to_string(::getpid()) + "-%p.txt");
}

}  // namespace
