// Force routing of prepared statements over a system-replication pair of the
// test server (ports 0 and 1 the PRIMARY site, 2 and 3 the SECONDARY site,
// site id 2): FORCE_ROUTE_TO_SITE sends one PREPARE to the site, the statement
// keeps it for its EXECUTEs, the client info forgets it whatever the outcome,
// and a statement that cannot reach its site fails instead of falling back.
// A plain prepare whose primary session drops falls back to the anchor.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

namespace {

using namespace request_cycle_test;
using Communication::Protocol::SiteType;
using VELQOR::ParseInfo;
using VELQOR::PreparedStatement;

constexpr const char* kForcedQuery = "SELECT ID FROM F ORDER BY ID";
constexpr int kForcedRows = 3;

TestServer::Options forcedSitePair(std::vector<std::string> faults, bool activeActive = true) {
  TestServer::Options options;
  options.ports = 4;
  options.extraArguments = {"--secondary-ports", "2"};
  if (activeActive) options.extraArguments.insert(options.extraArguments.end(), {"--active-active-version", "1"});
  options.faults = std::move(faults);
  return options;
}

class ForcedPrepareTest : public RequestCycleTest {
 protected:
  void TearDown() override {
    statements.clear();
    RequestCycleTest::TearDown();
  }

  // Logs on to the first PRIMARY port with a statement cache and fills F with kForcedRows rows (committed).
  void open(const TestServer& server) {
    properties.put("STATEMENTCACHESIZE", "10");
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_EQ(connection->getPrimaryConnection(), connectionId);
    ASSERT_EQ(run("CREATE TABLE F (ID INTEGER)"), VELQOR_OK) << lastError;
    for (int i = 1; i <= kForcedRows; ++i) {
      ASSERT_EQ(run(("INSERT INTO F VALUES (" + std::to_string(i) + ")").c_str()), VELQOR_OK) << lastError;
    }
    ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  }

  void force(const char* site) {
    connection->m_clientInfo.setProperty("FORCE_ROUTE_TO_SITE", site, VELQOR_StringEncodingType::Ascii);
  }

  // The connection no longer holds a forced site, in the byte and in the client info value.
  void expectSiteConsumed() {
    EXPECT_EQ(connection->m_clientInfo.getForceRoutedSite(), ParseInfo::NoForcedSite);
    char value[8] = "x";
    std::int64_t length = 0;
    EXPECT_EQ(connection->m_clientInfo.getProperty("FORCE_ROUTE_TO_SITE", value, &length, sizeof value,
                                                   VELQOR_StringEncodingType::Ascii, true),
              VELQOR_OK);
    EXPECT_EQ(length, -1) << "the empty value";
  }

  PreparedStatement& prepare(VELQOR_Retcode expected, const char* sql = kForcedQuery) {
    statements.push_back(std::make_unique<PreparedStatement>(*connection));
    PreparedStatement& st = *statements.back();
    EXPECT_EQ(st.prepare(sql, -3, VELQOR_StringEncodingType::UTF8), expected) << st.m_error.getErrorText();
    return st;
  }

  // The one session the statement was prepared on.
  int preparedOn(PreparedStatement& st) {
    const ParseInfo* info = st.getParseInfo();
    if (info == nullptr || info->getStatementIDs().size() != 1) return 0;
    return info->getStatementIDs()[0].getConnectionID();
  }

  SiteType siteOf(int id) {
    const VELQOR::PhysicalConnection* pc = connection->m_physicalConnections.findConnection(id);
    return pc != nullptr && pc->getLocation() ? pc->getLocation()->siteVolumeId.siteType : SiteType::None;
  }

  // Executes the query; the rows it delivered (-1 when it failed) and the session that ran it.
  int executeQuery(PreparedStatement& st, int& ranOn) {
    connection->m_lastExecuteConnectionId = 0;
    const VELQOR_Retcode rc = st.execute();
    ranOn = connection->m_lastExecuteConnectionId;
    if (rc != VELQOR_OK || st.getResultSet() == nullptr) return -1;
    int rows = 0;
    while (st.getResultSet()->next() == VELQOR_OK) ++rows;
    return rows;
  }

  std::uint64_t sent() const { return connection->getCounter(VELQOR::VELQOR_SENDCOUNT); }

