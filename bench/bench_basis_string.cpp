// The copy-on-write string side by side with std::string: construction of short and long
// text, copies, appends and comparison.
#include <benchmark/benchmark.h>

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace {

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

const char* const kShort = "twenty characters...";  // 20: in the object (std: beyond its 15)
const char* const kTiny = "eleven char";            // 11: in the object for both
// Long enough to lie outside the object in std::string, so building it needs memory from the heap.
const std::string kLong(100, 'L');

// ---- construct ----

void BM_MionConstructTiny(benchmark::State& state) {
  for (auto _ : state) {
    // The length is not passed, so finding the end of the text is part of the cost on both sides.
    mion::string s(kTiny, alloc());
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_StdConstructTiny(benchmark::State& state) {
  for (auto _ : state) {
    std::string s(kTiny);
    benchmark::DoNotOptimize(s.data());
  }
}
void BM_MionConstructShort(benchmark::State& state) {
  for (auto _ : state) {
    mion::string s(kShort, alloc());
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_StdConstructShort(benchmark::State& state) {
  for (auto _ : state) {
    std::string s(kShort);
    benchmark::DoNotOptimize(s.data());
  }
}
void BM_MionConstructLong(benchmark::State& state) {
  for (auto _ : state) {
    // Passing c_str() instead of the string hides the known length, so this constructor starts
    // from the same bare pointer as the std one.
    mion::string s(kLong.c_str(), alloc());
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_StdConstructLong(benchmark::State& state) {
  for (auto _ : state) {
    std::string s(kLong.c_str());
    benchmark::DoNotOptimize(s.data());
  }
}

// ---- copy ----

void BM_MionCopyShort(benchmark::State& state) {
  // The source is built once before the loop and outlives the copies, so the loop times just the
  // copy and its release.
  const mion::string source(kShort, alloc());
  for (auto _ : state) {
    mion::string s(source, alloc());
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_StdCopyShort(benchmark::State& state) {
  const std::string source(kShort);
  for (auto _ : state) {
    std::string s(source);
    benchmark::DoNotOptimize(s.data());
  }
}
void BM_MionCopyLong(benchmark::State& state) {
  const mion::string source(kLong.c_str(), alloc());
  for (auto _ : state) {
    // The copy is never written to, so a string that shares its text until a write is not forced
    // to separate here.
    mion::string s(source, alloc());
    benchmark::DoNotOptimize(s.c_str());
  }
}
void BM_StdCopyLong(benchmark::State& state) {
  const std::string source(kLong);
  for (auto _ : state) {
    // std::string does not share text, so this copy allocates and moves all 100 characters.
    std::string s(source);
    benchmark::DoNotOptimize(s.data());
  }
}

// ---- append: grow a text of n characters in pieces of 8 ----

void BM_MionAppend(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    mion::string s(alloc());
    // n = 64 makes 8 appends and n = 4096 makes 512. Sizes should be multiples of 8, as 60 would
    // still append 64 characters and the byte rate would be too low.
    for (long i = 0; i < n; i += 8) s.append("01234567", 8);
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetBytesProcessed(state.iterations() * n);
}
void BM_StdAppend(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    // Starting from an empty string without reserve keeps the repeated growth in the measurement.
    std::string s;
    for (long i = 0; i < n; i += 8) s.append("01234567", 8);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(state.iterations() * n);
}

// ---- compare: equal prefix of 99 characters, differing last one ----

void BM_MionCompare(benchmark::State& state) {
  const mion::string a(kLong.c_str(), alloc());
  std::string other = kLong;
  // 'M' follows 'L', so the comparison finds a smaller than b, and it can tell just at the last of
  // the 100 characters.
  other.back() = 'M';
  const mion::string b(other.c_str(), alloc());
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
void BM_StdCompare(benchmark::State& state) {
  const std::string a(kLong);
  // b is a separate copy, so changing its last character leaves kLong as it was for the other
  // runs.
  std::string b = kLong;
  b.back() = 'M';
  for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}

}  // namespace

BENCHMARK(BM_MionConstructTiny);
BENCHMARK(BM_StdConstructTiny);
BENCHMARK(BM_MionConstructShort);
BENCHMARK(BM_StdConstructShort);
BENCHMARK(BM_MionConstructLong);
BENCHMARK(BM_StdConstructLong);
BENCHMARK(BM_MionCopyShort);
BENCHMARK(BM_StdCopyShort);
BENCHMARK(BM_MionCopyLong);
BENCHMARK(BM_StdCopyLong);
// The two sizes show the cost of a few appends against that of many growth steps.
BENCHMARK(BM_MionAppend)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdAppend)->Arg(64)->Arg(4096);
BENCHMARK(BM_MionCompare);
BENCHMARK(BM_StdCompare);
