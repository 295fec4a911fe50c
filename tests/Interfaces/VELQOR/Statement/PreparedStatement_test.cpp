// The prepared statement against the test server: the binding checks, a
// row-wise bound batch, the ODBC date and time records read back exactly, and
// the connection's statement cache serving a released text again until DDL
// invalidates it.

#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

class PreparedStatementTest : public ::testing::Test {
 protected:
  ~PreparedStatementTest() override {
    statement.reset();
    environment.releaseConnection(connection);
  }

  void connect(const char* cacheSize = "0", const char* packetSizeLimit = nullptr) {
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    ConnectProperties properties(*connection->allocator);
    properties.setProperty("STATEMENTCACHESIZE", cacheSize, VELQOR_StringEncodingType::Ascii, false, false);
    if (packetSizeLimit != nullptr) {
      properties.setProperty("PACKETSIZELIMIT", packetSizeLimit, VELQOR_StringEncodingType::Ascii, false, false);
    }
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

  // The first column of the query's first row, read as text.
  std::string firstText(const std::string& select) {
    Statement query(*connection);
    EXPECT_EQ(query.execute(select.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_OK)
        << select << ": " << query.m_error.getErrorText();
    ResultSet* rs = query.getResultSet();
    if (rs == nullptr || rs->next() != VELQOR_OK) {
      ADD_FAILURE() << "no row: " << select;
      return {};
    }
    char text[64] = {};
    std::int64_t length = 0;
    EXPECT_EQ(rs->getRowSet().getObject(1, text, sizeof text, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false),
              VELQOR_OK);
    return text;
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

TEST_F(PreparedStatementTest, SqlTextIsNeverPreparedCutShort) {
  connect();
  run("CREATE TABLE cut (id INTEGER)");
  run("INSERT INTO cut VALUES (1)");
  run("INSERT INTO cut VALUES (2)");
  struct Case {
    const char* sql;
    long long length;
    int offset;
  };
  // Cut at the terminator or the malformed byte, each would delete every row.
  for (const Case& c :
       {Case{"DELETE FROM cut\0 WHERE id = 1", 30, 15}, Case{"DELETE FROM cut /* caf\xe9 */ WHERE id = 1", -3, 22}}) {
    SCOPED_TRACE(c.sql);
    PreparedStatement refused(*connection);
    EXPECT_EQ(refused.prepare(c.sql, c.length, VELQOR_StringEncodingType::UTF8), VELQOR_NOT_OK);
    EXPECT_EQ(std::string(refused.m_error.getErrorText()),
              "Character conversion failed (malformed character at byte offset " + std::to_string(c.offset) + ")");
    EXPECT_NE(refused.execute(), VELQOR_OK);
  }
  Statement query(*connection);
  ASSERT_EQ(query.execute("SELECT COUNT(*) FROM cut", Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false,
                          false),
            VELQOR_OK)
      << query.m_error.getErrorText();
  ResultSet* rows = query.getResultSet();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->next(), VELQOR_OK);
  std::vector<char> count(16);
  std::int64_t countLength = 0;
  ASSERT_EQ(
      rows->getRowSet().getObject(1, count.data(), 16, VELQOR_HOSTTYPE_ASCII, &countLength, true, nullptr, -1, false),
      VELQOR_OK);
  EXPECT_EQ(std::string(count.data()), "2");
}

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
  // Only a bound parameter takes another buffer, and only that changes.
  int other = 0;
  int third = 0;
  for (unsigned index : {0u, 1u, 3u}) {
    // A refused move among others moves none of them, a binding moved twice before it neither.
    const ParameterBufferMove moves[] = {{2, &other}, {2, &third}, {index, &other}};
    EXPECT_EQ(statement->rebindParameterBuffers(moves, 3), VELQOR_NOT_OK) << index;
    EXPECT_EQ(statement->m_error.getErrorCode(), -10300) << index;
    EXPECT_EQ(statement->getBinding(2)->getData(), &value) << index;
  }
  const ParameterBufferMove move{2, &other};
  EXPECT_EQ(statement->rebindParameterBuffers(&move, 1), VELQOR_OK);
  ASSERT_NE(statement->getBinding(2), nullptr);
  EXPECT_EQ(statement->getBinding(2)->getData(), &other);
  EXPECT_EQ(statement->getBinding(2)->getHostType(), VELQOR_HOSTTYPE_INT4);
  EXPECT_EQ(statement->getBinding(2)->getLengthIndicator(), &indicator);
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10210);
  EXPECT_EQ(statement->setRowArraySize(0), VELQOR_NOT_OK);
}

// What every execute asks of the bindings (all inputs bound, which carry
// indicators) is kept between executes: a binding dropped, one made with
// indicators where it had none, and a description of more parameters after a
// new prepare each change the answer of the next execute.
TEST_F(PreparedStatementTest, ExecuteFollowsEveryChangeOfBindingsAndDescription) {
  connect();
  run("CREATE TABLE KEPT2 (A INTEGER, B INTEGER)");
  run("CREATE TABLE KEPT3 (A INTEGER, B INTEGER, C INTEGER)");
  statement = prepared("INSERT INTO KEPT2 VALUES (?, ?)");
  int values[3] = {1, 2, 3};
  std::int64_t indicators[3] = {4, 4, 4};
  const auto bind = [&](unsigned index, std::int64_t* indicator) {
    ASSERT_EQ(statement->bindParameter(index, VELQOR_HOSTTYPE_INT4, &values[index - 1], indicator, 4, 38,
                                       Parameter::NoScale, false),
              VELQOR_OK);
  };
  const auto refusedAsUnbound = [&](int index) {
    EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
    EXPECT_EQ(statement->m_error.getErrorCode(), -10304);
    EXPECT_EQ(std::string(statement->m_error.getErrorText()),
              "Parameter/Column (" + std::to_string(index) + ") not bound.");
  };
  bind(1, &indicators[0]);
  bind(2, &indicators[1]);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();

  ASSERT_EQ(statement->clearParameters(true, true), VELQOR_OK);
  bind(1, &indicators[0]);
  refusedAsUnbound(2);

  // Bound without indicators, then with one that asks for the value at execute.
  bind(2, nullptr);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  indicators[1] = Parameter::DataAtExecute;
  bind(2, &indicators[1]);
  EXPECT_EQ(statement->execute(), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  ASSERT_EQ(statement->clearParamForReturn(VELQOR_OK), VELQOR_OK);
  indicators[1] = 4;

  // A description of three parameters after a new prepare, two of them bound.
  ASSERT_EQ(statement->prepare("INSERT INTO KEPT3 VALUES (?, ?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
      << statement->m_error.getErrorText();
  refusedAsUnbound(3);
  bind(3, &indicators[2]);
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), 1);
}

// The inputs a row sends are kept between executes: a changed host type, and
// a parameter the server describes anew with another type (716) while the
// binding stays, must reach the server converted as they are now.
TEST_F(PreparedStatementTest, KeptInputsFollowHostTypeAndDescription) {
  connect();
  run("CREATE TABLE RETYPED (K INTEGER, V INTEGER)");
  statement = prepared("INSERT INTO RETYPED VALUES (?, ?)");
  int key = 0;
  std::int64_t keyLength = 4;
  char text[] = "7";
  std::int64_t textLength = 1;
  double number = 2.5;
  std::int64_t numberLength = 8;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, &keyLength, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* expected;  // V as text after the execute
  };
  const auto bindValue = [&](VELQOR_HostType type, void* address, std::int64_t* length) {
    ASSERT_EQ(statement->bindParameter(2, type, address, length, *length, 38, Parameter::NoScale, false), VELQOR_OK);
  };
  const Step steps[] = {
      {"text into INTEGER", [&] { bindValue(VELQOR_HOSTTYPE_ASCII, text, &textLength); }, "7"},
      {"the host type changed to DOUBLE", [&] { bindValue(VELQOR_HOSTTYPE_DOUBLE, &number, &numberLength); }, "2"},
      {"V described anew as NVARCHAR, the binding kept",
       [&] {
         run("DROP TABLE RETYPED");
         run("CREATE TABLE RETYPED (K INTEGER, V NVARCHAR(20))");
         run("SET QESA FAULT 'stale_metadata redescribe=1'");
       },
       "2.5"},
      {"the next execute under the new description", [] {}, "2.5"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    ++key;
    ASSERT_NE(statement->execute(), VELQOR_NOT_OK) << statement->m_error.getErrorText();
    EXPECT_EQ(firstText("SELECT V FROM RETYPED WHERE K = " + std::to_string(key)), step.expected);
  }
}

// A single-row execute whose value cannot be converted, or whose row needs
// more than the packet size limit, sends nothing and leaves nothing of the
// row behind: the next row goes alone and whole.
TEST_F(PreparedStatementTest, ASingleRowThatFailsOrDoesNotFitLeavesNothingBehind) {
  connect("0", "2097152");
  run("CREATE TABLE SINGLE (V NVARCHAR(5000000), K INTEGER)");
  statement = prepared("INSERT INTO SINGLE VALUES (?, ?)");
  std::string text(4000000, 'v');
  std::int64_t textLength = std::int64_t(text.size());
  char key[8] = "1";
  std::int64_t keyLength = 1;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_ASCII, text.data(), &textLength, textLength, 38,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(
      statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, key, &keyLength, sizeof key, 38, Parameter::NoScale, false),
      VELQOR_OK);
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10924);
  EXPECT_STREQ(statement->m_error.getErrorText(), "Request packet too large (more than PACKETSIZELIMIT)");
  // The key is no number: its error, after the text's value was written.
  std::strcpy(key, "x1");
  keyLength = 2;
  textLength = 3;
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10427) << statement->m_error.getErrorText();
  std::strcpy(key, "2");
  keyLength = 1;
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), 1);
  EXPECT_EQ(firstText("SELECT COUNT(*) FROM SINGLE"), "1");
  EXPECT_EQ(firstText("SELECT V FROM SINGLE WHERE K = 2"), "vvv");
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

