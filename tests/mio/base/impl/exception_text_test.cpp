/*
 * Checks the two readable forms of an exception: the long one from operator<<, with a header line
 * and an indented message, and the short one from what(allocator), with a line per error. Expected
 * texts are written out in full or compared by their start where the rest depends on file and
 * line. Counting and recording helpers show that printing marks an exception as processed and that
 * a failed argument is noted in the text.
 */
#include <string>

#include <gtest/gtest.h>

#include "core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/mio_error_codes.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/sstream.hpp"
#include "stream_test_support.hpp"

namespace {

using streamtest::heap;
using streamtest::text;

// The index is padded to three places, so 1 gives "exception  1:". The file name is taken from the
// exception because it keeps a shortened path that __FILE__ would not match.
std::string header(int index, int number, const mion::exception& e, int line) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "exception%3d: no.%d  (%s:%d)\n", index, number, e.file().get(), line);
  return buf;
}

TEST(ExceptionText, LongFormIsAHeaderAndAnIndentedMessage) {
  coretest::RecordingHandlers hooks;
  std::string out;
  int line = 0;
  {
    // The exception is built on the very next line, hence the plus one. Keep the two lines
    // together.
    line = __LINE__ + 1;
    mion::range_error e(__FILE__, __LINE__, mio__ERR_MIO_RANGE());
    mion::ostringstream os(heap());
    os << e;
    out = text(os);
    EXPECT_EQ(out, header(1, 1000012, e, line) + "    Range error\n");
    EXPECT_TRUE(e.is_processed());
  }
  EXPECT_TRUE(hooks.forgotten.empty()) << "a printed exception is not forgotten";
}

TEST(ExceptionText, ShortFormListsEveryErrorOfTheChain) {
  mion::runtime_error e(__FILE__, __LINE__, mio__ERR_MIO_OUTOFRANGE());
  e << mion::message_argument<int>("IDX", 7) << mion::message_argument<int>("BEG", 0)
    << mion::message_argument<int>("END", 3);
  mion::runtime_error cause(__FILE__, __LINE__, mio__ERR_MIO_NULL_POINTER());
  e << cause;
  mion::string s = e.what(heap());
  EXPECT_STREQ(s.c_str(),
               "exception 1000003: Index 7 out of range [0, 3)\n"
               "exception 1000021: Null pointer dereference\n");
  // The returned string must use the allocator that was passed in, not a default one.
  EXPECT_EQ(&s.get_allocator(), &heap());
}

TEST(ExceptionText, UnusedArgumentsFollowAndMultiLineValuesGetLinesOfTheirOwn) {
  mion::runtime_error e(__FILE__, __LINE__, 42, "failed $A$");
  // The template uses A, so it is filled in. B has no place there and follows as "$B$=two". M
  // contains line breaks, so its name and text start on lines of their own.
  e << mion::msgarg_text("A", "one") << mion::msgarg_text("B", "two") << mion::msgarg_text("M", "x\ny\n");
  mion::string s = e.what(heap());
  EXPECT_STREQ(s.c_str(), "exception 42: failed one; $B$=two\n$M$=\nx\ny\n\n");
}

TEST(ExceptionText, HexStreamShowsNumbersInHexAndRestoresTheFormat) {
  mion::runtime_error e(__FILE__, __LINE__, 255, "hex");
  mion::ostringstream os(heap());
  os.flags(mion::ios_base::hex);
  os.fill('*');
  os.width(9);
  os << e;
  std::string out = text(os);
  // 255 prints as "ff", whose first digit ends this piece. The index is padded to its own three
  // places with the stream's fill character; the width of 9 is not used for it and is still set
  // afterwards.
  EXPECT_EQ(out.substr(0, 18), "exception**1: no.f") << out;
  EXPECT_EQ(os.flags(), mion::ios_base::hex);
  EXPECT_EQ(os.width(), 9);
  EXPECT_EQ(os.fill(), '*');
}

TEST(ExceptionText, FailedArgumentIsNotedWithItsCode) {
  coretest::CountingAllocator counting;
  mion::exception e(counting, __FILE__, __LINE__, mio__ERR_MIO_RANGE());
  counting.refuse = true;
  e << mion::msgarg_text("X", "lost");
  counting.refuse = false;
  mion::string s = e.what(heap());
  // The lost argument leaves no name behind, just a note with the status code 1 after the message.
  EXPECT_STREQ(s.c_str(), "exception 1000012: Range error; \"Bad allocation in exception parameter\" (code:1)\n");
}

TEST(ExceptionText, ExceptionAsArgumentCarriesItsLongForm) {
  mion::runtime_error inner(__FILE__, __LINE__, 7, "inner text");
  mion::runtime_error outer(__FILE__, __LINE__, 8, "outer: $CAUSE$");
  // Building the argument prints the inner exception in its long form, which counts as looking at
  // it.
  outer << mion::message_argument<mion::exception>("CAUSE", inner);
  EXPECT_TRUE(inner.is_processed());
  std::string expanded = coretest::expanded(outer);
  EXPECT_NE(expanded.find("outer: exception  1: no.7"), std::string::npos) << expanded;
  EXPECT_NE(expanded.find("    inner text\n"), std::string::npos) << expanded;
}

TEST(ExceptionText, NoChainGivesTheFallbackLine) {
  mion::exception empty;
  mion::ostringstream os(heap());
  os << empty;
  std::string out = text(os);
  // Without a chain there is no index, so the colon follows the first word directly.
  EXPECT_EQ(out.substr(0, 14), "exception: no.");
  EXPECT_EQ(out.back(), '\n');
}

}  // namespace
