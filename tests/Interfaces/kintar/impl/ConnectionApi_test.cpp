// The connection functions of the call interface against the test server:
// connect strings, refused connects with their code, SQLSTATE and message,
// stored connect values, disconnect and free, client info, null handles.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "Interfaces/SecureStore/store_test_support.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

std::string node(const TestServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

using qesa::test::errorText;

using qesa::test::sqlState;

class ConnectionApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
  }
  void TearDown() override { kintar_fini(); }

  bool connected() const { return connection->isConnected(); }
  void connectTo(const TestServer& peer) {
    ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(peer) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
        << errorText(connection);
  }
  // A server that takes requests of at most 64 KiB.
  static TestServer::Options smallPacketLimit() {
    TestServer::Options options;
    options.extraArguments = {"--packet-limit", "65536"};
    return options;
  }
  const char* property(const char* key) const { return connection->properties->getProperty(key); }

  TestServer server;
  kintar_connection* connection = nullptr;
};

TEST_F(ConnectionApiTest, ConnectStringsThatConnect) {
  const std::string at = node(server);
  const std::string cases[] = {
      "SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234",
      // Keys in any case with blanks around them and their values.
      "  uid = TESTUSER ;servernode= " + at + " ; Pwd =  Test1234  ",
      // Repeated UID joins; braced and quoted values lose their delimiters.
      "SERVERNODE=" + at + ";UID=TEST;UID=USER;PWD={Test1234}",
      "SERVERNODE='" + at + "';UID=\" TESTUSER \";PWD='Test1234'",
      ";;SERVERNODE=" + at + ";;UID=TESTUSER;PWD=Test1234;",
      // A key the client does not know may be meant for the server.
      "SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;MyServerOption=1",
      // Switches with their words; an empty text stays "not given" for other keys.
      "SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=FALSE;CURRENTSCHEMA=",
      "SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=;ENCRYPT=no",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    EXPECT_TRUE(connected());
    EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
    EXPECT_EQ(kintar_error_length(connection), 0u);
    EXPECT_EQ(sqlState(connection), "00000");
    // The connect string's credentials are gone once the connect ended.
    EXPECT_EQ(connection->attributes.password.size(), 0u);
    EXPECT_EQ(connection->attributes.user.size(), 0u);
    // The interface's defaults travel with the connect.
    for (const char* key : {"CHOPBLANKS", "SPATIALTYPES"}) EXPECT_STREQ(property(key), "0") << key;
    for (const char* key : {"ISOLATIONLEVEL", "ALLOWFETCHWARNINGS", "LOBLOCATOR0FULLVALUE"}) {
      EXPECT_STREQ(property(key), "1") << key;
    }
    EXPECT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
    EXPECT_FALSE(connected());
    EXPECT_EQ(connection->properties, nullptr);
  }
}

