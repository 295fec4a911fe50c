// The sessions of a logical connection: lookups by volume and site type with
// and without the multi-site fallback, abandoned sessions, the anchor, the
// per-session flags and the removal of hint-routed sessions.
#include "Interfaces/VELQOR/Connection/PhysicalConnectionSet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/VELQOR/Connection/PhysicalConnectionFixture.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace physical_test;

constexpr auto kNone = SiteType::None;
constexpr auto kPrimary = SiteType::Primary;
constexpr auto kSecondary = SiteType::Secondary;

// A set of sessions that are built but never opened, so these tests need no server. The set keeps
// a pointer to the owner, which is therefore declared before it.
struct Sessions {
  LocationManager manager{*GetClientRuntime()};
  Error error{alloc()};
  Owner owner;
  PhysicalConnectionSet set{runtimeItem(), &owner};

  // Derives host and port from the id, so each session can be recognised in output: id 1 becomes
  // host1:30001. The site/volume id and the site type are passed separately and should agree, for
  // example 0x02000001 with the secondary site.
  mion::shared_ptr<PhysicalConnection> make(int id, std::uint32_t siteVolume, SiteType site, bool hintRouted = false) {
    TopologyUpdateRecord r;
    // Kept in a named variable because the record only points at the text; a temporary would be
    // gone before the Location is built from it.
    const std::string host = "host" + std::to_string(id);
    r.host = host.c_str();
    r.hostLength = static_cast<std::uint32_t>(host.size());
    r.port = 30000 + id;
    r.siteVolumeId = siteVolume;
    r.siteType = site;
    mion::smart_ptr<Location> where;
    new (mion::smartptr_mem_ref(where), alloc()) Location(r, alloc());
    mion::shared_ptr<PhysicalConnection> c;
    new (mion::sharedptr_mem_ref(c), alloc()) PhysicalConnection(
        id, runtimeItem(), manager, where, mion::shared_ptr<SessionVariableCacheDelta>(), hintRouted, error);
    return c;
  }
};

TEST(PhysicalConnectionSetTest, EmptySet) {
  Sessions s;
  EXPECT_FALSE(s.set.isConnected());
  EXPECT_FALSE(s.set.isCompressed());
  // Session ids start at 1, so 0 means that no session was found.
  EXPECT_EQ(s.set.getConnectionBySiteTypeVolumeID(SiteTypeVolumeID{1, kNone}, false), 0);
  EncodedString anchor("unchanged", VELQOR_StringEncodingType::Ascii, alloc(), false);
  s.set.getAnchorConnectionLocationString(anchor);
  // Without an anchor the output string is left as it was, not emptied.
  EXPECT_STREQ(anchor.buffer(), "unchanged");
  mion::basic_stringstream<char> out(alloc());
  s.set.distTrace(out);
  EXPECT_STREQ(out.str().c_str(),
               " PHYSICAL CONNECTION SET TRACE\n  ANCHOR CONNECTION ID: 0\n  ANCHOR VOLUME ID    : [NOT VALID]\n"
               "  # PHYSICAL CONNS    : 0\n");
}

TEST(PhysicalConnectionSetTest, LookupsByVolumeAndSiteType) {
  Sessions s;
  // Adding the anchor records both its id and its site/volume id in the set, besides entering it
  // like any other session.
  s.set.addAnchorConnection(s.make(1, 0x01000001, kPrimary));  // volume 1 primary
  s.set.addConnection(s.make(2, 0x02000001, kSecondary));      // volume 1 secondary
  s.set.addConnection(s.make(3, 0x00000002, kNone));           // volume 2 without site
  s.set.addConnection(s.make(4, 0x02000003, kSecondary));      // volume 3 secondary only
  EXPECT_EQ(s.set.m_anchorConnectionId, 1);
  EXPECT_EQ(s.set.m_anchorSiteVolumeId.value, 0x01000001u);

  // With the last argument false, a volume is found even if the site type differs: volume 2
  // secondary gives session 3, which has no site, and volume 3 without a type gives the secondary
  // session 4. With true the match is tighter. Primary still accepts the entry without a site, but
  // a secondary request does not, and volume 3, known only on the secondary site, is not offered
  // for None or Primary.
  struct Case {
    std::uint32_t volume;
    SiteType site;
    bool fallback;
    int expected;
  } const cases[] = {
      {1, kPrimary, false, 1}, {1, kSecondary, false, 2}, {1, kNone, false, 1},      {1, kNone, true, 1},
      {2, kPrimary, true, 3},  {2, kSecondary, true, 0},  {2, kSecondary, false, 3}, {3, kNone, false, 4},
      {3, kNone, true, 0},     {3, kPrimary, true, 0},    {9, kPrimary, false, 0},   {9, kPrimary, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.set.getConnectionBySiteTypeVolumeID(SiteTypeVolumeID{c.volume, c.site}, c.fallback), c.expected)
        << "volume " << c.volume << " site " << static_cast<int>(c.site) << " fallback " << c.fallback;
  }

  EncodedString anchor(alloc(), false);
  s.set.getAnchorConnectionLocationString(anchor);
  EXPECT_STREQ(anchor.buffer(), "host1:30001");
}

