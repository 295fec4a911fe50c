// The prepared INSERT of the call interface end to end, as an application
// sees it through libkintar.so: 1,000,000 rows of (INT, NVARCHAR(20),
// DECIMAL(15,2), TIMESTAMP) bound as A_VAL32 and three texts, executed in
// batches of 1,000 rows (kintar_set_batch_size, one kintar_execute per
// batch) and one row per execute (the first 100,000 rows, each bound anew as
// an application that inserts row by row does), over a real connection on
// loopback to the bench peer, which counts the rows without looking at them.
// The values are made before the clock starts, as bench/libpq/libpq_insert.c
// makes the same texts. Reported: the client's CPU time per row (the
// process's with the peer in a process of its own, QESA_BENCH_PEER, else the
// client thread's) and under callgrind the instructions of the same sections.
// QESA_BENCH_ROWS inserts only the first rows (for runs under callgrind).
// bench/compare_libpq.sh runs it beside libpq's PQexecPrepared and pipeline
// mode. Items are rows.
//
// BM_KintarPreparedIntegerBatch: batches of one INTEGER per row, 100,000 rows
// an execute, in autocommit (the ordinary batch) and outside it (the split
// batch, one stream), against a peer that grants no large bulk operations:
// every batch goes as requests of at most 32,767 rows (four of them), where a
// peer that grants them takes one request of 100,000 rows.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchInsertTexts.hpp"
#include "BenchPeer.hpp"
#include "InstructionCount.hpp"
#include "KintarPeerClient.hpp"
#include "MeasuredSection.hpp"
#include "PeerLocation.hpp"
#include "kintar.h"

using qesa::bench::BenchPeer;
using qesa::bench::dumpCounts;
using qesa::bench::errorOf;
using qesa::bench::measured;

