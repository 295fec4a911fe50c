// The CONNECT request's options: the exact records for an empty URI, and how
// each argument changes them.
#include "Interfaces/VELQOR/Transport/ConnectOptions.hpp"
#include "Interfaces/VELQOR/Transport/ConnectionURI.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "common/ConnectionURITestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// An empty CONNECTOPTIONS part with room for 1024 bytes of records.
struct PartBuffer {
  // The zeroed storage must stay declared before part: members are initialised in declaration
  // order, and zeroing it after init() has run would wipe the header that init() writes. The first
  // 16 bytes are the part header, the other 1024 hold the records.
  alignas(8) unsigned char storage[16 + 1024] = {};
  Communication::Protocol::ConnectOptionsPart part;
  PartBuffer() : part(init(storage)) {}
  static Communication::Protocol::RawPart* init(unsigned char* bytes) {
    // Byte 0 names the part's kind. The used length at offset 8 stays zero from the initialiser,
    // so the first record will land at byte 16.
    bytes[0] = 42;
    std::uint32_t const size = 1024;
    // The capacity at offset 12 counts record bytes only. It has to match the 1024 in the array
    // size, otherwise the writer could run past the storage or stop early.
    std::memcpy(bytes + 12, &size, 4);
    return reinterpret_cast<Communication::Protocol::RawPart*>(bytes);
  }
};

// One record as "key=value": booleans as true/false, INT in decimal, texts as
// they are, BSTRING as its length.
std::vector<std::string> records(std::vector<std::pair<char const*, char const*>> const& arguments,
                                 char const* localAddress = "", char const* applicationUser = "") {
  // The location is the same in each test, so differences between two results come from the
  // arguments or from the two context texts.
  VELQOR::ConnectionURI uri(qesa::test::uriText("localhost:30015", arguments).c_str(),
                            mion::allocator::global_allocator());
  PartBuffer buffer;
  unsigned char* const storage = buffer.storage;
  Communication::Protocol::ConnectOptionsPart& part = buffer.part;
  // The context keeps only a pointer to this set, so it has to live until setConnectOptions has
  // returned.
  Communication::Protocol::TypeCodeSet rowSlot;
  rowSlot.insert(Communication::Protocol::DataTypeCodeEnum::Int);
  VELQOR::ConnectOptionsContext context;
  context.applicationUser = applicationUser;
  context.osUser = "osuser";
  context.versionText = "2.3.4.5";
  context.rowSlotImageResultTypes = &rowSlot;
  context.localAddress = localAddress;
  VELQOR::setConnectOptions(uri, context, part);

  std::uint32_t used = 0;
  // The used length at header offset 8 leaves out the header itself, so the records end at 16 +
  // used.
  std::memcpy(&used, storage + 8, 4);
  std::vector<std::string> out;
  // A record is a key byte, a type byte and a value, with no length for the whole. Each branch
  // must therefore advance by exactly its value's width, or all later records are misread.
  // "2=false" at 16 takes three bytes, so the next key is at 19; "12=1" then takes six and ends at
  // 25.
  for (std::size_t pos = 16; pos < 16 + used;) {
    unsigned const key = storage[pos], type = storage[pos + 1];
    pos += 2;
    std::string value;
    if (type == 28) {
      value = storage[pos] ? "true" : "false";
      pos += 1;
    } else if (type == 3) {
      std::int32_t v = 0;
      std::memcpy(&v, storage + pos, 4);
      value = std::to_string(v);
      pos += 4;
    } else {
      // Types other than 28 and 3 are read as a two-byte length followed by that many bytes:
      // "32=osuser" takes 2 + 2 + 6 = 10 bytes.
      std::uint16_t n = 0;
      std::memcpy(&n, storage + pos, 2);
      value = type == 33 ? "bytes:" + std::to_string(n) : std::string(reinterpret_cast<char*>(storage + pos + 2), n);
      pos += 2 + n;
    }
    out.push_back(std::to_string(key) + "=" + value);
  }
  // The argument count is kept in the header apart from the records, so it is compared with the
  // number decoded here. A mismatch fails the calling test but still returns the records.
  EXPECT_EQ(static_cast<std::size_t>(part.getArgumentCount()), out.size());
  return out;
}

