/*
 * Checks that a partitioning tree built from PARTITION INFO parts reads their bytes correctly and
 * routes a row's bound parameters to the right volume. PartitionInfoBytes assembles the bytes of
 * one part, the fixture's add() wraps them in a PartBuffer and hands them to the tree together
 * with FakeHost, and route() then asks the tree for a volume. FakeHost supplies parameter
 * metadata, site types and a scripted random sequence, so that results depending on chance can be
 * repeated. Parts for sub-nodes have to be added after their root and in order, because the tree
 * places them by arrival. The last test leaves the tree out and asks RangeStep and boundBelow
 * directly.
 */
#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "common/PacketTestSupport.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

namespace L = PartitionTypeLetter;
using test_support::PartBuffer;

// A PARTITION INFO payload as the server lays it out.
class PartitionInfoBytes {
 public:
  // Starts with the 16-byte header alone: the method in byte 0 and three entry counts at offset 4
  // (ranges), 8 (parameters) and 12 (assignments). The builder methods raise these counts as they
  // add entries.
  PartitionInfoBytes(std::uint8_t method) : m_bytes(16, 0) { m_bytes[0] = method; }
  // Parameter entries take 8 bytes and sit directly behind the header, so a new one is inserted
  // behind the earlier parameters, even if assignments or ranges were added before it. The count
  // is raised first and then gives the position: the second parameter goes to 16 + 8 * (2 - 1) =
  // 24.
  PartitionInfoBytes& parameter(int index, unsigned char letter, unsigned char comparison = 2,
                                unsigned char function = 0) {
    put32(8, get32(8) + 1);
    // The zeros in bytes 0 to 3 are overwritten with the index, which is not checked here, so a
    // test can also send 0 or an index above the parameter count.
    unsigned char entry[8] = {0, 0, 0, 0, function, letter, comparison, 0};
    std::memcpy(entry, &index, 4);
    m_bytes.insert(m_bytes.begin() + 16 + 8 * (get32(8) - 1), entry, entry + 8);
    return *this;
  }
  // One volume word (0: a sub-node) or, with several, the counted form.
  PartitionInfoBytes& assignment(std::uint32_t part, std::vector<std::uint32_t> volumes, bool counted = false) {
    put32(12, get32(12) + 1);
    const std::size_t start = m_bytes.size();
    append32(part);
    appendVolumes(volumes, counted);
    pad(start);
    return *this;
  }
  // lower/upper null: NULL fields.
  PartitionInfoBytes& range(std::vector<std::uint32_t> volumes, bool isRange, const char* lower, const char* upper) {
    put32(4, get32(4) + 1);
    const std::size_t start = m_bytes.size();
    // Several volumes must use the counted form, because an uncounted word is read as the one
    // volume of the entry.
    appendVolumes(volumes, volumes.size() > 1);
    m_bytes.push_back(isRange ? 1 : 0);
    for (const char* field : {lower, upper}) {
      if (field == nullptr) {
        m_bytes.push_back(255);
      } else {
        // The length has to fit the one-byte prefix and stay below the values with a meaning of
        // their own, such as 247 and 255. Longer fields or special prefixes go through rawRange().
        m_bytes.push_back(static_cast<unsigned char>(std::strlen(field)));
        m_bytes.insert(m_bytes.end(), field, field + std::strlen(field));
      }
    }
    pad(start);
    return *this;
  }
  // A range entry whose two fields are given as they go on the wire, prefixes included.
  PartitionInfoBytes& rawRange(std::uint32_t volume, bool isRange, const std::string& fields) {
    put32(4, get32(4) + 1);
    const std::size_t start = m_bytes.size();
    append32(volume);
    m_bytes.push_back(isRange ? 1 : 0);
    m_bytes.insert(m_bytes.end(), fields.begin(), fields.end());
    pad(start);
    return *this;
  }
  // Announces more entries than the part holds.
  PartitionInfoBytes& announce(std::size_t countAt, int count) {
    // Overwrites the count and adds no entry. Call it last, since the other builder methods would
    // count on from the announced number.
    put32(countAt, count);
    return *this;
  }
  std::vector<unsigned char>& bytes() { return m_bytes; }

