// What a connection takes from the server: topology lines (accepted whole or
// ignored for good), the distribution mode, the server version and session
// variables; against hand-built replies and against the test server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "common/AsciiEncoding.hpp"
#include "common/TestServer.hpp"

namespace {

using namespace VELQOR;
using Communication::Protocol::DistributionMode;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::Part;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::PI_OK;
using Communication::Protocol::RawPacket;
using Communication::Protocol::Segment;
using Communication::Protocol::SegmentKindEnum;
using Communication::Protocol::TopologyInformationPart;
using qesa::test::kAscii;
using qesa::test::TestServer;

// One topology line as a server sends it.
struct Line {
  // Site and volume together must be unique within one reply: two lines with site 0 and volume 1
  // make the whole topology a bad one.
  unsigned char site;
  int volume;
  SiteType siteType;
  std::string host;
  // Sent as the port option of the line. A port inside the host field wins over it, so 0 is
  // accepted when the host is "[::1]:4741" but not when it is plain "db2".
  int port;
  // Marks the line that describes the server process answering the session. A reply without such a
  // line is ignored as a whole.
  bool own;
  // Types 3 and 1 count towards m_locationsPerSite and type 7 does not, so with this default a
  // line counts unless a test says otherwise.
  int serviceType = 3;
  bool master = false;
};

// A reply segment over its own buffer.
class TopologyReply {
 public:
  // The packet object is only a local view used to lay out the headers. m_segment goes on working
  // in m_bytes after the packet is gone, so the buffer must keep its size and place for the life
  // of the reply.
  TopologyReply() : m_bytes(16384, 0) {
    Communication::Protocol::RequestPacket packet(reinterpret_cast<RawPacket*>(m_bytes.data()));
    packet.reset(static_cast<unsigned>(m_bytes.size()));
    m_segment = packet.addSegment(MessageTypeEnum::Nil);
    m_segment.setSegmentKind(SegmentKindEnum::Reply);
  }
  // Returns void because the ASSERT macros need it. A failed assertion leaves this helper before
  // ClosePart but does not stop the calling test, which goes on with an unfinished part.
  void addTopology(const std::vector<Line>& lines) {
    TopologyInformationPart part(m_segment.AddPart(PartKindEnum::TopologyInformation, 0));
    for (const Line& l : lines) {
      ASSERT_EQ(part.addHostInfo(l.site, l.volume, l.siteType, l.host.data(), static_cast<unsigned>(l.host.size()),
                                 l.port, "", 0, 0.0, l.master, false, l.own, l.serviceType),
                PI_OK);
    }
    m_segment.ClosePart(part);
  }
  // Each variable becomes two fields in a row, its name and then its value. A null value is
  // written as a null field, which the receiver has to treat as a variable that is unset, not as
  // one with an empty value.
  void addVariables(const std::vector<std::pair<std::string, const char*>>& variables) {
    Part part(m_segment.AddPart(PartKindEnum::SessionVariable, 0));
    for (const auto& [name, value] : variables) {
      ASSERT_EQ(part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(name.data()),
                                          static_cast<unsigned>(name.size())),
                PI_OK);
      if (value == nullptr) {
        ASSERT_NE(part.AddVariableField(0, true), nullptr);
      } else {
        ASSERT_EQ(part.AddVariableFieldData(reinterpret_cast<const unsigned char*>(value),
                                            static_cast<unsigned>(std::strlen(value))),
                  PI_OK);
      }
    }
    // The count is in variables, not in fields: {"APP", "one"} and {"GONE", null} write four
    // fields but give an argument count of 2.
    part.setArgumentCount(static_cast<int>(variables.size()));
    m_segment.ClosePart(part);
  }
  const Segment& segment() const { return m_segment; }

 private:
  std::vector<unsigned char> m_bytes;
  Segment m_segment;
};

