/*
 * Lends one large text block at a time, from the process's store if it has one that fits, else
 * from the base allocator with spare room. m_lent and its capacity identify the block until its
 * deallocation, or the destructor, gives it to the store. While it is out, further large requests
 * go to the base.
 */
#include "Interfaces/VELQOR/Statement/SqlTextAllocator.hpp"

#include <limits>

#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"

namespace VELQOR {

namespace {

// A new block has this much room over the text, rounded, so that a slightly
// longer text finds it next time.
constexpr std::uint64_t Slack = std::uint64_t(64) << 10;

}  // namespace

SqlTextAllocator::~SqlTextAllocator() {
  if (m_lent != nullptr) LargePacketStore::sqlTexts().give(m_lent, m_lentCapacity, m_base);
}

void* SqlTextAllocator::allocateNoThrowImpl(unsigned long size, const void* hint) noexcept {
  if (size < LargeText || m_lent != nullptr) return m_base.allocateNoThrow(size, hint);
  std::uint64_t capacity = 0;
  void* block = LargePacketStore::sqlTexts().take(size, std::numeric_limits<std::uint64_t>::max(), capacity, m_base);
  if (block == nullptr) {
    // At least 64 KiB of room, rounded down to a multiple of 64 KiB: 1048576 bytes ask for
    // 1114112.
    capacity = (std::uint64_t(size) + Slack + Slack - 1) & ~(Slack - 1);
    block = m_base.allocateNoThrow(static_cast<unsigned long>(capacity), hint);
    if (block == nullptr) return nullptr;
  }
  m_lent = block;
  m_lentCapacity = capacity;
  return block;
}

void SqlTextAllocator::deallocateImpl(void* p, const void* hint) noexcept {
  if (p != nullptr && p == m_lent) {
    m_lent = nullptr;
    LargePacketStore::sqlTexts().give(p, m_lentCapacity, m_base);
    return;
  }
  m_base.deallocate(p, hint);
}

}  // namespace VELQOR
