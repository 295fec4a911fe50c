// The environment's topology store: systems and the host-to-system map,
// candidate lists over a known system, DBSID changes, lookups by identifier
// and the topology table.
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;
using Mode = Communication::Protocol::DistributionMode;

using qesa::test::alloc;

// Builds one topology line as a server would report it. The record keeps the host pointer it is
// given and stores the length beside it, so the text must outlive the record; callers here pass
// literals. The id holds the site in its top byte and the volume in the lower 24 bits: 0x01000002
// is volume 2 on site 1. The site type is Primary unless a test changes it, which the lookups by
// site type rely on.
TopologyUpdateRecord line(const char* host, int port, std::uint32_t id, bool master = false, bool own = false) {
  TopologyUpdateRecord r;
  r.host = host;
  r.hostLength = static_cast<std::uint32_t>(std::strlen(host));
  r.port = port;
  r.siteVolumeId = id;
  r.siteType = SiteType::Primary;
  r.isMaster = master;
  r.isOwn = own;
  return r;
}

// Makes a location the way an application would name it, from host and port alone. The object is
// constructed in place in memory owned by the smart pointer, and Location lower-cases the host, so
// at("A", 1) and at("a", 1) name the same target.
mion::smart_ptr<Location> at(const char* host, unsigned short port) {
  mion::smart_ptr<Location> l;
  new (mion::smartptr_mem_ref(l), alloc()) Location(Location::String(host, alloc()), port, alloc());
  return l;
}

// Renders a list through its stream operator, so tests can compare order and content in one string
// such as "a:1, b:2".
std::string text(const LocationList& list) {
  mion::basic_stringstream<char> out(alloc());
  out << list;
  return out.str().c_str();
}

// One system of three query processes a:1 (master), b:2, c:3, reached through a:1.
struct ThreeProcessSystem {
  LocationManager manager{*GetClientRuntime()};
  // Indexes count from 1; 0 is what a failed lookup returns, so it can stand for "no system yet".
  std::uint32_t index = 0;

  // The system has to exist before its topology can be stored, because the update is addressed by
  // the index that addSystem returns. No DBSID is passed, and the flag handed in by reference must
  // still be false afterwards.
  ThreeProcessSystem() {
    index = manager.addSystem(at("a", 1), nullptr);
    std::vector<TopologyUpdateRecord> records = {line("a", 1, 0x01000001, true), line("b", 2, 0x01000002),
                                                 line("c", 3, 0x01000003)};
    bool bad = false;
    EXPECT_TRUE(manager.addOrUpdateTopology(index, records.data(), records.size(), at("a", 1), nullptr, bad, nullptr));
    EXPECT_FALSE(bad);
  }
  // Passing 0 for the system selects the fixture's own index, while another number such as 7
  // reaches the manager unchanged and exercises an unknown system. The result list is filled in
  // place, so callers can look at it even when the call returns false.
  bool list(const char* hosts, Mode mode, LocationList& out, std::uint32_t system = 0) {
    const EncodedString hostList(hosts, VELQOR_StringEncodingType::Ascii, alloc(), false);
    return manager.getLocationsList(system == 0 ? index : system, hostList, out, mode, nullptr);
  }
};

TEST(LocationManagerTest, SystemsAreFoundByAnyKnownHostOfAList) {
  ThreeProcessSystem e;
  EXPECT_EQ(e.index, 1u);
  EXPECT_TRUE(e.manager.isVerified(1));
  EXPECT_FALSE(e.manager.isVerified(0));
  EXPECT_FALSE(e.manager.isVerified(2));

  // A second system registered through the same host keeps the first mapping.
  EXPECT_EQ(e.manager.addSystem(at("A", 1), nullptr), 2u);
  // Registering a location hands out the next index whether or not the host is known already: "A"
  // above got index 2, z:9 gets 3.
  EXPECT_EQ(e.manager.addSystem(at("z", 9), nullptr), 3u);
  LocationList hosts(alloc());
  hosts.push_back(at("unknown", 7));
  // A list without any known host yields 0, which is no valid index.
  EXPECT_EQ(e.manager.getSystemIndex(hosts, nullptr), 0u);
  hosts.push_back(at("z", 9));
  hosts.push_back(at("a", 1));
  // The search skips unknown:7, stops at z:9 and so returns 3 without regard to a:1 behind it.
  EXPECT_EQ(e.manager.getSystemIndex(hosts, nullptr), 3u) << "first known host in list order";
  hosts.erase(hosts.begin() + 1);
  // With z:9 erased, a:1 decides. It leads to system 1 and not 2, because the later registration
  // did not take the mapping over.
  EXPECT_EQ(e.manager.getSystemIndex(hosts, nullptr), 1u);
}

