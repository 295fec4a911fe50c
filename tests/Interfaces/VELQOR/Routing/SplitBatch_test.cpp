// The split batch against a test server with four volumes: an INSERT batch
// outside autocommit goes out as one stream per volume, each row to the
// volume that owns it; the row statuses say exactly what ran (checked
// against what the server received per volume and what the table holds),
// also when one volume fails a row, loses a request, or refuses a request
// with stale metadata (only the rows no volume executed go again).

#include "Interfaces/VELQOR/Routing/SplitBatch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/ParameterBufferMove.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using qesa::test::TestServer;

constexpr int Rows = 600;

// A TARQ ITAB parameter of one i32 field per row, handed out chunk by chunk
// through the callback.
struct SplitItabFeed {
  std::vector<std::vector<std::int32_t>> chunks;
  std::size_t next = 0;
  int callbacks = 0;
};
SplitItabFeed splitItabFeed;

void placeSplitItabChunk(VELQOR_TARQ_ITAB& itab) {
  auto* area = static_cast<unsigned char*>(itab.memory->shmPtr);
  const std::vector<std::int32_t>& rows = splitItabFeed.chunks[splitItabFeed.next++];
  PlxChunkHeader_v0_0 header{};
  header.ROWCNT = std::uint32_t(rows.size());
  header.BOX_COMPL = header.STR_COMPL = 1;
  header.TAB_OFF = sizeof header;
  header.TAB_LEN = rows.size() * 4;
  std::memcpy(area, &header, sizeof header);
  if (!rows.empty()) std::memcpy(area + sizeof header, rows.data(), rows.size() * 4);
  itab.tableComplete = splitItabFeed.next == splitItabFeed.chunks.size();
}

std::int32_t nextSplitItabChunk(std::int32_t, VELQOR_TARQ_ITAB* itab, char*, std::int32_t) {
  ++splitItabFeed.callbacks;
  if (splitItabFeed.next >= splitItabFeed.chunks.size()) return 1;
  placeSplitItabChunk(*itab);
  return 0;
}

class SplitBatchTest : public ::testing::Test {
 protected:
  ~SplitBatchTest() override {
    statement.reset();
    if (environment && connection != nullptr) environment->releaseConnection(connection);
  }

  void start(std::vector<std::string> faults = {}, const char* partitioning = "PARTITION BY HASH (ID) PARTITIONS 4",
             const char* propertyKey = nullptr, const char* propertyValue = nullptr) {
    TestServer::Options o;
    o.ports = volumes;
    o.faults = std::move(faults);
    server = std::make_unique<TestServer>(o);
    environment = std::make_unique<Environment>(*GetClientRuntime());
    connection = environment->getConnection();
    const std::string hosts = std::string(server->host()) + ":" + std::to_string(server->port());
    ConnectProperties properties(*connection->allocator);
    if (propertyKey != nullptr) {
      properties.setProperty(propertyKey, propertyValue, VELQOR_StringEncodingType::Ascii, false, false);
    }
    for (const auto& [key, value] : extraProperties) properties.put(key.c_str(), value.c_str());
    int id = 0;
    ASSERT_EQ(connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, properties, false, &id),
              VELQOR_OK);
    run(std::string("CREATE TABLE B (ID INTEGER PRIMARY KEY, NAME NVARCHAR(20)) ") + partitioning);
    connection->setAutoCommit(false, false);
  }

  void run(const std::string& sql) {
    Statement direct(*connection);
    EXPECT_NE(direct.execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_NOT_OK)
        << sql << ": " << direct.m_error.getErrorText();
  }

  std::vector<long long> query(const std::string& sql, int columns) {
    std::vector<long long> out;
    Statement q(*connection);
    EXPECT_EQ(q.execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
              VELQOR_OK)
        << q.m_error.getErrorText();
    ResultSet* rows = q.getResultSet();
    while (rows != nullptr && rows->next() == VELQOR_OK) {
      for (int c = 1; c <= columns; ++c) {
        long long v = 0;
        std::int64_t length = 0;
        EXPECT_EQ(rows->getRowSet().getObject(c, &v, 8, VELQOR_HOSTTYPE_INT8, &length, true, nullptr, -1, false),
                  VELQOR_OK);
        out.push_back(v);
      }
    }
    return out;
  }

  // Volume -> rows received, rows that belonged elsewhere.
  std::map<long long, std::pair<long long, long long>> counts() {
    std::map<long long, std::pair<long long, long long>> out;
    const auto v = query("SELECT VOLUME, ROWS_RECEIVED, MISROUTED FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'B'", 3);
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) out[v[i]] = {v[i + 1], v[i + 2]};
    return out;
  }

  // Each volume received expected[volume] rows since before, none misrouted.
  void expectReceivedSince(const std::map<long long, std::pair<long long, long long>>& before,
                           std::map<long long, long long>& expected) {
    const auto after = counts();
    for (long long volume = 1; volume <= 4; ++volume) {
      const auto was = before.find(volume);
      const auto now = after.find(volume);
      const long long received =
          (now == after.end() ? 0 : now->second.first) - (was == before.end() ? 0 : was->second.first);
      EXPECT_EQ(received, expected[volume]) << "volume " << volume;
      if (now != after.end()) {
        EXPECT_EQ(now->second.second, 0) << "misrouted on volume " << volume;
      }
    }
  }

  static long long ownerOf(int key) {
    const std::string text = std::to_string(key);
    return ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 4 + 1;
  }

  // Binds keys[] and names column-wise to the prepared statement, a row each.
  void bindKeys(std::vector<int>& keys) {
    names.assign(keys.size() * 8, 'x');
    nameLengths.assign(keys.size(), 3);
    EXPECT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, keys.data(), nullptr, 4, 10, Parameter::NoScale, false),
              VELQOR_OK);
    EXPECT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, names.data(), nameLengths.data(), 8, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    EXPECT_EQ(statement->setRowArraySize(keys.size()), VELQOR_OK);
  }

  // Binds keys[] and names column-wise and runs the batch.
  VELQOR_Retcode insert(std::vector<int>& keys) {
    statement = std::make_unique<PreparedStatement>(*connection);
    EXPECT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
    bindKeys(keys);
    return statement->executeBatchSelector();
  }

  // INSERT INTO table VALUES (?, function(?)) for Rows keys 0, 1, ... with the table-typed
  // second parameter bound as given.
  void prepareTableInsert(const std::string& table, const char* function, VELQOR_HostType type, void* data,
                          std::int64_t length) {
    tableKeys.resize(Rows);
    for (int i = 0; i < Rows; ++i) tableKeys[std::size_t(i)] = i;
    statement = std::make_unique<PreparedStatement>(*connection);
    ASSERT_EQ(statement->prepare(("INSERT INTO " + table + " VALUES (?, " + function + "(?))").c_str(), -3,
                                 VELQOR_StringEncodingType::UTF8),
              VELQOR_OK)
        << statement->m_error.getErrorText();
    ASSERT_EQ(
        statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, tableKeys.data(), nullptr, 4, 10, Parameter::NoScale, false),
        VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, type, data, nullptr, length, 0, Parameter::NoScale, false), VELQOR_OK);
    ASSERT_EQ(statement->setRowArraySize(Rows), VELQOR_OK);
  }

  // Every row reported executed is in the table, every other one is not, and
  // each volume received exactly the executed rows it owns.
  void expectStatusesTellWhatRan(const std::vector<int>& keys) {
    std::map<int, int> uses;
    for (int key : keys) ++uses[key];
    const std::vector<long long> inTable = query("SELECT ID FROM B ORDER BY ID", 1);
    long long executed = 0;
    for (std::size_t r = 0; r < keys.size(); ++r) {
      const bool ran = statement->getRowStatus()[r] == 1;
      executed += ran ? 1 : 0;
      if (uses[keys[r]] != 1) continue;
      const bool present = std::binary_search(inTable.begin(), inTable.end(), keys[r]);
      EXPECT_EQ(ran, present) << "row " << r << " key " << keys[r];
    }
    EXPECT_EQ(static_cast<long long>(inTable.size()), executed);
    for (const auto& [volume, c] : counts()) EXPECT_EQ(c.second, 0) << "misrouted on volume " << volume;
  }

  int volumes = 4;
  std::vector<std::pair<std::string, std::string>> extraProperties;
  std::unique_ptr<TestServer> server;
  std::unique_ptr<Environment> environment;
  Connection* connection = nullptr;
  std::unique_ptr<PreparedStatement> statement;
  std::vector<char> names;
  std::vector<std::int64_t> nameLengths;
  std::vector<int> tableKeys;
};

