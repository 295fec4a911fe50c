/*
 * Owns the array of identifiers and gives range-checked access to its items.
 */
#include "Interfaces/VELQOR/Public/VELQOR_XidList.hpp"

#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"

namespace VELQOR {

VELQOR_XidList::~VELQOR_XidList() { addItems(0, nullptr); }

void VELQOR_XidList::addItems(std::int32_t count, VELQOR_Xid* items) noexcept {
  // Handing in the array already held only changes the count; freeing it would leave m_items
  // dangling.
  if (m_items != nullptr && m_items != items) clientlib_allocator().deallocate(m_items);
  m_items = items;
  m_count = items != nullptr && count > 0 ? count : 0;
}

const VELQOR_Xid* VELQOR_XidList::getItem(std::int32_t index) const noexcept {
  return index >= 0 && index < m_count ? &m_items[index] : nullptr;
}

}  // namespace VELQOR