TEST(PhysicalConnectionSetTest, ANewSessionForAVolumeAbandonsTheEarlierOne) {
  Sessions s;
  // The test holds its own reference so it can still read the session's flag after a later one has
  // taken over the volume.
  const auto first = s.make(1, 0x01000001, kPrimary);
  s.set.addAnchorConnection(first);
  // Same volume and same site type as the anchor. The volume entry now leads to session 2, while
  // session 1 is flagged and otherwise left in place.
  s.set.addConnection(s.make(2, 0x01000001, kPrimary));
  EXPECT_TRUE(first->m_abandoned);
  EXPECT_EQ(s.set.size(), 2u) << "the abandoned session stays in the set";
  EXPECT_EQ(s.set.getConnectionBySiteTypeVolumeID(SiteTypeVolumeID{1, kPrimary}, false), 2);
  mion::basic_stringstream<char> out(alloc());
  s.set.distTrace(out);
  // Only the marker is searched for, as the rest of the trace is of no interest here.
  EXPECT_NE(std::string(out.str().c_str()).find("  [ABANDONED]\n"), std::string::npos);

  // A volume entry whose session is gone reads as none, without the fallback.
  s.set.removeConnection(2);
  // Session 1 serves the same volume and is still in the set, but an abandoned session does not
  // come back into use once its successor is removed.
  EXPECT_EQ(s.set.getConnectionBySiteTypeVolumeID(SiteTypeVolumeID{1, kPrimary}, true), 0);
  EXPECT_EQ(s.set.getConnectionBySiteTypeVolumeID(SiteTypeVolumeID{1, kPrimary}, false), 0);

  // A second anchor replaces the first.
  s.set.addAnchorConnection(s.make(3, 0x01000004, kPrimary));
  EXPECT_EQ(s.set.m_anchorConnectionId, 3);
}

TEST(PhysicalConnectionSetTest, FlagsReachEverySession) {
  Sessions s;
  const auto a = s.make(1, 0x01000001, kPrimary);
  const auto b = s.make(2, 0x01000002, kPrimary);
  s.set.addAnchorConnection(a);
  s.set.addConnection(b);
  // Cleared by hand so that the signal below is what sets the flags, whatever value a new session
  // starts with.
  a->primarySessionChanged = b->primarySessionChanged = false;
  EXPECT_FALSE(a->clientInfoChanged);
  s.set.signalChangeOfClientInfo();
  EXPECT_TRUE(a->clientInfoChanged && b->clientInfoChanged);
  s.set.signalChangeOfPrimarySession();
  EXPECT_TRUE(a->primarySessionChanged && b->primarySessionChanged);
  // A changed client-info value reaches every session again; the test-all switch does not.
  a->clientInfoChanged = b->clientInfoChanged = false;
  ClientInfo info(alloc());
  // Binding tells the client info which sessions to notify. It comes before setProperty so that a
  // changed value can be passed on to them.
  info.bindPhysicalConnections(&s.set);
  info.setProperty("TEST_ALL_VELQOR_PCONN", "1", VELQOR_StringEncodingType::Ascii);
  EXPECT_FALSE(a->clientInfoChanged || b->clientInfoChanged);
  info.setProperty("APPLICATION", "app", VELQOR_StringEncodingType::Ascii);
  EXPECT_TRUE(a->clientInfoChanged && b->clientInfoChanged);
  // One compressed session is enough for the whole set to count as compressed, even if it is not
  // the anchor.
  b->enableCompression();
  EXPECT_TRUE(s.set.isCompressed());
  EXPECT_FALSE(s.set.isConnected()) << "nothing was opened";
}

