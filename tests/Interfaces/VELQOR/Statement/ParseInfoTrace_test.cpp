// The trace records of a parse information, printed from statements the
// test server prepared: the parameter table, the column table and the
// routing record.

#include "Interfaces/VELQOR/Statement/ParseInfoTrace.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

// Prints a record between two numbers, so the result shows both its text and what it did to the
// stream. A record that prints nothing gives "7   8": the 7 with its blank, then the 8
// right-aligned to three places.
template <class Record>
std::string tracedInfo(const Record& record) {
  mion::basic_ostringstream<char> stream(mion::allocator::global_allocator());
  stream << 7 << ' ';  // the record leaves the stream's adjustment as it found it
  // This width is still pending when the record starts and must not pad its output; an empty
  // record would otherwise show extra blanks.
  stream.width(4);
  stream << record;
  // The 8 comes out as "  8" only if the record has not left the stream adjusting to the left.
  stream.width(3);
  stream << 8;
  return stream.str().c_str();
}

// Connects as the test server's own user. With tableParameters the property for table-typed
// parameters is set, which has to happen here because the properties are handed over with the
// connect call.
VELQOR_Retcode connect(Connection& connection, TestServer& server, bool tableParameters = false) {
  const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
  ConnectProperties properties(*connection.allocator);
  if (tableParameters) {
    properties.setProperty("tableInputParameterSupport", "TRUE", VELQOR_StringEncodingType::Ascii, false, false);
  }
  int id = 0;
  return connection.connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                            VELQOR_StringEncodingType::Ascii, properties, false, &id);
}