TEST_F(ConnectionApiTest, RefusedConnectsReportCodeStateAndMessage) {
  const std::string at = node(server);
  struct Case {
    std::string text;
    int code;
    const char* state;
    const char* message;  // exact when given
  } cases[] = {
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=WrongPassword1", 10, "28000", nullptr},
      {"SERVERNODE=" + at + ";UID=NOSUCHUSER;PWD=Whatever1", 10, "28000", nullptr},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;CHARSET=latin1", -1, "HY000",
       "Invalid CHARSET setting: 'latin1'.  The valid setting is 'ASCII', 'UTF-8', or 'UCS2'."},
      // A stray character after a quoted value stops the connect before PWD is read.
      {"SERVERNODE=" + at + ";UID='TESTUSER' x;PWD=Test1234", -1, "HY000", nullptr},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD={Test1234", -1, "HY000", nullptr},
      // Values that would be read as something else than meant: plain text for
      // ENCRYPT=on, a wait of 49 days for CONNECTTIMEOUT=-5.
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=on", -10102, "HY000",
       "Invalid value for connect property ENCRYPT: on"},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=ENABLED", -10102, "HY000",
       "Invalid value for connect property ENCRYPT: ENABLED"},
      // An empty switch is no more "not given" than "on" is: it would mean plain text.
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=", -10102, "HY000",
       "Invalid value for connect property ENCRYPT: "},
      {"SERVERNODE=" + at + ";UID=TESTUSER;encrypt= ;PWD=Test1234", -10102, "HY000",
       "Invalid value for connect property ENCRYPT: "},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;ENCRYPT=1;ENCRYPT={}", -10102, "HY000",
       "Invalid value for connect property ENCRYPT: "},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;sslValidateCertificate=", -10102, "HY000",
       "Invalid value for connect property sslValidateCertificate: "},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;sslValidateCertificate=of", -10102, "HY000",
       "Invalid value for connect property sslValidateCertificate: of"},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;COMMUNICATIONTIMEOUT=abc", -10102, "HY000",
       "Invalid value for connect property COMMUNICATIONTIMEOUT: abc"},
      {"SERVERNODE=" + at + ";UID=TESTUSER;PWD=Test1234;CONNECTTIMEOUT=-5", -10102, "HY000",
       "Invalid value for connect property CONNECTTIMEOUT: -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kintar_connect(connection, c.text.c_str()), 0);
    EXPECT_FALSE(connected());
    EXPECT_EQ(connection->properties, nullptr);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), c.code);
    EXPECT_EQ(sqlState(connection), c.state);
    const std::string message = errorText(connection);
    EXPECT_FALSE(message.empty());
    if (c.message != nullptr) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_EQ(kintar_error_length(connection), message.size() + 1);
  }
  // Syntax errors name what and where.
  ASSERT_EQ(kintar_connect(connection, "UID='TESTUSER' x;PWD=Test1234"), 0);
  EXPECT_EQ(errorText(connection), "Invalid connect string: unexpected character after the value at position 16.");

  // Short buffers: the message is cut with a zero, the SQLSTATE without one.
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + at + ";UID=TESTUSER;PWD=Wrong1").c_str()), 0);
  char cut[8];
  std::memset(cut, 'x', sizeof cut);
  EXPECT_EQ(kintar_error(connection, cut, sizeof cut), 10);
  EXPECT_EQ(std::strlen(cut), 7u);
  char state[100];
  std::memset(state, 'x', sizeof state);
  EXPECT_EQ(kintar_sqlstate(connection, state, 3), 3u);
  EXPECT_EQ(std::string(state, 4), "280x");
  EXPECT_EQ(kintar_sqlstate(connection, state, sizeof state), 6u);
  EXPECT_STREQ(state, "28000");
  EXPECT_EQ(kintar_sqlstate(connection, nullptr, 100), 6u);
  // The readers leave the state; the next call clears it.
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 10);
  kintar_clear_error(connection);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
  EXPECT_EQ(sqlState(connection), "00000");
}

TEST_F(ConnectionApiTest, StoredValuesConnectAgainAfterDisconnect) {
  EXPECT_EQ(kintar_set_connect_property(connection, "SERVERNODE", node(server).c_str()), 1);
  EXPECT_EQ(kintar_set_connect_property(connection, "UID", TestServer::kUser), 1);
  EXPECT_EQ(kintar_set_connect_property(connection, "PWD", "WrongPassword1"), 1);
  EXPECT_EQ(kintar_set_connect_property(connection, "CHARSET", "EBCDIC"), 0);
  EXPECT_EQ(kintar_set_connect_property(connection, "CURRENTSCHEMA", nullptr), 1);  // nothing stored
  EXPECT_EQ(kintar_set_connect_property(connection, "ENCRYPT", ""), 1);
  EXPECT_EQ(kintar_connect2(connection), 0);
  EXPECT_EQ(errorText(connection), "Invalid value for connect property ENCRYPT: ");
  EXPECT_EQ(kintar_set_connect_property(connection, "ENCRYPT", "FALSE"), 1);
  EXPECT_EQ(kintar_connect2(connection), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 10);
  EXPECT_NE(connection->properties, nullptr);  // a failed connect2 keeps the set

  // The password is replaced, not appended.
  EXPECT_EQ(kintar_set_connect_property(connection, "PWD", TestServer::kPassword), 1);
  ASSERT_EQ(kintar_connect2(connection), 1) << errorText(connection);
  EXPECT_TRUE(connected());
  EXPECT_EQ(kintar_disconnect(connection), 1);
  // The strings stay for the next connect; the property set starts afresh.
  ASSERT_EQ(kintar_connect2(connection), 1) << errorText(connection);
  EXPECT_STREQ(property("ISOLATIONLEVEL"), "1");
  EXPECT_EQ(kintar_disconnect(connection), 1);

  // Both null: a fresh set with the defaults only.
  EXPECT_EQ(kintar_set_connect_property(connection, "SQLMODE", "ANSI"), 1);
  EXPECT_EQ(kintar_set_connect_property(connection, nullptr, nullptr), 1);
  EXPECT_EQ(property("SQLMODE"), nullptr);
  EXPECT_STREQ(property("CHOPBLANKS"), "0");
}

