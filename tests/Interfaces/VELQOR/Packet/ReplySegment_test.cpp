/*
 * Checks what a reply segment, seen together with its connection, yields: a transaction action,
 * entries in an error object, or a stored statement context. Each case builds a segment through
 * Reply, adds the parts under test, wraps it in VELQOR::ReplySegment with a TestConnection and
 * asks one question of it. The connection takes part in the result, since its ignoredWarnings
 * filter server messages and its info receives the statement context. Reply owns the bytes, so it
 * has to stay alive while the wrapper is used, and its parts have to be closed before the question
 * is asked.
 */
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"

namespace {

using namespace request_test;
using namespace Communication::Protocol;

// One reply segment over its own buffer, parts added by the test.
class Reply {
 public:
  // A request packet is laid over the zeroed buffer just to open a segment, which then becomes a
  // reply by its kind and function code. The packet object ends with the constructor; the segment
  // stays usable because its bytes live in m_bytes.
  Reply(SegmentKindEnum kind, FunctionCodeEnum function) : m_bytes(8192, 0) {
    Communication::Protocol::RequestPacket packet(reinterpret_cast<RawPacket*>(m_bytes.data()));
    packet.reset(static_cast<unsigned>(m_bytes.size()));
    m_segment = packet.addSegment(MessageTypeEnum::Nil);
    m_segment.setSegmentKind(kind);
    Communication::Protocol::ReplySegment(m_segment).setFunctionCode(function);
  }
  Segment& segment() { return m_segment; }
  // Writes one boolean record per pair in the order given, repeated keys included, so a case can
  // test which record wins. A failed ASSERT leaves only this helper; the calling test runs on.
  void addFlags(std::initializer_list<std::pair<unsigned char, bool>> flags) {
    TransactionFlagPart part(m_segment.AddPart(PartKindEnum::TransactionFlags, 0));
    for (auto [key, value] : flags) {
      ASSERT_EQ(part.addBooleanOption(static_cast<TransactionFlagEnum>(key), value), PI_OK);
    }
    // The argument count is set from the list, so repeated keys count once per record.
    part.setArgumentCount(static_cast<int>(flags.size()));
    m_segment.ClosePart(part);
  }
  // Every entry gets the same text and SQL state; code and level are what tells them apart.
  void addErrors(std::initializer_list<std::pair<int, ErrorLevelEnum>> entries, const char* text) {
    ErrorPart part(m_segment.AddPart(PartKindEnum::Error, 0));
    for (auto [code, level] : entries) {
      ASSERT_EQ(part.addError(code, 0, static_cast<unsigned>(std::strlen(text)), level, "HY000",
                              reinterpret_cast<const unsigned char*>(text)),
                PI_OK);
    }
    m_segment.ClosePart(part);
  }

 private:
  std::vector<unsigned char> m_bytes;
  Segment m_segment;
};

// By the expected results, key 0 rolls back, 1 commits, 4 starts a write and 5 a read transaction,
// and 6 closes the session. Key 6 wins over the others, and 4 wins over 5 whatever their order.
// Autocommit changes the outcome: keys 0 and 5 together give TA_ROLLBACK_WITH_READTRANS without it
// and TA_COMMIT with it, while key 0 alone stays a rollback in both modes.
TEST(ReplySegment, TransactionFlagsBecomeActions) {
  struct Case {
    // The arrays behind these lists live as long as `cases`, because the aggregate initialisation
    // extends their lifetime.
    std::initializer_list<std::pair<unsigned char, bool>> flags;
    bool autocommit;
    TransactionAction expected;
  } cases[] = {
      {{{0, true}, {1, true}}, false, TA_COMMIT},
      {{{1, true}, {4, true}}, false, TA_COMMIT_WITH_WRITETRANS},
      {{{0, true}, {5, true}}, false, TA_ROLLBACK_WITH_READTRANS},
      {{{0, true}, {5, true}}, true, TA_COMMIT},
      {{{0, true}}, true, TA_ROLLBACK},
      {{{1, true}, {6, true}}, false, TA_CLOSE_SESSION},
      {{{4, true}}, false, TA_WRITETRANS},
      {{{4, false}, {5, true}}, false, TA_READTRANS},
      {{{1, false}}, false, TA_NONE},
      {{{0, true}, {4, true}}, false, TA_ROLLBACK_WITH_WRITETRANS},
      {{{0, true}}, false, TA_ROLLBACK},
      {{{1, true}, {5, true}}, false, TA_COMMIT_WITH_READTRANS},
      {{{5, true}, {4, true}}, false, TA_WRITETRANS},
      {{{6, true}}, false, TA_CLOSE_SESSION},
      {{{6, true}, {0, true}}, true, TA_CLOSE_SESSION},
      {{{2, true}, {3, true}, {7, true}}, false, TA_NONE},
      // The first record of a key counts; keys the action does not know are stepped over.
      {{{4, false}, {4, true}}, false, TA_NONE},
      {{{9, true}, {1, true}, {1, false}}, false, TA_COMMIT},
  };
  int i = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(i++);
    TestConnection c;
    Reply reply(SegmentKindEnum::Reply, FunctionCodeEnum::Insert);
    reply.addFlags(k.flags);
    Error error(alloc());
    // Starts as true so that a call which wrongly cleared it would show.
    bool ddl = true;
    VELQOR::ReplySegment segment(reply.segment(), c);
    EXPECT_EQ(segment.getTransactionAction(k.autocommit, false, ddl, false, MessageTypeEnum::ExecuteDirect, error),
              k.expected);
    EXPECT_TRUE(ddl);  // no DDL record: unchanged
  }
  // Key 3 is the record that sets the DDL output: with the value false it turns the true given
  // here into false.
  TestConnection c;
  Reply reply(SegmentKindEnum::Reply, FunctionCodeEnum::DDL);
  reply.addFlags({{3, false}});
  Error error(alloc());
  bool ddl = true;
  (void)VELQOR::ReplySegment(reply.segment(), c)
      .getTransactionAction(false, false, ddl, false, MessageTypeEnum::ExecuteDirect, error);
  EXPECT_FALSE(ddl);
}