// A new cursor name shows in the SQL trace from level 4 on: the statement it
// names, then the name; the command info line names the cursor after it.
TEST_F(PreparedStatementTest, CursorNameIsTracedFromSqlLevelFour) {
  statement = std::make_unique<PreparedStatement>(*connection);
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  std::string traces[2];
  const char* const levels[2] = {"a3:F", "a4:F"};
  for (int i = 0; i < 2; ++i) {
    const std::string file = dir.file(std::to_string(i) + ".prt");
    tracer.getWriter().setFileName(file.c_str());
    tracer.setTraceOptions(levels[i]);
    ASSERT_EQ(statement->setCursorName("CURSOR_A", -3, VELQOR_StringEncodingType::Ascii), VELQOR_OK);
    ASSERT_EQ(statement->setCommandInfo("job.cpp", -3, 7), VELQOR_OK);
    if (ostream* os = tracer.getStream()) os->flush();
    tracer.flushTrace();
    tracer.setTraceOptions(nullptr);
    traces[i] = trace_test::readFile(file);
  }
  g_isAnyTracingEnabled = anyTracing;
  EXPECT_EQ(traces[0].find("::SET "), std::string::npos) << traces[0];
  mion::basic_ostringstream<char> address(mion::allocator::global_allocator());
  address << static_cast<const void*>(statement.get());
  const std::string named = std::string("\n::SET CURSOR NAME [") + address.str().c_str() + "]\nCURSOR_A\n";
  EXPECT_NE(traces[1].find(named), std::string::npos) << traces[1];
  EXPECT_NE(traces[1].find("\n::SET COMMAND INFO CURSOR_A "), std::string::npos) << traces[1];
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

// One prepared INSERT run row by row: each reply is read in one walk over its
// parts, and whatever a reply carries beyond the plain answer still takes
// effect, while a later plain reply leaves nothing of it behind.
TEST_F(PreparedStatementTest, SingleRowRepliesApplyEveryPartTheyCarry) {
  connect();
  run("CREATE TABLE SINGLE (A INTEGER)");
  connection->setAutoCommit(false, false);
  statement = prepared("INSERT INTO SINGLE VALUES (?)");
  int value = 0;
  std::int64_t indicator = 4;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &value, &indicator, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  const auto schema = [&] {
    const char* text = connection->m_currentschema.buffer();
    return std::string(text != nullptr ? text : "");
  };
  struct Case {
    const char* setting;  // SQL run before the execute, or null
    VELQOR_Retcode rc;
    int code;  // the statement's error afterwards
    Transaction::TransactionStatus state;
    std::uint64_t rollbacks;  // counted by the connection since the start
    std::int64_t workloadCpu;
    const char* schema;
    int isolation;
    bool locations;  // the topology of the reply came back (cleared before each execute)
  } cases[] = {
      {nullptr, VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 0, 0, "", 1, false},
      {"SET QESA FAULT 'warning code=1347 at=EXECUTE'", VELQOR_SUCCESS_WITH_INFO, 1347, Transaction::WRITE_TRANSACTION,
       0, 0, "", 1, false},
      {nullptr, VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 0, 0, "", 1, false},
      // Only the transaction flags tell of the rollback, which took the row back.
      {"SET QESA FAULT 'silent_rollback'", VELQOR_NOT_OK, -10999, Transaction::NO_TRANSACTION, 1, 0, "", 1, false},
      {nullptr, VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 1, 0, "", 1, false},
      {"SET QESA FAULT 'session_changes schema=OTHER isolation=2'", VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 1, 0,
       "OTHER", 2, true},
      {nullptr, VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 1, 0, "OTHER", 2, false},
      {"SET QESA WORKLOAD REPLAY ON", VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 1, 40, "OTHER", 2, false},
      {"SET QESA WORKLOAD REPLAY OFF", VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 1, 0, "OTHER", 2, false},
      {"SET QESA FAULT 'error code=301 text=\"unique\" at=EXECUTE'", VELQOR_NOT_OK, 301, Transaction::WRITE_TRANSACTION,
       1, 0, "OTHER", 2, false},
      {nullptr, VELQOR_OK, 0, Transaction::WRITE_TRANSACTION, 1, 0, "OTHER", 2, false},
  };
  const std::uint64_t rollbacks = connection->getCounter(VELQOR_ROLLBACKCOUNT);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting != nullptr ? c.setting : "plain");
    if (c.setting != nullptr) run(c.setting);
    connection->m_systemInfo.locations.clear();
    ++value;
    EXPECT_EQ(statement->execute(), c.rc) << statement->m_error.getErrorText();
    EXPECT_EQ(statement->m_error.getErrorCount() == 0 ? 0 : statement->m_error.getErrorCode(), c.code);
    EXPECT_EQ(connection->m_transaction.getState(), c.state);
    EXPECT_EQ(connection->getCounter(VELQOR_ROLLBACKCOUNT) - rollbacks, c.rollbacks);
    EXPECT_EQ(connection->m_workloadReplayContext.getCpuTime(), c.workloadCpu);
    EXPECT_EQ(schema(), c.schema);
    EXPECT_EQ(connection->getTransactionIsolation(), c.isolation);
    EXPECT_EQ(!connection->m_systemInfo.locations.empty(), c.locations);
  }
}

// Replies whose transaction flags have the same records but other values
// (a read transaction, then the INSERT's write transaction) each take effect:
// a reply is never read as the one before it.
TEST_F(PreparedStatementTest, TransactionFlagsThatChangeOnlyTheirValuesTakeEffect) {
  connect();
  run("CREATE TABLE FLAGS (A INTEGER)");
  connection->setAutoCommit(false, false);
  statement = prepared("INSERT INTO FLAGS VALUES (?)");
  int value = 0;
  std::int64_t indicator = 4;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &value, &indicator, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(connection->commit(), VELQOR_OK);
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
    run("SELECT COUNT(*) FROM FLAGS");
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::READ_TRANSACTION);
    ++value;
    ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
    run("SELECT COUNT(*) FROM FLAGS");
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
  }
}

