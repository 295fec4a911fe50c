// Partition routing: the value hash per value next to a plain loop that reads
// the same bytes, and an INSERT of 1,000,000 rows (two INTEGER columns) as a
// split batch over the four volumes of the bench peer next to one ordinary
// batch to one volume of the same peer (SPLITBATCHCOMMANDS=0). Per routed
// execute: a prepared INSERT of one row, and a prepared point query (one row
// of BENCHWIDE by its ID, fetched), each routed by its key over the four
// volumes next to the same statement on a one-port peer, which routes
// nothing. Counters: client CPU ns per row or execute (the peer runs on other
// threads) and wall ns per row; under callgrind (--collect-atstart=no) the
// instructions of the executes. QESA_BENCH_ROWS makes the batches smaller
// (for runs under callgrind).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchPeer.hpp"
#include "InstructionCount.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "ThreadCpu.hpp"

using namespace VELQOR;
using qesa::bench::BenchPeer;

namespace {

// Rows per batch: 1,000,000, or QESA_BENCH_ROWS.
std::uint32_t batchRows() {
  const char* text = std::getenv("QESA_BENCH_ROWS");
  const long long rows = text != nullptr ? std::atoll(text) : 0;
  return rows > 0 && rows < 1000000 ? std::uint32_t(rows) : 1000000;
}

// Decimal texts of keys, as the routing hashes them.
std::vector<std::string> keyTexts() {
  std::vector<std::string> out;
  for (int i = 0; i < 4096; ++i) out.push_back(std::to_string(i * 7919 + 1000000));
  return out;
}

void BM_ValueHash(benchmark::State& state) {
  const auto texts = keyTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 4095];
    benchmark::DoNotOptimize(ValueHash::getHash(t.data(), static_cast<long long>(t.size())));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValueHash);

// The reference: one pass over the same bytes, folding each into a word.
void BM_PlainLoopOverTheSameBytes(benchmark::State& state) {
  const auto texts = keyTexts();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& t = texts[i++ & 4095];
    std::uint32_t h = 0;
    for (char c : t) h = h * 31 + static_cast<unsigned char>(c);
    benchmark::DoNotOptimize(h);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainLoopOverTheSameBytes);

BenchPeer& fourVolumes() {
  static BenchPeer peer([] {
    BenchPeer::Options o;
    o.volumes = 4;
    return o;
  }());
  return peer;
}

// A connection to the peer, autocommit off; null (the benchmark skipped) when the logon failed.
Connection* connectTo(Environment& environment, BenchPeer& peer, benchmark::State& state, bool oneStream) {
  Connection* connection = environment.getConnection();
  ConnectProperties properties(*connection->allocator);
  if (oneStream) properties.setProperty("SPLITBATCHCOMMANDS", "0", VELQOR_StringEncodingType::Ascii, false, false);
  int id = 0;
  if (connection->connect(peer.address().c_str(), -3, peer.options().user.c_str(), -3, peer.options().password.c_str(),
                          -3, VELQOR_StringEncodingType::Ascii, properties, false, &id) != VELQOR_OK) {
    state.SkipWithError("connect to the bench peer failed");
    environment.releaseConnection(connection);
    return nullptr;
  }
  connection->setAutoCommit(false, false);
  return connection;
}

void runBatch(benchmark::State& state, bool split) {
  const std::uint32_t BatchRows = batchRows();
  Environment environment(*GetClientRuntime());
  Connection* connection = connectTo(environment, fourVolumes(), state, !split);
  if (connection == nullptr) return;
  std::vector<std::int32_t> keys(BatchRows), values(BatchRows);
  for (std::uint32_t r = 0; r < BatchRows; ++r) {
    keys[r] = std::int32_t(r * 3 + 1);
    values[r] = std::int32_t(r);
  }
  double cpu = 0, wall = 0;
  qesa::bench::ThreadUsage usage, first;
  std::int64_t executes = 0;
  {
    PreparedStatement insert(*connection);
    if (insert.prepare("INSERT INTO BENCH VALUES (?, ?)", -3, VELQOR_StringEncodingType::UTF8) != VELQOR_OK ||
        insert.bindParameter(1, VELQOR_HOSTTYPE_INT4, keys.data(), nullptr, 4, 10, Parameter::NoScale, false) !=
            VELQOR_OK ||
        insert.bindParameter(2, VELQOR_HOSTTYPE_INT4, values.data(), nullptr, 4, 10, Parameter::NoScale, false) !=
            VELQOR_OK ||
        insert.setRowArraySize(BatchRows) != VELQOR_OK) {
      state.SkipWithError("prepare or bind failed");
    } else {
      for (auto _ : state) {
        const qesa::bench::ThreadUsage usageBefore = qesa::bench::ThreadUsage::now();
        const auto wallBefore = std::chrono::steady_clock::now();
        VELQOR_Retcode rc;
        {
          qesa::bench::CountedSection counted;
          rc = insert.executeBatchSelector();
        }
        if (rc != VELQOR_OK) {
          state.SkipWithError(insert.m_error.getErrorText());
          break;
        }
        const qesa::bench::ThreadUsage spent = qesa::bench::ThreadUsage::now() - usageBefore;
        cpu += double(spent.userNs + spent.systemNs);
        if (executes++ == 0) first = spent;
        usage += spent;
        wall +=
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wallBefore)
                       .count());
      }
    }
  }
  (void)connection->rollback();
  environment.releaseConnection(connection);
  const double rows = double(state.iterations()) * BatchRows;
  qesa::bench::dumpCounts(split ? "BM_SplitBatchOverFourVolumes" : "BM_OrdinaryBatchToOneVolume", std::int64_t(rows));
  state.counters["client_cpu_ns_per_row"] = rows > 0 ? cpu / rows : 0;
  state.counters["wall_ns_per_row"] = rows > 0 ? wall / rows : 0;
  state.counters["user_ns_per_row"] = rows > 0 ? double(usage.userNs) / rows : 0;
  state.counters["sys_ns_per_row"] = rows > 0 ? double(usage.systemNs) / rows : 0;
  const qesa::bench::ThreadUsage later = usage - first;
  const double perExecute = BatchRows;
  state.counters["cpu_ns_per_row_first"] = executes > 0 ? double(first.userNs + first.systemNs) / perExecute : 0;
  state.counters["cpu_ns_per_row_later"] =
      executes > 1 ? double(later.userNs + later.systemNs) / perExecute / double(executes - 1) : 0;
  state.counters["sys_ns_per_row_later"] =
      executes > 1 ? double(later.systemNs) / perExecute / double(executes - 1) : 0;
  state.counters["faults_first"] = double(first.minorFaults + first.majorFaults);
  state.counters["faults_later"] =
      executes > 1 ? double(later.minorFaults + later.majorFaults) / double(executes - 1) : 0;
  state.counters["switches"] =
      executes > 0 ? double(usage.voluntarySwitches + usage.involuntarySwitches) / double(executes) : 0;
  state.SetItemsProcessed(std::int64_t(rows));
}

