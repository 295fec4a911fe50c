/*
 * Checks error definitions, the list they are registered in, and the categories of error codes. A
 * definition joins the list at the first call of its function, newest first, and can then be
 * looked up by number. The list outlives a single test, so some checks depend on which definitions
 * were called before.
 */
#include "mio/base/impl/error_code.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "mio/base/impl/mio_error_codes.hpp"

namespace {

// Definitions private to this test, so their first call happens here.
MION_DEFINE_ERROR(CoreTest, ERR_FIRST, 1999001, "first $A$")
MION_DEFINE_ERROR(CoreTest, ERR_SECOND, 1999002, "second")
MION_DEFINE_ERROR(CoreTest, ERR_LOOKUP, 1999003, "looked up $X$")
MION_DEFINE_ERROR(CoreTest, ERR_RACE_A, 1999004, "race a")
MION_DEFINE_ERROR(CoreTest, ERR_RACE_B, 1999005, "race b")

bool inRegistry(const mion::error_code& def) {
  // Compares addresses, not numbers, so only the very same definition object counts as found.
  for (const mion::impl::ErrorCodeImpl* d = mion::impl::ErrorCodeImpl::first(); d; d = d->next())
    if (d == &def) return true;
  return false;
}

TEST(ErrorCode, DefaultIsTheNoErrorDefinition) {
  mion::error_code ec;
  EXPECT_EQ(ec.value(), 0);
  EXPECT_STREQ(ec.message(), "Default constructed empty exception object");
  EXPECT_EQ(&ec.category(), &mion::generic_category());
  EXPECT_FALSE(ec.is_valid());
  EXPECT_STREQ(mion::error_code::error_no_to_text(0), "Default constructed empty exception object");
  // With a category given, the message is the category's name, not the text of a definition.
  // Clearing brings back the definition for number 0.
  ec.assign(5, mion::system_category());
  EXPECT_TRUE(ec.is_valid());
  EXPECT_STREQ(ec.message(), "system");
  ec.clear();
  EXPECT_EQ(ec.value(), 0);
  EXPECT_STREQ(ec.message(), "Default constructed empty exception object");
}

TEST(ErrorCode, DefinitionIsRegisteredOnFirstCallOnly) {
  // Holds only while nothing has called the ERR_LOOKUP function yet, so no earlier test may use
  // it.
  EXPECT_STREQ(mion::error_code::error_no_to_text(1999003), "Unknown");
  const mion::error_code& def = CoreTest__ERR_LOOKUP();
  EXPECT_STREQ(mion::error_code::error_no_to_text(1999003), "looked up $X$");  // raw template
  EXPECT_EQ(&CoreTest__ERR_LOOKUP(), &def);
  // This needs the first call above to be the latest registration; the second call returned the
  // same object and added nothing.
  EXPECT_EQ(mion::impl::ErrorCodeImpl::first(), &def);  // newest first
  EXPECT_STREQ(static_cast<const mion::impl::ErrorCodeImpl&>(def).name(), "ERR_LOOKUP");
}

TEST(ErrorCode, NextIsTheDefinitionRegisteredJustBefore) {
  // The two first calls must stay in separate statements in this order, because next() leads from
  // the newer definition to the older one.
  const auto& a = static_cast<const mion::impl::ErrorCodeImpl&>(CoreTest__ERR_FIRST());
  const auto& b = static_cast<const mion::impl::ErrorCodeImpl&>(CoreTest__ERR_SECOND());
  EXPECT_EQ(b.next(), &a);
  EXPECT_EQ(b.value(), 1999002);
  EXPECT_STREQ(a.message(), "first $A$");
}

TEST(ErrorCode, LibraryDefinitionsCarryTheirTexts) {
  struct Case {
    const mion::error_code& def;
    int number;
    const char* text;
  } cases[] = {
      {mio__ERR_MIO_NOMEMORY(), 1000002, "Allocation failed $REASON$"},
      {mio__ERR_MIO_OUTOFRANGE(), 1000003, "Index $IDX$ out of range [$BEG$, $END$)"},
      {mio__ERR_MIO_TIME_OVERFLOW(), 1000025, "Time overflow \"$MSG$\": $VAL$"},
      {mio__ERR_MIO_UNINITLALIZED(), 1000089, "Object not initialized"},
      {mio__ERR_MIO_ABORT_FLAG_SET(), 1000093, "Abort flag set"},
  };
  // Building the table has already called each function, so the lookup by number finds the
  // definitions here.
  for (const Case& c : cases) {
    EXPECT_EQ(c.def.value(), c.number);
    EXPECT_STREQ(c.def.message(), c.text);
    EXPECT_STREQ(mion::error_code::error_no_to_text(c.number), c.text);
  }
}

TEST(ErrorCode, ConcurrentFirstCallsBuildOneDefinitionEachAndLoseNone) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  std::vector<const mion::error_code*> seen(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      // The threads spin until all have been started, so that their first calls overlap as far as
      // possible.
      while (!go) {
      }
      // Even threads ask for one definition and odd ones for the other. Each thread writes only
      // its own element, and the vector is read after the joins.
      seen[i] = (i % 2 == 0) ? &CoreTest__ERR_RACE_A() : &CoreTest__ERR_RACE_B();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  // Elements 0 and 1 stand for the two definitions: element 6 must equal element 0, and element 7
  // element 1.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(seen[i], seen[i % 2]);
  EXPECT_TRUE(inRegistry(CoreTest__ERR_RACE_A()));
  EXPECT_TRUE(inRegistry(CoreTest__ERR_RACE_B()));
  // A definition registered twice would be counted twice, even if all threads had received the
  // same address.
  int count = 0;
  for (const mion::impl::ErrorCodeImpl* d = mion::impl::ErrorCodeImpl::first(); d; d = d->next())
    if (d->value() == 1999004) ++count;
  EXPECT_EQ(count, 1);
}

TEST(ErrorCategory, NamesAndEquivalence) {
  EXPECT_STREQ(mion::generic_category().name(), "generic");
  EXPECT_STREQ(mion::iostream_category().name(), "iostream");
  EXPECT_STREQ(mion::system_category().name(), "system");
  mion::error_code ec(5, mion::generic_category());
  EXPECT_STREQ(ec.message(), "generic");
  EXPECT_TRUE(mion::generic_category().equivalent(5, mion::error_condition(5, mion::generic_category())));
  // The number alone is not enough: 5 in another category is a different error.
  EXPECT_FALSE(mion::generic_category().equivalent(5, mion::error_condition(5, mion::system_category())));
  EXPECT_TRUE(mion::generic_category().equivalent(ec, 5));
  EXPECT_FALSE(mion::system_category().equivalent(ec, 5));
  EXPECT_EQ(ec.default_error_condition().value(), 5);
}

}  // namespace
