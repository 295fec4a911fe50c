/*
 * Checks the store of column bindings by itself, with no result and no connection behind it: what
 * a bind call accepts, how the binding array grows, and how row set size, row status array and
 * binding type change and are copied. Each test builds its own Bindings, a store paired with an
 * error object, so a refused call can be judged by its return code, the error text and the state
 * left behind.
 */
#include "Interfaces/VELQOR/ResultSet/ColumnBindings.hpp"

#include <gtest/gtest.h>

#include <string>

namespace VELQOR {
namespace {

struct Bindings {
  Bindings() : error(mion::allocator::global_allocator()), state(mion::allocator::global_allocator()) {}
  VELQOR_Retcode bind(unsigned index, void* data, std::int64_t* indicator, std::int64_t length) {
    // The host type is fixed and there is no position indicator, so a test varies just the index,
    // the two pointers and the length.
    return state.bindColumn(index, VELQOR_HOSTTYPE_ASCII, data, indicator, nullptr, length, false, error, nullptr);
  }
  std::string text() const { return error.getErrorCount() == 0 ? "" : error.getErrorText(); }
  Error error;
  ColumnBindings state;
};

TEST(ColumnBindings, RejectedBindingsChangeNothing) {
  char buffer[4];
  std::int64_t indicator = 0;
  struct Case {
    unsigned index;
    bool withData, withIndicator;
    std::int64_t length;
    const char* text;
  };
  const Case cases[] = {
      {0, true, true, 4, "Invalid parameter index"},
      {3, false, false, 4, "Parameter (3) contains null pointer"},
      {2, true, false, -1, "Negative buffer length for parameter (2) not allowed (found -1)"},
  };
  for (const Case& c : cases) {
    // A fresh store per case: an empty array afterwards shows that the refused call did not grow
    // it, even for index 3.
    Bindings b;
    EXPECT_EQ(b.bind(c.index, c.withData ? buffer : nullptr, c.withIndicator ? &indicator : nullptr, c.length),
              VELQOR_NOT_OK);
    EXPECT_EQ(b.text(), c.text);
    EXPECT_TRUE(b.state.getBindings().empty());
  }
}

TEST(ColumnBindings, GrowsWithUnboundEntriesAndReplaces) {
  Bindings b;
  char buffer[4];
  std::int64_t indicator = 0;
  // Indexes are 1-based, so binding column 4 on an empty store makes four entries, and entries 0
  // to 2 stay unset.
  ASSERT_EQ(b.bind(4, buffer, nullptr, 4), VELQOR_OK);
  ASSERT_EQ(b.state.getBindings().size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.state.getBindings()[std::size_t(i)].getHostType(), VELQOR_HOSTTYPE_NOT_SET);
    EXPECT_TRUE(b.state.getBindings()[std::size_t(i)].isTerminate());
  }
  ASSERT_EQ(b.bind(4, nullptr, &indicator, 0), VELQOR_OK);  // a length-only binding replaces it
  EXPECT_EQ(b.state.getBindings()[3].getData(), nullptr);
  ASSERT_EQ(b.bind(2, buffer, nullptr, 4), VELQOR_OK);
  EXPECT_EQ(b.state.getBindings().size(), 4u);
}

TEST(ColumnBindings, RowSetSize) {
  Bindings b;
  EXPECT_EQ(b.state.getRowSetSize(), 1u);
  EXPECT_EQ(b.state.getRowStatus().size(), 1u);
  EXPECT_EQ(b.state.setRowSetSizeInternal(0, b.error, nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(b.text(), "Rowset size must be >= 1");
  EXPECT_EQ(b.state.getRowSetSize(), 1u);

  ASSERT_EQ(b.state.setRowSetSizeInternal(10, b.error, nullptr), VELQOR_OK);
  // Writing the codes from row 0 on brings the status array to the full ten entries, which the
  // smaller size then has to cut.
  ASSERT_EQ(b.state.setRemainingRowStatusCodes(0, VELQOR_NO_DATA_FOUND, b.error), VELQOR_OK);
  EXPECT_EQ(b.state.getRowStatus().size(), 10u);
  ASSERT_EQ(b.state.setRowSetSizeInternal(3, b.error, nullptr), VELQOR_OK);
  EXPECT_LE(b.state.getRowStatus().size(), 3u);
  EXPECT_EQ(b.state.getPreviousRowSetSize(), 10u);
  ASSERT_EQ(b.state.setRowSetSizeInternal(5, b.error, nullptr), VELQOR_OK);
  EXPECT_EQ(b.state.getRowStatus().size(), 3u);  // a larger size leaves the array

  b.state.setBindingType(64);
  char buffer[4];
  ASSERT_EQ(b.bind(1, buffer, nullptr, 4), VELQOR_OK);
  b.state.clearColumns();
  EXPECT_TRUE(b.state.getBindings().empty());
  EXPECT_EQ(b.state.getBindingType(), 64u);
  EXPECT_EQ(b.state.getRowSetSize(), 5u);
}

TEST(ColumnBindings, CopyBindInformation) {
  Bindings source, target;
  char buffer[4];
  ASSERT_EQ(source.bind(2, buffer, nullptr, 4), VELQOR_OK);
  source.state.setBindingType(64);
  ASSERT_EQ(source.state.setRowSetSizeInternal(20, source.error, nullptr), VELQOR_OK);
  // The target gets a size of its own first, so the copy must keep that 7 as the previous size.
  ASSERT_EQ(target.state.setRowSetSizeInternal(7, target.error, nullptr), VELQOR_OK);
  ASSERT_EQ(target.state.copyBindInformation(source.state, target.error, nullptr), VELQOR_OK);
  EXPECT_EQ(target.state.getRowSetSize(), 20u);
  EXPECT_EQ(target.state.getPreviousRowSetSize(), 7u);
  EXPECT_EQ(target.state.getBindingType(), 64u);
  ASSERT_EQ(target.state.getBindings().size(), 2u);
  EXPECT_EQ(target.state.getBindings()[1].getData(), buffer);
}

}  // namespace
}  // namespace VELQOR