TEST_F(ConnectionApiTest, DisconnectAndFree) {
  // Never connected: disconnect succeeds and changes nothing.
  EXPECT_EQ(kintar_disconnect(connection), 1);
  EXPECT_EQ(kintar_disconnect(connection), 1);

  const std::string text = "SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234";
  kintar_connection* second = kintar_make_connection();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(kintar_connect(second, text.c_str()), 1) << errorText(second);
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  // A connected connection is disconnected by free; unknown pointers are ignored.
  kintar_free_connection(second);
  int unknown = 0;
  kintar_free_connection(reinterpret_cast<kintar_connection*>(&unknown));
  kintar_free_connection(nullptr);
  EXPECT_TRUE(connected());
  // connection stays connected until kintar_fini destroys the context.
}

TEST_F(ConnectionApiTest, ConnectionsOfTheContext) {
  kintar_interface_context* context = GlobalAPI;
  kintar_connection* made = kintar_new_connection_ex(context);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(context->connections, made);  // new connections go to the head
  EXPECT_EQ(kintar_make_connection_ex(nullptr), nullptr);
  EXPECT_EQ(kintar_new_connection_ex(nullptr), nullptr);
  kintar_free_connection(made);
  EXPECT_EQ(context->connections, connection);
}

TEST_F(ConnectionApiTest, ClientInfo) {
  EXPECT_EQ(kintar_set_clientinfo(connection, "APPLICATIONUSER", "alice"), 1);
  EXPECT_STREQ(kintar_get_clientinfo(connection, "APPLICATIONUSER"), "alice");
  EXPECT_EQ(kintar_get_clientinfo(connection, "NOTSET"), nullptr);
  EXPECT_EQ(kintar_get_clientinfo(connection, nullptr), nullptr);
  EXPECT_EQ(kintar_set_clientinfo(connection, nullptr, "x"), 1);
  // Kept across a connect.
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
      << errorText(connection);
  EXPECT_STREQ(kintar_get_clientinfo(connection, "APPLICATIONUSER"), "alice");
  EXPECT_EQ(kintar_set_clientinfo(connection, "APPLICATIONUSER", "bob"), 1);
  EXPECT_STREQ(kintar_get_clientinfo(connection, "APPLICATIONUSER"), "bob");
}

TEST_F(ConnectionApiTest, ExecuteImmediate) {
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
      << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "CREATE TABLE T1 (A INTEGER)"), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "INSERT INTO T1 VALUES (1)"), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT A FROM T1"), 1) << errorText(connection);
  // The failed statement's server error reaches the connection's state.
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT * FROM NO_SUCH_TABLE"), 0);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
  EXPECT_NE(sqlState(connection), "00000");
  EXPECT_FALSE(errorText(connection).empty());
  EXPECT_EQ(kintar_disconnect(connection), 1);
  // Not connected: the statement's own error says so.
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1"), 0);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
}

