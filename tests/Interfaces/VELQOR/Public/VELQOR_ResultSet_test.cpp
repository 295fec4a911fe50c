/*
 * Drives a result-set handle, its row sets and its metadata over a real ResultSet whose rows are
 * built in memory, so no server is needed. The fixture encodes five rows as a reply part, wraps
 * them in FetchInfo and FetchChunk, hands both to a ResultSet and puts the handle on top; calls
 * then run from the handle down to those rows, and errors come back up to it. Host stands in for
 * the statement and fails the test if the result tries to send a request. Tests that read values
 * call next() first, because a read needs a current row. Two further tests build their own
 * objects: a handle with nothing behind it, and a result that carries cached view data.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultTestSupport.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

namespace {

using namespace VELQOR;
using namespace request_test;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKindEnum;
using test::Bytes;

// Both flags are ORed into the part's attribute byte, which tells the result that no more rows
// will follow and that there is no open cursor left to fetch from.
constexpr unsigned char LastPacket = 0x01;
constexpr unsigned char ResultSetClosed = 0x10;
const unsigned char IdBytes[8] = {8, 7, 6, 5, 4, 3, 2, 1};

// The statement of a result whose execute reply carried every row: nothing
// is ever fetched from the server.
class Host : public ResultSetHost {
 public:
  // Carries only an allocator; the two null arguments leave the item without its other parts.
  RuntimeItem getRuntimeItem() const override { return RuntimeItem(nullptr, nullptr, &alloc()); }
  RequestConnection& getRequestConnection() override { return connection; }
  // The request methods all end in unexpected(), so an accidental fetch shows up as a test failure
  // and not as a wrong row count.
  VELQOR_Retcode getRequestPacket(RequestPacket&, Error&) override { return unexpected(); }
  int joinToCurrentTransaction(int id, Error&) override { return id; }
  bool isAutoCommit() const override { return true; }
  unsigned getQueryTimeout() const override { return 0; }
  void countFetch() override {}
  VELQOR_Retcode sqlaexecute(int, RequestPacket&, ReplyPacket&, std::uint32_t, Error&) override { return unexpected(); }
  VELQOR_Retcode sqlasend(int, RequestPacket&, std::uint32_t, Error&) override { return unexpected(); }
  VELQOR_Retcode sqlareceive(int, ReplyPacket&, std::uint32_t, MessageTypeEnum, Error&) override {
    return unexpected();
  }
  std::uint32_t getDefaultFetchSize() const override { return 0; }
  bool isPrefetchEnabled() const override { return false; }
  bool allowsFetchWarnings() const override { return false; }
  bool supportsFetchSize32Bit() const override { return false; }
  std::uint32_t getPacketSize() const override { return 1048576; }
  const ResultConversionSettings& getConversionSettings() const override { return settings; }
  std::uint64_t* getFetchRowCounter() override { return nullptr; }
  std::uint64_t* getDataReadSizeCounter() override { return nullptr; }
  bool checkResultValidity(std::int32_t, std::int64_t) override { return true; }
  bool wasReconnected() const override { return false; }
  // Succeeds without a failure entry, unlike the request methods, so closing a result is allowed
  // in these tests.
  VELQOR_Retcode closeCursor(const ResultSetID&, Error&) override { return VELQOR_OK; }
  void setOutstandingPrefetch(ResultSetPrefetch*) override {}

  // ADD_FAILURE marks the test as failed but does not stop it, so the code under test still gets
  // VELQOR_NOT_OK and runs through its normal error path.
  static VELQOR_Retcode unexpected() {
    ADD_FAILURE() << "the result asked the server";
    return VELQOR_NOT_OK;
  }

  TestConnection connection;
  ResultConversionSettings settings;
};

// Rows "r1".."r5" of one NVARCHAR column, row 3 NULL, all in the first reply.
class ResultSetHandleTest : public ::testing::Test {
 protected:
  static constexpr int Rows = 5;

  // Builds the objects from the bottom up, since each one takes pointers or references to those
  // made before it: translator, row bytes, FetchInfo, reply part, FetchChunk, ResultSet, handle.
  ResultSetHandleTest() {
    Conversion::ResultSetMetaDataView view;
    view.descriptor.typeCode = 11;
    view.descriptor.length = 20;
    // The column has no table, schema, column or label name, so all four offsets hold the no-name
    // marker and no name buffer has to be supplied.
    view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
        view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
    translators.push_back(Conversion::Translator::create(1, view, item));

    Bytes data;
    // Rows are appended back to back with no separator; each encoded value has to delimit itself.
    // The loop counts from 1 so that the number in the text equals the row number.
    for (int r = 1; r <= Rows; ++r) {
      const Bytes v = r == 3 ? test::nullValue() : test::text("r" + std::to_string(r));
      data.insert(data.end(), v.begin(), v.end());
    }
    mion::auto_ptr<FetchInfo> info;
    // Placement new through the auto_ptr reference takes the memory from alloc() and leaves info
    // as the owner of the object.
    new (mion::auto_ptr_mem_ref(info), alloc(), sizeof(FetchInfo)) FetchInfo(
        connection, host, ResultSetID(IdBytes, 2), translators.data(), codes, 1, HeapResultSetPart::FormatVersion(4));
    test_support::PartBuffer part(unsigned(data.size()), PartKindEnum::ResultSet);
    part.setData(data.data(), unsigned(data.size()), Rows);
    // The attribute byte is set directly in the raw part header, and before the chunk is built,
    // because the chunk is constructed from this part.
    reinterpret_cast<unsigned char*>(part.raw())[Communication::Protocol::PartHeader::Attributes] =
        LastPacket | ResultSetClosed;
    mion::auto_ptr<FetchChunk> chunk;
    // The chunk is given the address of the result columns inside FetchInfo, so info has to exist
    // first. Moving info into the ResultSet below passes on the pointer and leaves the object
    // where it is, so that address stays good.
    new (mion::auto_ptr_mem_ref(chunk), alloc(), sizeof(FetchChunk))
        FetchChunk(host.getRuntimeItem(), FetchChunk::First, 1, Communication::Protocol::ResultSetPart(part.raw()), 2,
                   0, -1, nullptr, nullptr, nullptr, &info->getResultColumns(), 1);
    result =
        std::make_unique<ResultSet>(host, connection, std::move(info), std::move(chunk), 1, 11, 0, false, true, 0, 0);
    // The handle gets a plain pointer while the fixture keeps ownership of the ResultSet, which
    // therefore has to outlive the handle.
    handle = std::make_unique<VELQOR_ResultSet>(nullptr, result.get());
  }
  // Tears down in reverse order of use: the handle points to the result, and the result uses the
  // translators and the connection. The destructor body runs before the members are destroyed, so
  // without the two resets the translator and the connection would be released while the result
  // still existed.
  ~ResultSetHandleTest() override {
    handle.reset();
    result.reset();
    Conversion::Translator::release(translators[0], item.getTranslatorAllocator());
    environment.releaseConnection(connection);
  }

  std::string errorText() { return handle->error().getErrorText(); }

  // Declared before connection, whose initializer calls into it; members are initialized in
  // declaration order.
  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  Host host;
  test::ResultItem item;
  std::vector<Conversion::Translator*> translators;
  const Communication::Protocol::DataTypeCodeEnum codes[1] = {Communication::Protocol::DataTypeCodeEnum(11)};
  std::unique_ptr<ResultSet> result;
  std::unique_ptr<VELQOR_ResultSet> handle;
};

// The application's loop: bind, move, fill the row set, read the statuses;
// the last row set is partly filled and the move after it finds no data.
TEST_F(ResultSetHandleTest, BoundColumnsFilledRowSetByRowSet) {
  // One slot for each row of a row set of two. The 8 passed to bindColumn is the size of a single
  // slot, so row k of the set lands in values[k] and its length in lengths[k].
  std::array<std::array<char, 8>, 2> values{};
  std::array<long long, 2> lengths{};
  ASSERT_EQ(handle->bindColumn(1, VELQOR_HOSTTYPE_ASCII, values.data(), lengths.data(), 8, true), VELQOR_OK);
  handle->setRowSetSize(2);
  EXPECT_EQ(handle->getRowSetSize(), 2u);

  std::vector<std::string> seen;
  VELQOR_Retcode rc;
  // next() moves by a whole row set here. Five rows in sets of two give {r1, r2}, {NULL, r4} and
  // {r5}, and the fourth call ends the loop with VELQOR_NO_DATA_FOUND.
  while ((rc = handle->next()) == VELQOR_OK) {
    VELQOR_RowSet* rowSet = handle->getRowSet();
    ASSERT_NE(rowSet, nullptr);
    ASSERT_EQ(rowSet->fetch(), VELQOR_OK) << errorText();
    // Bounded by the rows really fetched and not by the row set size: in the last set only slot 0
    // belongs to the result.
    for (std::uint32_t k = 0; k < rowSet->getRowsAffected(); ++k) {
      // A length of -1 marks NULL and must be tested first, since converting it to size_t would
      // ask for a huge string. Other lengths leave out the terminator, so "r1" reports 2.
      seen.push_back(lengths[k] == -1 ? "NULL" : std::string(values[k].data(), std::size_t(lengths[k])));
    }
    // True only for the third set, where the status of the unused second row has to say that there
    // was no data for it.
    if (rowSet->getRowsAffected() == 1) {
      EXPECT_EQ(rowSet->getRowStatus()[1], VELQOR_NO_DATA_FOUND);
    }
  }
  EXPECT_EQ(rc, VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(seen, (std::vector<std::string>{"r1", "r2", "NULL", "r4", "r5"}));
  EXPECT_EQ(handle->getResultCount(), Rows);
}

// Single values of the cursor's row through both handles, in pieces, and
// the pseudo-columns of the result-set form.
TEST_F(ResultSetHandleTest, ValuesOfTheCursorRow) {
  ASSERT_EQ(handle->next(), VELQOR_OK);
  char text[8] = {};
  long long length = 0;
  EXPECT_EQ(handle->getObject(1, VELQOR_HOSTTYPE_ASCII, text, &length, sizeof text, true), VELQOR_OK);
  EXPECT_STREQ(text, "r1");
  EXPECT_EQ(length, 2);

  // Piece by piece: a 2-byte buffer with terminator takes one character at a time.
  VELQOR_RowSet* rowSet = handle->getRowSet();
  ASSERT_NE(rowSet, nullptr);
  char piece[2] = {};
  // The argument after the buffer size is the start position. Position 1 reads from the beginning
  // again, although the handle has just read the whole value; the call below without a position
  // goes on where this one stopped and gets "1".
  EXPECT_EQ(rowSet->getObject(1, VELQOR_HOSTTYPE_ASCII, piece, &length, sizeof piece, 1, true), VELQOR_DATA_TRUNC);
  EXPECT_STREQ(piece, "r");
  EXPECT_FALSE(handle->error()) << "a truncation read through the row set stays on the row set";
  EXPECT_EQ(rowSet->getObject(1, VELQOR_HOSTTYPE_ASCII, piece, &length, sizeof piece, true), VELQOR_OK);
  EXPECT_STREQ(piece, "1");

  // One read of a negative column: the type asked for, then the return code, length and buffer
  // value expected after it.
  struct Case {
    int column;
    VELQOR_HostType type;
    VELQOR_Retcode rc;
    long long length;
    std::int64_t value;
  };
  // Taken from the result itself, so the check on column -10 does not depend on a particular
  // default.
  const std::int64_t fetchSize = result->getFetchSize();
  // Without cached views the other negative columns are invalid indexes.
  connection->m_cachedViewTimestamps = false;
  // Columns -10, -11 and -12 answer with values. Column -11 read as INT4 is refused with the same
  // invalid-index error as the unknown column -3, so a wrong host type is not reported separately
  // here.
  for (const Case& c :
       {Case{-10, VELQOR_HOSTTYPE_INT8, VELQOR_OK, 4, fetchSize}, Case{-11, VELQOR_HOSTTYPE_INT8, VELQOR_OK, 8, 0},
        Case{-12, VELQOR_HOSTTYPE_INT8, VELQOR_OK, 8, 0}, Case{-11, VELQOR_HOSTTYPE_INT4, VELQOR_NOT_OK, -7, -1},
        Case{-3, VELQOR_HOSTTYPE_INT8, VELQOR_NOT_OK, -7, -1}}) {
    SCOPED_TRACE(c.column);
    handle->clearError();
    // The starting values -1 and -7 are what the failing cases expect to find afterwards, which
    // proves that a refused read writes neither buffer nor length. For column -10 only four bytes
    // change: a fetch size of 32 would leave 0xFFFFFFFF00000020 on a little-endian machine, hence
    // the narrowing cast in the check.
    std::int64_t buffer = -1;
    length = -7;
    EXPECT_EQ(handle->getObject(c.column, c.type, &buffer, &length, sizeof buffer, false), c.rc);
    EXPECT_EQ(length, c.length);
    // The fetch size is written as 4 bytes whatever the type says.
    EXPECT_EQ(c.column == -10 ? std::int64_t(std::int32_t(buffer)) : buffer, c.value);
    if (c.rc == VELQOR_NOT_OK) {
      EXPECT_EQ(handle->error().getErrorCode(), -10310);
      EXPECT_EQ(errorText(), "Invalid column index (" + std::to_string(c.column) + ")");
    }
  }
}

// Errors of the row set reach the handle the application called.
TEST_F(ResultSetHandleTest, RowSetErrorsSurfaceOnTheResultSet) {
  ASSERT_EQ(handle->next(), VELQOR_OK);
  char text[8];
  long long length = 0;
  EXPECT_EQ(handle->getObject(7, VELQOR_HOSTTYPE_ASCII, text, &length, sizeof text, true), VELQOR_NOT_OK);
  EXPECT_EQ(errorText(), "Invalid column index (7)");

  handle->clearError();
  // The row set is called directly this time, yet its error shows on the result-set handle. A
  // truncation, by contrast, stays on the row set, as the piecewise read in the test above shows.
  EXPECT_EQ(handle->getRowSet()->getObject(1, VELQOR_HOSTTYPE_ASCII, text, &length, -1, true), VELQOR_NOT_OK);
  EXPECT_EQ(handle->error().getErrorCode(), -10306);
}

// Each read shows its own outcome on the handle: a failure is the current
// entry even when an earlier one is still held, a success leaves no error.
TEST_F(ResultSetHandleTest, EachReadShowsItsOwnOutcome) {
  ASSERT_EQ(handle->next(), VELQOR_OK);
  // The steps depend on their order: failure after failure, success after failure, then the same
  // through the row set. Each one starts with the error state left by the one before.
  struct Step {
    const char* name;
    bool throughRowSet;
    int column;
    long long size;
    VELQOR_Retcode rc;
    const char* text;
  } const steps[] = {
      {"invalid column", false, 2, 8, VELQOR_NOT_OK, "Invalid column index (2)"},
      {"another invalid column", false, 0, 8, VELQOR_NOT_OK, "Invalid column index (0)"},
      {"a good read", false, 1, 8, VELQOR_OK, ""},
      {"negative size on the row set", true, 1, -1, VELQOR_NOT_OK,
       "Negative buffer length for parameter (1) not allowed (found -1)"},
      {"invalid column on the row set", true, 9, 8, VELQOR_NOT_OK, "Invalid column index (9)"},
      {"a good read on the row set, from the start again", true, 1, 8, VELQOR_OK, ""},
  };
  // clearError() is deliberately not called between steps, because replacing or clearing the
  // earlier error is what each read has to do by itself.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    char text[8];
    long long length = 0;
    // The row set read passes start position 1, so the last step gets the whole value again
    // whatever the earlier reads consumed.
    const VELQOR_Retcode rc =
        s.throughRowSet
            ? handle->getRowSet()->getObject(s.column, VELQOR_HOSTTYPE_ASCII, text, &length, s.size, 1, true)
            : handle->getObject(s.column, VELQOR_HOSTTYPE_ASCII, text, &length, s.size, true);
    EXPECT_EQ(rc, s.rc);
    EXPECT_EQ(errorText(), s.text);
    EXPECT_EQ(handle->error().getErrorCode() != 0, s.rc != VELQOR_OK);
  }
}

// A closed result refuses both kinds of row set with a null pointer and gives the reason on the
// handle, so callers must check the pointer before using it.
TEST_F(ResultSetHandleTest, ClosedResultSetGivesNoRowSet) {
  handle->close();
  EXPECT_TRUE(handle->isClosed());
  EXPECT_EQ(handle->getRowSet(), nullptr);
  EXPECT_EQ(handle->getUpdatableRowSet(), nullptr);
  EXPECT_EQ(errorText(), "Result set is closed");
}

// Repeated calls return the same metadata object, and its length of 20 is the one in the fixture's
// descriptor. An updatable row set is handed out even here, but each of its operations answers
// VELQOR_INVALID_OBJECT. The fixture passes no statement to the handle, so getStatement() is null.
TEST_F(ResultSetHandleTest, MetaDataAndFixedAnswers) {
  VELQOR_ResultSetMetaData* metadata = handle->getResultSetMetaData();
  ASSERT_NE(metadata, nullptr);
  EXPECT_EQ(metadata, handle->getResultSetMetaData());
  EXPECT_EQ(metadata->getColumnCount(), 1);
  EXPECT_EQ(metadata->getColumnType(1), VELQOR_SQLTYPE_NVARCHAR);
  EXPECT_EQ(metadata->getColumnLength(1), 20);

  VELQOR_UpdatableRowSet* updatable = handle->getUpdatableRowSet();
  ASSERT_NE(updatable, nullptr);
  EXPECT_EQ(updatable->insertRow(1), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(updatable->updateRow(1), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(updatable->deleteRow(1), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(updatable->putData(nullptr, nullptr), VELQOR_INVALID_OBJECT);
  EXPECT_EQ(handle->getStatement(), nullptr);
  EXPECT_EQ(handle->getNextInChain(), nullptr);
}

// A handle made without a result set answers with its failure values and
// the memory error.
TEST(ResultSetHandleWithoutImplementation, AnswersFailureValues) {
  VELQOR_ResultSet handle(nullptr, nullptr);
  char buffer[8];
  long long length = 0;
  EXPECT_EQ(handle.next(), VELQOR_NOT_OK);
  EXPECT_EQ(handle.getRowSet(), nullptr);
  EXPECT_EQ(handle.getResultSetMetaData(), nullptr);
  EXPECT_EQ(handle.bindColumn(1, VELQOR_HOSTTYPE_ASCII, buffer, &length, 8, true), VELQOR_NOT_OK);
  EXPECT_EQ(handle.getObject(1, VELQOR_HOSTTYPE_ASCII, buffer, &length, 8, true), VELQOR_NOT_OK);
  EXPECT_EQ(handle.getResultCount(), 0);
  // Not reported as closed, so isClosed() alone does not tell a caller that this handle is usable.
  EXPECT_FALSE(handle.isClosed());
  EXPECT_STREQ(handle.error().getErrorText(), "Memory allocation failed.");
}

}  // namespace

namespace {

// The meta columns of a cached view result read the reply's values, refuse
// other host types and short buffers, and never write past the buffer.
TEST_F(ResultSetHandleTest, MetaColumnsOfACachedViewResult) {
  ResultSet::CachedView view;
  view.maxAgePresent = true;
  view.maxAge = 300;
  view.lastRefreshPresent = true;
  // Every byte differs, so a shortened or reordered copy cannot compare equal by chance.
  view.lastRefresh = 0x0102030405060708ull;
  // FetchInfo and FetchChunk are both empty: the meta columns are answered from the view data
  // alone and need no rows.
  ResultSet cached(host, connection, mion::auto_ptr<FetchInfo>(), mion::auto_ptr<FetchChunk>(), 1, 11, 0, true, true, 0,
                   0, view);
  struct Case {
    int column;
    VELQOR_HostType type;
    std::int64_t size;
    VELQOR_Retcode rc;
    std::int64_t indicator;  // expected after OK
    int native;              // expected error otherwise
  };
  // Column -1 takes exactly a UINT4 and column -2 a UINT8. The failing cases cover a wrong type,
  // an 8-byte value for a 4-byte buffer, a negative size, and a column with no meaning, which has
  // a return code of its own.
  const Case cases[] = {
      {-1, VELQOR_HOSTTYPE_UINT4, 4, VELQOR_OK, 4, 0},
      {-2, VELQOR_HOSTTYPE_UINT8, 8, VELQOR_OK, 8, 0},
      {-2, VELQOR_HOSTTYPE_UINT4, 8, VELQOR_NOT_OK, 0, -10404},
      {-2, VELQOR_HOSTTYPE_UINT8, 4, VELQOR_NOT_OK, 0, -10307},
      {-1, VELQOR_HOSTTYPE_UINT4, -1, VELQOR_NOT_OK, 0, -10306},
      {-5, VELQOR_HOSTTYPE_UINT4, 4, VELQOR_Retcode(-10909), 0, -10310},
  };
  for (const Case& c : cases) {
    unsigned char buffer[12];
    // Twelve marked bytes leave at least four behind the largest value, so a write past its end is
    // seen at buffer[4] or buffer[8].
    std::memset(buffer, 0xEE, sizeof buffer);
    // An arbitrary marker; it has to survive each failing call.
    std::int64_t indicator = 77;
    EXPECT_EQ(cached.getMetaColumnData(c.column, c.type, buffer, &indicator, c.size), c.rc) << c.column;
    if (c.rc == VELQOR_OK) {
      EXPECT_EQ(indicator, c.indicator);
      if (c.column == -1) {
        std::uint32_t age = 0;
        std::memcpy(&age, buffer, 4);
        EXPECT_EQ(age, 300u);
      } else {
        std::uint64_t refresh = 0;
        std::memcpy(&refresh, buffer, 8);
        EXPECT_EQ(refresh, view.lastRefresh);
      }
      EXPECT_EQ(buffer[c.indicator], 0xEE);  // nothing past the value
    } else {
      EXPECT_EQ(cached.m_error.getErrorCode(), c.native) << c.column << " " << cached.m_error.getErrorText();
      EXPECT_EQ(indicator, 77);
    }
  }
  // A missing indicator is refused even though the value is present and there is no NULL to
  // report.
  std::int64_t* noIndicator = nullptr;
  std::uint32_t age = 0;
  EXPECT_EQ(cached.getMetaColumnData(-1, VELQOR_HOSTTYPE_UINT4, &age, noIndicator, 4), VELQOR_NOT_OK);
  EXPECT_EQ(cached.m_error.getErrorCode(), -10307);
  cached.close();
  std::int64_t indicator = 0;
  // The arguments match the first, successful case of the table, so only the close can explain the
  // failure.
  EXPECT_EQ(cached.getMetaColumnData(-1, VELQOR_HOSTTYPE_UINT4, &age, &indicator, 4), VELQOR_NOT_OK);
  EXPECT_NE(cached.m_error.getErrorCode(), 0);
}

}  // namespace
