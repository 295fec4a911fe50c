#include "BasisClient/Diagnose/AssertError.hpp"

#include <gtest/gtest.h>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/system_test_support.hpp"

namespace {

TEST(AssertError, ConditionIsAttachedUnlessConstantFalse) {
  struct Row {
    const char* condition;
    const char* expected;
  };
  const Row rows[] = {
      {"x == 1", "Assertion failed: x == 1"},
      {"0", "Assertion failed: $condition$"},
      {"false", "Assertion failed: $condition$"},
      {nullptr, "Assertion failed: $condition$"},
  };
  for (const Row& r : rows) {
    Diagnose::AssertError e(__FILE__, __LINE__, mio__ERR_MIO_ASSERT_ERROR(), r.condition, nullptr);
    EXPECT_EQ(systest::expanded(e), r.expected) << (r.condition ? r.condition : "null");
  }
}

TEST(AssertError, HandlerThatThrowsLeavesTheCrashPath) {
  systest::ThrowingAsserts asserts;
  try {
    Diagnose::AssertError::triggerAssert("a < b", __FILE__, 42);
    FAIL() << "triggerAssert returned";
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ(e.error_no(), 1000000);
    EXPECT_EQ(e.line(), 42);
    EXPECT_EQ(systest::expanded(e), "Assertion failed: a < b");
  }
}

TEST(AssertError, HandlerIsPerThread) {
  systest::ThrowingAsserts asserts;
  Diagnose::AssertError::Handler seen = reinterpret_cast<Diagnose::AssertError::Handler>(1);
  std::thread([&seen] { seen = Diagnose::AssertError::getAssertErrorHandler(); }).join();
  EXPECT_EQ(seen, nullptr);
}

using AssertErrorDeathTest = ::testing::Test;

TEST_F(AssertErrorDeathTest, FailedAssertionWritesCrashReportAndAborts) {
  EXPECT_DEATH(Diagnose::AssertError::triggerAssert("ready == true", "Some/File.cpp", 77),
               "Crash at Some/File.cpp:77\nReason:\n.*Assertion failed: ready == true");
}

TEST_F(AssertErrorDeathTest, UnreachableAndNotImplementedCrash) {
  EXPECT_DEATH(Diagnose::AssertError::triggerAssertUnreachable("u.cpp", 3), "Reached unreachable code");
  EXPECT_DEATH(Diagnose::AssertError::triggerAssertNotImplemented("n.cpp", 4), "Not yet implemented");
}

TEST_F(AssertErrorDeathTest, CrashWithReasonPrintsReasonAsMessage) {
  EXPECT_DEATH(BasisClient::crashImpl("Crash/Here.cpp", 12, "the reason text"),
               "Crash at Crash/Here.cpp:12\nReason:\n.*2100002.*the reason text");
}

TEST_F(AssertErrorDeathTest, CrashForStandardExceptionWithDetail) {
  std::runtime_error se("standard what");
  EXPECT_DEATH(BasisClient::crashImpl("x.cpp", 1, "some detail", se), "standard what \\(some detail\\)");
}

TEST_F(AssertErrorDeathTest, UnhandledExceptionCrashIsPositionless) {
  mion::exception e(__FILE__, __LINE__, mio__ERR_MIO_UNHANDLED_EXC());
  EXPECT_DEATH(BasisClient::crashImpl("x.cpp", 1, "while closing", e),
               "Crash at unknown position\nDetail: while closing\n");
}

}  // namespace
