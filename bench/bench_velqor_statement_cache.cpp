// The statement cache on a repeated prepare: a text found among 100 cached
// ones and put back at its release (the lookup at the prepare, the one that
// checks it is not cached yet, the erase and the insert), for texts of 80
// bytes to 64 KiB. The reference finds a text in a map keyed by copies of the
// texts, building the key of the lookup as a copy, as a cache keyed by the
// whole text does for each of those steps.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Interfaces/VELQOR/Connection/ParseInfoCache.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"

namespace {

using VELQOR::EncodedString;
using VELQOR::ParseInfo;
using VELQOR::ParseInfoCache;

constexpr int Texts = 100;

mion::allocator& allocator() { return mion::allocator::internal_global_allocator(); }

// Texts of `bytes` bytes that differ in their last characters, as texts of one application do.
std::vector<std::string> texts(std::size_t bytes) {
  std::vector<std::string> out;
  for (int i = 0; i < Texts; ++i) {
    std::string text = "SELECT NAME, PRICE FROM PARTS WHERE ID = ? /*";
    text.resize(bytes - 8, 'x');
    text += std::to_string(1000 + i) + " */";
    out.push_back(text);
  }
  return out;
}

void BM_CacheHitAndRelease(benchmark::State& state) {
  const std::vector<std::string> sql = texts(std::size_t(state.range(0)));
  std::vector<std::unique_ptr<EncodedString>> encoded;
  for (const std::string& text : sql) {
    encoded.push_back(std::make_unique<EncodedString>(text.data(), std::int64_t(text.size()),
                                                      VELQOR_StringEncodingType::CESU8, allocator(), false));
  }
  ParseInfoCache cache;
  cache.resize(Texts, 0);
  const unsigned char id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& text : encoded) {
    ParseInfoCache::Entry entry;
    new (mion::smartptr_mem_ref(entry), allocator()) ParseInfo(nullptr, allocator(), *text, 5);
    entry->setStatementID(VELQOR::StatementID(id, 1));
    cache.applicationPrepare(entry);
    cache.applicationDrop(entry);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    ParseInfoCache::Entry found = cache.getParseInfo(*encoded[i]);
    if (!found) {
      state.SkipWithError("not cached");
      break;
    }
    cache.applicationDrop(found);
    i = (i + 7) % Texts;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHitAndRelease)->Arg(80)->Arg(400)->Arg(64 << 10);

void BM_Reference_StringKeyedFind(benchmark::State& state) {
  const std::vector<std::string> sql = texts(std::size_t(state.range(0)));
  std::unordered_map<std::string, int> map;
  for (int k = 0; k < Texts; ++k) map.emplace(sql[std::size_t(k)], k);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string key(sql[i].data(), sql[i].size());
    benchmark::DoNotOptimize(map.find(key));
    i = (i + 7) % Texts;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Reference_StringKeyedFind)->Arg(80)->Arg(400)->Arg(64 << 10);

}  // namespace
