/*
 * Checks how a failed assertion becomes an error and where it goes from there. triggerAssert
 * builds an AssertError whose text is expanded from the condition. A handler set for the calling
 * thread may throw it back to the caller; with no handler the process writes a crash report and
 * aborts, which the death tests cover together with direct calls of crashImpl. The last test
 * stores the error as bytes and rebuilds it through the creator registered for its type number.
 */
#include "BasisClient/Diagnose/AssertError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/system_test_support.hpp"
#include "mio/base/impl/exception_types.hpp"
#include "mio/base/impl/mio_error_codes.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

TEST(AssertError, ConditionIsAttachedUnlessConstantFalse) {
  struct Row {
    const char* condition;
    const char* expected;
  };
  // A condition of "0" or "false" says nothing about the cause, so it is treated like null and the
  // placeholder stays in the text.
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
  // While this object lives, a failed assertion in this thread throws, so the test can catch it
  // and go on.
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
  // The value 1 is a marker that is not null, so a null seen afterwards must have been written by
  // the other thread.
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

// The position passed in, x.cpp:1, must not appear in the report for this error code; the text
// passed with it is printed as the detail.
TEST_F(AssertErrorDeathTest, UnhandledExceptionCrashIsPositionless) {
  mion::exception e(__FILE__, __LINE__, mio__ERR_MIO_UNHANDLED_EXC());
  EXPECT_DEATH(BasisClient::crashImpl("x.cpp", 1, "while closing", e),
               "Crash at unknown position\nDetail: while closing\n");
}

}  // namespace

namespace {

std::string storedBytes(const mion::exception& e) {
  mion::stringstream ss(mion::allocator::global_allocator());
  e.store_type(ss);
  const auto text = ss.str();
  // The length is passed because the stored form contains a zero byte, where a plain C string
  // would end.
  return std::string(text.c_str(), text.size());
}

TEST(AssertError, SerialisesUnderTypeHundred) {
  // The explicit 8 keeps the expected bytes from ending at the zero. The fourth byte, 0x64, is the
  // type number 100.
  EXPECT_EQ(storedBytes(Diagnose::AssertError()), std::string("\xFA\xCE\x00\x64\xFA\xCA\xDE\x01", 8));
  ASSERT_EQ(mion::exception_by_type(100), &Diagnose::AssertError::creator);

  // The creator starts behind the type number, so a stream with just the end mark is enough for
  // it.
  mion::stringstream good(mion::allocator::global_allocator());
  mion::exception::write_int(good, mion::EXCEPTION_END_MARK);
  auto created = Diagnose::AssertError::creator(good, mion::allocator::global_allocator());
  ASSERT_NE(created.get(), nullptr);
  EXPECT_EQ(typeid(*created.get()), typeid(Diagnose::AssertError));

  mion::stringstream bad(mion::allocator::global_allocator());
  mion::exception::write_int(bad, 0x12345678u);
  try {
    Diagnose::AssertError::creator(bad, mion::allocator::global_allocator());
    FAIL() << "a bad end mark was accepted";
  } catch (const mion::runtime_error& e) {
    EXPECT_EQ(e.error_no(), mio__ERR_MIO_MEM_ERROR().value());
    e.dump();
  }
}

}  // namespace
