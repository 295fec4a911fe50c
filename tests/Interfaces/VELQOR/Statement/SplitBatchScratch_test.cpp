// What the split batch keeps on its statement between executes: row lists
// come back empty and are lent again with their capacity, and what exceeds
// the bounds goes back to the allocator, so a huge batch does not keep its
// memory for the statement's life.

#include "Interfaces/VELQOR/Statement/SplitBatchScratch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VELQOR;

TEST(SplitBatchScratchTest, ListsComeBackEmptyAndKeepTheirCapacityUpToTheBound) {
  struct Case {
    const char* what;
    std::size_t rows;
    bool kept;
  };
  const Case cases[] = {
      {"a small list", 1000, true},
      {"at the bound", SplitBatchScratch::KeptListEntries, true},
      {"beyond the bound", SplitBatchScratch::KeptListEntries + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SplitBatchScratch scratch(nullptr, mion::allocator::global_allocator());
    RowStatusCollection& list = scratch.takeList();
    for (std::size_t r = 1; r <= c.rows; ++r) list.addRow(static_cast<long long>(r));
    list.setOutOfMemory();
    scratch.giveBack(list);
    ASSERT_EQ(scratch.keptLists(), 1u);
    RowStatusCollection& again = scratch.takeList();
    EXPECT_EQ(&again, &list);
    EXPECT_EQ(scratch.keptLists(), 0u);
    EXPECT_TRUE(again.entries().empty());
    EXPECT_EQ(again.getRowCount(), 0u);
    EXPECT_TRUE(again.rowErrors().empty());
    EXPECT_FALSE(again.isOutOfMemory());
    EXPECT_EQ(again.entries().capacity() >= c.rows, c.kept) << again.entries().capacity();
    scratch.giveBack(again);
  }
}

TEST(SplitBatchScratchTest, NoMoreListsAreKeptThanTheBound) {
  SplitBatchScratch scratch(nullptr, mion::allocator::global_allocator());
  std::vector<RowStatusCollection*> lent;
  for (std::size_t i = 0; i < SplitBatchScratch::KeptLists + 3; ++i) lent.push_back(&scratch.takeList());
  for (RowStatusCollection* list : lent) scratch.giveBack(*list);
  EXPECT_EQ(scratch.keptLists(), SplitBatchScratch::KeptLists);
}

}  // namespace
