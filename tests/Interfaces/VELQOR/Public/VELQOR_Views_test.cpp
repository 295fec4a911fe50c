// The getters and views of the public handles against the test server: the
// connection's features, schema and SQL mode, the workload replay views of
// the connection, statement and result set, the result set's own getters,
// and the environment's profile.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;
using E = VELQOR_StringEncodingType;

// Runs a test server and an environment for each test. The server is declared first and is
// therefore destroyed last, after the environment whose connections talk to it. Tests release
// their connections themselves.
class PublicViewsTest : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros can only be used in such functions. Each call makes a
  // new connection and overwrites the member, so a test that connects twice has to release the
  // first connection beforehand.
  void connect(const VELQOR::VELQOR_ConnectProperties& properties) {
    connection = environment.createConnection();
    ASSERT_NE(connection, nullptr);
    // The port is asked from the running server, so the address has to be put together for each
    // connect.
    const std::string address = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_EQ(connection->connect(address.c_str(), nullptr, TestServer::kUser, TestServer::kPassword, properties),
              VELQOR_OK)
        << connection->error().getErrorText();
  }

  TestServer server;
  VELQOR::VELQOR_Environment environment{*VELQOR::GetClientRuntime()};
  VELQOR::VELQOR_Connection* connection = nullptr;
};

