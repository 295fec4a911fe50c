// The fetch path end to end: 1,000,000 rows of (INT, NVARCHAR(20),
// DECIMAL(15,2), TIMESTAMP) read through next and four bound columns (INT4,
// UTF-8 text, ASCII text with two decimals, timestamp record) in row sets of
// 100, over a real connection on loopback to the in-process bench peer,
// which serves reply packets prepared once. Reported: the client thread's
// CPU time per row (getrusage, the peer's threads not counted), next to a
// hand-written decoder that converts the same row bytes into the same
// buffers (the floor). A second run binds TIMESTAMP as ASCII text, the host
// types the call interface's benchmark (bench_kintar_fetch) uses, so the two
// paths compare like for like. Items are rows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "BenchFloor.hpp"
#include "BenchPeer.hpp"
#include "BenchVelqorConnect.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "ThreadCpu.hpp"

using namespace VELQOR;
using qesa::bench::BenchPeer;
using qesa::bench::BenchRow;
using qesa::bench::BoundRowSet;
using qesa::bench::FloorDecoder;
using qesa::bench::threadCpuNanoseconds;

namespace {

constexpr std::int64_t Rows = 1000000;
constexpr int RowSet = BoundRowSet::Size;
constexpr int CreatedTextBytes = 32;

// TIMESTAMP bound as text in place of the record of BoundRowSet.
struct CreatedText {
  char values[RowSet][CreatedTextBytes];
  std::int64_t indicators[RowSet];
};

// Row k holds the peer's row `row`: the first three columns as rowMatches
// checks them, TIMESTAMP as "YYYY-MM-DD HH:MM:SS" followed by the fraction.
bool rowMatches(const BoundRowSet& b, const CreatedText* text, int k, std::int64_t row) {
  if (text == nullptr) {
    return qesa::bench::rowMatches(b, k, row);
  }
  const std::int64_t ticks = BenchRow::timestampTicks(row);
  const std::int64_t seconds = ticks / 10000000 - BenchRow::DayNumber20200101 * 86400;
  char expected[32];
  const int length =
      std::snprintf(expected, sizeof expected, "2020-01-%02d %02d:%02d:%02d.%07d", int(1 + seconds / 86400),
                    int(seconds % 86400 / 3600), int(seconds % 3600 / 60), int(seconds % 60), int(ticks % 10000000));
  return qesa::bench::leadingColumnsMatch(b, k, row) && seconds < 31 * 86400 &&
         std::strncmp(text->values[k], expected, 19) == 0 && text->indicators[k] >= 19 &&
         text->indicators[k] <= length + 2;
}

class Client {
 public:
  Client() : m_connection(m_environment.getConnection()) {}
  ~Client() {
    m_statement.reset();
    (void)m_connection->close();
    m_environment.releaseConnection(m_connection);
  }
  bool connect(std::string& failure) { return qesa::bench::connectToSharedPeer(*m_connection, failure); }
  // Runs the query and reads every row; the rows read, or -1 with failure set.
  // With `text`, TIMESTAMP goes into it as ASCII text, else into b's records.
  std::int64_t readAll(BoundRowSet& b, CreatedText* text, std::string& failure) {
    m_statement = std::make_unique<Statement>(*m_connection);
    if (m_statement->execute("SELECT ID, NAME, AMOUNT, CREATED FROM BENCH", Statement::NullTerminated,
                             VELQOR_StringEncodingType::Ascii, false, false) != VELQOR_OK) {
      failure = std::string("execute: ") + m_statement->m_error.getErrorText();
      return -1;
    }
    ResultSet* rs = m_statement->getResultSet();
    if (rs == nullptr ||
        rs->bindColumn(1, VELQOR_HOSTTYPE_INT4, b.ids, b.idIndicators, nullptr, 4, false) != VELQOR_OK ||
        rs->bindColumn(2, VELQOR_HOSTTYPE_UTF8, b.names, b.nameIndicators, nullptr, BoundRowSet::NameBytes, true) !=
            VELQOR_OK ||
        rs->bindColumn(3, VELQOR_HOSTTYPE_ASCII, b.amounts, b.amountIndicators, nullptr, BoundRowSet::AmountBytes,
                       true) != VELQOR_OK ||
        (text != nullptr
             ? rs->bindColumn(4, VELQOR_HOSTTYPE_ASCII, text->values, text->indicators, nullptr, CreatedTextBytes, true)
             : rs->bindColumn(4, VELQOR_HOSTTYPE_TIMESTAMP, b.created, b.createdIndicators, nullptr,
                              sizeof(SQL_TIMESTAMP_STRUCT), false)) != VELQOR_OK ||
        rs->setRowSetSize(RowSet) != VELQOR_OK) {
      failure = "no result set to bind";
      return -1;
    }
    std::int64_t seen = 0;
    VELQOR_Retcode rc;
    while ((rc = rs->next()) == VELQOR_OK) {
      if (rs->getRowSet().fetch() != VELQOR_OK) {
        failure = std::string("fetch: ") + rs->m_error.getErrorText();
        return -1;
      }
      const int n = int(rs->getFetchedRowCount());
      if (n < 1 || !rowMatches(b, text, 0, seen) || !rowMatches(b, text, n - 1, seen + n - 1)) {
        failure = "wrong values near row " + std::to_string(seen + 1);
        return -1;
      }
      seen += n;
    }
    if (rc != VELQOR_NO_DATA_FOUND) {
      failure = std::string("next: ") + rs->m_error.getErrorText();
      return -1;
    }
    return seen;
  }