 private:
  int get32(std::size_t at) const {
    int v;
    std::memcpy(&v, &m_bytes[at], 4);
    return v;
  }
  void put32(std::size_t at, int v) { std::memcpy(&m_bytes[at], &v, 4); }
  void append32(std::uint32_t v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    m_bytes.insert(m_bytes.end(), b, b + 4);
  }
  void appendVolumes(const std::vector<std::uint32_t>& volumes, bool counted) {
    if (!counted && volumes.size() == 1) {
      append32(volumes[0]);
      return;
    }
    // Bit 31 marks the word as a count: two volumes become 0x80000002 and two volume words. A
    // volume on site 0x81 has this bit set itself, so even alone it must be sent as 0x80000001
    // followed by its word, or it would be taken for a count.
    append32(0x80000000u | std::uint32_t(volumes.size()));
    for (std::uint32_t v : volumes) append32(v);
  }
  // Fills an entry with zeros to a multiple of 8 bytes, measured from its own start. A range with
  // one volume and the texts "0" and "10" takes 4 + 1 + 2 + 3 = 10 bytes and gets 6 more.
  void pad(std::size_t start) {
    while ((m_bytes.size() - start) % 8 != 0) m_bytes.push_back(0);
  }
  std::vector<unsigned char> m_bytes;
};

// Stands in for the statement the tree asks about its surroundings. The public members are the
// knobs: a test changes them before the call that should see the change.
class FakeHost : public PartitionTreeHost {
 public:
  int getParameterCount() const override { return int(metadata.size()); }
  // Parameter indexes count from 1, so index 1 is metadata[0]; 0 and anything above the count give
  // null.
  const Conversion::ValueMetaData* getPartitionParameter(unsigned index) const override {
    return index >= 1 && index <= metadata.size() ? &metadata[index - 1] : nullptr;
  }
  SiteType getSiteType(std::uint8_t siteId) override {
    auto it = siteTypes.find(siteId);
    return it == siteTypes.end() ? SiteType::None : it->second;
  }
  std::uint32_t nextRandom() override {
    // Hands out the scripted numbers front to back and then 0 forever, so a test that scripts
    // nothing still runs the same way each time.
    const std::uint32_t v = randoms.empty() ? 0 : randoms.front();
    if (!randoms.empty()) randoms.erase(randoms.begin());
    return v;
  }
  Ostream* distributionTrace() override { return nullptr; }
  Ostream* distributionDetailTrace() override { return detail; }

  std::vector<Conversion::ValueMetaData> metadata = std::vector<Conversion::ValueMetaData>(3);
  // Site 0 is missing on purpose: volume words without a site byte resolve to SiteType::None,
  // which is also the default of volume() in the fixture.
  std::map<std::uint8_t, SiteType> siteTypes{{1, SiteType::Primary}, {0x81, SiteType::Secondary}};
  std::vector<std::uint32_t> randoms;
  Ostream* detail = nullptr;
};

// Each test gets a fresh fixture and so an empty tree. Tests that loop over cases share one tree
// and must call clearLocation() first, or the next root would be taken as a further part of the
// old tree.
class PartitionTreeTest : public ::testing::Test {
 protected:
  // The buffer is kept in the fixture, so the bytes behind the part outlive this call and stay
  // valid for the rest of the test.
  void add(PartitionInfoBytes& info) {
    auto& bytes = info.bytes();
    buffers.emplace_back(new PartBuffer(unsigned(bytes.size()), Communication::Protocol::PartKindEnum::PartitionInfo));
    buffers.back()->setData(bytes.data(), unsigned(bytes.size()), 1);
    tree.addPartingNode(Communication::Protocol::PartitionInformationPart(buffers.back()->raw()), host);
  }
  static SiteTypeVolumeID volume(std::uint32_t id, SiteType type = SiteType::None) { return {id, type}; }