// Only session 2 was created as hint-routed, so it alone is closed and two of the three sessions
// remain. A lookup of its volume gives 0 in both cases, either because the volume entry was erased
// or because the entry leads to a session that no longer exists.
TEST(PhysicalConnectionSetTest, ClosingHintRoutedSessions) {
  struct Case {
    SiteType anchorSite;
    int secondaryAfter;  // lookup of the secondary volume afterwards
  } const cases[] = {{kPrimary, 0}, {kSecondary, 0}};
  for (const Case& c : cases) {
    Sessions s;
    // The site byte of the id follows the chosen site type, so the anchor's identifier and type
    // agree: 0x01 for primary, 0x02 for secondary.
    s.set.addAnchorConnection(s.make(1, c.anchorSite == kPrimary ? 0x01000001u : 0x02000001u, c.anchorSite));
    s.set.addConnection(s.make(2, 0x02000002, kSecondary, true));
    s.set.addConnection(s.make(3, 0x01000003, kPrimary));
    s.set.closeAllHintRouted();
    EXPECT_EQ(s.set.size(), 2u);
    EXPECT_EQ(s.set.findConnection(2), nullptr);
    EXPECT_EQ(s.set.getConnectionBySiteTypeVolumeID(SiteTypeVolumeID{2, kSecondary}, false), c.secondaryAfter);
    // With the anchor on the secondary site its entries stay in the volume map.
    EXPECT_EQ(s.set.m_volumeMap.find(SiteTypeVolumeID{2, kSecondary}) != s.set.m_volumeMap.end(),
              c.anchorSite == kSecondary);
    // Closing everything also resets the anchor id to 0 and empties the volume map, including an
    // entry left over from the step before.
    s.set.closeAll();
    EXPECT_EQ(s.set.size(), 0u);
    EXPECT_EQ(s.set.m_anchorConnectionId, 0);
    EXPECT_TRUE(s.set.m_volumeMap.empty());
  }
}

TEST(PhysicalConnectionSetTest, TheEntryFoundLastFollowsEveryChange) {
  // Each change of the set, made after the session was found, shows in the
  // next look-up (a kept entry of a removed session would be read freed).
  using Change = void (*)(Sessions&);
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to a plain function pointer and get the session
    // set as their argument.
    Change change;
    bool present;   // session 2 still found afterwards
    bool replaced;  // by the session of volume 5
  } const cases[] = {
      {"replaced under its id", [](Sessions& s) { s.set.addConnection(s.make(2, 0x01000005, kPrimary)); }, true, true},
      {"removed", [](Sessions& s) { s.set.removeConnection(2); }, false, false},
      {"another removed", [](Sessions& s) { s.set.removeConnection(3); }, true, false},
      {"closed as hint-routed", [](Sessions& s) { s.set.closeAllHintRouted(); }, false, false},
      {"all closed", [](Sessions& s) { s.set.closeAll(); }, false, false},
  };
  for (const Case& c : cases) {
    // Every change alters or empties the set, so each case starts from three new sessions.
    Sessions s;
    s.set.addAnchorConnection(s.make(1, 0x01000001, kPrimary));
    // Session 2 is the one being looked up. It is hint-routed so that closing the hint-routed
    // sessions removes it, while session 3 is there to be removed in its stead.
    s.set.addConnection(s.make(2, 0x02000002, kSecondary, true));
    s.set.addConnection(s.make(3, 0x01000003, kPrimary));
    const auto* entry = s.set.findEntry(2);
    ASSERT_NE(entry, nullptr) << c.name;
    // Kept only to compare addresses. A replacement is built while the set still holds the old
    // session, so the two cannot end up at the same address.
    const PhysicalConnection* before = entry->get();
    EXPECT_EQ(s.set.findEntry(2), entry) << c.name << ": the same entry again";
    EXPECT_EQ(s.set.findEntry(3)->get(), s.set.findConnection(3)) << c.name;
    // Looking up session 3 in between made it the last one found. Asking for 2 again puts its
    // entry back in that place just before the change, which is the state the test is about.
    ASSERT_EQ(s.set.findEntry(2), entry) << c.name << ": after another session's look-up";
    c.change(s);
    const auto* after = s.set.findEntry(2);
    ASSERT_EQ(after != nullptr, c.present) << c.name;
    if (after == nullptr) continue;
    // Both ways of looking up must agree after the change.
    EXPECT_EQ(after->get(), s.set.findConnection(2)) << c.name;
    if (c.replaced) {
      EXPECT_NE(after->get(), before) << c.name;
      // Volume 5 comes from the identifier 0x01000005 of the new session; the old one had volume
      // 2.
      EXPECT_EQ((*after)->getLocation()->siteVolumeId.volumeId(), 5u) << c.name;
    } else {
      EXPECT_EQ(after->get(), before) << c.name;
    }
  }
}

}  // namespace
