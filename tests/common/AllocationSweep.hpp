#pragma once

// Runs one call with its Nth allocation failing, for every N the call makes: once with only that
// allocation failing, once with every allocation from the Nth on failing. The caller sets up
// before and checks after each run; only the call itself runs on the short heap.

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/core_test_support.hpp"

namespace qesa::test {

enum class HeapFault { Once, FromNth };

inline const char* nameOf(HeapFault fault) { return fault == HeapFault::Once ? "once" : "from the Nth on"; }

// The heap's allocation n fails (n counts from 0) while the scope lives; it tells afterwards
// whether any request was refused.
class ShortHeap {
 public:
  ShortHeap(coretest::CountingAllocator& heap, HeapFault fault, long n) : m_heap(heap), m_before(heap.refusals) {
    (fault == HeapFault::Once ? heap.failOnceAfter : heap.failAfter) = n;
  }
  ~ShortHeap() { end(); }
  ShortHeap(const ShortHeap&) = delete;
  ShortHeap& operator=(const ShortHeap&) = delete;

  // Ends the shortage early; the heap serves every request again.
  void end() {
    m_heap.failAfter = -1;
    m_heap.failOnceAfter = -1;
  }
  bool refusedAny() const { return m_heap.refusals != m_before; }

 private:
  coretest::CountingAllocator& m_heap;
  long m_before;
};

// attempt(fault, n) sets up, runs the call inside a ShortHeap(heap, fault, n) and checks; the
// sweep of a fault ends with the first N that the call never reached. Answers the number of
// allocations the call made (from the last run of the "once" sweep).
template <class Attempt>
long sweepAllocations(coretest::CountingAllocator& heap, Attempt&& attempt, long limit = 5000) {
  long calls = -1;
  for (const HeapFault fault : {HeapFault::Once, HeapFault::FromNth}) {
    long n = 0;
    for (; n < limit; ++n) {
      const long before = heap.refusals;
      SCOPED_TRACE("allocation " + std::to_string(n) + " failing " + nameOf(fault));
      attempt(fault, n);
      if (heap.refusals == before || ::testing::Test::HasFatalFailure()) break;
    }
    EXPECT_LT(n, limit) << "the call still allocates after " << limit << " requests";
    if (fault == HeapFault::Once) calls = n;
  }
  return calls;
}

}  // namespace qesa::test
