// Direct execution: the request a statement builds, its refusals, and SQL
// run end to end against the test server, with results read through bound
// columns a row set at a time.
#include "Interfaces/VELQOR/Statement/Statement.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/UnicodeExceptions.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKindEnum;
using qesa::test::TestServer;

// Fixture around one connection and one statement, both usable without a server. Tests about
// building or refusing a request skip connect(), so whatever they observe is decided in the
// client. Tests that run SQL start a TestServer and must call connect() first.
class StatementTest : public ::testing::Test {
 protected:
  // The statement holds a reference to the connection, so it goes first. Members are destroyed
  // after this body has run, so without the reset the statement would outlive the release of its
  // connection.
  ~StatementTest() override {
    statement.reset();
    environment.releaseConnection(connection);
  }

  // Logs on with the test server's own user and password. The return code is handed back rather
  // than checked, so that callers can ASSERT on it and print the connection's error text.
  VELQOR_Retcode connect(const TestServer& server) {
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectProperties properties(*connection->allocator);
    int id = 0;
    return connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                               VELQOR_StringEncodingType::Ascii, properties, false, &id);
  }
  // Executes SQL that is expected to work, failing the test only on VELQOR_NOT_OK.
  // VELQOR_NO_DATA_FOUND and VELQOR_SUCCESS_WITH_INFO pass and are returned, so a caller that
  // needs exactly VELQOR_OK must compare the result itself. EXPECT lets the test go on after a
  // failure.
  VELQOR_Retcode run(const std::string& sql) {
    const VELQOR_Retcode rc =
        statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false);
    EXPECT_NE(rc, VELQOR_NOT_OK) << sql << ": " << statement->m_error.getErrorText();
    return rc;
  }

  // The request the statement would send, built into a buffer of its own.
  struct Built {
    // A copy of the whole packet buffer, including what lies behind the request. It is meaningful
    // only when ok is true.
    std::vector<unsigned char> bytes;
    bool ok = false;
  };
  // Runs buildCommandRequest() without sending anything. The packet gets 64 KiB (1 << 16 = 65536
  // bytes), which also sets the limit that an overlong statement runs into. A refusal is left in
  // the statement's m_error.
  Built build(const char* utf8, std::uint32_t flags = Statement::DirectExecuteFlags) {
    Built out;
    out.bytes.assign(1u << 16, 0);
    RequestPacket packet(static_cast<const RuntimeItem&>(*connection));
    packet.lendFrom(*connection, mion::allocator::global_allocator().allocate(out.bytes.size()), out.bytes.size());
    EncodedString sql(utf8, VELQOR_StringEncodingType::UTF8, *connection->allocator, false);
    out.ok = statement->buildCommandRequest(1, packet, sql, flags, statement->m_error);
    // The packet is local to this function, so its bytes are copied out for the caller to parse
    // later. The copy covers the full buffer size, which therefore has to equal the size lent to
    // the packet above.
    std::memcpy(out.bytes.data(), packet.getRawPacket(), out.bytes.size());
    return out;
  }

  // Declaration order matters for these three: the initializers run from top to bottom, the
  // connection comes from the environment, and the statement is constructed on the connection.
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<Statement> statement = std::make_unique<Statement>(*connection);
};

// There is no connect() here, so these refusals have to come from the client itself. Before a
// first execution the affected row count is -1, not 0.
TEST_F(StatementTest, EmptyTextAndRefusedSettingsSendNothing) {
  EXPECT_EQ(statement->getRowsAffected(), -1);
  EXPECT_EQ(statement->execute("", Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, false, false),
            VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10601);
  EXPECT_STREQ(statement->m_error.getErrorText(), "SQL command is the empty string");
  // Empty text is refused after the execution has been counted. Malformed text, in the next test,
  // is refused before that and leaves this counter alone.
  EXPECT_EQ(statement->getCounter(VELQOR_EXECUTECOUNT), 1u);

  struct Case {
    const char* feature;
    std::int32_t concurrency;
    std::int32_t type;
  };
  // One setting is off its plain value in each case, so the feature named in the error can be
  // traced to it. Both setters are called every time because the statement keeps the values of the
  // previous case.
  for (const Case& c : {Case{"CONCUR_UPDATABLE", Statement::CONCUR_UPDATABLE, Statement::FORWARD_ONLY},
                        Case{"SCROLLABLE RESULT", Statement::CONCUR_READ_ONLY, Statement::SCROLL_SENSITIVE},
                        Case{"SCROLLABLE RESULT", Statement::CONCUR_READ_ONLY, Statement::SCROLL_INSENSITIVE}}) {
    statement->setConcurrency(c.concurrency);
    statement->setResultSetType(c.type);
    EXPECT_EQ(statement->execute("SELECT 1 FROM DUMMY", Statement::NullTerminated, VELQOR_StringEncodingType::Ascii,
                                 false, false),
              VELQOR_NOT_OK);
    EXPECT_EQ(statement->m_error.getErrorCode(), -10808);
    // Both settings share error code -10808, so the text has to tell which feature was refused.
    EXPECT_NE(std::string(statement->m_error.getErrorText()).find(c.feature), std::string::npos);
  }
}