// Every EXECUTE hands back the statement context of the session's latest
// reply and the durations of the previous exchange, and carries what its own
// inputs ask for now, whatever changed since the previous one: other
// statements (each reply a new context), client info and session variables
// (a part more, once), autocommit, holdability, query time-out and command
// info, a statement dropped in between (its id goes along), tracing switched
// on (the request is traced) and off again, the statement prepared anew (a
// new statement id).
TEST_F(PreparedStatementTest, EveryExecuteHandsBackTheLatestContextAndProfile) {
  using Communication::Protocol::PartKindEnum;
  connect();
  run("CREATE TABLE CONTEXT (A INTEGER)");
  run("CREATE TABLE CONTEXT2 (A INTEGER)");
  connection->setAutoCommit(true, false);
  statement = prepared("INSERT INTO CONTEXT VALUES (?)");
  statement->setHoldability(Statement::HOLD_CURSORS_NONE);
  int value = 0;
  std::int64_t indicator = 4;
  const auto bind = [&] {
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &value, &indicator, 4, 38, Parameter::NoScale, false),
              VELQOR_OK);
  };
  bind();
  run("SET QESA FAULT 'expect_context times=0'");
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  tracer.getWriter().setFileName(dir.file("context.prt").c_str());
  const bool anyTracing = g_isAnyTracingEnabled.load();
  const unsigned timeout = connection->m_queryTimeoutSupported ? 3600 : 0;
  const bool profile = connection->ignoresUnknownParts();
  mion::allocator& alloc = *connection->allocator;
  SessionVariableCacheDelta elsewhere;
  // The parts ahead of the parameters, in order.
  const auto parts = [&](bool clientInfo, bool drop, bool commandInfo) {
    std::string list = std::to_string(int(PartKindEnum::StatementContext));
    const auto add = [&](bool present, PartKindEnum kind) {
      if (present) list += "," + std::to_string(int(kind));
    };
    add(drop, PartKindEnum::DropStatementId);
    add(clientInfo, PartKindEnum::ClientInfo);
    add(profile, PartKindEnum::Profile);
    add(commandInfo, PartKindEnum::CommandInfo);
    add(true, PartKindEnum::StatementId);
    return list;
  };
  struct Step {
    const char* what;
    std::function<void()> between;
    bool clientInfo = false;
    bool drop = false;
    bool commandInfo = false;
    bool commit = true;
    int options = 0;
    unsigned timeout = 0;
  };
  const Step steps[] = {
      {"first", [] {}},
      {"unchanged", [] {}},
      {"new context", [&] { run("SELECT COUNT(*) FROM CONTEXT"); }},
      {"client info",
       [&] { connection->m_clientInfo.setProperty("APPLICATION", "context test", VELQOR_StringEncodingType::Ascii); },
       true},
      {"client info sent", [] {}},
      {"session variable",
       [&] {
         connection->m_sessionVariableCache.setVariableChangedInDeltas(
             mion::string("CONTEXT_VARIABLE", alloc), SessionVariableValue(mion::string("on", alloc), true, alloc),
             elsewhere);
       },
       true},
      {"autocommit off", [&] { connection->setAutoCommit(false, false); }, false, false, false, false},
      {"autocommit on", [&] { connection->setAutoCommit(true, false); }},
      {"holdability", [&] { statement->setHoldability(Statement::HOLD_CURSORS_OVER_COMMIT); }, false, false, false,
       true, 8},
      {"query time-out", [&] { statement->setQueryTimeout(3600); }, false, false, false, true, 8, timeout},
      {"command info", [&] { statement->setCommandInfo("context.cpp", -3, 42); }, false, false, true, true, 8, timeout},
      {"statement dropped", [&] { (void)prepared("INSERT INTO CONTEXT2 VALUES (?)"); }, false, true, true, true, 8,
       timeout},
      {"tracing on",
       [&] {
         tracer.setTraceOptions("a:F");
         g_isAnyTracingEnabled = true;
       },
       false, false, true, true, 8, timeout},
      {"traced, new context", [&] { run("SELECT COUNT(*) FROM CONTEXT"); }, false, false, true, true, 8, timeout},
      {"tracing off",
       [&] {
         tracer.setTraceOptions(nullptr);
         g_isAnyTracingEnabled = anyTracing;
       },
       false, false, true, true, 8, timeout},
      {"prepared anew",
       [&] {
         ASSERT_EQ(statement->prepare("INSERT INTO CONTEXT2 VALUES (?)", -3, VELQOR_StringEncodingType::UTF8),
                   VELQOR_OK);
         bind();
       },
       false, false, true, true, 8, timeout},
  };
  const auto currentId = [&] {
    const auto& ids = statement->getParseInfo()->getStatementIDs();
    std::string hex;
    for (int i = 0; !ids.empty() && i < 8; ++i) {
      static const char digits[] = "0123456789abcdef";
      hex += digits[ids[0].getID()[i] >> 4];
      hex += digits[ids[0].getID()[i] & 15];
    }
    return hex;
  };
  const std::string firstId = currentId();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string check =
        "SET QESA FAULT 'expect_request parts=" + parts(step.clientInfo, step.drop, step.commandInfo) +
        " commit=" + (step.commit ? "1" : "0") + " options=" + std::to_string(step.options) +
        " timeout=" + std::to_string(step.timeout) + (step.drop ? " drops=1" : "") + " id=";
    // Armed ahead of what it checks, which the request arming it would carry
    // else; a statement prepared anew has a new id only afterwards.
    const bool anew = std::string(step.what) == "prepared anew";
    if (!anew) run((check + currentId() + "'").c_str());
    step.between();
    if (anew) {
      EXPECT_NE(currentId(), firstId);
      run((check + currentId() + "'").c_str());
    }
    ++value;
    EXPECT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
    if (!step.commit) {
      EXPECT_EQ(connection->commit(), VELQOR_OK);
    }
  }
  tracer.setTraceOptions(nullptr);
  g_isAnyTracingEnabled = anyTracing;
  if (timeout != 0) {
    // The traced EXECUTEs wrote their requests' trace.
    std::ifstream in(dir.file("context.prt"));
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(trace.find("QUERY TIMEOUT: 3600"), std::string::npos);
  }
}