// Compares whole records, so "41=2" is not satisfied by "41=20".
bool has(std::vector<std::string> const& r, std::string const& record) {
  for (auto const& x : r)
    if (x == record) return true;
  return false;
}

// The "=" belongs to the prefix: without it, key "5" would also be found in "53=3231" or
// "50=true". Starting rfind at 0 restricts the match to the beginning of the record.
bool hasKey(std::vector<std::string> const& r, std::string const& key) {
  for (auto const& x : r)
    if (x.rfind(key + "=", 0) == 0) return true;
  return false;
}

}  // namespace

TEST(ConnectOptions, EmptyUriGivesExactlyTheseRecords) {
  // The comparison covers order as well as content, so a record that is added, dropped or moved
  // fails here. Keys 5, 13 and 55, for example, must not appear for an empty URI.
  std::vector<std::string> const expected = {"2=false", "12=1",    "23=8",    "10=false",   "41=2",   "42=0",
                                             "14=true", "40=true", "47=true", "30=false",   "17=6",   "32=osuser",
                                             "35=true", "43=true", "39=true", "44=2.3.4.5", "46=1",   "34=1",
                                             "49=256",  "48=3",    "50=true", "56=0",       "53=3231"};
  EXPECT_EQ(records({}), expected);
}

TEST(ConnectOptions, ArgumentsChangeTheirRecords) {
  struct Case {
    std::vector<std::pair<char const*, char const*>> arguments;
    std::vector<std::string> present;
    std::vector<std::string> absentKeys;
  };
  // Out-of-range numbers fall back instead of failing: 7 and -1 both give "41=2", and 4 gives
  // "48=3". DATAFORMATSUPPORT=264 gives the same pair as no argument at all, "12=1" and "23=8".
  // Only the listed records and keys are checked; the others in the result are ignored.
  std::vector<Case> const cases = {
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "no"}}, {"41=0"}, {}},
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "1"}}, {"41=1"}, {}},
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "7"}}, {"41=2"}, {}},
      {{{"SYSTEMREPLICATION_PROTOCOL_VERSION", "-1"}}, {"41=2"}, {}},
      {{{"CLIENTSIDE_ENCRYPTION_PROTOCOL_VERSION", "false"}}, {"48=0"}, {}},
      {{{"CLIENTSIDE_ENCRYPTION_PROTOCOL_VERSION", "2"}}, {"48=2"}, {}},
      {{{"CLIENTSIDE_ENCRYPTION_PROTOCOL_VERSION", "4"}}, {"48=3"}, {}},
      {{{"COMPRESS", "0"}}, {}, {"49"}},
      {{{"COMPRESSLOCAL", "1"}}, {"49=1792"}, {}},
      {{{"COMPRESS", "TRUE"}}, {"49=768"}, {}},
      {{{"HEARTBEATTIME", "0"}}, {"53=159"}, {"56"}},
      {{{"WEBSOCKETURL", "/ws"}}, {"53=159"}, {"56"}},
      {{{"HEARTBEATSENDER", "server"}, {"HEARTBEATTIME", "30"}}, {"56=30", "53=159"}, {}},
      {{{"HEARTBEATSENDER", "CLIENT"}}, {"53=3231"}, {"56"}},
      {{{"tableInputParameterSupport", "yes"}, {"LOBLocator0FullValue", "1"}, {"HEARTBEATSENDER", "x"}},
       {"53=4767"},
       {"56"}},
      {{{"DISTRIBUTION", "Connection"}}, {"5=true", "15=1"}, {}},
      {{{"DISTRIBUTION", "off"}}, {}, {"5", "15"}},
      {{{"CONNECTOPTIONS_ORIGINAL_ANCHORCONNID", "0"}, {"CONNECTOPTIONS_RECONNECTTIMEOUT", "0"}}, {"51=0"}, {"52"}},
      {{{"CONNECTOPTIONS_ORIGINAL_ANCHORCONNID", "77"}}, {"52=77"}, {}},
      {{{"SESSIONVARIABLE:APPLICATIONUSER", ""}}, {"32=osuser"}, {}},
      {{{"SESSIONVARIABLE:APPLICATIONUSER", "appuser"}}, {"32=appuser"}, {}},
      {{{"DATAFORMATSUPPORT", "264"}}, {"12=1", "23=8"}, {}},
      {{{"DATAFORMATSUPPORT", "3"}}, {"12=3"}, {"23"}},
      {{{"DATAFORMATSUPPORT", "1"}}, {"12=1", "23=1"}, {}},
      {{{"DATAFORMATSUPPORT", "9"}}, {"12=1"}, {"23"}},
      {{{"VARCHARMODE", "tarq"}, {"CACHEDVIEWTS", "1"}, {"ROWSLOTIMAGERESULT", "1"}, {"SCROLLABLERESULT", "1"}},
       {"13=true", "38=true", "33=bytes:32", "27=true"},
       {}},
      {{{"LOCALE", "de_DE"}, {"DATABASENAME", "QTS"}, {"NETWORKGROUP", "internal"}, {"ASSOCIATEDCONNECTIONID", "5"}},
       {"3=de_DE", "45=QTS", "54=internal", "29=5"},
       {}},
      {{{"STALE_PARAMETER_REEXECUTE", "0"}, {"SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE", "3"}}, {"42=3"}, {"50"}},
      {{{"SYSTEMREPLICATION_ANCHOR_SYSTEMTYPE", "4"}}, {"42=0"}, {}},
  };
  for (Case const& c : cases) {
    std::vector<std::string> const r = records(c.arguments);
    // The failure text names the first argument, so a case needs at least one; an empty list would
    // be read out of range.
    for (auto const& p : c.present) EXPECT_TRUE(has(r, p)) << c.arguments[0].first << ": " << p;
    for (auto const& k : c.absentKeys) EXPECT_FALSE(hasKey(r, k)) << c.arguments[0].first << ": " << k;
  }
}