  // Both results are reset first, so a value left from an earlier call cannot pass for a new one.
  // The fixture's text serves as working space and is reused from call to call.
  VELQOR_Retcode route(std::vector<Parameter>& bindings, SiteTypeVolumeID& id, bool& localOnly, std::int64_t row = 0) {
    id = SiteTypeVolumeID{};
    localOnly = false;
    RoutingRow r;
    r.bindings = bindings.data();
    r.bindingCount = bindings.size();
    r.row = row;
    return tree.computeSiteTypeVolumeID(id, r, text, localOnly);
  }

  FakeHost host;
  PartingTree tree{mion::allocator::global_allocator()};
  RoutingText text{mion::allocator::global_allocator()};
  std::vector<std::unique_ptr<PartBuffer>> buffers;
};

TEST_F(PartitionTreeTest, HashNodeReadsSingleAndCountedVolumeLists) {
  PartitionInfoBytes info(2);
  info.parameter(1, L::Int).parameter(2, L::String);
  info.assignment(1, {0x01000005});
  info.assignment(2, {0x01000006, 0x01000007});
  // Site 0x81 has bit 31 set: it travels in the counted form with one word.
  info.assignment(3, {0x81000008}, true);
  info.assignment(1, {0x01000009});  // the same part again: the first entry stays
  add(info);

  ASSERT_TRUE(tree.isComplete());
  const PartingNode& root = tree.nodes()[0];
  EXPECT_EQ(root.method, 2);
  ASSERT_EQ(root.params.size(), 2u);
  EXPECT_EQ(root.params[1].info.columnType, L::String);
  ASSERT_EQ(root.hashSteps.size(), 3u);
  // The top byte of a volume word is the site and the lower 24 bits are the volume: 0x01000005 is
  // volume 5 on site 1, which FakeHost calls Primary.
  EXPECT_EQ(root.hashSteps.find(1)->second.volumes[0], volume(5, SiteType::Primary));
  EXPECT_EQ(root.hashSteps.find(2)->second.volumes.size(), 2u);
  ASSERT_EQ(root.hashSteps.find(3)->second.volumes.size(), 1u);
  EXPECT_EQ(root.hashSteps.find(3)->second.volumes[0], volume(8, SiteType::Secondary));
  // Every volume met is a table location, the dropped duplicate's included.
  EXPECT_EQ(tree.locations().size(), 5u);
}

TEST_F(PartitionTreeTest, SubNodesCompleteTheTreeInReplyOrder) {
  PartitionInfoBytes root(2);
  // The volume word 0 in both assignments asks for a sub-node each, so the tree is complete with
  // three nodes: the root and two more.
  root.parameter(1, L::Int).assignment(1, {0}).assignment(2, {0});
  add(root);
  EXPECT_FALSE(tree.isComplete());
  EXPECT_EQ(tree.subNodeCount(), 2u);
  PartitionInfoBytes first(3);
  first.parameter(2, L::Int, 2).range({0x00000001}, true, "0", "10").range({0x00000002}, true, nullptr, nullptr);
  add(first);
  EXPECT_FALSE(tree.isComplete());
  PartitionInfoBytes second(1);
  // A round robin node is accepted below a hash root as long as its own assignment names a volume.
  second.assignment(1, {0x00000003});
  add(second);
  EXPECT_TRUE(tree.isComplete());
  EXPECT_FALSE(tree.hasExcessivePartitionInformation());
  mion::basic_ostringstream<char> detail(mion::allocator::global_allocator());
  // The detail trace is switched on only now, so the stream holds nothing but the message about
  // the surplus part.
  host.detail = &detail;
  add(second);  // a fourth part is ignored
  EXPECT_STREQ(detail.str().c_str(), "ADD PARTITION INFORMATION - IGNORING EXCESSIVE PARTITIONING INFORMATION\n");
  EXPECT_EQ(tree.nodes().size(), 3u);
  EXPECT_TRUE(tree.hasExcessivePartitionInformation());
  // Nodes are numbered by arrival, the root being 0. Part 2 made the second sub-node reference and
  // therefore gets the third part, node 2.
  EXPECT_EQ(tree.nodes()[0].hashSteps.find(2)->second.subNodeIndex, 2u);
}

