// The unreachable set: each host and port once, removal after a good open,
// candidates moved to the end, and use from several threads.
#include "Interfaces/VELQOR/Connection/UnreachableHosts.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;

using qesa::test::alloc;
// Takes the length from strlen, so a host text here ends at its first NUL.
HostPort hostAt(const char* host, std::uint16_t port) { return HostPort(host, std::strlen(host), port, alloc()); }

// The new expression stores the object through the memory reference of l, so the smart pointer
// owns the location when the function returns it.
mion::smart_ptr<Location> location(const char* host, unsigned short port) {
  mion::smart_ptr<Location> l;
  const Location::String h(host, alloc());
  new (mion::smartptr_mem_ref(l), alloc()) Location(h, port, alloc());
  return l;
}

// Four adds leave three entries, because a second a:1 is a duplicate. The trace stream receives a
// line only for a real change, which is why the expected text has three adds and one removal.
TEST(UnreachableHostsTest, AddRemoveAndTrace) {
  UnreachableHosts set(alloc());
  mion::basic_stringstream<char> trace(alloc());
  set.add(hostAt("a", 1), &trace);
  set.add(hostAt("a", 1), &trace);
  set.add(hostAt("a", 2), &trace);
  // A host that itself contains colons is printed in brackets, so ::1 with port 3 reads [::1]:3
  // and the port stays recognizable.
  set.add(hostAt("::1", 3), &trace);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains(hostAt("a", 2)));
  EXPECT_FALSE(set.contains(hostAt("A", 2))) << "hosts compare as stored";
  mion::basic_stringstream<char> listing(alloc());
  set.trace(listing);
  EXPECT_STREQ(listing.str().c_str(), "Unreachable locations: a:1 a:2 [::1]:3 \n");
  set.remove(hostAt("a", 1), &trace);
  // Removing a host that is not in the set changes nothing and writes no trace line.
  set.remove(hostAt("zz", 1), &trace);
  EXPECT_FALSE(set.contains(hostAt("a", 1)));
  EXPECT_STREQ(
      trace.str().c_str(),
      "Adding unreachable a:1\nAdding unreachable a:2\nAdding unreachable [::1]:3\nRemoving unreachable a:1\n");

  UnreachableHosts empty(alloc());
  mion::basic_stringstream<char> none(alloc());
  // An empty set prints nothing at all, not even the heading.
  empty.trace(none);
  EXPECT_STREQ(none.str().c_str(), "");
}

TEST(UnreachableHostsTest, ReorderKeepsOrderAmongBothGroups) {
  UnreachableHosts set(alloc());
  set.add(hostAt("b", 1), nullptr);
  set.add(hostAt("d", 1), nullptr);
  LocationList list(alloc());
  for (const char* h : {"a", "b", "c", "d", "e"}) list.push_back(location(h, 1));
  // Works as a stable partition: from a b c d e with b and d unreachable, a c e keep their order
  // in front and b d keep theirs behind. It also updates the reachable flag of the entries.
  set.reorderUnreachableLocations(list, nullptr);
  mion::basic_stringstream<char> printed(alloc());
  printed << list;
  EXPECT_STREQ(printed.str().c_str(), "a:1, c:1, e:1, b:1, d:1");
  EXPECT_TRUE(list[0]->reachable);
  EXPECT_FALSE(list[3]->reachable);
  EXPECT_FALSE(list[4]->reachable);
}

// All four threads add the same 50 ports, so 200 adds must end as 50 entries. The lookups in
// between run while other threads are changing the set.
TEST(UnreachableHostsTest, ConcurrentAddsKeepOneEntryEach) {
  UnreachableHosts set(alloc());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&set] {
      for (std::uint16_t port = 1; port <= 50; ++port) {
        set.add(hostAt("h", port), nullptr);
        (void)set.contains(hostAt("h", port));
      }
    });
  }
  // The threads hold a reference to set, so they must be joined before the size is read and before
  // set goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(set.size(), 50u);
}

}  // namespace