TEST_F(SplitBatchTest, EachVolumeReceivesExactlyItsRows) {
  start();
  std::vector<int> keys(Rows);
  std::map<long long, long long> expected;
  for (int i = 0; i < Rows; ++i) {
    keys[std::size_t(i)] = i * 7 + 3;
    ++expected[ownerOf(keys[std::size_t(i)])];
  }
  ASSERT_EQ(insert(keys), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), Rows);
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  const auto byVolume = counts();
  ASSERT_EQ(byVolume.size(), 4u);
  for (const auto& [volume, c] : byVolume) {
    EXPECT_EQ(c.first, expected[volume]) << volume;
    EXPECT_EQ(c.second, 0) << volume;
  }
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  EXPECT_EQ(query("SELECT COUNT(*) FROM B", 1), std::vector<long long>{Rows});
}

// Keys of every length and sign reach their volumes, alone in their blocks
// of rows or mixed with keys of at most eight digits.
TEST_F(SplitBatchTest, KeysOfEveryLengthAndSignReachTheirVolumes) {
  start();
  struct Case {
    const char* what;
    int (*key)(int row);
  };
  const Case cases[] = {
      {"at most eight digits", [](int row) { return row * 166667 + 1; }},
      {"nine and ten digits", [](int row) { return 100000000 + row * 3000000; }},
      {"negative", [](int row) { return -1 - row * 3000000; }},
      {"mixed in every block",
       [](int row) {
         const int kinds[] = {row, 99999999 - row, 100000000 + row, -row - 1, INT32_MIN + row, INT32_MAX - row};
         return kinds[row % 6];
       }},
  };
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run("DELETE FROM B");
    std::vector<int> keys(Rows);
    std::map<long long, long long> expected;
    for (int r = 0; r < Rows; ++r) {
      keys[std::size_t(r)] = c.key(r);
      ++expected[ownerOf(keys[std::size_t(r)])];
    }
    bindKeys(keys);
    ASSERT_FALSE(HasFailure());
    const auto before = counts();
    ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
    expectReceivedSince(before, expected);
  }
}

// Volumes 1 and 17 share the low bits by which a row's stream is looked up
// among few volumes: with them the streams are searched, and every row still
// reaches its own volume.
TEST_F(SplitBatchTest, VolumesSharingLowBitsStillReceiveExactlyTheirRows) {
  volumes = 17;
  start({}, "PARTITION BY HASH (ID) PARTITIONS 17");
  std::vector<int> keys(Rows);
  std::map<long long, long long> expected;
  for (int i = 0; i < Rows; ++i) {
    keys[std::size_t(i)] = i * 7 + 3;
    const std::string text = std::to_string(keys[std::size_t(i)]);
    ++expected[ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 17 + 1];
  }
  ASSERT_EQ(insert(keys), VELQOR_OK) << statement->m_error.getErrorText();
  const auto byVolume = counts();
  ASSERT_EQ(byVolume.size(), 17u);
  for (const auto& [volume, c] : byVolume) {
    EXPECT_EQ(c.first, expected[volume]) << volume;
    EXPECT_EQ(c.second, 0) << volume;
  }
}

// The SQL trace names the split batch and its size; the routing record of
// the statement shows the session, its statement id there and the tree.
TEST_F(SplitBatchTest, TheTraceNamesTheSplitBatchAndTheRoutingOfTheStatement) {
  extraProperties = {{"traceFile", "stdout"}, {"traceOptions", "SQL=INFO"}};
  testing::internal::CaptureStdout();
  start();
  const std::string tag = "[VELQOR][conn:" + std::to_string(connection->getConnectionNumber()) + "] ";
  std::vector<int> keys{1, 2, 3, 4, 5};
  const VELQOR_Retcode rc = insert(keys);
  const int session = statement->getParseInfo()->getStatementIDs()[0].getConnectionID();
  statement->traceStmtRouting(session);
  statement.reset();
  environment->releaseConnection(connection);
  connection = nullptr;
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(rc, VELQOR_OK);
  // Each line of the records carries the connection's trace prefix.
  const std::size_t batch = out.find("\n" + tag + "::EXECUTE SPLIT BATCH  ");
  ASSERT_NE(batch, std::string::npos) << out;
  const std::size_t size =
      out.find("]\n" + tag + "BATCH SIZE: 5\n" + tag + "SQL COMMAND: INSERT INTO B VALUES (?, ?)\n", batch);
  ASSERT_NE(size, std::string::npos) << out;
  EXPECT_EQ(out.find('\n', batch + 1), size + 1) << out;
  const std::size_t routing = out.find("\n" + tag + "CLIENT CONNECTION ID: " + std::to_string(session) + "\n", size);
  ASSERT_NE(routing, std::string::npos) << out;
  EXPECT_NE(out.find("\n" + tag + "STATEMENT ID: ", routing), std::string::npos);
  EXPECT_NE(out.find("\n" + tag + "PARAMETERS:\n", routing), std::string::npos);
  EXPECT_NE(out.find("\n" + tag + "PARTITIONING AT TREE NODE[0]\n", routing), std::string::npos) << out;
}