// A refused sub-node leaves the tree incomplete in one of two ways: a bad parameter index throws
// away the whole tree, root included, while the other refusals keep the root and drop just the new
// part.
TEST_F(PartitionTreeTest, RefusedParts) {
  struct Case {
    const char* name;
    PartitionInfoBytes info;
    bool emptiesTree;
  };
  std::vector<Case> cases;
  cases.push_back({"parameter index above the count", PartitionInfoBytes(2), true});
  // The entries are added to the stored copy through back(), which is looked up again after each
  // push_back because the vector may have moved its elements.
  cases.back().info.parameter(4, L::Int).assignment(1, {1});
  cases.push_back({"parameter index 0", PartitionInfoBytes(2), true});
  cases.back().info.parameter(0, L::Int).assignment(1, {1});
  cases.push_back({"unknown method", PartitionInfoBytes(6), false});
  cases.push_back({"round robin sub-node", PartitionInfoBytes(1), false});
  cases.back().info.assignment(1, {0});
  cases.push_back({"invalid hash volume", PartitionInfoBytes(2), false});
  // The word has site 0 and all 24 volume bits set, which a hash node does not accept as a volume.
  cases.back().info.parameter(1, L::Int).assignment(1, {0x00FFFFFF});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.clearLocation();
    PartitionInfoBytes root(2);
    // Part 1 needs a sub-node and part 2 has its volume, so the root waits for exactly one part,
    // the one under test.
    root.parameter(1, L::Int).assignment(1, {0}).assignment(2, {7});
    add(root);
    add(c.info);
    EXPECT_EQ(tree.nodes().size(), c.emptiesTree ? 0u : 1u);
    EXPECT_FALSE(tree.isComplete());
  }
  // A part shorter than 16 bytes has no method.
  tree.clearLocation();
  PartBuffer shortPart(8, Communication::Protocol::PartKindEnum::PartitionInfo);
  // The first byte alone would name the hash method, so an empty tree shows that the length is
  // checked before the method is used.
  const unsigned char two[8] = {2};
  shortPart.setData(two, 8, 1);
  tree.addPartingNode(Communication::Protocol::PartitionInformationPart(shortPart.raw()), host);
  EXPECT_TRUE(tree.isEmpty());
}

