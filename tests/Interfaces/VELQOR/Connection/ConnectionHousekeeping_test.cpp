// Statement drops (deferred, queued on their session, sent at once) and cancel
// of a blocked request from another thread, against the test server.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

class ConnectionHousekeepingTest : public ::testing::Test {
 protected:
  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  ConnectProperties properties{*connection->allocator};
  void TearDown() override { environment.releaseConnection(connection); }

  void connect() {
    const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
    ASSERT_EQ(connection->connect(host.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, properties, false, nullptr),
              VELQOR_OK)
        << connection->m_error.getErrorText();
  }
  PhysicalConnection& anchor() {
    return *connection->m_physicalConnections.findConnection(connection->getAnchorConnectionId());
  }
  StatementID statement(unsigned char n) {
    const unsigned char id[StatementID::Size] = {n, 0, 0, 0, 0, 0, 0, 1};
    return StatementID(id, connection->getAnchorConnectionId());
  }
  VELQOR_Retcode sql(const char* text) {
    return connection->executeSqlInternal(text, connection->getAnchorConnectionId(), false, true);
  }
};

TEST_F(ConnectionHousekeepingTest, LazyDropsWaitForTheNextRequestOfTheirSession) {
  struct Case {
    const char* limit;  // maxLazyDroppedStatements
    std::size_t queuedAfterThree, queuedAfterFour;
    int sends;  // drops that went at once
  } cases[] = {
      {"3", 3, 0, 1},    // the fourth goes at once and carries the three queued ones
      {"0", 0, 0, 4},    // lazy drop off
      {"500", 3, 4, 0},  // taken as 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    properties.put("maxLazyDroppedStatements", c.limit);
    connect();
    PhysicalConnection& pc = anchor();
    const int sendsBefore = pc.m_sendCount;
    for (unsigned char n = 1; n <= 3; ++n) connection->dropStatement(statement(n));
    EXPECT_EQ(pc.lazyDropQueue.size(), c.queuedAfterThree);
    connection->dropStatement(statement(4));
    EXPECT_EQ(pc.lazyDropQueue.size(), c.queuedAfterFour);
    EXPECT_EQ(pc.m_sendCount - sendsBefore, c.sends);
    // No drop failure is reported.
    EXPECT_EQ(connection->m_error.getErrorCount(), 0u) << connection->m_error.getErrorText();
    EXPECT_EQ(connection->getCounter(VELQOR_DROPPARSEIDCOUNT), 4u);
    // The next request on the session carries what is still queued.
    ASSERT_EQ(sql("SELECT 1 FROM DUMMY"), VELQOR_OK) << connection->m_error.getErrorText();
    EXPECT_TRUE(pc.lazyDropQueue.empty());
  }
}

TEST_F(ConnectionHousekeepingTest, DropWhileAReplyIsAwaitedIsDeferred) {
  connect();
  connection->m_receiving = true;
  connection->dropStatement(statement(9));
  connection->m_receiving = false;
  ASSERT_EQ(connection->m_statementsToDrop.size(), 1u);
  EXPECT_TRUE(anchor().lazyDropQueue.empty());
  // A null id or a closing connection drops nothing.
  connection->dropStatement(StatementID());
  connection->m_closing = true;
  connection->dropStatement(statement(10));
  connection->m_closing = false;
  EXPECT_EQ(connection->m_statementsToDrop.size(), 1u);
  EXPECT_EQ(Connection::getPreferredLOBSize(), 1047552);
}

TEST_F(ConnectionHousekeepingTest, CursorCloseGoesToTheServer) {
  connect();
  const int sends = anchor().m_sendCount;
  Error error(*connection->allocator);
  EXPECT_EQ(connection->closeCursor(ResultSetID(), error, nullptr), VELQOR_OK);  // no cursor: nothing sent
  EXPECT_EQ(anchor().m_sendCount, sends);
  const unsigned char unknown[ResultSetID::Size] = {7, 0, 0, 0, 0, 0, 0, 7};
  // Whatever the server says about the cursor, the connection keeps no error of it.
  EXPECT_EQ(connection->closeCursor(ResultSetID(unknown, connection->getAnchorConnectionId()), error, connection),
            VELQOR_OK);
  EXPECT_EQ(anchor().m_sendCount, sends + 1);
  EXPECT_EQ(connection->m_error.getErrorCount(), 0u);
  EXPECT_EQ(connection->getCounter(VELQOR_DROPCURSORCOUNT), 1u);
}

// The blocked request runs on its own thread; the test thread cancels it
// through a side connection, with CANCEL or (forced) DISCONNECT.
TEST_F(ConnectionHousekeepingTest, CancelFromAnotherThreadEndsTheBlockedRequest) {
  struct Case {
    bool force;
    int code;  // of the blocked request
  } cases[] = {{false, 139}, {true, -10807}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.force ? "disconnect" : "cancel");
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    connect();
    Error cancelError(*connection->allocator);
    EXPECT_EQ(connection->cancel(c.force, cancelError), VELQOR_NO_DATA_FOUND);  // nothing in flight
    ASSERT_EQ(sql("SET QESA FAULT 'delay ms=30000 at=EXECUTEDIRECT'"), VELQOR_OK) << connection->m_error.getErrorText();
    std::atomic<bool> finished{false};
    VELQOR_Retcode blockedRc = VELQOR_OK;
    std::thread blocked([&] {
      blockedRc = sql("SELECT 1 FROM DUMMY");
      finished = true;
    });
    VELQOR_Retcode cancelRc = VELQOR_NO_DATA_FOUND;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Until the request is in flight cancel finds nothing to cancel.
    while (!finished && std::chrono::steady_clock::now() < deadline &&
           (cancelRc = connection->cancel(c.force, cancelError)) == VELQOR_NO_DATA_FOUND) {
      ::usleep(20000);
    }
    blocked.join();
    EXPECT_EQ(cancelRc, VELQOR_OK) << cancelError.getErrorText();
    EXPECT_NE(blockedRc, VELQOR_OK);
    EXPECT_EQ(connection->m_error.getErrorCode(), c.code) << connection->m_error.getErrorText();
    EXPECT_GE(connection->getCounter(VELQOR_CANCELCOUNT), 1u);
  }
}

}  // namespace
