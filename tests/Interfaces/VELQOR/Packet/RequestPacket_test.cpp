/*
 * Checks what a request packet writes when a segment is opened, how it grows, and which buffers go
 * back to the connection. Opening a segment reads the debts of a session, such as statements to
 * drop, client info and changed variables, writes them as parts ahead of the request's own, and
 * clears them only on success. The tests therefore set up a TestConnection, open a segment, then
 * look at both the parts and the session. Packets from makePacket() own their buffer, while
 * lendFrom() uses one that the connection gets back. Sizes compare as the variable part plus the
 * 32 bytes of the packet header.
 */
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/SessionVariableCache.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "common/PacketTestSupport.hpp"
#include "mio/base/impl/allocator.hpp"

namespace {

using namespace VELQOR;
using namespace request_test;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKind;
using Communication::Protocol::PartKindEnum;
using Communication::Protocol::PI_OK;

// The packet takes over the buffer. It was not lent by a connection, so it never turns up in
// TestConnection::returned.
VELQOR::RequestPacket makePacket(unsigned size) {
  return VELQOR::RequestPacket(alloc().allocate(size), size, RuntimeItem(nullptr, nullptr, &alloc()));
}

mion::string text(const char* s) { return mion::string(s, alloc()); }

void setVariable(SessionVariableCacheDelta& delta, const char* name, const char* value) {
  delta.setVariableChanged(text(name), SessionVariableValue(text(value), true, alloc()));
}

// A value built from the allocator alone carries no text and stands for a variable that was unset;
// it travels as a null field.
void unsetVariable(SessionVariableCacheDelta& delta, const char* name) {
  delta.setVariableChanged(text(name), SessionVariableValue(alloc()));
}

// Reads the field at `offset` and moves the offset behind it. The byte 255 stands for null and
// takes one byte in all; anything else starts a length followed by the text. Null and an empty
// text both return an empty string, so `isNull` has to be checked to tell them apart.
std::string fieldAt(const Communication::Protocol::Part& part, unsigned& offset, bool& isNull) {
  const unsigned char* d = part.getReadData();
  isNull = d[offset] == 255;
  if (isNull) {
    ++offset;
    return {};
  }
  unsigned length = 0;
  const unsigned char* text = part.getNextVariableLengthString(offset, length);
  return std::string(reinterpret_cast<const char*>(text), length);
}

// Puts every kind of debt on session 1 at once and expects a single segment to carry them all,
// each in its own part.
TEST(RequestPacket, FirstRequestPiggyBacksEverythingTheSessionIsOwed) {
  TestConnection c;
  // An anchor connection together with a context not yet sent is what calls for the session
  // context part.
  c.anchorId = 2;
  c.primaryId = 1;
  c.sessionContextSent = false;
  c.profile = true;
  c.setSequenceInfo("SEQ");
  RequestSession& s = c.sessions[1];
  s.lazyDropQueue.push_back({1, 2, 3, 4, 5, 6, 7, 8});
  s.lazyDropQueue.push_back({9, 9, 9, 9, 9, 9, 9, 9});
  s.clientInfoChanged = true;
  c.setClientInfo("APPLICATION", "app\xC3\xA9");
  // B is changed before A, yet the part lists A first.
  setVariable(s.variableDelta, "B", "1");
  unsetVariable(s.variableDelta, "B");  // the later change replaces the earlier one
  setVariable(s.variableDelta, "A", "1");

  VELQOR::RequestPacket p = makePacket(65536);
  auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, true, true, c, 1, 30, false);
  ASSERT_FALSE(seg.isEmpty());
  EXPECT_TRUE(p.isAutoCommit());
  EXPECT_EQ(p.getStatementContextVersion(), 7u);

  Communication::Protocol::SessionContextPart sc(seg.FindPart(PartKind(PartKindEnum::SessionContext)));
  ASSERT_FALSE(sc.isEmpty());
  EXPECT_TRUE(c.sessionContextSent);