// Gives each test its own environment and one connection from it, and builds sessions by hand so
// that the reply handlers can be called without a network. The environment is declared before the
// connection because the connection is taken from it.
class ConnectionTopologyTest : public ::testing::Test {
 protected:
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  // Runs before the fixture's members are destroyed, so the connection goes back while its
  // environment still exists. It reads the pointer at that moment, so a test may swap the
  // connection if it releases the old one itself.
  void TearDown() override { environment.releaseConnection(connection); }

  // A session that was opened to host:port (it is never connected here).
  mion::shared_ptr<PhysicalConnection> session(const char* host, unsigned short port) {
    mion::allocator& a = *connection->allocator;
    mion::smart_ptr<Location> location;
    // Builds the Location in memory that comes from the connection's allocator and that the smart
    // pointer then owns. At this point it holds just a host and a port, with no site or volume; an
    // accepted topology supplies those.
    new (mion::smartptr_mem_ref(location), a) Location(Location::String(host, a), port, a);
    mion::shared_ptr<PhysicalConnection> pc;
    // The session takes the next id of the connection and a delta created from the connection's
    // variable cache. That delta is where the variable test later looks for what this session
    // still has to learn.
    new (mion::sharedptr_mem_ref(pc), a)
        PhysicalConnection(connection->nextPhysicalConnectionId(), *connection, environment.getLocationManager(),
                           location, connection->m_sessionVariableCache.createDelta(), false, connection->m_error);
    return pc;
  }
  // The default text lets EXPECT_STREQ tell a property that was never set from one that was set to
  // an empty value, and avoids comparing against null.
  const char* property(const char* key) { return connection->m_connectProperties.getProperty(key, "<absent>"); }
};

