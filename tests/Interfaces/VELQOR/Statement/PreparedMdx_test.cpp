// MDX queries against the test server, which refuses to prepare a text that
// starts with the keyword MDX (error 2 with its refusal message) and runs it
// as a direct execution: the prepare succeeds with a parse information
// without statement id, and the execute sends the text as EXECUTEDIRECT.
// Every EXECUTE fails on these sessions, so one sent by mistake shows.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::ParseInfo;
using VELQOR::PreparedStatement;

constexpr const char* kMdxQuery = "MDX SELECT ID FROM MDXROWS ORDER BY ID";
constexpr const char* kMdxRefusal = "general error: MDX query doesn't support prepared statement";
constexpr int kNoExecuteCode = 4711;

class PreparedMdxTest : public RequestCycleTest {
 protected:
  void TearDown() override {
    (void)traced();
    statements.clear();
    RequestCycleTest::TearDown();
  }

  void startTrace() {
    VELQOR::Tracer& tracer = *connection->getTracer();
    tracer.getWriter().setFileName(dir.file("mdx.prt").c_str());
    tracer.setTraceOptions("a:F");
    anyTracing = VELQOR::g_isAnyTracingEnabled.exchange(true);
    tracing = true;
  }

  // The trace so far; tracing ends.
  std::string traced() {
    if (!tracing) return {};
    VELQOR::Tracer& tracer = *connection->getTracer();
    tracer.flushTrace();
    tracer.setTraceOptions(nullptr);
    VELQOR::g_isAnyTracingEnabled = anyTracing;
    tracing = false;
    return trace_test::readFile(dir.file("mdx.prt"));
  }

  // Logs on with a statement cache, fills MDXROWS with 1, 2, 3 and (refuseExecute) makes every EXECUTE fail.
  void open(bool refuseExecute = true) {
    properties.put("STATEMENTCACHESIZE", "10");
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_EQ(run("CREATE TABLE MDXROWS (ID INTEGER)"), VELQOR_OK) << lastError;
    ASSERT_EQ(run("INSERT INTO MDXROWS VALUES (1), (2), (3)"), VELQOR_OK) << lastError;
    if (refuseExecute) {
      ASSERT_TRUE(armFault("error at=EXECUTE times=0 code=" + std::to_string(kNoExecuteCode)));
    }
  }

  PreparedStatement& prepare(VELQOR_Retcode expected, const char* sql = kMdxQuery) {
    statements.push_back(std::make_unique<PreparedStatement>(*connection));
    PreparedStatement& st = *statements.back();
    EXPECT_EQ(st.prepare(sql, -3, VELQOR_StringEncodingType::UTF8), expected) << st.m_error.getErrorText();
    return st;
  }

  // The MDX form: a SELECT without statement id.
  static void expectMdxForm(const PreparedStatement& st) {
    EXPECT_EQ(st.m_error.getErrorCount(), 0u) << st.m_error.getErrorText();
    const ParseInfo* info = st.getParseInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isMdx());
    EXPECT_EQ(info->getFunctionCode(), 5);
    EXPECT_EQ(st.getFunctionCode(), 5);
    EXPECT_FALSE(info->hasStatementID());
  }

  // The IDs the execute delivered, in order; empty when it failed.
  static std::vector<std::string> executedIds(PreparedStatement& st) {
    std::vector<std::string> ids;
    if (st.executeBatchSelector() != VELQOR_OK || st.getResultSet() == nullptr) {
      ADD_FAILURE() << st.m_error.getErrorText();
      return ids;
    }
    VELQOR::ResultSet& rs = *st.getResultSet();
    while (rs.next() == VELQOR_OK) {
      char text[16] = {};
      std::int64_t length = 0;
      EXPECT_EQ(
          rs.getRowSet().getObject(1, text, sizeof text, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false),
          VELQOR_OK);
      ids.emplace_back(text);
    }
    return ids;
  }

  std::uint64_t sent() const { return connection->getCounter(VELQOR::VELQOR_SENDCOUNT); }

  TestServer server;
  std::vector<std::unique_ptr<PreparedStatement>> statements;
  trace_test::ScratchDir dir;
  bool tracing = false;
  bool anyTracing = false;
};

