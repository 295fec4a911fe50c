// Fixtures for the container tests: an allocator that knows its own blocks
// (so memory returned to the wrong allocator shows), a counting element type
// whose copies can be made to fail, and an element that takes an allocator.
#pragma once

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

namespace containertest {

class TrackingAllocator : public mion::allocator {
 public:
  explicit TrackingAllocator(const char* name = "TrackingAllocator") : name_(name) {}
  ~TrackingAllocator() override = default;

  long allocations = 0;
  long foreignFrees = 0;               // blocks handed back that this allocator never gave out
  long failAfter = -1;                 // >= 0: that many requests succeed, then all fail
  TrackingAllocator* small = nullptr;  // answered by smallSizeAllocator() when set

  long live() const { return static_cast<long>(blocks_.size()); }
  bool owns(const void* p) const { return blocks_.count(const_cast<void*>(p)) != 0; }

  void release() override {}
  void addReference() override {}
  const mion::allocator_statistics& getStatistics() const override { std::abort(); }
  const char* getName() const override { return name_; }
  mion::allocator& smallSizeAllocator() override { return small ? *small : *this; }

  void* allocateNoThrowImpl(unsigned long size, const void*) noexcept override {
    if (failAfter == 0) return nullptr;
    if (failAfter > 0) --failAfter;
    void* p = std::malloc(size);
    if (p) {
      ++allocations;
      blocks_.insert(p);
    }
    return p;
  }
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long, const void* hint) noexcept override {
    return allocateNoThrowImpl(size, hint);
  }
  void deallocateImpl(void* p, const void*) noexcept override {
    if (!p) return;
    if (blocks_.erase(p) == 0) ++foreignFrees;
    std::free(p);
  }
  void addBadAllocInfo(mion::exception&, unsigned long, unsigned long) override {}

 private:
  const char* name_;
  std::set<void*> blocks_;
};

// Counts live objects and copies; copies fail on request. No move
// constructor, so containers must copy it (and stay unchanged on failure).
struct CopyFailure : std::runtime_error {
  CopyFailure() : std::runtime_error("copy refused") {}
};

struct Tracked {
  static inline long liveCount = 0;
  static inline long copies = 0;
  static inline long copiesBeforeFailure = -1;  // >= 0: that many copies succeed, then one throws

  static void reset() {
    liveCount = 0;
    copies = 0;
    copiesBeforeFailure = -1;
  }

  int value;

  Tracked(int v = 0) : value(v) { ++liveCount; }
  Tracked(const Tracked& other) : value(other.value) {
    if (copiesBeforeFailure == 0) throw CopyFailure();
    if (copiesBeforeFailure > 0) --copiesBeforeFailure;
    ++copies;
    ++liveCount;
  }
  Tracked& operator=(const Tracked& other) {
    value = other.value;
    return *this;
  }
  ~Tracked() { --liveCount; }

  friend bool operator==(const Tracked& a, const Tracked& b) { return a.value == b.value; }
  friend bool operator<(const Tracked& a, const Tracked& b) { return a.value < b.value; }
};

// An element that keeps the allocator it was built with.
struct Bound {
  int value;
  mion::allocator* alloc;

  Bound(int v, mion::allocator& a) : value(v), alloc(&a) {}
  Bound(const Bound& other, mion::allocator& a) : value(other.value), alloc(&a) {}
  Bound(const Bound& other) = default;
  Bound& operator=(const Bound& other) {
    value = other.value;
    return *this;
  }

  friend bool operator==(const Bound& a, const Bound& b) { return a.value == b.value; }
  friend bool operator<(const Bound& a, const Bound& b) { return a.value < b.value; }
};

}  // namespace containertest