  Communication::Protocol::StatementContextPart st(seg.FindPart(PartKind(PartKindEnum::StatementContext)));
  ASSERT_FALSE(st.isEmpty());
  // Key 1 holds the sequence bytes, key 5 the query timeout, and key 4 the compile flag, which is
  // absent because the last argument of addSegment was false.
  ASSERT_EQ(st.findKey(1), PI_OK);
  unsigned length = 0;
  const unsigned char* seq = st.getCurrentString(length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seq), length), "SEQ");
  ASSERT_EQ(st.findKey(5), PI_OK);
  long long timeout = 0;
  EXPECT_TRUE(st.getCurrentInt8(timeout));
  EXPECT_EQ(timeout, 30);
  EXPECT_NE(st.findKey(4), PI_OK);

  auto drop = seg.FindPart(PartKind(PartKindEnum::DropStatementId));
  ASSERT_FALSE(drop.isEmpty());
  EXPECT_EQ(drop.getArgumentCount(), 2);
  // The ids lie back to back, eight bytes each, so byte 8 is the first byte of the second id.
  EXPECT_EQ(drop.getReadData()[8], 9);

  auto ci = seg.FindPart(PartKind(PartKindEnum::ClientInfo));
  ASSERT_FALSE(ci.isEmpty());
  // Arguments count pairs, not fields: one client info and two variables make three arguments and
  // six fields.
  EXPECT_EQ(ci.getArgumentCount(), 3);
  unsigned off = 0;
  bool isNull = false;
  std::vector<std::string> fields;
  for (int i = 0; i < 6; ++i) fields.push_back(fieldAt(ci, off, isNull));
  EXPECT_EQ(fields, (std::vector<std::string>{"APPLICATION", "app\xC3\xA9", "A", "1", "B", ""}));
  // `isNull` belongs to the last field read, the value of B.
  EXPECT_TRUE(isNull);  // the unset variable

  Communication::Protocol::ProfilePart profile(seg.FindPart(PartKind(PartKindEnum::Profile)));
  ASSERT_FALSE(profile.isEmpty());
  EXPECT_EQ(profile.getArgumentCount(), 2);

  // Accepted: nothing is owed any more.
  EXPECT_TRUE(s.lazyDropQueue.empty());
  EXPECT_FALSE(s.clientInfoChanged);
  EXPECT_FALSE(s.variableDelta.hasChanges());

  // The next request owes nothing but the statement context.
  auto next = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false);
  ASSERT_FALSE(next.isEmpty());
  EXPECT_TRUE(next.FindPart(PartKind(PartKindEnum::ClientInfo)).isEmpty());
  EXPECT_TRUE(next.FindPart(PartKind(PartKindEnum::DropStatementId)).isEmpty());
  // The statement context belongs to the connection and is no debt that gets paid off, so it goes
  // out again.
  EXPECT_FALSE(next.FindPart(PartKind(PartKindEnum::StatementContext)).isEmpty());
}

