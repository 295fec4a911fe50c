// Candidate ordering over a known topology: master first, additions by mode
// and site type, unreachable hosts last, rotation for connection distribution.
#include "Interfaces/VELQOR/Connection/SystemInfo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/HostList.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/core_test_support.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using Mode = Communication::Protocol::DistributionMode;

using qesa::test::alloc;

// Five processes put straight into system.locations, bypassing addOrUpdateTopology, so ordering is
// tested apart from merging. The manager is declared before the system because the system is
// constructed from it and must be destroyed first.
struct Topology {
  LocationManager manager{*GetClientRuntime()};
  SystemInfo system{manager, alloc()};

  // m:1 master, w:2 worker, s:3 standby, n:4 naming service, x:5 other service; all primary site.
  Topology() {
    add("m", 1, true, false, 3);
    add("w", 2, false, false, 3);
    add("s", 3, false, true, 3);
    add("n", 4, false, false, 1);
    add("x", 5, false, false, 7);
  }
  // Appends one process, so the order of the calls is the order of system.locations, which the
  // rotation test depends on. Site/volume id and the own flag are not set here.
  void add(const char* host, int port, bool master, bool standby, int service) {
    TopologyUpdateRecord r;
    r.host = host;
    r.hostLength = static_cast<std::uint32_t>(std::strlen(host));
    r.port = port;
    r.isMaster = master;
    r.isStandby = standby;
    r.serviceType = service;
    r.siteType = SiteType::Primary;
    // The Location is built through the smart pointer's memory reference, so l holds it from the
    // start and the list entry shares it.
    mion::smart_ptr<Location> l;
    new (mion::smartptr_mem_ref(l), alloc()) Location(r, alloc());
    system.locations.push_back(l);
  }
  // Parses hostList into a fresh list, lets getLocations extend and reorder that list in place,
  // and returns it as printed. An empty hostList skips the parser and starts with no candidates.
  // The call can advance system.rotationCounter, so repeated calls on one Topology may differ.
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
  // With masterFirst, the named w:2 lands between the added master and the added standby: "w:2"
  // becomes "m:1, w:2, s:3". Naming m:1 as well moves it to the front without listing it twice.
  // Asking for the secondary site adds nothing, because the fixture's processes are all primary.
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
  // A new Topology per case keeps state left in the system by one call out of the next.
  for (const Case& c : cases) {
    Topology t;
    EXPECT_EQ(t.order(c.hostList, c.mode, c.masterFirst, c.site), c.expected) << c.hostList;
  }
}

TEST(SystemInfoTest, UnreachableHostsGoLast) {
  Topology t;
  // The arguments after the name are its length and the port. The mark is set in the manager
  // alone; getLocations picks it up, moves m:1 behind even the added standby despite masterFirst,
  // and clears reachable on the Location.
  t.manager.addUnreachable(HostPort("m", 1, 1, alloc()), nullptr);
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
  // The skipped standby uses up a position too: the three calls started at 0, 1 and 3, so the
  // counter stands at 4, not 3.
  EXPECT_EQ(t.system.rotationCounter, 4u);
  EXPECT_EQ(t.order("", Mode::Connection, false), "m:1, w:2, s:3, n:4") << "counter past the end starts over";
}

TEST(SystemInfoTest, SeveralSitesWithoutRequestedSiteAddNothing) {
  Topology t;
  // With this flag set and no site requested, even Mode::All leaves the host list alone.
  // Requesting the primary site brings the master and the standby back in.
  t.system.multipleSites = true;
  EXPECT_EQ(t.order("w:2", Mode::All, false), "w:2");
  EXPECT_EQ(t.order("w:2", Mode::Off, true, SiteType::Primary), "m:1, w:2, s:3");
}

// Builds a record for the merge tests. The top byte of id is the site and the lower three bytes
// are the volume, so 0x02000002 is site 2, volume 2. Master, standby and service type are left for
// the caller to set.
TopologyUpdateRecord line(const char* host, int port, std::uint32_t id, SiteType site, bool own = false) {
  TopologyUpdateRecord r;
  r.host = host;
  r.hostLength = static_cast<std::uint32_t>(std::strlen(host));
  r.port = port;
  r.siteVolumeId = id;
  r.siteType = site;
  r.isOwn = own;
  return r;
}

// A refused topology has to show in three ways: a false result, bad set to true, and exactly one
// trace line holding the reason.
TEST(SystemInfoTest, MalformedTopologiesAreRefused) {
  constexpr auto P = SiteType::Primary;
  constexpr auto S = SiteType::Secondary;
  // The two invalid identifiers each fill one part with ones: 0xFF000001 the site byte, 0x01FFFFFF
  // the volume. The site rules count distinct sites, so zero records fail just as three sites do.
  struct Case {
    std::vector<TopologyUpdateRecord> records;
    const char* message;
  } const cases[] = {
      {{line("a", 1, 0x01000001, P, true), line("b", 2, 0x01000002, P, true)},
       "Server sent topology with multiple own records"},
      {{line("a", 1, 0xFF000001, P)}, "Server sent topology with invalid SiteVolumeID"},
      {{line("a", 1, 0x01FFFFFF, P)}, "Server sent topology with invalid SiteVolumeID"},
      {{line("a", 1, 0x01000001, P), line("b", 2, 0x01000001, P)},
       "Server sent topology with duplicate SiteVolumeID of SITE:   1 VOLUME: 1 (SITE TYPE: PRIMARY)"},
      {{line("a", 1, 0x01000001, P), line("b", 2, 0x01000002, S)},
       "Server topology has multiple siteTypes for siteID 1"},
      {{line("a", 1, 0x01000001, P), line("b", 2, 0x02000002, S), line("c", 3, 0x03000003, SiteType::Tertiary)},
       "Server topology must have 1 or 2 unique site ids but has 3"},
      {{}, "Server topology must have 1 or 2 unique site ids but has 0"},
      {{line("a", 1, 0x01000001, P), line("b", 2, 0x02000002, P)},
       "Server topology has 2 site ids but the site types are NOT Primary and Secondary"},
  };
  for (const Case& c : cases) {
    LocationManager manager(*GetClientRuntime());
    SystemInfo system(manager, alloc());
    mion::basic_stringstream<char> trace(alloc());
    bool bad = false;
    EXPECT_FALSE(system.addOrUpdateTopology(c.records.data(), c.records.size(), nullptr, bad, &trace));
    EXPECT_TRUE(bad);
    EXPECT_EQ(std::string(trace.str().c_str()), std::string("SERVER INTERNAL ERROR: ") + c.message + "\n");
  }
}