// kintar_cancel from another thread ends a call that waits for the server,
// while that call holds the connection's lock.
TEST_F(ConnectionApiTest, MalformedSqlTextFailsAndNothingOfItRuns) {
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
      << errorText(connection);
  for (const char* sql : {"CREATE TABLE u8 (id INTEGER)", "INSERT INTO u8 VALUES (1)", "INSERT INTO u8 VALUES (2)"}) {
    ASSERT_EQ(kintar_execute_immediate(connection, sql), 1) << sql << ": " << errorText(connection);
  }
  // Cut at the malformed byte, the first text would delete every row.
  struct Case {
    const char* sql;
    const char* offset;
  };
  for (const Case& c : {Case{"DELETE FROM u8 /* caf\xe9 */ WHERE id = 1", "byte offset 21"},
                        Case{"DELETE FROM u8 WHERE id = '\xff\xfe'", "byte offset 27"}}) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(kintar_execute_immediate(connection, c.sql), 0);
    EXPECT_NE(errorText(connection).find(c.offset), std::string::npos) << errorText(connection);
  }
  kintar_stmt* rows = kintar_execute_direct(connection, "SELECT id FROM u8");
  ASSERT_NE(rows, nullptr) << errorText(connection);
  int count = 0;
  while (kintar_fetch_next(rows) == 1) ++count;
  kintar_free_stmt(rows);
  EXPECT_EQ(count, 2);
}

// A commit or a rollback holds the connection's state while it waits for the
// server: a cancel must not wait for that state, or it comes when nothing is
// left to cancel.
TEST_F(ConnectionApiTest, CancelFromAnotherThread) {
  kintar_cancel(connection);  // not connected: nothing happens
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
      << errorText(connection);
  kintar_cancel(connection);  // nothing in flight: nothing to report
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
  struct Case {
    const char* fault;
    int (*call)(kintar_connection*);
  } cases[] = {
      {"SET QESA FAULT 'delay ms=30000 at=EXECUTEDIRECT'",
       [](kintar_connection* c) { return kintar_execute_immediate(c, "SELECT 1 FROM DUMMY"); }},
      {"SET QESA FAULT 'delay ms=30000 at=COMMIT'", kintar_commit},
      {"SET QESA FAULT 'delay ms=30000 at=ROLLBACK'", kintar_rollback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(kintar_execute_immediate(connection, c.fault), 1) << errorText(connection);
    std::atomic<bool> finished{false};
    int blocked = -1;
    std::thread caller([&] {
      blocked = c.call(connection);
      finished = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < deadline) {
      kintar_cancel(connection);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    caller.join();
    EXPECT_LT(std::chrono::steady_clock::now(), deadline);
    EXPECT_EQ(blocked, 0);
    EXPECT_EQ(kintar_error(connection, nullptr, 0), 139) << errorText(connection);
    // The session stays usable.
    EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1) << errorText(connection);
  }
  EXPECT_EQ(kintar_disconnect(connection), 1);
}

// A cancel ends the call it was meant for: after a cancelled fetch the next
// statement runs, while the cancelled result is still open.
TEST_F(ConnectionApiTest, StatementAfterACancelledFetchRuns) {
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
      << errorText(connection);
  std::string rows = "INSERT INTO cf VALUES (0)";
  for (int i = 1; i < 200; ++i) rows += ",(" + std::to_string(i) + ")";
  // Four rows a chunk: the fifth fetch goes to the server, which holds it.
  for (const std::string& sql :
       {std::string("CREATE TABLE cf (id INTEGER)"), rows, std::string("SET QESA RESULT CHUNK ROWS 4"),
        std::string("SET QESA FAULT 'delay ms=30000 at=FETCHNEXT'")}) {
    ASSERT_EQ(kintar_execute_immediate(connection, sql.c_str()), 1) << sql << ": " << errorText(connection);
  }
  kintar_stmt* result = kintar_execute_direct(connection, "SELECT id FROM cf");
  ASSERT_NE(result, nullptr) << errorText(connection);
  int fetched = 0;
  int last = 1;
  qesa::test::pokeUntilReturned(
      [&] {
        while ((last = kintar_fetch_next(result)) == 1) ++fetched;
      },
      [&] { kintar_cancel(connection); });
  EXPECT_EQ(last, 0);
  EXPECT_EQ(fetched, 4);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 139) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1) << errorText(connection);
  kintar_free_stmt(result);
}