// The debug and SQL trace of the streams, in a file: every row put (its
// values at SQL level 15), a row that did not fit and goes on in the next
// request, the reply parts the streams leave to others, the routing a reply
// brought, and the end of the batch with its result.
TEST_F(SplitBatchTest, TheStreamsTraceTheirRowsRepliesAndResult) {
  struct Case {
    const char* what;
    std::vector<std::string> faults;
    std::int32_t limit;                // rows a request may hold
    bool duplicate;                    // the last row repeats the first key
    std::vector<std::string> inOrder;  // after "::EXECUTE SPLIT BATCH "
    bool routing;                      // a routing record after it
  };
  const Case cases[] = {
      {"plain",
       {},
       32767,
       false,
       {"row=1\nstartindex=1\n", "1     INT4 ", "row=2\nstartindex=1\n", "Unhandled part kind: TRANSACTION FLAGS\n",
        ">StatementExecutionContext::finalizeBatchErrorProcessing", "<=VELQOR_OK\n<=VELQOR_OK\n"},
       false},
      {"a failed row",
       {},
       32767,
       true,
       {"row=12\nstartindex=1\n", "Unhandled part kind: ERROR\n",
        ">StatementExecutionContext::finalizeBatchErrorProcessing", "<=VELQOR_NOT_OK\n<=VELQOR_NOT_OK\n",
        "AFFECTED BATCH ROW 12 : VELQOR_EXECUTE_FAILED\n"},
       false},
      {"routing in the replies", {"routing_parts"}, 32767, false, {"Unhandled part kind: TRANSACTION FLAGS\n"}, true},
      {"two rows a request", {}, 2, false, {"parameterindex=1\n"}, false},
  };
  trace_test::ScratchDir dir;
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    statement.reset();
    if (connection != nullptr) environment->releaseConnection(connection);
    connection = nullptr;
    start(c.faults);
    connection->m_maxBatchRows = c.limit;
    Tracer& tracer = *connection->getTracer();
    const std::string file = dir.file("split" + std::to_string(++number) + ".prt");
    tracer.getWriter().setFileName(file.c_str());
    tracer.setTraceOptions("a:d:F");
    const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
    std::vector<int> keys(12);
    for (int i = 0; i < 12; ++i) keys[std::size_t(i)] = i;
    if (c.duplicate) keys[11] = 0;
    const VELQOR_Retcode rc = insert(keys);
    if (ostream* os = tracer.getStream()) os->flush();
    tracer.flushTrace();
    tracer.setTraceOptions(nullptr);
    g_isAnyTracingEnabled = anyTracing;
    EXPECT_EQ(rc, c.duplicate ? VELQOR_NOT_OK : VELQOR_OK) << statement->m_error.getErrorText();

    const std::string whole = trace_test::readFile(file);
    const std::size_t start = whole.find("\n::EXECUTE SPLIT BATCH ");
    ASSERT_NE(start, std::string::npos) << whole;
    const std::string text = whole.substr(start);
    std::size_t at = 0;
    for (const std::string& line : c.inOrder) {
      const std::size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": [" << line << "]\n" << text;
      at = found + line.size();
    }
    // After the last row is put only replies come (the streams' sessions have the statement by then).
    const std::size_t lastRow = text.rfind("row=12\nstartindex=1\n");
    ASSERT_NE(lastRow, std::string::npos) << text;
    EXPECT_EQ(std::regex_search(text.substr(lastRow), std::regex("\nCLIENT CONNECTION ID: \\d+\nSTATEMENT ID: ")),
              c.routing)
        << text;
    // A row that did not fit starts the next request of its stream.
    std::smatch full;
    if (std::regex_search(text, full, std::regex("row=(\\d+)\nparameterindex=1\n"))) {
      const std::string row = full[1].str();
      EXPECT_NE(text.find("row=" + row + "\nrow=" + row + "\nstartindex=1\n", std::size_t(full.position(0))),
                std::string::npos)
          << text;
    }
  }
}

TEST_F(SplitBatchTest, AFailedRowFailsAloneWithItsError) {
  start();
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
  keys[400] = 17;  // the same key twice: the owning volume refuses the second
  ASSERT_EQ(insert(keys), VELQOR_NOT_OK);
  for (int r = 0; r < Rows; ++r) EXPECT_EQ(statement->getRowStatus()[r], r == 400 ? -2 : 1) << r;
  EXPECT_EQ(statement->getRowsAffected(), Rows - 1);
  ASSERT_EQ(statement->m_error.getErrorCount(), 1u);
  EXPECT_EQ(statement->m_error.getErrorCode(), 301);
  expectStatusesTellWhatRan(keys);
}

// The statement keeps what its split batches leave behind for the next one;
// an execute after others, with other rows on other volumes, routes and
// reports exactly as a first one: nothing of an earlier batch's rows, errors
// or outcomes shows in it.
TEST_F(SplitBatchTest, ALaterExecuteOfTheStatementRoutesAndReportsAsAFirstOne) {
  start();
  connection->m_maxBatchRows = 50;  // several requests a stream
  struct Case {
    const char* what;
    int rows;
    int firstKey;
    std::set<long long> volumes;  // the keys are those these volumes own
    int duplicateAt;              // -1, or the row repeating the first row's key
  };
  const Case cases[] = {
      {"first, with a failed row", Rows, 0, {1, 2, 3, 4}, 400},
      {"fewer rows on two volumes", 130, 10000, {1, 2}, -1},
      {"more rows on the other two, one failing", 900, 20000, {3, 4}, 850},
      {"every volume again", Rows, 40000, {1, 2, 3, 4}, -1},
  };
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  long long inTable = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> keys;
    std::map<long long, long long> expected;
    for (int key = c.firstKey; int(keys.size()) < c.rows; ++key) {
      if (c.volumes.count(ownerOf(key)) == 0) continue;
      keys.push_back(key);
      ++expected[ownerOf(key)];
    }
    if (c.duplicateAt >= 0) {
      --expected[ownerOf(keys[std::size_t(c.duplicateAt)])];
      keys[std::size_t(c.duplicateAt)] = keys[0];
      ++expected[ownerOf(keys[0])];
    }
    bindKeys(keys);
    ASSERT_FALSE(HasFailure());
    const auto before = counts();
    const VELQOR_Retcode rc = statement->executeBatchSelector();
    const bool fails = c.duplicateAt >= 0;
    ASSERT_EQ(rc, fails ? VELQOR_NOT_OK : VELQOR_OK) << statement->m_error.getErrorText();
    for (int r = 0; r < c.rows; ++r) {
      ASSERT_EQ(statement->getRowStatus()[r], r == c.duplicateAt ? -2 : 1) << r;
    }
    EXPECT_EQ(statement->getRowsAffected(), c.rows - (fails ? 1 : 0));
    ASSERT_EQ(statement->m_error.getErrorCount(), fails ? 1u : 0u);
    if (fails) {
      EXPECT_EQ(statement->m_error.getErrorCode(), 301);
    }
    // Each volume received exactly the rows of this batch that it owns, and no other.
    expectReceivedSince(before, expected);
    inTable += c.rows - (fails ? 1 : 0);
    EXPECT_EQ(query("SELECT COUNT(*) FROM B", 1), std::vector<long long>{inTable});
  }
}