// Mode Off uses just the hosts the caller named, even if that leaves the list empty. Connection
// with no named hosts draws on the stored topology, and All puts named hosts ahead of it, as in
// "x:9, a:1, b:2, c:3". An unknown system or a malformed entry makes the call return false, yet
// hosts parsed up to then stay in the list.
TEST(LocationManagerTest, CandidateLists) {
  struct Case {
    const char* hosts;
    Mode mode;
    std::uint32_t system;  // 0: the known one
    bool result;
    const char* expected;
  } const cases[] = {
      {"b:2", Mode::Off, 0, true, "b:2"},
      {"", Mode::Off, 0, true, ""},
      {"", Mode::Connection, 0, true, "a:1, b:2, c:3"},
      {"x:9", Mode::All, 0, true, "x:9, a:1, b:2, c:3"},
      {"b:2", Mode::Off, 7, false, "b:2"},
      {"", Mode::Connection, 7, false, ""},
      {"b:2, /bad", Mode::Off, 0, false, "b:2"},
  };
  for (const Case& c : cases) {
    // A new system for each case, because building a list from the topology moves the starting
    // host on and could change the order seen by the next case.
    ThreeProcessSystem e;
    LocationList out(alloc());
    EXPECT_EQ(e.list(c.hosts, c.mode, out, c.system), c.result) << c.hosts;
    // Compared for failed calls as well, since what they leave in the list is part of the
    // expectation.
    EXPECT_EQ(text(out), c.expected) << c.hosts;
  }
}

// The starting position belongs to the system and not to the list being filled. Four new lists
// over three hosts therefore start at a, b, c and, after wrapping round, at a again.
TEST(LocationManagerTest, RotationIsSharedByAllListsOfASystem) {
  ThreeProcessSystem e;
  std::vector<std::string> starts;
  for (int i = 0; i < 4; ++i) {
    LocationList out(alloc());
    ASSERT_TRUE(e.list("", Mode::Connection, out));
    // Three characters are enough for the first entry, as each host here is one letter and each
    // port one digit.
    starts.push_back(text(out).substr(0, 3));
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"a:1", "b:2", "c:3", "a:1"}));
}

TEST(LocationManagerTest, UnreachableHostsAreKeptOnceAndOrderedLast) {
  ThreeProcessSystem e;
  const HostPort a("a", 1, 1, alloc());
  e.manager.addUnreachable(a, nullptr);
  // Adding the same host and port again must not produce a second entry; the trace below shows a:1
  // once.
  e.manager.addUnreachable(a, nullptr);
  mion::basic_stringstream<char> trace(alloc());
  e.manager.traceUnreachable(trace);
  EXPECT_STREQ(trace.str().c_str(), "Unreachable locations: a:1 \n");

  LocationList out(alloc());
  ASSERT_TRUE(e.list("a:1,b:2", Mode::Off, out));
  // The caller named a:1 first, but an unreachable host moves behind the reachable ones. It is not
  // dropped, so it can still be tried as a last resort.
  EXPECT_EQ(text(out), "b:2, a:1");
  EXPECT_FALSE(out[1]->reachable);

  // One removal is enough although the host was added twice, since only one entry was kept.
  e.manager.removeUnreachable(a, nullptr);
  EXPECT_FALSE(e.manager.isUnreachable(a));
}

TEST(LocationManagerTest, DbsidChangeEmptiesTheSystem) {
  ThreeProcessSystem e;
  LocationManager& m = e.manager;
  std::vector<TopologyUpdateRecord> records = {line("a", 1, 0x01000001, true)};
  const EncodedString first("DB1", VELQOR_StringEncodingType::Ascii, alloc(), false);
  const EncodedString second("DB2", VELQOR_StringEncodingType::Ascii, alloc(), false);
  bool bad = false;
  // A new system takes the DBSID of its first topology.
  const std::uint32_t fresh = m.addSystem(at("q", 5), nullptr);
  (void)m.addOrUpdateTopology(fresh, records.data(), records.size(), at("q", 5), &first, bad, nullptr);
  LocationList all(alloc());
  m.getAllLocations(fresh, all);
  ASSERT_EQ(all.size(), 1u);
  // The same DBSID and the same records change nothing, which the update reports as false.
  EXPECT_FALSE(m.addOrUpdateTopology(fresh, records.data(), records.size(), at("q", 5), &first, bad, nullptr));

  // A different DBSID counts as a change and returns true, but this call only empties the system
  // and adopts the new DBSID. The records are merged when they arrive again under it, as the next
  // update shows by bringing the size back to 1.
  EXPECT_TRUE(m.addOrUpdateTopology(fresh, records.data(), records.size(), at("q", 5), &second, bad, nullptr));
  EXPECT_FALSE(bad);
  // Emptied by hand so that whatever the list holds next comes from the second read alone.
  all.clear();
  m.getAllLocations(fresh, all);
  EXPECT_TRUE(all.empty()) << "records of another database are not merged";
  EXPECT_TRUE(m.addOrUpdateTopology(fresh, records.data(), records.size(), at("q", 5), &second, bad, nullptr));
  m.getAllLocations(fresh, all);
  EXPECT_EQ(all.size(), 1u);

  // Index 9 was never handed out, so nothing is stored and the call returns false.
  EXPECT_FALSE(m.addOrUpdateTopology(9, records.data(), records.size(), at("q", 5), nullptr, bad, nullptr));
}

