// One large text value through the call interface: a prepared
// INSERT INTO BENCHTEXT VALUES (?) of one NVARCHAR parameter bound as A_STRING,
// one row per execute, over a real connection on loopback to the bench peer
// (which checks that the row carries one whole STRING value). The value is
// 20 MiB (QESA_BENCH_TEXT_MB sets another size, e.g. for runs under
// callgrind) of
//  - ascii: seven-bit letters, sent as they are;
//  - utf8: characters of 2, 3 and 4 bytes in UTF-8 (CESU-8 on the wire: the
//    4-byte ones, one in twelve, go as surrogate pairs of 6 bytes);
//  - ucs2: the same characters in UTF-16LE on a CHARSET=UCS2 connection.
// Reported: the client's CPU time per byte of the application's value (the
// process's with the peer in a process of its own, QESA_BENCH_PEER, else the
// client thread's), its multiple of memcpy's CPU for the same bytes, the
// page faults of the client thread per execute after the first (a request
// buffer taken fresh each time faults in every page of it), and under
// callgrind the instructions per byte of the same sections.
// bench/compare_libpq.sh runs it beside libpq's PQexecPrepared of a binary
// bytea parameter of the same size.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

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

enum Form : int { Ascii = 0, Utf8 = 1, Ucs2 = 2 };
const char* const FormNames[] = {"ascii", "utf8", "ucs2"};

std::size_t valueSize() {
  static const std::size_t size = [] {
    const char* text = std::getenv("QESA_BENCH_TEXT_MB");
    const long mb = text != nullptr ? std::atol(text) : 0;
    return std::size_t(mb > 0 && mb <= 64 ? mb : 20) << 20;
  }();
  return size;
}