// The host type of the key may change between executes of one statement:
// integers hash their digits straight, texts and doubles by the general
// rules, and each execute must route by the binding it has now.
TEST_F(SplitBatchTest, AKeyReboundToAnotherHostTypeRoutesByItsNewBinding) {
  start();
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  const VELQOR_HostType hosts[] = {VELQOR_HOSTTYPE_INT4,   VELQOR_HOSTTYPE_ASCII, VELQOR_HOSTTYPE_INT8,
                                   VELQOR_HOSTTYPE_DOUBLE, VELQOR_HOSTTYPE_UINT2, VELQOR_HOSTTYPE_INT4};
  int firstKey = 0;
  for (const VELQOR_HostType host : hosts) {
    SCOPED_TRACE(int(host));
    constexpr int BatchRows = 200;
    std::vector<int> keys(BatchRows);
    std::vector<std::int64_t> wide(BatchRows);
    std::vector<double> doubles(BatchRows);
    std::vector<std::uint16_t> narrow(BatchRows);
    std::vector<char> texts(std::size_t(BatchRows) * 8);
    std::vector<std::int64_t> textLengths(BatchRows);
    std::map<long long, long long> expected;
    for (int r = 0; r < BatchRows; ++r) {
      const int key = firstKey + r * 13;
      keys[std::size_t(r)] = key;
      wide[std::size_t(r)] = key;
      doubles[std::size_t(r)] = key;
      narrow[std::size_t(r)] = std::uint16_t(key);
      const std::string text = std::to_string(key);
      std::memcpy(&texts[std::size_t(r) * 8], text.data(), text.size());
      textLengths[std::size_t(r)] = std::int64_t(text.size());
      ++expected[ownerOf(key)];
    }
    firstKey += BatchRows * 13;
    void* data = keys.data();
    std::int64_t* lengths = nullptr;
    std::int64_t length = 4;
    if (host == VELQOR_HOSTTYPE_ASCII) {
      data = texts.data(), lengths = textLengths.data(), length = 8;
    } else if (host == VELQOR_HOSTTYPE_INT8) {
      data = wide.data(), length = 8;
    } else if (host == VELQOR_HOSTTYPE_DOUBLE) {
      data = doubles.data(), length = 8;
    } else if (host == VELQOR_HOSTTYPE_UINT2) {
      data = narrow.data(), length = 2;
    }
    names.assign(std::size_t(BatchRows) * 8, 'x');
    nameLengths.assign(BatchRows, 3);
    ASSERT_EQ(statement->bindParameter(1, host, data, lengths, length, lengths != nullptr ? 0 : 10, Parameter::NoScale,
                                       false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, names.data(), nameLengths.data(), 8, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->setRowArraySize(BatchRows), VELQOR_OK);
    const auto before = counts();
    ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
    const auto after = counts();
    for (long long volume = 1; volume <= 4; ++volume) {
      const auto was = before.find(volume);
      const auto now = after.find(volume);
      ASSERT_NE(now, after.end()) << "volume " << volume;
      EXPECT_EQ(now->second.first - (was == before.end() ? 0 : was->second.first), expected[volume])
          << "volume " << volume;
      EXPECT_EQ(now->second.second, 0) << "misrouted on volume " << volume;
    }
  }
}

// The streams fill their rows from what the statement keeps of its bindings
// between executes. Whatever changed since the last execute (the values in
// place, buffers moved, a binding made anew, values bound by address) is
// what the next one sends, every row to its own volume.
TEST_F(SplitBatchTest, ABindingChangedBetweenExecutesIsSentAsChanged) {
  start();
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  enum class Change { First, InPlace, Moved, Rebound, ByAddress };
  struct Case {
    const char* what;
    Change change;
  };
  const Case cases[] = {{"first", Change::First},
                        {"values changed in place", Change::InPlace},
                        {"buffers moved", Change::Moved},
                        {"bound anew, wider and as INT8", Change::Rebound},
                        {"names bound by address", Change::ByAddress}};
  constexpr int BatchRows = 300;
  // Two sets of buffers to move between; every execute inserts other keys.
  std::vector<int> keys[2] = {std::vector<int>(BatchRows), std::vector<int>(BatchRows)};
  std::vector<std::int64_t> wideKeys(BatchRows);
  std::vector<char> texts[2] = {std::vector<char>(BatchRows * 12), std::vector<char>(BatchRows * 12)};
  std::vector<std::int64_t> lengths(BatchRows);
  std::vector<const char*> addresses(BatchRows);
  std::map<long long, std::string> expected;
  int buffer = 0;
  int execute = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.change == Change::Moved) buffer = 1;
    const int width = c.change == Change::Rebound || c.change == Change::ByAddress ? 12 : 8;
    std::map<long long, long long> perVolume;
    for (int r = 0; r < BatchRows; ++r) {
      const int key = execute * 100000 + r * 7;
      keys[buffer][std::size_t(r)] = key;
      wideKeys[std::size_t(r)] = key;
      const std::string name = std::string(1, char('a' + execute)) + std::to_string(r) + (width == 12 ? "wide" : "");
      std::memcpy(&texts[buffer][std::size_t(r) * std::size_t(width)], name.data(), name.size());
      lengths[std::size_t(r)] = std::int64_t(name.size());
      addresses[std::size_t(r)] = &texts[buffer][std::size_t(r) * std::size_t(width)];
      expected[key] = name;
      ++perVolume[ownerOf(key)];
    }
    switch (c.change) {
      case Change::First:
        ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, keys[0].data(), nullptr, 4, 10, Parameter::NoScale,
                                           false),
                  VELQOR_OK);
        ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, texts[0].data(), lengths.data(), 8, 0,
                                           Parameter::NoScale, false),
                  VELQOR_OK);
        ASSERT_EQ(statement->setRowArraySize(BatchRows), VELQOR_OK);
        break;
      case Change::InPlace:
        break;
      case Change::Moved: {
        const ParameterBufferMove moves[] = {{1, keys[1].data()}, {2, texts[1].data()}};
        ASSERT_EQ(statement->rebindParameterBuffers(moves, 2), VELQOR_OK);
        break;
      }
      case Change::Rebound:
        ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT8, wideKeys.data(), nullptr, 8, 10, Parameter::NoScale,
                                           false),
                  VELQOR_OK);
        ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, texts[1].data(), lengths.data(), 12, 0,
                                           Parameter::NoScale, false),
                  VELQOR_OK);
        break;
      case Change::ByAddress:
        ASSERT_EQ(
            statement->bindParameterAddr(2, VELQOR_HOSTTYPE_ASCII, addresses.data(), lengths.data(), 12, false, false),
            VELQOR_OK);
        break;
    }
    const auto before = counts();
    ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
    EXPECT_EQ(statement->getRowsAffected(), BatchRows);
    const auto after = counts();
    for (long long volume = 1; volume <= 4; ++volume) {
      const auto was = before.find(volume);
      const auto now = after.find(volume);
      ASSERT_NE(now, after.end()) << "volume " << volume;
      EXPECT_EQ(now->second.first - (was == before.end() ? 0 : was->second.first), perVolume[volume])
          << "volume " << volume;
      EXPECT_EQ(now->second.second, 0) << "misrouted on volume " << volume;
    }
    ++execute;
  }
  // Every row holds the name it was sent with in its own execute.
  std::map<long long, std::string> stored;
  Statement q(*connection);
  ASSERT_EQ(
      q.execute("SELECT ID, NAME FROM B", Statement::NullTerminated, VELQOR_StringEncodingType::UTF8, false, false),
      VELQOR_OK)
      << q.m_error.getErrorText();
  ResultSet* rows = q.getResultSet();
  while (rows != nullptr && rows->next() == VELQOR_OK) {
    long long id = 0;
    char name[32] = {};
    std::int64_t length = 0;
    ASSERT_EQ(rows->getRowSet().getObject(1, &id, 8, VELQOR_HOSTTYPE_INT8, &length, true, nullptr, -1, false),
              VELQOR_OK);
    ASSERT_EQ(
        rows->getRowSet().getObject(2, name, sizeof name, VELQOR_HOSTTYPE_ASCII, &length, true, nullptr, -1, false),
        VELQOR_OK);
    stored[id] = name;
  }
  EXPECT_EQ(stored, expected);
}