// The ODBC date, time and timestamp records reach DATE, TIME, TIMESTAMP,
// SECONDDATE and LONGDATE columns and read back exactly: the first day, the
// last Julian and first Gregorian day of the numbering, and the last instant
// each column holds.
TEST_F(PreparedStatementTest, DateAndTimeRecordsReadBackExactly) {
  connect();
  run("CREATE TABLE DT (K INTEGER, D DATE, T TIME, TS TIMESTAMP, SD SECONDDATE, LD LONGDATE)");
  struct Case {
    const char* column;
    VELQOR_HostType type;
    SQL_TIMESTAMP_STRUCT value;  // a date takes the first three fields, a time the next three
    const char* expected;
  };
  const Case cases[] = {
      {"D", VELQOR_HOSTTYPE_DATE, {1, 1, 1, 0, 0, 0, 0}, "0001-01-01"},
      {"D", VELQOR_HOSTTYPE_DATE, {1582, 10, 4, 0, 0, 0, 0}, "1582-10-04"},
      {"D", VELQOR_HOSTTYPE_DATE, {1582, 10, 15, 0, 0, 0, 0}, "1582-10-15"},
      {"D", VELQOR_HOSTTYPE_DATE, {9999, 12, 31, 0, 0, 0, 0}, "9999-12-31"},
      {"T", VELQOR_HOSTTYPE_TIME, {0, 0, 0, 0, 0, 0, 0}, "00:00:00"},
      {"T", VELQOR_HOSTTYPE_TIME, {0, 0, 0, 23, 59, 59, 0}, "23:59:59"},
      {"TS", VELQOR_HOSTTYPE_TIMESTAMP, {1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00.000000000"},
      {"TS", VELQOR_HOSTTYPE_TIMESTAMP, {1582, 10, 4, 12, 34, 56, 123456700}, "1582-10-04 12:34:56.123456700"},
      {"TS", VELQOR_HOSTTYPE_TIMESTAMP, {1582, 10, 15, 0, 0, 0, 100}, "1582-10-15 00:00:00.000000100"},
      {"TS", VELQOR_HOSTTYPE_TIMESTAMP, {9999, 12, 31, 23, 59, 59, 999999900}, "9999-12-31 23:59:59.999999900"},
      {"SD", VELQOR_HOSTTYPE_TIMESTAMP, {1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00"},
      {"SD", VELQOR_HOSTTYPE_TIMESTAMP, {1582, 10, 4, 23, 59, 59, 0}, "1582-10-04 23:59:59"},
      {"SD", VELQOR_HOSTTYPE_TIMESTAMP, {1582, 10, 15, 0, 0, 0, 0}, "1582-10-15 00:00:00"},
      {"SD", VELQOR_HOSTTYPE_TIMESTAMP, {9999, 12, 31, 23, 59, 59, 0}, "9999-12-31 23:59:59"},
      {"LD", VELQOR_HOSTTYPE_TIMESTAMP, {1, 1, 1, 0, 0, 0, 0}, "0001-01-01 00:00:00.000000000"},
      {"LD", VELQOR_HOSTTYPE_TIMESTAMP, {1582, 10, 4, 23, 59, 59, 999999900}, "1582-10-04 23:59:59.999999900"},
      {"LD", VELQOR_HOSTTYPE_TIMESTAMP, {1582, 10, 15, 0, 0, 0, 0}, "1582-10-15 00:00:00.000000000"},
      {"LD", VELQOR_HOSTTYPE_TIMESTAMP, {9999, 12, 31, 23, 59, 59, 999999900}, "9999-12-31 23:59:59.999999900"},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.expected);
    const std::string sql = std::string("INSERT INTO DT (K, ") + c.column + ") VALUES (?, ?)";
    statement = prepared(sql.c_str());
    int k = ++key;
    std::int64_t keyLength = 4;
    SQL_DATE_STRUCT date{c.value.year, c.value.month, c.value.day};
    SQL_TIME_STRUCT time{c.value.hour, c.value.minute, c.value.second};
    SQL_TIMESTAMP_STRUCT timestamp = c.value;
    const void* address = c.type == VELQOR_HOSTTYPE_DATE   ? static_cast<const void*>(&date)
                          : c.type == VELQOR_HOSTTYPE_TIME ? static_cast<const void*>(&time)
                                                           : static_cast<const void*>(&timestamp);
    std::int64_t length = c.type == VELQOR_HOSTTYPE_TIMESTAMP ? sizeof timestamp : sizeof date;
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &k, &keyLength, 4, 38, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, c.type, address, &length, length, 0, Parameter::NoScale, false), VELQOR_OK);
    ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
    statement.reset();

    EXPECT_EQ(firstText(std::string("SELECT ") + c.column + " FROM DT WHERE K = " + std::to_string(key)), c.expected);
  }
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

// A packed DECIMAL of the digits YYYYMMDDHHMMSS bound for date and time
// columns: taken by statements prepared in the SQL mode ZYRCL, refused by
// those prepared before it. The server describes DATE and TIME as DAYDATE and
// SECONDTIME (data format version 8), which refuse it; TIMESTAMP, SECONDDATE
// and LONGDATE take it.
TEST_F(PreparedStatementTest, DecimalDigitsIntoDateAndTimeColumns) {
  connect();
  run("CREATE TABLE DD (K INTEGER, D DATE, T TIME, TS TIMESTAMP, SD SECONDDATE, LD LONGDATE)");
  // 2023-01-15 12:30:45 as DECIMAL(15,0).
  const unsigned char packed[8] = {0x02, 0x02, 0x30, 0x11, 0x51, 0x23, 0x04, 0x5C};
  std::int64_t word = 0x40000F00;
  std::int64_t keyLength = 4;
  int key = 1;
  auto insert = [&](PreparedStatement& s) {
    EXPECT_EQ(s.bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, &keyLength, 4, 38, Parameter::NoScale, false), VELQOR_OK);
    EXPECT_EQ(s.bindParameter(2, VELQOR_HOSTTYPE_DECIMAL, packed, &word, 8, 15, 0, false), VELQOR_OK);
    return s.executeBatchSelector();
  };
  std::unique_ptr<PreparedStatement> before = prepared("INSERT INTO DD (K, TS) VALUES (?, ?)");
  connection->setSQLMode(6);
  struct Case {
    const char* column;
    const char* refusedAs;  // null: taken
  };
  for (const Case& c :
       {Case{"D", "DAYDATE"}, Case{"T", "SECONDTIME"}, Case{"TS", nullptr}, Case{"SD", nullptr}, Case{"LD", nullptr}}) {
    SCOPED_TRACE(c.column);
    statement = prepared((std::string("INSERT INTO DD (K, ") + c.column + ") VALUES (?, ?)").c_str());
    if (c.refusedAs != nullptr) {
      EXPECT_EQ(insert(*statement), VELQOR_NOT_OK);
      EXPECT_EQ(std::string(statement->m_error.getErrorText()),
                std::string("Conversion not supported for parameter/column (2), source type DECIMAL and target type ") +
                    c.refusedAs);
    } else {
      ASSERT_EQ(insert(*statement), VELQOR_OK) << statement->m_error.getErrorText();
      ++key;
    }
  }
  EXPECT_EQ(insert(*before), VELQOR_NOT_OK);
  EXPECT_EQ(before->m_error.getErrorCode(), -10404) << before->m_error.getErrorText();
  connection->setSQLMode(2);

  Statement query(*connection);
  ASSERT_EQ(query.execute("SELECT TS, SD, LD FROM DD ORDER BY K", Statement::NullTerminated,
                          VELQOR_StringEncodingType::UTF8, false, false),
            VELQOR_OK)
      << query.m_error.getErrorText();
  ResultSet* rs = query.getResultSet();
  ASSERT_NE(rs, nullptr);
  const char* expected[] = {"2023-01-15 12:30:45.000000000", "2023-01-15 12:30:45", "2023-01-15 12:30:45.000000000"};
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(rs->next(), VELQOR_OK);
    char text[64] = {};
    std::int64_t textLength = 0;
    ASSERT_EQ(
        rs->getRowSet().getObject(row + 1, text, 64, VELQOR_HOSTTYPE_ASCII, &textLength, true, nullptr, -1, false),
        VELQOR_OK);
    EXPECT_STREQ(text, expected[row]);
  }
  EXPECT_EQ(rs->next(), VELQOR_NO_DATA_FOUND);
}

}  // namespace

