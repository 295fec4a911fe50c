#pragma once

// What the call-interface tests share: the connection's error text and SQLSTATE, a logon to
// the test server as its TESTUSER, a parameter binding, and a statement run for its effect only.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Interfaces/kintar/include/kintar.h"
#include "common/WithoutSecudir.hpp"

namespace qesa::test {

inline std::string errorText(kintar_connection* connection) {
  char buffer[1024];
  kintar_error(connection, buffer, sizeof buffer);
  return buffer;
}

// The connection's SQLSTATE; empty when it has none of five characters.
inline std::string sqlState(kintar_connection* connection) {
  char buffer[6];
  return kintar_sqlstate(connection, buffer, sizeof buffer) == 6 ? buffer : "";
}

// Initialises the interface and logs a new connection on at 127.0.0.1:port.
inline void connectTestUser(kintar_connection*& connection, std::uint16_t port) {
  ASSERT_EQ(kintar_init(nullptr), 1);
  connection = kintar_new_connection();
  ASSERT_NE(connection, nullptr);
  const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(port) + ";UID=TESTUSER;PWD=Test1234";
  ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
}

inline void disconnectTestUser(kintar_connection* connection) {
  kintar_free_connection(connection);
  kintar_fini();
}

// A parameter binding of one value record; buffer and arrays stay the caller's.
inline kintar_bind_data binding(int32_t direction, kintar_data_type type, void* buffer, uint64_t size, int64_t* length,
                                int32_t* isNull) {
  kintar_bind_data data;
  std::memset(&data, 0, sizeof data);
  data.direction = direction;
  data.value.buffer = buffer;
  data.value.buffer_size = size;
  data.value.length = length;
  data.value.type = type;
  data.value.is_null = isNull;
  return data;
}

inline void runSql(kintar_connection* connection, const char* sql) {
  kintar_stmt* statement = kintar_execute_direct(connection, sql);
  ASSERT_NE(statement, nullptr) << sql << ": " << errorText(connection);
  kintar_free_stmt(statement);
}

// Connects with connectString, runs SELECT 42 and disconnects; empty, or what failed.
inline std::string selectFortyTwo(const std::string& connectString) {
  kintar_connection* connection = kintar_new_connection();
  std::string failure;
  if (kintar_connect(connection, connectString.c_str()) != 1) {
    failure = "connect: " + errorText(connection);
  } else if (kintar_stmt* statement = kintar_execute_direct(connection, "SELECT 42")) {
    kintar_data_value value{};
    std::int32_t number = 0;
    if (kintar_fetch_next(statement) != 1 || kintar_get_column(statement, 0, &value) != 1) {
      failure = "fetch: " + errorText(connection);
    } else {
      std::memcpy(&number, value.buffer, sizeof number);
      if (number != 42) failure = "value " + std::to_string(number);
    }
    kintar_free_stmt(statement);
    kintar_disconnect(connection);
  } else {
    failure = "query: " + errorText(connection);
  }
  kintar_free_connection(connection);
  return failure;
}

}  // namespace qesa::test
