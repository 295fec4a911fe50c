// The grouping of parameter descriptors into plain and table-typed
// parameters, the queries in both numberings, and re-descriptions checked
// against a completed map.

#include "Interfaces/VELQOR/Statement/TableParameterMap.hpp"

#include <gtest/gtest.h>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {
namespace {

constexpr std::uint8_t Plain = 1;
constexpr std::uint8_t First = 1 | TableParameterMap::FirstColumn;
// Same value as Plain: a descriptor without flags is a middle column only while a table is open,
// that is after First and before Last.
constexpr std::uint8_t Middle = 1;
constexpr std::uint8_t Last = 1 | TableParameterMap::LastColumn;
// Carries both flags, so the table opens and closes on the same descriptor.
constexpr std::uint8_t Single = First | Last;

mion::allocator& heap() { return mion::impl::getMallocAllocator(); }

// plain, table of 3 columns, plain: descriptors 1 to 5.
TableParameterMap mixed() {
  TableParameterMap map(heap());
  // The order of the calls gives the descriptors their metadata indexes, counted from 1.
  for (std::uint8_t mode : {Plain, First, Middle, Last, Plain}) EXPECT_TRUE(map.add(mode));
  return map;
}

TEST(TableParameterMap, QueriesInBothNumberings) {
  const TableParameterMap map = mixed();
  EXPECT_TRUE(map.hasTableParameter());
  EXPECT_TRUE(map.hasNonTableParameter());
  // Indexes 0 and 6 lie outside the five descriptors and must answer false like a plain parameter.
  const bool column[] = {false, false, true, true, true, false, false};  // metadata index 0 to 6
  for (unsigned k = 0; k <= 6; ++k) EXPECT_EQ(map.isTableColumn(k), column[k]) << k;
  // 77 is no valid answer here, so an output left untouched can be told from one that was written.
  unsigned parameter = 77;
  unsigned columnIndex = 77;
  // Descriptors 2 to 4 fold into parameter 2, so descriptor 3 is that table's second column and
  // descriptor 5 becomes parameter 3.
  EXPECT_TRUE(map.getTableColumnIndex(3, parameter, columnIndex));
  EXPECT_EQ(parameter, 2u);
  EXPECT_EQ(columnIndex, 2u);
  parameter = columnIndex = 77;
  EXPECT_FALSE(map.getTableColumnIndex(5, parameter, columnIndex));
  EXPECT_FALSE(map.getTableColumnIndex(0, parameter, columnIndex));
  EXPECT_FALSE(map.getTableColumnIndex(6, parameter, columnIndex));
  EXPECT_EQ(parameter, 77u);  // unchanged on failure
  // Both numberings start at 1, which leaves 0 free to mean no such parameter: descriptor 2 is a
  // table column and 6 is past the end.
  EXPECT_EQ(map.getNonTableParameterIndex(5), 3u);
  EXPECT_EQ(map.getNonTableParameterIndex(1), 1u);
  EXPECT_EQ(map.getNonTableParameterIndex(2), 0u);
  EXPECT_EQ(map.getNonTableParameterIndex(6), 0u);
  // The way back: the table starts at descriptor 2, so its column 3 is descriptor 2 + 3 - 1 = 4.
  EXPECT_EQ(map.getTableColumnMetadataIndex(2, 3), 4u);
  EXPECT_EQ(map.getTableColumnMetadataIndex(2, 4), 0u);
  EXPECT_EQ(map.getTableColumnMetadataIndex(2, 0), 0u);
  EXPECT_EQ(map.getTableColumnMetadataIndex(1, 1), 0u);
  EXPECT_EQ(map.getNonTableMetadataIndex(3), 5u);
  EXPECT_EQ(map.getNonTableMetadataIndex(2), 0u);
  EXPECT_EQ(map.getNonTableMetadataIndex(4), 0u);
  EXPECT_EQ(map.getTableColumnCount(2), 3u);
  EXPECT_EQ(map.getTableColumnCount(1), 0u);
  EXPECT_EQ(map.getTableColumnCount(0), 0u);
  EXPECT_EQ(map.getTableColumnCount(4), 0u);
}

TEST(TableParameterMap, MisfitsMakeTheMapUnhealthyForGood) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> modes;
    bool healthy;
    // A table counts only once its last column has arrived, so one left open keeps the map healthy
    // but is not reported.
    bool hasTable;
  };
  const Case cases[] = {
      {"one-column tables", {Single, Plain, Single}, true, true},
      {"table never closed", {Plain, First, Middle}, true, false},
      {"last column without a table", {Plain, Last}, false, false},
      {"table inside a table", {First, First}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableParameterMap map(heap());
    bool all = true;
    // The call stands left of the && so that the remaining modes are still added after a refusal.
    for (std::uint8_t mode : c.modes) all = map.add(mode) && all;
    EXPECT_EQ(map.isHealthy(), c.healthy);
    EXPECT_EQ(all, c.healthy);
    EXPECT_EQ(map.hasTableParameter(), c.hasTable);
    if (!c.healthy) {
      // A plain descriptor would fit by itself; it is refused because of the earlier misfit.
      EXPECT_FALSE(map.add(Plain));
    }
  }
}

TEST(TableParameterMap, RedescriptionIsCheckedAgainstTheCompletedMap) {
  TableParameterMap map = mixed();
  // From here on add compares with the stored descriptors instead of appending, and each complete
  // starts the comparison again at descriptor 1.
  map.complete();
  for (std::uint8_t mode : {Plain, First, Middle, Last, Plain}) EXPECT_TRUE(map.add(mode));
  map.complete();
  // The table now has two columns where it had three: the plain parameter
  // behind it lands on the table's third column.
  EXPECT_TRUE(map.add(Plain));
  EXPECT_TRUE(map.add(First));
  // Accepted although the map holds a middle column at descriptor 3; the difference shows only
  // with the next descriptor.
  EXPECT_TRUE(map.add(Last));
  EXPECT_FALSE(map.add(Plain));
  // The map itself is unchanged.
  EXPECT_EQ(map.getTableColumnCount(2), 3u);
}

}  // namespace
}  // namespace VELQOR