std::uint64_t nextRandom(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Code points of 2, 3 and 4 UTF-8 bytes, none of them a blank: accented
// Latin, Greek, Cyrillic, CJK, Hangul, the euro sign, and one character in
// twelve above U+FFFF (an emoji; CESU-8 writes each as a surrogate pair of
// six bytes, so text made mostly of them costs more).
constexpr char32_t Characters[] = {0xE9,   0x3B1,  0x416,  0xE9,   0x20AC, 0x4E2D,
                                   0x65E5, 0xAC00, 0x4E2D, 0x65E5, 0x416,  0x1F600};

void appendUtf8(std::vector<unsigned char>& out, char32_t c) {
  if (c < 0x800) {
    out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<unsigned char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
  } else {
    out.push_back(static_cast<unsigned char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
  }
  out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
}

void appendUtf16(std::vector<unsigned char>& out, char32_t c) {
  auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<unsigned char>(u));
    out.push_back(static_cast<unsigned char>(u >> 8));
  };
  if (c < 0x10000) {
    unit(c);
  } else {
    unit(0xD800 + ((c - 0x10000) >> 10));
    unit(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// The value of a form: whole characters up to its size (a few bytes less).
const std::vector<unsigned char>& value(Form form) {
  static std::vector<unsigned char> values[3];
  std::vector<unsigned char>& out = values[form];
  if (!out.empty()) return out;
  const std::size_t size = valueSize();
  out.reserve(size);
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  if (form == Ascii) {
    while (out.size() < size) out.push_back(static_cast<unsigned char>('a' + nextRandom(state) % 26));
    return out;
  }
  while (out.size() + 4 <= size) {
    const char32_t c = Characters[nextRandom(state) % (sizeof Characters / sizeof Characters[0])];
    if (form == Utf8) {
      appendUtf8(out, c);
    } else {
      appendUtf16(out, c);
    }
  }
  return out;
}

class TextClient {
 public:
  TextClient() : m_connection(kintar_new_connection()) {}
  ~TextClient() {
    if (m_insert != nullptr) kintar_free_stmt(m_insert);
    kintar_free_connection(m_connection);
  }
  TextClient(const TextClient&) = delete;
  TextClient& operator=(const TextClient&) = delete;

  bool connect(Form form, std::string& failure) {
    const qesa::bench::BenchPeer::Options& o = qesa::bench::peerOptions();
    std::string text = "SERVERNODE=" + qesa::bench::peerAddress() + ";UID=" + o.user + ";PWD=" + o.password;
    if (form == Ucs2) text += ";CHARSET=UCS2";
    if (m_connection == nullptr || kintar_connect(m_connection, text.c_str()) != 1) {
      failure = "connect: " + (m_connection != nullptr ? errorOf(m_connection) : std::string("no connection"));
      return false;
    }
    // A statement text on a UCS2 connection is UTF-16 too.
    std::vector<unsigned char> sql;
    for (const char* c = "INSERT INTO BENCHTEXT VALUES (?)"; *c != 0; ++c) {
      if (form == Ucs2) {
        appendUtf16(sql, char32_t(*c));
      } else {
        sql.push_back(static_cast<unsigned char>(*c));
      }
    }
    sql.push_back(0);
    if (form == Ucs2) sql.push_back(0);
    m_insert = kintar_prepare(m_connection, reinterpret_cast<const char*>(sql.data()));
    if (m_insert == nullptr) {
      failure = "prepare: " + errorOf(m_connection);
      return false;
    }
    return true;
  }

  bool insert(Form form, std::string& failure) {
    const std::vector<unsigned char>& bytes = value(form);
    std::int64_t length = std::int64_t(bytes.size());
    kintar_bind_data binding;
    std::memset(&binding, 0, sizeof binding);
    binding.direction = KINTAR_PARAM_IN;
    binding.value.buffer = const_cast<unsigned char*>(bytes.data());
    binding.value.buffer_size = bytes.size();
    binding.value.type = A_STRING;
    binding.value.length = &length;
    if (kintar_bind_param(m_insert, 0, &binding) != 1 || kintar_execute(m_insert) != 1 ||
        kintar_affected_rows(m_insert) != 1) {
      failure = "insert: " + errorOf(m_connection);
      return false;
    }
    return true;
  }

 private:
  kintar_connection* m_connection;
  kintar_stmt* m_insert = nullptr;
};

long threadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

std::int64_t memcpyNanoseconds(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& target) {
  const std::int64_t before = clientCpuNanoseconds();
  std::memcpy(target.data(), bytes.data(), bytes.size());
  benchmark::ClobberMemory();
  return clientCpuNanoseconds() - before;
}

void BM_KintarTextInsert(benchmark::State& state) {
  const Form form = static_cast<Form>(state.range(0));
  const std::vector<unsigned char>& bytes = value(form);
  std::vector<unsigned char> target(bytes.size());
  kintar_init("bench");
  {
    TextClient client;
    std::string failure;
    if (!client.connect(form, failure)) {
      state.SkipWithError(failure.c_str());
    } else {
      std::int64_t cpu = 0;
      std::int64_t reference = 0;
      long faultsAfterFirst = 0;
      std::int64_t executes = 0;
      for (auto _ : state) {
        const long faults = threadPageFaults();
        if (!measured(cpu, [&] { return client.insert(form, failure); })) {
          state.SkipWithError(failure.c_str());
          break;
        }
        if (executes++ > 0) faultsAfterFirst += threadPageFaults() - faults;
        reference += memcpyNanoseconds(bytes, target);
      }
      if (executes > 1)
        state.counters["faults_per_execute_after_first"] = double(faultsAfterFirst) / double(executes - 1);
      const std::int64_t total = std::int64_t(bytes.size()) * std::int64_t(state.iterations());
      dumpCounts(std::string("BM_KintarTextInsert/") + FormNames[form], total, "bytes");
      state.SetBytesProcessed(total);
      state.SetLabel(FormNames[form]);
      if (cpu > 0 && reference > 0) {
        state.counters["client_cpu_ns_per_byte"] = double(cpu) / double(total);
        state.counters["x_memcpy"] = double(cpu) / double(reference);
      }
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
    }
  }
  kintar_fini();
}
BENCHMARK(BM_KintarTextInsert)->Arg(Ascii)->Arg(Utf8)->Arg(Ucs2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
