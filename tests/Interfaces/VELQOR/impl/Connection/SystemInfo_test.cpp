// Candidate ordering over a known topology: master first, additions by mode
// and site type, unreachable hosts last, rotation for connection distribution.
#include "Interfaces/VELQOR/impl/Connection/SystemInfo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Interfaces/VELQOR/impl/Connection/HostList.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using Mode = Communication::Protocol::DistributionMode;

mion::allocator& alloc() { return mion::allocator::global_allocator(); }

struct Topology {
  UnreachableHosts unreachable{alloc()};
  SystemInfo system{unreachable, alloc()};

  // m:1 master, w:2 worker, s:3 standby, n:4 naming service, x:5 other service; all primary site.
  Topology() {
    add("m", 1, true, false, 3);
    add("w", 2, false, false, 3);
    add("s", 3, false, true, 3);
    add("n", 4, false, false, 1);
    add("x", 5, false, false, 7);
  }
  void add(const char* host, int port, bool master, bool standby, int service) {
    TopologyUpdateRecord r;
    r.host = host;
    r.hostLength = static_cast<std::uint32_t>(std::strlen(host));
    r.port = port;
    r.isMaster = master;
    r.isStandby = standby;
    r.serviceType = service;
    r.siteType = SiteType::Primary;
    mion::smart_ptr<Location> l;
    new (mion::smartptr_mem_ref(l), alloc()) Location(r, alloc());
    system.locations.push_back(l);
  }
  std::string order(const char* hostList, Mode mode, bool masterFirst, SiteType site = SiteType::None) {
    LocationList list(alloc());
    if (*hostList != '\0') (void)parseLocations(hostList, std::strlen(hostList), list, nullptr);
    system.getLocations(list, mode, site, masterFirst, nullptr);
    mion::basic_stringstream<char> out(alloc());
    out << list;
    return out.str().c_str();
  }
};

TEST(SystemInfoTest, Ordering) {
  struct Case {
    const char* hostList;
    Mode mode;
    bool masterFirst;
    SiteType site;
    const char* expected;
  } const cases[] = {
      {"w:2", Mode::Off, false, SiteType::None, "w:2"},
      {"w:2", Mode::Off, true, SiteType::None, "m:1, w:2, s:3"},
      {"w:2,m:1", Mode::Off, true, SiteType::None, "m:1, w:2, s:3"},
      {"", Mode::Statement, false, SiteType::None, ""},
      // Without distribution only the master and standbys join; the naming service does not.
      {"w:2", Mode::Off, true, SiteType::Secondary, "w:2"},
  };
  for (const Case& c : cases) {
    Topology t;
    EXPECT_EQ(t.order(c.hostList, c.mode, c.masterFirst, c.site), c.expected) << c.hostList;
  }
}

TEST(SystemInfoTest, UnreachableHostsGoLast) {
  Topology t;
  t.unreachable.add(HostPort("m", 1, 1, alloc()), nullptr);
  EXPECT_EQ(t.order("m:1,w:2", Mode::Off, true), "w:2, s:3, m:1");
  EXPECT_FALSE(t.system.locations[0]->reachable);
}

TEST(SystemInfoTest, ConnectionDistributionRotates) {
  Topology t;
  // Mode connection adds every query or naming process; successive calls start one further on.
  EXPECT_EQ(t.order("", Mode::Connection, false), "m:1, w:2, s:3, n:4");
  EXPECT_EQ(t.order("", Mode::Connection, false), "w:2, s:3, n:4, m:1");
  // Position 2 holds the standby: skipped.
  EXPECT_EQ(t.order("", Mode::Connection, false), "n:4, m:1, w:2, s:3");
  EXPECT_EQ(t.system.rotationCounter, 4u);
  EXPECT_EQ(t.order("", Mode::Connection, false), "m:1, w:2, s:3, n:4") << "counter past the end starts over";
}

TEST(SystemInfoTest, SeveralSitesWithoutRequestedSiteAddNothing) {
  Topology t;
  t.system.multipleSites = true;
  EXPECT_EQ(t.order("w:2", Mode::All, false), "w:2");
  EXPECT_EQ(t.order("w:2", Mode::Off, true, SiteType::Primary), "m:1, w:2, s:3");
}

}  // namespace