// Feeds one reply per row to updateTopology on a session opened to db1:30015. An accepted reply
// puts its lines into m_systemInfo; an ignored one leaves that empty, turns distribution off and
// is recorded in the properties. Ignoring is silent unless a site type was asked for; then it
// becomes error -10725, except with TERTIARY.
TEST_F(ConnectionTopologyTest, TopologyIsTakenWholeOrIgnored) {
  constexpr auto None = SiteType::None;
  constexpr auto Primary = SiteType::Primary;
  constexpr auto Secondary = SiteType::Secondary;
  // Some rows worked through: "db2:4741" with port option 4711 is accepted with two locations. An
  // own line with port 40015 differs from the session's 30015 and counts as port forwarding. Port
  // 70000 is beyond the 16-bit range. One empty host among valid lines is enough to drop the whole
  // reply.
  struct Case {
    const char* name;
    std::vector<Line> lines;
    const char* siteType;  // SITETYPE property, or null
    VELQOR_Retcode rc;
    // Independent of rc: without SITETYPE an ignored topology still returns VELQOR_OK.
    bool ignored;
    int locations;  // in the connection's own topology
    bool multipleSites;
    // Counts the lines of one site that have a counting service type, not all lines. Six lines on
    // two sites give 3, and three lines of types 3, 1 and 7 give 2 although all three are stored
    // as locations.
    int locationsPerSite;
    // Site id of the secondary site, or -1 if the reply has none. In the row with two sites the
    // Secondary lines carry site 2, so 2 is expected.
    int secondarySite;
    const char* errorText;  // when the result is NOT_OK
  } cases[] = {
      {"own line only", {{0, 1, None, "db1", 30015, true}}, nullptr, VELQOR_OK, false, 1, false, 1, -1, nullptr},
      {"port in the host field wins over the port option",
       {{0, 1, None, "db1", 30015, true}, {0, 2, None, "db2:4741", 4711, false}},
       nullptr,
       VELQOR_OK,
       false,
       2,
       false,
       2,
       -1,
       nullptr},
      {"bracketed IPv6 host with port",
       {{0, 1, None, "db1", 30015, true}, {0, 2, None, "[::1]:4741", 0, false}},
       nullptr,
       VELQOR_OK,
       false,
       2,
       false,
       2,
       -1,
       nullptr},
      {"no own line", {{0, 1, None, "db1", 30015, false}}, nullptr, VELQOR_OK, true, 0, false, 0, -1, nullptr},
      {"host without port and port 0",
       {{0, 1, None, "db1", 30015, true}, {0, 2, None, "db2", 0, false}},
       nullptr,
       VELQOR_OK,
       true,
       0,
       false,
       0,
       -1,
       nullptr},
      {"empty host", {{0, 1, None, "", 30015, true}}, nullptr, VELQOR_OK, true, 0, false, 0, -1, nullptr},
      {"port out of range", {{0, 1, None, "db1", 70000, true}}, nullptr, VELQOR_OK, true, 0, false, 0, -1, nullptr},
      {"port forwarding", {{0, 1, None, "db1", 40015, true}}, nullptr, VELQOR_OK, true, 0, false, 0, -1, nullptr},
      {"port forwarding with SITETYPE",
       {{0, 1, None, "db1", 40015, true}},
       "secondary",
       VELQOR_NOT_OK,
       true,
       0,
       false,
       0,
       -1,
       "You cannot specify siteType along with: PORT FORWARDING"},
      {"invalid host with SITETYPE",
       {{0, 1, None, "db1", 30015, true}, {0, 2, None, "", 1, false}},
       "PRIMARY",
       VELQOR_NOT_OK,
       true,
       0,
       false,
       0,
       -1,
       "You cannot specify siteType along with: INVALID TOPOLOGY HOST OR PORT"},
      {"missing own line with SITETYPE",
       {{0, 1, None, "db1", 30015, false}},
       "PRIMARY",
       VELQOR_NOT_OK,
       true,
       0,
       false,
       0,
       -1,
       "You cannot specify siteType along with: SERVER INTERNAL ERROR - MISSING OWN TOPOLOGY: The server did not "
       "return a topology entry for itself"},
      {"duplicate volume is a bad topology",
       {{0, 1, None, "db1", 30015, true}, {0, 1, None, "db2", 30015, false}},
       "PRIMARY",
       VELQOR_NOT_OK,
       true,
       0,
       false,
       0,
       -1,
       "You cannot specify siteType along with: CLIENT OR SERVER INTERNAL ERROR - DETECTED BAD TOPOLOGY"},
      {"TERTIARY does not fail",
       {{0, 1, None, "db1", 40015, true}},
       "TERTIARY",
       VELQOR_OK,
       true,
       0,
       false,
       0,
       -1,
       nullptr},
      {"two sites of three index servers each",
       {{1, 1, Primary, "p1", 30015, true},
        {1, 2, Primary, "p2", 30015, false},
        {1, 3, Primary, "p3", 30015, false},
        {2, 1, Secondary, "s1", 30015, false},
        {2, 2, Secondary, "s2", 30015, false},
        {2, 3, Secondary, "s3", 30015, false}},
       nullptr,
       VELQOR_OK,
       false,
       6,
       true,
       3,
       2,
       nullptr},
      {"only index and name servers count",
       {{0, 1, None, "db1", 30015, true, 3},
        {0, 2, None, "db2", 30015, false, 1},
        {0, 3, None, "db3", 30015, false, 7}},
       nullptr,
       VELQOR_OK,
       false,
       3,
       false,
       2,
       -1,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row needs a new connection, since the ignore flag is sticky and the properties and
    // errors of one row would show up in the next. The session of the previous row was local to
    // the loop body and is already gone here.
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    if (c.siteType != nullptr) connection->m_connectProperties.put("SITETYPE", c.siteType);
    // Starts from a mode other than Off so that the switch to Off on an ignored topology can be
    // seen, and from one that an accepted topology must leave alone.
    connection->m_distributionMode = DistributionMode::Statement;
    auto pc = session("db1", 30015);
    TopologyReply reply;
    reply.addTopology(c.lines);
    // Starts at a value no accepted row expects, so the check against locationsPerSite below
    // proves that updateTopology wrote it.
    int count = -1;
    EXPECT_EQ(connection->updateTopology(*pc, reply.segment(), count, nullptr), c.rc);
    EXPECT_EQ(connection->m_ignoreTopology, c.ignored);
    // The decision is kept as a property too, as "1". An accepted topology must not write the
    // property at all, not even as "0".
    EXPECT_STREQ(property("IGNORETOPOLOGY"), c.ignored ? "1" : "<absent>");
    if (c.ignored) {
      EXPECT_STREQ(property("DISTRIBUTION"), "OFF");
    }
    EXPECT_EQ(connection->m_distributionMode, c.ignored ? DistributionMode::Off : DistributionMode::Statement);
    EXPECT_EQ(connection->m_systemInfo.locations.size(), static_cast<std::size_t>(c.locations));
    if (c.errorText != nullptr) {
      EXPECT_EQ(connection->m_error.getErrorCode(), -10725);
      EXPECT_STREQ(connection->m_error.getErrorText(), c.errorText);
    } else {
      // Rows that return VELQOR_OK must leave no error behind, and that includes the ones whose
      // topology was dropped.
      EXPECT_EQ(connection->m_error.getErrorCount(), 0u) << connection->m_error.getErrorText();
    }
    // The site figures are compared for accepted rows only, so the values in those columns of an
    // ignored row are not checked.
    if (c.ignored) continue;
    EXPECT_EQ(connection->m_multipleSites, c.multipleSites);
    EXPECT_EQ(connection->m_locationsPerSite, c.locationsPerSite);
    EXPECT_EQ(count, c.locationsPerSite);
    EXPECT_EQ(connection->m_secondarySiteId, c.secondarySite);
    // The session now sits on the topology's own entry, reached by the host it used.
    const Location& own = *pc->getLocation();
    // The location made by session() has no site and volume id. A valid one here shows that the
    // session was moved from that entry to the one built from the own line, which has volume 1 in
    // each accepted row.
    EXPECT_TRUE(own.siteVolumeId.isValid());
    EXPECT_EQ(own.siteVolumeId.volumeId(), 1u);
    EXPECT_EQ(own.hostPort.port, 30015);
    EXPECT_EQ(own.getHostNameUsedForConnect(), Location::String("db1", *connection->allocator));
  }
}

// Looks the location up by its id to see the stored host and port themselves, where the table
// above only counts locations.
TEST_F(ConnectionTopologyTest, HostFieldSplitsIntoHostAndPort) {
  connection->m_distributionMode = DistributionMode::Statement;
  auto pc = session("db1", 30015);
  TopologyReply reply;
  reply.addTopology({{0, 1, SiteType::None, "db1", 30015, true}, {0, 2, SiteType::None, "db2:4741", 4711, false}});
  int count = 0;
  ASSERT_EQ(connection->updateTopology(*pc, reply.segment(), count, nullptr), VELQOR_OK);
  SiteTypeVolumeID second;
  // Only the volume is set. The line was sent with site 0 and SiteType::None, so the lookup relies
  // on the defaults of the other members meaning the same.
  second.volumeId = 2;
  const mion::smart_ptr<Location> location = connection->m_systemInfo.getLocation(second);
  ASSERT_TRUE(location);
  EXPECT_EQ(location->hostPort.host, Location::String("db2", *connection->allocator));
  // The port after the colon wins: 4741 is stored, and the 4711 sent as the port option is
  // dropped.
  EXPECT_EQ(location->hostPort.port, 4741);
}

// Three replies go to the same connection in an order that matters: one without a topology part,
// one that must be ignored, and a good one that then comes too late.
TEST_F(ConnectionTopologyTest, IgnoringIsStickyAndAReplyWithoutTopologyChangesNothing) {
  auto pc = session("db1", 30015);
  // Any value but 0 will do; the first call has to reset it to 0 because its reply names no
  // servers.
  int count = 7;
  TopologyReply none;
  EXPECT_EQ(connection->updateTopology(*pc, none.segment(), count, nullptr), VELQOR_OK);
  EXPECT_EQ(count, 0);
  EXPECT_FALSE(connection->m_ignoreTopology);

  TopologyReply bad;
  // The single line is not marked as own, which makes the topology unusable and sets the ignore
  // flag.
  bad.addTopology({{0, 1, SiteType::None, "db1", 30015, false}});
  EXPECT_EQ(connection->updateTopology(*pc, bad.segment(), count, nullptr), VELQOR_OK);
  ASSERT_TRUE(connection->m_ignoreTopology);
  TopologyReply good;
  good.addTopology({{0, 1, SiteType::None, "db1", 30015, true}});
  // This same line would be accepted on a new connection. Here the flag is already set, so the
  // call succeeds but stores no location and leaves the session on its old entry without a valid
  // id.
  EXPECT_EQ(connection->updateTopology(*pc, good.segment(), count, nullptr), VELQOR_OK);
  EXPECT_TRUE(connection->m_systemInfo.locations.empty());
  EXPECT_FALSE(pc->getLocation()->siteVolumeId.isValid());
}

// With connection distribution the topology goes into the environment's LocationManager under a
// system index. Receiving the same topology again must find that system instead of adding a second
// one.
TEST_F(ConnectionTopologyTest, ConnectionDistributionRegistersTheSystemOnce) {
  connection->m_distributionMode = DistributionMode::Connection;
  auto pc = session("db1", 30015);
  TopologyReply reply;
  // The service type 3 is spelled out in the first line just to reach the master flag behind it.
  // The second line keeps both defaults.
  reply.addTopology({{0, 1, SiteType::None, "db1", 30015, true, 3, true}, {0, 2, SiteType::None, "db2", 30016, false}});
  int count = 0;
  ASSERT_EQ(connection->updateTopology(*pc, reply.segment(), count, nullptr), VELQOR_OK);
  const auto index = static_cast<std::uint32_t>(connection->m_systemIndex);
  // Index 0 means that no system is registered, as the test with default distribution below
  // expects.
  ASSERT_NE(index, 0u);
  LocationManager& lm = environment.getLocationManager();
  LocationList all(*connection->allocator);
  lm.getAllLocations(index, all);
  EXPECT_EQ(all.size(), 2u);
  // The master is found through the flag on its line, here the one with volume 1.
  EXPECT_EQ(lm.getMasterSiteVolumeID(index).volumeId(), 1u);
  ASSERT_EQ(connection->updateTopology(*pc, reply.segment(), count, nullptr), VELQOR_OK);
  EXPECT_EQ(static_cast<std::uint32_t>(connection->m_systemIndex), index);
}

// A reconnect is forced when the change switches connection distribution on or off. Connection and
// All both include it, so moving between them forces nothing, and neither does Off to Statement.
TEST_F(ConnectionTopologyTest, DistributionModeChangeForcesReconnectOnlyWhenConnectionDistributionFlips) {
  constexpr auto Off = DistributionMode::Off;
  constexpr auto Conn = DistributionMode::Connection;
  constexpr auto Stmt = DistributionMode::Statement;
  constexpr auto All = DistributionMode::All;
  struct Case {
    DistributionMode from, to;
    // From Off to Connection, 3 index servers force a reconnect and 1 does not, as there is no
    // other server to spread connections to. A count of 0 does force it, so it must not be handled
    // like 1.
    int indexServers;
    bool forced;
  } cases[] = {
      {Off, Conn, 3, true},  {Conn, All, 3, false}, {Stmt, All, 3, true}, {All, Stmt, 3, true},
      {Off, Stmt, 3, false}, {Off, Conn, 1, false}, {Off, Conn, 0, true}, {Conn, Conn, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.from) * 10 + static_cast<int>(c.to));
    // Removes what the previous row wrote, so that DISTRIBUTION can only be present if this row's
    // call stored it.
    connection->m_connectProperties.clear();
    connection->m_distributionMode = c.from;
    bool forced = false;
    connection->updateDistributionMode(c.to, c.indexServers, forced);
    EXPECT_EQ(forced, c.forced);
    EXPECT_EQ(connection->m_distributionMode, c.to);
    // The property is written on a real change only. The start mode was put straight into the
    // member, so Connection to Connection leaves the property absent.
    EXPECT_STREQ(property("DISTRIBUTION"),
                 c.from == c.to ? "<absent>" : ConnectProperties::DistributionModeToString(c.to));
  }
}

