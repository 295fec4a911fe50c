// The large request buffers the connections of a process share: which ones
// are kept and lent, what is freed (counted by a recording allocator), one
// buffer never lent to two threads, and the detach of the library emptying
// the process's store.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"
#include "Interfaces/VELQOR/Transport/VELQOR_ClientRuntime.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using VELQOR::LargePacketStore;

constexpr std::uint64_t MiB = 1048576;

// Small blocks stand for the buffers: the store never touches their bytes.
class RecordingAllocator : public mion::allocator {
 public:
  std::set<void*> live() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_live;
  }
  void release() override {}
  void addReference() override {}
  const mion::allocator_statistics& getStatistics() const override { std::abort(); }
  const char* getName() const override { return "RecordingAllocator"; }
  void* allocateNoThrowImpl(unsigned long size, const void*) noexcept override {
    void* p = std::malloc(size);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p != nullptr) m_live.insert(p);
    return p;
  }
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long, const void* hint) noexcept override {
    return allocateNoThrowImpl(size, hint);
  }
  void deallocateImpl(void* p, const void*) noexcept override {
    if (p == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      EXPECT_EQ(m_live.erase(p), 1u) << "freed twice or never allocated";
    }
    std::free(p);
  }
  void addBadAllocInfo(mion::exception&, unsigned long, unsigned long) override {}

 private:
  mutable std::mutex m_mutex;
  std::set<void*> m_live;
};

// A step: give back buffer `name` of `mib` MiB, or take one for a request of
// `mib` MiB within `limitMib` (0: no limit), expecting buffer `name` ('-': none).
struct Step {
  char op;  // 'g' or 't'
  char name;
  double mib;
  double limitMib = 0;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::string kept;  // the names kept at the end, in name order
};

const Case Cases[] = {
    {"the one given back serves its size again, once", {{'g', 'A', 20}, {'t', 'A', 20}, {'t', '-', 20}}, ""},
    {"one of more than twice the need is not lent",
     {{'g', 'A', 50}, {'t', '-', 20}, {'t', '-', 24.9}, {'t', 'A', 25}},
     ""},
    {"sizes more than twice apart are both kept and each serves its own",
     {{'g', 'A', 20}, {'g', 'B', 50}, {'t', 'B', 50}, {'t', 'A', 20}, {'g', 'B', 50}, {'g', 'A', 20}},
     "AB"},
    // Eight requests of one size at once leave one buffer, not eight.
    {"of two within twice, the larger stays",
     {{'g', 'A', 20}, {'g', 'B', 30}, {'g', 'C', 20}, {'g', 'D', 30}, {'t', 'B', 20}, {'t', '-', 20}},
     ""},
    {"a third size displaces the one kept longest unused",
     {{'g', 'A', 4}, {'g', 'B', 20}, {'g', 'C', 4}, {'g', 'D', 80}},
     "AD"},
    {"one between two kept sizes leaves the smaller kept beside the larger",
     {{'g', 'A', 20}, {'g', 'B', 50}, {'g', 'C', 30}},
     "AB"},
    {"together at most the bound: the newest stays",
     {{'g', 'A', 200}, {'g', 'B', 90}, {'g', 'C', 256.01}, {'g', 'D', 256}},
     "D"},
    {"none above the request's limit", {{'g', 'A', 20}, {'t', '-', 15, 16}, {'t', 'A', 15, 20.5}}, ""},
};

class LargePacketStoreTest : public ::testing::TestWithParam<Case> {};