TEST_F(SplitBatchTest, ALostRequestIsNeverReportedExecuted) {
  // Volume 3 reads its first EXECUTE and closes: whether those rows ran is unknown.
  start({"close_after_read at=EXECUTE port_index=2"});
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
  ASSERT_EQ(insert(keys), VELQOR_NOT_OK);
  int failed = 0;
  for (int r = 0; r < Rows; ++r) {
    const std::int32_t status = statement->getRowStatus()[r];
    EXPECT_TRUE(status == 1 || status == -2) << r;
    if (status == -2) ++failed;
    if (ownerOf(keys[std::size_t(r)]) == 3) {
      EXPECT_EQ(status, -2) << r;
    }
  }
  // One error entry per row that failed or never ran, in row order.
  EXPECT_EQ(statement->m_error.getErrorCount(), std::uint64_t(failed));
  long long received = 0;
  for (const auto& [volume, c] : counts()) {
    EXPECT_NE(volume, 3);
    received += c.first;
  }
  EXPECT_EQ(received, Rows - failed);
}

// A reply after which the transaction no longer counts volume 3's session as
// a writer (rolled back without an error) stops the batch, and nothing of the
// transaction stays: every row that ran, on any volume, reads failed with the
// rollback's error, the others were not processed, none is counted and the
// table holds none of them after the commit. A warning on the replies of every
// volume makes the batch succeed with it.
TEST_F(SplitBatchTest, ARollbackWithoutAnErrorFailsAndWarningsAreReported) {
  constexpr const char* RolledBack = "Internal Error: split batch execute rolled back but server did not set an error";
  start({"silent_rollback port_index=2"});
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
  ASSERT_EQ(insert(keys), VELQOR_NOT_OK);
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], -2) << r;
  EXPECT_EQ(statement->getRowsAffected(), 0);
  long long received = 0;
  for (const auto& [volume, c] : counts()) received += c.first;
  // One entry per row, in row order: the rollback's for every row a volume received.
  Error& error = statement->m_error;
  ASSERT_EQ(error.getErrorCount(), std::uint64_t(Rows));
  long long rolledBack = 0;
  for (int r = 0; r < Rows; ++r) {
    error.setCurrentIndex(std::uint64_t(r));
    if (error.getErrorCode() == -10999) {
      EXPECT_STREQ(error.getErrorText(), RolledBack);
      ++rolledBack;
    } else {
      EXPECT_EQ(error.getErrorCode(), -10512) << r;
      EXPECT_NE(ownerOf(keys[std::size_t(r)]), 3) << r;
    }
  }
  EXPECT_EQ(rolledBack, received);
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  EXPECT_EQ(query("SELECT COUNT(*) FROM B", 1), std::vector<long long>{0});

  statement.reset();
  environment->releaseConnection(connection);
  connection = nullptr;
  start({"warning code=1234 times=0 at=EXECUTE"});
  ASSERT_EQ(insert(keys), VELQOR_SUCCESS_WITH_INFO) << statement->m_error.getErrorText();
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  EXPECT_EQ(statement->getRowsAffected(), Rows);
  EXPECT_EQ(statement->m_error.getErrorCode(), 1234);
  EXPECT_EQ(statement->m_error.getSeverity(), SeverityWarning);
}

