// The fetch path of the call interface end to end, as an application sees
// it through libkintar.so: 1,000,000 rows of (INT, NVARCHAR(20),
// DECIMAL(15,2), TIMESTAMP) read with kintar_fetch_next into four bound
// columns (A_VAL32, and A_STRING for the text, the decimal and the
// timestamp) in row sets of 1, 10, 100 and 1000, over a real connection on
// loopback to the bench peer; a second run binds INT as A_VAL64 and the
// DECIMAL as A_DOUBLE. Reported: the client's CPU time per row (getrusage:
// the whole process's with the peer in a process of its own, QESA_BENCH_PEER,
// else the client thread's; see support/PeerLocation.hpp), and under
// callgrind the instructions of the same sections (support/InstructionCount.hpp).
// QESA_BENCH_ROWS reads
// only the first rows of each pass (for runs under callgrind). A FETCH reply
// holds about 21,900 rows here and is copied whole once (the reply buffer
// goes back to the connection), so a pass of fewer rows charges the copy of
// rows it never reads to the ones it does: take a multiple of the reply size
// (or all rows) to see the copy per row (~42 bytes). The reference is the same
// fetch through the library's own result set (bench_velqor_fetch_loopback,
// run next to this one); the interface should add at most a fifth to it.
// The floor in the same run: the hand-written decoder over the same row
// bytes (as in bench_velqor_fetch_loopback), once with the timestamp into a
// record (BM_FetchFloor) and once into text as the benchmark binds it
// (BM_FetchFloorText, the like-for-like one). Items are rows.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchFloor.hpp"
#include "InstructionCount.hpp"
#include "KintarPeerClient.hpp"
#include "MeasuredSection.hpp"
#include "PeerLocation.hpp"
#include "kintar.h"

using qesa::bench::BenchRow;
using qesa::bench::dumpCounts;
using qesa::bench::errorOf;
using qesa::bench::measured;

namespace {

constexpr std::int64_t Rows = 1000000;
constexpr int RowSet = 100;  // of the floor
constexpr int MaxRowSet = 1000;

// Rows read per pass: all, or the first QESA_BENCH_ROWS.
std::int64_t rowsToRead() {
  static const std::int64_t rows = [] {
    const char* text = std::getenv("QESA_BENCH_ROWS");
    const long long n = text != nullptr ? std::atoll(text) : 0;
    return n > 0 && n < Rows ? std::int64_t(n) : Rows;
  }();
  return rows;
}

struct Bound {
  static constexpr int NameBytes = 4 * BenchRow::NameLength + 1;
  static constexpr int AmountBytes = 24;
  static constexpr int CreatedBytes = 32;
  std::int32_t ids[MaxRowSet];
  std::int64_t ids64[MaxRowSet];
  std::int64_t idLengths[MaxRowSet];
  std::int32_t idNulls[MaxRowSet];
  char names[MaxRowSet][NameBytes];
  std::int64_t nameLengths[MaxRowSet];
  char amounts[MaxRowSet][AmountBytes];
  double amountValues[MaxRowSet];
  std::int64_t amountLengths[MaxRowSet];
  char created[MaxRowSet][CreatedBytes];
  std::int64_t createdLengths[MaxRowSet];
};

// How the four columns are bound: A_VAL32 and text, or INT as A_VAL64 and
// the DECIMAL as A_DOUBLE.
enum class Binding { Text, Numbers };

// Row k of the row set holds result row `row` (0-based, as the peer numbers them).
bool rowMatches(const Bound& b, Binding binding, int k, std::int64_t row) {
  if (BenchRow::intIsNull(row) != (b.idNulls[k] == 1)) return false;
  const std::int64_t id = binding == Binding::Numbers ? b.ids64[k] : b.ids[k];
  if (!BenchRow::intIsNull(row) && id != BenchRow::intValue(row)) return false;
  if (binding == Binding::Numbers && b.amountValues[k] != double(BenchRow::decimalCoefficient(row)) / 100.0) {
    return false;
  }
  const int n = BenchRow::nameLength(row);
  return b.nameLengths[k] == n && int(std::strlen(b.names[k])) == n &&
         b.names[k][n - 1] == BenchRow::nameChar(row, n - 1);
}

class Client {
 public:
  Client() { m_connection = kintar_new_connection(); }
  ~Client() { kintar_free_connection(m_connection); }

  bool connect(std::string& failure) { return qesa::bench::connectToSharedPeer(m_connection, failure); }

