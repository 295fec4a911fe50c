#pragma once

// A session lost between two calls, without load: the server closes it on
// reading the next request (or never answers it, and kintar_abort ends the
// wait), that call fails and the call after it reconnects by itself. The
// fixture's table T holds one integer column.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"

namespace qesa::test {

// An integer column's value; 0 for NULL (a SUM over no rows), -1 for any other type.
inline int64_t integerOf(const kintar_data_value& value) {
  if ((value.is_null != nullptr && *value.is_null == 1) || (value.length != nullptr && *value.length == -1)) return 0;
  switch (value.type) {
    case A_VAL64:
      return *static_cast<const int64_t*>(value.buffer);
    case A_VAL32:
      return *static_cast<const int32_t*>(value.buffer);
    case A_VAL16:
      return *static_cast<const int16_t*>(value.buffer);
    case A_VAL8:
      return *static_cast<const int8_t*>(value.buffer);
    default:
      return -1;
  }
}

// The one number a query answers; -1 when it answers none.
inline int64_t numberOf(kintar_connection* connection, const char* sql) {
  kintar_stmt* statement = kintar_execute_direct(connection, sql);
  EXPECT_NE(statement, nullptr) << errorText(connection);
  if (statement == nullptr) return -1;
  int64_t number = -1;
  kintar_data_value value{};
  if (kintar_fetch_next(statement) == 1 && kintar_get_column(statement, 0, &value) == 1) number = integerOf(value);
  kintar_free_stmt(statement);
  return number;
}

// Initialises the interface and connects a new connection with connect (a
// connect string), autocommit off.
inline void connectWithoutAutocommit(kintar_connection*& connection, const std::string& connect) {
  ASSERT_EQ(kintar_init(nullptr), 1);
  connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  ASSERT_EQ(kintar_connect(connection, connect.c_str()), 1) << errorText(connection);
  ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
}

// The integers a query answers, as a new connection to connect (a connect
// string) sees them.
inline std::set<int32_t> integersSeenBy(const std::string& connect, const char* query) {
  std::set<int32_t> found;
  kintar_connection* reader = kintar_new_connection();
  EXPECT_EQ(kintar_connect(reader, connect.c_str()), 1) << errorText(reader);
  kintar_stmt* statement = kintar_execute_direct(reader, query);
  EXPECT_NE(statement, nullptr) << errorText(reader);
  kintar_data_value value{};
  while (statement != nullptr && kintar_fetch_next(statement) == 1 && kintar_get_column(statement, 0, &value) == 1) {
    found.insert(int32_t(integerOf(value)));
  }
  if (statement != nullptr) kintar_free_stmt(statement);
  kintar_free_connection(reader);
  return found;
}

class LostSessionBase {
 protected:
  LostSessionBase() = default;
  explicit LostSessionBase(const TestServer::Options& options) : server(options) {}

  void connect(const std::string& extra = "") {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_connect(connection, (connectString() + extra).c_str()), 1) << errorText(connection);
    runSql(connection, "CREATE TABLE T (ID INTEGER)");
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  // The session of the next call is lost; that call fails.
  void loseSession(bool abort) {
    if (!abort) {
      runSql(connection, "SET QESA FAULT 'close_after_read'");
      EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 0) << "the session's loss went unnoticed";
      return;
    }
    runSql(connection, "SET QESA FAULT 'silent'");
    int rc = -1;
    pokeUntilReturned([&] { rc = kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"); },
                      [&] { kintar_abort(connection); });
    EXPECT_EQ(rc, 0);
    // The connection-down text with the socket's cause, not the cancel's.
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10807);
    EXPECT_NE(errorText(connection).find("Connection down: [89010] Socket operation aborted by application request"),
              std::string::npos)
        << errorText(connection);
  }

  void reconnect() {
    ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
    ASSERT_EQ(kintar_connect(connection, connectString().c_str()), 1) << errorText(connection);
  }

  int insert(int id) {
    return kintar_execute_immediate(connection, ("INSERT INTO T VALUES (" + std::to_string(id) + ")").c_str());
  }

  // The rows of T as a new session sees them: the disconnect rolls back what is open.
  int64_t storedRows() {
    reconnect();
    return numberOf(connection, "SELECT COUNT(*) FROM T");
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

}  // namespace qesa::test