// A request above the server's packet limit gets the server's error; the
// client does not wait for an answer that never comes.
TEST_F(ConnectionApiTest, RequestAboveTheServersPacketLimitIsAnswered) {
  TestServer small(smallPacketLimit());
  connectTo(small);
  // Far more than the socket buffers take while the server reads nothing.
  const std::string sql = "SELECT '" + std::string(std::size_t{16} << 20, 'x') + "' FROM DUMMY";
  EXPECT_EQ(kintar_execute_immediate(connection, sql.c_str()), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 1033) << errorText(connection);
  EXPECT_NE(errorText(connection).find("above the limit of 65536"), std::string::npos) << errorText(connection);
}

// The server's error is fatal and it closes the session. Outside a written
// transaction the next call finds the session gone (-10807, once) and the one
// after it connects again; inside one the library closes the connection: the
// commit names the server's error and the calls after it wait for a connect.
TEST_F(ConnectionApiTest, RequestAboveTheServersPacketLimitEndsTheSession) {
  TestServer small(smallPacketLimit());
  connectTo(small);
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1);
  const std::string large = "'" + std::string(std::size_t{1} << 20, 'x') + "'";
  EXPECT_EQ(kintar_execute_immediate(connection, ("SELECT LENGTH(" + large + ") FROM DUMMY").c_str()), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 1033) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "CREATE TABLE K (ID INTEGER)"), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10807) << errorText(connection);
  ASSERT_EQ(kintar_execute_immediate(connection, "CREATE TABLE K (ID INTEGER)"), 1) << errorText(connection);

  ASSERT_EQ(kintar_execute_immediate(connection, "INSERT INTO K VALUES (1)"), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, ("INSERT INTO K VALUES (LENGTH(" + large + "))").c_str()), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), 1033) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10806) << errorText(connection);
  EXPECT_NE(errorText(connection).find("'1033 : error while parsing protocol"), std::string::npos)
      << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 0);
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
}

// A duplicate key tells whether an earlier insert is still there.
TEST_F(ConnectionApiTest, CommitRollbackAndAutocommit) {
  int on = -1;
  EXPECT_EQ(kintar_commit(connection), 1);  // not connected: nothing to end
  EXPECT_EQ(kintar_rollback(connection), 1);
  EXPECT_EQ(kintar_set_transaction_isolation(connection, 2), 0);  // needs a connection
  EXPECT_EQ(kintar_error(connection, nullptr, 0), -10821) << errorText(connection);
  EXPECT_EQ(kintar_set_autocommit(connection, 5), 1);
  EXPECT_EQ(kintar_get_autocommit(connection, &on), 1);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(kintar_get_autocommit(connection, nullptr), 0);
  EXPECT_EQ(kintar_set_autocommit(connection, 0), 1);

  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1)
      << errorText(connection);
  ASSERT_EQ(kintar_execute_immediate(connection, "CREATE TABLE K (ID INTEGER PRIMARY KEY)"), 1)
      << errorText(connection);
  struct Step {
    const char* sql;  // or null: run end
    int (*end)(kintar_connection*);
    int expected;
  } steps[] = {
      {"INSERT INTO K VALUES (1)", nullptr, 1},
      {nullptr, kintar_rollback, 1},
      {"INSERT INTO K VALUES (1)", nullptr, 1},  // rolled back: no duplicate
      {nullptr, kintar_commit, 1},
      {nullptr, kintar_rollback, 1},
      {"INSERT INTO K VALUES (1)", nullptr, 0},  // committed: duplicate
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.sql != nullptr ? step.sql : "end");
    const int result = step.sql != nullptr ? kintar_execute_immediate(connection, step.sql) : step.end(connection);
    EXPECT_EQ(result, step.expected) << errorText(connection);
  }
  // Autocommit on: every statement ends its own transaction.
  EXPECT_EQ(kintar_set_autocommit(connection, 1), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute_immediate(connection, "INSERT INTO K VALUES (2)"), 1) << errorText(connection);
  EXPECT_EQ(kintar_rollback(connection), 1);
  EXPECT_EQ(kintar_execute_immediate(connection, "INSERT INTO K VALUES (2)"), 0);

  EXPECT_EQ(kintar_set_transaction_isolation(connection, 2), 1) << errorText(connection);
  EXPECT_EQ(kintar_set_transaction_isolation(connection, 7), 0);
  EXPECT_NE(kintar_error(connection, nullptr, 0), 0);
  EXPECT_FALSE(errorText(connection).empty());
  // The setting outlives the session and goes with the next connect.
  EXPECT_EQ(kintar_disconnect(connection), 1);
  ASSERT_EQ(kintar_connect2(connection), 0);  // a connect string's credentials are not kept for connect2
  ASSERT_EQ(kintar_connect(connection, ("SERVERNODE=" + node(server) + ";UID=TESTUSER;PWD=Test1234").c_str()), 1);
  EXPECT_TRUE(connection->connection->getAutoCommit());
  kintar_abort(connection);  // nothing in flight: no effect
  kintar_abort(nullptr);
}