TEST_P(LargePacketStoreTest, KeepsAndLendsBySize) {
  RecordingAllocator allocator;
  std::map<char, void*> buffers;
  {
    LargePacketStore store(allocator);
    // All made first: no address comes back for another name.
    for (const Step& step : GetParam().steps) {
      if (step.op == 'g' && buffers[step.name] == nullptr) buffers[step.name] = allocator.allocate(16);
    }
    std::set<void*> held;
    for (const Step& step : GetParam().steps) {
      const auto bytes = static_cast<std::uint64_t>(step.mib * double(MiB));
      SCOPED_TRACE(std::string(1, step.op) + step.name + " " + std::to_string(step.mib));
      if (step.op == 'g') {
        void* buffer = buffers[step.name];
        held.erase(buffer);
        store.give(buffer, bytes, allocator);
        continue;
      }
      std::uint64_t capacity = 1;
      const std::uint64_t limit = step.limitMib == 0 ? ~std::uint64_t(0) : std::uint64_t(step.limitMib * double(MiB));
      void* taken = store.take(bytes, limit, capacity, allocator);
      EXPECT_EQ(taken, step.name == '-' ? nullptr : buffers[step.name]);
      if (taken != nullptr) held.insert(taken);
      EXPECT_EQ(capacity == 0, taken == nullptr);
    }
    // What lives is what the store keeps and what was taken; the rest was freed.
    std::set<void*> kept;
    std::string names;
    std::uint64_t keptBytes = 0;
    for (const Step& step : GetParam().steps) {
      void* buffer = buffers[step.name];
      if (step.op == 'g' && allocator.live().count(buffer) != 0 && held.count(buffer) == 0 &&
          kept.insert(buffer).second) {
        names += step.name;
        keptBytes += static_cast<std::uint64_t>(step.mib * double(MiB));
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, GetParam().kept);
    std::size_t count = 0;
    EXPECT_EQ(store.keptBytes(count), keptBytes);
    EXPECT_EQ(count, kept.size());
    EXPECT_LE(keptBytes, LargePacketStore::KeptBytes);
    store.freeAll();
    EXPECT_EQ(store.keptBytes(count), 0u);
    EXPECT_EQ(allocator.live(), held);
    for (void* buffer : held) allocator.deallocate(buffer);
  }
  EXPECT_TRUE(allocator.live().empty());
}

INSTANTIATE_TEST_SUITE_P(Sequences, LargePacketStoreTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

// A buffer of another allocator is freed with it at once, and a connection on
// another allocator is lent none (it would free it with its own).
TEST(LargePacketStore, KeepsOnlyBuffersOfItsOwnAllocator) {
  RecordingAllocator own;
  RecordingAllocator other;
  LargePacketStore store(own);
  store.give(other.allocate(16), 20 * MiB, other);
  EXPECT_TRUE(other.live().empty());
  void* kept = own.allocate(16);
  store.give(kept, 20 * MiB, own);
  std::uint64_t capacity = 0;
  EXPECT_EQ(store.take(20 * MiB, ~std::uint64_t(0), capacity, other), nullptr);
  EXPECT_EQ(store.take(20 * MiB, ~std::uint64_t(0), capacity, own), kept);
  EXPECT_EQ(capacity, 20 * MiB);
  own.deallocate(kept);
}

// Threads take, fill, check and give back buffers of two sizes at once: a
// buffer is never lent to two of them (each finds its own mark unchanged),
// none is freed twice, and the store keeps at most one of each size.
TEST(LargePacketStore, NeverLendsOneBufferTwice) {
  RecordingAllocator allocator;
  LargePacketStore store(allocator);
  constexpr int Threads = 6;
  constexpr int Rounds = 400;
  std::atomic<int> mixedUp{0};
  std::atomic<int> lent{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < Rounds; ++round) {
        const std::uint64_t size = (round + t) % 2 == 0 ? 64 * 1024 : 320 * 1024;
        std::uint64_t capacity = 0;
        auto* buffer = static_cast<unsigned char*>(store.take(size, ~std::uint64_t(0), capacity, allocator));
        if (buffer != nullptr) {
          lent.fetch_add(1);
        } else {
          buffer = static_cast<unsigned char*>(allocator.allocate(size));
          capacity = size;
        }
        std::memset(buffer, t + 1, capacity);
        std::this_thread::yield();
        for (std::uint64_t at = 0; at < capacity; at += 4096) {
          if (buffer[at] != t + 1) mixedUp.fetch_add(1);
        }
        store.give(buffer, capacity, allocator);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mixedUp.load(), 0);
  EXPECT_GT(lent.load(), 0);
  std::size_t buffers = 0;
  EXPECT_LE(store.keptBytes(buffers), (64 + 320) * 1024u);
  EXPECT_LE(allocator.live().size(), 2u);
  store.freeAll();
  EXPECT_TRUE(allocator.live().empty());
}

// The library's detach (before it is unloaded) leaves nothing resident.
TEST(LargePacketStore, DetachFreesWhatTheProcessKeeps) {
  LargePacketStore& store = LargePacketStore::process();
  mion::allocator& allocator = mion::allocator::global_allocator();
  store.give(allocator.allocate(16), 20 * MiB, allocator);
  std::size_t buffers = 0;
  ASSERT_GE(store.keptBytes(buffers), 20 * MiB);
  VELQOR_DetachDynamicLibrary();
  EXPECT_EQ(store.keptBytes(buffers), 0u);
  EXPECT_EQ(buffers, 0u);
  (void)VELQOR::GetClientRuntime();
}

}  // namespace
