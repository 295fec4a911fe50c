// The prepared statement against the test server: the binding checks, a
// row-wise bound batch, and the connection's statement cache serving a
// released text again until DDL invalidates it.

#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

class PreparedStatementTest : public ::testing::Test {
 protected:
  ~PreparedStatementTest() override {
    statement.reset();
    environment.releaseConnection(connection);
  }

  void connect(const char* cacheSize = "0") {
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectProperties properties(*connection->allocator);
    properties.setProperty("STATEMENTCACHESIZE", cacheSize, VELQOR_StringEncodingType::Ascii, false, false);
    int id = 0;
    ASSERT_EQ(connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, properties, false, &id),
              VELQOR_OK);
  }

  void run(const char* sql) {
    Statement direct(*connection);
    EXPECT_NE(direct.execute(sql, Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_NOT_OK)
        << sql << ": " << direct.m_error.getErrorText();
  }

  std::unique_ptr<PreparedStatement> prepared(const char* sql) {
    auto made = std::make_unique<PreparedStatement>(*connection);
    EXPECT_EQ(made->prepare(sql, -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK) << made->m_error.getErrorText();
    return made;
  }

  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<PreparedStatement> statement;
};

TEST_F(PreparedStatementTest, BindingChecks) {
  statement = std::make_unique<PreparedStatement>(*connection);
  std::int64_t indicator = -1;
  int value = 0;
  struct Case {
    unsigned index;
    void* address;
    std::int64_t* indicator;
    std::int64_t length;
    int native;
  };
  const Case cases[] = {
      {0, &value, &indicator, 4, -10300},
      {1, nullptr, nullptr, 4, -10305},
      {1, &value, &indicator, -1, -10306},
  };
  for (const Case& c : cases) {
    statement->clearError();
    EXPECT_EQ(statement->bindParameter(c.index, VELQOR_HOSTTYPE_INT4, c.address, c.indicator, c.length, 38,
                                       Parameter::NoScale, false),
              VELQOR_NOT_OK);
    EXPECT_EQ(statement->m_error.getErrorCode(), c.native) << c.index;
  }
  EXPECT_EQ(statement->getBoundParameterCount(), 0u);
  // Bindings may come before the prepare, but nothing runs without one.
  EXPECT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &value, &indicator, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  EXPECT_EQ(statement->getBoundParameterCount(), 2u);
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10210);
  EXPECT_EQ(statement->setRowArraySize(0), VELQOR_NOT_OK);
}

TEST_F(PreparedStatementTest, Attributes) {
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->setCursorName("CURSOR_A", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK);
  char name[6];
  long long length = -1;
  EXPECT_EQ(statement->getCursorName(name, VELQOR_StringEncodingType::UTF8, sizeof name, &length), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(name, "CURSO");
  EXPECT_EQ(statement->getTableName(name, VELQOR_StringEncodingType::UTF8, sizeof name, &length), VELQOR_NOT_OK);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(statement->getLastInsertedKey(1, VELQOR_HOSTTYPE_INT4, name, &length, 4, false), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10808);

  ASSERT_EQ(statement->setRowArraySize(3), VELQOR_OK);
  EXPECT_EQ(statement->getRowArraySize(), 3u);
  EXPECT_EQ(statement->getRowStatus()[2], -2);
  EXPECT_EQ(statement->setRowArraySize(4294967296ull), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10856);
}

TEST_F(PreparedStatementTest, RowWiseBatch) {
  connect();
  run("CREATE TABLE R (A INTEGER, B INTEGER)");
  statement = prepared("INSERT INTO R VALUES (?, ?)");
  struct Row {
    std::int64_t aIndicator;
    int a;
    std::int64_t bIndicator;
    int b;
  };
  Row rows[4];
  for (Row& row : rows) row = {Parameter::NullData, 0, Parameter::NullData, 0};
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &rows[0].a, &rows[0].aIndicator, 4, 38,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &rows[0].b, &rows[0].bIndicator, 4, 38,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->setBindingType(sizeof(Row)), VELQOR_OK);
  ASSERT_EQ(statement->setRowArraySize(4), VELQOR_OK);
  ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), 4);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(statement->getRowStatus()[r], 1);
}

TEST_F(PreparedStatementTest, CacheServesAReleasedTextUntilDDL) {
  connect("10");
  run("CREATE TABLE C (A INTEGER)");
  const char* sql = "INSERT INTO C VALUES (?)";
  auto first = prepared(sql);
  const StatementID id = first->getParseInfo()->getStatementIDs()[0];
  first.reset();
  auto second = prepared(sql);
  EXPECT_EQ(second->getParseInfo()->getStatementIDs()[0], id);
  EXPECT_EQ(connection->m_parseInfoCache.getStatistics().cacheHits, 1u);
  second.reset();

  run("CREATE TABLE D (A INTEGER)");  // DDL: what was prepared before is not served again
  auto third = prepared(sql);
  EXPECT_EQ(connection->m_parseInfoCache.getStatistics().cacheHits, 1u);
  EXPECT_FALSE(third->getParseInfo()->getStatementIDs()[0] == id);
}

}  // namespace
