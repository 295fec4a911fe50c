// The table reader's retries of its first EXECUTE ITAB, end to end against the
// test server: a session lost while the request is sent (re-established under
// READ COMMITTED), a hint-routed read whose secondary session drops or asks for
// the primary; each read delivers every row exactly once. Reads that must not
// go again (REPEATABLE READ, a lost FETCH NEXT ITAB, a server error, the
// attempts used up) end with the error. Ports 0 and 1 of a site pair are the
// PRIMARY site, 2 and 3 the SECONDARY.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"

namespace {

using namespace request_cycle_test;
using Communication::Protocol::SiteType;
using VELQOR::g_isAnyTracingEnabled;
using VELQOR::Tracer;

constexpr int kRetryTableRows = 30;
constexpr unsigned kRetryFetchRows = 7;
constexpr const char* kReconnectLine = "::RECONNECT CONTEXT - VersionedItabReader::executeItab ";

TestServer::Options retryServer(bool sitePair, const char* fault) {
  TestServer::Options options;
  if (sitePair) {
    options.ports = 4;
    options.extraArguments = {"--secondary-ports", "2", "--active-active-version", "1"};
    if (fault != nullptr) {
      for (const char* port : {" port_index=2", " port_index=3"}) options.faults.push_back(std::string(fault) + port);
    }
  } else if (fault != nullptr) {
    options.faults = {fault};
  }
  return options;
}

std::vector<std::int32_t> firstIds(int count) {
  std::vector<std::int32_t> ids(std::size_t(count > 0 ? count : 0));
  std::iota(ids.begin(), ids.end(), 1);
  return ids;
}

class ItabReaderRetryTest : public RequestCycleTest {
 protected:
  void TearDown() override {
    closeReader();
    RequestCycleTest::TearDown();
  }

