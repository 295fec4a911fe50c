#include "Interfaces/VELQOR/Routing/RequestRows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace VELQOR {
namespace {

std::vector<std::uint64_t> taken(RequestRows& rows) {
  std::vector<std::uint64_t> out;
  rows.take([&out](std::uint64_t row) { out.push_back(row); });
  return out;
}

// One set used for request after request, as a stream uses it: each request
// gives back exactly its own rows in order, whatever the one before held.
TEST(RequestRows, EachRequestGivesBackExactlyItsRowsInOrder) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> rows;
    bool cleared;  // dropped instead of taken
  };
  const std::vector<Case> cases = {
      {"one row", {5}, false},
      {"word edges", {63, 64, 127, 128, 191}, false},
      {"a wide span grows the words", {200, 201, 5000, 70000, 70001}, false},
      {"dropped with rows in many words", {70100, 70200, 90000}, true},
      {"a span that starts inside a word, after the drop", {90001, 90063, 90064}, false},
      {"rows far below the last request's", {3, 4, 66}, false},
  };
  RequestRows rows(mion::allocator::global_allocator());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint64_t row : c.rows) rows.add(row);
    EXPECT_EQ(rows.count(), c.rows.size());
    if (c.cleared) {
      rows.clear();
      EXPECT_EQ(rows.count(), 0u);
      EXPECT_TRUE(taken(rows).empty());
    } else {
      EXPECT_EQ(taken(rows), c.rows);
      EXPECT_EQ(rows.count(), 0u);
    }
  }
}

}  // namespace
}  // namespace VELQOR