TEST_F(PublicViewsTest, ConnectionFeaturesSchemaAndSqlMode) {
  VELQOR::VELQOR_ConnectProperties properties;
  // Set before connecting, so the schema read back below must have travelled through the connect
  // call.
  properties.setProperty("CURRENTSCHEMA", "SALES_2026");
  // Not connected: error 5, and only the copied keys.
  VELQOR::VELQOR_Connection* idle = environment.createConnection();
  VELQOR::VELQOR_ConnectProperties before;
  EXPECT_EQ(idle->getConnectionFeatures(before), VELQOR_NOT_OK);
  EXPECT_NE(idle->error().getErrorCode(), 0);
  environment.releaseConnection(idle);

  connect(properties);
  // The second argument of getProperty is what a missing key returns. An empty default makes the
  // comparisons below fail if the key is absent, while "absent" for the password tells a missing
  // key from an empty value.
  VELQOR::VELQOR_ConnectProperties features;
  ASSERT_EQ(connection->getConnectionFeatures(features), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_STREQ(features.getProperty("CURRENTSCHEMA", ""), "SALES_2026");
  EXPECT_STREQ(features.getProperty("COMPLETEARRAYEXECUTION", ""), "1");
  // Only checked for being filled, since the server's port can differ from run to run.
  EXPECT_STRNE(features.getProperty("CURRENTLYCONNECTEDSERVER", ""), "");
  EXPECT_STREQ(features.getProperty("PASSWORD", "absent"), "absent");  // never the secret

  char schema[32] = {};
  std::int64_t length = 0;
  ASSERT_EQ(connection->getCurrentSchema(schema, E::Ascii, sizeof schema, &length), VELQOR_OK);
  EXPECT_STREQ(schema, "SALES_2026");
  // Counts the ten characters of SALES_2026 without the terminator.
  EXPECT_EQ(length, 10);
  // Six bytes hold five characters and the terminator, so the name is cut to "SALES" and the call
  // reports truncation while still leaving a valid string.
  char small[6] = {};
  EXPECT_EQ(connection->getCurrentSchema(small, E::Ascii, sizeof small, &length), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(small, "SALES");

  struct Mode {
    int mode;
    const char* name;
  };
  // Modes 7 and 1 share the name INTERNAL; the other three have names of their own.
  for (const Mode& m :
       {Mode{3, "ANSI"}, Mode{6, "ZYRCL"}, Mode{7, "INTERNAL"}, Mode{1, "INTERNAL"}, Mode{5, "ORACLE"}}) {
    connection->setSQLMode(m.mode);
    EXPECT_STREQ(connection->getImplementation()->getSQLModeName(), m.name) << m.mode;
    // A fresh property set in each round, so a name left over from the previous mode cannot
    // satisfy the check.
    VELQOR::VELQOR_ConnectProperties now;
    ASSERT_EQ(connection->getConnectionFeatures(now), VELQOR_OK);
    EXPECT_STREQ(now.getProperty("SQLMODE", ""), m.name);
  }
  // Five calls give five changes: the step from 7 to 1 counts too, although the name stays the
  // same.
  EXPECT_EQ(connection->getImplementation()->m_sqlModeChanges, 5u);

  VELQOR::VELQOR_ConnectProperties empty;
  empty.setProperty("X", "1");
  // A handle with no implementation behind it has to answer with failure values and a null
  // context.
  VELQOR::VELQOR_Connection none(nullptr);
  EXPECT_EQ(none.getConnectionFeatures(empty), VELQOR_NOT_OK);
  EXPECT_EQ(none.getCurrentSchema(schema, E::Ascii, sizeof schema, &length), VELQOR_NOT_OK);
  EXPECT_EQ(none.getWorkloadReplayContext(), nullptr);
  environment.releaseConnection(connection);
}

TEST_F(PublicViewsTest, WorkloadReplayViewsAndResultGetters) {
  connect(VELQOR::VELQOR_ConnectProperties());
  VELQOR::VELQOR_Statement* statement = connection->createStatement();
  ASSERT_EQ(statement->execute("SET QESA WORKLOAD REPLAY ON"), VELQOR_OK) << statement->error().getErrorText();
  // Five rows in chunks of two arrive as 2, 2 and 1, so reading to the end needs two fetches after
  // the execute.
  ASSERT_EQ(statement->execute("SET QESA RESULT CHUNK ROWS 2"), VELQOR_OK);
  ASSERT_EQ(statement->execute("CREATE TABLE W (A INTEGER)"), VELQOR_OK);
  ASSERT_EQ(statement->execute("INSERT INTO W VALUES (1), (2), (3), (4), (5)"), VELQOR_OK);

  // The view belongs to the connection and is handed out again on later calls, so the pointer can
  // be kept.
  VELQOR::VELQOR_WorkloadReplayContext* ofConnection = connection->getWorkloadReplayContext();
  ASSERT_NE(ofConnection, nullptr);
  EXPECT_EQ(connection->getWorkloadReplayContext(), ofConnection);
  // Keys 4 to 17 hold their key times 10.
  EXPECT_EQ(ofConnection->getCpuTime(), 40);
  // By the same rule these two values come from keys 15 and 17, and the statement's wait time of
  // 50 below from key 5.
  EXPECT_EQ(ofConnection->getExecutionCloseTime(), 150);
  EXPECT_EQ(ofConnection->getServerProcessingTime(), 170);
  VELQOR::VELQOR_WorkloadReplayContext* ofStatement = statement->getWorkloadReplayContext();
  ASSERT_NE(ofStatement, nullptr);
  EXPECT_EQ(statement->getWorkloadReplayContext(), ofStatement);
  EXPECT_EQ(ofStatement->getWaitTime(), 50);

  ASSERT_EQ(statement->execute("SELECT A FROM W ORDER BY A"), VELQOR_OK);
  VELQOR::VELQOR_ResultSet* result = statement->getResultSet();
  ASSERT_NE(result, nullptr);
  EXPECT_FALSE(result->isUpdatable());
  EXPECT_EQ(result->getRecordFormat(), 1u);
  ASSERT_TRUE(result->hasWorkloadReplayResultHash());
  // Only the leading letter is compared; the hashes of later fetches are appended to this one
  // after a comma.
  EXPECT_EQ(std::string(result->getWorkloadReplayResultHash()).substr(0, 1), "H");
  VELQOR::VELQOR_WorkloadReplayContext* ofResult = result->getWorkloadReplayContext();
  ASSERT_NE(ofResult, nullptr);
  EXPECT_EQ(result->getWorkloadReplayContext(), ofResult);
  // The empty body is enough, because moving through the rows is what triggers the remaining
  // fetches. The context pointer was taken before the loop, so the higher value below shows that
  // the same object is kept up to date.
  while (result->next() == VELQOR_OK) {
  }
  // Two further fetches added their measurements and their hashes.
  EXPECT_EQ(ofResult->getCpuTime(), 80);
  EXPECT_NE(std::string(result->getWorkloadReplayResultHash()).find(",F"), std::string::npos);
  result->clearWorkloadReplayResultHash();
  EXPECT_FALSE(result->hasWorkloadReplayResultHash());
  // After clearing, the getter returns an empty string and not a null pointer.
  EXPECT_STREQ(result->getWorkloadReplayResultHash(), "");
  ofResult->clear();
  EXPECT_EQ(ofResult->getCpuTime(), 0);
  // clear() does not set everything to zero: the request status goes to the largest 64-bit value.
  EXPECT_EQ(ofResult->getWorkloadReplayRequestStatus(), std::numeric_limits<std::int64_t>::max());

  // Meta columns: cached views are on unless the connection says otherwise.
  std::uint64_t refresh = 99;
  long long indicator = 0;
  ASSERT_TRUE(connection->getImplementation()->hasCachedViewTimestamps());
  // The cursor is already past the last row, so meta columns can be read without a current row.
  // This result has no refresh time, which is reported as indicator -1, with the 99 in the buffer
  // replaced by 0.
  EXPECT_EQ(result->getObject(-2, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, 8, false), VELQOR_OK)
      << result->error().getErrorText();
  EXPECT_EQ(indicator, -1);
  EXPECT_EQ(refresh, 0u);
  std::uint32_t age = 0;
  // Column -1 is refused as UINT8 with a type error, and accepted as UINT4 just below.
  EXPECT_EQ(result->getObject(-1, VELQOR_HOSTTYPE_UINT8, &age, &indicator, 8, false), VELQOR_NOT_OK);
  EXPECT_EQ(result->error().getErrorCode(), -10404) << result->error().getErrorText();
  EXPECT_EQ(result->getObject(-1, VELQOR_HOSTTYPE_UINT4, &age, &indicator, 4, 1, false), VELQOR_OK);
  EXPECT_EQ(indicator, -1);
  // With cached views on, an unknown meta column has its own return code. With them off, as at the
  // end of this test, a negative column gives plain VELQOR_NOT_OK; the error code is the same in
  // both cases.
  EXPECT_EQ(result->getObject(-3, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, 8, false), VELQOR_Retcode(-10909));
  EXPECT_EQ(result->error().getErrorCode(), -10310);
  environment.releaseConnection(connection);

  // Without cached views a negative column is an invalid index.
  VELQOR::VELQOR_ConnectProperties off;
  off.setProperty("CACHEDVIEWTS", "0");
  connect(off);
  VELQOR::VELQOR_Statement* plain = connection->createStatement();
  ASSERT_EQ(plain->execute("SELECT 1 FROM DUMMY"), VELQOR_OK);
  ASSERT_NE(plain->getResultSet(), nullptr);
  EXPECT_EQ(plain->getResultSet()->getObject(-2, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, 8, false), VELQOR_NOT_OK);
  EXPECT_EQ(plain->getResultSet()->error().getErrorCode(), -10310);
  environment.releaseConnection(connection);
}

TEST_F(PublicViewsTest, EnvironmentProfileCountsExecutions) {
  // One profile belongs to the environment and is returned on each call, so it can be fetched
  // before any connection exists.
  VELQOR::VELQOR_Profile* profile = environment.getProfile();
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(environment.getProfile(), profile);
  // Starts the count at zero before the two executions that are to be measured.
  profile->resetCounters();
  EXPECT_EQ(profile->getCounter(VELQOR::VELQOR_EXECUTECOUNT), 0u);
  connect(VELQOR::VELQOR_ConnectProperties());
  VELQOR::VELQOR_Statement* statement = connection->createStatement();
  ASSERT_EQ(statement->execute("SELECT 1 FROM DUMMY"), VELQOR_OK);
  ASSERT_EQ(statement->execute("SELECT 2 FROM DUMMY"), VELQOR_OK);
  // Brings the counters up to date before they are read. The result is exactly 2, so connecting
  // and creating the statement do not count as executions.
  profile->collectCounters();
  EXPECT_EQ(profile->getCounter(VELQOR::VELQOR_EXECUTECOUNT), 2u);
  profile->collectCounters();  // each execution counted once
  EXPECT_EQ(profile->getCounter(VELQOR::VELQOR_EXECUTECOUNT), 2u);
  // A number cast to the enumeration here reads as 0 and does not fail.
  EXPECT_EQ(profile->getCounter(VELQOR::VELQOR_ProfileCountValues(41)), 0u);
  profile->resetCounters();
  EXPECT_EQ(profile->getCounter(VELQOR::VELQOR_EXECUTECOUNT), 0u);
  environment.releaseConnection(connection);
}

}  // namespace