// Without a flags part the action follows from the function code, the kind of request and the
// modes. A select run directly opens a read transaction, or commits under autocommit. Preparing
// one opens a read transaction only if neither autocommit nor the non-transactional prepare is on,
// and closing a result set or dropping a statement changes nothing.
TEST(ReplySegment, ActionsWithoutFlagsNeverCommitAFailure) {
  struct Case {
    FunctionCodeEnum function;
    MessageTypeEnum request;
    // The order here is not that of the call below, which takes nonTransactionalPrepare second and
    // prepare fourth.
    bool autocommit, prepare, nonTransactionalPrepare, failed;
    TransactionAction expected;
  } cases[] = {
      {FunctionCodeEnum::Select, MessageTypeEnum::ExecuteDirect, false, false, false, false, TA_READTRANS},
      {FunctionCodeEnum::Select, MessageTypeEnum::ExecuteDirect, true, false, false, false, TA_COMMIT},
      {FunctionCodeEnum::Select, MessageTypeEnum::Prepare, false, true, true, false, TA_NONE},
      {FunctionCodeEnum::Select, MessageTypeEnum::Prepare, false, true, false, false, TA_READTRANS},
      {FunctionCodeEnum::Select, MessageTypeEnum::Prepare, true, true, false, false, TA_NONE},
      {FunctionCodeEnum::Select, MessageTypeEnum::CloseResultSet, true, false, false, false, TA_NONE},
      {FunctionCodeEnum::Select, MessageTypeEnum::DropStatementId, false, false, false, false, TA_NONE},
      {FunctionCodeEnum::Commit, MessageTypeEnum::Commit, false, false, false, true, TA_NONE},
      {FunctionCodeEnum::Commit, MessageTypeEnum::Commit, false, false, false, false, TA_COMMIT},
  };
  int i = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(i++);
    TestConnection c;
    Reply reply(SegmentKindEnum::Reply, k.function);
    Error error(alloc());
    // The failure is told through the error object alone. The segment still carries the function
    // code Commit, and yet the action has to be TA_NONE.
    if (k.failed) {
      error.addSQLError(-10807, ErrorLevelEnum::Error, 0, "08S01", "lost", 4, VELQOR_StringEncodingType::UTF8);
    }
    bool ddl = false;
    EXPECT_EQ(VELQOR::ReplySegment(reply.segment(), c)
                  .getTransactionAction(k.autocommit, k.nonTransactionalPrepare, ddl, k.prepare, k.request, error),
              k.expected);
  }
  // The autocommit form drops the transaction start that follows the commit.
  EXPECT_EQ(VELQOR::ReplySegment::getAutoCommitTransactionAction(TA_COMMIT_WITH_WRITETRANS), TA_COMMIT);
  EXPECT_STREQ(getTransactionActionName(TA_ROLLBACK_WITH_WRITETRANS), "TA_ROLLBACK_WITH_WRITETRANS");
  // A number without a name gives a fixed text instead of a null pointer.
  EXPECT_STREQ(getTransactionActionName(static_cast<TransactionAction>(10)), "UNKNOWN");
}

