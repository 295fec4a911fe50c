// Execute replies built in memory, parsed by a statement on an unconnected
// connection: function codes, row counts, NO_DATA_FOUND, result sets with their
// first chunk, several result ids, options and replay hashes per result.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Packet/ReplyBuilder.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultTestSupport.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

namespace {

using namespace VELQOR;
using namespace reply_test;

constexpr short FcDDL = 1, FcInsert = 2, FcUpdate = 3, FcDelete = 4, FcSelect = 5;
// Bits of a part's attribute byte, so they combine with OR: LastPacket | Closed is 0x11, a first
// chunk that is also the last one and whose server cursor is already closed.
constexpr unsigned char LastPacket = 0x01, RowNotFound = 0x08, Closed = 0x10;

// Row bytes of one text column, back to back without separators. The number of rows is not part of
// the bytes, so the argument count given to part() has to match: rows(10, 1) holds just "v10" and
// goes with a count of 1.
Bytes rows(int from, int count) {
  Bytes data;
  for (int r = from; r < from + count; ++r) {
    const Bytes v = test::text("v" + std::to_string(r));
    data.insert(data.end(), v.begin(), v.end());
  }
  return data;
}

// Rows of (NVARCHAR "v<r>", INT r).
Bytes textAndIntRows(int from, int count) {
  Bytes data;
  for (int r = from; r < from + count; ++r) {
    const Bytes v = test::text("v" + std::to_string(r));
    data.insert(data.end(), v.begin(), v.end());
    // A byte 1 stands before the INT value, which fits the 5 bytes estimated for an INT column.
    data.push_back(1);
    const Bytes n = int4(r);
    data.insert(data.end(), n.begin(), n.end());
  }
  return data;
}

// Writes one line per text, each holding a single string option with key 1. The line count has to
// be passed to part() separately, as with the 2 for {"a", "b"}.
Bytes hashLines(const std::vector<std::string>& texts) {
  Bytes b;
  for (const std::string& t : texts) {
    appendLineStart(b, 1);
    appendStringOption(b, 1, t);
  }
  return b;
}

// Gives each test its own environment, connection and statement, with no server involved. Tests
// that run several cases replace the statement for each case, so that counters, errors and results
// start fresh while the connection stays the same.
class ReplyParseTest : public ::testing::Test {
 protected:
  // The statement was built on the connection and must go first. Members are destroyed only after
  // this body has run, so without the explicit reset the statement would outlive the release of
  // its connection.
  ~ReplyParseTest() override {
    statement.reset();
    environment.releaseConnection(connection);
  }

  // Serialises the builder into a packet and parses it with the fixture's statement. The packet is
  // local and gone on return, yet the tests read rows afterwards, so the statement has to take
  // over or copy what it needs. The builder is not changed and can be parsed again.
  VELQOR_Retcode parse(const ReplyBuilder& builder) {
    ReplyPacket reply;
    builder.into(reply);
    bool changed = false;
    return statement->parseResult(reply, changed, nullptr);
  }

  // Every value of a result set through one bound column, row by row.
  static std::vector<std::string> values(ResultSet& rs) {
    // The strings are built from the buffer up to its terminating zero, so values must stay under
    // 16 characters; those of the tests have at most three.
    std::array<char, 16> buffer{};
    std::int64_t length = 0;
    EXPECT_EQ(rs.bindColumn(1, VELQOR_HOSTTYPE_ASCII, buffer.data(), &length, nullptr, 16, true), VELQOR_OK);
    std::vector<std::string> out;
    // Any code other than VELQOR_OK ends the loop, an error as well as the end of the rows. A
    // failure therefore shows up as missing values in the caller's comparison. The walk uses up
    // the cursor, so a result set is read this way once.
    while (rs.next() == VELQOR_OK) {
      EXPECT_EQ(rs.fetch(), VELQOR_OK);
      out.emplace_back(buffer.data());
    }
    return out;
  }