void BM_SplitBatchOverFourVolumes(benchmark::State& state) { runBatch(state, true); }
BENCHMARK(BM_SplitBatchOverFourVolumes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_OrdinaryBatchToOneVolume(benchmark::State& state) { runBatch(state, false); }
BENCHMARK(BM_OrdinaryBatchToOneVolume)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BenchPeer& onePort() {
  static BenchPeer peer([] {
    BenchPeer::Options o;
    o.volumes = 1;
    return o;
  }());
  return peer;
}

// Executes of one row, each routed by its key (over four volumes) or on the
// one session of a one-port peer: an INSERT, or a point query whose row is fetched.
void runSingleRows(benchmark::State& state, BenchPeer& peer, bool query, const char* name) {
  Environment environment(*GetClientRuntime());
  Connection* connection = connectTo(environment, peer, state, false);
  if (connection == nullptr) return;
  std::int32_t key = 0, value = 7;
  std::int64_t cpu = 0, executes = 0;
  {
    PreparedStatement statement(*connection);
    const char* sql = query ? "SELECT * FROM BENCHWIDE WHERE ID = ?" : "INSERT INTO BENCH VALUES (?, ?)";
    if (statement.prepare(sql, -3, VELQOR_StringEncodingType::UTF8) != VELQOR_OK ||
        statement.bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, Parameter::NoScale, false) !=
            VELQOR_OK ||
        (!query && statement.bindParameter(2, VELQOR_HOSTTYPE_INT4, &value, nullptr, 4, 10, Parameter::NoScale,
                                           false) != VELQOR_OK)) {
      state.SkipWithError("prepare or bind failed");
    } else {
      // Uncounted: the first rows open the volumes' sessions and join them to the transaction.
      for (key = 1; key <= 64; ++key) {
        if (statement.execute() != VELQOR_OK) {
          state.SkipWithError(statement.m_error.getErrorText());
          break;
        }
      }
      for (auto _ : state) {
        // Keys over every volume, whose sessions take part in the transaction already.
        key = std::int32_t((executes & 1023) * 3 + 1);
        const std::int64_t before = qesa::bench::threadCpuNanoseconds();
        VELQOR_Retcode rc;
        {
          qesa::bench::CountedSection counted;
          rc = statement.execute();
          if (rc == VELQOR_OK && query) {
            ResultSet* rows = statement.getResultSet();
            rc = rows != nullptr ? rows->next() : VELQOR_NOT_OK;
          }
        }
        cpu += qesa::bench::threadCpuNanoseconds() - before;
        ++executes;
        if (rc != VELQOR_OK) {
          state.SkipWithError(statement.m_error.getErrorText());
          break;
        }
      }
    }
  }
  (void)connection->rollback();
  environment.releaseConnection(connection);
  qesa::bench::dumpCounts(name, executes, "executes");
  state.counters["client_cpu_ns_per_execute"] = executes > 0 ? double(cpu) / double(executes) : 0;
  state.SetItemsProcessed(executes);
}

void BM_RoutedInsertOverFourVolumes(benchmark::State& state) {
  runSingleRows(state, fourVolumes(), false, "BM_RoutedInsertOverFourVolumes");
}
BENCHMARK(BM_RoutedInsertOverFourVolumes)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void BM_InsertOnOnePort(benchmark::State& state) { runSingleRows(state, onePort(), false, "BM_InsertOnOnePort"); }
BENCHMARK(BM_InsertOnOnePort)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void BM_RoutedPointQueryOverFourVolumes(benchmark::State& state) {
  runSingleRows(state, fourVolumes(), true, "BM_RoutedPointQueryOverFourVolumes");
}
BENCHMARK(BM_RoutedPointQueryOverFourVolumes)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

void BM_PointQueryOnOnePort(benchmark::State& state) {
  runSingleRows(state, onePort(), true, "BM_PointQueryOnOnePort");
}
BENCHMARK(BM_PointQueryOnOnePort)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
