// A prepared point query executed again and again through the call
// interface, as an application sees it through libkintar.so: SELECT of 20
// columns (ten INTEGER, ten NVARCHAR(20)) FROM BENCHWIDE WHERE ID = ?,
// prepared once with its 20 columns bound once; per execute the ID is bound
// anew, kintar_execute runs, kintar_fetch_next fetches the one row and its
// columns are read and checked. Over a real connection on loopback to the
// bench peer, which answers every execute with the row in a result it
// closes at once and describes nothing anew (one round trip per execute).
// Reported: the client's CPU time per execute (the process's with the peer
// in a process of its own, QESA_BENCH_PEER, else the client thread's) and
// under callgrind the instructions of the same sections. Items are executes.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "BenchPeerWide.hpp"
#include "InstructionCount.hpp"
#include "KintarPeerClient.hpp"
#include "MeasuredSection.hpp"
#include "kintar.h"

using qesa::bench::BenchPeerWide;
using qesa::bench::dumpCounts;
using qesa::bench::errorOf;
using qesa::bench::measured;

namespace {

// Executes per measured section.
constexpr int Executes = 100;

struct Bound {
  static constexpr int TextBytes = 4 * 20 + 1;
  std::int32_t ints[BenchPeerWide::Columns];
  char texts[BenchPeerWide::Columns][TextBytes];
  std::int64_t lengths[BenchPeerWide::Columns];
  std::int32_t nulls[BenchPeerWide::Columns];
};

bool bindColumns(kintar_stmt* statement, Bound& b) {
  for (int c = 0; c < BenchPeerWide::Columns; ++c) {
    const kintar_data_value value =
        BenchPeerWide::isText(c)
            ? kintar_data_value{b.texts[c], Bound::TextBytes, &b.lengths[c], A_STRING, &b.nulls[c], 0}
            : kintar_data_value{&b.ints[c], sizeof b.ints[c], &b.lengths[c], A_VAL32, &b.nulls[c], 0};
    if (kintar_bind_column(statement, std::size_t(c), &value) != 1) return false;
  }
  return true;
}

// What the application reads of the row of id.
bool rowMatches(const Bound& b, std::int32_t id) {
  for (int c = 0; c < BenchPeerWide::Columns; ++c) {
    if (b.nulls[c] != 0) return false;
    if (!BenchPeerWide::isText(c)) {
      if (b.ints[c] != BenchPeerWide::intValue(id, c)) return false;
    } else if (b.lengths[c] != BenchPeerWide::TextLength || b.texts[c][0] != BenchPeerWide::textChar(id, c, 0) ||
               b.texts[c][BenchPeerWide::TextLength - 1] !=
                   BenchPeerWide::textChar(id, c, BenchPeerWide::TextLength - 1)) {
      return false;
    }
  }
  return true;
}

std::string selectText() {
  std::string sql = "SELECT ";
  for (int c = 1; c <= BenchPeerWide::Columns; ++c) sql += (c > 1 ? ", C" : "C") + std::to_string(c);
  return sql + " FROM BENCHWIDE WHERE ID = ?";
}

void BM_KintarPreparedPointQuery(benchmark::State& state) {
  static Bound bound;
  kintar_init("bench");
  kintar_connection* connection = kintar_new_connection();
  kintar_stmt* query = nullptr;
  std::string failure;
  if (!qesa::bench::connectToSharedPeer(connection, failure)) {
    state.SkipWithError(failure.c_str());
  } else if ((query = kintar_prepare(connection, selectText().c_str())) == nullptr || !bindColumns(query, bound)) {
    state.SkipWithError(("prepare: " + errorOf(connection)).c_str());
  } else {
    std::int32_t id = 0;
    std::int64_t idLength = sizeof id;
    std::int32_t idNull = 0;
    const kintar_bind_data parameter{KINTAR_PARAM_IN, {&id, sizeof id, &idLength, A_VAL32, &idNull, 0}, nullptr};
    std::int64_t cpu = 0;
    std::int64_t done = 0;
    for (auto _ : state) {
      const int ran = measured(cpu, [&] {
        for (int n = 0; n < Executes; ++n) {
          id = std::int32_t(done + n);
          if (kintar_bind_param(query, 0, &parameter) != 1 || kintar_execute(query) != 1 ||
              kintar_fetch_next(query) != 1 || !rowMatches(bound, id)) {
            return n;
          }
        }
        return Executes;
      });
      done += ran;
      if (ran < Executes) {
        state.SkipWithError(("execute: " + errorOf(connection)).c_str());
        break;
      }
    }
    dumpCounts("BM_KintarPreparedPointQuery", done, "executes");
    state.SetItemsProcessed(done);
    if (done > 0) state.counters["client_cpu_ns_per_execute"] = double(cpu) / double(done);
  }
  if (query != nullptr) kintar_free_stmt(query);
  kintar_free_connection(connection);
  kintar_fini();
}
BENCHMARK(BM_KintarPreparedPointQuery)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