// Sessions holding deltas of the connection's cache: a variable that session 1
// reported goes out once, with session 2's next request, and never to session 1.
TEST(RequestPacket, VariableReportedByOneSessionGoesOutOnceOnTheOther) {
  // Declared before the cache and its deltas, so the connection is destroyed after them.
  TestConnection c;
  SessionVariableCache cache(alloc());
  SessionVariableCache::DeltaPointer first = cache.createDelta();
  SessionVariableCache::DeltaPointer second = cache.createDelta();
  c.sessions[1].sharedDelta = first.get();
  c.sessions[2].sharedDelta = second.get();
  // Naming the first delta as the source keeps the variable out of it; the cache records the
  // change for the other one.
  cache.cacheVariableSet(text("LOCALE"), text("de_DE"), *first);

  VELQOR::RequestPacket p = makePacket(8192);
  auto onFirst = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false);
  ASSERT_FALSE(onFirst.isEmpty());
  EXPECT_TRUE(onFirst.FindPart(PartKind(PartKindEnum::ClientInfo)).isEmpty());

  // The same request twice on session 2, each in a fresh packet: the first carries the variable,
  // the second has nothing left to carry.
  for (bool owed : {true, false}) {
    SCOPED_TRACE(owed);
    VELQOR::RequestPacket q = makePacket(8192);
    auto onSecond = q.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 2, 0, false);
    ASSERT_FALSE(onSecond.isEmpty());
    auto ci = onSecond.FindPart(PartKind(PartKindEnum::ClientInfo));
    ASSERT_EQ(ci.isEmpty(), !owed);
    if (owed) {
      EXPECT_EQ(ci.getArgumentCount(), 1);
      unsigned off = 0;
      // Starts as true so that the reads have to clear it.
      bool isNull = true;
      EXPECT_EQ(fieldAt(ci, off, isNull), "LOCALE");
      EXPECT_EQ(fieldAt(ci, off, isNull), "de_DE");
      EXPECT_FALSE(isNull);
    }
    EXPECT_FALSE(second->hasChanges());
  }
  // The sessions hold plain pointers to deltas that end before the connection does, so they are
  // taken out first.
  c.sessions[1].sharedDelta = nullptr;
  c.sessions[2].sharedDelta = nullptr;
}

// A session that cannot be found is no failure of the segment: it comes back usable but without
// parts. Even the statement context set here stays out. A caller cannot learn from isEmpty() that
// the parts were skipped.
TEST(RequestPacket, MissingSessionsEndTheSegmentAfterItsHeader) {
  TestConnection c;
  c.anchorId = 2;
  c.primaryId = 3;  // not in the set
  c.sessions[1].primarySessionChanged = true;
  c.setSequenceInfo("SEQ");
  VELQOR::RequestPacket p = makePacket(4096);
  auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false);
  ASSERT_FALSE(seg.isEmpty());
  EXPECT_EQ(seg.getNumberOfParts(), 0);

  // The same result when the session asked for itself, number 9, does not exist.
  auto other = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 9, 0, false);
  ASSERT_FALSE(other.isEmpty());
  EXPECT_EQ(other.getNumberOfParts(), 0);
}

// The full compile flag shows up for Prepare only, the timeout only when it is not zero, and a
// TarqStream request gets no statement context whatever its settings.
TEST(RequestPacket, StatementContextOptionsByMessageTypeAndSettings) {
  struct Case {
    MessageTypeEnum type;
    unsigned timeout;
    bool fullCompile;
    bool hasPart;
    bool hasFlag;
    bool hasTimeout;
  } cases[] = {
      {MessageTypeEnum::Prepare, 0, true, true, true, false},
      {MessageTypeEnum::ExecuteDirect, 0, true, true, false, false},
      {MessageTypeEnum::ExecuteDirect, 5, false, true, false, true},
      {MessageTypeEnum::TarqStream, 5, true, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.type));
    TestConnection c;
    c.setSequenceInfo("XY");
    VELQOR::RequestPacket p = makePacket(4096);
    auto seg = p.addSegment(k.type, false, false, c, 0, k.timeout, k.fullCompile);
    Communication::Protocol::StatementContextPart st(seg.FindPart(PartKind(PartKindEnum::StatementContext)));
    ASSERT_EQ(!st.isEmpty(), k.hasPart);
    // Without the part there are no options to look up.
    if (!k.hasPart) continue;
    EXPECT_EQ(st.findKey(4) == PI_OK, k.hasFlag);
    if (k.hasFlag) {
      unsigned char flag = 0;
      EXPECT_TRUE(st.getCurrentInt1(flag));
      EXPECT_EQ(flag, 2);
    }
    EXPECT_EQ(st.findKey(5) == PI_OK, k.hasTimeout);
  }
  // No sequence was stored here, so a timeout of 5 alone does not bring the part about.
  TestConnection empty;
  VELQOR::RequestPacket p = makePacket(4096);
  auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, empty, 0, 5, false);
  EXPECT_TRUE(seg.FindPart(PartKind(PartKindEnum::StatementContext)).isEmpty());
}