// The text must have exactly five fields, the last with ten digits. With "00" as second field the
// third is the revision, so "012" gives 12; "4.50.000" gives 5000 and "2.90.045" gives 4500. An
// empty first field reads as major 0, two digits are accepted there and three are refused.
TEST_F(ConnectionTopologyTest, ServerVersionString) {
  struct Case {
    const char* text;
    bool parsed;
    std::uint32_t major, revision, patch;
    // Needs 64 bits: the ten digits can go up to 9999999999, which is more than the 4294967295 an
    // unsigned 32-bit value can hold.
    std::uint64_t build;
  } cases[] = {
      {"3.00.012.00.1615432668", true, 3, 12, 0, 1615432668},
      {"4.50.000.00.1234567890", true, 4, 5000, 0, 1234567890},
      {"2.91.000.07.1234567890", true, 2, 5000, 7, 1234567890},
      {"2.90.045.00.1234567890", true, 2, 4500, 0, 1234567890},
      {".00.080.00.1700000000", true, 0, 80, 0, 1700000000},
      {"12.00.080.00.9999999999", true, 12, 80, 0, 9999999999ull},
      {"3.0.012.00.1615432668", false, 0, 0, 0, 0},    // one-digit second field
      {"3.00.012.00.161543266", false, 0, 0, 0, 0},    // nine-digit last field
      {"3.00.012.00.161543266x", false, 0, 0, 0, 0},   // trailing letter
      {"3.00.012.00.1615432668.", false, 0, 0, 0, 0},  // a fifth "."
      {"123.00.012.00.1615432668", false, 0, 0, 0, 0},
      {"3.00.012.00.", false, 0, 0, 0, 0},
      {"3.00.012.00", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Non-zero start values prove that a refused text sets the results to 0 instead of leaving
    // them as they were, even when its first fields could be read.
    std::uint32_t major = 9, revision = 9, patch = 9;
    std::uint64_t build = 9;
    EXPECT_EQ(Connection::parseServerFullVersionString(reinterpret_cast<const unsigned char*>(c.text),
                                                       std::strlen(c.text), major, revision, patch, build),
              c.parsed);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(revision, c.revision);
    EXPECT_EQ(patch, c.patch);
    EXPECT_EQ(build, c.build);
  }
  std::uint32_t major = 9, revision = 9, patch = 9;
  std::uint64_t build = 9;
  // A null pointer is refused although the length claims five characters, so the pointer has to be
  // checked before the text is read.
  EXPECT_FALSE(Connection::parseServerFullVersionString(nullptr, 5, major, revision, patch, build));
  // Results left untouched would add up to 36, so 0 shows that they were cleared here as well.
  EXPECT_EQ(major + revision + patch + build, 0u);
}

// A variable that comes back in a reply is already known to the session that carried it. The
// change must therefore be queued for the other sessions and for those opened later, but not for
// the carrier.
TEST_F(ConnectionTopologyTest, ReplyVariablesReachEveryOtherSessionAndLaterSessions) {
  auto carrier = session("db1", 30015);
  // Must exist before the update so that its delta can receive the change; nothing else is done to
  // tie the two sessions together.
  auto other = session("db2", 30015);
  TopologyReply reply;
  reply.addVariables({{"APP", "one"}, {"GONE", nullptr}});
  EXPECT_EQ(connection->updateSessionVariableCache(*carrier, reply.segment(), connection->m_error), VELQOR_OK);
  EXPECT_FALSE(carrier->getVariableCacheDelta()->hasChanges());
  // The second entry belongs to the connection itself rather than to a session, and passes the
  // changes on to sessions that are opened later.
  const SessionVariableCacheDelta* learners[] = {other->getVariableCacheDelta(),
                                                 connection->m_sessionVariableDelta.get()};
  for (const SessionVariableCacheDelta* delta : learners) {
    const auto& changes = delta->getVariablesChanged();
    // The unset variable counts as a change too. It has to stay in the map with isSet false, or
    // the other sessions would keep their old value.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes.find(mion::string("APP", *connection->allocator))->second.isSet);
    EXPECT_FALSE(changes.find(mion::string("GONE", *connection->allocator))->second.isSet);
  }

  // The current schema goes out under its variable name to the others only.
  other->getVariableCacheDelta()->clearVariablesChanged();
  connection->m_currentschema.set("MYSCHEMA", -3, kAscii);
  EXPECT_EQ(connection->setCurrentSchemaInSessionVariableCache(*carrier, connection->m_error), VELQOR_OK);
  const auto& changes = other->getVariableCacheDelta()->getVariablesChanged();
  ASSERT_EQ(changes.size(), 1u);
  const auto schema = changes.find(mion::string("_SYS_DEFAULT_SCHEMA", *connection->allocator));
  ASSERT_NE(schema, changes.end());
  // Built from pointer and size, so the comparison does not depend on a terminator after the
  // value.
  EXPECT_EQ(std::string(schema->second.value.data(), schema->second.value.size()), "MYSCHEMA");
  EXPECT_FALSE(carrier->getVariableCacheDelta()->hasChanges());
}

// Adds a real logon to the fixture, so the topology and version under test are those a TestServer
// sends during connect, not hand-built replies.
class ConnectionTopologyServerTest : public ConnectionTopologyTest {
 protected:
  // Kept outside the connection and passed to each connect, so settings made by a test also apply
  // when it connects a second time.
  VELQOR::ConnectProperties properties{*connection->allocator};
  VELQOR_Retcode connect(const std::string& hosts) {
    return connection->connect(hosts.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3, kAscii, properties,
                               false, nullptr);
  }
  // Dereferences the result of the lookup without a check, so call it only after a successful
  // connect and before close.
  PhysicalConnection& anchor() {
    return *connection->m_physicalConnections.findConnection(connection->getAnchorConnectionId());
  }
};

// A logon registers the system with the environment's topology store, so the
// next connection of the environment knows every server process at once.
TEST_F(ConnectionTopologyServerTest, LogonRegistersTheSystemAndItsServers) {
  TestServer::Options options;
  options.ports = 3;
  TestServer server(options);
  // ALL includes connection distribution, which is what sends the topology to the environment's
  // store and gives the connection a system index.
  properties.put("DISTRIBUTION", "ALL");
  // Connects through the second of the three ports on purpose. The session must then sit on volume
  // 2, which is not the master, while the store still reports volume 1 as master.
  const std::string first = std::string(server.host()) + ":" + std::to_string(server.port(1));
  ASSERT_EQ(connect(first), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(connection->m_distributionMode, DistributionMode::All);
  EXPECT_FALSE(connection->m_ignoreTopology);
  const auto index = static_cast<std::uint32_t>(connection->m_systemIndex);
  ASSERT_NE(index, 0u);
  EXPECT_EQ(connection->m_systemInfo.locations.size(), 3u);
  EXPECT_EQ(connection->m_locationsPerSite, 3);
  const Location& own = *anchor().getLocation();
  EXPECT_EQ(own.hostPort.port, server.port(1));
  EXPECT_EQ(own.siteVolumeId.volumeId(), 2u);
  EXPECT_FALSE(own.isMaster);

  LocationList all(*connection->allocator);
  environment.getLocationManager().getAllLocations(index, all);
  EXPECT_EQ(all.size(), 3u);
  EXPECT_EQ(environment.getLocationManager().getMasterSiteVolumeID(index).volumeId(), 1u);

  // A second connection of the environment to the same host finds the system
  // and gets every server process of it as a candidate.
  Connection* second = environment.getConnection();
  ASSERT_EQ(second->connect(first.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3, kAscii, properties,
                            false, nullptr),
            VELQOR_OK)
      << second->m_error.getErrorText();
  EXPECT_EQ(static_cast<std::uint32_t>(second->m_systemIndex), index);
  // TearDown only knows the fixture's connection, so this one has to be given back here.
  environment.releaseConnection(second);
}

// With statement distribution (the default) the topology is kept by the
// connection alone; the server's version string is taken over.
TEST_F(ConnectionTopologyServerTest, DefaultDistributionKeepsTheTopologyInTheConnection) {
  // Default options give a server with a single process, hence one location, and that one is the
  // master.
  TestServer server;
  ASSERT_EQ(connect(std::string(server.host()) + ":" + std::to_string(server.port())), VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_EQ(connection->m_systemIndex, 0);
  EXPECT_EQ(connection->m_systemInfo.locations.size(), 1u);
  EXPECT_TRUE(anchor().getLocation()->isMaster);
  EXPECT_EQ(connection->m_serverVersion.major, 2u);
  EXPECT_EQ(connection->m_serverVersion.revision, 80u);
  EXPECT_EQ(connection->m_serverVersion.build, 1700000000u);
  EXPECT_FALSE(connection->m_oldServerVersion);
  EXPECT_EQ(connection->close(), VELQOR_OK);
  // The topology held by the connection belongs to the logon and is dropped by close.
  EXPECT_TRUE(connection->m_systemInfo.locations.empty());
}

// Behind port forwarding the server names another port for the session than
// the one the client reached: the topology is useless, the session is not.
TEST_F(ConnectionTopologyServerTest, PortForwardingSwitchesTopologyOff) {
  TestServer::Options options;
  options.ports = 2;
  // Makes the server report port 4711 for the session, which cannot match the port the client
  // really connected to.
  options.faults = {"forwarded_port port=4711 times=0"};
  TestServer server(options);
  const std::string host = std::string(server.host()) + ":" + std::to_string(server.port());
  // Asks for full distribution so that the fall back to Off below is visible.
  properties.put("DISTRIBUTION", "ALL");
  ASSERT_EQ(connect(host), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_TRUE(connection->m_ignoreTopology);
  EXPECT_STREQ(property("IGNORETOPOLOGY"), "1");
  EXPECT_EQ(connection->m_distributionMode, DistributionMode::Off);
  EXPECT_EQ(connection->m_systemIndex, 0);
  EXPECT_TRUE(connection->m_systemInfo.locations.empty());
  // The session keeps the address it was opened with; the reported 4711 must not replace it.
  EXPECT_EQ(anchor().getLocation()->hostPort.port, server.port());
  EXPECT_EQ(connection->close(), VELQOR_OK);

  // Asking for a site type makes the useless topology an error.
  environment.releaseConnection(connection);
  // A new connection is needed because the ignore flag set above is sticky and would stop the
  // topology from being looked at again.
  connection = environment.getConnection();
  properties.put("SITETYPE", "PRIMARY");
  EXPECT_EQ(connect(host), VELQOR_NOT_OK);
  // The error is raised while connecting, so the session already opened has to be closed again
  // instead of being left half usable.
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(connection->m_error.getErrorCode(), -10725) << connection->m_error.getErrorText();
  EXPECT_STREQ(connection->m_error.getErrorText(), "You cannot specify siteType along with: PORT FORWARDING");
}

}  // namespace