// The prepare is OK without error; the execute runs the text directly (no
// EXECUTE) and its rows fetch. A later prepare of the same text, the first
// one's statement released to the cache meanwhile, sends PREPARE again and
// gets a new MDX form, which carries the prepare count.
TEST_F(PreparedMdxTest, RefusedPrepareRunsTheTextDirectlyEachTime) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::vector<std::string> expected{"1", "2", "3"};

  startTrace();
  PreparedStatement& first = prepare(VELQOR_OK);
  ASSERT_NO_FATAL_FAILURE(expectMdxForm(first));
  EXPECT_EQ(first.getParseInfo()->m_prepareCount, 1u);
  for (int run = 0; run < 2; ++run) EXPECT_EQ(executedIds(first), expected) << "execute " << run;
  const std::string trace = traced();
  EXPECT_EQ(trace_test::countOf(trace, "CLIENT CONNECTION ID: " + std::to_string(connectionId) +
                                           "\nSTATEMENT IDENTIFIED FOR DIRECT EXECUTION\n"),
            1u)
      << trace;
  EXPECT_EQ(trace_test::countOf(trace, std::string("SQL COMMAND : ") + kMdxQuery + "\nENCODING    : "), 2u) << trace;

  statements.clear();
  const std::uint64_t before = sent();
  PreparedStatement& again = prepare(VELQOR_OK);
  EXPECT_EQ(sent(), before + 1) << "a PREPARE, as the cached form has no statement id";
  ASSERT_NO_FATAL_FAILURE(expectMdxForm(again));
  EXPECT_EQ(again.getParseInfo()->m_prepareCount, 2u);
  EXPECT_EQ(executedIds(again), expected);

  // An ordinary query on the same sessions still goes as EXECUTE (and meets the armed fault).
  PreparedStatement& plain = prepare(VELQOR_OK, "SELECT ID FROM MDXROWS");
  EXPECT_FALSE(plain.getParseInfo()->isMdx());
  EXPECT_EQ(plain.executeBatchSelector(), VELQOR_NOT_OK);
  EXPECT_EQ(plain.m_error.getErrorCode(), kNoExecuteCode);
}

// Only native code 2 with one of the two refusals, byte for byte, is the MDX
// refusal; anything else stays the prepare's failure.
TEST_F(PreparedMdxTest, OnlyTheExactRefusalMakesTheMdxForm) {
  ASSERT_NO_FATAL_FAILURE(open());
  struct Case {
    int code;
    std::string text;
    bool mdx;
  };
  const Case cases[] = {
      {2, kMdxRefusal, true},
      {2, "general error: MDX does not support prepared statements for this type of query", true},
      {2, std::string(kMdxRefusal) + ".", false},
      {2, "general error: mdx query doesn't support prepared statement", false},
      {2, "general error: invalid MDX", false},
      {3, kMdxRefusal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.code));
    ASSERT_TRUE(armFault("error at=PREPARE code=" + std::to_string(c.code) + " text=\"" + c.text + "\""));
    PreparedStatement& st = prepare(c.mdx ? VELQOR_OK : VELQOR_NOT_OK, "SELECT ID FROM MDXROWS");
    if (c.mdx) {
      expectMdxForm(st);
      EXPECT_EQ(executedIds(st), (std::vector<std::string>{"1", "2", "3"}));
    } else {
      EXPECT_EQ(st.m_error.getErrorCode(), c.code);
      EXPECT_EQ(std::string(st.m_error.getErrorText()), c.text);
      EXPECT_EQ(st.getParseInfo(), nullptr);
    }
    statements.clear();
  }
}

// An execute whose statement the server describes anew (stale metadata)
// goes again under its statement id with the new description: nothing is
// prepared on the way, so a server that would now refuse the text as an MDX
// query does not turn the statement into the MDX form.
TEST_F(PreparedMdxTest, StaleMetadataOnTheWayOfAnExecutePreparesNothing) {
  ASSERT_NO_FATAL_FAILURE(open(false));
  PreparedStatement& st = prepare(VELQOR_OK, "SELECT ID FROM MDXROWS ORDER BY ID");
  ASSERT_TRUE(st.getParseInfo()->hasStatementID());
  const VELQOR::StatementID id = st.getParseInfo()->getStatementIDs()[0];
  ASSERT_TRUE(armFault("stale_metadata at=EXECUTE"));
  ASSERT_TRUE(armFault(std::string("error at=PREPARE code=2 text=\"") + kMdxRefusal + "\""));
  EXPECT_EQ(executedIds(st), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(st.getParseInfo()->isMdx());
  ASSERT_EQ(st.getParseInfo()->getStatementIDs().size(), 1u);
  EXPECT_TRUE(st.getParseInfo()->getStatementIDs()[0] == id);
}

// The roads that need a statement id refuse an MDX statement before sending anything.
TEST_F(PreparedMdxTest, BatchAndTableTransferRefuseTheMdxForm) {
  ASSERT_NO_FATAL_FAILURE(open());
  PreparedStatement& st = prepare(VELQOR_OK);
  ASSERT_NO_FATAL_FAILURE(expectMdxForm(st));
  const std::uint64_t before = sent();

  ASSERT_EQ(st.setRowArraySize(3), VELQOR_OK);
  EXPECT_EQ(st.executeBatchSelector(), VELQOR_NOT_OK);
  EXPECT_NE(std::string(st.m_error.getErrorText()).find("MDX statement in a batch"), std::string::npos)
      << st.m_error.getErrorText();

  ExecuteReadParamData_v0_0 block{};
  EXPECT_EQ(st.executeItab(&block, false), VELQOR_NOT_OK);
  EXPECT_NE(std::string(st.m_error.getErrorText()).find("table transfer of an MDX statement"), std::string::npos)
      << st.m_error.getErrorText();
  EXPECT_EQ(sent(), before);

  ASSERT_EQ(st.setRowArraySize(1), VELQOR_OK);
  EXPECT_EQ(executedIds(st), (std::vector<std::string>{"1", "2", "3"}));
}

}  // namespace
