// Routing of prepared statements against a test server with four volumes
// (one port each): rows of a hash-partitioned table go to the volume that
// owns them, a query by key runs on the owning volume, and a repartition
// (error 716) is followed by routing by the new layout. The server counts per
// volume what it received and what belonged elsewhere. Over a system-replication
// pair the rows go to the PRIMARY site's volumes and hinted reads to the SECONDARY's.

#include "Interfaces/VELQOR/Statement/StatementRouting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using Communication::Protocol::SiteType;
using qesa::test::TestServer;

struct VolumeCounts {
  long long rows = 0;
  long long misrouted = 0;
  long long requests = 0;
};

TestServer::Options fourVolumes(std::vector<std::string> faults = {}) {
  TestServer::Options o;
  o.ports = 4;
  o.faults = std::move(faults);
  return o;
}

class StatementRoutingTest : public ::testing::Test {
 protected:
  explicit StatementRoutingTest(TestServer::Options options = fourVolumes()) : server(std::move(options)) {}
  ~StatementRoutingTest() override { environment.releaseConnection(connection); }

  void SetUp() override {
    ConnectProperties properties(*connection->allocator);
    connectWith(properties);
  }

  void connectWith(ConnectProperties& properties) {
    const std::string hosts = std::string(server.host()) + ":" + std::to_string(server.port());
    int id = 0;
    ASSERT_EQ(connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, properties, false, &id),
              VELQOR_OK);
  }

  void run(const std::string& sql) {
    Statement direct(*connection);
    EXPECT_NE(direct.execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_NOT_OK)
        << sql << ": " << direct.m_error.getErrorText();
  }

  // Keyed by site id (0 without sites) and volume.
  std::map<std::pair<long long, long long>, VolumeCounts> siteCounts(const char* table) {
    std::map<std::pair<long long, long long>, VolumeCounts> out;
    Statement query(*connection);
    const std::string sql = std::string(
                                "SELECT SITE, VOLUME, ROWS_RECEIVED, MISROUTED, REQUESTS FROM QESA_VOLUME_COUNTS "
                                "WHERE TABLE_NAME = '") +
                            table + "'";
    EXPECT_EQ(query.execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_OK)
        << query.m_error.getErrorText();
    ResultSet* rows = query.getResultSet();
    if (rows == nullptr) return out;
    while (rows->next() == VELQOR_OK) {
      long long v[5] = {};
      for (int c = 0; c < 5; ++c) {
        std::int64_t length = 0;
        EXPECT_EQ(rows->getRowSet().getObject(c + 1, &v[c], 8, VELQOR_HOSTTYPE_INT8, &length, true, nullptr, -1, false),
                  VELQOR_OK);
      }
      out[{v[0], v[1]}] = VolumeCounts{v[2], v[3], v[4]};
    }
    return out;
  }

  std::map<long long, VolumeCounts> counts(const char* table) {
    std::map<long long, VolumeCounts> out;
    for (const auto& [key, c] : siteCounts(table)) out[key.second] = c;
    return out;
  }

  // The rows the table received over all volumes, each volume checked to hold only its own.
  long long rowsNoneMisrouted(const char* table) {
    long long rows = 0;
    for (const auto& [volume, c] : counts(table)) {
      EXPECT_EQ(c.misrouted, 0) << table << " on volume " << volume;
      rows += c.rows;
    }
    return rows;
  }

  static long long ownerOf(int key, unsigned parts) {
    const std::string text = std::to_string(key);
    return ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % parts + 1;
  }

  // Keys 1..rows, one execute each, through an INSERT of (ID, NAME); the rows
  // each volume should receive are added to `expected`.
  void insertKeys(PreparedStatement& insert, int rows, unsigned volumes, std::map<long long, long long>& expected) {
    ASSERT_EQ(insert.bindParameter(1, VELQOR_HOSTTYPE_INT4, &m_key, nullptr, 4, 10, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(insert.bindParameter(2, VELQOR_HOSTTYPE_ASCII, m_name, &m_nameLength, 8, 0, Parameter::NoScale, false),
              VELQOR_OK);
    for (m_key = 1; m_key <= rows; ++m_key) {
      ASSERT_EQ(insert.executeBatchSelector(), VELQOR_OK) << insert.m_error.getErrorText();
      ++expected[ownerOf(m_key, volumes)];
    }
  }

  // The parameter values of insertKeys (bound for the statement's life).
  int m_key = 0;
  char m_name[8] = "n";
  std::int64_t m_nameLength = 1;

  TestServer server;
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
};

TEST_F(StatementRoutingTest, SingleRowsGoToTheirVolume) {
  run("CREATE TABLE T (ID INTEGER, NAME NVARCHAR(20)) PARTITION BY HASH (ID) PARTITIONS 4");
  PreparedStatement insert(*connection);
  ASSERT_EQ(insert.prepare("INSERT INTO T VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  PartingTree& tree = insert.getParseInfo()->partingTree();
  ASSERT_TRUE(tree.isComplete());
  EXPECT_EQ(tree.rootMethod(), 2);
  EXPECT_EQ(tree.locations().size(), 4u);

  std::map<long long, long long> expected;
  ASSERT_NO_FATAL_FAILURE(insertKeys(insert, 40, 4, expected));
  auto byVolume = counts("T");
  ASSERT_EQ(byVolume.size(), 4u) << "every volume holds some of the 40 keys";
  for (const auto& [volume, c] : byVolume) {
    EXPECT_EQ(c.misrouted, 0) << volume;
    EXPECT_EQ(c.rows, expected[volume]) << volume;
    EXPECT_EQ(c.requests, expected[volume]) << volume;
  }

  // A query by key runs on the owning volume only.
  PreparedStatement query(*connection);
  ASSERT_EQ(query.prepare("SELECT NAME FROM T WHERE ID = ?", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  int wanted = 17;
  ASSERT_EQ(query.bindParameter(1, VELQOR_HOSTTYPE_INT4, &wanted, nullptr, 4, 10, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(query.executeBatchSelector(), VELQOR_OK) << query.m_error.getErrorText();
  ASSERT_NE(query.getResultSet(), nullptr);
  ASSERT_EQ(query.getResultSet()->next(), VELQOR_OK);
  const auto after = counts("T");
  for (const auto& [volume, c] : after) {
    EXPECT_EQ(c.requests - byVolume[volume].requests, volume == ownerOf(wanted, 4) ? 1 : 0) << volume;
  }
}

// The server writes each volume as a counted list of one word; the client
// reads the layout the protocol codec reads and routes alike.
TEST_F(StatementRoutingTest, CountedVolumeListsRouteAlike) {
  run("SET QESA COUNTED VOLUME LISTS ON");
  run("CREATE TABLE CV (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
  PreparedStatement insert(*connection);
  ASSERT_EQ(insert.prepare("INSERT INTO CV VALUES (?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  const PartingTree& tree = insert.getParseInfo()->partingTree();
  ASSERT_TRUE(tree.isComplete());
  ASSERT_EQ(tree.nodes()[0].hashSteps.size(), 4u);
  for (const auto& step : tree.nodes()[0].hashSteps) {
    ASSERT_EQ(step.second.volumes.size(), 1u);
    EXPECT_EQ(step.second.volumes[0].volumeId, step.first);
  }
  int key = 0;
  ASSERT_EQ(insert.bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, Parameter::NoScale, false), VELQOR_OK);
  for (key = 1; key <= 20; ++key) ASSERT_EQ(insert.executeBatchSelector(), VELQOR_OK);
  EXPECT_EQ(rowsNoneMisrouted("CV"), 20);
}

TEST_F(StatementRoutingTest, ARepartitionIsFollowedByTheNewLayout) {
  run("CREATE TABLE S (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
  PreparedStatement insert(*connection);
  ASSERT_EQ(insert.prepare("INSERT INTO S VALUES (?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  int key = 0;
  ASSERT_EQ(insert.bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, Parameter::NoScale, false), VELQOR_OK);
  for (key = 1; key <= 8; ++key) ASSERT_EQ(insert.executeBatchSelector(), VELQOR_OK);
  // Three parts now: part p on volume p; the prepared statement learns it from error 716.
  run("ALTER TABLE S PARTITION BY HASH (ID) PARTITIONS 3");
  for (key = 9; key <= 30; ++key) {
    ASSERT_EQ(insert.executeBatchSelector(), VELQOR_OK) << key << ": " << insert.m_error.getErrorText();
  }
  EXPECT_EQ(insert.getParseInfo()->partingTree().nodes()[0].hashSteps.size(), 3u);
  EXPECT_EQ(rowsNoneMisrouted("S"), 30);
}

TEST_F(StatementRoutingTest, RangeTablesAndUnroutableRows) {
  run("CREATE TABLE R (K DECIMAL(6,2), V INTEGER) PARTITION BY RANGE (K) "
      "(PARTITION 0 <= VALUES < 9, PARTITION 9 <= VALUES < 100, PARTITION VALUE = 100, PARTITION OTHERS)");
  PreparedStatement insert(*connection);
  ASSERT_EQ(insert.prepare("INSERT INTO R VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  char text[16] = {};
  std::int64_t length = 0;
  int v = 1;
  ASSERT_EQ(insert.bindParameter(1, VELQOR_HOSTTYPE_ASCII, text, &length, 16, 0, Parameter::NoScale, false), VELQOR_OK);
  ASSERT_EQ(insert.bindParameter(2, VELQOR_HOSTTYPE_INT4, &v, nullptr, 4, 10, Parameter::NoScale, false), VELQOR_OK);
  // Whole-number values sit in the range their bound opens (9 in [9, 100), not in [0, 9)); NULL goes to the
  // rest range.
  for (const char* value : {"2.5", "9", "8.99", "99", "100", "250.25", "-3"}) {
    std::snprintf(text, sizeof text, "%s", value);
    length = std::int64_t(std::strlen(text));
    ASSERT_EQ(insert.executeBatchSelector(), VELQOR_OK) << value << ": " << insert.m_error.getErrorText();
  }
  length = Parameter::NullData;
  ASSERT_EQ(insert.executeBatchSelector(), VELQOR_OK) << insert.m_error.getErrorText();
  long long rows = 0, misrouted = 0;
  for (const auto& [volume, c] : counts("R")) {
    rows += c.rows;
    misrouted += c.misrouted;
  }
  EXPECT_EQ(rows, 8);
  // "-3" has the empty text, which no bounded range holds: the rest range takes it, as on the server.
  EXPECT_EQ(misrouted, 0);
}

// The session of volume 2 answers its first PREPARE as re-established.
class RoutedReprepareTest : public StatementRoutingTest {
 protected:
  RoutedReprepareTest()
      : StatementRoutingTest(
            fourVolumes({"error at=PREPARE code=-10108 text=\"session re-established\" port_index=1"})) {}

  // A row whose key routes it to volume 2, inserted by a statement prepared on the primary session.
  void insertOnVolume2() {
    run("CREATE TABLE RR (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
    PreparedStatement insert(*connection);
    ASSERT_EQ(insert.prepare("INSERT INTO RR VALUES (?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
    int key = 1;
    while (ownerOf(key, 4) != 2) ++key;
    ASSERT_EQ(insert.bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, Parameter::NoScale, false),
              VELQOR_OK);
    EXPECT_EQ(insert.executeBatchSelector(), VELQOR_OK) << insert.m_error.getErrorText();
    EXPECT_EQ(counts("RR")[2].rows, 1);
    EXPECT_EQ(rowsNoneMisrouted("RR"), 1);
  }

  static constexpr const char* RoutedLine =
      "::RECONNECT CONTEXT - PreparedStatement::selectPhysicalConnectionAndStatementId - [NO WRITE TRANS], "
      "REPREPARING... ";
};

// A statement prepared on the primary session and routed by its key to the
// session of volume 2, where its PREPARE reports the session re-established:
// the trace names the routed choice of session (not the primary's), and the
// execute goes again and stores the row on its volume.
TEST_F(RoutedReprepareTest, ReprepareOnTheRoutedSessionNamesTheRoutedChoice) {
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  tracer.getWriter().setFileName(dir.file("routed.prt").c_str());
  tracer.setTraceOptions("a:F");
  const trace_test::TracingOn on(tracer);

  insertOnVolume2();

  if (auto* os = tracer.getStream()) os->flush();
  tracer.flushTrace();
  const std::string text = trace_test::readFile(dir.file("routed.prt"));
  const char* const primary = "::RECONNECT CONTEXT - PreparedStatement::selectStatementId - ";
  EXPECT_EQ(trace_test::countOf(text, RoutedLine), 1u) << text;
  EXPECT_EQ(trace_test::countOf(text, primary), 0u) << text;
}

std::string routedWriterText;

// The same line reaches an external trace writer that an application set
// with no trace option, as soon as it is written.
TEST_F(RoutedReprepareTest, ReprepareLineReachesAWriterSetWithoutTraceOptions) {
  ASSERT_EQ(connection->getTracer()->getTraceLevelWord(), 0u);
  routedWriterText.clear();
  VELQOR_Environment application(*GetClientRuntime());
  application.setTracewriter([](const char* text, unsigned long length) { routedWriterText.append(text, length); });
  insertOnVolume2();
  application.setTracewriter(nullptr);
  EXPECT_EQ(trace_test::countOf(routedWriterText, RoutedLine), 1u) << routedWriterText;
}

// Ports 0 and 1 are the PRIMARY site (site id 1, volumes 1 and 2), ports 2 and
// 3 their SECONDARY siblings (site id 2); the secondary site is read-enabled.
TestServer::Options sitePair() {
  TestServer::Options o;
  o.ports = 4;
  o.extraArguments = {"--secondary-ports", "2", "--active-active-version", "1"};
  return o;
}

class SitePairRoutingTest : public StatementRoutingTest {
 protected:
  SitePairRoutingTest() : StatementRoutingTest(sitePair()) {}
  void SetUp() override {}

  // The connection's trace goes to a file of `dir` (tracing switched on by the caller).
  void traceInto(const trace_test::ScratchDir& dir) {
    Tracer& tracer = *connection->getTracer();
    tracer.getWriter().setFileName(dir.file("sites.prt").c_str());
    tracer.setTraceOptions("a:F");
  }

  std::string traced(const trace_test::ScratchDir& dir) {
    Tracer& tracer = *connection->getTracer();
    if (auto* os = tracer.getStream()) os->flush();
    tracer.flushTrace();
    return trace_test::readFile(dir.file("sites.prt"));
  }

  // Site and volume of the session that ran the last execute (0, 0: none known).
  std::pair<long long, long long> lastExecutedOn() {
    const PhysicalConnection* pc =
        connection->m_physicalConnections.findConnection(connection->m_lastExecuteConnectionId);
    if (pc == nullptr || !pc->getLocation()) return {0, 0};
    const SiteVolumeID& id = pc->getLocation()->siteVolumeId;
    return {id.siteId(), id.volumeId()};
  }

  static constexpr const char* NoReachableHost = "Connect failed (no reachable host left)";
};

// Rows routed by key, with and without partition-aware selection, go to the
// sessions of the PRIMARY site's volumes, never to the SECONDARY's; a point read
// by key runs on its owner's PRIMARY session; then, with the statement's data
// named on the SECONDARY site, the same read runs hint-routed on the owner's
// SECONDARY sibling. No open meets a host that cannot be reached, and every
// volume the partition information names is one of the topology's sites.
TEST_F(SitePairRoutingTest, RoutedRowsStayOnThePrimarySiteAndHintedReadsGoToTheSecondary) {
  for (const bool partitionAware : {true, false}) {
    SCOPED_TRACE(partitionAware ? "partition-aware selection" : "table locations only");
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    ConnectProperties properties(*connection->allocator);
    properties.put("PARTITION_AWARE_CONNECTION_SELECT", partitionAware ? "1" : "0");
    ASSERT_NO_FATAL_FAILURE(connectWith(properties));
    ASSERT_TRUE(connection->m_multipleSites);
    trace_test::ScratchDir dir;
    const trace_test::TracingOn on(*connection->getTracer());
    traceInto(dir);

    const std::string table = partitionAware ? "SP" : "ST";
    run("CREATE TABLE " + table + " (ID INTEGER, NAME NVARCHAR(20)) PARTITION BY HASH (ID) PARTITIONS 2");
    PreparedStatement insert(*connection);
    ASSERT_EQ(insert.prepare(("INSERT INTO " + table + " VALUES (?, ?)").c_str(), -3, VELQOR_StringEncodingType::UTF8),
              VELQOR_OK);
    for (const SiteTypeVolumeID& location : insert.getParseInfo()->partingTree().locations()) {
      EXPECT_EQ(location.siteType, SiteType::Primary) << location.volumeId;
    }
    std::map<long long, long long> expected;
    ASSERT_NO_FATAL_FAILURE(insertKeys(insert, 20, 2, expected));
    ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
    const auto inserted = siteCounts(table.c_str());
    long long rows = 0;
    for (const auto& [where, c] : inserted) {
      EXPECT_EQ(where.first, 1) << "volume " << where.second << " of site " << where.first;
      EXPECT_GT(c.requests, 0) << where.second;
      if (partitionAware) {
        EXPECT_EQ(c.rows, expected[where.second]) << where.second;
        EXPECT_EQ(c.misrouted, 0) << where.second;
      }
      rows += c.rows;
    }
    EXPECT_EQ(rows, 20);
    EXPECT_EQ(inserted.size(), 2u) << "both PRIMARY volumes receive rows";

    // A read by key, first where the data is written, then where it is replicated.
    int wanted = 1;
    while (ownerOf(wanted, 2) != 2) ++wanted;
    for (const bool onSecondary : {false, true}) {
      SCOPED_TRACE(onSecondary ? "data named on the SECONDARY site" : "data named on the PRIMARY site");
      if (onSecondary) run("SET QESA SECONDARY LOCATIONS ON");
      PreparedStatement query(*connection);
      ASSERT_EQ(
          query.prepare(("SELECT NAME FROM " + table + " WHERE ID = ?").c_str(), -3, VELQOR_StringEncodingType::UTF8),
          VELQOR_OK);
      ASSERT_EQ(query.bindParameter(1, VELQOR_HOSTTYPE_INT4, &wanted, nullptr, 4, 10, Parameter::NoScale, false),
                VELQOR_OK);
      const auto before = siteCounts(table.c_str());
      ASSERT_EQ(query.executeBatchSelector(), VELQOR_OK) << query.m_error.getErrorText();
      const auto ranOn = lastExecutedOn();
      ASSERT_NE(query.getResultSet(), nullptr);
      EXPECT_EQ(query.getResultSet()->next(), VELQOR_OK);
      if (partitionAware) {
        EXPECT_EQ(ranOn, std::make_pair(onSecondary ? 2LL : 1LL, 2LL));
      } else {
        EXPECT_EQ(ranOn.first, onSecondary ? 2 : 1);
      }
      const PhysicalConnection* pc =
          connection->m_physicalConnections.findConnection(connection->m_lastExecuteConnectionId);
      ASSERT_NE(pc, nullptr);
      EXPECT_EQ(pc->m_hintRouted, onSecondary);
      long long reads = 0;
      for (const auto& [where, c] : siteCounts(table.c_str())) {
        const long long added = c.requests - (before.count(where) != 0 ? before.at(where).requests : 0);
        EXPECT_EQ(added, where == ranOn ? 1 : 0) << where.first << "/" << where.second;
        reads += added;
      }
      EXPECT_EQ(reads, 1);
    }
    const std::string text = traced(dir);
    EXPECT_EQ(trace_test::countOf(text, NoReachableHost), 0u);
    EXPECT_EQ(trace_test::countOf(text, "[NO SITE]"), 0u);
  }
}

}  // namespace
