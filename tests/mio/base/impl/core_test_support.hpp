// Fixtures for the basis core tests: an allocator that counts and can refuse,
// and crash handlers that record what the hooks were told.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace coretest {

class CountingAllocator : public mion::allocator {
 public:
  std::atomic<long> allocations{0};
  std::atomic<long> deallocations{0};
  std::atomic<long> references{1};
  std::atomic<bool> refuse{false};      // every request fails while set
  std::atomic<long> failAfter{-1};      // >= 0: that many requests succeed, then all fail
  std::atomic<long> failOnceAfter{-1};  // >= 0: that many requests succeed, the next fails, the rest succeed
  std::atomic<long> refusals{0};        // requests refused so far
  // What the last request and the last return passed along.
  std::atomic<unsigned long> lastSize{0};
  std::atomic<const void*> lastHint{nullptr};
  std::atomic<const void*> lastDeallocationHint{nullptr};
  std::atomic<unsigned long> largest{0};  // the largest request served since the test reset it

  long live() const { return allocations - deallocations; }

  void release() override { --references; }
  void addReference() override { ++references; }
  const mion::allocator_statistics& getStatistics() const override { std::abort(); }
  const char* getName() const override { return "CountingAllocator"; }
  void* allocateNoThrowImpl(unsigned long size, const void* hint) noexcept override {
    lastSize = size;
    lastHint = hint;
    if (refusing()) return nullptr;
    ++allocations;
    if (size > largest) largest = size;
    return std::malloc(size);
  }
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long alignment, const void*) noexcept override {
    if (refusing()) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) != 0) return nullptr;
    ++allocations;
    return p;
  }
  void deallocateImpl(void* p, const void* hint) noexcept override {
    lastDeallocationHint = hint;
    if (p == nullptr) return;
    ++deallocations;
    std::free(p);
  }
  void addBadAllocInfo(mion::exception&, unsigned long, unsigned long) override {}

 private:
  bool refusing() {
    if (refuse || countDown(failAfter, false) || countDown(failOnceAfter, true)) {
      ++refusals;
      return true;
    }
    return false;
  }
  // Counts a request against a limit; true when it is the one to refuse.
  static bool countDown(std::atomic<long>& limit, bool once) {
    for (long n = limit.load();;) {
      if (n < 0) return false;
      if (n == 0 && !once) return true;
      if (limit.compare_exchange_weak(n, n - 1)) return n == 0;
    }
  }
};

// Records the hook calls; installed for the lifetime of the object.
class RecordingHandlers : public mion_extern::MioCrashHandlers {
 public:
  std::vector<int> forgotten;  // error numbers
  std::vector<int> caught;
  std::vector<int> outOfMemory;
  std::vector<int> unhandled;

  RecordingHandlers() { previous_ = mion_extern::impl::setCrashHandlers(this); }
  ~RecordingHandlers() override { mion_extern::impl::setCrashHandlers(previous_); }

  void forgotten_exception(const mion::exception& e) override { forgotten.push_back(e.error_no()); }
  void caught_exception(const mion::exception& e) override { caught.push_back(e.error_no()); }
  void out_of_memory_exception(const mion::exception& e) override { outOfMemory.push_back(e.error_no()); }
  void unhandled_exception(const mion::exception& e) override { unhandled.push_back(e.error_no()); }

 private:
  mion_extern::MioCrashHandlers* previous_;
};

// The expanded first message of an exception.
inline std::string expanded(const mion::exception& e) {
  char buf[1024];
  mion::message_iterator it = e.begin();
  if (it == mion::exception::end()) return {};
  it.expand(buf, sizeof buf);
  return buf;
}

}  // namespace coretest
