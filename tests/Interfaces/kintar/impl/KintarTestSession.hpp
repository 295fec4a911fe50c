#pragma once

// What the call-interface tests share: the connection's error text, a logon to
// the test server as its TESTUSER, and a statement run for its effect only.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Interfaces/kintar/include/kintar.h"

namespace qesa::test {

// A user without SECUDIR for the object's life. This program sets one for its
// client-side encryption tests, and with it a connection that names no crypto
// provider takes the maker's library and reads PSE files, not PEM files.
class WithoutSecudir {
 public:
  WithoutSecudir() {
    if (char const* value = std::getenv("SECUDIR")) saved_ = value;
    ::unsetenv("SECUDIR");
  }
  ~WithoutSecudir() {
    if (saved_) ::setenv("SECUDIR", saved_->c_str(), 1);
  }
  WithoutSecudir(WithoutSecudir const&) = delete;
  WithoutSecudir& operator=(WithoutSecudir const&) = delete;

 private:
  std::optional<std::string> saved_;
};

inline std::string errorText(kintar_connection* connection) {
  char buffer[512];
  kintar_error(connection, buffer, sizeof buffer);
  return buffer;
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

inline void runSql(kintar_connection* connection, const char* sql) {
  kintar_stmt* statement = kintar_execute_direct(connection, sql);
  ASSERT_NE(statement, nullptr) << sql << ": " << errorText(connection);
  kintar_free_stmt(statement);
}

}  // namespace qesa::test
