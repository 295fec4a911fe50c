#pragma once

// The call interface over a runtime whose every allocation goes to one counting heap that a
// test can run short (common/AllocationSweep.hpp): the kintar_ functions work through it as
// through kintar_init's context while it lives.

#include <gtest/gtest.h>

#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/kintar/impl/InterfaceContext.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/core_test_support.hpp"

namespace qesa::test {

// A refusal carries what the process allocator attaches to its own (size, name, type), so
// that the texts users meet are those of a real shortage.
class ProcessLikeHeap : public coretest::CountingAllocator {
 public:
  void addBadAllocInfo(mion::exception& e, unsigned long size, unsigned long alignment) override {
    m_process.addBadAllocInfo(e, size, alignment);
  }

 private:
  mion_extern::MioMallocAllocator m_process{"MioMallocAllocator", nullptr, 0};
};

class ShortHeapRuntime : public VELQOR::ClientRuntime {
 public:
  mion::allocator& global_allocator() override { return heap; }
  ProcessLikeHeap heap;
};

class ShortHeapContext {
 public:
  ShortHeapContext() : m_context(m_runtime.heap) {
    m_context.runtime = &m_runtime;
    m_context.environment = VELQOR::newOnAllocator<VELQOR::VELQOR_Environment>(m_runtime.heap, m_runtime);
    EXPECT_EQ(GlobalAPI, nullptr) << "another context is in use";
    GlobalAPI = &m_context;
  }
  ~ShortHeapContext() { GlobalAPI = nullptr; }
  ShortHeapContext(const ShortHeapContext&) = delete;
  ShortHeapContext& operator=(const ShortHeapContext&) = delete;

  coretest::CountingAllocator& heap() { return m_runtime.heap; }

 private:
  ShortHeapRuntime m_runtime;
  kintar_interface_context m_context;
};

}  // namespace qesa::test