// The return value and the entries are separate answers: true can come with an error object that
// received nothing, as two ignored warnings show, so a caller must not read an entry without
// asking for the count.
TEST(ReplySegment, ServerErrorsIntoTheErrorObject) {
  TestConnection c;
  // Code 7 is ignored for all blocks of this test; 301 and 302 are not in the list and come
  // through.
  c.ignoredWarnings = {7};
  {  // one ignored warning: not an error, the object untouched
    Reply reply(SegmentKindEnum::Error, FunctionCodeEnum::Nil);
    reply.addErrors({{7, ErrorLevelEnum::Warning}}, "w");
    Error error(alloc());
    EXPECT_FALSE(VELQOR::ReplySegment(reply.segment(), c).getSQLError(error));
    EXPECT_EQ(error.getErrorCount(), 0u);
  }
  {  // two ignored warnings: reported, nothing added
    Reply reply(SegmentKindEnum::Error, FunctionCodeEnum::Nil);
    reply.addErrors({{7, ErrorLevelEnum::Warning}, {7, ErrorLevelEnum::Warning}}, "w");
    Error error(alloc());
    EXPECT_TRUE(VELQOR::ReplySegment(reply.segment(), c).getSQLError(error));
    EXPECT_EQ(error.getErrorCount(), 0u);
  }
  {  // several entries: each text from CESU-8 to UTF-8
    Reply reply(SegmentKindEnum::Error, FunctionCodeEnum::Nil);
    // CESU-8 writes a character beyond U+FFFF as two surrogates of three bytes each. ED A0 BD is
    // D83D and ED B8 80 is DE00, together U+1F600, which UTF-8 writes as the four bytes F0 9F 98
    // 80.
    reply.addErrors({{301, ErrorLevelEnum::Error}, {302, ErrorLevelEnum::Error}}, "x\xED\xA0\xBD\xED\xB8\x80");
    Error error(alloc());
    EXPECT_TRUE(VELQOR::ReplySegment(reply.segment(), c).getSQLError(error));
    ASSERT_EQ(error.getErrorCount(), 2u);
    EXPECT_EQ(error.getErrorCode(), 301);
    EXPECT_STREQ(error.getErrorText(), "x\xF0\x9F\x98\x80");
    // The getters read the entry at the current index, which is still the first one up to here.
    error.setCurrentIndex(1);
    EXPECT_EQ(error.getErrorCode(), 302);
    EXPECT_STREQ(error.getErrorText(), "x\xF0\x9F\x98\x80");
  }
  {  // an error segment without ERROR part
    // The segment kind alone makes this an error, and a message of the client's own takes the
    // place of the absent one.
    Reply reply(SegmentKindEnum::Error, FunctionCodeEnum::Nil);
    Error error(alloc());
    EXPECT_TRUE(VELQOR::ReplySegment(reply.segment(), c).getSQLError(error));
    EXPECT_STREQ(error.getErrorText(), "Internal Error: Error signalled but no message returned from server");
  }
  {  // not an error segment
    Reply reply(SegmentKindEnum::Reply, FunctionCodeEnum::Nil);
    Error error(alloc());
    EXPECT_FALSE(VELQOR::ReplySegment(reply.segment(), c).getSQLError(error));
  }
}

// The connection keeps one buffer for the statement context. A context that fits is written into
// it, a longer one replaces it, and changeCount goes up by one with each delivery either way.
TEST(ReplySegment, StatementContextReusesOrReplacesTheBuffer) {
  TestConnection c;
  StatementContextInfo& info = c.info;
  // The reply dies at the end of each delivery, so what `info` shows afterwards must be its own
  // copy of the bytes.
  auto deliver = [&](const std::string& seq) {
    Reply reply(SegmentKindEnum::Reply, FunctionCodeEnum::Select);
    StatementContextPart part(reply.segment().AddPart(PartKindEnum::StatementContext, 0));
    ASSERT_EQ(part.setStatementContextInfo(seq.data(), static_cast<unsigned>(seq.size()), -1, nullptr, 0, 0, 0), PI_OK);
    reply.segment().ClosePart(part);
    VELQOR::ReplySegment(reply.segment(), c).getStatementContext(info);
  };
  deliver("ABCD");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.buffer), info.length), "ABCD");
  EXPECT_EQ(info.changeCount, 1u);
  unsigned char* first = info.buffer;
  deliver("XY");
  // Two bytes fit the capacity of four: the address and the capacity stay, only the length
  // shrinks.
  EXPECT_EQ(info.buffer, first);
  EXPECT_EQ(info.capacity, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.buffer), info.length), "XY");
  deliver("LONGER");
  // Six bytes do not fit into four, so the new buffer is made, here with exactly the size needed.
  EXPECT_EQ(info.capacity, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.buffer), info.length), "LONGER");
  EXPECT_EQ(info.changeCount, 3u);
  // Every length, into a new buffer or the one there, takes every byte given.
  const std::string bytes = "0123456789abcdefgh";
  std::uint32_t changes = info.changeCount;
  // 8, 13, 16 and 17 are longer than anything delivered before them and need a new buffer; the
  // other lengths fit the one already there.
  for (unsigned length : {8u, 13u, 16u, 9u, 12u, 1u, 16u, 15u, 17u, 10u}) {
    SCOPED_TRACE(length);
    // Taking the tail of the text makes each length start with another byte: 8 gives "abcdefgh", 9
    // gives "9abcdefgh". Bytes left from the delivery before can therefore not pass for the new
    // ones.
    const std::string seq = bytes.substr(bytes.size() - length);
    deliver(seq);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.buffer), info.length), seq);
    EXPECT_EQ(info.changeCount, ++changes);
    EXPECT_GE(info.capacity, length);
  }
}

}  // namespace