 private:
  Environment m_environment{*GetClientRuntime()};
  Connection* m_connection;
  std::unique_ptr<Statement> m_statement;
};

void fetchOverLoopback(benchmark::State& state, CreatedText* text) {
  static BoundRowSet bound;
  Client client;
  std::string failure;
  if (!client.connect(failure)) {
    state.SkipWithError(failure.c_str());
    return;
  }
  std::int64_t cpu = 0;
  std::int64_t rows = 0;
  const std::uint64_t requestsBefore = BenchPeer::shared().requests();
  for (auto _ : state) {
    const std::int64_t before = threadCpuNanoseconds();
    const std::int64_t n = client.readAll(bound, text, failure);
    cpu += threadCpuNanoseconds() - before;
    if (n != Rows) {
      state.SkipWithError(n < 0 ? failure.c_str() : "not every row arrived");
      return;
    }
    rows += n;
  }
  state.SetItemsProcessed(rows);
  state.counters["client_cpu_ns_per_row"] = double(cpu) / double(rows);
  state.counters["requests_per_query"] =
      double(BenchPeer::shared().requests() - requestsBefore) / double(state.iterations());
}

void BM_FetchOverLoopback(benchmark::State& state) { fetchOverLoopback(state, nullptr); }
BENCHMARK(BM_FetchOverLoopback)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// TIMESTAMP as text, as bench_kintar_fetch reads it.
void BM_FetchOverLoopbackTimestampText(benchmark::State& state) {
  static CreatedText text;
  fetchOverLoopback(state, &text);
}
BENCHMARK(BM_FetchOverLoopbackTimestampText)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: the same row bytes decoded by hand into the same buffers, a row
// set at a time.
void BM_FetchFloor(benchmark::State& state) {
  static BoundRowSet bound;
  const qesa::bench::EncodedRows& rows = BenchPeer::shared().rows();
  // The floor decodes what the fill delivers.
  FloorDecoder::decode(rows.row(0), RowSet, bound);
  if (!rowMatches(bound, 0, 0) || !rowMatches(bound, RowSet - 1, RowSet - 1)) {
    state.SkipWithError("floor decodes other values");
    return;
  }
  std::int64_t cpu = 0;
  for (auto _ : state) {
    const std::int64_t before = threadCpuNanoseconds();
    const unsigned char* p = rows.row(0);
    for (std::int64_t first = 0; first < Rows; first += RowSet) {
      p = FloorDecoder::decode(p, RowSet, bound);
    }
    benchmark::DoNotOptimize(p);
    cpu += threadCpuNanoseconds() - before;
  }
  state.SetItemsProcessed(state.iterations() * Rows);
  state.counters["client_cpu_ns_per_row"] = double(cpu) / double(state.iterations() * Rows);
}
BENCHMARK(BM_FetchFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