namespace {

constexpr std::int64_t Rows = qesa::bench::InsertTexts::Rows;
// One row per execute takes a round trip per row: the first 100,000 rows, as
// libpq's PQexecPrepared row by row in bench/libpq/libpq_insert.c.
constexpr std::int64_t SingleRows = 100000;

// Rows inserted per pass: all (the single-row form's share), or the first
// QESA_BENCH_ROWS (for runs under callgrind).
std::int64_t rowsToInsert(int batch) {
  static const long long limit = [] {
    const char* text = std::getenv("QESA_BENCH_ROWS");
    return text != nullptr ? std::atoll(text) : 0;
  }();
  const std::int64_t rows = batch == 1 ? SingleRows : Rows;
  return limit > 0 && limit < rows ? std::max<std::int64_t>(limit / batch, 1) * batch : rows;
}

using Values = qesa::bench::InsertTexts;

// The four parameters bound to rows [first, first + batch) of the values.
bool bindBatch(kintar_stmt* statement, std::int64_t first) {
  Values& v = Values::shared();
  const kintar_data_value columns[] = {
      {&v.ids[first], sizeof(std::int32_t), &v.idLengths[first], A_VAL32, &v.idNulls[first], 0},
      {&v.names[first * Values::NameBytes], Values::NameBytes, &v.nameLengths[first], A_STRING, &v.noNulls[first], 0},
      {&v.amounts[first * Values::AmountBytes], Values::AmountBytes, &v.amountLengths[first], A_STRING,
       &v.noNulls[first], 0},
      {&v.created[first * Values::CreatedBytes], Values::CreatedBytes, &v.createdLengths[first], A_STRING,
       &v.noNulls[first], 0},
  };
  for (std::size_t i = 0; i < 4; ++i) {
    kintar_bind_data data{KINTAR_PARAM_IN, columns[i], nullptr};
    if (kintar_bind_param(statement, i, &data) != 1) return false;
  }
  return true;
}

// Logs on to peer (null: the bench peer, in its own process or this one),
// prepares sql with `batch` rows per execute, hands the statement to setUp and
// counts `execute` (which answers the rows it ran, or -1) per iteration; the
// instruction counts go out under `name`.
template <class SetUp, class Execute>
void runInserts(benchmark::State& state, const std::string& name, BenchPeer* peer, bool autocommit, const char* sql,
                std::int64_t batch, SetUp&& setUp, Execute&& execute) {
  kintar_init("bench");
  kintar_connection* connection = kintar_new_connection();
  kintar_stmt* insert = nullptr;
  std::string failure;
  if (connection != nullptr && kintar_set_autocommit(connection, autocommit ? 1 : 0) != 1) {
    state.SkipWithError(("autocommit: " + errorOf(connection)).c_str());
  } else if (!(peer == nullptr ? qesa::bench::connectToSharedPeer(connection, failure)
                               : qesa::bench::connectToPeer(connection, peer->address(), peer->options(), failure))) {
    state.SkipWithError(failure.c_str());
  } else if ((insert = kintar_prepare(connection, sql)) == nullptr ||
             kintar_set_batch_size(insert, std::uint32_t(batch)) != 1 || !setUp(insert)) {
    state.SkipWithError(("prepare: " + errorOf(connection)).c_str());
  } else {
    std::int64_t cpu = 0;
    std::int64_t done = 0;
    for (auto _ : state) {
      const std::int64_t rows = measured(cpu, [&] { return execute(insert); });
      if (rows < 0) {
        state.SkipWithError(("execute: " + errorOf(connection)).c_str());
        break;
      }
      done += rows;
    }
    dumpCounts(name, done);
    state.SetItemsProcessed(done);
    if (done > 0) state.counters["client_cpu_ns_per_row"] = double(cpu) / double(done);
  }
  if (insert != nullptr) kintar_free_stmt(insert);
  kintar_free_connection(connection);
  kintar_fini();
}

void BM_KintarPreparedInsertOverLoopback(benchmark::State& state) {
  const int batch = int(state.range(0));
  (void)Values::shared();
  runInserts(
      state, "BM_KintarPreparedInsertOverLoopback/" + std::to_string(batch), nullptr, false,
      "INSERT INTO BENCH VALUES (?, ?, ?, ?)", batch, [](kintar_stmt*) { return true; },
      [batch](kintar_stmt* insert) -> std::int64_t {
        const std::int64_t wanted = rowsToInsert(batch);
        for (std::int64_t first = 0; first + batch <= wanted; first += batch) {
          if (!bindBatch(insert, first) || kintar_execute(insert) != 1 || kintar_affected_rows(insert) != batch) {
            return -1;
          }
        }
        return wanted / batch * batch;
      });
}
BENCHMARK(BM_KintarPreparedInsertOverLoopback)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BenchPeer& withoutLargeBulk() {
  static BenchPeer peer([] {
    BenchPeer::Options o;
    o.largeBulk = false;
    return o;
  }());
  return peer;
}

// state.range(0) rows per execute; state.range(1) 1: a peer without large bulk
// operations; state.range(2) 1: in autocommit.
void BM_KintarPreparedIntegerBatch(benchmark::State& state) {
  const std::int64_t batch = state.range(0);
  std::vector<std::int32_t> values(std::size_t(batch), 0), nulls(std::size_t(batch), 0);
  std::vector<std::int64_t> lengths(std::size_t(batch), 4);
  for (std::int64_t r = 0; r < batch; ++r) values[std::size_t(r)] = std::int32_t(r);
  const kintar_data_value column{values.data(), sizeof(std::int32_t), lengths.data(), A_VAL32, nulls.data(), 0};
  kintar_bind_data data{KINTAR_PARAM_IN, column, nullptr};
  runInserts(
      state, "BM_KintarPreparedIntegerBatch", state.range(1) != 0 ? &withoutLargeBulk() : nullptr, state.range(2) != 0,
      "INSERT INTO NUMBERS VALUES (?)", batch,
      [&data](kintar_stmt* insert) { return kintar_bind_param(insert, 0, &data) == 1; },
      [batch](kintar_stmt* insert) -> std::int64_t {
        return kintar_execute(insert) == 1 && kintar_affected_rows(insert) == batch ? batch : -1;
      });
}
BENCHMARK(BM_KintarPreparedIntegerBatch)
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 1})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