  std::int64_t readAll(Bound& b, Binding binding, int rowSet, std::string& failure) {
    kintar_stmt* statement = kintar_execute_direct(m_connection, "SELECT ID, NAME, AMOUNT, CREATED FROM BENCH");
    if (statement == nullptr) {
      failure = "execute: " + errorOf(m_connection);
      return -1;
    }
    const bool numbers = binding == Binding::Numbers;
    const kintar_data_value columns[] = {
        numbers ? kintar_data_value{b.ids64, sizeof b.ids64[0], b.idLengths, A_VAL64, b.idNulls, 0}
                : kintar_data_value{b.ids, sizeof b.ids[0], b.idLengths, A_VAL32, b.idNulls, 0},
        {b.names, Bound::NameBytes, b.nameLengths, A_STRING, nullptr, 0},
        numbers ? kintar_data_value{b.amountValues, sizeof b.amountValues[0], b.amountLengths, A_DOUBLE, nullptr, 0}
                : kintar_data_value{b.amounts, Bound::AmountBytes, b.amountLengths, A_STRING, nullptr, 0},
        {b.created, Bound::CreatedBytes, b.createdLengths, A_STRING, nullptr, 0},
    };
    bool bound = kintar_set_rowset_size(statement, std::uint32_t(rowSet)) == 1;
    for (size_t i = 0; bound && i < 4; ++i) bound = kintar_bind_column(statement, i, &columns[i]) == 1;
    std::int64_t seen = bound ? 0 : -1;
    if (!bound) failure = "bind: " + errorOf(m_connection);
    const std::int64_t wanted = rowsToRead();
    while (seen >= 0 && seen < wanted && kintar_fetch_next(statement) == 1) {
      const int n = kintar_fetched_rows(statement);
      // Checked in the row sets that hold a row number divisible by 1,000: libpq's side checks nothing,
      // and a check of every row set of one row would cost as much as a tenth of its fetch.
      const bool checked = seen == 0 || (seen - 1) / 1000 != (seen + n - 1) / 1000;
      if (n < 1 || (checked && (!rowMatches(b, binding, 0, seen) || !rowMatches(b, binding, n - 1, seen + n - 1)))) {
        failure = "wrong values near row " + std::to_string(seen + 1);
        seen = -1;
        break;
      }
      seen += n;
    }
    if (seen >= 0 && seen < wanted && kintar_error(m_connection, nullptr, 0) != 100) {
      failure = "fetch: " + errorOf(m_connection);
      seen = -1;
    }
    kintar_free_stmt(statement);
    return seen;
  }

 private:
  kintar_connection* m_connection = nullptr;
};

void fetchOverLoopback(benchmark::State& state, Binding binding, const char* name) {
  static Bound bound;
  const int rowSet = int(state.range(0));
  kintar_init("bench");
  {
    Client client;
    std::string failure;
    if (!client.connect(failure)) {
      state.SkipWithError(failure.c_str());
    } else {
      std::int64_t cpu = 0;
      std::int64_t rows = 0;
      for (auto _ : state) {
        const std::int64_t n = measured(cpu, [&] { return client.readAll(bound, binding, rowSet, failure); });
        if (n < rowsToRead()) {
          state.SkipWithError(n < 0 ? failure.c_str() : "not every row arrived");
          break;
        }
        rows += n;
      }
      dumpCounts(std::string(name) + "/" + std::to_string(rowSet), rows);
      state.SetItemsProcessed(rows);
      if (rows > 0) state.counters["client_cpu_ns_per_row"] = double(cpu) / double(rows);
    }
  }
  kintar_fini();
}
void BM_KintarFetchOverLoopback(benchmark::State& state) {
  fetchOverLoopback(state, Binding::Text, "BM_KintarFetchOverLoopback");
}
BENCHMARK(BM_KintarFetchOverLoopback)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// INT into an int64 and DECIMAL(15,2) into a double.
void BM_KintarFetchNumbersOverLoopback(benchmark::State& state) {
  fetchOverLoopback(state, Binding::Numbers, "BM_KintarFetchNumbersOverLoopback");
}
BENCHMARK(BM_KintarFetchNumbersOverLoopback)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Connect and logon (SCRAM-SHA-256 with the peer) and disconnect: the
// client's instructions per connect under callgrind, its CPU time here.
void BM_KintarConnectLogon(benchmark::State& state) {
  kintar_init("bench");
  std::int64_t cpu = 0;
  for (auto _ : state) {
    std::string failure;
    const bool connected = measured(cpu, [&] {
      Client client;
      return client.connect(failure);
    });
    if (!connected) {
      state.SkipWithError(failure.c_str());
      break;
    }
  }
  dumpCounts("BM_KintarConnectLogon", std::int64_t(state.iterations()));
  if (state.iterations() > 0)
    state.counters["client_cpu_us_per_connect"] = double(cpu) / 1000.0 / double(state.iterations());
  kintar_fini();
}
BENCHMARK(BM_KintarConnectLogon)->Unit(benchmark::kMillisecond)->Iterations(200);

// The floor: the peer's row bytes decoded by hand, a row set at a time.
template <const unsigned char* (*Decode)(const unsigned char*, int, qesa::bench::BoundRowSet&)>
void fetchFloor(benchmark::State& state, const char* name) {
  static qesa::bench::BoundRowSet bound;
  const qesa::bench::EncodedRows& rows = qesa::bench::peerRows();
  std::int64_t cpu = 0;
  for (auto _ : state) {
    // Not through measured(): the decoder is the floor, and a lambda around
    // it changes the code the compiler makes of it.
    qesa::bench::CountedSection counted;
    const std::int64_t before = qesa::bench::clientCpuNanoseconds();
    const unsigned char* p = rows.row(0);
    for (std::int64_t first = 0; first < Rows; first += RowSet) {
      p = Decode(p, RowSet, bound);
    }
    benchmark::DoNotOptimize(p);
    cpu += qesa::bench::clientCpuNanoseconds() - before;
  }
  dumpCounts(name, std::int64_t(state.iterations()) * Rows);
  if (!qesa::bench::rowMatches(bound, RowSet - 1, Rows - 1)) {
    state.SkipWithError("floor decodes other values");
    return;
  }
  state.SetItemsProcessed(state.iterations() * Rows);
  state.counters["client_cpu_ns_per_row"] = double(cpu) / double(state.iterations() * Rows);
}
void BM_FetchFloor(benchmark::State& state) { fetchFloor<&qesa::bench::FloorDecoder::decode>(state, "BM_FetchFloor"); }
BENCHMARK(BM_FetchFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The timestamps as text, as the call interface's benchmark binds them.
void BM_FetchFloorText(benchmark::State& state) {
  fetchFloor<&qesa::bench::FloorDecoder::decodeWithTimestampText>(state, "BM_FetchFloorText");
}
BENCHMARK(BM_FetchFloorText)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
