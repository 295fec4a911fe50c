// The process-wide allocator side by side with malloc/free: fixed sizes, one block at a time,
// and a mixed pattern that keeps several blocks of different sizes alive at once.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>

#include "mio/base/impl/allocator.hpp"

namespace {

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

void BM_MionAllocFree(benchmark::State& state) {
  const auto size = static_cast<unsigned long>(state.range(0));
  mion::allocator& a = alloc();
  for (auto _ : state) {
    void* p = a.allocate(size);
    benchmark::DoNotOptimize(p);
    a.deallocate(p);
  }
}
void BM_MallocFree(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* p = std::malloc(size);
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

// Sizes from small to a page and beyond, blocks freed out of allocation order.
constexpr std::size_t kMixedSizes[] = {16, 24, 48, 256, 100, 4096, 32, 512, 8, 1024, 64, 3000};
constexpr std::size_t kMixedCount = sizeof kMixedSizes / sizeof kMixedSizes[0];
constexpr std::size_t kFreeOrder[kMixedCount] = {3, 0, 7, 11, 1, 5, 9, 2, 10, 4, 8, 6};

void BM_MionMixed(benchmark::State& state) {
  mion::allocator& a = alloc();
  void* blocks[kMixedCount];
  for (auto _ : state) {
    for (std::size_t i = 0; i < kMixedCount; ++i) blocks[i] = a.allocate(kMixedSizes[i]);
    benchmark::DoNotOptimize(blocks);
    for (std::size_t i : kFreeOrder) a.deallocate(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(kMixedCount));
}
void BM_MallocMixed(benchmark::State& state) {
  void* blocks[kMixedCount];
  for (auto _ : state) {
    for (std::size_t i = 0; i < kMixedCount; ++i) blocks[i] = std::malloc(kMixedSizes[i]);
    benchmark::DoNotOptimize(blocks);
    for (std::size_t i : kFreeOrder) std::free(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(kMixedCount));
}

}  // namespace

BENCHMARK(BM_MionAllocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_MionMixed);
BENCHMARK(BM_MallocMixed);