// A member lost after it wrote (volume 2's session resets right after
// answering its row) rolls the transaction back on the server. A batch next
// needs sessions of other volumes, which must join the transaction (one
// stream a volume, or one stream to the first row's volume 3 when the batch
// is below the split threshold): their join answers the rollback (the
// server's 129), and no row goes. Every row fails with that error (none with
// -10512, which would hide it), none is counted, nothing is ever stored.
TEST_F(SplitBatchTest, AJoinThatMeetsTheRollbackFailsEveryRowWithIt) {
  constexpr int RolledBackForALostMember = 129;  // the test server's error
  for (const char* threshold : {"", "100000"}) {
    SCOPED_TRACE(*threshold != 0 ? "one stream" : "a stream a volume");
    extraProperties.clear();
    if (*threshold != 0) extraProperties.emplace_back("SPLITBATCHTHRESHOLD", threshold);
    statement.reset();
    if (connection != nullptr) environment->releaseConnection(connection);
    connection = nullptr;
    start({"reset_after_reply at=EXECUTE port_index=1"});
    // A row of volume 1 makes the anchor's session the first writer; one of volume 2 joins it.
    for (const long long volume : {1, 2}) {
      int key = 1;
      while (ownerOf(key) != volume) ++key;
      std::vector<int> row = {key};
      ASSERT_EQ(insert(row), VELQOR_OK) << statement->m_error.getErrorText();
    }
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(1)));

    std::vector<int> keys;
    for (int key = 1000; keys.size() < std::size_t(Rows); ++key) {
      if (keys.empty() ? ownerOf(key) == 3 : ownerOf(key) != 2) keys.push_back(key);
    }
    ASSERT_EQ(insert(keys), VELQOR_NOT_OK);
    EXPECT_EQ(statement->getRowsAffected(), 0);
    Error& error = statement->m_error;
    ASSERT_EQ(error.getErrorCount(), std::uint64_t(Rows));
    for (int r = 0; r < Rows; ++r) {
      ASSERT_EQ(statement->getRowStatus()[r], -2) << r;
      error.setCurrentIndex(std::uint64_t(r));
      ASSERT_EQ(error.getErrorCode(), RolledBackForALostMember) << r << ": " << error.getErrorText();
    }
    for (const auto& [volume, c] : counts()) EXPECT_EQ(c.first, volume <= 2 ? 1 : 0) << "volume " << volume;
    (void)connection->commit();
    EXPECT_EQ(query("SELECT COUNT(*) FROM B", 1), std::vector<long long>{0});
  }
}

TEST_F(SplitBatchTest, StaleMetadataRestartsOnlyTheRowsNotExecuted) {
  // Volume 2 refuses its first EXECUTE with 716; the other volumes' rows have run by then or not.
  start({"stale_metadata at=EXECUTE port_index=1"});
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
  ASSERT_EQ(insert(keys), VELQOR_OK) << statement->m_error.getErrorText();
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  long long received = 0;
  for (const auto& [volume, c] : counts()) received += c.first;
  EXPECT_EQ(received, Rows);  // nothing sent twice
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  EXPECT_EQ(query("SELECT COUNT(*) FROM B", 1), std::vector<long long>{Rows});
}

