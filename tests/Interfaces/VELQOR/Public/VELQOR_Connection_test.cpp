// The public environment and connection handles: the forwarding rule without
// an implementation, connect/close/disconnect against the test server, the
// environment's list of connections, and the error and property views.

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_BatchPreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetShm.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;
using VELQOR::VELQOR_Connection;

// The server's port is only known at run time, so the address is built from the running object.
// Callers use c_str() on the returned temporary inside the connect call itself, which is as long
// as that pointer stays valid.
std::string address(const TestServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

// GoogleTest builds a new fixture for each test, so no test sees a connection left behind by
// another. The client runtime under the environment is not created here but fetched through
// GetClientRuntime().
class VELQORConnectionTest : public ::testing::Test {
 protected:
  VELQOR::VELQOR_Environment environment{*VELQOR::GetClientRuntime()};
};

// A handle around a null implementation must answer without dereferencing it. The answer follows
// the return type: VELQOR_NOT_OK for return codes, nullptr for pointers, 0 for counters and false
// for the connection checks.
TEST_F(VELQORConnectionTest, WithoutImplementationEveryCallFailsWithTheMemoryError) {
  VELQOR_Connection handle(nullptr);
  EXPECT_FALSE(handle.checkConnection());
  VELQOR::VELQOR_ConnectProperties properties;
  EXPECT_EQ(handle.connect("127.0.0.1:1", nullptr, "U", "P", properties), VELQOR_NOT_OK);
  EXPECT_EQ(handle.close(), VELQOR_NOT_OK);
  EXPECT_EQ(handle.disconnect(), VELQOR_NOT_OK);
  EXPECT_FALSE(handle.isConnected());
  EXPECT_EQ(handle.getClientInfo(), nullptr);
  EXPECT_EQ(handle.getCounter(0), 0u);
  EXPECT_EQ(handle.getTracer(), nullptr);
  // The exception to the false answers: without an implementation the database still counts as
  // Unicode.
  EXPECT_TRUE(handle.isUnicodeDatabase());
  // There is no implementation to hold an error object, yet error() must still give a readable
  // one. It reports the fixed memory error, so a caller that only looks at error() also notices
  // the failure.
  VELQOR::VELQOR_ErrorHndl& error = handle.error();
  EXPECT_EQ(error.getErrorCode(), -10760);
  EXPECT_STREQ(error.getSQLState(), "HY001");
  EXPECT_STREQ(error.getErrorText(), "Memory allocation failed.");
  EXPECT_TRUE(static_cast<bool>(error));
}

TEST_F(VELQORConnectionTest, ConnectCloseAndDisconnectAgainstTheServer) {
  TestServer server;
  VELQOR_Connection* connection = environment.createConnection();
  ASSERT_NE(connection, nullptr);
  // The implementation points back to its public handle, and the link has to be in place before
  // any connect.
  EXPECT_EQ(connection->getImplementation()->m_publicConnection, connection);
  // checkConnection() is already true here although no session exists: it must not be used in
  // place of isConnected().
  EXPECT_TRUE(connection->checkConnection());
  EXPECT_FALSE(connection->isConnected());

  // Each way of ending the session leaves the handle ready for the next connect.
  using End = VELQOR_Retcode (VELQOR_Connection::*)();
  // Member pointers let one handle go through three full cycles, so the second and third connect
  // also prove that the end before them left nothing in the way. commitWorkRelease belongs in the
  // list because it ends the session along with the transaction.
  for (End end : {&VELQOR_Connection::close, &VELQOR_Connection::disconnect, &VELQOR_Connection::commitWorkRelease}) {
    VELQOR::VELQOR_ConnectProperties properties;
    properties.setProperty("CHOPBLANKS", "1");
    ASSERT_EQ(
        connection->connect(address(server).c_str(), nullptr, TestServer::kUser, TestServer::kPassword, properties),
        VELQOR_OK)
        << connection->error().getErrorText();
    EXPECT_TRUE(connection->isConnected());
    EXPECT_FALSE(connection->error());
    // An error object without entries reads as "00000". A handle that has no error object at all
    // gives an empty string instead, as the error handle test below shows.
    EXPECT_STREQ(connection->error().getSQLState(), "00000");
    // A plain connect leaves auto-commit off, so a test that relies on each statement being
    // committed has to switch it on itself.
    EXPECT_FALSE(connection->getAutoCommit());
    EXPECT_EQ(connection->getTransactionStatus(), 0);
    EXPECT_FALSE(connection->isDistributedTransaction());
    // The parentheses around connection->*end are required, since a call binds tighter than the
    // ->* operator.
    EXPECT_EQ((connection->*end)(), VELQOR_OK) << connection->error().getErrorText();
    EXPECT_FALSE(connection->isConnected());
  }
  // A connection that is not connected cannot be closed; the error says why.
  EXPECT_EQ(connection->close(), VELQOR_NOT_OK);
  EXPECT_TRUE(static_cast<bool>(connection->error()));
  // The code must be read before any further forwarded call: isConnected() at this point would
  // clear it.
  EXPECT_EQ(connection->error().getErrorCode(), -10821);
  environment.releaseConnection(connection);
}

TEST_F(VELQORConnectionTest, RefusedLogonLeavesTheServerErrorInTheHandle) {
  TestServer server;
  VELQOR_Connection* connection = environment.createConnection();
  ASSERT_NE(connection, nullptr);
  // Only the password is wrong, so the server is reached and it is the logon that fails. Its code
  // 10 comes through as it is, unlike the negative codes the client gives for its own errors in
  // these tests.
  EXPECT_EQ(connection->connect(address(server).c_str(), nullptr, TestServer::kUser, "WrongPassword1"), VELQOR_NOT_OK);
  VELQOR::VELQOR_ErrorHndl& error = connection->error();
  EXPECT_EQ(error.getErrorCode(), 10);
  EXPECT_STREQ(error.getSQLState(), "28000");
  EXPECT_STRNE(error.getErrorText(), "");
  // The next call starts with a clear error.
  EXPECT_FALSE(connection->isConnected());
  EXPECT_FALSE(connection->error());
  environment.releaseConnection(connection);
}

TEST_F(VELQORConnectionTest, EnvironmentReleasesTheConnectionsItStillHolds) {
  TestServer server;
  {
    // The inner scope ends the environment while the server is still running. The connected handle
    // therefore still has its peer when the destructor releases it.
    VELQOR::VELQOR_Environment owner{*VELQOR::GetClientRuntime()};
    ASSERT_TRUE(owner.isValid());
    EXPECT_STREQ(owner.getLibraryVersion(), "libVELQORQDX 2.07.026.1615432668");
    VELQOR_Connection* first = owner.createConnection();
    VELQOR_Connection* second = owner.createConnection();
    VELQOR_Connection* third = owner.createConnection();
    ASSERT_TRUE(first != nullptr && second != nullptr && third != nullptr);
    // Only the second handle connects, so the destructor has to deal with both kinds: one handle
    // with a live session and one that never had any.
    ASSERT_EQ(second->connect(address(server).c_str(), nullptr, TestServer::kUser, TestServer::kPassword), VELQOR_OK)
        << second->error().getErrorText();
    // An explicit release must also take the handle off the environment's list, or the destructor
    // would free it a second time.
    owner.releaseConnection(first);
    // A null pointer is accepted and leaves the remaining connections alone.
    owner.releaseConnection(nullptr);
    // second (connected) and third go with the environment; the sanitizer sees any leak.
  }
}

TEST_F(VELQORConnectionTest, StatementsRunOnTheConnectionAndGoWithIt) {
  TestServer server;
  VELQOR_Connection* connection = environment.createConnection();
  ASSERT_NE(connection, nullptr);
  // Not connected: the statement exists, its execution fails with its own error.
  VELQOR::VELQOR_Statement* early = connection->createStatement();
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(early->execute("SELECT 1"), VELQOR_NOT_OK);
  EXPECT_TRUE(static_cast<bool>(early->error()));
  // The statement returns the public handle it was created from, not the implementation behind it.
  EXPECT_EQ(early->getConnection(), connection);
  connection->releaseStatement(early);

  ASSERT_EQ(connection->connect(address(server).c_str(), nullptr, TestServer::kUser, TestServer::kPassword), VELQOR_OK)
      << connection->error().getErrorText();
  // One statement handle runs all the following commands. isDML(), isQuery() and getResultSet()
  // describe its latest execution, so each check has to come before the next execute.
  VELQOR::VELQOR_Statement* statement = connection->createStatement();
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->execute("CREATE TABLE T1 (A INTEGER)"), VELQOR_OK) << statement->error().getErrorText();
  ASSERT_EQ(statement->execute("INSERT INTO T1 VALUES (1)"), VELQOR_OK) << statement->error().getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), 1);
  EXPECT_TRUE(statement->isDML());
  // An INSERT has no result, which shows as a null pointer and not as an empty result set.
  EXPECT_EQ(statement->getResultSet(), nullptr);
  ASSERT_EQ(statement->execute("SELECT A FROM T1"), VELQOR_OK) << statement->error().getErrorText();
  EXPECT_TRUE(statement->isQuery());
  VELQOR::VELQOR_ResultSet* resultSet = statement->getResultSet();
  ASSERT_NE(resultSet, nullptr);
  EXPECT_EQ(statement->getResultSet(), resultSet);  // one handle per result
  EXPECT_EQ(resultSet->getStatement(), statement);
  EXPECT_EQ(resultSet->next(), VELQOR_OK);
  // A failed execution leaves the server's error in the statement, not the connection.
  EXPECT_EQ(statement->execute("SELECT * FROM NO_SUCH_TABLE"), VELQOR_NOT_OK);
  EXPECT_NE(statement->error().getErrorCode(), 0);
  // The connection keeps its own error object, so code that looks only at connection->error()
  // misses a failed statement.
  EXPECT_FALSE(connection->error());
  EXPECT_GE(statement->getResultSetType(), 1);
  // Open statements (and their result sets) are released with the connection.
  VELQOR::VELQOR_Statement* open = connection->createStatement();
  ASSERT_EQ(open->execute("SELECT A FROM T1"), VELQOR_OK) << open->error().getErrorText();
  ASSERT_NE(open->getResultSet(), nullptr);
  // Neither statement was released by hand. After this call statement, open and their result sets
  // are dangling pointers and must not be touched.
  environment.releaseConnection(connection);
}

