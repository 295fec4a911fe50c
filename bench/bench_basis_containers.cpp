// The allocator-bound containers side by side with their std:: counterparts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/hash_map.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/vector.hpp"

namespace {

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

// The keys are distinct and 7 apart, so n = 1000 gives 3 to 6996. The fixed seed makes the order
// repeatable, and both sides of a comparison insert and look up in the same shuffled order.
std::vector<long> shuffledKeys(long n) {
  std::vector<long> keys(static_cast<unsigned long>(n));
  for (long i = 0; i < n; ++i) keys[static_cast<unsigned long>(i)] = i * 7 + 3;
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

// ---- vector: push_back then iterate ----

void BM_MionVectorPushIterate(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    // The vector is built inside the timed loop, so growth from empty and the final release are
    // part of the measurement.
    mion::vector<long> v(alloc());
    for (long i = 0; i < n; ++i) v.push_back(i);
    long sum = 0;
    for (long x : v) sum += x;
    // Using the sum, 499500 for n = 1000, keeps the compiler from removing the iteration.
    benchmark::DoNotOptimize(sum);
  }
  // An item is one element pushed and later read, not two operations.
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_StdVectorPushIterate(benchmark::State& state) {
  const long n = state.range(0);
  for (auto _ : state) {
    std::vector<long> v;
    for (long i = 0; i < n; ++i) v.push_back(i);
    long sum = 0;
    for (long x : v) sum += x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- ordered map: insert then find every key ----

void BM_MionMapInsertFind(benchmark::State& state) {
  // Making and shuffling the keys happens before the loop and is not timed.
  const std::vector<long> keys = shuffledKeys(state.range(0));
  for (auto _ : state) {
    mion::map<long, long> m(alloc());
    for (long k : keys) m.insert(k, k);
    long hits = 0;
    // The comparison adds 1 for a key that is found. As the keys searched are the ones just
    // inserted, hits should reach n.
    for (long k : keys) hits += m.find(k) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdMapInsertFind(benchmark::State& state) {
  const std::vector<long> keys = shuffledKeys(state.range(0));
  for (auto _ : state) {
    // As with the other map, filling, searching and destroying the nodes all fall into the timed
    // part.
    std::map<long, long> m;
    for (long k : keys) m.emplace(k, k);
    long hits = 0;
    for (long k : keys) hits += m.find(k) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- hash map: insert then find every key ----

void BM_MionHashMapInsertFind(benchmark::State& state) {
  const std::vector<long> keys = shuffledKeys(state.range(0));
  for (auto _ : state) {
    // No capacity is reserved on either side, so the cost of growing the table while inserting is
    // included.
    mion::hash_map<long, long> m(alloc());
    for (long k : keys) m.insert(k, k);
    long hits = 0;
    for (long k : keys) hits += m.find(k) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  // One item covers an insert and a find of the same key, so the time per item is that of the
  // pair.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdUnorderedMapInsertFind(benchmark::State& state) {
  const std::vector<long> keys = shuffledKeys(state.range(0));
  for (auto _ : state) {
    std::unordered_map<long, long> m;
    for (long k : keys) m.emplace(k, k);
    long hits = 0;
    for (long k : keys) hits += m.find(k) != m.end();
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Both sizes are given to both sides of a pair, so that results can be compared line by line.
BENCHMARK(BM_MionVectorPushIterate)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdVectorPushIterate)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MionMapInsertFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdMapInsertFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_MionHashMapInsertFind)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StdUnorderedMapInsertFind)->Arg(1000)->Arg(100000);