TEST(RequestPacket, NullClientInfoValueNeedsServerSupport) {
  for (bool supported : {true, false}) {
    TestConnection c;
    c.nullValues = supported;
    c.sessions[1].clientInfoChanged = true;
    c.setClientInfo("K", nullptr);
    VELQOR::RequestPacket p = makePacket(8192);
    auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false);
    auto ci = seg.FindPart(PartKind(PartKindEnum::ClientInfo));
    ASSERT_FALSE(ci.isEmpty());
    // The key "K" takes two bytes, its length 1 and the letter, so byte 2 opens the value: 255 is
    // the null marker, 0 the length of an empty text sent in its place.
    EXPECT_EQ(ci.getReadData()[2], supported ? 255 : 0) << supported;
  }
}

// The room a client info leaves behind the segment decides: 2000 bytes pass,
// 1999 fail, and a failed segment keeps what it owed for the next request.
TEST(RequestPacket, ClientInfoMustLeaveRoomForTheRequest) {
  // One debt of each kind, the same for both steps, so that the size measured in the first holds
  // in the second.
  auto owe = [](TestConnection& c) {
    RequestSession& s = c.sessions[1];
    s.clientInfoChanged = true;
    s.lazyDropQueue.push_back({1, 1, 1, 1, 1, 1, 1, 1});
    setVariable(s.variableDelta, "V", "x");
    c.setClientInfo("APPLICATION", "some application");
  };
  // A first run in an ample packet measures what the header, the segment and its parts take up.
  std::uint64_t used = 0;
  {
    TestConnection c;
    owe(c);
    VELQOR::RequestPacket p = makePacket(65536);
    ASSERT_FALSE(p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false).isEmpty());
    used = 32 + p.getVarpartLength();
  }
  for (unsigned room : {2000u, 1999u}) {
    SCOPED_TRACE(room);
    TestConnection c;
    owe(c);
    RequestSession& s = c.sessions[1];
    // The packet is sized from the measured use, so exactly `room` bytes remain behind the
    // segment.
    VELQOR::RequestPacket p = makePacket(static_cast<unsigned>(used + room));
    auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false);
    EXPECT_EQ(seg.isEmpty(), room < 2000);
    // The three debts are cleared together or not at all: at 1999 bytes even the drop queue, which
    // has nothing to do with the client info, keeps its entry.
    EXPECT_EQ(s.clientInfoChanged, room < 2000);
    EXPECT_EQ(s.lazyDropQueue.size(), room < 2000 ? 1u : 0u);
    EXPECT_EQ(s.variableDelta.hasChanges(), room < 2000);
  }
}

// A client info that could not be collected fails the whole segment even with ample room, and the
// flag stays set so that the next request tries again.
TEST(RequestPacket, ClientInfoFailureFailsTheSegment) {
  TestConnection c;
  c.sessions[1].clientInfoChanged = true;
  c.clientInfoFailed = true;
  VELQOR::RequestPacket p = makePacket(8192);
  EXPECT_TRUE(p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 1, 0, false).isEmpty());
  EXPECT_TRUE(c.sessions[1].clientInfoChanged);
}

