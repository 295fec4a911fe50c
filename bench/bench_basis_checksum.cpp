// CRC-32C: the instruction path and the table path against a bare
// _mm_crc32_u64 loop; CRC-32: the accumulator against zlib's crc32 (loaded
// at run time, so the build needs no zlib headers or link step).

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <nmmintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mio/impl/checksum/crc32.hpp"
#include "mio/impl/checksum/crc32c_routines.hpp"

namespace {

const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    // The longest run reads the first 1048576 bytes, so the last 64 stay unread.
    std::vector<unsigned char> v((1u << 20) + 64);
    std::uint32_t s = 1;
    for (auto& b : v) {
      // A fixed start value gives the same bytes in each run. The top byte is taken because the
      // low bits of such a generator repeat after short periods; the first s is 1015568748, which
      // yields 60.
      s = s * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(s >> 24);
    }
    return v;
  }();
  return data;
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(4096)->Arg(1 << 20); }

template <class F>
void run(benchmark::State& state, F&& f) {
  const auto len = static_cast<std::size_t>(state.range(0));
  const unsigned char* p = buffer().data();
  for (auto _ : state) {
    // Keeping the result and declaring memory changed stops the compiler from dropping the
    // checksum or computing it once for all passes.
    benchmark::DoNotOptimize(f(p, len));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(len));
}

void Crc32c_Instruction(benchmark::State& state) {
  const auto* hw = mion::impl::crc32cHardware();
  if (hw == nullptr) {
    state.SkipWithError("no crc32 instruction");
    return;
  }
  // The start value of all ones is the same in the three CRC-32C runs, so they do the same work.
  run(state, [hw](const unsigned char* p, std::size_t n) { return hw->bytes(0xFFFFFFFFu, p, n); });
}

void Crc32c_Tables(benchmark::State& state) {
  const auto& sw = mion::impl::crc32cSoftware();
  run(state, [&sw](const unsigned char* p, std::size_t n) { return sw.bytes(0xFFFFFFFFu, p, n); });
}

// The target attribute allows the intrinsics here without building the whole file for SSE4.2. On a
// processor without them the call would die on an illegal instruction, so the caller checks first.
__attribute__((target("sse4.2"))) std::uint32_t rawCrc32cLoop(const unsigned char* p, std::size_t n) {
  std::uint64_t r = 0xFFFFFFFFu;
  // 20 bytes take two steps of 8 and four single ones. The registered sizes are multiples of 8 and
  // never reach the byte loop.
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t w;
    // memcpy reads the word without requiring p to be aligned.
    std::memcpy(&w, p, 8);
    r = _mm_crc32_u64(r, w);
  }
  auto r32 = static_cast<std::uint32_t>(r);
  for (; n != 0; --n) r32 = _mm_crc32_u8(r32, *p++);
  return r32;
}

void Crc32c_RawIntrinsicLoop(benchmark::State& state) {
  if (mion::impl::crc32cHardware() == nullptr) {
    state.SkipWithError("no crc32 instruction");
    return;
  }
  run(state, rawCrc32cLoop);
}

void Crc32_Accumulator(benchmark::State& state) {
  run(state, [](const unsigned char* p, std::size_t n) {
    mion::CRC32 c;
    c.putblock(p, n);
    return c.value();
  });
}

using ZlibCrc32 = unsigned long (*)(unsigned long, const unsigned char*, unsigned int);

ZlibCrc32 zlibCrc32() {
  // Looked up once, on the first call. The library is never closed, so the pointer stays valid; it
  // is null if the library or the symbol is not found.
  static const ZlibCrc32 fn = [] {
    void* lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    return lib ? reinterpret_cast<ZlibCrc32>(dlsym(lib, "crc32")) : nullptr;
  }();
  return fn;
}

void Crc32_Zlib(benchmark::State& state) {
  const ZlibCrc32 fn = zlibCrc32();
  if (fn == nullptr) {
    state.SkipWithError("libz.so.1 not found");
    return;
  }
  run(state, [fn](const unsigned char* p, std::size_t n) { return fn(0, p, static_cast<unsigned>(n)); });
}

}  // namespace

BENCHMARK(Crc32c_Instruction)->Apply(sizes);
BENCHMARK(Crc32c_RawIntrinsicLoop)->Apply(sizes);
BENCHMARK(Crc32c_Tables)->Apply(sizes);
BENCHMARK(Crc32_Accumulator)->Apply(sizes);
BENCHMARK(Crc32_Zlib)->Apply(sizes);
