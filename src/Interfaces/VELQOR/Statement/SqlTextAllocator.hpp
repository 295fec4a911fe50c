#pragma once
// The allocator of the SQL text one call converts (a direct execute, a
// prepare): a text of LargeText bytes or more goes into a buffer the process
// keeps for SQL texts, whose pages are in memory already when a text of its
// size came before, and back there once the call is done with it; anything
// else comes from the statement's allocator. One per call, on its stack, for
// one text: it remembers the one large block it lent so that the block goes
// back with its size.

#include <cstdint>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

class SqlTextAllocator final : public mion::allocator {
 public:
  static constexpr std::uint64_t LargeText = std::uint64_t(1) << 20;

  explicit SqlTextAllocator(mion::allocator& base) noexcept : m_base(base) {}
  ~SqlTextAllocator() override;
  SqlTextAllocator(const SqlTextAllocator&) = delete;
  SqlTextAllocator& operator=(const SqlTextAllocator&) = delete;

  void release() override {}
  void addReference() override {}
  [[nodiscard]] const mion::allocator_statistics& getStatistics() const override { return m_base.getStatistics(); }
  [[nodiscard]] const char* getName() const override { return "SqlTextAllocator"; }
  void* allocateNoThrowImpl(unsigned long size, const void* hint) noexcept override;
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long alignment, const void* hint) noexcept override {
    return m_base.allocateAlignedNoThrow(size, alignment, hint);
  }
  void deallocateImpl(void* p, const void* hint) noexcept override;
  void addBadAllocInfo(mion::exception& e, unsigned long size, unsigned long alignment) override {
    m_base.addBadAllocInfo(e, size, alignment);
  }

 private:
  mion::allocator& m_base;
  void* m_lent = nullptr;
  std::uint64_t m_lentCapacity = 0;
};

}  // namespace VELQOR