// A count is a claim: the entries behind the last one the part holds are not
// built one by one. The first missing entry reads as before (a sub-node
// reference), so the tree waits for a node it will not get and is not walked.
TEST_F(PartitionTreeTest, CountsBeyondThePartStopAtItsEnd) {
  const struct {
    const char* name;
    std::uint8_t method;
    std::size_t countAt;
  } cases[] = {{"range", 3, 4}, {"hash", 2, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tree.clearLocation();
    PartitionInfoBytes info(c.method);
    info.parameter(1, L::Int);
    if (c.method == 3) {
      info.range({5}, false, "1", "");
    } else {
      info.assignment(1, {5});
    }
    // Follows the one real entry, so the part claims a million entries and holds one.
    info.announce(c.countAt, 1000000);
    add(info);
    ASSERT_EQ(tree.nodes().size(), 1u);
    const PartingNode& node = tree.nodes()[0];
    // One step for the real entry and one for the first missing entry; the latter is the single
    // sub-node counted below and adds no location.
    EXPECT_EQ(c.method == 3 ? node.rangeSteps.size() : node.hashSteps.size(), 2u);
    EXPECT_EQ(tree.subNodeCount(), 1u);
    EXPECT_FALSE(tree.isComplete());
    EXPECT_EQ(tree.locations().size(), 1u);
  }
}

// Prefixes 248 to 254 are empty values and 247 with the length 0xFFFFFFFF is
// NULL: entries using them are read whole, and so are the entries behind them.
TEST_F(PartitionTreeTest, EmptyAndNullPrefixesKeepTheEntry) {
  for (int prefix = 248; prefix <= 254; ++prefix) {
    SCOPED_TRACE(prefix);
    tree.clearLocation();
    PartitionInfoBytes info(3);
    info.parameter(1, L::Int);
    // Both fields consist of their prefix byte alone. If the prefix were taken as a length,
    // reading would run past the entry and the volumes checked below would not come out.
    info.rawRange(7, false, std::string(1, char(prefix)) + std::string(1, char(prefix)));
    // Byte F7 is 247, the next four bytes are the length 0xFFFFFFFF, and the last byte, 255, is
    // the NULL upper field. Two NULL bounds on a range entry make it the rest range.
    info.rawRange(8, true, std::string("\xF7\xFF\xFF\xFF\xFF\xFF", 6));  // the rest range, NULL in four bytes
    info.range({9}, false, "5", "");
    add(info);
    ASSERT_TRUE(tree.isComplete());
    const auto& ranges = tree.nodes()[0].rangeSteps;
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_FALSE(ranges[0].hasSubNode);
    EXPECT_EQ(ranges[0].lowerBound.size(), 0u);
    EXPECT_EQ(ranges[0].volumes[0], volume(7));
    EXPECT_TRUE(ranges[1].isRest);
    EXPECT_EQ(ranges[2].volumes[0], volume(9));
  }
}

TEST_F(PartitionTreeTest, RandomAddShufflesWithEachNewVolume) {
  ShuffledSiteTypeVolumeIDs ids(mion::allocator::global_allocator());
  // There are two numbers for three volumes, as the first volume draws none. If it did, Y would
  // get 9 mod 2 = 1 and the order would differ.
  host.randoms = {4, 9};
  ids.randomAdd(volume(1), host);  // X
  ids.randomAdd(volume(2), host);  // Y: 4 mod 2 = 0
  ids.randomAdd(volume(3), host);  // Z: 9 mod 3 = 0
  ASSERT_EQ(ids.size(), 3u);
  // Each new volume goes to the end and trades places with the drawn position: X, then Y X, then Z
  // X Y. Inserting at the front instead would give Z Y X.
  EXPECT_EQ(ids[0], volume(3));
  EXPECT_EQ(ids[1], volume(1));
  EXPECT_EQ(ids[2], volume(2));
}

TEST_F(PartitionTreeTest, RangeEntriesAndFixedBounds) {
  // Has to be set before add(), because the bounds get their two places while the part is read:
  // "9" becomes 9.00 and "99.999" is cut to 99.99.
  host.metadata[0].fraction = 2;
  PartitionInfoBytes info(3);
  info.parameter(1, L::Fixed, 2);
  info.range({1}, true, "0", "9");
  info.range({2}, true, "9", "99.999");
  info.range({3}, false, "100", "ignored");
  info.range({4}, true, nullptr, nullptr);
  add(info);
  ASSERT_TRUE(tree.isComplete());
  const auto& ranges = tree.nodes()[0].rangeSteps;
  ASSERT_EQ(ranges.size(), 4u);
  auto str = [](const RoutingText& t) { return std::string(t.data(), t.size()); };
  // Bounds keep their point, so they order like the parameter texts.
  EXPECT_EQ(str(ranges[0].lowerBound), "0.00");
  EXPECT_EQ(str(ranges[0].upperBound), "9.00");
  EXPECT_EQ(str(ranges[1].upperBound), "99.99");
  EXPECT_EQ(str(ranges[2].lowerBound), "100.00");
  // A single value has no upper bound, so the text sent in that field is dropped.
  EXPECT_TRUE(str(ranges[2].upperBound).empty());
  EXPECT_TRUE(ranges[3].isRest);

  // Whole-number bounds contain their own values: 2.50 is in [0, 9), 9.00 in [9, 99.99), 100.00 is the single value.
  std::string value = "2.5";
  std::int64_t indicator = 3;
  std::vector<Parameter> bindings{Parameter(VELQOR_HOSTTYPE_ASCII, value.data(), &indicator, 3, nullptr, false)};
  SiteTypeVolumeID id;
  bool localOnly;
  EXPECT_EQ(route(bindings, id, localOnly), VELQOR_OK);
  EXPECT_EQ(id, volume(1));
  // The value 250.5 lies in none of the three bounded entries and so falls to the rest range with
  // volume 4.
  for (auto [text, expected] : {std::pair<const char*, std::uint32_t>{"9", 2}, {"100", 3}, {"250.5", 4}}) {
    value = text;
    indicator = std::int64_t(value.size());
    // The binding is rebuilt because assigning to the string may move its characters, and the
    // length changes as well.
    bindings[0] = Parameter(VELQOR_HOSTTYPE_ASCII, value.data(), &indicator, indicator, nullptr, false);
    EXPECT_EQ(route(bindings, id, localOnly), VELQOR_OK) << text;
    EXPECT_EQ(id, volume(expected)) << text;
  }
}

TEST_F(PartitionTreeTest, HashRoutingPicksThePartOfTheValueAndRotatesItsVolumes) {
  PartitionInfoBytes info(2);
  info.parameter(1, L::Int);
  // Parts 1 to 3 have one volume each, numbered 10 + part so the loop can derive the expected one.
  // Part 4 has two, which is why its rows are not local.
  info.assignment(1, {11}).assignment(2, {12}).assignment(3, {13}).assignment(4, {21, 22}, true);
  add(info);
  std::int32_t key = 0;
  std::vector<Parameter> bindings{Parameter(VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, nullptr, false)};
  SiteTypeVolumeID id;
  bool localOnly;
  int seen = 0;
  for (key = 0; key < 40; ++key) {
    const std::string digits = std::to_string(key);
    // Repeats the expected rule by hand: the hash of the decimal digits modulo the four parts,
    // plus 1 because parts count from 1.
    const std::uint32_t part = ValueHash::getHash(digits.data(), (long long)digits.size()) % 4 + 1;
    ASSERT_EQ(route(bindings, id, localOnly), VELQOR_OK);
    if (part <= 3) {
      EXPECT_EQ(id, volume(10 + part)) << key;
      EXPECT_TRUE(localOnly);
    } else {
      EXPECT_TRUE(id == volume(21) || id == volume(22));
      EXPECT_FALSE(localOnly);
      ++seen;
    }
  }
  // Makes sure that enough of the 40 keys reached the part with two volumes for its branch to mean
  // something.
  ASSERT_GT(seen, 5);
  // Two volumes: five rows in a row go to one, then five to the other.
  for (key = 0; ValueHash::getHash(std::to_string(key).data(), (long long)std::to_string(key).size()) % 4 != 3;) ++key;
  std::vector<SiteTypeVolumeID> order;
  for (int i = 0; i < 11; ++i) {
    ASSERT_EQ(route(bindings, id, localOnly), VELQOR_OK);
    order.push_back(id);
  }
  // Positions 5 to 9 form one run, 4 belongs to the run before it, and 10 is back on the volume of
  // 4.
  EXPECT_EQ(order[5], order[9]);
  EXPECT_NE(order[4], order[5]);
  EXPECT_EQ(order[10], order[4]);

  // Data at execute and an unbound parameter leave the row undecided.
  std::int64_t atExecute = Parameter::DataAtExecute;
  bindings[0] = Parameter(VELQOR_HOSTTYPE_INT4, &key, &atExecute, 4, nullptr, false);
  EXPECT_EQ(route(bindings, id, localOnly), VELQOR_NOT_OK);
  // With no bindings left, parameter 1 of the node cannot be found in the row.
  bindings.clear();
  EXPECT_EQ(route(bindings, id, localOnly), VELQOR_NOT_OK);
}

// Each condition votes for the ranges that can hold a matching value, and the range with the most
// votes wins. For GE 10 and LT 20, the first votes for ranges 2 and 3 and the second for 1 and 2,
// so range 2 leads with two votes. On equal votes, or with none at all, the earlier range is
// taken.
TEST_F(PartitionTreeTest, RangeVotesByComparison) {
  struct Case {
    const char* name;
    std::vector<std::pair<unsigned char, std::int32_t>> conditions;  // comparison, INT value (-1: NULL)
    bool withRest;
    std::uint32_t volume;
    bool tie;
  };
  const Case cases[] = {
      {"EQ 25", {{2, 25}}, false, 3, false},
      {"GT 15: ranges 2 and 3 tie, 2 leads", {{0, 15}}, false, 2, true},
      {"GE 10 and LT 20", {{1, 10}, {5, 20}}, false, 2, false},
      {"NULL votes for the rest range", {{2, -1}}, true, 4, false},
      {"NULL without rest range: the first range", {{2, -1}}, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tree.clearLocation();
    PartitionInfoBytes info(3);
    // Each condition becomes a parameter of its own, numbered from 1 to match the order of the
    // bindings.
    for (std::size_t i = 0; i < c.conditions.size(); ++i) info.parameter(int(i + 1), L::Int, c.conditions[i].first);
    info.range({1}, true, "0", "10").range({2}, true, "10", "20").range({3}, true, "20", "30");
    if (c.withRest) info.range({4}, true, nullptr, nullptr);
    add(info);
    // Sized in full before the loop, because the bindings keep the addresses of the elements.
    std::vector<std::int32_t> values(c.conditions.size());
    std::vector<std::int64_t> indicators(c.conditions.size());
    std::vector<Parameter> bindings;
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = c.conditions[i].second;
      // A negative value in the table stands for NULL, so these cases cannot test real negative
      // keys.
      indicators[i] = values[i] < 0 ? Parameter::NullData : 4;
      bindings.emplace_back(VELQOR_HOSTTYPE_INT4, &values[i], &indicators[i], 4, nullptr, false);
    }
    SiteTypeVolumeID id;
    bool localOnly;
    EXPECT_EQ(route(bindings, id, localOnly), VELQOR_OK);
    EXPECT_EQ(id, volume(c.volume));
    // One volume per range: the step's rule makes the row local either way.
    EXPECT_TRUE(localOnly);
  }
}

// The tree is complete and knows both volumes, yet a round robin node has no value to decide by.
// The id stays as route() reset it.
TEST_F(PartitionTreeTest, RoundRobinNeverDecides) {
  PartitionInfoBytes info(1);
  info.assignment(1, {5}).assignment(2, {6});
  add(info);
  ASSERT_TRUE(tree.isComplete());
  EXPECT_EQ(tree.locations().size(), 2u);
  std::vector<Parameter> bindings;
  SiteTypeVolumeID id;
  bool localOnly;
  EXPECT_EQ(route(bindings, id, localOnly), VELQOR_NOT_OK);
  EXPECT_FALSE(id.isValid());
}

// Takes the bounds as they are, without adjusting them to a scale as reading a part does. Callers
// must write them in their final form, such as "1.00" for two places.
RangeStep makeRange(bool isRange, bool isRest, const char* lower, const char* upper) {
  RangeStep s(mion::allocator::global_allocator());
  s.isRange = isRange;
  s.isRest = isRest;
  s.lowerBound.assign(lower);
  s.upperBound.assign(upper);
  return s;
}

// The gt check asks whether the range holds something above the value. It forms the value's
// successor and compares that with the upper bound, which is itself outside the range. For a
// single value the bound itself has to meet the comparison.
TEST(RangeTests, ContainsAsThePartsOrderAsks) {
  auto t = [](const char* s) { return RoutingText(s, mion::allocator::global_allocator()); };
  const RangeStep low = makeRange(true, false, "0", "10");
  const RangeStep high = makeRange(true, false, "10", "20");
  EXPECT_FALSE(low.contains_gt(t("9"), L::Int, 0));  // 9 + 1 is not below 10
  EXPECT_TRUE(high.contains_gt(t("9"), L::Int, 0));
  EXPECT_TRUE(low.contains_ge(t("9"), L::Int));
  EXPECT_TRUE(low.contains_eq(t("9"), L::Int));
  EXPECT_FALSE(high.contains_eq(t("9"), L::Int));
  EXPECT_TRUE(boundBelow(t("9"), t("10"), L::Int));  // numeric: shorter first
  // As strings the first characters decide, and "9" sorts behind "1".
  EXPECT_FALSE(boundBelow(t("9"), t("10"), L::String));
  EXPECT_TRUE(low.contains_gt(t(""), L::Int, 0));  // the empty text (a negative value) is below all

  const RangeStep seven = makeRange(false, false, "7", "");
  EXPECT_TRUE(seven.contains_gt(t("6"), L::Int, 0));
  EXPECT_FALSE(seven.contains_gt(t("7"), L::Int, 0));
  EXPECT_TRUE(seven.contains_ge(t("7"), L::Int));
  EXPECT_TRUE(seven.contains_lt(t("8"), L::Int));
  EXPECT_TRUE(seven.contains_le(t("7"), L::Int));
  // Equality compares the texts, so a leading zero makes a different value.
  EXPECT_FALSE(seven.contains_eq(t("07"), L::Int));

  const RangeStep rest = makeRange(true, true, "", "");
  EXPECT_TRUE(rest.contains_gt(t("5"), L::Int, 0) && rest.contains_ge(t("5"), L::Int) &&
              rest.contains_eq(t("5"), L::Int) && rest.contains_lt(t("5"), L::Int) && rest.contains_le(t("5"), L::Int));

  struct DateCase {
    const char* text;
    const char* upper;
    std::int32_t function;
    bool gt;
  };
  // The answer is true if something lies between the text and the upper bound. After 20230227
  // there is still 20230228 before 20230301, but after 20230228 there is nothing, as 2023 has no
  // leap day.
  const DateCase dates[] = {
      {"20240229", "20240301", 0, false},                                      // leap day: its successor is the end
      {"20230228", "20230301", 0, false},                                      // x + 73
      {"20230227", "20230301", 0, true},  {"20231231", "20240101", 0, false},  // x + 8870
      {"20230430", "20230501", 0, false},                                      // x + 71
      {"20230531", "20230601", 0, false},                                      // x + 70
      {"202312", "202401", 2, false},                                          // MONTH: x + 89
      {"202311", "202401", 2, true},      {"2023", "2024", 1, false},          // YEAR
  };
  for (const DateCase& d : dates) {
    // The lower bound "0" is below each of the dates, so the upper bound alone decides.
    const RangeStep r = makeRange(true, false, "0", d.upper);
    EXPECT_EQ(r.contains_gt(t(d.text), L::Date, d.function), d.gt) << d.text;
  }
  const RangeStep fixed = makeRange(true, false, "1.00", "2.00");
  // For decimals the last argument is the scale, where the date cases pass the function. With two
  // places the step is 0.01: 1.99 leads to 2.00, which is outside, and 1.98 to 1.99, which is
  // inside.
  EXPECT_FALSE(fixed.contains_gt(t("1.99"), L::Fixed, 2));
  EXPECT_TRUE(fixed.contains_gt(t("1.98"), L::Fixed, 2));
  const RangeStep negative = makeRange(true, false, "-5.00", "-1.00");
  EXPECT_TRUE(negative.contains_gt(t("-3.00"), L::Fixed, 2));
  // The step goes up for negative numbers too: -1.01 leads to -1.00, the excluded bound, while
  // -3.00 leads to -2.99.
  EXPECT_FALSE(negative.contains_gt(t("-1.01"), L::Fixed, 2));
}

}  // namespace
}  // namespace VELQOR
