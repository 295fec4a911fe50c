// The readers of a LOB host: a READLOB REPLY whose entries go each to the
// reader of its locator on the reply's connection, and the lookup by locator.

#include "Interfaces/VELQOR/Lob/ReadLOBHost.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTestSupport.hpp"
#include "api/Communication/Protocol/ByteAccess.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

namespace VELQOR {
namespace {

namespace Protocol = Communication::Protocol;
using Conversion::ReadLOB;
using Conversion::testing::RecordingItem;
using Protocol::detail::store;

constexpr unsigned char LocatorA[8] = {1, 1, 1, 1, 1, 1, 1, 1};
constexpr unsigned char LocatorB[8] = {2, 2, 2, 2, 2, 2, 2, 2};
// No reader is registered for this locator in the tests below, so it serves as the unknown one.
constexpr unsigned char LocatorC[8] = {3, 3, 3, 3, 3, 3, 3, 3};

// One allocator for the readers and for the hosts that take them over.
mion::allocator& readerAllocator() { return mion::allocator::internal_global_allocator(); }

// A reader of a 100-byte BLOB whose descriptor carries no data, on connection 1.
ReadLOB* reader(std::int32_t column, std::int64_t row, const unsigned char (&locator)[8], RecordingItem& item) {
  // The descriptor is laid out by hand: 100 at offset 4, 100 again at 12, the locator at 20 to 27.
  // The last four bytes stay zero.
  std::vector<unsigned char> d(32, 0);
  store<std::int64_t>(d.data() + 4, 100);
  store<std::int64_t>(d.data() + 12, 100);
  std::memcpy(d.data() + 20, locator, 8);
  void* memory = readerAllocator().allocate(sizeof(ReadLOB));
  auto* made = new (memory) ReadLOB(column, row, 27, d.data(), 1, 1 << 20, readerAllocator(), item);
  // The lookups compare this connection as well as the locator: the cases on connection 1 find the
  // reader, those on connection 2 do not.
  made->setConnection(1, 1 << 20);
  return made;
}

// A reply segment with a READLOB REPLY part of entries (locator, chunk), or
// without the part for no entries at all.
class Reply {
 public:
  // Writes the reply into m_bytes and keeps the segment for the test. The packet object ends with
  // the constructor while the segment stays in use, so the bytes have to be a member.
  explicit Reply(const std::vector<std::pair<const unsigned char*, std::string>>* entries) : m_bytes(4096, 0) {
    Protocol::RequestPacket packet(reinterpret_cast<Protocol::RawPacket*>(m_bytes.data()));
    packet.reset(static_cast<unsigned>(m_bytes.size()));
    m_segment = packet.addSegment(Protocol::MessageTypeEnum::Nil);
    // A null pointer leaves the segment without the part. An empty vector goes on and yields a
    // part with no entries, which is a different case.
    if (entries == nullptr) return;
    Protocol::ReadLOBReplyPart part(m_segment.AddPart(Protocol::PartKindEnum::ReadLobReply, 0));
    for (const auto& [locator, chunk] : *entries) {
      unsigned char id[8];
      std::memcpy(id, locator, 8);
      // The descriptor comes first, with the size of the chunk; the data pointer fetched next is
      // where that chunk's bytes go.
      EXPECT_EQ(part.addLOBDescriptor(id, Protocol::LOBOptions(), unsigned(chunk.size())), Protocol::PI_OK);
      std::memcpy(part.GetLOBDataPointer(), chunk.data(), chunk.size());
    }
    m_segment.ClosePart(part);
  }
  const Protocol::Segment& segment() const { return m_segment; }

 private:
  std::vector<unsigned char> m_bytes;
  Protocol::Segment m_segment;
};

TEST(ReadLOBHost, ReplyEntriesGoToTheReadersOfTheirLocators) {
  using Entries = std::vector<std::pair<const unsigned char*, std::string>>;
  // The reverse of the order in which the readers are registered, so matching entries by position
  // would fail.
  const Entries both = {{LocatorB, "bb"}, {LocatorA, "a"}};
  // The known locator comes first, to show that its reader keeps its update and is counted
  // although the call then fails on the second entry.
  const Entries unknownSecond = {{LocatorA, "a"}, {LocatorC, "c"}};
  const Entries none;
  struct Case {
    const char* what;
    const Entries* entries;  // null: no READLOB REPLY part
    std::int32_t connection;
    VELQOR_Retcode rc;
    int count;
    bool aUpdated, bUpdated;
  };
  const Case cases[] = {
      {"both readers", &both, 1, VELQOR_OK, 2, true, true},
      {"an unknown locator after a known one", &unknownSecond, 1, VELQOR_NOT_OK, 1, true, false},
      {"known locators on another connection", &both, 2, VELQOR_NOT_OK, 0, false, false},
      {"a part without entries", &none, 1, VELQOR_OK, 0, false, false},
      {"no part", nullptr, 1, VELQOR_OK, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Item, host and readers are new for each case, so no reader starts in the state an earlier
    // reply left. The item comes before the host and therefore outlives it and its readers.
    RecordingItem item;
    ReadLOBHost host(readerAllocator());
    ReadLOB* a = host.addReadLOB(reader(1, 1, LocatorA, item));
    ReadLOB* b = host.addReadLOB(reader(2, 1, LocatorB, item));
    Reply reply(c.entries);
    Error error(readerAllocator());
    // Starts at -1 so that an expected count of 0 proves the call has set it.
    int count = -1;
    EXPECT_EQ(host.updateReadLOBs(c.connection, reply.segment(), error, nullptr, item, count), c.rc);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(error.getErrorCode(), c.rc == VELQOR_OK ? 0 : -10905);
    // The state tells which reader got an entry; a reader that was passed over must not be in
    // ReplyChunk.
    EXPECT_EQ(a->getState() == ReadLOB::ReplyChunk, c.aUpdated);
    EXPECT_EQ(b->getState() == ReadLOB::ReplyChunk, c.bUpdated);
  }
}

// Two readers share a locator and a connection. The lookup picks the one of the lower row,
// although it was added last and has the higher column. Another connection or an unregistered
// locator finds nothing.
TEST(ReadLOBHost, ReadersAreFoundByLocatorAndConnection) {
  RecordingItem item;
  ReadLOBHost host(readerAllocator());
  ReadLOB* later = host.addReadLOB(reader(1, 2, LocatorA, item));
  ReadLOB* first = host.addReadLOB(reader(3, 1, LocatorA, item));  // row 1 comes first
  EXPECT_EQ(host.findReadLOB(LocatorID(LocatorA, 1)), first);
  EXPECT_EQ(host.findReadLOB(LocatorID(LocatorA, 2)), nullptr);
  EXPECT_EQ(host.findReadLOB(LocatorID(LocatorB, 1)), nullptr);
  // Column 3, row 1 names the reader held in first. Once it is gone, the same lookup must reach
  // the one in row 2.
  host.removeReadLOB(3, 1);
  EXPECT_EQ(host.findReadLOB(LocatorID(LocatorA, 1)), later);
}

}  // namespace
}  // namespace VELQOR
