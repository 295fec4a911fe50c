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

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchInsertTexts.hpp"
#include "InstructionCount.hpp"
#include "KintarPeerClient.hpp"
#include "PeerLocation.hpp"
#include "kintar.h"

using qesa::bench::clientCpuNanoseconds;
using qesa::bench::CountedSection;
using qesa::bench::dumpCounts;
using qesa::bench::errorOf;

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

void BM_KintarPreparedInsertOverLoopback(benchmark::State& state) {
  const int batch = int(state.range(0));
  (void)Values::shared();
  kintar_init("bench");
  kintar_connection* connection = kintar_new_connection();
  kintar_stmt* insert = nullptr;
  std::string failure;
  if (!qesa::bench::connectToSharedPeer(connection, failure)) {
    state.SkipWithError(failure.c_str());
  } else if ((insert = kintar_prepare(connection, "INSERT INTO BENCH VALUES (?, ?, ?, ?)")) == nullptr ||
             kintar_set_batch_size(insert, std::uint32_t(batch)) != 1) {
    state.SkipWithError(("prepare: " + errorOf(connection)).c_str());
  } else {
    std::int64_t cpu = 0;
    std::int64_t rows = 0;
    for (auto _ : state) {
      bool ok = true;
      const std::int64_t wanted = rowsToInsert(batch);
      {
        CountedSection counted;
        const std::int64_t before = clientCpuNanoseconds();
        for (std::int64_t first = 0; ok && first + batch <= wanted; first += batch) {
          ok = bindBatch(insert, first) && kintar_execute(insert) == 1 && kintar_affected_rows(insert) == batch;
        }
        cpu += clientCpuNanoseconds() - before;
      }
      if (!ok) {
        state.SkipWithError(("execute: " + errorOf(connection)).c_str());
        break;
      }
      rows += wanted / batch * batch;
    }
    dumpCounts("BM_KintarPreparedInsertOverLoopback/" + std::to_string(batch), rows);
    state.SetItemsProcessed(rows);
    if (rows > 0) state.counters["client_cpu_ns_per_row"] = double(cpu) / double(rows);
  }
  if (insert != nullptr) kintar_free_stmt(insert);
  kintar_free_connection(connection);
  kintar_fini();
}
BENCHMARK(BM_KintarPreparedInsertOverLoopback)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
