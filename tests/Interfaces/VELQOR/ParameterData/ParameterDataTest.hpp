// The fixture of the parameter-data tests: a connection to the test server,
// direct SQL, and the prepared statement under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace VELQOR::testing {

// Each test gets its own server, environment and connection. Tests call prepare() to fill
// statement, and use run() and column() for SQL beside it.
class ParameterDataTest : public ::testing::Test {
 protected:
  // A failed connect is a fatal failure here, so the test body does not run.
  void SetUp() override {
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectProperties properties(*connection->allocator);
    int id = 0;
    ASSERT_EQ(
        connection->connect(hosts.c_str(), -3, qesa::test::TestServer::kUser, -3, qesa::test::TestServer::kPassword, -3,
                            VELQOR_StringEncodingType::Ascii, properties, false, &id),
        VELQOR_OK);
  }
  // The statement goes first because it was made on the connection. Left to the member
  // destructors, it would outlive the release of that connection.
  ~ParameterDataTest() override {
    statement.reset();
    environment.releaseConnection(connection);
  }

  // Accepts every result but VELQOR_NOT_OK, so a warning or a statement that finds no data passes.
  void run(const char* sql) {
    Statement direct(*connection);
    EXPECT_NE(direct.execute(sql, Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_NOT_OK)
        << sql << ": " << direct.m_error.getErrorText();
  }

  // The first column of each row of a query, as text.
  std::vector<std::string> column(const char* sql) {
    Statement direct(*connection);
    std::vector<std::string> out;
    EXPECT_EQ(direct.execute(sql, Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false), VELQOR_OK)
        << direct.m_error.getErrorText();
    ResultSet* result = direct.getResultSet();
    // A statement that yields no result set gives an empty list, the same as a query without rows.
    if (result == nullptr) return out;
    while (result->next() == VELQOR_OK) {
      char text[256];
      std::int64_t length = 0;
      EXPECT_EQ(
          result->getRowSet().getObject(1, text, sizeof text, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false),
          VELQOR_OK);
      // A negative length means NULL, so a NULL and the text "NULL" look alike in the list.
      out.push_back(length < 0 ? "NULL" : std::string(text, std::size_t(length)));
    }
    return out;
  }

  // Each call makes a new statement and drops the old one with its bindings. The assertion leaves
  // only this function, so the test itself goes on after a failure.
  void prepare(const char* sql) {
    statement = std::make_unique<PreparedStatement>(*connection);
    ASSERT_EQ(statement->prepare(sql, -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
        << statement->m_error.getErrorText();
  }

  // Members are destroyed in reverse order, so the server outlives the environment and the
  // statement. The connection below is initialized from the environment and must stay declared
  // after it.
  qesa::test::TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<PreparedStatement> statement;
};

}  // namespace VELQOR::testing
