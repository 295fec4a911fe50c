// The in-house output streams side by side with std::to_chars, snprintf and
// std::ostringstream: integers, doubles and texts into a reused buffer, and a
// string stream's str() round trip, narrow and wide.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <sstream>
#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/buffer_stream.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

// The fifth value is one above the smallest 64-bit number, whose own magnitude does not fit a long
// literal. With a blank after each number the whole text has 53 characters, far below the 512 of
// the buffers.
constexpr long kValues[] = {0, 7, -42, 123456789, -9223372036854775807L, 4096, 65535, 31};

// ---- integers ----

void BM_MionIntegers(benchmark::State& state) {
  char area[512];
  for (auto _ : state) {
    // A new stream object in each pass starts again on the same area, so its construction is timed
    // too.
    mion::buffer_stream<1> bs(area, sizeof area);
    for (long v : kValues) bs.stream() << v << ' ';
    benchmark::DoNotOptimize(bs.c_str());
  }
}
BENCHMARK(BM_MionIntegers);

void BM_ToCharsIntegers(benchmark::State& state) {
  char area[512];
  for (auto _ : state) {
    char* p = area;
    for (long v : kValues) {
      // to_chars writes no terminator and returns the position behind the last digit, where the
      // blank goes and the next number follows.
      p = std::to_chars(p, area + sizeof area, v).ptr;
      *p++ = ' ';
    }
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_ToCharsIntegers);

void BM_SnprintfIntegers(benchmark::State& state) {
  char area[512];
  for (auto _ : state) {
    int n = 0;
    // snprintf returns the length without the terminator, so the next call overwrites that
    // terminator: n goes 2, 4, 8 after "0 ", "7 " and "-42 ".
    for (long v : kValues) n += std::snprintf(area + n, sizeof area - static_cast<unsigned>(n), "%ld ", v);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_SnprintfIntegers);

void BM_StdOstringstreamIntegers(benchmark::State& state) {
  // The stream lives across passes, so its costly construction is left out of the timing.
  std::ostringstream os;
  for (auto _ : state) {
    // Setting an empty text drops the output of the previous pass; otherwise the text would grow
    // with each one.
    os.str(std::string());
    for (long v : kValues) os << v << ' ';
    // str() returns a copy of the text, and that copy is part of the measured time.
    benchmark::DoNotOptimize(os.str());
  }
}
BENCHMARK(BM_StdOstringstreamIntegers);

// ---- doubles ----

constexpr double kDoubles[] = {0.0, 1.5, -2.25, 3.141592653589793, 1e300, 6.02214076e23, -1e-7, 42.0};

void BM_MionDoubles(benchmark::State& state) {
  char area[1024];
  for (auto _ : state) {
    mion::buffer_stream<1> bs(area, sizeof area);
    for (double v : kDoubles) bs.stream() << v << ' ';
    benchmark::DoNotOptimize(bs.c_str());
  }
}
BENCHMARK(BM_MionDoubles);

void BM_ToCharsDoubles(benchmark::State& state) {
  char area[1024];
  for (auto _ : state) {
    char* p = area;
    for (double v : kDoubles) {
      // General format with precision 6 matches the default of %g and of std::ostream, so
      // 3.141592653589793 comes out as 3.14159 in all three.
      p = std::to_chars(p, area + sizeof area, v, std::chars_format::general, 6).ptr;
      *p++ = ' ';
    }
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_ToCharsDoubles);

void BM_SnprintfDoubles(benchmark::State& state) {
  char area[1024];
  for (auto _ : state) {
    int n = 0;
    // Here too n is the running offset, and the size passed shrinks by what is already written.
    // Large and small values switch to exponents, such as 1e+300 and -1e-07.
    for (double v : kDoubles) n += std::snprintf(area + n, sizeof area - static_cast<unsigned>(n), "%g ", v);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_SnprintfDoubles);

void BM_StdOstringstreamDoubles(benchmark::State& state) {
  std::ostringstream os;
  for (auto _ : state) {
    os.str(std::string());
    for (double v : kDoubles) os << v << ' ';
    benchmark::DoNotOptimize(os.str());
  }
}
BENCHMARK(BM_StdOstringstreamDoubles);

// ---- texts ----

const char* const kTexts[] = {"connection", "to", "host", "qesa-db.example", "port", "30015", "closed", "."};

void BM_MionTexts(benchmark::State& state) {
  char area[512];
  for (auto _ : state) {
    mion::buffer_stream<1> bs(area, sizeof area);
    for (const char* t : kTexts) bs.stream() << t << ' ';
    benchmark::DoNotOptimize(bs.c_str());
  }
}
BENCHMARK(BM_MionTexts);

void BM_SnprintfTexts(benchmark::State& state) {
  char area[512];
  for (auto _ : state) {
    int n = 0;
    // %s has to find the end of each text itself, as the streams do when given a bare pointer.
    for (const char* t : kTexts) n += std::snprintf(area + n, sizeof area - static_cast<unsigned>(n), "%s ", t);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_SnprintfTexts);

void BM_StdOstringstreamTexts(benchmark::State& state) {
  std::ostringstream os;
  for (auto _ : state) {
    os.str(std::string());
    for (const char* t : kTexts) os << t << ' ';
    benchmark::DoNotOptimize(os.str());
  }
}
BENCHMARK(BM_StdOstringstreamTexts);

// ---- string stream round trip: build a text, take it out ----

void BM_MionStringStreamStr(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    // Unlike the reused streams above, this one is built and destroyed in each pass, so its buffer
    // growth from empty is timed.
    mion::ostringstream os(alloc());
    // For n = 4 the text has 28 characters, for n = 256 it has 2194, which makes the second size a
    // test of growth.
    for (long i = 0; i < n; ++i) os << "item " << i << '\n';
    mion::string s = os.str();
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_MionStringStreamStr)->Arg(4)->Arg(256);

void BM_StdStringStreamStr(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    std::ostringstream os;
    for (long i = 0; i < n; ++i) os << "item " << i << '\n';
    // The text is copied out while the stream still holds its own, so both exist at this point.
    std::string s = os.str();
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringStreamStr)->Arg(4)->Arg(256);

// ---- the same with wide streams ----

void BM_MionWideStringStreamStr(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    mion::wostringstream os(alloc());
    // The literals are wide as well, so no narrow text has to be widened while writing. Where
    // wchar_t has 4 bytes, as on Linux, the 28 characters for n = 4 take 112 bytes.
    for (long i = 0; i < n; ++i) os << L"item " << i << L'\n';
    mion::wstring s = os.str();
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_MionWideStringStreamStr)->Arg(4)->Arg(256);

void BM_StdWideStringStreamStr(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    std::wostringstream os;
    for (long i = 0; i < n; ++i) os << L"item " << i << L'\n';
    std::wstring s = os.str();
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdWideStringStreamStr)->Arg(4)->Arg(256);

}  // namespace