namespace {

// The columns of a prepared query before any execute; none for an INSERT
// (and no error); error 64 before a prepare.
TEST_F(PreparedStatementTest, ResultSetMetaDataOfThePreparedText) {
  connect();
  run("CREATE TABLE meta (id INTEGER NOT NULL, name NVARCHAR(20), price DECIMAL(10, 2))");
  statement = prepared("SELECT id, name AS label, price FROM meta");
  ResultSetMetaData* columns = statement->getResultSetMetaData();
  ASSERT_NE(columns, nullptr) << statement->m_error.getErrorText();
  EXPECT_EQ(columns->getColumnCount(), 3);
  char name[32];
  long long length = 0;
  ASSERT_EQ(columns->getColumnLabelName(2, name, VELQOR_StringEncodingType::Ascii, sizeof name, &length), VELQOR_OK);
  EXPECT_EQ(std::string(name), "label");
  EXPECT_EQ(columns->getColumnType(1), VELQOR_SQLTYPE_INT);
  EXPECT_EQ(columns->getScale(3), 2);
  EXPECT_EQ(columns->getColumnType(4), VELQOR_SQLTYPE_UNKNOWN);

  std::unique_ptr<PreparedStatement> insert = prepared("INSERT INTO meta VALUES (?, ?, ?)");
  EXPECT_EQ(insert->getResultSetMetaData(), nullptr);
  EXPECT_EQ(insert->m_error.getErrorCount(), 0u);

  PreparedStatement unprepared(*connection);
  EXPECT_EQ(unprepared.getResultSetMetaData(), nullptr);
  EXPECT_EQ(std::string(unprepared.m_error.getErrorText()), "Invalid command state (No prepared SQL command)");
}

// What a prepare counts and traces: a miss sends a PREPARE, a cached text is
// a hit with nothing sent; a batch counts the bytes of its parameter rows; a
// prepare whose session was lost is repeated on the re-established one (the
// PREPARE asks to be repeated at READ COMMITTED) instead of taking the
// connection down.
TEST_F(PreparedStatementTest, PrepareCountsAndTracesItsPasses) {
  connect("10");
  run("CREATE TABLE K (A INTEGER)");
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  tracer.getWriter().setFileName(dir.file("prepare.prt").c_str());
  tracer.setTraceOptions("a:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);

  const std::uint64_t preparedStatements = connection->getCounter(VELQOR_PREPAREDSTATEMENTCOUNT);
  const std::uint64_t statements = connection->getCounter(VELQOR_STATEMENTCOUNT);
  PreparedStatement* made = connection->createPreparedStatement();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(connection->getCounter(VELQOR_PREPAREDSTATEMENTCOUNT), preparedStatements + 1);
  EXPECT_EQ(connection->getCounter(VELQOR_STATEMENTCOUNT), statements);
  connection->releaseStatement(made);

  const char* sql = "INSERT INTO K VALUES (?)";
  auto first = prepared(sql);
  EXPECT_EQ(first->getCounter(VELQOR_PREPARECOUNT), 1u);
  EXPECT_EQ(first->getCounter(VELQOR_PARSINFOMISSCOUNT), 1u);
  EXPECT_EQ(first->getCounter(VELQOR_PARSEINFOHITCOUNT), 0u);
  ASSERT_EQ(first->prepare(sql, -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  EXPECT_EQ(first->getCounter(VELQOR_PREPARECOUNT), 2u);
  EXPECT_EQ(first->getCounter(VELQOR_PARSINFOMISSCOUNT), 1u);
  EXPECT_EQ(first->getCounter(VELQOR_PARSEINFOHITCOUNT), 1u);

  std::int32_t values[3] = {1, 2, 3};
  ASSERT_EQ(first->bindParameter(1, VELQOR_HOSTTYPE_INT4, values, nullptr, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(first->execute(), VELQOR_OK) << first->m_error.getErrorText();
  EXPECT_EQ(first->getCounter(VELQOR_DATAWRITESIZE), 0u);  // a single row is no batch
  ASSERT_EQ(first->setRowArraySize(3), VELQOR_OK);
  ASSERT_EQ(first->executeBatchSelector(), VELQOR_OK) << first->m_error.getErrorText();
  // Three INTEGER values: a type code and four bytes each.
  EXPECT_EQ(first->getCounter(VELQOR_DATAWRITESIZE), 15u);
  ASSERT_EQ(connection->commit(), VELQOR_OK);  // no write transaction: a lost session may be re-established

  // The session's send side goes: the PREPARE fails and goes again on a new session.
  const int primary = connection->getPrimaryConnection();
  ASSERT_GT(qesa::test::shutDownSendSide(server.port()), 0);
  auto second = std::make_unique<PreparedStatement>(*connection);
  EXPECT_EQ(second->prepare("SELECT A FROM K", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
      << second->m_error.getErrorText();
  EXPECT_FALSE(connection->isClosed());
  EXPECT_NE(connection->getPrimaryConnection(), primary);
  EXPECT_EQ(second->getCounter(VELQOR_PARSINFOMISSCOUNT), 2u);

  tracer.flushTrace();
  tracer.setTraceOptions(nullptr);
  g_isAnyTracingEnabled = anyTracing;
  const std::string trace = trace_test::readFile(dir.file("prepare.prt"));
  EXPECT_EQ(trace_test::countOf(trace, "\n::PREPARE "), 3u) << trace;
  EXPECT_NE(trace.find("SQL COMMAND: INSERT INTO K VALUES (?)\nENCODING   : "), std::string::npos) << trace;
  EXPECT_EQ(trace_test::countOf(trace, "::RECONNECT ERROR CLEARED - PreparedStatement::prepare - [RECONNECTED] "), 1u)
      << trace;
}

// The expected lines appear in the trace in this order, each after the one before.
void expectInOrder(const std::string& trace, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = trace.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": [" << line << "]\n" << trace;
    at = found + line.size();
  }
}

// The SQL trace of prepared executes in a file: a single row, a batch with a
// failing row, a row whose value the application gives at execute time and
// a query that goes again after its session was lost.
class PreparedExecuteTraceTest : public PreparedStatementTest {
 protected:
  void SetUp() override {
    connect();
    tracer.getWriter().setFileName(dir.file("execute.prt").c_str());
    tracer.setTraceOptions("a:d:F");
    anyTracing = g_isAnyTracingEnabled.exchange(true);
  }
  void TearDown() override {
    tracer.setTraceOptions(nullptr);
    g_isAnyTracingEnabled = anyTracing;
  }
  std::string trace() {
    // The lines after the last call's exit are still in the thread's stream.
    if (ostream* os = tracer.getStream()) os->flush();
    tracer.flushTrace();
    return trace_test::readFile(dir.file("execute.prt"));
  }

  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  bool anyTracing = false;
};

TEST_F(PreparedExecuteTraceTest, SingleRowAndBatchWriteTheirLinesInOrder) {
  run("CREATE TABLE KT (A INTEGER PRIMARY KEY)");
  connection->setAutoCommit(true, false);  // a batch that commits never splits
  auto insert = prepared("INSERT INTO KT VALUES (?)");
  std::int32_t values[3] = {1, 2, 1};
  std::int64_t lengths[3] = {4, 4, 4};
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, values, lengths, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(insert->executeBatchSelector(), VELQOR_OK) << insert->m_error.getErrorText();
  // The third row repeats the key of the first.
  ASSERT_EQ(insert->setRowArraySize(3), VELQOR_OK);
  values[0] = 2;
  values[1] = 3;
  EXPECT_EQ(insert->executeBatchSelector(), VELQOR_NOT_OK);
  EXPECT_EQ(insert->getRowStatus()[2], PreparedStatement::ExecuteFailedStatus);

  const std::string text = trace();
  expectInOrder(text, {
                          // the single row
                          "onlyPutTableParameters=0\n",
                          "\n::EXECUTE WITH COMMIT ",
                          "SQL COMMAND : INSERT INTO KT VALUES (?)\nENCODING    : ",
                          "STATEMENTID    : STATEMENT[",
                          "INPUT PARAMETERS\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n",
                          "1     INT4 ",
                          // the batch
                          "\n::EXECUTE BATCH WITH COMMIT ",
                          "BATCH SIZE: 3\n",
                          "STATEMENT ID: STATEMENT[",
                          "SQL COMMAND: INSERT INTO KT VALUES (?)\n",
                          "inputcursor=0\nfirstrecord=0\nstartindex=0\n",
                          "INPUT PARAMETERS:\nAPPLICATION\n",
                          "ROWNO: 1\n",
                          "ROWNO: 3\n",
                          "datapart.getArgumentCount()=3\n",
                          "inputcursor=3\nfirstrecord=0\nlobtruncated=0\nrowsinrequest=3\n",
                          "AFFECTED BATCH ROW 3 : VELQOR_EXECUTE_FAILED\n",
                      });
  EXPECT_EQ(text.find("AFFECTED BATCH ROW 1 "), std::string::npos) << text;
  EXPECT_EQ(trace_test::countOf(text, "datapart.getArgumentCount()="), 1u) << text;  // not for the single row
}

// A binding whose last row is a LOB (bound by address) names that row of a
// batch in the trace, before its values.
TEST_F(PreparedExecuteTraceTest, TheLastRowOfABindingWithALOBLastRowIsNamed) {
  run("CREATE TABLE KL (A INTEGER)");
  connection->setAutoCommit(true, false);
  auto insert = prepared("INSERT INTO KL VALUES (?)");
  std::int32_t values[2] = {1, 2};
  void* addresses[2] = {&values[0], &values[1]};
  std::int64_t lengths[2] = {4, 4};
  ASSERT_EQ(insert->bindParameterAddr(1, VELQOR_HOSTTYPE_INT4, addresses, lengths, 4, false, true), VELQOR_OK);
  ASSERT_EQ(insert->setRowArraySize(2), VELQOR_OK);
  ASSERT_EQ(insert->executeBatchSelector(), VELQOR_OK) << insert->m_error.getErrorText();

  const std::string text = trace();
  expectInOrder(text, {
                          "ROWNO: 1\n",
                          "ROWNO: 2\n",
                          "this is the last row and its data type is LOB\n",
                          "1     INT4 ",
                          "datapart.getArgumentCount()=2\n",
                          "inputcursor=2\nfirstrecord=0\nlobtruncated=0\nrowsinrequest=2\n",
                      });
  EXPECT_EQ(trace_test::countOf(text, "this is the last row and its data type is LOB\n"), 1u) << text;
}

// Row numbers of a batch in the trace: the first row, every tenth, the row at
// the request's row limit and the last; each request's filling starts with its
// debug lines, also where a row's value is given at execute time (the filling
// goes on after that value from the parameter behind it).
TEST_F(PreparedExecuteTraceTest, BatchRowsAreNumberedAtTheTenthsTheRequestLimitAndTheEnd) {
  run("CREATE TABLE KN (A INTEGER, B VARCHAR(10))");
  connection->setAutoCommit(true, false);
  struct Case {
    std::uint64_t rows;
    std::int32_t limit;      // rows a request may hold
    std::int64_t atExecute;  // the row whose B is given at execute time, -1: none
    const char* numbered;    // the "ROWNO: " numbers
    const char* fills;       // inputcursor/firstrecord/startindex of each filling
  };
  const Case cases[] = {
      {25, 7, -1, "1 7 10 20 25", "0/0/0 7/7/0 14/14/0 21/21/0"},
      {12, 10, -1, "1 10 12", "0/0/0 10/10/0"},
      {3, 4, -1, "1 3", "0/0/0"},
      // 11: the putData trace names the row its value is for.
      {12, 10, 10, "1 10 11 12", "0/0/0 10/10/0 10/10/2"},
  };
  const std::regex rowNumber("ROWNO: (\\d+)\n");
  const std::regex filling("inputcursor=(\\d+)\nfirstrecord=(\\d+)\nstartindex=(\\d+)\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.limit) + " a request");
    connection->m_maxBatchRows = c.limit;
    const std::size_t before = trace().size();
    auto insert = prepared("INSERT INTO KN VALUES (?, ?)");
    std::vector<std::int32_t> a(c.rows, 7);
    std::vector<std::int64_t> aLengths(c.rows, 4), bLengths(c.rows, 1);
    std::vector<char> b(c.rows * 10, 'b');
    if (c.atExecute >= 0) bLengths[std::size_t(c.atExecute)] = Parameter::DataAtExecute;
    ASSERT_EQ(
        insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, a.data(), aLengths.data(), 4, 38, Parameter::NoScale, false),
        VELQOR_OK);
    ASSERT_EQ(
        insert->bindParameter(2, VELQOR_HOSTTYPE_ASCII, b.data(), bLengths.data(), 10, 38, Parameter::NoScale, false),
        VELQOR_OK);
    ASSERT_EQ(insert->setRowArraySize(c.rows), VELQOR_OK);
    VELQOR_Retcode rc = insert->executeBatchSelector();
    if (c.atExecute >= 0) {
      ASSERT_EQ(rc, VELQOR_NEED_DATA) << insert->m_error.getErrorText();
      short index = 0;
      void* address = nullptr;
      ASSERT_EQ(insert->nextParameter(index, address), VELQOR_NEED_DATA);
      std::int64_t length = 2;
      ASSERT_EQ(insert->putData(const_cast<char*>("xy"), &length), VELQOR_OK);
      rc = insert->nextParameter(index, address);
    }
    ASSERT_EQ(rc, VELQOR_OK) << insert->m_error.getErrorText();

    const std::string text = trace().substr(before);
    std::string numbered, fills;
    for (std::sregex_iterator m(text.begin(), text.end(), rowNumber), end; m != end; ++m) {
      numbered += (numbered.empty() ? "" : " ") + (*m)[1].str();
    }
    for (std::sregex_iterator m(text.begin(), text.end(), filling), end; m != end; ++m) {
      fills += (fills.empty() ? "" : " ") + (*m)[1].str() + "/" + (*m)[2].str() + "/" + (*m)[3].str();
    }
    EXPECT_EQ(numbered, c.numbered) << text;
    EXPECT_EQ(fills, c.fills) << text;
  }
}

// A binding whose last row may be a LOB: when it is bound as binary, every
// answered request of the batch says that its locators are looked for.
TEST_F(PreparedExecuteTraceTest, AnsweredRequestsLookForTheLocatorsOfABinaryLastRow) {
  run("CREATE TABLE KB (A INTEGER, B VARBINARY(8))");
  connection->setAutoCommit(true, false);
  constexpr const char* LooksForLocators =
      "last row might have been converted to LOB from Binary. try to find locator ids in WriteLOBReply and set them "
      "to opened WriteLOBs\n";
  struct Case {
    VELQOR_HostType type;
    std::int32_t limit;
    std::size_t lines;
  };
  for (const Case& c : {Case{VELQOR_HOSTTYPE_BINARY, 100, 1}, Case{VELQOR_HOSTTYPE_BINARY, 2, 2},
                        Case{VELQOR_HOSTTYPE_ASCII, 100, 0}}) {
    SCOPED_TRACE(std::to_string(int(c.type)) + ", " + std::to_string(c.limit) + " a request");
    connection->m_maxBatchRows = c.limit;
    const std::size_t before = trace().size();
    auto insert = prepared("INSERT INTO KB VALUES (?, ?)");
    std::int32_t a[3] = {1, 2, 3};
    std::int64_t aLengths[3] = {4, 4, 4}, bLengths[3] = {2, 2, 2};
    char bytes[3][2] = {{'a', 'b'}, {'c', 'd'}, {'e', 'f'}};
    void* addresses[3] = {bytes[0], bytes[1], bytes[2]};
    ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, a, aLengths, 4, 38, Parameter::NoScale, false), VELQOR_OK);
    ASSERT_EQ(insert->bindParameterAddr(2, c.type, addresses, bLengths, 2, false, true), VELQOR_OK);
    ASSERT_EQ(insert->setRowArraySize(3), VELQOR_OK);
    ASSERT_EQ(insert->executeBatchSelector(), VELQOR_OK) << insert->m_error.getErrorText();
    const std::string text = trace().substr(before);
    EXPECT_EQ(trace_test::countOf(text, LooksForLocators), c.lines) << text;
    if (c.lines != 0) expectInOrder(text, {"rowsinrequest=", LooksForLocators});
  }
}

TEST_F(PreparedExecuteTraceTest, DataAtExecuteTracesTheRowItWaitsFor) {
  run("CREATE TABLE KD (A INTEGER, B VARCHAR(10))");
  connection->setAutoCommit(true, false);
  auto insert = prepared("INSERT INTO KD VALUES (?, ?)");
  std::int32_t a = 7;
  char b[10] = "x";
  std::int64_t lengths[2] = {4, -2};
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &a, &lengths[0], 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(insert->bindParameter(2, VELQOR_HOSTTYPE_ASCII, b, &lengths[1], 10, 38, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(insert->execute(), VELQOR_NEED_DATA);
  // Refused while the data is awaited; the flags are traced all the same.
  EXPECT_EQ(insert->clearParameters(false, true), VELQOR_NOT_OK);

  const std::string text = trace();
  expectInOrder(text, {
                          "\n::EXECUTE WITH COMMIT ",
                          "SQL COMMAND : INSERT INTO KD VALUES (?, ?)\n",
                          "STATEMENTID    : STATEMENT[",
                          "INDEX TYPE       AT LENGTH        INDICATOR     DATA\n",
                          "2     ASCII",
                          "DATA AT EXEC\n",
                          "unbind=0\ncloselobs=1\n",
                      });
  // Nothing was converted yet: the value of parameter 1 is not traced (its binding is, before the execute).
  EXPECT_EQ(text.find("1     INT4 ", text.find("\n::EXECUTE WITH COMMIT ")), std::string::npos) << text;
}

// Each call writes its line into the SQL trace, found in what that call
// wrote: the binders with the binding row (a refused column binding too),
// the result set's accessors, LOB handles (made, read as a number, written in
// the bound type and in another encoding) and the values of a batch given at
// execute time, which say whether they complete their row.
TEST_F(PreparedExecuteTraceTest, CallsWriteTheirLines) {
  run("CREATE TABLE KC (A INTEGER, B BLOB, C NCLOB)");
  run("INSERT INTO KC VALUES (1, zeroblob(3), 'c')");
  run("CREATE TABLE KE (A INTEGER, B VARCHAR(10), C VARCHAR(10))");
  // LOB handles write within the transaction of their execute.
  connection->setAutoCommit(false, false);
  auto query = prepared("SELECT A, B FROM KC");
  ASSERT_EQ(query->execute(), VELQOR_OK) << query->m_error.getErrorText();
  ResultSet* rs = query->getResultSet();
  ASSERT_NE(rs, nullptr);
  ASSERT_EQ(rs->next(), VELQOR_OK);
  auto insert = prepared("INSERT INTO KC VALUES (?, ?, ?)");
  auto atExecute = prepared("INSERT INTO KE VALUES (?, ?, ?)");

  std::int32_t values[2] = {1, 2};
  std::int64_t lengths[2] = {4, 4};
  void* addresses[2] = {&values[0], &values[1]};
  LOBData handles[2] = {};
  std::int64_t handleIndicators[2] = {0, 0};
  std::int64_t dataAtExecute[2] = {Parameter::DataAtExecute, Parameter::DataAtExecute};
  char text[2][10] = {};
  LOBData read = {};
  std::int64_t indicator = 0;
  std::int64_t two = 2;
  // The values of both rows, one at a time, until the batch has run.
  auto giveValues = [&] {
    ASSERT_EQ(atExecute->executeBatchSelector(), VELQOR_NEED_DATA) << atExecute->m_error.getErrorText();
    short index = 0;
    void* address = nullptr;
    VELQOR_Retcode rc = atExecute->nextParameter(index, address);
    for (int given = 0; rc == VELQOR_NEED_DATA && given < 4; ++given) {
      ASSERT_EQ(atExecute->putData(const_cast<char*>("xy"), &two), VELQOR_OK) << atExecute->m_error.getErrorText();
      rc = atExecute->nextParameter(index, address);
    }
    EXPECT_EQ(rc, VELQOR_OK) << atExecute->m_error.getErrorText();
  };
  const char* const Header = "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION\n";
  struct Step {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> lines;
  };
  const Step steps[] = {
      {"bind a parameter",
       [&] {
         EXPECT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, values, lengths, 4, 38, Parameter::NoScale, false),
                   VELQOR_OK);
       },
       {"\n::BIND PARAMETER ", "[", "]\n", Header, "1     INT4 "}},
      {"bind a parameter by address",
       [&] {
         EXPECT_EQ(insert->bindParameterAddr(1, VELQOR_HOSTTYPE_INT4, addresses, lengths, 4, false, false), VELQOR_OK);
       },
       {"\n::BIND PARAMETER ADDR ", " [", "]\n", Header, "1     INT4 "}},
      {"bind a column",
       [&] { EXPECT_EQ(rs->bindColumn(1, VELQOR_HOSTTYPE_INT4, values, lengths, nullptr, 4, false), VELQOR_OK); },
       {"\n::BIND COLUMN ", " [", "]\n", Header, "1     INT4 "}},
      {"bind column 0",
       [&] { EXPECT_EQ(rs->bindColumn(0, VELQOR_HOSTTYPE_INT4, values, lengths, nullptr, 4, false), VELQOR_NOT_OK); },
       {"\n::BIND COLUMN ", Header, "0     INT4 "}},
      {"set the row-set size",
       [&] { EXPECT_EQ(rs->setRowSetSize(2), VELQOR_OK); },
       {"\n::SET ROWSET SIZE ", "]\nSIZE:2\n"}},
      {"ask the row-set size", [&] { EXPECT_EQ(rs->getRowSetSize(), 2u); }, {"\n::GET ROWSET SIZE ", "]\nSIZE:2\n"}},
      {"ask the result count", [&] { (void)rs->getResultCount(); }, {"\n::GET RESULT COUNT ", "]\nCOUNT:"}},
      {"ask the workload replay context",
       [&] { (void)rs->getWorkloadReplayContext(); },
       {"\n::GET WORKLOAD REPLAY CONTEXT ", "]\n"}},
      {"read a LOB as a handle",
       [&] {
         EXPECT_EQ(rs->getRowSet().getObject(2, &read, sizeof read, VELQOR_HOSTTYPE_BLOB, &indicator, false, nullptr,
                                             -1, false),
                   VELQOR_OK)
             << rs->m_error.getErrorText();
       },
       {"lob=COLUMN=2 ROW=1 LOCATOR=LOCATOR["}},
      {"read binary LOB data as text",
       [&] {
         EXPECT_EQ(rs->getRowSet().getObject(2, text[0], sizeof text[0], VELQOR_HOSTTYPE_ASCII, &indicator, true,
                                             nullptr, -1, false),
                   VELQOR_NOT_OK);
       },
       {"SOURCE DATA: ***NOT IMPLEMENTED***\n"}},
      {"execute with LOB handles",
       [&] {
         ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, values, lengths, 4, 38, Parameter::NoScale, false),
                   VELQOR_OK);
         ASSERT_EQ(insert->bindParameter(2, VELQOR_HOSTTYPE_BLOB, &handles[0], &handleIndicators[0], 16, 38,
                                         Parameter::NoScale, false),
                   VELQOR_OK);
         ASSERT_EQ(insert->bindParameter(3, VELQOR_HOSTTYPE_UTF8_CLOB, &handles[1], &handleIndicators[1], 16, 38,
                                         Parameter::NoScale, false),
                   VELQOR_OK);
         ASSERT_EQ(insert->execute(), VELQOR_OK) << insert->m_error.getErrorText();
         ASSERT_NE(handles[0].lob, nullptr);
         ASSERT_NE(handles[1].lob, nullptr);
       },
       {"\n::BIND PARAMETER ", "3     UTF8 CLOB"}},
      {"a piece in the bound type",
       [&] { EXPECT_EQ(handles[0].lob->putData("ab", &two), VELQOR_OK); },
       {"\n::LOB PUTDATA ["}},
      {"a piece in an encoding",
       [&] {
         EXPECT_EQ(handles[1].lob->putData("cd", &two, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
             << insert->m_error.getErrorText();
       },
       {"\n::LOB PUTDATA (ENCODED STRING) ["}},
      {"close the handles",
       [&] {
         EXPECT_EQ(handles[0].lob->closeHandle(), VELQOR_OK) << insert->m_error.getErrorText();
         EXPECT_EQ(handles[1].lob->closeHandle(), VELQOR_OK) << insert->m_error.getErrorText();
       },
       {"\n::LOB CLOSE [", "\n::LOB CLOSE ["}},
      {"a batch whose values come at execute time",
       [&] {
         ASSERT_EQ(atExecute->bindParameter(1, VELQOR_HOSTTYPE_INT4, values, lengths, 4, 38, Parameter::NoScale, false),
                   VELQOR_OK);
         for (unsigned i = 2; i <= 3; ++i) {
           ASSERT_EQ(atExecute->bindParameter(i, VELQOR_HOSTTYPE_ASCII, text[i - 2], dataAtExecute, 10, 38,
                                              Parameter::NoScale, false),
                     VELQOR_OK);
         }
         ASSERT_EQ(atExecute->setRowArraySize(2), VELQOR_OK);
         giveValues();
       },
       {"last=false\n", "last=true\n", "last=false\n", "last=true\n"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const std::size_t before = trace().size();
    step.call();
    expectInOrder(trace().substr(before), step.lines);
  }
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  EXPECT_EQ(firstText("SELECT COUNT(*) FROM KE WHERE B = 'xy' AND C = 'xy'"), "2");
  EXPECT_EQ(firstText("SELECT hex(B) || C FROM KC WHERE A = 1 AND B <> zeroblob(3)"), "6162cd");
}

// A statement prepared again on a new session whose PREPARE says the session
// was re-established goes once more; the trace names the step.
TEST_F(PreparedExecuteTraceTest, StatementPreparedAgainOnALostSessionIsTraced) {
  run("CREATE TABLE KQ (A INTEGER)");
  auto insert = prepared("INSERT INTO KQ VALUES (?)");
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  // A new session, on which the insert has no statement yet.
  ASSERT_GT(qesa::test::shutDownSendSide(server.port()), 0);
  auto other = prepared("SELECT A FROM KQ");
  run("SET QESA FAULT 'error at=PREPARE code=-10108 text=\"session re-established\"'");
  std::int32_t value = 4;
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &value, &length, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  const std::size_t before = trace().size();
  EXPECT_EQ(insert->execute(), VELQOR_OK) << insert->m_error.getErrorText();
  const std::string text = trace().substr(before);
  EXPECT_EQ(trace_test::countOf(
                text, "::RECONNECT CONTEXT - PreparedStatement::selectStatementId - [NO WRITE TRANS], REPREPARING... "),
            1u)
      << text;
  EXPECT_EQ(firstText("SELECT A FROM KQ"), "4");
}

// The reply of a FETCHNEXT sent ahead and collected by another request is
// taken from the cache by the next chunk, released when the result closes,
// and its error handed on when the server refused it.
TEST_F(PreparedExecuteTraceTest, CachedPrefetchRepliesAreTraced) {
  run("CREATE TABLE KP (A INTEGER)");
  connection->setAutoCommit(true, false);
  {
    auto fill = prepared("INSERT INTO KP VALUES (?)");
    std::vector<std::int32_t> rows(400);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::int32_t(i + 1);
    ASSERT_EQ(fill->bindParameter(1, VELQOR_HOSTTYPE_INT4, rows.data(), nullptr, 4, 38, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(fill->setRowArraySize(rows.size()), VELQOR_OK);
    ASSERT_EQ(fill->executeBatchSelector(), VELQOR_OK) << fill->m_error.getErrorText();
  }
  auto query = prepared("SELECT A FROM KP ORDER BY A");
  // Moves until the result holds a prefetch, or the rows run out.
  auto moveUntil = [](ResultSet& rs, bool holding) {
    for (int moves = 0; moves < 400 && rs.getPrefetch().holdsAnything() != holding; ++moves) {
      if (rs.next() != VELQOR_OK) return false;
    }
    return rs.getPrefetch().holdsAnything() == holding;
  };
  struct Case {
    const char* name;
    bool refused;  // the server refuses the FETCHNEXT sent ahead
    bool readOn;   // the next chunk is read; else the result closes
    const char* line;
  };
  const Case cases[] = {
      {"read from the cache", false, true, "GETTING CACHED PREFETCH REPLY\n"},
      {"closed with a cached reply", false, false, "RELEASING CACHED PREFETCH REPLY\n"},
      {"the cached refusal", true, true, "GETTING CACHED PREFETCH REPLY ERROR "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(query->execute(), VELQOR_OK) << query->m_error.getErrorText();
    ResultSet* rs = query->getResultSet();
    ASSERT_NE(rs, nullptr);
    ASSERT_EQ(rs->setFetchSize(100), VELQOR_OK);
    if (c.refused) run("SET QESA FAULT 'error at=FETCHNEXT skip=1 code=1 text=\"refused\"'");
    ASSERT_TRUE(moveUntil(*rs, true));
    const std::size_t before = trace().size();
    // Another request collects the reply first.
    run("DELETE FROM KP WHERE A = 0");
    if (c.readOn) {
      const bool taken = moveUntil(*rs, false);
      EXPECT_EQ(taken, !c.refused);
    } else {
      rs->close();
    }
    const std::string text = trace().substr(before);
    EXPECT_EQ(trace_test::countOf(text, c.line), 1u) << text;
  }
}

// A query whose session went away after the commit (READ COMMITTED) runs
// again on the re-established session, prepared there first.
// Untraced executes skip their trace steps inline; a trace switched on
// between executes shows every step's lines again, and switched off writes
// nothing more.
TEST_F(PreparedExecuteTraceTest, TracingSwitchedOnBetweenExecutesShowsEveryStep) {
  run("CREATE TABLE KS (A INTEGER)");
  auto insert = prepared("INSERT INTO KS VALUES (?)");
  std::int32_t value = 1;
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &value, &length, 4, 38, Parameter::NoScale, false),
            VELQOR_OK);
  // What the public statement asks after each execute.
  auto executeAndAsk = [&] {
    ASSERT_EQ(insert->executeBatchSelector(false), VELQOR_OK) << insert->m_error.getErrorText();
    EXPECT_FALSE(insert->isQuery());
    EXPECT_EQ(insert->getRowsAffected(), 1);
    EXPECT_EQ(insert->applicationCheckError().getErrorCount(), 0u);
    ++value;
  };
  auto switchTrace = [&](const char* options) {
    tracer.setTraceOptions(options);
    g_isAnyTracingEnabled = options != nullptr;
  };
  const std::vector<std::string> steps = {
      "\n::EXECUTE ",
      "SERVER STATISTICS RESET OF [",
      ">ConnectionItem::clearError",
      "clearResultSet=1\n",
      "SQL COMMAND : INSERT INTO KS VALUES (?)\n",
      "<=false\n",
      "\n::GET ROWS AFFECTED [",
      "ROWS: 1\n",
  };
  // Each step's line is written by the traced execute alone.
  auto expectOnce = [&](const std::string& text) {
    expectInOrder(text, steps);
    for (const char* line :
         {"\n::EXECUTE ", "SERVER STATISTICS RESET OF [", "clearResultSet=1\n", "\n::GET ROWS AFFECTED ["}) {
      EXPECT_EQ(trace_test::countOf(text, line), 1u) << line << "\n" << text;
    }
  };
  switchTrace(nullptr);
  executeAndAsk();
  switchTrace("a:d:F");
  executeAndAsk();
  const std::string traced = trace();
  expectOnce(traced);
  switchTrace(nullptr);
  executeAndAsk();
  expectOnce(trace());
}

TEST_F(PreparedExecuteTraceTest, QueryAfterALostSessionTracesItsRecovery) {
  run("CREATE TABLE KR (A INTEGER)");
  run("INSERT INTO KR VALUES (5)");
  ASSERT_EQ(connection->setTransactionIsolation(1, false, false, true), VELQOR_OK);
  auto query = prepared("SELECT A FROM KR");
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  ASSERT_GT(qesa::test::shutDownSendSide(server.port()), 0);
  EXPECT_EQ(query->execute(), VELQOR_OK) << query->m_error.getErrorText();
  EXPECT_FALSE(connection->isClosed());

  expectInOrder(trace(), {
                             "::RECONNECT CONTEXT - PreparedStatement::execute ",
                             "\n  VALID PACKET   : ",
                             "\n  REPEATABLE CMD : ",
                             "::RECONNECT ERROR CLEARED - PreparedStatement::execute - [REPREPARED] ",
                             "STATEMENTID    : STATEMENT[",
                             "CLIENT CONNECTION ID: ",
                         });
}

}  // namespace

namespace {

std::string externalTrace;

void collectExternalTrace(const char* text, std::size_t length) { externalTrace.append(text, length); }

}  // namespace

// The lines a statement writes when it recovers from a lost session, at
// each trace setting: written with an external trace writer or with the SQL
// or the distribution trace at level 2 (ERROR), not written without these.
// The writer set as an application sets it, with no trace option, gets each
// line when it is written: nothing later hands the text over.
TEST_F(PreparedStatementTest, ReconnectLinesFollowTheErrorLevelOfSqlOrDistribution) {
  connect();
  ASSERT_EQ(connection->setTransactionIsolation(1, false, false, true), VELQOR_OK);
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  tracer.getWriter().setFileName(dir.file("reconnect.prt").c_str());
  trace_test::TracingOn tracing(tracer);
  auto traced = [&] {
    if (ostream* os = tracer.getStream()) os->flush();
    tracer.flushTrace();
    return trace_test::readFile(dir.file("reconnect.prt"));
  };
  int tables = 0;
  // Each recovery starts from a session lost with nothing written on it.
  auto loseSession = [&] {
    ASSERT_EQ(connection->commit(), VELQOR_OK);
    ASSERT_GT(qesa::test::shutDownSendSide(server.port()), 0);
  };
  auto newTable = [&] {
    const std::string name = "KL" + std::to_string(++tables);
    run(("CREATE TABLE " + name + " (A INTEGER)").c_str());
    run(("INSERT INTO " + name + " VALUES (7)").c_str());
    return name;
  };
  struct Recovery {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> lines;
  };
  const std::vector<Recovery> recoveries = {
      {"direct query",
       [&] {
         const std::string table = newTable();
         loseSession();
         Statement direct(*connection);
         EXPECT_EQ(direct.execute(("SELECT A FROM " + table).c_str(), Statement::NullTerminated,
                                  VELQOR_StringEncodingType::UTF8, false, false),
                   VELQOR_OK)
             << direct.m_error.getErrorText();
       },
       {"::RECONNECT CONTEXT - Statement::execute ", "\n  REPEATABLE TRAN: "}},
      {"prepare",
       [&] {
         const std::string table = newTable();
         loseSession();
         auto query = prepared(("SELECT A FROM " + table).c_str());
       },
       {"::RECONNECT ERROR CLEARED - PreparedStatement::prepare - [RECONNECTED] "}},
      {"prepared query",
       [&] {
         auto query = prepared(("SELECT A FROM " + newTable()).c_str());
         loseSession();
         EXPECT_EQ(query->execute(), VELQOR_OK) << query->m_error.getErrorText();
       },
       {"::RECONNECT CONTEXT - PreparedStatement::execute ", "\n  VALID PACKET   : ", "\n  REPEATABLE CMD : ",
        "::RECONNECT ERROR CLEARED - PreparedStatement::execute - [REPREPARED] "}},
      {"prepare again refused as reconnected",
       [&] {
         auto query = prepared(("SELECT A FROM " + newTable()).c_str());
         loseSession();
         // A statement prepared on the new session moves the primary session there.
         auto other = prepared("SELECT 1 FROM DUMMY");
         run("SET QESA FAULT 'error at=PREPARE code=-10108 text=\"session re-established\"'");
         EXPECT_EQ(query->execute(), VELQOR_OK) << query->m_error.getErrorText();
       },
       {"::RECONNECT CONTEXT - PreparedStatement::selectStatementId - [NO WRITE TRANS], REPREPARING... "}},
  };
  enum class Writer { None, OnTracer, ThroughEnvironment };
  struct Setting {
    const char* options;
    Writer writer;
    bool written;
  };
  const Setting settings[] = {{"D2", Writer::None, true},
                              {"a2", Writer::None, true},
                              {"", Writer::OnTracer, true},
                              {"", Writer::ThroughEnvironment, true},
                              {"a1", Writer::ThroughEnvironment, true},
                              {"", Writer::None, false},
                              {"a1:D1", Writer::None, false}};
  VELQOR_Environment application(*GetClientRuntime());
  for (const Setting& setting : settings) {
    tracer.setTraceOptions(setting.options);
    // The process-wide switch as the options leave it, not as the fixture forced it.
    GetClientRuntime()->getTraceManager()->refreshGlobalTraceFlags();
    tracer.getWriter().setExternalTraceWriter(setting.writer == Writer::OnTracer ? &collectExternalTrace : nullptr);
    if (setting.writer == Writer::ThroughEnvironment) application.setTracewriter(&collectExternalTrace);
    for (const Recovery& recovery : recoveries) {
      SCOPED_TRACE(std::string(setting.options) + " writer " + std::to_string(static_cast<int>(setting.writer)) + " " +
                   recovery.name);
      externalTrace.clear();
      const std::size_t before = traced().size();
      recovery.run();
      // Taken before traced() flushes the stream into the writer.
      const std::string received = externalTrace;
      const std::string file = traced().substr(before);
      const std::string text = setting.writer == Writer::None ? file : received;
      for (const std::string& line : recovery.lines) {
        EXPECT_EQ(text.find(line) != std::string::npos, setting.written) << line << "\n" << text;
      }
    }
  }
  tracer.getWriter().setExternalTraceWriter(nullptr);
}
