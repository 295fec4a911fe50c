/*
 * Checks an output stream that collects text and passes it on to a target stream at a flush or on
 * destruction. Long text and embedded zeros must arrive unchanged, and a broken target shows up
 * only when the stream syncs.
 */
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "mio/base/impl/buffered_ostream_wrapper.hpp"

namespace {

TEST(BufferedOstreamWrapper, TextReachesTheTargetAtFlushAndOnDestruction) {
  std::ostringstream target;
  {
    mion::buffered_ostream_wrapper w(target);
    w << "id=" << 42 << ' ';
    EXPECT_EQ(target.str(), "") << "collected until a sync";
    w.flush();
    EXPECT_EQ(target.str(), "id=42 ");
    w << "tail";
  }
  EXPECT_EQ(target.str(), "id=42 tail");
}

TEST(BufferedOstreamWrapper, LongTextAndZeroCharactersArriveWhole) {
  std::ostringstream target;
  std::string expected(1000, 'x');
  expected[3] = '\0';
  expected[600] = '\0';
  {
    // The inner scope ends before the target is read, since the destructor delivers what is still
    // collected.
    mion::buffered_ostream_wrapper w(target);
    w.write(expected.data(), static_cast<long>(expected.size()));
    EXPECT_TRUE(w.good());
  }
  EXPECT_EQ(target.str(), expected);
}

TEST(BufferedOstreamWrapper, FailingTargetSetsBadbit) {
  std::ostringstream target;
  target.setstate(std::ios::badbit);
  mion::buffered_ostream_wrapper w(target);
  w << "lost";
  EXPECT_TRUE(w.good()) << "still collected";
  w.flush();
  EXPECT_TRUE(w.bad());
}

}  // namespace
