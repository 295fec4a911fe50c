// What the split batch keeps on its statement from one execute to the next:
// the outcome of every row and the row lists of its streams, emptied with
// their capacity kept, so a repeated batch writes into memory it already
// owns instead of memory the system has to hand out page by page again.
// What exceeds the bounds goes back after each execute, so a huge batch does
// not keep its memory for the statement's life. Not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Runtime;

class SplitBatchScratch {
 public:
  // Rows whose outcomes are kept (4 MiB), entries a kept row list may hold
  // (2 MiB; a request's rows are bounded by the packet anyway), lists kept.
  static constexpr std::size_t KeptRows = std::size_t(1) << 20;
  static constexpr std::size_t KeptListEntries = std::size_t(1) << 17;
  static constexpr std::size_t KeptLists = 8;

  SplitBatchScratch(Runtime* runtime, mion::allocator& allocator);
  ~SplitBatchScratch();
  SplitBatchScratch(const SplitBatchScratch&) = delete;
  SplitBatchScratch& operator=(const SplitBatchScratch&) = delete;

  // One value per row of the running batch; its content is the batch's to set.
  [[nodiscard]] mion::vector<std::int32_t>& rowOutcomes() noexcept { return m_rowOutcomes; }
  // An empty row list, one of an earlier execute when one is kept; back through giveBack.
  [[nodiscard]] RowStatusCollection& takeList();
  void giveBack(RowStatusCollection& list) noexcept;
  // After an execute: what exceeds the bounds goes back to the allocator.
  void trim() noexcept;

  [[nodiscard]] std::size_t keptLists() const noexcept { return m_lists.size(); }

 private:
  void destroy(RowStatusCollection* list) noexcept;

  Runtime* m_runtime;
  mion::allocator& m_allocator;
  mion::vector<std::int32_t> m_rowOutcomes;
  mion::vector<RowStatusCollection*> m_lists;
};

}  // namespace VELQOR
