// Host-list grammar: separators, blanks, IPv6 hosts, entries without a port.
#include "Interfaces/VELQOR/Connection/HostList.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;

using qesa::test::alloc;

// Parsing stops at the first refused entry but keeps the ones before it: db1:30015,db2 fails with
// db1:30015 in the list, while db1,db2:30015 leaves the list empty. Blank entries and the single
// character x are skipped without a failure. Ports 0 and 65536 are both refused.
TEST(HostListTest, Grammar) {
  struct Case {
    const char* text;
    bool result;
    const char* locations;  // as printed
  } const cases[] = {
      {"db1:30015", true, "db1:30015"},
      {"DB1:30015, db2:30041;  [::1]:30015", true, "db1:30015, db2:30041, [::1]:30015"},
      {"db1:30015,,db2:30015", true, "db1:30015, db2:30015"},
      {"db1:30015, ,db2:30015", true, "db1:30015, db2:30015"},
      {"x,db1:30015", true, "db1:30015"},
      {"db1:30015,db2", false, "db1:30015"},
      {"db1,db2:30015", false, ""},
      {"/path:1", false, ""},
      {"db1:0", false, ""},
      {"db1:65536", false, ""},
      {"", false, ""},
      {"db1:30015,", true, "db1:30015"},
  };
  for (const Case& c : cases) {
    LocationList list(alloc());
    mion::basic_stringstream<char> errors(alloc());
    EXPECT_EQ(parseLocations(c.text, std::strlen(c.text), list, &errors), c.result) << c.text;
    mion::basic_stringstream<char> printed(alloc());
    printed << list;
    EXPECT_STREQ(printed.str().c_str(), c.locations) << c.text;
  }
}

TEST(HostListTest, RefusalsAreReported) {
  LocationList list(alloc());
  mion::basic_stringstream<char> errors(alloc());
  // The length is passed separately, here 13 for the whole text. The first entry is added before
  // the second one fails.
  EXPECT_FALSE(parseLocations("db1:30015;db2", 13, list, &errors));
  EXPECT_STREQ(errors.str().c_str(), "Invalid location address (no port specified):  db2\n");
  mion::basic_stringstream<char> bad(alloc());
  EXPECT_FALSE(addLocationToList("/x:1", 4, list, &bad));
  EXPECT_STREQ(bad.str().c_str(), "Invalid location address: /x:1\n");
  // The one entry is db1:30015 from the failed parse above; neither refused address was added.
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->serviceType, 3);
}

}  // namespace