// Follows a lent buffer through a refused and a granted resize. The refusal must leave the packet
// as it was; the grant swaps the buffer for one the packet owns.
TEST(RequestPacket, ResizeGrowsWithinTheLimitAndLeavesTheCache) {
  TestConnection c;
  VELQOR::RequestPacket p(RuntimeItem(nullptr, nullptr, &alloc()));
  p.lendFrom(c, alloc().allocate(1024), 1024);
  EXPECT_TRUE(p.rawPacketWasCachedByConnection());
  auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 0, 0, false);
  auto part = seg.AddPart(PartKindEnum::Command, 0);
  const unsigned char text[] = "SELECT 1";
  ASSERT_EQ(part.AddData(text, 8), PI_OK);
  Error error(alloc());

  c.sessions[1].packetSizeLimit = 1024 + 8 + 7;  // one byte short of 1024 + 16
  auto* before = p.getRawPacket();
  // The 9 bytes asked for are rounded up to 16, a multiple of 8, which needs 1040 bytes where the
  // limit allows 1039.
  EXPECT_EQ(p.resizePacket(seg, part, 9, c, error), VELQOR_NOT_OK);
  EXPECT_STREQ(error.getErrorText(), "Request packet too large (more than PACKETSIZELIMIT)");
  EXPECT_EQ(p.getRawPacket(), before);
  EXPECT_TRUE(c.returned.empty());

  c.sessions[1].packetSizeLimit = 1024 + 16;
  // The segment and the part are passed in so that they can be set onto the new buffer; both are
  // used further below without being fetched again.
  ASSERT_EQ(p.resizePacket(seg, part, 9, c, error), VELQOR_OK);
  EXPECT_EQ(p.getVarpartSize() + 32, 1040u);
  EXPECT_EQ(c.returned.size(), 1u);  // the lent buffer went back
  EXPECT_FALSE(p.rawPacketWasCachedByConnection());
  ASSERT_EQ(part.AddData(text, 8), PI_OK);
  // The first eight bytes were copied from the old buffer, the second eight went into the room
  // gained.
  EXPECT_EQ(std::memcmp(part.getReadData(), "SELECT 1SELECT 1", 16), 0);
  seg.ClosePart(part);
  EXPECT_EQ(seg.getNumberOfParts(), 1);
  p.destroy(true);
  EXPECT_EQ(c.returned.size(), 1u);  // an own buffer is freed, not cached
}

// Growth for caller data: by the packet's size (at least what is asked, and
// the slack behind it when that is more), the last step cut to the limit (in
// steps of 8) as long as what is asked fits, 208 once it does not.
TEST(RequestPacket, GrowthDoublesAndStopsAtTheLimit) {
  constexpr unsigned Unlimited = 2147483647u;
  // With a limit of 1500 the doubling to 2048 is cut to 1496, the next multiple of 8 below. That
  // leaves 472 new bytes, so a request for 472 passes and one for 473 is refused. A limit of 1031
  // is cut to 1024, which is no growth at all.
  const struct Case {
    unsigned limit;
    unsigned atLeast;
    unsigned slack;
    unsigned size;  // 0: refused with 208, the packet as it was
  } cases[] = {
      {Unlimited, 0, 0, 2048},
      {Unlimited, 100, 0, 2048},
      {Unlimited, 3000, 0, 4024},
      {1500, 0, 0, 1496},
      {1500, 472, 0, 1496},
      {1500, 473, 0, 0},
      {1024, 0, 0, 0},
      {1031, 0, 0, 0},
      // A known need grows the packet once by it and the slack; the limit cuts the slack only.
      {Unlimited, 3000, 2000, 6024},
      {Unlimited, 100, 2000, 3128},
      {Unlimited, 0, 2000, 3024},
      {4500, 3000, 2000, 4496},
      {4024, 3000, 2000, 4024},
      {4023, 3000, 2000, 0},
  };
  // With a slack the sizes add up: 1024 + 3000 + 2000 is 6024, and 1024 + 100 + 2000 is 3124,
  // rounded up to 3128. A limit of 4024 leaves room for the 3000 needed and none for the slack;
  // 4023 is too small even for those.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.atLeast << " " << c.slack);
    TestConnection connection;
    connection.sessions[1].packetSizeLimit = c.limit;
    VELQOR::RequestPacket p(RuntimeItem(nullptr, nullptr, &alloc()));
    p.lendFrom(connection, alloc().allocate(1024), 1024);
    auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, connection, 0, 0, false);
    Communication::Protocol::ParametersPart part(seg.addParametersPart());
    const unsigned char text[] = "SELECT 1";
    ASSERT_EQ(part.AddData(text, 8), PI_OK);
    Error error(alloc());
    // The slack comes last, behind the error object, and not next to the size it belongs to.
    const VELQOR_Retcode rc = p.growPacket(seg, part, c.atLeast, connection, error, c.slack);
    if (c.size == 0) {
      EXPECT_EQ(rc, VELQOR_NOT_OK);
      EXPECT_EQ(error.getErrorCode(), -10924);
      // A refusal keeps the old size, so the caller can still use the packet as it stands.
      EXPECT_EQ(p.getVarpartSize() + 32, 1024u);
      continue;
    }
    ASSERT_EQ(rc, VELQOR_OK);
    EXPECT_EQ(p.getVarpartSize() + 32, c.size);
    EXPECT_EQ(std::memcmp(part.getReadData(), "SELECT 1", 8), 0);
  }
}

