// The trace records of a parse information, printed from statements the
// test server prepared: the parameter table, the column table and the
// routing record.

#include "Interfaces/VELQOR/Statement/ParseInfoTrace.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

template <class Record>
std::string traced(const Record& record) {
  mion::basic_ostringstream<char> stream(mion::allocator::global_allocator());
  stream << 7 << ' ';  // the record leaves the stream's adjustment as it found it
  stream.width(4);
  stream << record;
  stream.width(3);
  stream << 8;
  return stream.str().c_str();
}

TEST(ParseInfoTrace, TablesOfPreparedStatements) {
  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
  ConnectProperties properties(*connection->allocator);
  int id = 0;
  ASSERT_EQ(connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                VELQOR_StringEncodingType::Ascii, properties, false, &id),
            VELQOR_OK);
  {
    Statement direct(*connection);
    ASSERT_EQ(direct.execute("CREATE TABLE TR (ID INTEGER NOT NULL, NAME NVARCHAR(20), PRICE DECIMAL(8,2))", -3,
                             VELQOR_StringEncodingType::Ascii, false, false),
              VELQOR_OK);
    PreparedStatement insert(*connection);
    ASSERT_EQ(insert.prepare("INSERT INTO TR VALUES (?, ?, ?)", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK)
        << insert.m_error.getErrorText();
    const ParseInfo& info = *insert.getParseInfo();
    const std::string parameters =
        "PARAMETERS:\n"
        "META_INDEX TYPE            LENGTH PREC  I/O NULLABLE\n"
        "1          INT             10     0     IN  1\n"
        "2          NVARCHAR        20     0     IN  1\n"
        "3          DECIMAL         8      2     IN  1\n";
    EXPECT_EQ(traced(sqltraceparameter{info}), "7 " + parameters + "  8");
    const int session = info.getStatementIDs()[0].getConnectionID();
    mion::basic_ostringstream<char> statementID(mion::allocator::global_allocator());
    statementID << info.getStatementID(session);
    EXPECT_EQ(traced(sqltracestmtrouting{info, session}), "7 CLIENT CONNECTION ID: " + std::to_string(session) +
                                                              "\nSTATEMENT ID: " + statementID.str().c_str() + "\n" +
                                                              parameters + "  8");
    // A session where it is not prepared shows the nil id.
    EXPECT_NE(traced(sqltracestmtrouting{info, session + 100}).find("STATEMENT ID: STATEMENT[0000000000000000(0):0]"),
              std::string::npos);
    EXPECT_EQ(traced(sqltracecolumn{insert.getParseInfo()->columns()}), "7   8");

    PreparedStatement query(*connection);
    ASSERT_EQ(query.prepare("SELECT NAME, ID FROM TR", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK);
    EXPECT_EQ(traced(sqltracecolumn{query.getParseInfo()->columns()}),
              "7 COLUMNS (2):\n"
              "INDEX TYPE            LENGTH PREC\n"
              "1     NVARCHAR        20     0     \n"
              "2     INT             10     0     \n"
              "  8");
    EXPECT_EQ(traced(sqltraceparameter{*query.getParseInfo()}), "7   8");
  }
  environment.releaseConnection(connection);
}

}  // namespace