  // Logs on to the first port under the isolation level, fills N with
  // 1..kRetryTableRows and prepares the table read; secondaryLocations: the
  // statement's table lives on the SECONDARY site's volumes (hint routing).
  void openReader(const TestServer& server, int isolation, bool secondaryLocations) {
    properties.put("DISTRIBUTION", "STATEMENT");
    holdHintRoutingBackOff();
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_EQ(run("CREATE TABLE N (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 2"), VELQOR_OK) << lastError;
    for (int i = 1; i <= kRetryTableRows; ++i) {
      ASSERT_EQ(run(("INSERT INTO N VALUES (" + std::to_string(i) + ")").c_str()), VELQOR_OK) << lastError;
    }
    ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
    if (isolation != 1) {
      ASSERT_EQ(connection->setTransactionIsolation(isolation, false, false, true), VELQOR_OK)
          << connection->m_error.getErrorText();
    }
    if (secondaryLocations) {
      ASSERT_EQ(run("SET QESA SECONDARY LOCATIONS ON"), VELQOR_OK) << lastError;
    }

    Tracer& tracer = *connection->getTracer();
    tracer.getWriter().setFileName(dir.file("retry.prt").c_str());
    tracer.setTraceOptions("a:F");
    anyTracing = g_isAnyTracingEnabled.exchange(true);
    tracing = true;

    statement = std::make_unique<VELQOR::PreparedStatement>(*connection);
    ASSERT_EQ(statement->prepare("SELECT ID FROM N ORDER BY ID", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
        << statement->m_error.getErrorText();
    ASSERT_EQ(statement->executeItab(&block, false), VELQOR_OK) << statement->m_error.getErrorText();
    reader = statement->getItabReader();
    ASSERT_NE(reader, nullptr);
  }

  // One read; the ids of the chunk it delivered join `ids`.
  VELQOR_Retcode readChunk() {
    std::memset(area.data(), 0, sizeof(PlxChunkHeader_v0_0));
    const VELQOR_Retcode rc = reader->read(kRetryFetchRows);
    if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC) return rc;
    PlxChunkHeader_v0_0 header;
    std::memcpy(&header, area.data(), sizeof header);
    for (std::uint32_t k = 0; k < header.ROWCNT; ++k) {
      std::int32_t id = 0;
      std::memcpy(&id, area.data() + header.TAB_OFF + 4 * std::size_t(k), 4);
      ids.push_back(id);
    }
    return rc;
  }

  // Reads to the end or the first failure; the last answer.
  VELQOR_Retcode readAll() {
    for (int guard = 0; guard < 2 * kRetryTableRows; ++guard) {
      const VELQOR_Retcode rc = readChunk();
      if (rc != VELQOR_DATA_TRUNC) return rc;
    }
    ADD_FAILURE() << "the reader never ends";
    return VELQOR_NOT_OK;
  }

  // The trace so far; tracing ends.
  std::string traced() {
    if (!tracing) return {};
    Tracer& tracer = *connection->getTracer();
    tracer.flushTrace();
    tracer.setTraceOptions(nullptr);
    g_isAnyTracingEnabled = anyTracing;
    tracing = false;
    return trace_test::readFile(dir.file("retry.prt"));
  }

  // Before the server of a case goes.
  void closeReader() {
    (void)traced();
    statement.reset();
    reader = nullptr;
    ids.clear();
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    connectionId = 0;
  }

  int sessionsOnSecondary() {
    int count = 0;
    for (const auto& entry : connection->m_physicalConnections.connections()) {
      if (entry.second && entry.second->getLocation() &&
          entry.second->getLocation()->siteVolumeId.siteType == SiteType::Secondary) {
        ++count;
      }
    }
    return count;
  }

  trace_test::ScratchDir dir;
  bool tracing = false;
  bool anyTracing = false;
  std::vector<unsigned char> area = std::vector<unsigned char>(4096);
  VELQOR_ShmDescriptor memory{0, 0, area.data(), 0, area.size(), 0, 0};
  VELQOR_ItabFieldDescriptor fields[1] = {{0, VELQOR::TYPINT, 0, 4, 0, 0}};
  PlxItabDescriptor_v0_0 descriptor{4, 0, 0, 0, 0, fields, 1, {}};
  ExecuteReadParamData_v0_0 block{0, 0, &descriptor, &memory};
  std::unique_ptr<VELQOR::PreparedStatement> statement;
  VELQOR::ItabReader* reader = nullptr;
  std::vector<std::int32_t> ids;
};

// The first EXECUTE ITAB fails in each way the reader takes up again: the read
// goes on where the error sends it and delivers the whole result once.
TEST_F(ItabReaderRetryTest, FailedFirstExecuteGoesAgainAndDeliversEveryRowOnce) {
  struct Case {
    const char* name;
    bool sitePair;
    const char* secondaryFault;  // armed on both SECONDARY ports
    bool newSession;             // the read ran on a re-established primary session
    bool secondaryReady;         // afterwards: no back-off of hint routing
    int secondarySessions;
  } cases[] = {
      {"session lost while sending, READ COMMITTED (-10108)", false, nullptr, true, true, 0},
      {"hint-routed, the secondary session drops (-10710)", true, "close_after_read at=EXECUTEITAB", false, false, 0},
      {"hint-routed, the secondary asks for the primary (-10712)", true, "fallback_routing at=EXECUTEITAB times=0",
       false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(retryServer(c.sitePair, c.secondaryFault));
    ASSERT_NO_FATAL_FAILURE(openReader(server, 1, c.sitePair));
    const int primary = connection->getPrimaryConnection();
    if (!c.sitePair) {
      ASSERT_EQ(shutDownSendSide(server.port(0)), 1);
    }

    EXPECT_EQ(readAll(), VELQOR_OK) << statement->m_error.getErrorText();
    EXPECT_EQ(ids, firstIds(kRetryTableRows));
    EXPECT_EQ(statement->m_error.getErrorCount(), 0u) << statement->m_error.getErrorText();
    EXPECT_EQ(reader->read(kRetryFetchRows), VELQOR_NO_DATA_FOUND);
    EXPECT_FALSE(connection->isClosed());
    EXPECT_EQ(connection->getPrimaryConnection() != primary, c.newSession);
    EXPECT_EQ(connection->isSecondaryReady(), c.secondaryReady);
    // -10710 closes the hint-routed sessions; after -10712 the one the read tried first stays (both
    // secondary ports fail the read, so the rows came from the primary).
    EXPECT_EQ(sessionsOnSecondary(), c.secondarySessions);

    const std::string trace = traced();
    EXPECT_EQ(trace_test::countOf(trace, kReconnectLine), c.newSession ? 1u : 0u) << trace;
    if (c.newSession) {
      EXPECT_NE(trace.find("\n  TRY WITH NEW PACKET\n  REPEATABLE CMD : TRUE\n"), std::string::npos) << trace;
    }
    closeReader();
  }
}

// Reads that must not go again end with the error and deliver no row twice:
// a session lost under REPEATABLE READ is not re-established, a FETCH NEXT
// ITAB is never repeated, a server's error reply is the answer, and three
// EXECUTE ITAB requests are the most one read sends (a fourth would have run
// on the re-established primary session).
TEST_F(ItabReaderRetryTest, ReadsThatMustNotGoAgainEndWithTheError) {
  struct Case {
    const char* name;
    bool sitePair;
    const char* fault;  // site pair: armed on both SECONDARY ports; else in every session
    int isolation;
    int loseAfterChunks;  // -1: the primary session stays; else its sending side is shut after that many chunks
    int nativeCode;
    int rowsDelivered;
    int reconnectLines;
  } cases[] = {
      {"session lost under REPEATABLE READ", false, nullptr, 2, 0, kConnectionDown, 0, 0},
      {"session lost between two chunks", false, nullptr, 1, 1, kConnectionDown, int(kRetryFetchRows), 0},
      {"the server refuses the read", false, "error code=131 text=\"lock wait\" at=EXECUTEITAB", 1, -1, 131, 0, 0},
      {"secondary asks for the primary, primary session lost, secondary again", true,
       "fallback_routing at=EXECUTEITAB times=0", 1, 0, -10712, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(retryServer(c.sitePair, c.fault));
    ASSERT_NO_FATAL_FAILURE(openReader(server, c.isolation, c.sitePair));
    for (int chunk = 0; chunk < c.loseAfterChunks; ++chunk) {
      ASSERT_EQ(readChunk(), VELQOR_DATA_TRUNC) << statement->m_error.getErrorText();
    }
    if (c.loseAfterChunks >= 0) {
      ASSERT_EQ(shutDownSendSide(server.port(0)), 1);
    }
    EXPECT_EQ(readChunk(), VELQOR_NOT_OK);
    EXPECT_EQ(statement->m_error.getErrorCode(), c.nativeCode) << statement->m_error.getErrorText();
    EXPECT_EQ(ids, firstIds(c.rowsDelivered));
    EXPECT_EQ(connection->isClosed(), c.nativeCode == kConnectionDown);
    const std::string trace = traced();
    EXPECT_EQ(trace_test::countOf(trace, kReconnectLine), std::size_t(c.reconnectLines)) << trace;
    closeReader();
  }
}

}  // namespace