  // Declaration order matters: the connection comes from the environment, and the statement is
  // built on the connection.
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<Statement> statement = std::make_unique<Statement>(*connection);
};

TEST_F(ReplyParseTest, ReplyWithoutSegmentIsAProtocolError) {
  // The packet is used as constructed, without a builder, so it has no segment to read.
  ReplyPacket empty;
  bool changed = false;
  EXPECT_EQ(statement->parseResult(empty, changed, nullptr), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10905);
  EXPECT_STREQ(statement->m_error.getErrorText(), "Invalid reply packet structure");
}

TEST_F(ReplyParseTest, QueryWithRowsInTheReply) {
  ReplyBuilder reply(FcSelect);
  // Column entries start with type code and length: 11 is the NVARCHAR and 3 the INT that
  // textAndIntRows writes. Both columns have to be described for the rows to be split correctly,
  // although only the first is read back below.
  reply.metadata({{11, 20, 0, "A"}, {3, 10, 0, "B"}})
      .resultSetID(9)
      .part(PartKindEnum::ResultSet, textAndIntRows(1, 3), 3, LastPacket | Closed);
  ASSERT_EQ(parse(reply), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getFunctionCode(), FcSelect);
  EXPECT_EQ(statement->getCounter(VELQOR_SELECTCOUNT), 1u);
  // The rows came with the reply, so the first fetch needs no request and this counter stays at 0.
  EXPECT_EQ(statement->getCounter(VELQOR_NOTSELECTFETCHOPTIMIZED), 0u);
  ASSERT_EQ(statement->getResultSetCount(), 1u);
  ResultSet* rs = statement->getResultSet();
  ASSERT_NE(rs, nullptr);
  EXPECT_TRUE(statement->isQuery());
  EXPECT_EQ(rs->getColumnCount(), 2);
  EXPECT_EQ(rs->getResultSetID().getID()[7], 9);
  EXPECT_EQ(rs->getResultSetID().getConnectionID(), 1);
  // The fetch size follows the translators' estimate: NVARCHAR(20) 21 + INT 5.
  EXPECT_EQ(rs->getFetchInfo()->getEstimatedRowSize(), 26u);
  // Set by the Closed bit in the part's attributes; LastPacket alone says nothing about the
  // cursor.
  EXPECT_TRUE(rs->isServerCursorClosed());
  EXPECT_EQ(values(*rs), (std::vector<std::string>{"v1", "v2", "v3"}));
  EXPECT_EQ(statement->getRowsAffected(), 0);
}

TEST_F(ReplyParseTest, QueryReplyShapes) {
  struct Case {
    const char* name;
    bool metadata;
    bool rowsPart;
    unsigned char attributes;
    VELQOR_Retcode rc;
    std::size_t resultSets;
    std::uint64_t notOptimized;
  };
  const Case cases[] = {
      {"ROW_NOT_FOUND: OK, a result without rows", true, true, RowNotFound, VELQOR_OK, 1, 0},
      {"no RESULTSET part: the first fetch goes to the server", true, false, 0, VELQOR_OK, 1, 1},
      {"no column description", false, true, LastPacket, VELQOR_NOT_OK, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new statement for each case, because the counters and the result set count are compared
    // with absolute values.
    statement = std::make_unique<Statement>(*connection);
    ReplyBuilder reply(FcSelect);
    if (c.metadata) reply.metadata({{11, 20, 0, "A"}});
    reply.resultSetID(1);
    if (c.rowsPart) reply.part(PartKindEnum::ResultSet, Bytes{}, 0, c.attributes);
    EXPECT_EQ(parse(reply), c.rc);
    EXPECT_EQ(statement->getResultSetCount(), c.resultSets);
    // Also checked for the failing case: a reply that is refused leaves the counter at 0.
    EXPECT_EQ(statement->getCounter(VELQOR_NOTSELECTFETCHOPTIMIZED), c.notOptimized);
    if (c.rc != VELQOR_OK) {
      EXPECT_EQ(statement->m_error.getErrorCode(), -10905);
    } else if ((c.attributes & RowNotFound) != 0) {
      ResultSet* rs = statement->getResultSet();
      EXPECT_TRUE(rs->isRowNotFound());
      EXPECT_EQ(rs->getRowsInResultSet(), 0);
      EXPECT_EQ(rs->next(), VELQOR_NO_DATA_FOUND);
    }
  }
}

// Rows affected, the deferred count, row status 0 and the NO_DATA_FOUND rules.
TEST_F(ReplyParseTest, RowCounts) {
  // A count of -1 means that the server has deferred the number. An insert then reports 1 row and
  // row status 1, while a delete reports -1 and row status -2. Row status -2 also stands for 0
  // rows and for a missing count; with 5 deleted rows it is 5.
  struct Case {
    const char* name;
    short functionCode;
    int count;  // -100: no ROWSAFFECTED part
    bool simulateNoData;
    VELQOR_Retcode rc;
    std::int64_t rowsAffected;
    bool deferred;
    std::int32_t rowStatus;
  };
  const Case cases[] = {
      {"update of 0 rows simulates no data", FcUpdate, 0, true, VELQOR_NO_DATA_FOUND, 0, false, -2},
      {"update of 0 rows without the simulation", FcUpdate, 0, false, VELQOR_OK, 0, false, -2},
      {"delete of 5 rows", FcDelete, 5, true, VELQOR_OK, 5, false, 5},
      {"insert with deferred count", FcInsert, -1, true, VELQOR_OK, 1, true, 1},
      {"delete with deferred count", FcDelete, -1, true, VELQOR_OK, -1, true, -2},
      {"DDL without count", FcDDL, -100, true, VELQOR_OK, 0, false, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    statement = std::make_unique<Statement>(*connection);
    // The flag belongs to the connection and outlasts the statement of a case, so every case sets
    // it. It changes just the return code: an update of 0 rows has the same count and row status
    // either way.
    connection->m_simulateNoDataFound = c.simulateNoData;
    ReplyBuilder reply(c.functionCode);
    if (c.count != -100) reply.part(PartKindEnum::RowsAffected, int4(c.count));
    // Clears the statement as a new execution would, since parseResult is called here without one.
    statement->resetResults(true);
    EXPECT_EQ(parse(reply), c.rc);
    EXPECT_EQ(statement->getRowsAffected(), c.rowsAffected);
    EXPECT_EQ(statement->isDeferredRowsAffected(), c.deferred);
    EXPECT_EQ(statement->getRowStatus()[0], c.rowStatus);
    EXPECT_EQ(statement->getResultSetCount(), 0u);
  }
  connection->m_simulateNoDataFound = true;
}

TEST_F(ReplyParseTest, SeveralResultIds) {
  // Two ids but one column description.
  ReplyBuilder incomplete(FcSelect);
  // The second id has no columns to go with it, so the whole reply is refused; the first result,
  // though complete, is not kept either.
  incomplete.metadata({{11, 20, 0, "A"}}).resultSetID(1).resultSetID(2);
  EXPECT_EQ(parse(incomplete), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10917);
  EXPECT_EQ(statement->getResultSetCount(), 0u);

  // Three results, rows for the first two only; parts matched by position.
  statement = std::make_unique<Statement>(*connection);
  ReplyBuilder three(FcSelect);
  three.metadata({{11, 20, 0, "A"}}).resultSetID(1).part(PartKindEnum::ResultSet, rows(1, 2), 2, LastPacket);
  three.metadata({{11, 20, 0, "B"}}).resultSetID(2).part(PartKindEnum::ResultSet, rows(10, 1), 1, LastPacket);
  // No RESULTSET part follows the third id. That is not the same as an empty result: isRowNotFound
  // stays false, because the rows have yet to be fetched.
  three.metadata({{11, 20, 0, "C"}, {3, 10, 0, "D"}}).resultSetID(3);
  ASSERT_EQ(parse(three), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(statement->getResultSetCount(), 3u);
  EXPECT_EQ(values(*statement->getResultSetAt(0)), (std::vector<std::string>{"v1", "v2"}));
  EXPECT_EQ(values(*statement->getResultSetAt(1)), (std::vector<std::string>{"v10"}));
  ResultSet* third = statement->getResultSetAt(2);
  EXPECT_EQ(third->getColumnCount(), 2);
  EXPECT_FALSE(third->isRowNotFound());
  EXPECT_EQ(third->getResultSetID().getID()[7], 3);
}

// Moving through the results of one reply: what each mode closes, and the
// column bindings carried to the next result, checked against its columns.
TEST_F(ReplyParseTest, MovingToTheNextResult) {
  // Builds the reply anew for each use. The first result has two columns and the others one, which
  // is what the binding checks at the end depend on. All three cursors are marked closed by the
  // server.
  const auto threeResults = [] {
    ReplyBuilder three(FcSelect);
    three.metadata({{11, 20, 0, "A"}, {3, 10, 0, "N"}})
        .resultSetID(1)
        .part(PartKindEnum::ResultSet, textAndIntRows(1, 2), 2, LastPacket | Closed);
    three.metadata({{11, 20, 0, "B"}})
        .resultSetID(2)
        .part(PartKindEnum::ResultSet, rows(10, 1), 1, LastPacket | Closed);
    three.metadata({{11, 20, 0, "C"}})
        .resultSetID(3)
        .part(PartKindEnum::ResultSet, rows(20, 1), 1, LastPacket | Closed);
    return three;
  };
  struct Case {
    int mode;
    std::vector<bool> closedAfterTwoMoves;
  };
  // Modes 1 and 3 close the result being left, mode 2 leaves it open. After two moves the third
  // result is current and still open in every mode. The entry for the first result has no effect,
  // as the test closes that one itself.
  for (const Case& c : {Case{1, {true, true, false}}, Case{2, {false, false, false}}, Case{3, {true, true, false}}}) {
    SCOPED_TRACE(c.mode);
    statement = std::make_unique<Statement>(*connection);
    // A move on a statement without results must not disturb the position: after the parse below,
    // two moves still lead to the third result.
    EXPECT_EQ(statement->getMoreResults(c.mode, false), VELQOR_NO_DATA_FOUND);  // nothing executed
    EXPECT_FALSE(statement->hasNextResult());
    ASSERT_EQ(parse(threeResults()), VELQOR_OK) << statement->m_error.getErrorText();
    EXPECT_TRUE(statement->hasNextResult());
    statement->getResultSetAt(0)->close();  // closed by the application: not closed again
    EXPECT_EQ(statement->getMoreResults(c.mode, false), VELQOR_OK);
    EXPECT_EQ(statement->getMoreResults(c.mode, false), VELQOR_OK);
    EXPECT_FALSE(bool(statement->m_error)) << statement->m_error.getErrorText();
    EXPECT_EQ(statement->getResultSet(), statement->getResultSetAt(2));
    EXPECT_FALSE(statement->hasNextResult());
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(statement->getResultSetAt(i)->isClosed(), i == 0 || c.closedAfterTwoMoves[i]) << i;
    }
    EXPECT_EQ(values(*statement->getResultSet()), (std::vector<std::string>{"v20"}));
    // Moving past the last result still closes it in modes 1 and 3, even though the call itself
    // returns NO_DATA_FOUND.
    EXPECT_EQ(statement->getMoreResults(c.mode, false), VELQOR_NO_DATA_FOUND);
    EXPECT_EQ(statement->getResultSet(), nullptr);
    EXPECT_EQ(statement->getResultSetAt(2)->isClosed(), c.mode != 2);
    EXPECT_EQ(statement->getMoreResults(c.mode, false), VELQOR_NO_DATA_FOUND);
    // The index counts from 0 and stops one past the end position. Two moves lead to 2, the third
    // to 3, the fourth to 4, and further calls leave it at 4.
    EXPECT_EQ(statement->getCurrentResultSetIndex(), 4u);
    EXPECT_EQ(statement->getMoreResults(c.mode, false), VELQOR_NO_DATA_FOUND);
    EXPECT_EQ(statement->getCurrentResultSetIndex(), 4u);
  }

  // Bindings carried over: refused when they name a column the next result
  // lacks, taken when they fit.
  statement = std::make_unique<Statement>(*connection);
  ASSERT_EQ(parse(threeResults()), VELQOR_OK);
  ResultSet& first = *statement->getResultSetAt(0);
  // Two rows of 16 bytes in one block, as a row set of two rows with a 16-byte column expects; the
  // lengths and numbers have two entries for the same reason.
  std::array<char, 16> text[2]{};
  std::int64_t lengths[2] = {};
  std::int32_t numbers[2] = {};
  ASSERT_EQ(first.bindColumn(1, VELQOR_HOSTTYPE_ASCII, text, lengths, nullptr, 16, true), VELQOR_OK);
  ASSERT_EQ(first.bindColumn(2, VELQOR_HOSTTYPE_INT4, numbers, nullptr, nullptr, 4, false), VELQOR_OK);
  ASSERT_EQ(first.setRowSetSize(2), VELQOR_OK);
  // Column 2 is bound on the first result, but the second has one column. The call fails with
  // -10310, yet the position has already moved on to index 1. The first result stays open although
  // mode 1 would normally close it.
  EXPECT_EQ(statement->getMoreResults(1, true), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), -10310);
  EXPECT_EQ(statement->getCurrentResultSetIndex(), 1u);
  EXPECT_FALSE(first.isClosed());
  ResultSet& second = *statement->getResultSetAt(1);
  // The second result is now current but took over no bindings, so it is bound directly. Its
  // single column also exists in the third result, which lets the next move succeed.
  ASSERT_EQ(second.bindColumn(1, VELQOR_HOSTTYPE_ASCII, text, lengths, nullptr, 16, true), VELQOR_OK);
  ASSERT_EQ(second.setRowSetSize(2), VELQOR_OK);
  ASSERT_EQ(statement->getMoreResults(1, true), VELQOR_OK) << statement->m_error.getErrorText();
  ResultSet& third = *statement->getResultSetAt(2);
  // Never set on the third result itself: the row set size is carried over together with the
  // bindings.
  EXPECT_EQ(third.getRowSetSize(), 2u);
  ASSERT_EQ(third.next(), VELQOR_OK);
  // The row set asks for two rows and the result has one; the fetch still returns VELQOR_OK, with
  // the row in the first element.
  ASSERT_EQ(third.fetch(), VELQOR_OK) << third.m_error.getErrorText();
  EXPECT_STREQ(text[0].data(), "v20");
}

// One line of one string option (type 29, or another type code).
Bytes printLine(const std::string& text, unsigned char type = 29) {
  // Two-byte numbers are written low byte first. The text length takes the last two header bytes:
  // 246 gives 0xF6, 0x00, and 300 would give 0x2C, 0x01. Texts can therefore have up to 65535
  // bytes.
  Bytes b = {
      1, 0, 1, type, static_cast<unsigned char>(text.size() & 0xFF), static_cast<unsigned char>(text.size() >> 8)};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// PRINT lines of two parts come out in order; a line that does not fit
// stays; prefixes of 245 and 246 bytes; other option types give no line.
TEST_F(ReplyParseTest, PrintLines) {
  const std::string long245(245, 'x'), long246(246, 'y');
  Bytes first = printLine("hello");
  // Laid out like a PRINT line but with type 33, placed between two real lines to show that it is
  // skipped without ending the read.
  const Bytes ignored = printLine("binary", 33);
  first.insert(first.end(), ignored.begin(), ignored.end());
  const Bytes l245 = printLine(long245);
  first.insert(first.end(), l245.begin(), l245.end());
  ReplyBuilder reply(FcDDL);
  // The count of 3 includes the skipped line, since it is still an entry of the part.
  reply.part(PartKindEnum::PrintOptions, first, 3, 0).part(PartKindEnum::PrintOptions, printLine(long246), 1, 0);
  ASSERT_EQ(parse(reply), VELQOR_OK) << statement->m_error.getErrorText();
  char small[4] = {};
  std::int64_t length = 0;
  // "hello" needs 6 bytes with its terminator and the buffer has 4. The line is not consumed,
  // which is why the loop below still gets it first.
  EXPECT_EQ(statement->getPrintLine(VELQOR_HOSTTYPE_ASCII, small, &length, sizeof small, true), VELQOR_DATA_TRUNC);
  std::vector<char> buffer(300);
  std::vector<std::string> lines;
  VELQOR_Retcode rc;
  while ((rc = statement->getPrintLine(VELQOR_HOSTTYPE_ASCII, buffer.data(), &length, 300, true)) == VELQOR_OK) {
    // The returned length does not include the terminator, so it can serve directly as the string
    // size.
    lines.emplace_back(buffer.data(), std::size_t(length));
  }
  EXPECT_EQ(rc, VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(lines, (std::vector<std::string>{"hello", long245, long246}));

  // The loop has read all lines, so the reply is parsed again to have unread ones for the reset to
  // drop.
  ASSERT_EQ(parse(reply), VELQOR_OK);
  EXPECT_EQ(statement->resetResults(true), VELQOR_OK);  // a new execution drops unread lines
  EXPECT_EQ(statement->getPrintLine(VELQOR_HOSTTYPE_ASCII, buffer.data(), &length, 300, true), VELQOR_NO_DATA_FOUND);
}

TEST_F(ReplyParseTest, OptionsAndReplayHashesBelongToTheirIds) {
  Bytes firstOptions;
  appendBigIntOption(firstOptions, 1, 60);  // max age
  Bytes laterOptions;
  appendBigIntOption(laterOptions, 1, 99);
  ReplyBuilder reply(FcSelect);
  // If these options were kept for the next id, the first result would report a max age of 99
  // instead of 60.
  reply.part(PartKindEnum::ResultSetOptions, laterOptions);  // before any id: ignored
  reply.metadata({{11, 20, 0, "A"}}).resultSetID(1).part(PartKindEnum::ResultSet, rows(1, 1), 1, LastPacket);
  reply.part(PartKindEnum::ResultSetOptions, firstOptions);
  reply.part(PartKindEnum::ResultSetOptions, laterOptions);  // the first entry of an id stays
  reply.part(PartKindEnum::WorkloadReplayContext, hashLines({"a", "b"}), 2);
  reply.metadata({{11, 20, 0, "B"}}).resultSetID(2);
  reply.part(PartKindEnum::WorkloadReplayContext, hashLines({"c"}), 1);
  ASSERT_EQ(parse(reply), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(statement->getResultSetCount(), 2u);
  const ResultSet& first = *statement->getResultSetAt(0);
  EXPECT_TRUE(first.getCachedView().maxAgePresent);
  EXPECT_EQ(first.getCachedView().maxAge, 60u);
  EXPECT_FALSE(first.getCachedView().lastRefreshPresent);
  // The two hash lines of one part are joined with a comma in their order of arrival.
  EXPECT_EQ(std::string(first.getWorkloadReplayHash().c_str()), "a,b");
  const ResultSet& second = *statement->getResultSetAt(1);
  // The second id has no options of its own, and those of the first id do not carry over to it.
  EXPECT_FALSE(second.getCachedView().maxAgePresent);
  EXPECT_EQ(std::string(second.getWorkloadReplayHash().c_str()), "c");
}

TEST_F(ReplyParseTest, ConnectionContextAndPassedOverParts) {
  Bytes measures;
  appendLineStart(measures, 1);
  appendBigIntOption(measures, 4, 42);
  ReplyBuilder reply(FcSelect);
  // This part stands before the first result id, so its values go to the statement's replay
  // context and not to the hash of a result. Option 4 is read back as the CPU time.
  reply.part(PartKindEnum::WorkloadReplayContext, measures);
  reply.metadata({{11, 20, 0, "A"}}).resultSetID(1);
  // Holds "v1" in the same layout as a row of the result. If the part were taken for rows, the
  // values below would not be just "v5".
  reply.part(PartKindEnum::ColumnResult, rows(1, 1), 1);  // not rows of this result
  reply.part(PartKindEnum::ResultSet, rows(5, 1), 1, LastPacket);
  ASSERT_EQ(parse(reply), VELQOR_OK);
  EXPECT_EQ(statement->getWorkloadReplayContext().getCpuTime(), 42);
  EXPECT_EQ(values(*statement->getResultSet()), (std::vector<std::string>{"v5"}));
  // The reset also clears the replay context and the query state, so nothing of one execution
  // shows in the next.
  statement->resetResults(true);
  EXPECT_EQ(statement->getWorkloadReplayContext().getCpuTime(), 0);
  EXPECT_EQ(statement->getResultSet(), nullptr);
  EXPECT_FALSE(statement->isQuery());
}

// Fails every request with an exception that is not the library's own.
class ForeignFailureAllocator : public mion::allocator {
 public:
  ~ForeignFailureAllocator() override = default;
  void release() override {}
  void addReference() override {}
  // There is no statistics object to return a reference to, so a call ends the test program.
  const mion::allocator_statistics& getStatistics() const override { std::abort(); }
  void* allocateNoThrowImpl(unsigned long, const void*) noexcept override { return nullptr; }
  void* allocateAlignedNoThrowImpl(unsigned long, unsigned long, const void*) noexcept override { return nullptr; }
  void deallocateImpl(void*, const void*) noexcept override {}
  void addBadAllocInfo(mion::exception&, unsigned long, unsigned long) override {}
  [[noreturn]] void throwBadAlloc(unsigned long, unsigned long, const char*, int, const void*) override {
    throw std::runtime_error("foreign failure");
  }
};

// Replaces just the allocator used for translators. The rest of the parse keeps its normal memory,
// so the failure strikes while a column is being set up and not earlier.
class ForeignFailureStatement : public Statement {
 public:
  using Statement::Statement;
  mion::allocator& getTranslatorAllocator() noexcept override { return failing; }
  ForeignFailureAllocator failing;
};

// A foreign exception while a column is described becomes ErrorCode 177 on
// the statement instead of leaving the parse.
TEST_F(ReplyParseTest, ForeignExceptionInColumnMetadataIsRecorded) {
  // The fixture's parse() works on its own statement, so the packet is built by hand here. This
  // local object is destroyed at the end of the test, before the fixture releases the connection.
  ForeignFailureStatement failing(*connection);
  ReplyBuilder reply(FcSelect);
  reply.metadata({{11, 20, 0, "A"}}).resultSetID(1);
  reply.part(PartKindEnum::ResultSet, rows(1, 1), 1, LastPacket);
  ReplyPacket packet;
  reply.into(packet);
  bool changed = false;
  // Starts as VELQOR_OK, so the check for VELQOR_NOT_OK cannot pass if the call throws before
  // assigning.
  VELQOR_Retcode rc = VELQOR_OK;
  EXPECT_NO_THROW(rc = failing.parseResult(packet, changed, nullptr));
  EXPECT_EQ(rc, VELQOR_NOT_OK);
  EXPECT_EQ(failing.m_error.getErrorCode(), -10429);
  EXPECT_STREQ(failing.m_error.getErrorText(), "Decryption of data for parameter/column (1) failed");
}

// The estimate adds the length prefix to the data. For code 9, 245 bytes need 1 more (246), 246
// need 3 (249), and 65536 need 5 (65541). Code 55 counts one further byte before choosing the
// prefix: 244 becomes 245 + 1 = 246, and 245 becomes 246 + 3 = 249. For code 3 the result is the 5
// bytes used in the row estimate of QueryWithRowsInTheReply.
TEST(EstimatedColumnSize, ByTypeAndLength) {
  struct Case {
    int code;
    int length;
    std::int64_t bytes;
  };
  const Case cases[] = {{9, 245, 246}, {9, 246, 249}, {9, 65536, 65541}, {55, 244, 246}, {55, 245, 249}, {45, 10, 5000},
                        {3, 10, 5},    {4, 19, 9},    {5, 15, 16},       {16, 0, 8},     {25, 0, 1056},  {28, 0, 1}};
  for (const Case& c : cases) {
    Conversion::ValueMetaData metadata;
    metadata.typeCode = static_cast<std::uint8_t>(c.code);
    metadata.length = c.length;
    EXPECT_EQ(metadata.getEstimatedColumnSize(), c.bytes) << c.code << "/" << c.length;
  }
}

}  // namespace
