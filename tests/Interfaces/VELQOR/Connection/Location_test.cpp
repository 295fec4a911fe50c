// Location value types: ordering, printing, topology updates and the address
// used to connect.
#include "Interfaces/VELQOR/Connection/Location.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace VELQOR;

using qesa::test::alloc;

// Turns a value into text through its stream operator, the same path traces take.
template <class T>
std::string print(const T& value) {
  mion::basic_stringstream<char> out(alloc());
  out << value;
  return out.str().c_str();
}

HostPort hp(const char* host, std::uint16_t port) { return HostPort(host, std::strlen(host), port, alloc()); }

// Leaves the site/volume id at its default, which is not valid, so tests that need an identifier
// set one. The host pointer is kept as given and must stay alive while the record is used.
TopologyUpdateRecord record(const char* host, int port) {
  TopologyUpdateRecord r;
  r.host = host;
  r.hostLength = static_cast<std::uint32_t>(std::strlen(host));
  r.port = port;
  return r;
}

// A site byte of 0xFF or a volume part of 0xFFFFFF makes the whole identifier invalid. Otherwise
// 0x01000005 splits into site 1 and volume 5, and the site type is appended unless it is None.
TEST(LocationTest, IdentifiersPrint) {
  struct Case {
    std::uint32_t value;
    SiteType type;
    const char* text;
  } const cases[] = {
      {0xFF000005u, SiteType::Primary, "[NOT VALID]"},
      {0x01FFFFFFu, SiteType::None, "[NOT VALID]"},
      {0x01000005u, SiteType::Primary, "SITE:   1 VOLUME: 5 (SITE TYPE: PRIMARY)"},
      {0x01000005u, SiteType::None, "SITE:   1 VOLUME: 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(print(SiteVolumeID{c.value, c.type}), c.text);
  // A site type outside the enumeration still prints, marked as unknown, and does not hide the
  // volume.
  EXPECT_EQ(print(SiteTypeVolumeID{3, static_cast<SiteType>(7)}), "SITE TYPE: [UNKNOWN] VOLUME: 3");
  EXPECT_EQ(print(SiteTypeVolumeID{}), "[NOT VALID]");
  // The volume is compared first and the site type only breaks ties, so volume 1 secondary sorts
  // before volume 2 primary.
  EXPECT_TRUE(SiteTypeVolumeID({1, SiteType::Secondary}) < SiteTypeVolumeID({2, SiteType::Primary}));
  EXPECT_TRUE(SiteTypeVolumeID({1, SiteType::Primary}) < SiteTypeVolumeID({1, SiteType::Secondary}));
}

TEST(LocationTest, HostPortOrderAndPrint) {
  // The port takes precedence over the host name: b:1 comes before a:2.
  EXPECT_TRUE(hp("b", 1) < hp("a", 2));
  // With equal ports a host that is a prefix of the other sorts first, and the reverse comparison
  // must be false to keep the order strict.
  EXPECT_TRUE(hp("a", 5) < hp("ab", 5));
  EXPECT_FALSE(hp("ab", 5) < hp("a", 5));
  EXPECT_TRUE(hp("a", 5) == hp("a", 5));
  // A host that contains colons is put in brackets, as otherwise the port could not be told from
  // the address.
  EXPECT_EQ(print(hp("fd00::1", 30015)), "[fd00::1]:30015");
  EXPECT_EQ(print(hp("db1", 30015)), "db1:30015");
}

TEST(LocationTest, HostFromApplicationIsLowerCased) {
  const Location::String host("MyHost", alloc());
  Location location(host, 4711, alloc());
  EXPECT_STREQ(location.hostPort.host.c_str(), "myhost");
  EncodedString address(alloc(), false);
  location.getHostPortUsedForConnect(address);
  EXPECT_STREQ(address.buffer(), "myhost:4711");
  // The connect host replaces only the name used for connecting. The port remains 4711, and the
  // topology address still gives the original host.
  location.setConnectHost("10.0.0.1");
  location.getHostPortUsedForConnect(address);
  EXPECT_STREQ(address.buffer(), "10.0.0.1:4711");
  location.getTopologyHostPort(address);
  EXPECT_STREQ(address.buffer(), "myhost:4711");
  EXPECT_EQ(print(location), "myhost:4711 [10.0.0.1]");

  // Either name identifies the target, but the port has to match too.
  EXPECT_TRUE(location.isSameTarget(hp("10.0.0.1", 4711)));
  EXPECT_TRUE(location.isSameTarget(hp("myhost", 4711)));
  EXPECT_FALSE(location.isSameTarget(hp("myhost", 4712)));
  EXPECT_EQ(location.serviceType, 3);
  EXPECT_FALSE(location.siteVolumeId.isValid());
}

// update() returns whether the line differs from what the location holds. The connect host belongs
// to one host and port, so it survives a change that leaves both alike and is dropped when the
// port moves to 30017.
TEST(LocationTest, TopologyUpdates) {
  TopologyUpdateRecord r = record("node1", 30015);
  r.siteVolumeId = 0x01000002u;
  r.siteType = SiteType::Primary;
  Location location(r, alloc());
  location.setConnectHost("127.0.0.1");
  EXPECT_FALSE(location.update(r)) << "same line";

  r.isStandby = true;  // not part of the change test
  EXPECT_FALSE(location.update(r));

  // This record also lacks the site/volume id set above, so it differs from the stored line in
  // more than the case of its host.
  TopologyUpdateRecord capitals = record("NODE1", 30015);
  EXPECT_TRUE(location.update(capitals));
  EXPECT_STREQ(location.connectHost.c_str(), "127.0.0.1") << "same host after lower-casing keeps the network host";

  TopologyUpdateRecord moved = record("node1", 30017);
  EXPECT_TRUE(location.update(moved));
  EXPECT_TRUE(location.connectHost.empty());
  EXPECT_EQ(location.hostPort.port, 30017);

  TopologyUpdateRecord ws = record("node1", 30017);
  ws.webSocketPath = "/sql";
  ws.webSocketPathLength = 4;
  EXPECT_TRUE(location.update(ws));
  EXPECT_EQ(print(location), "ws://node1:30017/sql");
}

TEST(LocationTest, ListAndRecordPrint) {
  LocationList list(alloc());
  mion::smart_ptr<Location> a, empty, b;
  const Location::String hostA("a", alloc()), hostB("b", alloc());
  new (mion::smartptr_mem_ref(a), alloc()) Location(hostA, 1, alloc());
  new (mion::smartptr_mem_ref(b), alloc()) Location(hostB, 2, alloc());
  list.push_back(a);
  // A null pointer is a legal list element; printing writes NULL in its place instead of following
  // it.
  list.push_back(empty);
  list.push_back(b);
  EXPECT_EQ(print(list), "a:1, NULL, b:2");

  TopologyUpdateRecord r = record("Host", 5);
  r.isOwn = true;
  // The record prints the host as received, "Host", since lower-casing happens only when a
  // Location takes it over.
  EXPECT_EQ(print(r),
            "TOPOLOGY UPDATE RECORD\n  HOST: Host\n  PORT: 5\n  SITE/VOLUME ID: [NOT VALID]\n  MASTER: FALSE\n"
            "  STANDBY: FALSE\n  OWN: TRUE\n");
}

}  // namespace
