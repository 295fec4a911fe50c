// A 256 MB BLOB through the call interface, over a real connection on
// loopback to the in-process bench peer: written with data at execute
// (kintar_execute, then kintar_send_param_data in pieces of 64 KB and 1 MB)
// and read back with kintar_get_data in pieces of the same sizes. Reported:
// the client's CPU time as MB/s (getrusage, system time of its socket calls
// included; the whole process's with the peer in a process of its own,
// QESA_BENCH_PEER, else the client thread's), and in the same run the
// CPU time of memcpy of the same bytes in the same pieces (from the 256 MB
// source into one piece buffer, as the reads land in one piece buffer). The
// target: within 4x of memcpy's CPU cost per byte. QESA_BENCH_LOB_MB sets a
// smaller size (for runs under callgrind). bench/compare_libpq.sh prints
// libpq's lo_write/lo_read of the same size beside it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "InstructionCount.hpp"
#include "KintarPeerClient.hpp"
#include "MeasuredSection.hpp"
#include "PeerLocation.hpp"
#include "kintar.h"

using qesa::bench::clientCpuNanoseconds;
using qesa::bench::dumpCounts;
using qesa::bench::errorOf;
using qesa::bench::measured;

namespace {

std::size_t lobSize() {
  static const std::size_t size = [] {
    const char* text = std::getenv("QESA_BENCH_LOB_MB");
    const long mb = text != nullptr ? std::atol(text) : 0;
    return std::size_t(mb > 0 && mb <= 256 ? mb : 256) << 20;
  }();
  return size;
}

// Bytes that no compression or pattern makes cheap.
const std::vector<unsigned char>& source() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> out(lobSize());
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = 0; i + 8 <= out.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::memcpy(out.data() + i, &state, 8);
    }
    return out;
  }();
  return bytes;
}

class LobClient {
 public:
  LobClient() : m_connection(kintar_new_connection()) {}
  ~LobClient() { kintar_free_connection(m_connection); }
  LobClient(const LobClient&) = delete;
  LobClient& operator=(const LobClient&) = delete;

  bool connect(std::string& failure) { return qesa::bench::connectToSharedPeer(m_connection, failure); }

  // The whole source as the table's value, given at execute in pieces.
  bool write(std::size_t piece, std::string& failure) {
    const std::vector<unsigned char>& bytes = source();
    kintar_stmt* insert = kintar_prepare(m_connection, "INSERT INTO BENCHLOB VALUES (?)");
    if (insert == nullptr) {
      failure = "prepare: " + errorOf(m_connection);
      return false;
    }
    std::int64_t length = std::int64_t(bytes.size());
    kintar_bind_data binding;
    std::memset(&binding, 0, sizeof binding);
    binding.direction = KINTAR_PARAM_IN;
    binding.value.type = A_BINARY;
    binding.value.length = &length;
    bool ok = kintar_bind_param(insert, 0, &binding) == 1 && kintar_execute(insert) == 1;
    for (std::size_t at = 0; ok && at < bytes.size(); at += piece) {
      ok = kintar_send_param_data(insert, 0, bytes.data() + at, std::min(piece, bytes.size() - at)) == 1;
    }
    ok = ok && kintar_affected_rows(insert) == 1;
    if (!ok) failure = "insert: " + errorOf(m_connection);
    kintar_free_stmt(insert);
    return ok;
  }

  // The value back in pieces; each piece's head is compared with the source.
  bool read(std::vector<unsigned char>& buffer, std::string& failure) {
    const std::vector<unsigned char>& bytes = source();
    kintar_stmt* query = kintar_execute_direct(m_connection, "SELECT B FROM BENCHLOB");
    if (query == nullptr || kintar_fetch_next(query) != 1) {
      failure = "query: " + errorOf(m_connection);
      if (query != nullptr) kintar_free_stmt(query);
      return false;
    }
    std::size_t offset = 0;
    for (;;) {
      const int n = kintar_get_data(query, 0, offset, buffer.data(), buffer.size());
      if (n < 0) break;
      if (offset + std::size_t(n) > bytes.size() ||
          std::memcmp(buffer.data(), bytes.data() + offset, std::min<std::size_t>(std::size_t(n), 16)) != 0) {
        failure = "wrong bytes at offset " + std::to_string(offset);
        kintar_free_stmt(query);
        return false;
      }
      offset += std::size_t(n);
    }
    kintar_free_stmt(query);
    if (offset != bytes.size()) {
      failure = "read " + std::to_string(offset) + " bytes: " + errorOf(m_connection);
      return false;
    }
    return true;
  }

 private:
  kintar_connection* m_connection;
};

// CPU time of memcpy of the whole source into one buffer of the piece size.
std::int64_t memcpyNanoseconds(std::vector<unsigned char>& buffer) {
  const std::vector<unsigned char>& bytes = source();
  const std::int64_t before = clientCpuNanoseconds();
  for (std::size_t at = 0; at < bytes.size(); at += buffer.size()) {
    std::memcpy(buffer.data(), bytes.data() + at, std::min(buffer.size(), bytes.size() - at));
    benchmark::ClobberMemory();
  }
  return clientCpuNanoseconds() - before;
}

void report(benchmark::State& state, std::int64_t cpu, std::int64_t reference) {
  const double bytes = double(lobSize()) * double(state.iterations());
  state.SetBytesProcessed(std::int64_t(bytes));
  if (cpu <= 0 || reference <= 0) return;
  state.counters["client_cpu_MBps"] = bytes / 1e6 / (double(cpu) / 1e9);
  state.counters["memcpy_cpu_MBps"] = bytes / 1e6 / (double(reference) / 1e9);
  state.counters["x_memcpy"] = double(cpu) / double(reference);
}

enum class Direction { Write, Read };

void transfer(benchmark::State& state, Direction direction, const char* name) {
  const std::size_t piece = std::size_t(state.range(0));
  std::vector<unsigned char> buffer(piece);
  (void)source();
  kintar_init("bench");
  {
    LobClient client;
    std::string failure;
    // A read needs the value once; a write replaces it each time.
    if (!client.connect(failure) || (direction == Direction::Read && !client.write(1 << 20, failure))) {
      state.SkipWithError(failure.c_str());
    } else {
      std::int64_t cpu = 0;
      std::int64_t reference = 0;
      for (auto _ : state) {
        const bool ok = measured(cpu, [&] {
          return direction == Direction::Write ? client.write(piece, failure) : client.read(buffer, failure);
        });
        if (!ok) {
          state.SkipWithError(failure.c_str());
          break;
        }
        reference += memcpyNanoseconds(buffer);
      }
      dumpCounts(std::string(name) + "/" + std::to_string(piece),
                 std::int64_t(lobSize()) * std::int64_t(state.iterations()), "bytes");
      report(state, cpu, reference);
    }
  }
  kintar_fini();
}

void BM_KintarLobWrite(benchmark::State& state) { transfer(state, Direction::Write, "BM_KintarLobWrite"); }
BENCHMARK(BM_KintarLobWrite)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_KintarLobRead(benchmark::State& state) { transfer(state, Direction::Read, "BM_KintarLobRead"); }
BENCHMARK(BM_KintarLobRead)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