// The methods the library keeps for interface compatibility only: a batch of
// prepared statements is refused with error 63 on the connection, the batch
// calls of a prepared statement answer INVALID_OBJECT, no result arrives
// through shared memory, the result-set fetch size of a statement changes
// nothing and the workload-replay binding binds as bindParameterAddr does.
TEST_F(VELQORConnectionTest, InertMethodsGiveTheirFixedAnswers) {
  // No server is started: these answers have to come without a session.
  VELQOR_Connection* connection = environment.createConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->createBatchPreparedStatement(), nullptr);
  EXPECT_EQ(connection->error().getErrorCode(), -10602);
  EXPECT_STREQ(connection->error().getErrorText(), "VELQOR does not support BatchPreparedStatement");
  EXPECT_FALSE(connection->isConnected());  // a forwarded call clears the connection's error
  EXPECT_FALSE(connection->error());
  // The factory returns nullptr, so the batch object is built directly on the stack to reach its
  // methods. releaseStatement must refuse it with the same error and must not delete it; the calls
  // below still use it.
  VELQOR::VELQOR_BatchPreparedStatement batch(connection);
  connection->releaseStatement(&batch);
  EXPECT_EQ(connection->error().getErrorCode(), -10602);
  EXPECT_EQ(batch.addForExecution(nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(batch.addForPreparation(nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(batch.execute(), VELQOR_NOT_OK);
  EXPECT_EQ(batch.getStatement(0), nullptr);
  EXPECT_EQ(batch.getPreparedStatement(0), nullptr);
  batch.close();

  VELQOR::VELQOR_PreparedStatement* statement = connection->createPreparedStatement();
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(statement->startBatch(), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(statement->endBatch(), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(statement->addBatchParameters(), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(statement->getResultSetShm(), nullptr);
  // The limit is set first, so a fetch size that wrongly reached the same setting would turn the 7
  // into a 3.
  statement->setMaxRows(7);
  statement->setResultSetFetchSize(3);
  EXPECT_EQ(statement->getMaxRows(), 7u);
  std::int32_t value = 1;
  // The Addr forms receive the address of this pointer, one level of indirection more than the
  // address of the value.
  void* address = &value;
  std::int64_t indicator = 4;
  // The two return codes are compared with each other, not with a fixed value, because the rule is
  // only that both forms behave alike.
  EXPECT_EQ(statement->bindParameterAddrWorkloadReplay(1, VELQOR_HOSTTYPE_INT4, &address, &indicator, 4),
            statement->bindParameterAddr(1, VELQOR_HOSTTYPE_INT4, &address, &indicator, 4));
  connection->releaseStatement(statement);
  VELQOR::VELQOR_ResultSetShm shm(nullptr, nullptr);
  shm.close();

  // Without an implementation the forwarding rule answers first.
  VELQOR::VELQOR_PreparedStatement empty(nullptr);
  EXPECT_EQ(empty.startBatch(), VELQOR_NOT_OK);
  EXPECT_EQ(empty.endBatch(), VELQOR_NOT_OK);
  EXPECT_EQ(empty.addBatchParameters(), VELQOR_NOT_OK);
  VELQOR_Connection none(nullptr);
  EXPECT_EQ(none.createBatchPreparedStatement(), nullptr);
  environment.releaseConnection(connection);
}

// A re-established session reaches the statements of the handle: a result set
// opened before it refuses to fetch from a cursor that died with the old session.
TEST_F(VELQORConnectionTest, ResultSetOpenedBeforeAReconnectRefusesToFetch) {
  TestServer server;
  VELQOR_Connection* connection = environment.createConnection();
  ASSERT_EQ(connection->connect(address(server).c_str(), nullptr, TestServer::kUser, TestServer::kPassword), VELQOR_OK)
      << connection->error().getErrorText();
  VELQOR::VELQOR_Statement* other = connection->createStatement();
  ASSERT_EQ(other->execute("CREATE TABLE T3 (A INTEGER)"), VELQOR_OK) << other->error().getErrorText();
  std::string insert = "INSERT INTO T3 VALUES (0)";
  // The literal above already holds row 0, so the loop adds 1 to 4999 and the table gets 5000
  // rows. That is the bound the row count is checked against below.
  for (int i = 1; i < 5000; ++i) insert += ",(" + std::to_string(i) + ")";
  ASSERT_EQ(other->execute(insert.c_str()), VELQOR_OK) << other->error().getErrorText();
  ASSERT_EQ(connection->commit(), VELQOR_OK);  // a lost write transaction is not re-established

  // The cursor lives on a statement of its own, so the other one can trigger the reconnect without
  // executing anything on this handle.
  VELQOR::VELQOR_Statement* query = connection->createStatement();
  ASSERT_EQ(query->execute("SELECT A FROM T3"), VELQOR_OK) << query->error().getErrorText();
  VELQOR::VELQOR_ResultSet* resultSet = query->getResultSet();
  ASSERT_NE(resultSet, nullptr);
  ASSERT_EQ(resultSet->next(), VELQOR_OK);

  // The connection breaks underneath the client, which made no call for it. The next request is
  // the one that meets the broken session.
  ASSERT_EQ(qesa::test::shutDownSendSide(server.port()), 1);
  // A read is repeated on the re-established session.
  EXPECT_EQ(other->execute("SELECT 1 FROM DUMMY"), VELQOR_OK) << other->error().getErrorText();

  // Starts at 1 for the row fetched before the break.
  int rows = 1;
  VELQOR_Retcode rc = VELQOR_OK;
  while ((rc = resultSet->next()) == VELQOR_OK) ++rows;
  EXPECT_LT(rows, 5000);  // the rows of the first reply stay readable
  // The loop must end with an error, not with an end-of-data answer, which would pass off the
  // shortened result as complete.
  EXPECT_EQ(rc, VELQOR_NOT_OK);
  EXPECT_EQ(resultSet->error().getErrorCode(), -10516) << resultSet->error().getErrorText();
  // A new execution on the new session works again.
  ASSERT_EQ(query->execute("SELECT COUNT(*) FROM T3"), VELQOR_OK) << query->error().getErrorText();
  environment.releaseConnection(connection);
}

TEST_F(VELQORConnectionTest, CountersAndClientInfoOfTheConnection) {
  VELQOR_Connection* connection = environment.createConnection();
  ASSERT_NE(connection, nullptr);
  // The count is written straight into the implementation's array, so the getter can be checked
  // without a server or a real commit.
  connection->getImplementation()->counters()[VELQOR::VELQOR_COMMITCOUNT] = 7;
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_COMMITCOUNT), 7u);
  // Indexes outside the counters, below (-1) or above (41), give 0 and must not read past the
  // array.
  EXPECT_EQ(connection->getCounter(-1), 0u);
  EXPECT_EQ(connection->getCounter(41), 0u);

  VELQOR::VELQOR_ClientInfo* clientInfo = connection->getClientInfo();
  ASSERT_NE(clientInfo, nullptr);
  clientInfo->setProperty("APPLICATION", "demo");
  EXPECT_STREQ(clientInfo->getProperty("APPLICATION"), "demo");
  EXPECT_STREQ(clientInfo->getProperty("application", "none"), "none");  // keys are case-sensitive
  // "demo" and its terminator need 5 of the 8 bytes, so the copy is not truncated.
  char buffer[8];
  std::int64_t length = 0;
  EXPECT_EQ(
      clientInfo->getProperty("APPLICATION", buffer, &length, sizeof buffer, VELQOR_StringEncodingType::Ascii, true),
      VELQOR_OK);
  EXPECT_STREQ(buffer, "demo");
  // The buffer form reports a missing key through its return code, where the pointer form returns
  // the caller's default.
  EXPECT_EQ(clientInfo->getProperty("MISSING", buffer, &length, sizeof buffer, VELQOR_StringEncodingType::Ascii, true),
            VELQOR_NO_DATA_FOUND);

  void* tableTypes = connection->getImplementation()->getAllocator().allocate(8);  // the connection frees it
  // From here the memory belongs to the connection, so it must come from that connection's
  // allocator and must not be freed here. getTableTypes() only lends the pointer.
  connection->setTableTypes(tableTypes);
  EXPECT_EQ(connection->getTableTypes(), tableTypes);
  environment.releaseConnection(connection);
}

TEST(VELQORErrorHndlTest, ReadsAndWalksTheEntries) {
  // A default handle refers to no error object, hence the empty SQLSTATE here against "00000" for
  // the empty object below.
  VELQOR::VELQOR_ErrorHndl none;
  EXPECT_EQ(none.getErrorCode(), 0);
  EXPECT_STREQ(none.getSQLState(), "");
  EXPECT_STREQ(none.getErrorText(), "");
  EXPECT_EQ(none.nextError(), VELQOR_NO_DATA_FOUND);

  VELQOR::Error error(mion::allocator::internal_global_allocator());
  // The handle is a view, not a copy: it is made before any entry exists and still shows those
  // added later. The error object has to outlive it.
  VELQOR::VELQOR_ErrorHndl handle(&error);
  EXPECT_STREQ(handle.getSQLState(), "00000");
  EXPECT_FALSE(static_cast<bool>(handle));
  // The 5 is the length of the text without its terminator, as is the 6 for "second".
  error.addSQLError(100, Communication::Protocol::ErrorLevelEnum::Error, 1, "42000", "first", 5,
                    VELQOR_StringEncodingType::UTF8);
  error.addSQLError(200, Communication::Protocol::ErrorLevelEnum::Error, 1, "HY000", "second", 6,
                    VELQOR_StringEncodingType::UTF8);
  error.addMemoryAllocationFailed(1);
  EXPECT_EQ(handle.getErrorCode(), 100);
  EXPECT_STREQ(handle.getErrorText(), "first");
  EXPECT_EQ(handle.nextError(), VELQOR_OK);
  EXPECT_EQ(handle.getErrorCode(), 200);
  EXPECT_STREQ(handle.getSQLState(), "HY000");
  EXPECT_EQ(handle.nextError(), VELQOR_OK);  // the entry lost for lack of memory
  EXPECT_EQ(handle.getErrorCode(), -10760);
  EXPECT_STREQ(handle.getSQLState(), "HY001");
  EXPECT_EQ(handle.nextError(), VELQOR_NO_DATA_FOUND);
  // A failed step does not move the handle. With three entries two steps succeed, the third finds
  // nothing and the last entry stays current.
  EXPECT_EQ(handle.getErrorCode(), -10760);
  error.clear();
  EXPECT_STREQ(handle.getSQLState(), "00000");
}

TEST(VELQORConnectPropertiesTest, CopiesAndDefaults) {
  VELQOR::VELQOR_ConnectProperties properties;
  properties.setProperty("currentschema", "S1");
  // Connect property keys ignore case, unlike the client info keys tested above.
  EXPECT_STREQ(properties.getProperty("CURRENTSCHEMA"), "S1");
  EXPECT_STREQ(properties.getProperty("MISSING", "fallback"), "fallback");
  // The copy owns its entries, so erasing the key from the original must not reach it.
  VELQOR::VELQOR_ConnectProperties copy(properties);
  properties.eraseProperty("CURRENTSCHEMA");
  EXPECT_EQ(properties.getProperty("CURRENTSCHEMA"), nullptr);
  EXPECT_STREQ(copy.getProperty("CURRENTSCHEMA"), "S1");
  properties = copy;
  EXPECT_STREQ(properties.getProperty("CURRENTSCHEMA"), "S1");
  properties.setProperty("CURRENTSCHEMA", "");  // an empty value removes the key
  EXPECT_EQ(properties.getProperty("CURRENTSCHEMA"), nullptr);
}

}  // namespace