// Application text that is not well-formed in its encoding is refused whole by
// every road to the wire: never its well-formed start in its place.
TEST_F(StatementTest, MalformedApplicationTextIsRefusedNeverCut) {
  using E = VELQOR_StringEncodingType;
  // Executes the text and checks the refusal: error -10408 with the byte offset of the first bad
  // character, and an unchanged execute count. It returns false only when the text was accepted; a
  // wrong code, offset or count is reported by the EXPECT lines while it still returns true.
  auto sqlRefused = [&](const char* text, std::int64_t length, E::Encoding encoding, int offset) {
    const std::uint64_t before = statement->getCounter(VELQOR_EXECUTECOUNT);
    if (statement->execute(text, length, encoding, false, false) != VELQOR_NOT_OK) return false;
    // Refused before the execution began: not even counted.
    EXPECT_EQ(statement->getCounter(VELQOR_EXECUTECOUNT), before);
    EXPECT_EQ(statement->m_error.getErrorCode(), -10408);
    EXPECT_EQ(std::string(statement->m_error.getErrorText()),
              "Character conversion failed (malformed character at byte offset " + std::to_string(offset) + ")");
    return true;
  };
  // Property and logon setters report bad text by throwing, not by a return code. Another
  // exception type is not caught here and would fail the test.
  auto raises = [](const std::function<void()>& call) {
    try {
      call();
    } catch (const support::UC::invalid_character_encoding&) {
      return true;
    }
    return false;
  };
  ClientInfo& info = connection->m_clientInfo;
  struct Case {
    const char* road;
    std::function<bool()> refusedWhole;
  };
  const Case cases[] = {
      {"SQL, UTF-8 to CESU-8",
       [&] { return sqlRefused("DELETE FROM u8 /* caf\xe9 */ WHERE id = 1", -3, E::UTF8, 21); }},
      {"SQL, UTF-8 to UTF-8",
       [&] {
         // With this switch off the SQL stays UTF-8 on its way to the wire, so the check cannot
         // lean on the conversion to CESU-8. It is set back before returning because the cases
         // share one connection.
         connection->m_cesu8Sql = false;
         const bool refused = sqlRefused("SELECT '\xff\xfe' FROM DUMMY", -3, E::UTF8, 8);
         connection->m_cesu8Sql = true;
         return refused;
       }},
      {"SQL, a sequence cut by the length", [&] { return sqlRefused("SELECT 1 \xc3\xa9", 10, E::UTF8, 9); }},
      {"SQL, CESU-8", [&] { return sqlRefused("SELECT 1 \x80", -3, E::CESU8, 9); }},
      {"SQL, UCS-2 of odd length", [&] { return sqlRefused("S\0E\0L", 5, E::UCS2Swapped, 4); }},
      // A terminator inside the given length would drop the WHERE clause.
      {"SQL, a terminator before the end of the length",
       [&] { return sqlRefused("DELETE FROM u8\0 WHERE id = 1", 29, E::UTF8, 14); }},
      {"SQL, UCS-2 terminator before the end of the length",
       [&] { return sqlRefused("D\0E\0\0\0L\0", 8, E::UCS2Swapped, 4); }},
      {"client info value",
       [&] {
         // The exception alone does not show that nothing was kept. Reading the property back with
         // a null default proves that "app", the well-formed start, was not stored.
         return raises([&] { info.setProperty("APPLICATION", "app\xff", -3, E::UTF8); }) &&
                info.getProperty("APPLICATION", nullptr, true) == nullptr;
       }},
      {"client info forced site",
       [&] {
         // The well-formed start "1" would itself be a usable site number, so a cut value would
         // silently route to site 1. The forced site must still be unset.
         return raises([&] { info.setProperty("FORCE_ROUTE_TO_SITE", "1\xff", -3, E::UTF8); }) &&
                info.getForceRoutedSite() == ClientInfo::NoForcedSite;
       }},
      {"client info test-all switch",
       [&] {
         // Here too the start "1" could pass as a setting of its own, so the switch is checked to
         // be still off.
         return raises([&] { info.setProperty("TEST_ALL_VELQOR_PCONN", "1\xff", -3, E::UTF8); }) &&
                !info.isTestAllPhysicalConnections();
       }},
      {"connect property",
       [&] {
         return raises([&] {
                  connection->m_connectProperties.setProperty("CURRENTSCHEMA", "S\xff", E::UTF8, false, false);
                }) &&
                connection->m_connectProperties.getProperty("CURRENTSCHEMA", nullptr) == nullptr;
       }},
      {"user name",
       [&] {
         // No logon has happened in this test, so the user name starts out empty and must stay so;
         // "USER" without its last byte would be a different user.
         return raises([&] { connection->setLogonData(nullptr, 0, "USER\xff", -3, nullptr, 0, E::UTF8); }) &&
                connection->m_userName.length() == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    EXPECT_TRUE(c.refusedWhole());
  }
}

// Message type, commit flag, the holdability options and the COMMAND part in CESU-8.
TEST_F(StatementTest, RequestLayout) {
  struct Case {
    const char* name;
    std::int32_t holdability;
    bool holdOverRollbackSupported;
    std::uint32_t flags;
    // The expected holdability bits of the command options: 0x08 for holding over commit, 0x40 for
    // holding over rollback, 0x48 for both.
    unsigned char options;
  };
  // Holding over rollback needs the connection's support, and without it the bit is dropped while
  // the request is still built. A prepare leaves both bits out even when the statement asks for
  // both.
  const Case cases[] = {
      {"commit", Statement::HOLD_CURSORS_OVER_COMMIT, true, Statement::DirectExecuteFlags, 0x08},
      {"none", Statement::HOLD_CURSORS_NONE, true, Statement::DirectExecuteFlags, 0x00},
      {"rollback, supported", Statement::HOLD_CURSORS_OVER_ROLLBACK, true, Statement::DirectExecuteFlags, 0x40},
      {"rollback, not supported", Statement::HOLD_CURSORS_OVER_ROLLBACK, false, Statement::DirectExecuteFlags, 0x00},
      {"both", Statement::HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK, true, Statement::DirectExecuteFlags, 0x48},
      {"a prepare carries none", Statement::HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK, true, Statement::PrepareFlag | 0x2,
       0x00},
  };
  // U+1F600 takes 4 bytes in UTF-8 and 6 in CESU-8.
  const char* text = "SELECT '\xF0\x9F\x98\x80' FROM DUMMY";
  // CESU-8 encodes each UTF-16 surrogate as three bytes of its own. U+1F600 is the pair D83D DE00,
  // which gives ED A0 BD and ED B8 80.
  const std::string cesu8 = "SELECT '\xED\xA0\xBD\xED\xB8\x80' FROM DUMMY";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statement->setHoldability(c.holdability);
    // Both connection settings are written directly because there is no server to negotiate with.
    // Auto-commit is what the commit flag of the segment is checked against below.
    connection->m_cursorHoldOverRollback = c.holdOverRollbackSupported;
    connection->m_autoCommit = true;
    Built built = build(text, c.flags);
    ASSERT_TRUE(built.ok) << statement->m_error.getErrorText();
    // The protocol reader works on the bytes in place, so built has to stay alive as long as
    // packet, segment and command are used.
    Communication::Protocol::RequestPacket packet(
        reinterpret_cast<Communication::Protocol::RawPacket*>(built.bytes.data()));
    Communication::Protocol::RequestSegment segment(packet.getFirstSegment());
    EXPECT_EQ(segment.getMessageType(),
              (c.flags & Statement::PrepareFlag) != 0 ? MessageTypeEnum::Prepare : MessageTypeEnum::ExecuteDirect);
    EXPECT_TRUE(segment.getCommit());
    // The mask keeps the two holdability bits, so other command options may be set without failing
    // the case.
    EXPECT_EQ(segment.getCommandOptions().raw() & 0x48, c.options);
    const Communication::Protocol::Part command =
        segment.FindPart(Communication::Protocol::PartKind(PartKindEnum::Command));
    ASSERT_FALSE(command.isEmpty());
    EXPECT_EQ(command.getArgumentCount(), 1);
    // The string is made from the part's own length, not up to a terminator, so padding or a
    // trailing NUL counted into the part would fail the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.getReadData()), command.getBufferLength()), cesu8);
  }
}

// The text is 8 + 70000 + 12 = 70020 bytes, more than the 65536 of the packet from build(). The
// builder must report this as error -10901 and not shorten the command.
TEST_F(StatementTest, TextLongerThanThePacketDoesNotFit) {
  const std::string huge = "SELECT '" + std::string(70000, 'x') + "' FROM DUMMY";
  Built built = build(huge.c_str());
  EXPECT_FALSE(built.ok);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10901);
}