// Memory running out while a process is added is traced with its id and raised again.
TEST(SystemInfoTest, OutOfMemoryWhileMergingIsTracedAndRaised) {
  coretest::CountingAllocator failing;
  LocationManager manager(*GetClientRuntime());
  SystemInfo system(manager, failing);
  const TopologyUpdateRecord record = line("a", 1, 0x01000001, SiteType::Primary);
  // Each round lets one more allocation succeed before the failure. With 0 the exception may come
  // before the process itself is being added, so the trace text is checked for 1 and 2 only. The
  // same system serves all rounds, so a failed merge must leave it usable for the next.
  for (long allowed = 0; allowed < 3; ++allowed) {
    SCOPED_TRACE(allowed);
    failing.failAfter = allowed;  // the site map may take its node first
    mion::basic_stringstream<char> trace(alloc());
    bool bad = false;
    EXPECT_THROW((void)system.addOrUpdateTopology(&record, 1, nullptr, bad, &trace), mion::bad_alloc);
    if (allowed == 0) continue;
    EXPECT_EQ(std::string(trace.str().c_str()),
              "Out of Memory while updating topology with site/volume id SITE:   1 VOLUME: 1 (SITE TYPE: PRIMARY)\n");
  }
  // Lifts the limit while the system that uses this allocator still exists.
  failing.failAfter = -1;
}

// The own record is matched to the location already connected, which keeps the name it was opened
// with in lower case: "MyAlias" becomes connectHost "myalias", while hostPort carries the server's
// "node1". The return value tells whether anything changed, so sending the same records twice
// gives true, then false.
TEST(SystemInfoTest, MergeKeepsNamedHostAndDropsStaleProcesses) {
  LocationManager manager(*GetClientRuntime());
  SystemInfo system(manager, alloc());
  const Location::String named("MyAlias", alloc());
  Location own(named, 30015, alloc());  // opened from a host list: no identifiers yet
  std::vector<TopologyUpdateRecord> first = {line("node1", 30015, 0x01000001, SiteType::Primary, true),
                                             line("node2", 30041, 0x01000002, SiteType::Primary)};
  first[1].isStandby = true;
  bool bad = false;
  EXPECT_TRUE(system.addOrUpdateTopology(first.data(), first.size(), &own, bad, nullptr));
  EXPECT_FALSE(bad);
  ASSERT_EQ(system.locations.size(), 2u);
  EXPECT_STREQ(system.locations[0]->connectHost.c_str(), "myalias");
  EXPECT_FALSE(system.locations[1]->reachable) << "a standby is not a connect target";
  // The standby is also entered in the manager under its host and port, not just flagged on its
  // own Location.
  EXPECT_TRUE(manager.isUnreachable(HostPort("node2", 5, 30041, alloc())));
  EXPECT_FALSE(system.addOrUpdateTopology(first.data(), first.size(), &own, bad, nullptr)) << "nothing changed";

  // node2 is absent from this topology, so its process is removed and the own one stays.
  std::vector<TopologyUpdateRecord> second = {line("node1", 30015, 0x01000001, SiteType::Primary, true)};
  EXPECT_TRUE(system.addOrUpdateTopology(second.data(), second.size(), &own, bad, nullptr));
  ASSERT_EQ(system.locations.size(), 1u);
  EXPECT_STREQ(system.locations[0]->hostPort.host.c_str(), "node1");
  EXPECT_FALSE(bad);
}

TEST(SystemInfoTest, MasterSiteVolumeID) {
  LocationManager manager(*GetClientRuntime());
  SystemInfo system(manager, alloc());
  // Before any topology has arrived there is no master to find, and the lookup answers NoLocation.
  EXPECT_EQ(system.getMasterSiteVolumeID().value, SiteVolumeID::NoLocation);
  std::vector<TopologyUpdateRecord> records = {line("naming", 1, 0x01000001, SiteType::Primary),
                                               line("secondary", 2, 0x02000002, SiteType::Secondary),
                                               line("query", 3, 0x01000003, SiteType::Primary)};
  // Makes the first record a naming process. The default lookup passes over it although it is a
  // master, while the lookup with argument 1 finds it.
  records[0].serviceType = 1;
  for (auto& r : records) r.isMaster = true;
  bool bad = false;
  (void)system.addOrUpdateTopology(records.data(), records.size(), nullptr, bad, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(system.getMasterSiteVolumeID().value, 0x02000002u) << "one site: the first master query process";
  // The flag alone changes the answer: the same records now give the primary site's query process
  // instead of the secondary that comes before it.
  system.multipleSites = true;
  EXPECT_EQ(system.getMasterSiteVolumeID().value, 0x01000003u) << "several sites: only the primary";
  EXPECT_EQ(system.getMasterSiteVolumeID(1).value, 0x01000001u);
}

}  // namespace