TEST(LocationManagerTest, Lookups) {
  ThreeProcessSystem e;
  LocationManager& m = e.manager;
  EXPECT_EQ(m.getMasterSiteVolumeID(1).value, 0x01000001u);
  // An unknown system gives an identifier whose 24 volume bits are all set, the value that marks a
  // volume as not valid.
  EXPECT_EQ(m.getMasterSiteVolumeID(5).value, 0x00FFFFFFu);

  mion::smart_ptr<Location> out = at("keep", 1);
  // Callers must tell two kinds of miss apart: an unknown system leaves the pointer as it was,
  // while a known system without a match sets it to null.
  m.getAddress(5, SiteTypeVolumeID{2, SiteType::Primary}, out, nullptr);
  EXPECT_STREQ(out->hostPort.host.c_str(), "keep") << "unknown system leaves out unchanged";
  m.getAddress(1, SiteTypeVolumeID{2, SiteType::Primary}, out, nullptr);
  ASSERT_NE(out.get(), nullptr);
  EXPECT_STREQ(out->hostPort.host.c_str(), "b");
  m.getAddress(1, SiteTypeVolumeID{2, SiteType::Secondary}, out, nullptr);
  EXPECT_EQ(out.get(), nullptr) << "the site type must match as well";
  // Positions count from 0 in topology order, so 2 is the third process, c, and 3 is already past
  // the end.
  m.getAddressByIndex(1, 2, out, nullptr);
  EXPECT_STREQ(out->hostPort.host.c_str(), "c");
  m.getAddressByIndex(1, 3, out, nullptr);
  EXPECT_EQ(out.get(), nullptr) << "out-of-range position";

  m.setMultipleSites(1, true);
  EXPECT_TRUE(m.hasMultipleSites(1));
  EXPECT_FALSE(m.hasMultipleSites(4));
  // Clearing drops the locations but keeps the index, so numbers already held by connections stay
  // meaningful.
  m.clearTopology(1, nullptr);
  LocationList all(alloc());
  m.getAllLocations(1, all);
  EXPECT_TRUE(all.empty());
  EXPECT_TRUE(m.isVerified(1)) << "systems are never removed";
}

TEST(LocationManagerTest, SiteTypeFromHost) {
  LocationManager m(*GetClientRuntime());
  SystemInfo system(m, alloc());
  TopologyUpdateRecord r = line("node", 1, 0x02000001);
  r.siteType = SiteType::Secondary;
  bool bad = false;
  const mion::smart_ptr<Location> named = at("Alias", 1);
  // With the record marked as own and the connected location passed along, the host used to
  // connect becomes a second name for this node.
  r.isOwn = true;
  ASSERT_TRUE(system.addOrUpdateTopology(&r, 1, named.get(), bad, nullptr));
  // The comparison ignores case: "NODE" finds the record for "node".
  EXPECT_EQ(system.getSiteTypeFromHost("NODE"), SiteType::Secondary);
  EXPECT_EQ(system.getSiteTypeFromHost("alias"), SiteType::Secondary) << "the network host counts too";
  EXPECT_EQ(system.getSiteTypeFromHost("other"), SiteType::None);
}

TEST(LocationManagerTest, TopologyTable) {
  ThreeProcessSystem e;
  // Shows up only in the last line of the table; the row of c itself stays the same.
  e.manager.addUnreachable(HostPort("c", 1, 3, alloc()), nullptr);
  LocationList all(alloc());
  e.manager.getAllLocations(1, all);
  // The list shares its locations with the manager, so this change reaches the table, where the
  // second row reads b(gate).
  all[1]->setConnectHost("gate");
  mion::basic_stringstream<char> out(alloc());
  e.manager.dumpTopology(out, 1);
  // Each row ends with the address of its Location object. That differs from run to run, so the
  // expected text has to be put together from the live objects.
  auto address = [](const mion::smart_ptr<Location>& l) {
    mion::basic_stringstream<char> s(alloc());
    s << static_cast<const void*>(l.get());
    return std::string(s.str().c_str());
  };
  const std::string expected =
      std::string("\nTOPOLOGY OF SYSTEM \n") + "QSR SITE VOLUME ID M S SQLPORT SERVICE HOSTNAME (NETWORK HOST)\n" +
      std::string(118, '-') + "\n" + "  P    1         1 X         1 QUERYSERVICE a " + address(all[0]) + "\n" +
      "  P    1         2           2 QUERYSERVICE b(gate) " + address(all[1]) + "\n" +
      "  P    1         3           3 QUERYSERVICE c " + address(all[2]) + "\n" + "Unreachable locations: c:3 \n\n";
  EXPECT_EQ(std::string(out.str().c_str()), expected);

  mion::basic_stringstream<char> none(alloc());
  // Index 2 was never assigned, and an unknown system prints nothing, not even the headings.
  e.manager.dumpTopology(none, 2);
  EXPECT_STREQ(none.str().c_str(), "");
}

}  // namespace