// One statement runs DDL, DML, queries and a failing query in turn, so the results of one
// execution must not leak into the next.
TEST_F(StatementTest, DirectExecutionAgainstTheServer) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  run("CREATE TABLE SMALL (ID INTEGER, NAME NVARCHAR(20))");
  EXPECT_EQ(statement->getResultSet(), nullptr);
  EXPECT_EQ(run("INSERT INTO SMALL VALUES (1, 'one'), (2, 'two'), (3, 'three')"), VELQOR_OK);
  EXPECT_EQ(statement->getRowsAffected(), 3);
  // The insert counter goes up by statements, not by rows: one INSERT of three rows adds 1.
  EXPECT_EQ(statement->getCounter(VELQOR_INSERTCOUNT), 1u);
  // No row changed: NO_DATA_FOUND, and the count stays 0.
  EXPECT_EQ(run("UPDATE SMALL SET NAME = 'x' WHERE ID = 99"), VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(statement->getRowsAffected(), 0);

  // A query whose rows all came with the execute reply needs no FETCHNEXT.
  EXPECT_EQ(run("SELECT NAME FROM SMALL ORDER BY ID"), VELQOR_OK);
  ResultSet* rs = statement->getResultSet();
  ASSERT_NE(rs, nullptr);
  // Taken after the execution, so that the comparison behind the loop shows whether reading the
  // rows caused a fetch request.
  const std::uint64_t fetches = statement->getCounter(VELQOR_FETCHCOUNT);
  std::array<char, 16> name{};
  std::int64_t length = 0;
  std::vector<std::string> names;
  while (rs->next() == VELQOR_OK) {
    ASSERT_EQ(rs->getRowSet().getObject(1, name.data(), 16, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false),
              VELQOR_OK);
    names.emplace_back(name.data());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(statement->getCounter(VELQOR_FETCHCOUNT), fetches);

  // Piecewise reads of one value, restarted by another column.
  EXPECT_EQ(run("SELECT 'abcdefghij' AS A, 7 AS B FROM DUMMY"), VELQOR_OK);
  // The result set is asked for again because the pointer from the previous query belongs to an
  // earlier execution.
  rs = statement->getResultSet();
  ASSERT_EQ(rs->next(), VELQOR_OK);
  RowSet& row = rs->getRowSet();
  // Five bytes hold four characters and the terminator, so ten characters come as "abcd", "efgh"
  // and "ij". VELQOR_DATA_TRUNC says that more of the value is left, and the next read of the same
  // column continues there.
  char piece[5] = {};
  EXPECT_EQ(row.getObject(1, piece, 5, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(piece, "abcd");
  EXPECT_EQ(row.getObject(1, piece, 5, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(piece, "efgh");
  std::int64_t number = 0;
  // Reading another column drops the position reached in column 1, so the read after it starts at
  // "abcd" again and not at "ij".
  EXPECT_EQ(row.getObject(2, &number, 8, VELQOR_HOSTTYPE_INT8, &length, false, nullptr, -1, false), VELQOR_OK);
  EXPECT_EQ(number, 7);
  EXPECT_EQ(row.getObject(1, piece, 5, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(piece, "abcd");
  // An explicit start position counts from 1: position 9 of "abcdefghij" is "i". The two remaining
  // characters fit, so the result is VELQOR_OK and not a truncation.
  std::int64_t start = 9;
  EXPECT_EQ(row.getObject(1, piece, 5, VELQOR_HOSTTYPE_ASCII, &length, true, &start, -1, false), VELQOR_OK);
  EXPECT_STREQ(piece, "ij");
  // The row has two columns, so column 3 is an invalid index. The negative buffer length below has
  // an error code of its own.
  EXPECT_EQ(row.getObject(3, piece, 5, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false), VELQOR_NOT_OK);
  EXPECT_EQ(row.m_error.getErrorCode(), -10310);
  EXPECT_EQ(row.getObject(1, piece, -1, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false), VELQOR_NOT_OK);
  EXPECT_EQ(row.m_error.getErrorCode(), -10306);
  // Positioning inside the row set is refused; outside it is an invalid position.
  EXPECT_EQ(row.setPos(1), VELQOR_NOT_OK);
  EXPECT_EQ(row.m_error.getErrorCode(), -10808);
  EXPECT_EQ(row.setPos(2), VELQOR_NOT_OK);
  // This error is found on the result set, whereas the refusal of setPos(1) is found on the row
  // set.
  EXPECT_EQ(rs->m_error.getErrorCode(), -10504);

  // A server error reaches the statement; no result set is left behind.
  EXPECT_EQ(statement->execute("SELECT * FROM NO_SUCH_TABLE", Statement::NullTerminated,
                               VELQOR_StringEncodingType::Ascii, false, false),
            VELQOR_NOT_OK);
  // The positive code comes from the server unchanged; the client's own errors in these tests are
  // negative.
  EXPECT_EQ(statement->m_error.getErrorCode(), 259);
  EXPECT_EQ(statement->getResultSet(), nullptr);
}

// COMMIT and ROLLBACK sent as SQL end the transaction once each, as the
// requests of that name do; DDL replies reach the connection too.
TEST_F(StatementTest, TransactionEndingSqlReachesTheConnection) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  // With auto-commit on, the INSERT would not leave a write transaction open for COMMIT or
  // ROLLBACK to end.
  connection->setAutoCommit(false, false);
  run("CREATE TABLE T (N INTEGER)");
  struct Case {
    const char* sql;
    VELQOR_ProfileCountValues counter;
  } const cases[] = {{"COMMIT", VELQOR_COMMITCOUNT}, {"ROLLBACK", VELQOR_ROLLBACKCOUNT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK);
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
    const std::uint64_t before = connection->getCounter(c.counter);
    EXPECT_EQ(run(c.sql), VELQOR_OK);
    // The function code is taken from the reply: 11 for COMMIT and 12 for ROLLBACK.
    EXPECT_EQ(statement->getFunctionCode(), c.counter == VELQOR_COMMITCOUNT ? 11 : 12);
    // Exactly one more: the SQL text and the end of the transaction must not both be counted.
    EXPECT_EQ(connection->getCounter(c.counter), before + 1);
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  }
}

// 100,000 rows of six types with NULLs through bound columns, 100 rows a
// fetch, every value checked.
TEST_F(StatementTest, HundredThousandRowsThroughBoundColumns) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  constexpr int Rows = 100000;
  run("CREATE TABLE WIDE (ID INTEGER, BIG BIGINT, NAME NVARCHAR(20), AMOUNT DECIMAL(15,2), RATIO DOUBLE, "
      "STAMP TIMESTAMP)");
  // The server generates the rows, so each value follows from X and can be recomputed by the
  // client. The NULL periods 19, 7, 11, 13 and 17 are different primes, so NULLs meet in changing
  // combinations; row 133 has both BIG and NAME NULL. X * 1000003 outgrows 32 bits, and multiples
  // of 0.25 are exact in a double, which allows comparing with ==.
  EXPECT_EQ(run("INSERT INTO WIDE WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < " +
                std::to_string(Rows) +
                ") SELECT X, CASE WHEN X % 19 = 0 THEN NULL ELSE X * 1000003 END, CASE WHEN X % 7 = 0 THEN NULL ELSE "
                "'n' || X END, "
                "CASE WHEN X % 11 = 0 THEN NULL ELSE printf('%d.%02d', X / 100, X % 100) END, "
                "CASE WHEN X % 13 = 0 THEN NULL ELSE X * 0.25 END, "
                "CASE WHEN X % 17 = 0 THEN NULL ELSE datetime('2020-01-01 00:00:00', '+' || X || ' seconds') END "
                "FROM C"),
            VELQOR_OK);
  EXPECT_EQ(statement->getRowsAffected(), Rows);

  // Chunks of at most 997 rows: row sets of 100 span chunk ends, one FETCHNEXT goes ahead.
  run("SET QESA RESULT CHUNK ROWS 997");
  ASSERT_EQ(run("SELECT ID, BIG, NAME, AMOUNT, RATIO, STAMP FROM WIDE ORDER BY ID"), VELQOR_OK);
  ResultSet* rs = statement->getResultSet();
  ASSERT_NE(rs, nullptr);
  // Each bound array has one element per row of a set, so the row set size must not exceed this.
  // 100 divides 100000 evenly, which is why the loop can demand a full set every time.
  constexpr std::uint32_t Set = 100;
  std::array<std::int32_t, Set> ids{};
  std::array<std::int64_t, Set> bigs{};
  std::array<std::array<char, 24>, Set> names{};
  std::array<std::array<char, 24>, Set> amounts{};
  std::array<double, Set> ratios{};
  std::array<tagSQL_TIMESTAMP_STRUCT, Set> stamps{};
  // Indexed by column, then by row. An indicator of -1 means NULL, otherwise it is the length of
  // the value, such as 4 for an INTEGER read as INT4.
  std::array<std::array<std::int64_t, Set>, 6> indicators{};
  // Columns are bound as arrays, and the length passed is the size of one element. It must match
  // the array type, 24 for the text columns, or later rows of a set would land at the wrong place.
  ASSERT_EQ(rs->bindColumn(1, VELQOR_HOSTTYPE_INT4, ids.data(), indicators[0].data(), nullptr, 4, false), VELQOR_OK);
  ASSERT_EQ(rs->bindColumn(2, VELQOR_HOSTTYPE_INT8, bigs.data(), indicators[1].data(), nullptr, 8, false), VELQOR_OK);
  ASSERT_EQ(rs->bindColumn(3, VELQOR_HOSTTYPE_ASCII, names.data(), indicators[2].data(), nullptr, 24, true), VELQOR_OK);
  ASSERT_EQ(rs->bindColumn(4, VELQOR_HOSTTYPE_ASCII, amounts.data(), indicators[3].data(), nullptr, 24, true),
            VELQOR_OK);
  ASSERT_EQ(rs->bindColumn(5, VELQOR_HOSTTYPE_DOUBLE, ratios.data(), indicators[4].data(), nullptr, 8, false),
            VELQOR_OK);
  ASSERT_EQ(rs->bindColumn(6, VELQOR_HOSTTYPE_TIMESTAMP, stamps.data(), indicators[5].data(), nullptr,
                           sizeof(tagSQL_TIMESTAMP_STRUCT), false),
            VELQOR_OK);
  ASSERT_EQ(rs->setRowSetSize(Set), VELQOR_OK);

  int seen = 0;
  int mismatches = 0;
  VELQOR_Retcode rc = VELQOR_OK;
  while ((rc = rs->next()) == VELQOR_OK) {
    // next() moves to the following row set, and fetch() fills the bound arrays from it. The
    // arrays are reused, so each set is checked before the next one overwrites it.
    ASSERT_EQ(rs->getRowSet().fetch(), VELQOR_OK) << rs->m_error.getErrorText();
    ASSERT_EQ(rs->getFetchedRowCount(), Set);
    for (std::uint32_t k = 0; k < Set; ++k) {
      // Rows are ordered by ID and IDs start at 1, so the position gives the value: the first row
      // of the second set is 100 + 0 + 1 = 101.
      const int x = seen + int(k) + 1;
      bool good = ids[k] == x && indicators[0][k] == 4;
      // A NULL integer is one byte on the wire: a misread shifts every later column.
      good = good && (x % 19 == 0 ? indicators[1][k] == -1 : bigs[k] == std::int64_t(x) * 1000003);
      good = good && (x % 7 == 0 ? indicators[2][k] == -1 : std::string(names[k].data()) == "n" + std::to_string(x));
      char amount[24];
      // The same format as in the INSERT, for example 12345 becomes "123.45" and 5 becomes "0.05".
      std::snprintf(amount, sizeof amount, "%d.%02d", x / 100, x % 100);
      good = good && (x % 11 == 0 ? indicators[3][k] == -1 : std::string(amounts[k].data()) == amount);
      good = good && (x % 13 == 0 ? indicators[4][k] == -1 : ratios[k] == x * 0.25);
      if (x % 17 == 0) {
        good = good && indicators[5][k] == -1;
      } else {
        const tagSQL_TIMESTAMP_STRUCT& t = stamps[k];
        // Row x is x seconds after midnight on 1 January. Row 100000 is one day and 13600 seconds
        // on, so day 2 at 03:46:40.
        const int day = 1 + x / 86400;
        const int second = x % 86400;
        good = good && t.year == 2020 && t.month == 1 && t.day == day && t.hour == second / 3600 &&
               t.minute == second / 60 % 60 && t.second == second % 60 && t.fraction == 0;
      }
      // Mismatches are counted in full, but only the first five are printed, so that one shifted
      // column does not flood the output.
      if (!good && ++mismatches <= 5) {
        ADD_FAILURE() << "row " << x << ": " << ids[k] << " " << bigs[k] << " '" << names[k].data() << "' '"
                      << amounts[k].data() << "' " << ratios[k] << " " << stamps[k].day << " " << stamps[k].hour;
      }
    }
    seen += int(Set);
  }
  // The loop ends on any code but VELQOR_OK; this tells the regular end of the rows from a failed
  // fetch.
  EXPECT_EQ(rc, VELQOR_NO_DATA_FOUND) << rs->m_error.getErrorText();
  EXPECT_EQ(seen, Rows);
  EXPECT_EQ(mismatches, 0);
  // Rows are counted whether they came with the execute reply or a fetch. Requests are fewer: the
  // 99968 rows after the first 32 need 101 chunks of 997, the division below rounding up.
  EXPECT_EQ(statement->getCounter(VELQOR_FETCHROWCOUNT), std::uint64_t(Rows));
  // The execute reply carried the server's first 32 rows.
  EXPECT_EQ(statement->getCounter(VELQOR_FETCHCOUNT), std::uint64_t((Rows - 32 + 996) / 997));
}

TEST_F(StatementTest, ServerStatisticsDeferredCountsAndALostSession) {
  TestServer server;
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  run("CREATE TABLE T (A INTEGER)");
  run("SET QESA DEFERRED ROW COUNT ON");
  EXPECT_EQ(run("INSERT INTO T VALUES (1), (2), (3)"), VELQOR_OK);
  // With deferred counts the client reports 1 although three rows were inserted;
  // isDeferredRowsAffected() is what tells this from a real count.
  EXPECT_EQ(statement->getRowsAffected(), 1);
  EXPECT_TRUE(statement->isDeferredRowsAffected());
  run("SET QESA DEFERRED ROW COUNT OFF");
  // Adds 4, 5 and 6 to the 1, 2 and 3 already there. Six rows in chunks of two leave a chunk still
  // to be fetched when the session is lost.
  run("INSERT INTO T SELECT A + 3 FROM T");

  run("SET QESA WORKLOAD REPLAY ON");
  run("SET QESA RESULT CHUNK ROWS 2");
  ASSERT_EQ(run("SELECT A FROM T ORDER BY A"), VELQOR_OK);
  EXPECT_EQ(statement->getWorkloadReplayContext().getCpuTime(), 40);
  EXPECT_EQ(statement->getWorkloadReplayContext().getServerProcessingTime(), 170);
  ResultSet* rs = statement->getResultSet();
  ASSERT_NE(rs, nullptr);
  ASSERT_TRUE(rs->hasWorkloadReplayHash());
  // The replay hash is expected to be "H" followed by the result set ID, two uppercase hex digits
  // per byte.
  std::string expected = "H";
  for (std::size_t i = 0; i < ResultSetID::Size; ++i) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", rs->getResultSetID().getID()[i]);
    expected += hex;
  }
  EXPECT_EQ(std::string(rs->getWorkloadReplayHash().c_str()), expected);
  // The measurements of the execute reply belong to the statement. The result set starts at 0 and
  // collects those of its own fetches.
  EXPECT_EQ(rs->getWorkloadReplayContext().getCpuTime(), 0);

  // Each fetch reply extends the result hash and adds its measurements.
  ASSERT_EQ(rs->next(), VELQOR_OK);
  ASSERT_EQ(rs->next(), VELQOR_OK);
  ASSERT_EQ(rs->next(), VELQOR_OK);  // rows 3 and 4 come with a FETCHNEXT
  // A fetch appends ",F" and the same ID; substr(1) leaves out the leading "H". An ID starting 01
  // 02 would give "H0102...,F0102...".
  std::string extended = expected + ",F" + expected.substr(1);
  EXPECT_EQ(std::string(rs->getWorkloadReplayHash().c_str()), extended);
  EXPECT_EQ(rs->getWorkloadReplayContext().getCpuTime(), 40);
  EXPECT_EQ(rs->getWorkloadReplayContext().getServerProcessingTime(), 170);
  ASSERT_EQ(rs->next(), VELQOR_OK);

  // The session goes while the cursor waits for its next chunk: the fetch fails, nothing hangs.
  Statement other(*connection);
  // A second statement on the same connection sets the fault, since executing on the first would
  // give up the open cursor under test.
  ASSERT_EQ(other.execute("SET QESA FAULT 'close_after_read at=FETCHNEXT'", Statement::NullTerminated,
                          VELQOR_StringEncodingType::Ascii, false, false),
            VELQOR_OK);
  VELQOR_Retcode rc = VELQOR_OK;
  // Stops at the first code other than VELQOR_OK. The limit of 4 exceeds the two rows left, so the
  // loop ends even if the fault does not strike, and the check below then fails.
  for (int i = 0; i < 4 && rc == VELQOR_OK; ++i) rc = rs->next();
  EXPECT_EQ(rc, VELQOR_NOT_OK);
  EXPECT_NE(rs->m_error.getErrorCount(), 0u);
}

}  // namespace

// FORCE_ROUTE_TO_SITE sends one direct execution to the named site's session
// (the secondary port answers with a warning of its own), then the client info
// forgets the site; a site the topology does not know refuses the execution.
TEST_F(StatementTest, ForceRoutedExecutionRunsOnTheNamedSiteOnce) {
  // The warning is tied to port index 2, so its code 7777 on the statement is the evidence of
  // which site ran the query.
  TestServer::Options options;
  options.ports = 4;
  options.extraArguments = {"--secondary-ports", "2", "--active-active-version", "1"};
  options.faults = {"warning code=7777 text=\"secondary\" at=EXECUTEDIRECT port_index=2 times=0"};
  TestServer server(options);
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();

  ClientInfo& clientInfo = connection->m_clientInfo;
  clientInfo.setProperty("FORCE_ROUTE_TO_SITE", "2", VELQOR_StringEncodingType::Ascii);
  EXPECT_EQ(statement->execute("SELECT 1 FROM DUMMY", Statement::NullTerminated, VELQOR_StringEncodingType::Ascii,
                               false, false),
            VELQOR_SUCCESS_WITH_INFO)
      << statement->m_error.getErrorText();
  EXPECT_EQ(statement->m_error.getErrorCode(), 7777);
  // The forced site is used up by one execution. Were it kept, the next SELECT would meet the
  // warning again and return VELQOR_SUCCESS_WITH_INFO, not VELQOR_OK.
  EXPECT_EQ(clientInfo.getForceRoutedSite(), ClientInfo::NoForcedSite);
  // The first connection stays, and the session on the named site is added beside it.
  EXPECT_EQ(connection->m_physicalConnections.size(), 2u);
  // The next execution is not routed.
  EXPECT_EQ(run("SELECT 1 FROM DUMMY"), VELQOR_OK);

  clientInfo.setProperty("FORCE_ROUTE_TO_SITE", "3", VELQOR_StringEncodingType::Ascii);
  EXPECT_EQ(statement->execute("SELECT 1 FROM DUMMY", Statement::NullTerminated, VELQOR_StringEncodingType::Ascii,
                               false, false),
            VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10711) << statement->m_error.getErrorText();
  // A refused execution clears the site as well, so an unknown site does not block the executions
  // after it.
  EXPECT_EQ(clientInfo.getForceRoutedSite(), ClientInfo::NoForcedSite);
}