// A grown parameters part keeps the row it was writing and what the part
// held; the bytes behind them (room never written) are not copied.
TEST(RequestPacket, GrowthMovesTheBytesInUseAndTheOpenRow) {
  TestConnection connection;
  VELQOR::RequestPacket p(RuntimeItem(nullptr, nullptr, &alloc()));
  p.lendFrom(connection, alloc().allocate(4096), 4096);
  auto seg = p.addSegment(MessageTypeEnum::Execute, false, false, connection, 0, 0, false);
  Communication::Protocol::ParametersPart part(seg.addParametersPart());
  const unsigned char first[] = "committed row";
  // The first value after a commit opens a row, which the part counts only once commitRow() is
  // called.
  ASSERT_EQ(part.addValue(29, first, 13), Communication::Protocol::ParametersPart::Opened);
  ASSERT_TRUE(part.commitRow());
  const unsigned char second[] = "open row";
  ASSERT_EQ(part.addValue(29, second, 8), Communication::Protocol::ParametersPart::Opened);
  // The offset, unlike an address, can be compared across the change of buffer.
  const std::uint32_t open = part.getRowOffset();
  // Marks the room behind the open row.
  unsigned char* behind = part.rowEnd();
  const std::size_t marked = 256;
  std::memset(behind, 0x5A, marked);
  // Kept relative to the packet's start, because the growth moves the packet to another address.
  const std::ptrdiff_t behindOffset = behind - reinterpret_cast<unsigned char*>(p.getRawPacket());
  Error error(alloc());
  ASSERT_EQ(p.growPacket(seg, part, 8192, connection, error), VELQOR_OK);
  // The 8192 bytes asked for are more than the packet's own 4096, so they set the step instead of
  // a doubling.
  EXPECT_EQ(p.getVarpartSize() + 32, 4096u + 8192u);
  EXPECT_EQ(part.getRowOffset(), open);
  const unsigned char* moved = reinterpret_cast<unsigned char*>(p.getRawPacket()) + behindOffset;
  // Had the whole old buffer been copied, all 256 marks would stand here again.
  EXPECT_NE(std::count(moved, moved + marked, 0x5A), std::ptrdiff_t(marked));
  // The row opened before the growth is committed after it, into the new buffer.
  ASSERT_TRUE(part.commitRow());
  seg.ClosePart(part);
  EXPECT_EQ(part.getArgumentCount(), 2);
  // Each value is its type byte 0x1d (29), its length and its text. The literal is split behind
  // \x0d because the "c" that follows would otherwise be read as another hex digit.
  const unsigned char expected[] =
      "\x1d\x0d"
      "committed row"
      "\x1d\x08"
      "open row";
  // 2 + 13 bytes for the first row and 2 + 8 for the second.
  ASSERT_EQ(part.getBufferLength(), 25);
  EXPECT_EQ(std::memcmp(part.getReadData(), expected, 25), 0);
}