TEST(ParseInfoTrace, TablesOfPreparedStatements) {
  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  ASSERT_EQ(connect(*connection, server), VELQOR_OK);
  {
    // The statements live in a block of their own and are gone before the connection is released
    // at the end of the test.
    Statement direct(*connection);
    ASSERT_EQ(direct.execute("CREATE TABLE TR (ID INTEGER NOT NULL, NAME NVARCHAR(20), PRICE DECIMAL(8,2))", -3,
                             VELQOR_StringEncodingType::Ascii, false, false),
              VELQOR_OK);
    PreparedStatement insert(*connection);
    ASSERT_EQ(insert.prepare("INSERT INTO TR VALUES (?, ?, ?)", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK)
        << insert.m_error.getErrorText();
    const ParseInfo& info = *insert.getParseInfo();
    // The rows show the types as described for the parameters, not the table's definition: INTEGER
    // appears as INT of length 10, DECIMAL(8,2) as 8 and 2, and the parameter for the NOT NULL
    // column is still nullable.
    const std::string parameters =
        "PARAMETERS:\n"
        "META_INDEX TYPE            LENGTH PREC  I/O NULLABLE\n"
        "1          INT             10     0     IN  1\n"
        "2          NVARCHAR        20     0     IN  1\n"
        "3          DECIMAL         8      2     IN  1\n";
    EXPECT_EQ(tracedInfo(sqltraceparameter{info}), "7 " + parameters + "  8");
    // The session is taken from the first statement id, so the routing record below is asked for a
    // connection on which the statement really is prepared.
    const int session = info.getStatementIDs()[0].getConnectionID();
    // The id is not known beforehand, so the expected text is built by printing it through its own
    // output operator.
    mion::basic_ostringstream<char> statementID(mion::allocator::global_allocator());
    statementID << info.getStatementID(session);
    EXPECT_EQ(tracedInfo(sqltracestmtrouting{info, session}), "7 CLIENT CONNECTION ID: " + std::to_string(session) +
                                                                  "\nSTATEMENT ID: " + statementID.str().c_str() +
                                                                  "\n" + parameters + "  8");
    // A session where it is not prepared shows the nil id.
    EXPECT_NE(
        tracedInfo(sqltracestmtrouting{info, session + 100}).find("STATEMENT ID: STATEMENT[0000000000000000(0):0]"),
        std::string::npos);
    // An INSERT has no result columns, and then not even the heading is printed.
    EXPECT_EQ(tracedInfo(sqltracecolumn{insert.getParseInfo()->columns()}), "7   8");

    PreparedStatement query(*connection);
    ASSERT_EQ(query.prepare("SELECT NAME, ID FROM TR", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK);
    // The rows follow the select list, NAME before ID, and not the order of the columns in the
    // table. The last field is padded as well, hence the blanks before each line end.
    EXPECT_EQ(tracedInfo(sqltracecolumn{query.getParseInfo()->columns()}),
              "7 COLUMNS (2):\n"
              "INDEX TYPE            LENGTH PREC\n"
              "1     NVARCHAR        20     0     \n"
              "2     INT             10     0     \n"
              "  8");
    // The same holds for parameters: a query without any leaves the record empty.
    EXPECT_EQ(tracedInfo(sqltraceparameter{*query.getParseInfo()}), "7   8");
  }
  environment.releaseConnection(connection);
}

// With a table-typed parameter, a row names the parameter a descriptor
// belongs to: a table's column by its number, a plain one by its mode.
TEST(ParseInfoTrace, TableParametersNameTheirColumns) {
  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  // The property goes in at connect, before anything is prepared; the other tests connect without
  // it.
  ASSERT_EQ(connect(*connection, server, true), VELQOR_OK);
  {
    Statement direct(*connection);
    ASSERT_EQ(direct.execute("CREATE TABLE TP (ID INTEGER, NAME NVARCHAR(20))", -3, VELQOR_StringEncodingType::Ascii,
                             false, false),
              VELQOR_OK);
    PreparedStatement insert(*connection);
    // The statement has three question marks but two parameters: the one added to c1 is the first,
    // and the two inside TABLE are the columns of the second.
    ASSERT_EQ(insert.prepare("INSERT INTO TP SELECT c1 + ?, c2 FROM TABLE(? INTEGER, ? NVARCHAR(20))", -3,
                             VELQOR_StringEncodingType::Ascii),
              VELQOR_OK)
        << insert.m_error.getErrorText();
    // META_INDEX counts the descriptors 1 to 3, while PARAM_INDEX reads 1, 2, 2 because both table
    // columns belong to parameter 2. The two wider headings replace the I/O column seen for
    // statements with plain parameters.
    EXPECT_EQ(tracedInfo(sqltraceparameter{*insert.getParseInfo()}),
              "7 PARAMETERS:\n"
              "META_INDEX TYPE            LENGTH PREC  PARAM_INDEX COL/I/O      NULLABLE\n"
              "1          NVARCHAR        5000   0     1           IN           1\n"
              "2          INT             10     0     2           COL:1        1\n"
              "3          NVARCHAR        20     0     2           COL:2        1\n"
              "  8");
  }
  environment.releaseConnection(connection);
}

}  // namespace

// Where a prepared INSERT's rows live, as the server of four volumes told:
// the volume list of a round-robin or unpartitioned-key table, the tree of a
// hash or range table; the routing record ends with it.
TEST(ParseInfoTrace, LocationsAndPartitionTreeOfPreparedStatements) {
  TestServer::Options options;
  // Four ports give the volumes 1 to 4 that the expected texts name.
  options.ports = 4;
  TestServer server(options);
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  ASSERT_EQ(connect(*connection, server), VELQOR_OK);
  // The clause is appended to CREATE TABLE, and expected is the complete location record, empty
  // where the table has no partitioning.
  struct Case {
    const char* partitioning;
    const char* expected;
  };
  // The round-robin table uses all four volumes, while three partitions fill only the volumes 1 to
  // 3. In the range case 0 <= VALUES < 150 is printed as the half-open [0, 150), the single value
  // as {200} and OTHERS as REST.
  const Case cases[] = {
      {"", ""},
      {"PARTITION BY ROUNDROBIN PARTITIONS 4",
       "LOCATIONS (4):\n"
       "  SITE TYPE: [NO SITE] VOLUME: 1\n"
       "  SITE TYPE: [NO SITE] VOLUME: 2\n"
       "  SITE TYPE: [NO SITE] VOLUME: 3\n"
       "  SITE TYPE: [NO SITE] VOLUME: 4\n"},
      {"PARTITION BY HASH (ID) PARTITIONS 3",
       "PARTITIONING AT TREE NODE[0]\n"
       "  PARTITION PARAMETER INFORMATION:\n"
       "  1: INT EQ\n"
       "  HASH PARTITIONING\n"
       "  PART#      SITE TYPE  VOLUME ID\n"
       "  -------------------------------\n"
       "  1          [NO SITE]  1\n"
       "  2          [NO SITE]  2\n"
       "  3          [NO SITE]  3\n"},
      {"PARTITION BY RANGE (ID) (PARTITION 0 <= VALUES < 150, PARTITION VALUE = 200, PARTITION OTHERS)",
       "PARTITIONING AT TREE NODE[0]\n"
       "  PARTITION PARAMETER INFORMATION:\n"
       "  1: INT EQ\n"
       "  RANGE PARTITIONING\n"
       "    SITE TYPE  VOLUME ID\n"
       "    --------------------\n"
       "  RANGE[1] MULTI-VALUE [0, 150):\n"
       "    [NO SITE]  1 with affinity count 0\n"
       "  RANGE[2] SINGLE-VALUE {200}:\n"
       "    [NO SITE]  2 with affinity count 0\n"
       "  RANGE[3] REST:\n"
       "    [NO SITE]  3 with affinity count 0\n"},
  };
  int table = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partitioning);
    // The cases share one server, so each creates a table of its own, L1 to L4.
    const std::string name = "L" + std::to_string(++table);
    Statement direct(*connection);
    ASSERT_EQ(direct.execute(("CREATE TABLE " + name + " (ID INTEGER PRIMARY KEY) " + c.partitioning).c_str(), -3,
                             VELQOR_StringEncodingType::Ascii, false, false),
              VELQOR_OK)
        << direct.m_error.getErrorText();
    PreparedStatement insert(*connection);
    ASSERT_EQ(insert.prepare(("INSERT INTO " + name + " VALUES (?)").c_str(), -3, VELQOR_StringEncodingType::Ascii),
              VELQOR_OK)
        << insert.m_error.getErrorText();
    const ParseInfo& info = *insert.getParseInfo();
    EXPECT_EQ(tracedInfo(sqltracelocation{info}), std::string("7 ") + c.expected + "  8");
    const std::string routing = tracedInfo(sqltracestmtrouting{info, info.getStatementIDs()[0].getConnectionID()});
    // Only the tail is compared, since the ids and the parameter table come first. Its start is
    // the length of the expected text plus 3 for the "  8" from tracedInfo; without partitioning
    // only those three characters remain to compare.
    EXPECT_EQ(routing.substr(routing.size() - std::strlen(c.expected) - 3), std::string(c.expected) + "  8");
  }
  environment.releaseConnection(connection);
}

