/*
 * Pins the exact trace text of statement and result set identifiers, and the ordering that lets
 * result set identifiers serve as map keys. Both tests build identifiers from eight raw bytes plus
 * a connection number, print them through one shared helper and compare the whole string, so even
 * a lost trailing blank fails.
 */
#include "Interfaces/VELQOR/Connection/StatementID.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

// Writes the identifier to a stream on the global allocator and returns a std::string copy, which
// outlives that stream. The base is switched before the identifier is written, because a
// manipulator affects later output alone.
template <class Id>
std::string tracedId(const Id& id, bool hexStream = false) {
  mion::basic_ostringstream<char> stream(mion::allocator::global_allocator());
  if (hexStream) {
    stream << mion::hex;
  }
  stream << id;
  return stream.str().c_str();
}

TEST(StatementID, TraceForms) {
  struct Case {
    unsigned char bytes[8];
    std::int32_t connection;
    const char* expected;
  };
  // The bytes print in storage order, while the number in parentheses reads them as little-endian
  // and unsigned: 0A in the first byte gives 10, 80 in the last gives 9223372036854775808.
  const Case cases[] = {
      {{0x0A, 0, 0, 0, 0, 0, 0, 0}, 2, "STATEMENT[0A00000000000000(10):2] "},
      {{0, 0, 0, 0, 0, 0, 0, 0x80}, -7, "STATEMENT[0000000000000080(9223372036854775808):-7] "},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1, "STATEMENT[FFFFFFFFFFFFFFFF(18446744073709551615):1] "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tracedId(StatementID(c.bytes, c.connection)), c.expected);
  }
  EXPECT_EQ(tracedId(StatementID::nil()), "STATEMENT[0000000000000000(0):0] ");
  EXPECT_TRUE(StatementID::nil().isNil());
  // The decimal numbers follow the stream's base; the digits of the bytes do not.
  EXPECT_EQ(tracedId(StatementID(cases[0].bytes, 26), true), "STATEMENT[0A00000000000000(a):1a] ");
}

TEST(ResultSetID, TraceFormsAndOrder) {
  const unsigned char bytes[8] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xA0, 0xB0};
  EXPECT_EQ(tracedId(ResultSetID(bytes, 3)), "RESULT[0A0B0C0D0E0FA0B0:3]");
  EXPECT_EQ(tracedId(ResultSetID::nil()), "RESULT[0000000000000000:0]");

  const unsigned char low[8] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char high[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  const mion::less<ResultSetID> less;
  struct Case {
    ResultSetID a, b;
    bool aBeforeB, bBeforeA;
  };
  const Case cases[] = {
      {ResultSetID(low, 5), ResultSetID(high, 0), true, false},  // the first byte decides, unsigned
      {ResultSetID(bytes, -1), ResultSetID(bytes, 0), true, false},
      {ResultSetID(bytes, 4), ResultSetID(bytes, 4), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(less(c.a, c.b), c.aBeforeB);
    EXPECT_EQ(less(c.b, c.a), c.bBeforeA);
  }

  // The first two keys share their bytes and differ in the connection, so both get in. The
  // repeated key is refused and the size stays 2.
  mion::map<ResultSetID, int> byID(mion::allocator::global_allocator());
  EXPECT_TRUE(byID.insert(ResultSetID(bytes, 1), 1).second);
  EXPECT_TRUE(byID.insert(ResultSetID(bytes, 2), 2).second);
  EXPECT_FALSE(byID.insert(ResultSetID(bytes, 1), 3).second);
  EXPECT_EQ(byID.size(), 2u);
}

}  // namespace
}  // namespace VELQOR
