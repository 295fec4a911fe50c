/*
 * Runs lists of set and unset calls through a SessionVariableCacheDelta and compares the text
 * describe() makes of it with the expected one. The first test covers what stays for each name,
 * the order of names and repeated clearing. The second copies a delta onto another allocator and
 * checks that neither side then sees the other's changes or memory.
 */
#include "Interfaces/VELQOR/Packet/SessionVariableCacheDelta.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/SessionVariableTestSupport.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/container_test_support.hpp"

namespace {

using namespace VELQOR;
using containertest::TrackingAllocator;

using qesa::test::alloc;

using session_variable_test::describe;

struct Change {
  const char* name;
  const char* value;  // null: unset
};

// A null value takes the constructor that gets an allocator alone, which describe() shows as
// "A=-". An empty string is not null, so it takes the other branch and shows as "A=".
void apply(SessionVariableCacheDelta& delta, const Change& c) {
  mion::allocator& a = alloc();
  if (c.value == nullptr)
    delta.setVariableChanged(mion::string(c.name, a), SessionVariableValue(a));
  else
    delta.setVariableChanged(mion::string(c.name, a), SessionVariableValue(mion::string(c.value, a), true, a));
}

TEST(SessionVariableCacheDelta, LatestChangePerNameInByteOrder) {
  struct Case {
    const char* name;
    std::vector<Change> changes;
    const char* expected;
  } cases[] = {
      {"nothing changed", {}, ""},
      {"one set", {{"A", "1"}}, "A=1"},
      {"set twice keeps the second value", {{"A", "1"}, {"A", "2"}}, "A=2"},
      {"set then unset keeps one unset entry", {{"A", "1"}, {"A", nullptr}}, "A=-"},
      {"unset then set", {{"A", nullptr}, {"A", "3"}}, "A=3"},
      {"an empty value is set, not unset", {{"A", ""}}, "A="},
      {"names compare by bytes, case included",
       {{"b", "1"}, {"\xC3\xA9", "2"}, {"B", "3"}, {"a", "4"}},
       "B=3 a=4 b=1 \xC3\xA9=2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionVariableCacheDelta delta(alloc());
    for (const Change& change : c.changes) apply(delta, change);
    EXPECT_EQ(describe(delta), c.expected);
    // An unset replaces the entry for its name and does not remove it, so set followed by unset
    // still counts as a change.
    EXPECT_EQ(delta.hasChanges(), !c.changes.empty());
    delta.clearVariablesChanged();
    EXPECT_FALSE(delta.hasChanges());
    delta.clearVariablesChanged();  // clearing an empty delta does nothing
    EXPECT_EQ(describe(delta), "");
  }
}

TEST(SessionVariableCacheDelta, CopyOnItsOwnAllocatorIsIndependent) {
  TrackingAllocator first("first");
  TrackingAllocator second("second");
  {
    SessionVariableCacheDelta original(first);
    apply(original, {"SCHEMA", "a value longer than the string's in-object buffer"});
    apply(original, {"GONE", nullptr});
    // Taken after both changes and just before the copy, so that any difference afterwards is due
    // to the copy alone.
    const long before = first.live();
    SessionVariableCacheDelta copy(original, second);
    EXPECT_EQ(first.live(), before);  // nothing of the copy comes from the original's allocator
    EXPECT_GT(second.live(), 0);
    EXPECT_EQ(describe(copy), describe(original));
    // Independence is checked both ways: clearing the copy must leave the original's two entries,
    // and the later change to the original must not appear in the cleared copy.
    copy.clearVariablesChanged();
    EXPECT_EQ(describe(original), "GONE=- SCHEMA=a value longer than the string's in-object buffer");
    apply(original, {"NEW", "1"});
    EXPECT_FALSE(copy.hasChanges());
  }
  // The inner block has destroyed both deltas by now, so anything still live was leaked.
  EXPECT_EQ(first.live(), 0);
  EXPECT_EQ(second.live(), 0);
  EXPECT_EQ(first.foreignFrees + second.foreignFrees, 0);
}

}  // namespace
