// A server warning on the reply of a call that ends a transaction or sets the
// isolation level is no failure: the call returns 1, the warning goes to the
// callback (stmt null, its code, text and SQLSTATE) and the call's effect
// stands, as for a statement. An application that repeats its transaction
// while the call ending it fails stores it once. A COMMIT sent as SQL is the
// reference. On a routed connection the isolation level goes to every
// session: a warning of a session other than the primary is no failure either.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace transaction_call_warning {

using qesa::test::errorText;
using qesa::test::numberOf;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

constexpr int32_t kWarningCode = 1347;
constexpr const char* kWarningText = "noted by the server";
constexpr int kIsolation = 2;

// The fault that puts the warning on the reply to the next request of type `at`.
std::string warningFault(const char* at) {
  return std::string("warning code=") + std::to_string(kWarningCode) + " sqlstate=01000 text=\"" + kWarningText +
         "\" at=" + at;
}

struct Warning {
  bool ofStatement;
  int32_t code;
  std::string text;
  std::string sqlState;
};

struct Warnings {
  std::vector<Warning> seen;
  static void collect(kintar_stmt* stmt, const char* message, int32_t code, const char* sqlstate, void* self) {
    static_cast<Warnings*>(self)->seen.push_back({stmt != nullptr, code, message, sqlstate});
  }
};

void expectTheServersWarning(const Warnings& warnings, bool ofConnectionCall) {
  ASSERT_EQ(warnings.seen.size(), 1u) << "warnings passed to the callback";
  const Warning& w = warnings.seen[0];
  EXPECT_EQ(w.code, kWarningCode);
  EXPECT_EQ(w.text, kWarningText);
  EXPECT_EQ(w.sqlState, "01000");
  if (ofConnectionCall) {
    EXPECT_FALSE(w.ofStatement) << "a connection's call warns without a statement";
  }
}

kintar_connection* connectTo(std::uint16_t port, Warnings* warnings) {
  kintar_connection* connection = kintar_new_connection();
  EXPECT_NE(connection, nullptr);
  if (connection == nullptr) return nullptr;
  const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(port) + ";UID=TESTUSER;PWD=Test1234";
  EXPECT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  if (warnings != nullptr) {
    EXPECT_EQ(kintar_register_warning_callback(connection, &Warnings::collect, warnings), 1);
  }
  return connection;
}

enum class Effect { Committed, RolledBack, AutocommitOn, IsolationSet };

struct Case {
  const char* name;
  const char* at;  // the request whose reply warns
  int (*call)(kintar_connection*);
  Effect effect;
  bool connectionCall;  // not a statement's
};

class TransactionCallWarningTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(kintar_init(nullptr), 1); }
  void TearDown() override { kintar_fini(); }
};

TEST_F(TransactionCallWarningTest, TheCallSucceedsAndTheCallbackGetsTheWarning) {
  const Case cases[] = {
      {"kintar_commit", "COMMIT", kintar_commit, Effect::Committed, true},
      {"kintar_rollback", "ROLLBACK", kintar_rollback, Effect::RolledBack, true},
      {"kintar_set_autocommit(1)", "COMMIT", [](kintar_connection* c) { return kintar_set_autocommit(c, 1); },
       Effect::AutocommitOn, true},
      {"kintar_set_transaction_isolation", "EXECUTEDIRECT",
       [](kintar_connection* c) { return kintar_set_transaction_isolation(c, kIsolation); }, Effect::IsolationSet,
       true},
      {"COMMIT sent as SQL", "EXECUTEDIRECT",
       [](kintar_connection* c) { return kintar_execute_immediate(c, "COMMIT"); }, Effect::Committed, false},
  };
  TestServer server;
  {
    kintar_connection* setup = connectTo(server.port(), nullptr);
    qesa::test::runSql(setup, "CREATE TABLE T (ID INTEGER)");
    kintar_free_connection(setup);
  }
  int32_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    Warnings warnings;
    kintar_connection* connection = connectTo(server.port(), &warnings);
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
    const bool writes = c.effect != Effect::IsolationSet;
    const std::string insert = "INSERT INTO T VALUES (" + std::to_string(id) + ")";
    // The application's transaction, run again while the call that ends it fails.
    int first = -1;
    std::string firstError;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (writes) {
        ASSERT_EQ(kintar_execute_immediate(connection, insert.c_str()), 1) << errorText(connection);
      }
      if (attempt == 0) {
        qesa::test::runSql(connection, ("SET QESA FAULT '" + warningFault(c.at) + "'").c_str());
        warnings.seen.clear();
      }
      const int rc = c.call(connection);
      if (attempt == 0) {
        first = rc;
        firstError = std::to_string(kintar_error(connection, nullptr, 0)) + " " + errorText(connection) + " (" +
                     qesa::test::sqlState(connection) + ")";
      }
      if (rc == 1) break;
    }
    EXPECT_EQ(first, 1) << firstError;
    expectTheServersWarning(warnings, c.connectionCall);

    const std::string count = "SELECT COUNT(*) FROM T WHERE ID = " + std::to_string(id);
    switch (c.effect) {
      case Effect::Committed:
      case Effect::AutocommitOn: {
        kintar_connection* other = connectTo(server.port(), nullptr);
        EXPECT_EQ(numberOf(other, count.c_str()), 1) << "rows committed, seen from another connection";
        kintar_free_connection(other);
        break;
      }
      case Effect::RolledBack:
        EXPECT_EQ(numberOf(connection, count.c_str()), 0) << "the row rolled back";
        break;
      case Effect::IsolationSet:
        EXPECT_EQ(connection->connection->getTransactionIsolation(), kIsolation);
        break;
    }
    if (c.effect == Effect::AutocommitOn) {
      int on = -1;
      EXPECT_EQ(kintar_get_autocommit(connection, &on), 1);
      EXPECT_EQ(on, 1);
      EXPECT_TRUE(connection->connection->getAutoCommit()) << "the two layers disagree";
    }
    kintar_free_connection(connection);
  }
}

// Four volumes; the sessions on the second port warn at their first direct
// execution. A row of that volume opens a session there: the isolation level
// is set on it after the primary.
TEST_F(TransactionCallWarningTest, AWarningOfASessionOtherThanThePrimaryIsNoFailure) {
  TestServer::Options options;
  options.ports = 4;
  options.faults = {warningFault("EXECUTEDIRECT") + " port_index=1"};
  TestServer server(options);
  Warnings warnings;
  kintar_connection* connection = connectTo(server.port(), &warnings);
  ASSERT_NE(connection, nullptr);
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
  qesa::test::runSql(connection, "CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
  int32_t key = 1;
  while (volumeOfKey(key) != 2) ++key;
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO P VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  int64_t length = sizeof key;
  int32_t isNull = 0;
  kintar_bind_data data = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &length, &isNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &data), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  ASSERT_TRUE(warnings.seen.empty()) << "a warning before the isolation level: " << warnings.seen[0].text;
  // The anchor is the primary; the second port's session is the other one.
  const VELQOR::Connection& sessions = *connection->connection->getImplementation();
  ASSERT_EQ(sessions.m_physicalConnections.size(), 2u);
  ASSERT_EQ(sessions.getPrimaryConnection(), sessions.getAnchorConnectionId());

  EXPECT_EQ(kintar_set_transaction_isolation(connection, kIsolation), 1)
      << kintar_error(connection, nullptr, 0) << " " << errorText(connection);
  expectTheServersWarning(warnings, true);
  EXPECT_EQ(connection->connection->getTransactionIsolation(), kIsolation);
  kintar_free_connection(connection);
}

}  // namespace transaction_call_warning