// The streams fill their first requests at once; the reply to the first one
// sent brings the connection's first statement context, which the others take
// at their send. They kept room for it: no full request is copied into a
// larger buffer (which the debug trace would name), and every row still
// reaches its volume once with its status.
TEST_F(SplitBatchTest, RequestsFilledBeforeTheFirstStatementContextTakeItWithoutGrowing) {
  start({}, "PARTITION BY HASH (ID) PARTITIONS 4");
  run("CREATE TABLE W (ID INTEGER PRIMARY KEY, NAME NVARCHAR(480)) PARTITION BY HASH (ID) PARTITIONS 4");
  // About 2,150 rows fill a request, whose last row then leaves less room than
  // a context takes: each stream sends at least one full request.
  constexpr int WideRows = 9600;
  constexpr int Width = 480;
  std::vector<int> keys(WideRows);
  std::map<long long, long long> expected;
  for (int i = 0; i < WideRows; ++i) {
    keys[std::size_t(i)] = i;
    ++expected[ownerOf(i)];
  }
  names.assign(std::size_t(WideRows) * Width, 'w');
  nameLengths.assign(WideRows, Width);
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO W VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, keys.data(), nullptr, 4, 10, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, names.data(), nameLengths.data(), Width, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->setRowArraySize(WideRows), VELQOR_OK);
  // As after a logon whose replies carried no context.
  connection->m_statementContext.length = 0;
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  const std::string file = dir.file("context.prt");
  tracer.getWriter().setFileName(file.c_str());
  tracer.setTraceOptions("a:d:F");
  const bool anyTracing = g_isAnyTracingEnabled.exchange(true);
  const VELQOR_Retcode rc = statement->executeBatchSelector();
  if (ostream* os = tracer.getStream()) os->flush();
  tracer.flushTrace();
  tracer.setTraceOptions(nullptr);
  g_isAnyTracingEnabled = anyTracing;
  ASSERT_EQ(rc, VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_NE(connection->m_statementContext.length, 0u);
  for (int r = 0; r < WideRows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  const std::string trace = trace_test::readFile(file);
  EXPECT_NE(trace.find("::EXECUTE SPLIT BATCH "), std::string::npos);
  EXPECT_EQ(trace.find("RequestPacket::resizePacket"), std::string::npos);
  const auto v = query("SELECT VOLUME, ROWS_RECEIVED, MISROUTED FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'W'", 3);
  ASSERT_EQ(v.size(), 12u);
  for (std::size_t i = 0; i < v.size(); i += 3) {
    EXPECT_EQ(v[i + 1], expected[v[i]]) << "volume " << v[i];
    EXPECT_EQ(v[i + 2], 0) << "volume " << v[i];
  }
}

// A reply brings the table's new distribution (three parts instead of four)
// while the streams fill: every row put after it goes by the new one (each
// volume counts the rows it received that belong elsewhere), and the rows the
// other volumes refuse as stale go again.
TEST_F(SplitBatchTest, RowsPutAfterAReplyChangedTheDistributionFollowTheNewOne) {
  start({"routing_parts port_index=0 partitions=3"});
  connection->m_maxBatchRows = 40;  // several requests a stream
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
  ASSERT_EQ(insert(keys), VELQOR_OK) << statement->m_error.getErrorText();
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  long long received = 0;
  for (const auto& [volume, c] : counts()) {
    received += c.first;
    EXPECT_EQ(c.second, 0) << "misrouted on volume " << volume;
  }
  EXPECT_EQ(received, Rows);
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  EXPECT_EQ(query("SELECT COUNT(*) FROM B", 1), std::vector<long long>{Rows});
}

// Rows a stream takes the short way between its requests: a request that
// fills in the middle of a block of rows, and values the direct writers
// leave to the general way (NULL) between them, still send every row whole
// to its volume with its own value.
TEST_F(SplitBatchTest, RowsBetweenFullRequestsAndNullValuesKeepTheirOwnValues) {
  start();
  connection->m_maxBatchRows = 37;  // full in the middle of a block
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i * 5 + 1;
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  bindKeys(keys);
  ASSERT_FALSE(HasFailure());
  // The names' lengths, read at execute: every seventh one NULL.
  long long nulls = 0, letters = 0;
  for (int i = 0; i < Rows; ++i) {
    const bool isNull = i % 7 == 3;
    nameLengths[std::size_t(i)] = isNull ? Parameter::NullData : i % 8 + 1;
    nulls += isNull ? 1 : 0;
    letters += isNull ? 0 : i % 8 + 1;
  }
  ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  expectStatusesTellWhatRan(keys);
  // Every request but a volume's last holds exactly the most rows a request may.
  const auto v = query("SELECT VOLUME, ROWS_RECEIVED, REQUESTS FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'B'", 3);
  ASSERT_EQ(v.size(), 12u);
  for (std::size_t i = 0; i < v.size(); i += 3) EXPECT_EQ(v[i + 2], (v[i + 1] + 36) / 37) << "volume " << v[i];
  EXPECT_EQ(query("SELECT COUNT(*) FROM B WHERE NAME IS NULL", 1), std::vector<long long>{nulls});
  EXPECT_EQ(query("SELECT SUM(LENGTH(NAME)) FROM B", 1), std::vector<long long>{letters});
  // Each row's own length, not a neighbour's.
  const std::vector<long long> lengths = query("SELECT ID, LENGTH(NAME) FROM B WHERE NAME IS NOT NULL ORDER BY ID", 2);
  ASSERT_EQ(lengths.size(), std::size_t(2 * (Rows - nulls)));
  for (std::size_t i = 0; i < lengths.size(); i += 2) {
    const long long row = (lengths[i] - 1) / 5;
    EXPECT_EQ(lengths[i + 1], row % 8 + 1) << "row " << row;
  }
}

TEST_F(SplitBatchTest, RangeAndRoundRobinTablesSpreadOverEveryVolume) {
  struct Case {
    const char* partitioning;
  };
  const Case cases[] = {
      {"PARTITION BY RANGE (ID) (PARTITION 0 <= VALUES < 150, PARTITION 150 <= VALUES < 300, "
       "PARTITION 300 <= VALUES < 450, PARTITION OTHERS)"},
      {"PARTITION BY ROUNDROBIN PARTITIONS 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partitioning);
    statement.reset();
    if (connection != nullptr) environment->releaseConnection(connection);
    connection = nullptr;
    start({}, c.partitioning);
    std::vector<int> keys(Rows);
    for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
    ASSERT_EQ(insert(keys), VELQOR_OK) << statement->m_error.getErrorText();
    const auto byVolume = counts();
    ASSERT_EQ(byVolume.size(), 4u);
    long long received = 0;
    for (const auto& [volume, counted] : byVolume) {
      EXPECT_GT(counted.first, 0) << volume;
      EXPECT_EQ(counted.second, 0) << volume;
      received += counted.first;
    }
    EXPECT_EQ(received, Rows);
    expectStatusesTellWhatRan(keys);
  }
}

TEST_F(SplitBatchTest, OneStreamWhenDistributionIsOffOrTheBatchIsBelowTheThreshold) {
  struct Case {
    const char* key;
    const char* value;
  };
  for (const Case& c : {Case{"DISTRIBUTION", "OFF"}, Case{"SPLITBATCHTHRESHOLD", "1000"}}) {
    SCOPED_TRACE(c.key);
    statement.reset();
    if (connection != nullptr) environment->releaseConnection(connection);
    connection = nullptr;
    start({}, "PARTITION BY HASH (ID) PARTITIONS 4", c.key, c.value);
    std::vector<int> keys(Rows);
    for (int i = 0; i < Rows; ++i) keys[std::size_t(i)] = i;
    ASSERT_EQ(insert(keys), VELQOR_OK) << statement->m_error.getErrorText();
    // Every row on one volume, which holds rows of the others as well.
    const auto byVolume = counts();
    ASSERT_EQ(byVolume.size(), 1u);
    EXPECT_EQ(byVolume.begin()->second.first, Rows);
    EXPECT_GT(byVolume.begin()->second.second, 0);
    for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
  }
}

TEST_F(SplitBatchTest, ARowThatCannotBeConvertedStopsTheBatchAndNothingUnsentCountsAsExecuted) {
  start();
  // Keys bound as text: row 300 is no number.
  std::vector<char> texts(Rows * 8, 0);
  std::vector<std::int64_t> lengths(Rows);
  std::vector<int> keys(Rows);
  for (int i = 0; i < Rows; ++i) {
    keys[std::size_t(i)] = i;
    lengths[std::size_t(i)] = std::snprintf(&texts[std::size_t(i) * 8], 8, "%d", i);
  }
  std::snprintf(&texts[300 * 8], 8, "x1");
  lengths[300] = 2;
  names.assign(Rows * 8, 'x');
  nameLengths.assign(Rows, 3);
  statement = std::make_unique<PreparedStatement>(*connection);
  ASSERT_EQ(statement->prepare("INSERT INTO B VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK);
  ASSERT_EQ(
      statement->bindParameter(1, VELQOR_HOSTTYPE_ASCII, texts.data(), lengths.data(), 8, 0, Parameter::NoScale, false),
      VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_ASCII, names.data(), nameLengths.data(), 8, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->setRowArraySize(Rows), VELQOR_OK);
  ASSERT_EQ(statement->executeBatchSelector(), VELQOR_NOT_OK);
  // Every row fits into the first request of its stream, so nothing was sent
  // before row 300 failed: the rows before it were converted and never ran (0).
  for (int r = 0; r < Rows; ++r) EXPECT_EQ(statement->getRowStatus()[r], r < 300 ? 0 : -2) << r;
  ASSERT_EQ(statement->m_error.getErrorCount(), std::uint64_t(Rows - 300));
  EXPECT_NE(statement->m_error.getErrorCode(), -10512);  // the conversion error itself
  statement->m_error.setCurrentIndex(1);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10512);  // "Row not processed due to previous error"
  statement->m_error.setCurrentIndex(0);
  expectStatusesTellWhatRan(keys);
}

// A batch whose rows also carry a TARQ ITAB parameter: every row stores the
// row count of the table its request delivered, so a volume that got the
// table twice, in part or not at all stores a wrong count.
TEST_F(SplitBatchTest, EveryVolumeOfTheBatchGetsTheWholeItabParameterOnce) {
  const struct {
    std::vector<std::vector<std::int32_t>> chunks;
    int callbacks;
    std::size_t volumes;
  } cases[] = {
      {{{1, 2, 3}}, 0, 4},                     // complete in its first chunk: one stream per volume
      {{{5, 7}, {}, {11, 12, 13, 14}}, 2, 1},  // chunks come once only: one stream takes the whole batch
  };
  start();
  VELQOR_ItabFieldDescriptor fields[1] = {{0, 8, 0, 4, 0, 0}};
  VELQOR_ItabDescriptor descriptor{4, 0, 0, 0, 0, fields, 1, {}};
  std::vector<unsigned char> area(4096);
  VELQOR_ShmDescriptor memory{0, 0, area.data(), 0, area.size(), 0, 0};
  VELQOR_TARQ_ITAB itab{0, 0, &descriptor, &memory, nullptr, 0, nextSplitItabChunk};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunks.size());
    const std::string table = "C" + std::to_string(++number);
    run("CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, N BIGINT) PARTITION BY HASH (ID) PARTITIONS 4");
    splitItabFeed = SplitItabFeed{c.chunks};
    placeSplitItabChunk(itab);
    ASSERT_NO_FATAL_FAILURE(prepareTableInsert(table, "QESA_ITAB_ROWS", VELQOR_HOSTTYPE_TARQ_ITAB, &itab, sizeof itab));
    ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
    for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
    EXPECT_EQ(statement->getRowsAffected(), Rows);
    EXPECT_EQ(splitItabFeed.callbacks, c.callbacks);
    long long tableRows = 0;
    for (const auto& chunk : c.chunks) tableRows += static_cast<long long>(chunk.size());
    // Each volume's request: its own rows, one request, the whole table.
    const auto byVolume =
        query("SELECT VOLUME, ROWS_RECEIVED, REQUESTS FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = '" + table + "'", 3);
    ASSERT_EQ(byVolume.size(), 3 * c.volumes);
    long long received = 0;
    for (std::size_t i = 0; i < byVolume.size(); i += 3) {
      EXPECT_EQ(byVolume[i + 2], 1) << "volume " << byVolume[i];
      received += byVolume[i + 1];
    }
    EXPECT_EQ(received, Rows);
    EXPECT_EQ(query("SELECT N, COUNT(*) FROM " + table + " GROUP BY N", 2), (std::vector<long long>{tableRows, Rows}));
  }
}

// ------------------------------------------------------------ TARQ stream parameters
//
// INSERT ... QESA_TARQ_ROWS(?): the server reads the application's stream
// once per EXECUTE and every row of that request stores the number of stream
// rows it received. The application's read callback gives i32 rows.

struct SplitStreamFeed {
  std::int32_t total = 7;   // three stream requests at three rows each
  bool startsOver = false;  // a read after the end starts the stream again
  int failAtCall = 0;       // that read answers -2
  std::int32_t sent = 0;
  int calls = 0;
};
SplitStreamFeed splitStreamFeed;

std::int32_t readSplitStreamRows(void*, void* buffer, std::int32_t size, std::int32_t* written, std::int32_t* rows,
                                 void*) {
  SplitStreamFeed& f = splitStreamFeed;
  if (++f.calls == f.failAtCall) return -2;
  if (f.startsOver && f.sent == f.total) f.sent = 0;
  const std::int32_t n = std::min({f.total - f.sent, *rows, size / 4});
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t value = f.sent + i;
    std::memcpy(static_cast<unsigned char*>(buffer) + 4 * i, &value, 4);
  }
  f.sent += n;
  *written = 4 * n;
  *rows = n;
  return f.sent == f.total ? 100 : 0;
}