// Each PARTITION INFO part of a prepare reply is announced at the most
// detailed distribution level, on the line that says what became of it.
TEST(ParseInfoTrace, PartitionInformationIsAnnouncedAtTheMostDetailedDistributionLevel) {
  TestServer::Options options;
  options.ports = 2;
  TestServer server(options);
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  ASSERT_EQ(connect(*connection, server), VELQOR_OK);
  {
    // The table is created before tracing is switched on, so the traces hold the prepares alone.
    Statement direct(*connection);
    ASSERT_EQ(direct.execute("CREATE TABLE H (ID INTEGER PRIMARY KEY) PARTITION BY HASH (ID) PARTITIONS 2", -3,
                             VELQOR_StringEncodingType::Ascii, false, false),
              VELQOR_OK)
        << direct.m_error.getErrorText();
  }
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  // The flag is global to the process: exchange turns it on and hands back the former value, which
  // is restored after the loop for the tests that follow.
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  // The same INSERT is prepared once at each level, and each pass writes to its own file, so the
  // two traces can be compared.
  const char* const levels[2] = {"D4:F", "D:F"};
  std::string traces[2];
  for (int i = 0; i < 2; ++i) {
    const std::string file = dir.file(std::to_string(i) + ".prt");
    tracer.getWriter().setFileName(file.c_str());
    tracer.setTraceOptions(levels[i]);
    PreparedStatement insert(*connection);
    EXPECT_EQ(insert.prepare("INSERT INTO H VALUES (?)", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK)
        << insert.m_error.getErrorText();
    // The stream is flushed before the tracer, so text still held in the stream gets into the file
    // too. Both must happen before the file is read; the stream may be null.
    if (ostream* os = tracer.getStream()) os->flush();
    tracer.flushTrace();
    tracer.setTraceOptions(nullptr);
    traces[i] = trace_test::readFile(file);
  }
  g_isAnyTracingEnabled = anyTracing;
  // The partition table in the first trace shows that the information did arrive and was traced at
  // level 4, which gives the missing announcement its meaning.
  EXPECT_NE(traces[0].find("HASH PARTITIONING"), std::string::npos) << traces[0];
  EXPECT_EQ(traces[0].find("ADD PARTITION INFORMATION"), std::string::npos) << traces[0];
  // Exactly one announcement is expected for the one prepare, and the line end in the searched
  // text makes sure that the kind of partitioning stands on the same line.
  EXPECT_EQ(trace_test::countOf(traces[1], "ADD PARTITION INFORMATION - HASH PARTITIONING\n"), 1u) << traces[1];
  environment.releaseConnection(connection);
}