TEST(ConnectOptions, ApplicationUserAndLocalAddress) {
  std::vector<std::string> const r = records({}, "127.0.0.1", "caller");
  EXPECT_TRUE(has(r, "32=caller"));
  // The local address record is expected last. An empty address, which records() passes by
  // default, produces no record 55, as the exact list for the empty URI shows.
  EXPECT_EQ(r.back(), "55=127.0.0.1");
}

// What the library itself sends, with nothing supplied by the caller: its
// build's version and, when asked for, the 32-byte set of row-slot result types.
TEST(ConnectOptions, LibraryDefaultsGoOut) {
  VELQOR::ConnectionURI uri(qesa::test::uriText("localhost:30015", {{"ROWSLOTIMAGERESULT", "1"}}).c_str(),
                            mion::allocator::global_allocator());
  PartBuffer buffer;
  Communication::Protocol::ConnectOptionsPart& part = buffer.part;
  VELQOR::setConnectOptions(uri, VELQOR::ConnectOptionsContext{}, part);

  unsigned length = 0;
  unsigned char const* version = part.getFullVersionString(length);
  // Stops here on a null pointer, because the next check builds a string from it.
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(version), length), VELQOR::BuildInfo::SIMPLE_VERSION);
  EXPECT_NE(std::string(VELQOR::BuildInfo::SIMPLE_VERSION), "1.0.0.0");

  Communication::Protocol::TypeCodeSet sent;
  ASSERT_TRUE(part.getRowSlotImageResultSupport(sent));
  // Bytes not assigned below stay zero and are compared too, so a type too many fails just as a
  // missing one does. In total 13 bits are set.
  unsigned char expected[32] = {};
  expected[0] = 0xEC;
  expected[1] = 0x2A;
  expected[3] = 0x60;
  expected[4] = 0x0A;
  expected[7] = 0x20;
  EXPECT_EQ(std::memcmp(sent.data(), expected, sizeof expected), 0);
}
