// kintar_disconnect from a second thread while a call on one of the
// connection's statements runs: the disconnect waits until that call has
// ended, and only then frees the statement (its bound columns, its
// parameters, the statement itself). The call is held where the fault showed
// it: in a fetch and in an execute whose reply the server keeps, and in an
// execute converting a 30 MB bound text. The test goes on once the disconnect
// has taken the statements off the connection's list, which it does before it
// waits (the old code freed them there). What is freed too early is a report
// under AddressSanitizer and ThreadSanitizer; here each call must end with
// its own outcome and the connection must connect again afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/Foundation/Encoding/BuildWatch.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::binding;
using qesa::test::errorText;
using qesa::test::TestServer;
using Clock = std::chrono::steady_clock;

// Returns once the disconnect has taken the connection's statements off its
// list (false after 60 s): from then on, it either frees them or waits for
// the running call.
bool statementsTakenOff(kintar_connection* connection) {
  const Clock::time_point bound = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    connection->statementListMutex.lock();
    const bool empty = connection->statements == nullptr;
    connection->statementListMutex.unlock();
    if (empty) return true;
    if (Clock::now() >= bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class DisconnectWhileCallRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    connect();
  }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  // Autocommitted, and the next chunk of a result asked for only by the fetch that needs it.
  void connect() {
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                             ";UID=TESTUSER;PWD=Test1234;AUTOCOMMIT=1;PREFETCH=FALSE";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1) << errorText(connection);
  }

  int64_t number(const char* sql) {
    kintar_stmt* query = kintar_execute_direct(connection, sql);
    EXPECT_NE(query, nullptr) << sql << ": " << errorText(connection);
    if (query == nullptr) return -1;
    kintar_data_value value{};
    int64_t n = -1;
    if (kintar_fetch_next(query) == 1 && kintar_get_column(query, 0, &value) == 1) {
      n = value.type == A_VAL64 ? *static_cast<int64_t*>(value.buffer) : *static_cast<int32_t*>(value.buffer);
    }
    kintar_free_stmt(query);
    return n;
  }

  // Runs call on a thread of its own; once the server holds its reply,
  // another thread disconnects, and when that has taken the statements off,
  // end() lets the call go on. Answers the call's result and the disconnect's.
  template <class Call, class End>
  std::pair<int, int> disconnectWhileHeld(Call&& call, End&& end) {
    int called = -1;
    std::thread calling([&] { called = call(); });
    try {
      server.awaitHeldReply();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      kintar_abort(connection);
      calling.join();
      return {called, -1};
    }
    int disconnected = -1;
    std::thread disconnecting([&] { disconnected = kintar_disconnect(connection); });
    EXPECT_TRUE(statementsTakenOff(connection));
    end();
    calling.join();
    disconnecting.join();
    return {called, disconnected};
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

// The fetch the disconnect waited for ends as the server answers: it fills
// the bound column with the next row (freed memory, before).
TEST_F(DisconnectWhileCallRunsTest, AFetchTheServerHoldsFillsItsBoundColumnFirst) {
  qesa::test::runSql(connection, "CREATE TABLE R (X INTEGER)");
  qesa::test::runSql(connection,
                     "INSERT INTO R WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 100) "
                     "SELECT X FROM C");
  qesa::test::runSql(connection, "SET QESA FAULT 'hold_reply at=FETCHNEXT'");
  kintar_stmt* query = kintar_execute_direct(connection, "SELECT X FROM R ORDER BY X");
  ASSERT_NE(query, nullptr) << errorText(connection);
  int32_t x = 0;
  int64_t length = 0;
  int32_t isNull = 0;
  const kintar_data_value column{&x, sizeof x, &length, A_VAL32, &isNull, 0};
  ASSERT_EQ(kintar_bind_column(query, 0, &column), 1) << errorText(connection);
  // The first chunk (32 rows) came with the execute.
  for (int32_t row = 1; row <= 32; ++row) {
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    ASSERT_EQ(x, row);
  }
  const auto [fetched, disconnected] = disconnectWhileHeld(
      [&] { return kintar_fetch_next(query); }, [&] { EXPECT_EQ(qesa::test::shutDownSendSide(server.port()), 1); });
  EXPECT_EQ(fetched, 1);
  EXPECT_EQ(x, 33);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(disconnected, 1) << errorText(connection);
  EXPECT_FALSE(connection->isConnected());

  connect();
  EXPECT_EQ(number("SELECT COUNT(*) FROM R"), 100);
}

// The execute the disconnect waited for is ended by kintar_abort, which does
// not wait behind the disconnect.
TEST_F(DisconnectWhileCallRunsTest, AnAbortEndsAnExecuteTheServerHoldsAndTheDisconnectGoesOn) {
  qesa::test::runSql(connection, "CREATE TABLE P (K INTEGER)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO P VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int32_t key = 7;
  int64_t length = 4;
  int32_t notNull = 0;
  const kintar_bind_data bound = binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &length, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1) << errorText(connection);
  qesa::test::runSql(connection, "SET QESA FAULT 'hold_reply at=EXECUTE'");
  const auto [executed, disconnected] =
      disconnectWhileHeld([&] { return kintar_execute(insert); }, [&] { kintar_abort(connection); });
  EXPECT_EQ(executed, 0);
  EXPECT_EQ(disconnected, 1) << errorText(connection);
  EXPECT_FALSE(connection->isConnected());

  connect();
  EXPECT_GE(number("SELECT COUNT(*) FROM P"), 0);
}

// At the third block of the 30 MB text's conversion the disconnect starts on
// another thread; the conversion goes on once it has taken the statements off
// (it read freed parameters, before) and the execute stores the row.
struct DisconnectAtBlock {
  static inline kintar_connection* connection = nullptr;
  static inline std::thread disconnecting;
  static inline std::atomic<int> disconnected{-1};
  static inline std::atomic<bool> takenOff{false};
  static inline std::atomic<bool> started{false};

  static void onBlock(std::uint64_t block) {
    if (block != 3 || started.exchange(true)) return;
    disconnecting = std::thread([] { disconnected = kintar_disconnect(connection); });
    // Watched from a thread that holds nothing of the connection.
    std::thread([] { takenOff = statementsTakenOff(connection); }).join();
  }

  explicit DisconnectAtBlock(kintar_connection* c) {
    connection = c;
    disconnected = -1;
    takenOff = false;
    started = false;
    VELQOR::BuildWatch::setBlockHook(&onBlock);
  }
  ~DisconnectAtBlock() {
    VELQOR::BuildWatch::setBlockHook(nullptr);
    if (disconnecting.joinable()) disconnecting.join();
    connection = nullptr;
  }
};

TEST_F(DisconnectWhileCallRunsTest, AnExecuteConvertingALargeTextEndsBeforeItsParametersGo) {
  qesa::test::runSql(connection, "CREATE TABLE L (K INTEGER, A NVARCHAR(5000))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO L VALUES (1, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  // Characters of 1 to 4 bytes (4 characters in 10 bytes): converted, not copied.
  const std::string unit =
      "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      "a";
  std::string value;
  value.reserve(30000000);
  while (value.size() < 30000000) value += unit;
  int64_t length = int64_t(value.size());
  int32_t notNull = 0;
  const kintar_bind_data bound =
      binding(KINTAR_PARAM_IN, A_STRING, const_cast<char*>(value.data()), value.size(), &length, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1) << errorText(connection);
  int executed = -1;
  {
    const DisconnectAtBlock seam(connection);
    executed = kintar_execute(insert);
  }
  EXPECT_TRUE(DisconnectAtBlock::takenOff);
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(DisconnectAtBlock::disconnected, 1) << errorText(connection);
  EXPECT_FALSE(connection->isConnected());

  connect();
  EXPECT_EQ(number("SELECT LENGTH(A) FROM L"), int64_t(value.size() / 10 * 4));
}

}  // namespace