  std::vector<std::unique_ptr<PreparedStatement>> statements;
};

// The PREPARE and every EXECUTE of the forced statement run on a SECONDARY
// session, also after the application forced another site for a later
// execute (which that execute spends). The next prepare of the text goes to
// the primary: the force-routed description was never cached, the plain one is.
TEST_F(ForcedPrepareTest, ForcedPrepareServesItsStatementOnly) {
  TestServer server(forcedSitePair({}));
  ASSERT_NO_FATAL_FAILURE(open(server));
  const VELQOR::ParseInfoCache& cache = connection->m_parseInfoCache;

  force("2");
  PreparedStatement& forced = prepare(VELQOR_OK);
  expectSiteConsumed();
  ASSERT_NE(forced.getParseInfo(), nullptr);
  EXPECT_EQ(forced.getParseInfo()->m_forceRoutedSite, 2);
  const int secondary = preparedOn(forced);
  EXPECT_EQ(siteOf(secondary), SiteType::Secondary);
  for (const char* site : {static_cast<const char*>(nullptr), "1"}) {
    if (site != nullptr) force(site);
    int ranOn = 0;
    EXPECT_EQ(executeQuery(forced, ranOn), kForcedRows) << forced.m_error.getErrorText();
    EXPECT_EQ(ranOn, secondary);
    expectSiteConsumed();
  }

  statements.clear();
  EXPECT_EQ(cache.cacheSize(), 0u);
  const std::uint64_t hits = cache.getStatistics().cacheHits;
  PreparedStatement& plain = prepare(VELQOR_OK);
  EXPECT_EQ(cache.getStatistics().cacheHits, hits);
  EXPECT_EQ(plain.getParseInfo()->m_forceRoutedSite, ParseInfo::NoForcedSite);
  EXPECT_EQ(preparedOn(plain), connectionId);
  int ranOn = 0;
  EXPECT_EQ(executeQuery(plain, ranOn), kForcedRows) << plain.m_error.getErrorText();
  EXPECT_EQ(ranOn, connectionId);

  statements.clear();
  EXPECT_EQ(cache.cacheSize(), 1u);
  const std::uint64_t before = sent();
  PreparedStatement& cached = prepare(VELQOR_OK);
  EXPECT_EQ(cache.getStatistics().cacheHits, hits + 1);
  EXPECT_EQ(sent(), before);
  EXPECT_EQ(preparedOn(cached), connectionId);
}

// A forced prepare that fails, refused by the client (nothing sent) or by the
// secondary, spends the site all the same: the next prepare is a plain one.
// A lost secondary session or the server's request to fail back to the
// primary end the prepare with their own errors; nothing runs on the primary.
TEST_F(ForcedPrepareTest, FailedForcedPrepareSpendsTheSite) {
  struct Case {
    const char* name;
    const char* fault;
    bool activeActive;
    int isolation;
    bool writeTransaction;
    const char* sql;
    int nativeCode;
    bool sends;
  } cases[] = {
      {"write transaction", nullptr, true, 1, true, kForcedQuery, -10721, false},
      {"repeatable read", nullptr, true, 2, false, kForcedQuery, -10722, false},
      {"no read-enabled secondary", nullptr, false, 1, false, kForcedQuery, -10723, false},
      {"unknown table", nullptr, true, 1, false, "SELECT ID FROM MISSING", 0, true},
      {"secondary session lost", "close_after_read at=PREPARE port_index=2", true, 1, false, kForcedQuery, -10720,
       true},
      {"secondary asks for the primary", "fallback_routing at=PREPARE port_index=2", true, 1, false, kForcedQuery,
       -10726, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(forcedSitePair(
        c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{}, c.activeActive));
    ASSERT_NO_FATAL_FAILURE(open(server));
    if (c.isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(c.isolation, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }
    if (c.writeTransaction) {
      ASSERT_EQ(run("INSERT INTO F VALUES (9)"), VELQOR_OK) << lastError;
      ASSERT_EQ(connection->m_transaction.getState(), VELQOR::Transaction::WRITE_TRANSACTION);
    }

    force("2");
    const std::uint64_t before = sent();
    PreparedStatement& refused = prepare(VELQOR_NOT_OK, c.sql);
    if (c.nativeCode != 0) {
      EXPECT_EQ(refused.m_error.getErrorCode(), c.nativeCode) << refused.m_error.getErrorText();
    }
    EXPECT_NE(refused.m_error.getErrorCount(), 0u);
    EXPECT_EQ(refused.getParseInfo(), nullptr);
    EXPECT_EQ(sent() != before, c.sends);
    if (!c.sends) {
      EXPECT_EQ(connection->m_physicalConnections.size(), 1u);
    }
    expectSiteConsumed();

    PreparedStatement& plain = prepare(VELQOR_OK);
    EXPECT_EQ(preparedOn(plain), connectionId);
    EXPECT_EQ(plain.getParseInfo()->m_forceRoutedSite, ParseInfo::NoForcedSite);
    statements.clear();
    environment.releaseConnection(connection);  // while its server still runs
    connection = environment.getConnection();
    connectionId = 0;
  }
}

// A force-routed statement whose site cannot serve an EXECUTE fails with the
// reason and does not run on the primary; it stays force-routed, so a later
// EXECUTE runs on its site again (prepared anew on a new session there).
TEST_F(ForcedPrepareTest, ForcedExecuteNeverFallsBack) {
  struct Case {
    const char* name;
    const char* fault;  // armed on the secondary session only
    int isolation;
    int nativeCode;
    bool sends;
    bool lost;  // the session is closed: it is no longer the last execute
  } cases[] = {
      {"secondary session lost", "close_after_read at=EXECUTE", 1, -10720, true, true},
      {"secondary asks for the primary", "fallback_routing at=EXECUTE", 1, -10726, true, false},
      {"repeatable read", nullptr, 2, -10722, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(forcedSitePair({}));
    ASSERT_NO_FATAL_FAILURE(open(server));
    force("2");
    PreparedStatement& forced = prepare(VELQOR_OK);
    const int secondary = preparedOn(forced);
    ASSERT_EQ(siteOf(secondary), SiteType::Secondary);
    if (c.fault != nullptr) {
      // A forced direct execution reaches the same session.
      force("2");
      VELQOR::Statement arm(*connection);
      const std::string sql = std::string("SET QESA FAULT '") + c.fault + "'";
      ASSERT_EQ(arm.execute(sql.c_str(), -3, VELQOR_StringEncodingType::Ascii, false, false), VELQOR_OK)
          << arm.m_error.getErrorText();
      ASSERT_EQ(connection->m_physicalConnections.size(), 2u);
    }
    if (c.isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(c.isolation, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }

    const std::uint64_t before = sent();
    int ranOn = 0;
    EXPECT_EQ(executeQuery(forced, ranOn), -1);
    EXPECT_EQ(forced.m_error.getErrorCode(), c.nativeCode) << forced.m_error.getErrorText();
    EXPECT_EQ(sent() - before, c.sends ? 1u : 0u) << "one EXECUTE on the secondary, none on the primary";
    EXPECT_EQ(ranOn, c.sends && !c.lost ? secondary : 0);
    EXPECT_EQ(connection->m_physicalConnections.findConnection(secondary) == nullptr, c.lost);

    if (c.isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(1, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }
    EXPECT_EQ(executeQuery(forced, ranOn), kForcedRows) << forced.m_error.getErrorText();
    EXPECT_EQ(siteOf(ranOn), SiteType::Secondary);
    EXPECT_EQ(forced.getParseInfo()->getStatementID(ranOn).isNil(), false);
    statements.clear();
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    connectionId = 0;
  }
}

// A plain prepare whose primary session is not the anchor and drops under the
// PREPARE falls back to the anchor, which becomes the primary session.
TEST_F(ForcedPrepareTest, PrepareFallsBackToTheAnchorWhenItsSessionDrops) {
  TestServer::Options options;
  options.ports = 2;
  options.faults = {"close_after_read at=PREPARE port_index=1"};
  TestServer server(options);
  ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
  Error error(*connection->allocator);
  const int further = connection->openConnection({2, SiteType::None}, error, false);
  ASSERT_NE(further, 0) << error.getErrorText();
  ASSERT_NE(further, connectionId);
  ASSERT_TRUE(connection->updatePrimaryConnection(further));
  ASSERT_EQ(connection->getPrimaryConnection(), further);

  PreparedStatement& st = prepare(VELQOR_OK, "SELECT 1 FROM DUMMY");
  EXPECT_EQ(preparedOn(st), connectionId);
  EXPECT_EQ(connection->getPrimaryConnection(), connectionId);
  EXPECT_EQ(connection->m_physicalConnections.findConnection(further), nullptr);
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_SECONDARYFALLBACK), 1u);
}

}  // namespace