// A value that finds no room tells the row's need: the largest note, taken once.
TEST(RequestPacket, AValueWithoutRoomTellsWhatTheRowNeeds) {
  TestConnection connection;
  VELQOR::RequestPacket p(RuntimeItem(nullptr, nullptr, &alloc()));
  p.lendFrom(connection, alloc().allocate(1024), 1024);
  auto seg = p.addSegment(MessageTypeEnum::Execute, false, false, connection, 0, 0, false);
  Communication::Protocol::ParametersPart part(seg.addParametersPart());
  // Taken before the first value, so the needs below are those of the whole row.
  const std::uint64_t free = part.getFreeBytes();
  const unsigned char value[] = "0123456789";
  ASSERT_EQ(part.addValue(29, value, 10), Communication::Protocol::ParametersPart::Opened);
  EXPECT_EQ(part.takeRowShortfall(), 0u);
  EXPECT_EQ(part.addParameter(29, 5000, false), Communication::Protocol::ParametersPart::NoRoom);
  EXPECT_EQ(part.appendPrefixedValue(29, 100000), nullptr);
  // The row already holds 12 bytes, type, length and ten characters, and a value of 100000 bytes
  // takes 6 more in front of it. The smaller need of the 5000 byte value, noted first, does not
  // add to this.
  EXPECT_EQ(part.takeRowShortfall(), 12 + 6 + 100000 - free);
  EXPECT_EQ(part.takeRowShortfall(), 0u);
  ASSERT_EQ(part.addParameter(29, 70000, false), Communication::Protocol::ParametersPart::NoRoom);
  // Discarding the row leaves the note in place, and it still counts the 12 bytes the row had when
  // the value found no room.
  part.discardRow();
  EXPECT_EQ(part.takeRowShortfall(), 12 + 6 + 70000 - free);
}

// The send and receive durations the segment's PROFILE part holds.
void expectDurations(Communication::Protocol::RequestSegment seg, long long send, long long receive) {
  Communication::Protocol::ProfilePart part(seg.FindPart(PartKind(PartKindEnum::Profile)));
  long long first = 0;
  long long second = 0;
  ASSERT_EQ(part.getBigIntOption(Communication::Protocol::ProfileElementEnum::First, first), PI_OK);
  ASSERT_EQ(part.getBigIntOption(Communication::Protocol::ProfileElementEnum::Second, second), PI_OK);
  EXPECT_EQ(first, send);
  EXPECT_EQ(second, receive);
}

// The durations of the last exchange land in the PROFILE part, as the segment
// wrote it and in records of another order.
TEST(RequestPacket, ProfileTakesTheDurationsOfTheLastExchange) {
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "as written" : "second key first");
    TestConnection c;
    // When on, opening the segment writes the part itself; when off, the test adds one by hand
    // with the two keys swapped.
    c.profile = written;
    VELQOR::RequestPacket p = makePacket(4096);
    auto seg = p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 0, 0, false);
    ASSERT_FALSE(seg.isEmpty());
    if (!written) {
      Communication::Protocol::ProfilePart part(seg.AddPart(PartKindEnum::Profile, 0));
      ASSERT_EQ(part.addBigIntOption(Communication::Protocol::ProfileElementEnum::Second, -1), PI_OK);
      ASSERT_EQ(part.addBigIntOption(Communication::Protocol::ProfileElementEnum::First, -1), PI_OK);
      seg.ClosePart(part);
    }
    // Both values have to be overwritten in place: the part is closed by now, and the -1 in the
    // hand-made records must be gone.
    p.storeProfile(111, 222);
    expectDurations(seg, 111, 222);
  }
}