class SplitBatchStreamTest : public SplitBatchTest {
 protected:
  // Row size 4, one column, table id 42; the same stream for every row.
  void prepareStreamInsert(const std::string& table) {
    const std::uint16_t rowSize = 4, columns = 1;
    const std::int32_t tableId = 42;
    std::memcpy(description + TARQStreamParameterLayout::RowSize, &rowSize, 2);
    std::memcpy(description + TARQStreamParameterLayout::ColumnCount, &columns, 2);
    std::memcpy(description + TARQStreamParameterLayout::TableId, &tableId, 4);
    descriptors.assign(Rows, TARQStreamDescriptor{readSplitStreamRows, nullptr, description});
    prepareTableInsert(table, "QESA_TARQ_ROWS", VELQOR_HOSTTYPE_TARQ_STREAM, descriptors.data(),
                       sizeof(TARQStreamDescriptor));
  }

  std::vector<TARQStreamDescriptor> descriptors;
  unsigned char description[28] = {};
};

// Every row is stored once with the whole stream's row count, whether or not
// the application's stream can start over: the stream is read once.
TEST_F(SplitBatchStreamTest, EveryRowStoresTheWholeStreamReadOnce) {
  const struct {
    const char* partitioning;
    bool startsOver;
  } cases[] = {
      {"PARTITION BY HASH (ID) PARTITIONS 4", false},
      {"PARTITION BY HASH (ID) PARTITIONS 4", true},
      {"", false},  // not partitioned: the ordinary batch
  };
  start();
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.partitioning) + (c.startsOver ? " starts over" : " once"));
    const std::string table = "S" + std::to_string(++number);
    run("CREATE TABLE " + table + " (ID INTEGER PRIMARY KEY, N BIGINT) " + c.partitioning);
    ASSERT_NO_FATAL_FAILURE(prepareStreamInsert(table));
    splitStreamFeed = SplitStreamFeed{};
    splitStreamFeed.startsOver = c.startsOver;
    ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
    for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], 1) << r;
    EXPECT_EQ(statement->getRowsAffected(), Rows);
    EXPECT_EQ(splitStreamFeed.calls, 3);
    EXPECT_EQ(query("SELECT N, COUNT(*) FROM " + table + " GROUP BY N", 2), (std::vector<long long>{7, Rows}));
    if (*c.partitioning == 0) continue;
    long long received = 0, requests = 0;
    const auto byVolume =
        query("SELECT VOLUME, ROWS_RECEIVED, REQUESTS FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = '" + table + "'", 3);
    for (std::size_t i = 0; i + 2 < byVolume.size(); i += 3) {
      received += byVolume[i + 1];
      requests += byVolume[i + 2];
    }
    EXPECT_EQ(received, Rows);
    EXPECT_EQ(requests, 1);
  }
}

// The read callback fails in the middle of the stream: no row counts as
// inserted and none is; the server has ended its side, so the statement runs
// again on the same connection.
TEST_F(SplitBatchStreamTest, AStreamFailingMidwayFailsEveryRowAndStoresNothing) {
  start();
  run("CREATE TABLE S (ID INTEGER PRIMARY KEY, N BIGINT) PARTITION BY HASH (ID) PARTITIONS 4");
  ASSERT_NO_FATAL_FAILURE(prepareStreamInsert("S"));
  splitStreamFeed = SplitStreamFeed{};
  splitStreamFeed.failAtCall = 2;
  ASSERT_EQ(statement->executeBatchSelector(), VELQOR_NOT_OK);
  EXPECT_STREQ(statement->m_error.getErrorText(), "Stream parameter (2), error (-2) in read procedure");
  for (int r = 0; r < Rows; ++r) ASSERT_EQ(statement->getRowStatus()[r], -2) << r;
  EXPECT_EQ(statement->getRowsAffected(), 0);
  EXPECT_EQ(query("SELECT COUNT(*) FROM S", 1), std::vector<long long>{0});
  splitStreamFeed = SplitStreamFeed{};
  ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(query("SELECT N, COUNT(*) FROM S GROUP BY N", 2), (std::vector<long long>{7, Rows}));
}

}  // namespace
