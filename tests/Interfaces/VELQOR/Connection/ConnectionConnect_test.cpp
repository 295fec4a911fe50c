// Connect steps that need no session: logon data, port 443 and candidate budgets.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/AsciiEncoding.hpp"

namespace {

using qesa::test::kAscii;
using VELQOR::Connection;
using VELQOR::StopWatch;
constexpr auto kUtf8 = VELQOR_StringEncodingType::UTF8;

class ConnectionConnectTest : public ::testing::Test {
 protected:
  // The connection is obtained from the environment, so the environment has to be declared first.
  // TearDown hands the connection back while the environment still exists, because members are
  // destroyed only after TearDown has run.
  VELQOR::Environment environment{*VELQOR::GetClientRuntime()};
  Connection* connection = environment.getConnection();
  void TearDown() override { environment.releaseConnection(connection); }
};

// One entry with port 443 anywhere in the host list is enough, whether commas or blanks separate
// the entries. The port must match as a whole, so 4431 does not count, and an ENCRYPT value given
// by the caller, here "0", is left alone.
TEST_F(ConnectionConnectTest, Port443SwitchesEncryptionOn) {
  struct Case {
    const char* host;
    const char* encrypt;  // given ENCRYPT, or null
    const char* expected;
  } cases[] = {
      {"dbhost:443", nullptr, "1"},          {"a:4711,b:443", nullptr, "1"}, {"a:443 b:4711", nullptr, "1"},
      {"a:443,b:4711", nullptr, "1"},        {"dbhost:443", "0", "0"},       {"dbhost:4431", nullptr, "<absent>"},
      {"dbhost:30015", nullptr, "<absent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    // All cases share one connection. Without the clear, the "1" set by one case would look like a
    // value given by the caller in the next.
    connection->m_connectProperties.clear();
    if (c.encrypt != nullptr) connection->m_connectProperties.put("ENCRYPT", c.encrypt);
    connection->m_host.set(c.host, -3, kAscii);
    connection->applyPort443Encryption();
    const char* value = connection->m_connectProperties.getProperty("ENCRYPT", nullptr);
    EXPECT_EQ(std::string(value != nullptr ? value : "<absent>"), c.expected);
  }
}

// A null host or password of length 0 leaves the stored value untouched, so "pw" survives the
// later calls. The CURRENTUSER property has to follow the stored user name.
TEST_F(ConnectionConnectTest, LogonDataOfTheCall) {
  connection->setLogonData("h:1", -3, "Alice", -3, "pw", -3, kUtf8);
  EXPECT_STREQ(connection->m_host.buffer(), "h:1");
  EXPECT_STREQ(connection->m_userName.buffer(), "Alice");
  EXPECT_STREQ(connection->m_password.buffer(), "pw");
  EXPECT_STREQ(connection->m_connectProperties.getProperty("CURRENTUSER", nullptr), "Alice");

  // An empty terminated user name, or one in UCS-4, leaves the user as it was.
  connection->setLogonData(nullptr, 0, "", -3, nullptr, 0, kUtf8);
  const char32_t ucs4[] = U"Bob";
  connection->setLogonData(nullptr, 0, reinterpret_cast<const char*>(ucs4), -3, nullptr, 0,
                           VELQOR_StringEncodingType::UCS4Swapped);
  EXPECT_STREQ(connection->m_userName.buffer(), "Alice");
  EXPECT_STREQ(connection->m_connectProperties.getProperty("CURRENTUSER", nullptr), "Alice");
  EXPECT_STREQ(connection->m_password.buffer(), "pw");

  // With an explicit length only that many characters are taken: 3 of "Bobby" gives "Bob". The
  // length -3 used above takes the text up to its terminator.
  connection->setLogonData(nullptr, 0, "Bobby", 3, nullptr, 0, kAscii);
  EXPECT_STREQ(connection->m_userName.buffer(), "Bob");
}

// The budget is the smaller of the node limit and what is left overall, where a limit of 0 does
// not restrict. For 30000 and 500 it is exactly 500; for 30000 and 60000 it is whatever the
// running stopwatch leaves, hence a range.
TEST_F(ConnectionConnectTest, CandidateBudgets) {
  struct Case {
    std::uint32_t connectTimeout;
    std::uint32_t nodeTimeout;
    std::uint32_t low, high;  // expected budget range
  } cases[] = {
      {0, 0, 0, 0},  // no limit at all
      {0, 60000, 60000, 60000},
      {30000, 60000, 1, 30000},  // capped by what remains of the overall budget
      {30000, 500, 500, 500},
      {30000, 0, 1, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connectTimeout);
    connection->m_connectTimeout = c.connectTimeout;
    connection->m_nodeConnectTimeout = c.nodeTimeout;
    StopWatch overall(c.connectTimeout == 0 ? StopWatch::NoTimeout : c.connectTimeout);
    // A start value that no case expects shows that the call writes the result, also when the
    // result is 0.
    std::uint32_t budget = 12345;
    ASSERT_TRUE(connection->getNodeConnectBudget(overall, budget));
    EXPECT_GE(budget, c.low);
    EXPECT_LE(budget, c.high);
  }
}

TEST_F(ConnectionConnectTest, ConnectByUrlIsRefusedWithoutNetwork) {
  VELQOR::ConnectProperties properties(mion::allocator::global_allocator());
  EXPECT_EQ(connection->connect("wolk:remote://127.0.0.1:1/", -3, nullptr, 0, kAscii, properties), VELQOR_NOT_OK);
  EXPECT_EQ(connection->m_error.getErrorCode(), -10760);
  EXPECT_STREQ(connection->m_error.getErrorText(), "Memory allocation failed.");
}

TEST_F(ConnectionConnectTest, ReleaseKeepsTheSessionCookieOnlyWhenAsked) {
  // Only the 32 characters are copied, so the string comparison relies on the byte behind them
  // being zero already. The keeping release runs first, which leaves the second one a cookie to
  // clear.
  std::memcpy(connection->m_sessionCookie, "0123456789abcdef0123456789abcdef", 32);
  EXPECT_EQ(connection->release(false, true), VELQOR_OK);
  EXPECT_STREQ(connection->m_sessionCookie, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(connection->release(false, false), VELQOR_OK);
  EXPECT_STREQ(connection->m_sessionCookie, "");
}

TEST_F(ConnectionConnectTest, NoBudgetLeftIsConnectTimeout) {
  connection->m_connectTimeout = 1;
  connection->m_nodeConnectTimeout = 60000;
  // The sleep of 5 ms outlasts this stopwatch. The node limit of 60000 cannot help then, because
  // the overall budget is spent.
  StopWatch overall(1);
  ::usleep(5000);
  std::uint32_t budget = 0;
  EXPECT_FALSE(connection->getNodeConnectBudget(overall, budget));
  EXPECT_EQ(connection->m_error.getErrorCode(), -10709);
  EXPECT_STREQ(connection->m_error.getErrorText(), "Connect failed (connect timeout expired)");
}

}  // namespace