// The place the segment's opening kept for the PROFILE part, with other bytes
// there now: the part is found by its kind and the bytes at that place stay.
TEST(RequestPacket, ProfileFoundByKindWhenItsKeptPlaceChanged) {
  TestConnection c;
  c.profile = true;
  VELQOR::RequestPacket p = makePacket(4096);
  ASSERT_FALSE(p.addSegment(MessageTypeEnum::ExecuteDirect, false, false, c, 0, 0, false).isEmpty());
  // The buffer written anew past the packet's own segment opening.
  p.Communication::Protocol::RequestPacket::reset(4096);
  // The qualified calls reach the base class directly, so the place remembered by the first
  // opening is not updated.
  auto seg = p.Communication::Protocol::RequestPacket::addSegment(MessageTypeEnum::ExecuteDirect);
  ASSERT_FALSE(seg.isEmpty());
  // The filler goes in first and pushes the PROFILE part further back, so a write to the old place
  // would damage the x characters.
  const std::string filler(64, 'x');
  Communication::Protocol::Part command(seg.AddPart(PartKindEnum::Command, 0));
  ASSERT_EQ(command.AddData(filler.data(), static_cast<unsigned>(filler.size())), PI_OK);
  seg.ClosePart(command);
  Communication::Protocol::ProfilePart written(seg.AddPart(PartKindEnum::Profile, 0));
  ASSERT_EQ(written.addBigIntOption(Communication::Protocol::ProfileElementEnum::First, -1), PI_OK);
  ASSERT_EQ(written.addBigIntOption(Communication::Protocol::ProfileElementEnum::Second, -1), PI_OK);
  seg.ClosePart(written);
  p.storeProfile(111, 222);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(seg.FindPart(PartKindEnum::Command).getReadData()), 64), filler);
  expectDurations(seg, 111, 222);
}

// What the request cycle reads from the header is what the segment's getters
// answer: no packet, no segment, and segments of either commit flag.
TEST(RequestPacket, FirstMessageTypeAndCommitAsTheSegmentTellsThem) {
  TestConnection c;
  // Set to true ahead of the call so that the false expected afterwards must have been written by
  // it.
  bool commit = true;
  EXPECT_EQ(VELQOR::RequestPacket(RuntimeItem(nullptr, nullptr, &alloc())).firstMessageType(commit),
            MessageTypeEnum::Nil);
  EXPECT_FALSE(commit);
  VELQOR::RequestPacket empty = makePacket(1024);
  commit = true;
  EXPECT_EQ(empty.firstMessageType(commit), MessageTypeEnum::Nil);
  EXPECT_FALSE(commit);
  for (const auto& [type, autocommit] :
       {std::pair{MessageTypeEnum::Execute, true}, std::pair{MessageTypeEnum::Execute, false},
        std::pair{MessageTypeEnum::Prepare, true}, std::pair{MessageTypeEnum::Commit, false}}) {
    // One number per pair: the message type times ten, plus one under autocommit.
    SCOPED_TRACE(int(type) * 10 + int(autocommit));
    VELQOR::RequestPacket p = makePacket(1024);
    const auto seg = p.addSegment(type, autocommit, false, c, 0, 0, false);
    ASSERT_FALSE(seg.isEmpty());
    // Starts as the opposite of what is expected, so an output left untouched fails.
    commit = !autocommit;
    EXPECT_EQ(p.firstMessageType(commit), p.getFirstSegment().getMessageType());
    EXPECT_EQ(commit, p.getFirstSegment().getCommit());
    // Checked against the values given to addSegment too, since the header read and the getters
    // could otherwise agree on a wrong answer.
    EXPECT_EQ(p.firstMessageType(commit), type);
    EXPECT_EQ(commit, autocommit);
  }
}

// The content is copied into the buffer the target already has. The source keeps its own, as its
// segment count at the end shows.
TEST(RequestPacket, MoveToCopiesHeaderAndVarpart) {
  TestConnection c;
  VELQOR::RequestPacket a = makePacket(1024);
  VELQOR::RequestPacket b = makePacket(1024);
  ASSERT_FALSE(a.addSegment(MessageTypeEnum::Prepare, true, false, c, 0, 0, false).isEmpty());
  a.moveTo(b);
  EXPECT_EQ(b.getNumberOfSegments(), 1);
  EXPECT_TRUE(b.isAutoCommit());
  // Moving a packet onto itself must leave its content as it is.
  a.moveTo(a);
  EXPECT_EQ(a.getNumberOfSegments(), 1);
}

}  // namespace
