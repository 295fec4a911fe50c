// The fixture of the parameter-data tests: a connection to the test server,
// direct SQL, and the prepared statement under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace VELQOR::testing {

class ParameterDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectProperties properties(*connection->allocator);
    int id = 0;
    ASSERT_EQ(
        connection->connect(hosts.c_str(), -3, qesa::test::TestServer::kUser, -3, qesa::test::TestServer::kPassword, -3,
                            VELQOR_StringEncodingType::Ascii, properties, false, &id),
        VELQOR_OK);
  }
  ~ParameterDataTest() override {
    statement.reset();
    environment.releaseConnection(connection);
  }

  void run(const char* sql) {
    Statement direct(*connection);
    EXPECT_NE(direct.execute(sql, Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_NOT_OK)
        << sql << ": " << direct.m_error.getErrorText();
  }

  void prepare(const char* sql) {
    statement = std::make_unique<PreparedStatement>(*connection);
    ASSERT_EQ(statement->prepare(sql, -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
        << statement->m_error.getErrorText();
  }

  qesa::test::TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<PreparedStatement> statement;
};

}  // namespace VELQOR::testing
