// The authentication error's text form, its trace record, the layer's topics
// and its allocator.
#include "Authentication/Shared/Common/Error.hpp"
#include "Authentication/Shared/Common/Allocator.hpp"
#include "Authentication/Shared/Common/TraceTopics.hpp"
#include "Crypto/CryptoTraceCapture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets the two codes directly, so the text form can be tested with chosen values and without a
// real failure.
class CodedError : public Authentication::Error {
 public:
  CodedError(int major, int minor) : Authentication::Error(mion::allocator::global_allocator()) {
    m_Major = major;
    m_Minor = minor;
  }
};

// The string starts as "unchanged" to make visible whether toString wrote to it; an error with
// both codes zero must leave it alone.
std::string text(Authentication::Error& e) {
  mion::basic_string<char> out("unchanged", mion::allocator::global_allocator());
  e.toString(out);
  return out.c_str();
}

}  // namespace

TEST(AuthenticationError, TextForm) {
  struct Case {
    int major, minor;
    char const* expected;
  };
  // A zero code prints as empty text. A negative one appears first as unsigned and then as signed,
  // so -1 becomes 4294967295/-1. The smallest int is written as a subtraction because 2147483648
  // does not fit an int literal.
  Case const cases[] = {
      {0, 0, "unchanged"},
      {5, 0, "Authentication error: Major: \"5 [5]\", minor: \" []\""},
      {-1, 7, "Authentication error: Major: \"4294967295/-1 [4294967295/-1]\", minor: \"7 [7]\""},
      {0, -2147483647 - 1,
       "Authentication error: Major: \" []\", minor: \"2147483648/-2147483648 [2147483648/-2147483648]\""},
  };
  for (Case const& c : cases) {
    CodedError e(c.major, c.minor);
    EXPECT_EQ(text(e), c.expected) << c.major << "/" << c.minor;
  }
}

TEST(AuthenticationError, TraceReplacesThePrefix) {
  // At Info the Debug trace below is filtered out, so only the "Logon: " record may appear.
  CryptoTest::TraceCapture capture(Diagnose::Info, {&TRACE_AUTHENTICATION});
  CodedError e(3, 0);
  e.trace(Diagnose::Debug, "too detailed: ", __FILE__, __LINE__);
  e.trace(Diagnose::Error, "Logon: ", __FILE__, __LINE__);
  EXPECT_EQ(capture.texts(), std::vector<std::string>{"Logon: Major: \"3 [3]\", minor: \" []\""});
  // The prefix given to trace stays with the error: later text starts with it instead of
  // "Authentication error: ".
  EXPECT_EQ(text(e).rfind("Logon: ", 0), 0u);
}

TEST(AuthenticationTopics, KeysAndAllocator) {
  EXPECT_STREQ(TRACE_AUTHENTICATION.getKey(), "Authentication");
  EXPECT_STREQ(TRACE_AUTHENTICATION_CODEC.getKey(), "AuthenticationCodec");
  EXPECT_EQ(Diagnose::DiagTopic::findByKey("AuthenticationCodec"), &TRACE_AUTHENTICATION_CODEC);
  EXPECT_EQ(&Authentication::getAllocator(), &Authentication::getAllocator());
  void* p = Authentication::getAllocator().allocate(16);
  Authentication::getAllocator().deallocate(p);
}
