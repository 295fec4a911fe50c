// What the split batch keeps on its statement from one execute to the next:
// the row lists of its streams, emptied with their capacity kept, so a
// repeated batch writes into memory it already owns instead of memory the
// system has to hand out page by page again. A list beyond the bound gives
// its memory back when it comes back, so a huge batch does not keep it for
// the statement's life. Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Runtime;

class SplitBatchScratch {
 public:
  // Entries a kept row list may hold (2 MiB; a request's rows are bounded by
  // the packet anyway), lists kept.
  static constexpr std::size_t KeptListEntries = std::size_t(1) << 17;
  static constexpr std::size_t KeptLists = 8;

  SplitBatchScratch(Runtime* runtime, mion::allocator& allocator);
  ~SplitBatchScratch();
  SplitBatchScratch(const SplitBatchScratch&) = delete;
  SplitBatchScratch& operator=(const SplitBatchScratch&) = delete;

  // An empty row list, one of an earlier execute when one is kept; back through giveBack.
  [[nodiscard]] RowStatusCollection& takeList();
  void giveBack(RowStatusCollection& list) noexcept;

  [[nodiscard]] std::size_t keptLists() const noexcept { return m_lists.size(); }

 private:
  void destroy(RowStatusCollection* list) noexcept;

  Runtime* m_runtime;
  mion::allocator& m_allocator;
  mion::vector<RowStatusCollection*> m_lists;
};

}  // namespace VELQOR
