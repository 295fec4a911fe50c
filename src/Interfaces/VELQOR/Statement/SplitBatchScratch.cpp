/*
 * Lends row lists from a small stack, the one returned last going out first, and builds a new one
 * when the stack is empty. A lent list is not tracked here: the destructor frees only those given
 * back, so each must return through giveBack before this object goes.
 */
#include "Interfaces/VELQOR/Statement/SplitBatchScratch.hpp"

#include <new>

namespace VELQOR {

SplitBatchScratch::SplitBatchScratch(Runtime* runtime, mion::allocator& allocator)
    : m_runtime(runtime), m_allocator(allocator), m_lists(allocator) {}

SplitBatchScratch::~SplitBatchScratch() {
  for (RowStatusCollection* list : m_lists) destroy(list);
}

RowStatusCollection& SplitBatchScratch::takeList() {
  if (!m_lists.empty()) {
    RowStatusCollection* list = m_lists.back();
    m_lists.pop_back();
    return *list;
  }
  void* memory = m_allocator.allocate(sizeof(RowStatusCollection));
  return *new (memory) RowStatusCollection(m_runtime, m_allocator);
}

void SplitBatchScratch::giveBack(RowStatusCollection& list) noexcept {
  list.reset();
  // The capacity decides, since reset has just emptied the list.
  if (list.entries().capacity() > KeptListEntries) list.releaseMemory();
  if (m_lists.size() < KeptLists) {
    try {
      m_lists.push_back(&list);
      return;
    } catch (...) {
      // Not kept: it goes.
    }
  }
  destroy(&list);
}

void SplitBatchScratch::destroy(RowStatusCollection* list) noexcept {
  list->~RowStatusCollection();
  m_allocator.deallocate(list);
}

}  // namespace VELQOR
