// The cached-view pseudo-columns of a result set: NULL without a cached view,
// their host types, and the column numbers and buffers they refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

TEST(ResultSetMetaColumns, CachedViewPseudoColumns) {
  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  {
    // The server picks its port at run time, so the address is put together here.
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectProperties properties(*connection->allocator);
    int id = 0;
    ASSERT_EQ(connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, properties, false, &id),
              VELQOR_OK);
    Statement statement(*connection);
    ASSERT_EQ(statement.execute("SELECT 1 FROM DUMMY", Statement::NullTerminated, VELQOR_StringEncodingType::Ascii,
                                false, false),
              VELQOR_OK);
    ResultSet* rs = statement.getResultSet();
    ASSERT_NE(rs, nullptr);
    // Starts at a value other than 0, so the check below proves that the call wrote to it.
    std::uint64_t refresh = 99;
    std::int64_t indicator = 0;
    EXPECT_EQ(rs->getMetaColumnData(-2, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, 8), VELQOR_OK);
    // An indicator of -1 means NULL. The value is cleared to 0 as well, so the caller's old
    // contents do not remain.
    EXPECT_EQ(indicator, -1);
    EXPECT_EQ(refresh, 0u);
    std::uint32_t age = 99;
    EXPECT_EQ(rs->getMetaColumnData(-1, VELQOR_HOSTTYPE_UINT4, &age, &indicator, 4), VELQOR_OK);
    EXPECT_EQ(indicator, -1);
    EXPECT_EQ(age, 0u);
    // Each pseudo-column accepts its own host type: -1 wants UINT4 and -2 wants UINT8. The error
    // text names the type that was expected.
    EXPECT_EQ(rs->getMetaColumnData(-1, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, 8), VELQOR_NOT_OK);
    EXPECT_NE(std::string(rs->m_error.getErrorText()).find("target type UINT4"), std::string::npos)
        << rs->m_error.getErrorText();
    // An unknown column number has its own return code, unlike a bad type or buffer, which gives
    // VELQOR_NOT_OK.
    EXPECT_EQ(rs->getMetaColumnData(-3, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, 8), VELQOR_INVALID_OBJECT);
    // Without an indicator there is nowhere to report the NULL, so the call fails.
    EXPECT_EQ(rs->getMetaColumnData(-2, VELQOR_HOSTTYPE_UINT8, &refresh, nullptr, 8), VELQOR_NOT_OK);
    EXPECT_EQ(rs->getMetaColumnData(-2, VELQOR_HOSTTYPE_UINT8, &refresh, &indicator, -1), VELQOR_NOT_OK);
    // A buffer too short for the value is not written past.
    EXPECT_EQ(rs->getMetaColumnData(-2, VELQOR_HOSTTYPE_UINT8, &age, &indicator, 4), VELQOR_NOT_OK);
  }
  // The statement and its result ended with the inner scope, before the connection they use goes
  // back to the environment.
  environment.releaseConnection(connection);
}

}  // namespace