TEST_F(ConnectionApiTest, NullConnectionGivesFailureAndNothingElse) {
  char buffer[8] = "keep";
  EXPECT_EQ(kintar_connect(nullptr, "UID=x"), 0);
  EXPECT_EQ(kintar_connect2(nullptr), 0);
  EXPECT_EQ(kintar_set_connect_property(nullptr, "UID", "x"), 0);
  EXPECT_EQ(kintar_disconnect(nullptr), 0);
  EXPECT_EQ(kintar_set_clientinfo(nullptr, "K", "V"), 0);
  EXPECT_EQ(kintar_execute_immediate(nullptr, "SELECT 1"), 0);
  EXPECT_EQ(kintar_commit(nullptr), 0);
  EXPECT_EQ(kintar_rollback(nullptr), 0);
  EXPECT_EQ(kintar_set_autocommit(nullptr, 1), 0);
  EXPECT_EQ(kintar_set_transaction_isolation(nullptr, 1), 0);
  EXPECT_EQ(kintar_get_clientinfo(nullptr, "K"), nullptr);
  EXPECT_EQ(kintar_error(nullptr, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(kintar_error_length(nullptr), 0u);
  EXPECT_EQ(kintar_sqlstate(nullptr, buffer, sizeof buffer), 0u);
  EXPECT_EQ(kintar_register_warning_callback(nullptr, nullptr, nullptr), 0);
  kintar_clear_error(nullptr);
}

// The README's way to a user-store entry: records put by the store module,
// then KEY=name (or SERVERNODE=@name) without UID and PWD.
class KintarUserStoreKeyTest : public storetest::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    ::setenv("QDX_USE_STORE_PATH", dir.path().c_str(), 1);
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
  }
  void TearDown() override {
    kintar_free_connection(connection);
    kintar_fini();
    ::unsetenv("QDX_USE_STORE_PATH");
    StoreFixture::TearDown();
  }
  kintar_connection* connection = nullptr;
};

TEST_F(KintarUserStoreKeyTest, ConnectsWithTheStoredEntry) {
  TestServer server;
  ASSERT_EQ(0, storetest::put("QDX/APPKEY/DB_CON_ENV", node(server).c_str(), true).code);
  ASSERT_EQ(0, storetest::put("QDX/APPKEY/DB_USER", TestServer::kUser, true).code);
  ASSERT_EQ(0, storetest::put("QDX/APPKEY/DB_PASSWORD", TestServer::kPassword, false).code);
  for (const char* text : {"KEY=appkey", "SERVERNODE=@APPKEY"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(kintar_connect(connection, text), 1) << errorText(connection);
    EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1) << errorText(connection);
    EXPECT_EQ(kintar_disconnect(connection), 1);
  }
  EXPECT_EQ(kintar_connect(connection, "KEY=OTHERKEY"), 0);
  const std::string refused = errorText(connection);
  EXPECT_EQ(refused.rfind("Invalid value for KEY, directory search path: ", 0), 0u) << refused;
  EXPECT_NE(refused.find(dir.path()), std::string::npos) << refused;
}

TEST(ConnectionApiWithoutContextTest, NoContextNoConnection) {
  ASSERT_EQ(GlobalAPI, nullptr);
  EXPECT_EQ(kintar_new_connection(), nullptr);
  EXPECT_EQ(kintar_make_connection(), nullptr);
  kintar_free_connection(nullptr);
}

}  // namespace
