/*
 * Runs ResultSet against an in-memory server and checks cursor moves, fetch requests, prefetching,
 * closing and tracing. Row n holds the text "r" plus n, so a row that arrives twice, late or in
 * the wrong place is seen by its value. A test sets the public fields of ServingHost, calls open()
 * to build the result with its first chunk, and then moves the cursor. Later chunks come from
 * sqlaexecute, or from sqlasend and sqlareceive when prefetched. The host records the requests, so
 * a test can check what a move cost as well as where it landed.
 */
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestConnectionFixture.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultTestSupport.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"

namespace {

using namespace VELQOR;
using namespace request_test;
using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKindEnum;
using test::Bytes;
using TypeCode = Communication::Protocol::DataTypeCodeEnum;

constexpr unsigned char LastPacket = 0x01;
constexpr unsigned char RowNotFound = 0x08;
constexpr unsigned char ResultSetClosed = 0x10;
constexpr int ForwardOnly = 1;
constexpr int Scrollable = 2;
const unsigned char kResultSetIdBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// NVARCHAR value of row r; `width` pads it to a chosen wire size.
Bytes rowValue(int r, unsigned width = 0) {
  std::string s = "r" + std::to_string(r);
  // The width includes the length byte: a width of 200 gives 199 characters and one length byte. A
  // value that is already as wide or wider is left whole.
  if (width > s.size() + 1) s.resize(width - 1, '.');
  return test::text(s);
}

Bytes rowsData(int from, int count, unsigned width = 0) {
  Bytes data;
  for (int r = from; r < from + count; ++r) {
    const Bytes v = rowValue(r, width);
    data.insert(data.end(), v.begin(), v.end());
  }
  return data;
}

// Reply packet of one segment holding one RESULTSET part.
std::vector<unsigned char> replyBytes(const Bytes& data, int count, unsigned char attributes,
                                      PartKindEnum kind = PartKindEnum::ResultSet) {
  using namespace Communication::Protocol;
  using detail::store;
  using test_support::FirstPart;
  using test_support::FirstSegment;
  const auto length = unsigned(data.size());
  // The part records both sizes, the used length and the length rounded up to 8. Three rows of 3
  // bytes use 9 and occupy 16.
  const auto padded = static_cast<unsigned>(detail::alignUp8(length));
  const unsigned segmentLength = SegmentHeader::Size + PartHeader::Size + padded;
  // Filled with zeros, so header fields that are not stored below read as 0 and the padding is
  // defined.
  std::vector<unsigned char> b(PacketHeader::Size + segmentLength, 0);
  store<unsigned>(&b[PacketHeader::VarpartLength], segmentLength);
  store<unsigned>(&b[PacketHeader::VarpartSize], segmentLength);
  store<short>(&b[PacketHeader::NoOfSegments], 1);
  store<int>(&b[FirstSegment + SegmentHeader::Length], static_cast<int>(segmentLength));
  store<short>(&b[FirstSegment + SegmentHeader::NoOfParts], 1);
  store<short>(&b[FirstSegment + SegmentHeader::Number], 1);
  b[FirstSegment + SegmentHeader::Kind] = static_cast<unsigned char>(SegmentKindEnum::Reply);
  b[FirstPart + PartHeader::Kind] = static_cast<unsigned char>(kind);
  b[FirstPart + PartHeader::Attributes] = attributes;
  // The count is stored in 16 bits, so a chunk built here must stay below 32768 rows.
  store<short>(&b[FirstPart + PartHeader::ArgumentCount], static_cast<short>(count));
  store<int>(&b[FirstPart + PartHeader::BufferLength], static_cast<int>(length));
  store<int>(&b[FirstPart + PartHeader::BufferSize], static_cast<int>(padded));
  std::copy(data.begin(), data.end(), b.begin() + FirstPart + PartHeader::Size);
  return b;
}

// The statement and its connection, answering fetches from an in-memory
// result of rows 1..total in chunks of at most chunkLimit rows.
class ServingHost : public ResultSetHost {
 public:
  RuntimeItem getRuntimeItem() const override { return RuntimeItem(nullptr, nullptr, &alloc()); }
  RequestConnection& getRequestConnection() override { return connection; }
  VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error&) override {
    // Each request gets a new 64 KB buffer from the same allocator that the host reports in its
    // runtime item.
    packet.lendFrom(connection, alloc().allocate(65536), 65536);
    return VELQOR_OK;
  }
  int joinToCurrentTransaction(int id, Error&) override { return id; }
  bool isAutoCommit() const override { return true; }
  unsigned getQueryTimeout() const override { return 0; }
  void countFetch() override {}
  VELQOR_Retcode sqlaexecute(int, RequestPacket& packet, ReplyPacket& reply, std::uint32_t, Error& error) override {
    if (failFetch) {
      error.setRuntimeError(static_cast<Tracer*>(nullptr), ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    // Synchronous fetches pass through here. FETCHNEXT goes straight to answer() and continues
    // after the last served row; FETCHFIRST and FETCHABSOLUTE first move served to just before the
    // row they ask for.
    const int size = fetchSize(packet);
    syncSizes.push_back(size);
    const auto segment = packet.getFirstSegment();
    const MessageTypeEnum type = segment.getMessageType();
    if (type == MessageTypeEnum::FetchFirst || type == MessageTypeEnum::FetchAbsolute) {
      // A scrollable cursor: the reply starts at the requested row.
      long long position = 1;
      if (type == MessageTypeEnum::FetchAbsolute) {
        for (auto part = segment.getFirstPart(); !part.isEmpty(); part = segment.GetNextPart(part)) {
          if (part.getPartKind() == PartKindEnum::FetchOptions) {
            EXPECT_EQ(Communication::Protocol::FetchOptionsPart(part).getFetchPosition(position),
                      Communication::Protocol::PI_OK);
          }
        }
      }
      requests.push_back(type == MessageTypeEnum::FetchFirst ? 0 : position);
      // Negative positions count from the end: with 100 rows, -10 gives 100 + 1 - 10 = 91, so
      // served becomes 90 and the reply starts with row 91.
      const long long first = position > 0 ? position : total + 1 + position;
      // A position outside the result sets served to total, so answer() has nothing left and
      // replies ROW_NOT_FOUND.
      served = first < 1 || first > total ? total : int(first - 1);
    }
    answer(size, reply);
    return VELQOR_OK;
  }
  VELQOR_Retcode sqlasend(int, RequestPacket& packet, std::uint32_t, Error&) override {
    // Only the size is kept until sqlareceive answers, so one prefetch can be under way at a time.
    pendingSize = fetchSize(packet);
    const FetchChunk* chunk = resultSet->getCurrentFetchChunk();
    // Records the row the cursor stands on when the request goes out, which is what PrefetchPoint
    // compares. It reads through resultSet, so open() must have set that pointer.
    prefetchRows.push_back(chunk->getStartRow() + chunk->getCurrentIndex());
    return VELQOR_OK;
  }
  VELQOR_Retcode sqlareceive(int, ReplyPacket& reply, std::uint32_t, MessageTypeEnum type, Error&) override {
    EXPECT_EQ(type, MessageTypeEnum::FetchNext);
    ++receives;
    answer(pendingSize, reply);
    return VELQOR_OK;
  }
  const EncodedString* getCursorNameText() const noexcept override { return cursorName; }
  std::uint32_t getDefaultFetchSize() const override { return defaultFetchSize; }
  bool isPrefetchEnabled() const override { return prefetch; }
  bool allowsFetchWarnings() const override { return false; }
  bool supportsFetchSize32Bit() const override { return fetchSize32Bit; }
  std::uint32_t getPacketSize() const override { return packetSize; }
  const ResultConversionSettings& getConversionSettings() const override { return settings; }
  std::uint64_t* getFetchRowCounter() override { return &fetchRowCount; }
  std::uint64_t* getDataReadSizeCounter() override { return nullptr; }
  // Lets a test end the transaction under an open result by changing one field.
  bool checkResultValidity(std::int32_t, std::int64_t) override { return transactionOpen; }
  bool wasReconnected() const override { return reconnected; }
  VELQOR_Retcode closeCursor(const ResultSetID&, Error&) override {
    ++closes;
    return VELQOR_OK;
  }
  void setOutstandingPrefetch(ResultSetPrefetch* p) override { outstanding = p; }

  static int fetchSize(RequestPacket& packet) {
    const auto segment = packet.getFirstSegment();
    for (auto part = segment.getFirstPart(); !part.isEmpty(); part = segment.GetNextPart(part)) {
      if (part.getPartKind() == PartKindEnum::FetchSize) return part.getInt4(0);
    }
    // Without a fetch size part the result is -1, which answer() treats as a request for no rows.
    return -1;
  }
  void answer(int size, ReplyPacket& reply) {
    // The reply is limited by the request, the server's chunk limit and the rows that are left.
    // With total 23, 20 rows served and a limit of 10, a large request gets rows 21 to 23.
    const int n = std::min({size, chunkLimit, total - served});
    // There are three kinds of reply: one without a result part, an empty one with ROW_NOT_FOUND,
    // and one with rows. The last chunk carries LAST_PACKET unless the test turned lastPacket off,
    // in which case the client needs one more request to learn of the end.
    std::vector<unsigned char> bytes =
        withoutRows ? replyBytes({}, 0, 0, PartKindEnum::StatementContext)
        : n <= 0    ? replyBytes({}, 0, RowNotFound)
                    : replyBytes(rowsData(served + 1, n, width), n, served + n == total && lastPacket ? LastPacket : 0);
    // n is negative when the request had no size, and served must not move back then.
    served += std::max(n, 0);
    void* buffer = alloc().allocate(bytes.size());
    std::copy(bytes.begin(), bytes.end(), static_cast<unsigned char*>(buffer));
    // The packet takes the memory together with the allocator it came from, and the move below
    // hands both to the caller's reply.
    ReplyPacket made(buffer, std::uint32_t(bytes.size()), &alloc(), nullptr, 2);
    made.movePacketMemoryTo(reply);
  }

  TestConnection connection;
  ResultConversionSettings settings;
  ResultSet* resultSet = nullptr;
  ResultSetPrefetch* outstanding = nullptr;
  const EncodedString* cursorName = nullptr;
  int total = 0;
  int served = 0;
  int chunkLimit = 1000;
  unsigned width = 0;
  bool lastPacket = true;  // false: the end is answered with ROW_NOT_FOUND
  int pendingSize = 0;
  std::vector<int> syncSizes;
  std::vector<long long> requests;  // FETCHABSOLUTE positions; 0 for FETCHFIRST
  std::vector<std::int64_t> prefetchRows;
  int receives = 0;
  int closes = 0;
  bool failFetch = false;
  bool withoutRows = false;  // the reply carries no result part
  bool prefetch = true;
  bool fetchSize32Bit = false;
  bool transactionOpen = true;
  bool reconnected = false;
  std::uint32_t defaultFetchSize = 0;
  std::uint32_t packetSize = 1048576;
  std::uint64_t fetchRowCount = 0;
};

class ResultSetTest : public ::testing::Test {
 protected:
  // Describes a single NVARCHAR column of length 100 without names; the results opened in this
  // class share its translator.
  ResultSetTest() {
    Conversion::ResultSetMetaDataView view;
    view.descriptor.typeCode = 11;
    view.descriptor.length = 100;
    view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
        view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
    translators.push_back(Conversion::Translator::create(1, view, item));
  }
  ~ResultSetTest() override {
    // The result refers to the host and may still call it while closing, so it goes first. The
    // translator is released by hand because it came from an allocator, and the connection goes
    // back last.
    result.reset();
    host.reset();
    Conversion::Translator::release(translators[0], item.getTranslatorAllocator());
    environment.releaseConnection(connection);
  }

  // A result whose execute reply carried rows 1..firstRows.
  ResultSet& open(int total, int firstRows, unsigned char attributes, int type = ForwardOnly, std::int64_t maxRows = 0,
                  std::uint64_t estimate = 0) {
    // The host continues after the rows placed in the first chunk, so with firstRows 10 the next
    // FETCHNEXT starts at row 11.
    host->total = total;
    host->served = firstRows;
    mion::auto_ptr<FetchInfo> info;
    new (mion::auto_ptr_mem_ref(info), alloc(), sizeof(FetchInfo))
        FetchInfo(connection, *host, ResultSetID(kResultSetIdBytes, 2), translators.data(), codes, 1,
                  HeapResultSetPart::FormatVersion(4));
    // The estimate has to be set before the info moves into the result below.
    info->setEstimatedRowSize(estimate);
    const bool rowNotFound = (attributes & RowNotFound) != 0;
    mion::auto_ptr<FetchChunk> chunk;
    // A ROW_NOT_FOUND reply creates no chunk at all. This differs from firstRows 0 without that
    // attribute, which gives a chunk with no rows and makes the first move fetch.
    if (!rowNotFound) {
      const Bytes data = rowsData(1, firstRows, host->width);
      test_support::PartBuffer part(unsigned(data.size()), PartKindEnum::ResultSet);
      part.setData(data.data(), unsigned(data.size()), firstRows);
      // The attribute byte goes straight into the part header, as the server would send it, and
      // the chunk is built from that part.
      reinterpret_cast<unsigned char*>(part.raw())[Communication::Protocol::PartHeader::Attributes] = attributes;
      new (mion::auto_ptr_mem_ref(chunk), alloc(), sizeof(FetchChunk))
          FetchChunk(host->getRuntimeItem(), FetchChunk::First, 1, Communication::Protocol::ResultSetPart(part.raw()),
                     2, maxRows, -1, nullptr, nullptr, nullptr, &info->getResultColumns(), type);
    }
    result = std::make_unique<ResultSet>(*host, connection, std::move(info), std::move(chunk), type, 11, maxRows,
                                         rowNotFound, (attributes & ResultSetClosed) != 0, 0, 0);
    // The reference returned is valid until the next open() or resetHost(), since either one
    // destroys the result.
    host->resultSet = result.get();
    return *result;
  }

  // Reads the whole result row set by row set through a bound column;
  // returns the rows seen and checks every value.
  int readAll(ResultSet& rs, std::uint32_t rowSetSize, std::vector<std::int32_t>* lastStatuses = nullptr) {
    // The bindings point into these local vectors, so a caller that wants to fetch again after
    // readAll must bind its own buffers first. Elements of 16 bytes match the buffer length given
    // to bindColumn, which puts row k of the row set at names[k].
    std::vector<std::array<char, 16>> names(rowSetSize);
    std::vector<std::int64_t> lengths(rowSetSize);
    EXPECT_EQ(rs.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names.data(), lengths.data(), nullptr, 16, true), VELQOR_OK);
    EXPECT_EQ(rs.setRowSetSize(rowSetSize), VELQOR_OK);
    int seen = 0;
    VELQOR_Retcode rc = VELQOR_OK;
    while ((rc = rs.next()) == VELQOR_OK) {
      // next() moves by whole row sets, so the cursor stands on the first row of each set while
      // fetch() fills the rest.
      EXPECT_EQ(rs.getCurrentRowPosition(), seen + 1);
      const VELQOR_Retcode filled = rs.fetch();
      EXPECT_EQ(filled, VELQOR_OK) << rs.m_error.getErrorText();
      if (filled != VELQOR_OK) return -1;
      for (std::uint32_t k = 0; k < rs.getFetchedRowCount(); ++k) {
        EXPECT_EQ(std::string(names[k].data()), "r" + std::to_string(seen + 1 + int(k)));
      }
      seen += int(rs.getFetchedRowCount());
      if (lastStatuses != nullptr) {
        // Copies the full row set size, not just the filled rows, so the entries past the end of
        // the result can be checked. Each row set overwrites the one before, which leaves the
        // last.
        lastStatuses->assign(rs.getRowStatus(), rs.getRowStatus() + rowSetSize);
      }
    }
    EXPECT_EQ(rc, VELQOR_NO_DATA_FOUND) << rs.m_error.getErrorText();
    EXPECT_FALSE(bool(rs.m_error));
    EXPECT_EQ(rs.getPositionState(), ResultSet::AfterLast);
    return seen;
  }

  Environment environment{*GetClientRuntime()};
  Connection* connection = environment.getConnection();
  std::unique_ptr<ServingHost> host = std::make_unique<ServingHost>();
  void resetHost() {
    // The old result must be gone before the host it refers to is replaced. The new host starts
    // with default settings, so a case in a table cannot inherit anything from the case before.
    result.reset();
    host = std::make_unique<ServingHost>();
  }
  test::ResultItem item;
  std::vector<Conversion::Translator*> translators;
  const TypeCode codes[1] = {TypeCode(11)};
  std::unique_ptr<ResultSet> result;
};

// Forward reads over chunk boundaries: every value arrives once, in order,
// with the FETCHNEXT requests the chunking needs.
TEST_F(ResultSetTest, ForwardReadChunkByChunk) {
  struct Case {
    const char* name;
    int total;
    int firstRows;
    int chunkLimit;
    std::uint32_t rowSetSize;
    bool lastPacket;
    std::size_t fetches;  // synchronous FETCHNEXT requests
    std::vector<std::int32_t> lastStatuses;
  };
  // In "row sets span chunks", 23 rows in sets of 4 leave 3 for the last set, so its statuses are
  // 0, 0, 0 and 100. In "end told by ROW_NOT_FOUND" the first request brings rows 11 to 20 and a
  // second one is needed to learn that nothing follows. The row set of 25 covers the whole result
  // at once and its statuses are not compared here.
  const Case cases[] = {
      {"row by row", 25, 10, 10, 1, true, 2, {0}},
      {"row set ends exactly with each chunk", 30, 10, 10, 5, true, 2, {0, 0, 0, 0, 0}},
      {"row sets span chunks", 23, 10, 10, 4, true, 2, {0, 0, 0, 100}},
      {"end told by ROW_NOT_FOUND", 20, 10, 10, 3, false, 2, {0, 0, 100}},
      {"row set larger than a chunk", 23, 10, 10, 25, true, 2, {}},
      {"first reply without rows", 7, 0, 10, 2, true, 1, {0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetHost();
    host->chunkLimit = c.chunkLimit;
    host->lastPacket = c.lastPacket;
    ResultSet& rs = open(c.total, c.firstRows, c.firstRows == c.total ? LastPacket : 0);
    std::vector<std::int32_t> statuses;
    EXPECT_EQ(readAll(rs, c.rowSetSize, &statuses), c.total);
    EXPECT_EQ(host->syncSizes.size(), c.fetches);
    if (!c.lastStatuses.empty()) {
      EXPECT_EQ(statuses, c.lastStatuses);
    }
    EXPECT_EQ(rs.next(), VELQOR_NO_DATA_FOUND);  // stays at the end
  }
}

// A row set larger than the whole result: one fetch fills what there is and
// marks the rest NO_DATA_FOUND.
TEST_F(ResultSetTest, PartlyFilledRowSetAcrossChunks) {
  host->chunkLimit = 3;
  // Rows 1 to 3 are in the first chunk; rows 4 to 6 and row 7 need two more requests, both made
  // inside the single fetch() below.
  ResultSet& rs = open(7, 3, 0);
  char names[10][16] = {};
  std::int64_t lengths[10] = {};
  ASSERT_EQ(rs.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, lengths, nullptr, 16, true), VELQOR_OK);
  ASSERT_EQ(rs.setRowSetSize(10), VELQOR_OK);
  ASSERT_EQ(rs.next(), VELQOR_OK);
  EXPECT_EQ(rs.fetch(), VELQOR_OK);
  EXPECT_EQ(rs.getFetchedRowCount(), 7u);
  EXPECT_EQ(std::vector<std::int32_t>(rs.getRowStatus(), rs.getRowStatus() + 10),
            (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 100, 100, 100}));
  EXPECT_STREQ(names[6], "r7");
  EXPECT_EQ(rs.getCurrentRowPosition(), 1);  // the fetch does not move the cursor
  EXPECT_EQ(rs.next(), VELQOR_NO_DATA_FOUND);
}

TEST_F(ResultSetTest, OneRowQueryNeedsNoFetch) {
  ResultSet& rs = open(1, 1, LastPacket);
  EXPECT_EQ(rs.next(), VELQOR_OK);
  EXPECT_EQ(rs.getRowNumber(), 1);
  EXPECT_EQ(rs.next(), VELQOR_NO_DATA_FOUND);
  EXPECT_FALSE(bool(rs.m_error));
  // LAST_PACKET on the execute reply is enough to know the end, so the second next() sends
  // nothing.
  EXPECT_TRUE(host->syncSizes.empty());
  EXPECT_EQ(rs.getResultCount(), 1);
  rs.close();  // the server closed the cursor with its last rows
  EXPECT_EQ(host->closes, 0);
}

TEST_F(ResultSetTest, EmptyResult) {
  ResultSet& rs = open(0, 0, RowNotFound | ResultSetClosed);
  EXPECT_EQ(rs.getResultCount(), 0);
  // Repeated, because moving on from an empty result must keep giving the same answer and send no
  // request.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(rs.next(), VELQOR_NO_DATA_FOUND);
    EXPECT_EQ(rs.getPositionState(), ResultSet::AfterLast);
  }
  EXPECT_TRUE(host->syncSizes.empty());
  EXPECT_EQ(rs.fetch(), VELQOR_NOT_OK);
  EXPECT_EQ(rs.m_error.getErrorCode(), -10502);  // after the last row
}

TEST_F(ResultSetTest, MaximumRowsCutTheRequestAndTheChunk) {
  host->chunkLimit = 50;
  ResultSet& rs = open(1000, 60, 0, ForwardOnly, 100);
  EXPECT_EQ(readAll(rs, 7), 100);
  ASSERT_EQ(host->syncSizes.size(), 1u);
  // The request is for 100 - 60 + 1 = 41 rows, one more than the maximum still allows. The host
  // therefore serves rows 61 to 101, and the total of 100 above shows that the extra row is cut
  // from the chunk.
  EXPECT_EQ(host->syncSizes[0], 41);  // rows 61 to 100
  EXPECT_EQ(rs.getResultCount(), 100);
}

TEST_F(ResultSetTest, FetchSizeFollowsTheRowSize) {
  struct Case {
    const char* name;
    std::uint64_t estimate;
    int rows;
    unsigned width;  // wire bytes per row
    std::uint32_t packetSize;
    bool fetchSize32Bit;
    std::uint64_t weighted;
    std::int64_t fetchSize;
  };
  // Where the first chunk has rows, the average is 0.55 times the estimate plus 0.45 times the
  // measured size: 55 + 90 = 145, and 550 + 90 = 640. The fetch size is the packet size divided by
  // it, 1048576 / 145 = 7231. It is capped at 32767 unless 32-bit sizes are supported, and it is
  // at least 1 when a row is larger than a packet. A first chunk without rows keeps the estimate,
  // and the size is then the 16-bit maximum.
  const Case cases[] = {
      {"weighted first chunk", 100, 10, 200, 1048576, false, 145, 7231},
      {"small rows, 16-bit sizes", 16, 10, 16, 1048576, false, 16, 32767},
      {"small rows, 32-bit sizes", 16, 10, 16, 1048576, true, 16, 65536},
      {"row larger than a packet", 1000, 10, 200, 100, false, 640, 1},
      {"first chunk without rows", 100, 0, 200, 1048576, false, 100, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetHost();
    host->width = c.width;
    host->packetSize = c.packetSize;
    host->fetchSize32Bit = c.fetchSize32Bit;
    ResultSet& rs = open(1000, c.rows, 0, ForwardOnly, 0, c.estimate);
    EXPECT_EQ(rs.getWeightedAvgRowSize(), c.weighted);
    EXPECT_EQ(rs.getFetchSize(), c.fetchSize);
    EXPECT_TRUE(rs.isDynamicFetchSize());
  }
}

TEST_F(ResultSetTest, SetFetchSize) {
  struct Case {
    const char* name;
    int type;
    std::uint32_t connectionDefault;
    std::int64_t size;
    VELQOR_Retcode rc;
    std::int64_t fetchSize;
    bool dynamic;
    bool chunkUsable;
  };
  // A negative size is refused by return code alone, with no error recorded, and the dynamic size
  // stays. Zero takes the connection's default, and 100000 is cut to the 16-bit maximum. On a
  // scrollable result a new size makes the current chunk unusable, while setting the same size
  // keeps it.
  const Case cases[] = {
      {"negative", ForwardOnly, 0, -1, VELQOR_NOT_OK, 32767, true, true},
      {"above 16 bits", ForwardOnly, 0, 100000, VELQOR_OK, 32767, false, true},
      {"connection default", ForwardOnly, 500, 0, VELQOR_OK, 500, false, true},
      {"changed on a scrollable result", Scrollable, 0, 10, VELQOR_OK, 10, false, false},
      {"unchanged on a scrollable result", Scrollable, 0, 32767, VELQOR_OK, 32767, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetHost();
    ResultSet& rs = open(100, 10, 0, c.type);
    // Set after open(), so the 500 in the table can only come from setFetchSize(0).
    host->defaultFetchSize = c.connectionDefault;
    EXPECT_EQ(rs.setFetchSize(c.size), c.rc);
    EXPECT_FALSE(bool(rs.m_error));
    EXPECT_EQ(rs.getFetchSize(), c.fetchSize);
    EXPECT_EQ(rs.isDynamicFetchSize(), c.dynamic);
    EXPECT_EQ(rs.isChunkUsable(), c.chunkUsable);
  }
}

// Chunks of 1000 rows: the second chunk sends the next FETCHNEXT ahead when
// the cursor reaches its middle, and each later chunk comes from that reply.
TEST_F(ResultSetTest, PrefetchPoint) {
  struct Case {
    const char* name;
    int chunkLimit;
    bool prefetch;
    std::size_t syncFetches;
    std::vector<std::int64_t> firstPrefetchRows;
  };
  // Ten chunks make up the result. The first comes with the execute, the second is fetched
  // synchronously and the other eight are prefetched, sent from rows 1501, 2501 and so on to 8501.
  // With prefetch off there are 9 synchronous requests. Chunks of 40 rows are too small to
  // prefetch, so 10000 / 40 - 1 = 249 requests remain.
  const Case cases[] = {
      {"prefetch from the second chunk on", 1000, true, 1, {1501, 2501, 3501}},
      {"prefetch off", 1000, false, 9, {}},
      {"chunks below 50 rows", 40, true, 249, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetHost();
    host->chunkLimit = c.chunkLimit;
    host->prefetch = c.prefetch;
    ResultSet& rs = open(10000, c.chunkLimit, 0);
    int seen = 0;
    while (rs.next() == VELQOR_OK) {
      ++seen;
      // The request sent at row 1501 is still unanswered at row 1700. The reply is cached here,
      // and the later move into that chunk must use it instead of receiving again.
      if (seen == 1700 && host->outstanding != nullptr) {
        // Another request on the connection collects the reply first.
        Error error(alloc());
        EXPECT_EQ(host->outstanding->receiveAndCachePrefetchReply(error), VELQOR_OK);
        EXPECT_EQ(host->outstanding, nullptr);
      }
    }
    EXPECT_EQ(seen, 10000);
    EXPECT_EQ(host->syncSizes.size(), c.syncFetches);
    // Compares the first rows listed in the case only. If fewer prefetches were recorded than
    // listed, the shorter vector differs and the check still fails.
    const std::size_t shown = std::min(host->prefetchRows.size(), c.firstPrefetchRows.size());
    EXPECT_EQ(std::vector<std::int64_t>(host->prefetchRows.begin(), host->prefetchRows.begin() + std::ptrdiff_t(shown)),
              c.firstPrefetchRows);
    EXPECT_EQ(host->prefetchRows.size(), c.prefetch && c.chunkLimit >= 50 ? 8u : 0u);
    // Each request sent ahead is received exactly once, including the one collected early.
    EXPECT_EQ(std::size_t(host->receives), host->prefetchRows.size());
    EXPECT_EQ(host->outstanding, nullptr);
  }
}

TEST_F(ResultSetTest, CloseAndDrop) {
  struct Case {
    const char* name;
    int firstRows;
    unsigned char attributes;
    bool transactionOpen;
    int closes;
  };
  // The cursor is closed with a request only when the server still has it open. It is already gone
  // after a ResultSetClosed attribute, after the last packet of a forward-only result, and when
  // the transaction has ended.
  const Case cases[] = {
      {"open cursor", 10, 0, true, 1},
      {"closed by the server", 10, ResultSetClosed, true, 0},
      {"last rows of a forward-only result", 10, LastPacket, true, 0},
      {"transaction ended", 10, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetHost();
    ResultSet& rs = open(100, c.firstRows, c.attributes);
    host->transactionOpen = c.transactionOpen;
    // Even this getter checks whether the result is still valid: once the transaction has ended it
    // returns 0 and records an error.
    EXPECT_EQ(rs.getRowSetSize(), c.transactionOpen ? 1u : 0u);
    if (!c.transactionOpen) {
      EXPECT_EQ(rs.m_error.getErrorText(), std::string("Result set is closed (transaction end)"));
    }
    rs.close();
    EXPECT_EQ(host->closes, c.closes);
    EXPECT_TRUE(rs.isClosed());
    // A second close sends no request and leaves an error on the result.
    rs.close();
    EXPECT_EQ(rs.m_error.getErrorText(), std::string("Result set is closed"));
    EXPECT_EQ(rs.next(), VELQOR_NOT_OK);
  }
}

TEST_F(ResultSetTest, DropCollectsAnOutstandingPrefetch) {
  ResultSet& rs = open(10000, 100, 0);
  // Reads until the first prefetch goes out, then stops with its reply still unread.
  while (rs.next() == VELQOR_OK && host->prefetchRows.empty()) {
  }
  ASSERT_EQ(host->prefetchRows.size(), 1u);
  ASSERT_EQ(host->outstanding, &rs.getPrefetch());
  rs.close();
  // The pending reply has to be taken off the connection before the close request, or it would be
  // read as the answer to a later one.
  EXPECT_EQ(host->receives, 1);
  EXPECT_EQ(host->outstanding, nullptr);
  EXPECT_EQ(host->closes, 1);
}

TEST_F(ResultSetTest, FailedFetchLeavesTheResultUnusable) {
  ResultSet& rs = open(100, 2, 0);
  EXPECT_EQ(rs.next(), VELQOR_OK);
  EXPECT_EQ(rs.next(), VELQOR_OK);
  // The two rows at hand are used up, so the next move must fetch and meets the failure.
  host->failFetch = true;
  EXPECT_EQ(rs.next(), VELQOR_NOT_OK);
  EXPECT_TRUE(rs.hasFetchError());
  // The host works again from here on, yet the result stays closed: a failed fetch is final for
  // it.
  host->failFetch = false;
  EXPECT_EQ(rs.next(), VELQOR_NOT_OK);
  EXPECT_EQ(rs.m_error.getErrorText(), std::string("Result set is closed (error in previous fetch command)"));
}

TEST_F(ResultSetTest, FetchAfterTheSessionWasReestablishedIsRefused) {
  ResultSet& rs = open(100, 2, 0);
  EXPECT_EQ(rs.next(), VELQOR_OK);
  EXPECT_EQ(rs.next(), VELQOR_OK);
  // Noted before the session changes, to prove that the check comes before sending.
  const std::size_t sent = host->syncSizes.size();
  host->reconnected = true;
  EXPECT_EQ(rs.next(), VELQOR_NOT_OK);
  EXPECT_EQ(rs.m_error.getErrorCode(), -10516);
  EXPECT_TRUE(rs.hasFetchError());
  EXPECT_EQ(host->syncSizes.size(), sent);  // nothing went to the new session
}

TEST_F(ResultSetTest, FetchReplyWithoutResultPart) {
  ResultSet& rs = open(100, 1, 0);
  EXPECT_EQ(rs.next(), VELQOR_OK);
  // The reply is well formed but holds a statement context part where rows are expected.
  host->withoutRows = true;
  EXPECT_EQ(rs.next(), VELQOR_NOT_OK);
  EXPECT_EQ(rs.m_error.getErrorText(), std::string("Invalid reply packet structure"));
  EXPECT_TRUE(rs.hasFetchError());
}

// A single value of the current row reads the cursor's row even after a fill
// walked the data to the end of the row set; positions outside fail.
TEST_F(ResultSetTest, SingleValueOfTheCurrentRow) {
  ResultSet& rs = open(10, 10, LastPacket);
  char buffer[16] = {};
  std::int64_t indicator = 0;
  Conversion::HostValue hostValue{buffer, sizeof buffer, &indicator};
  Conversion::DatabaseValue value;
  Conversion::ConversionOptions options;
  options.columnIndex = 1;
  // Code 11 and format version 4 repeat what open() gave the result.
  options.typeCode = 11;
  options.hostType = VELQOR_HOSTTYPE_ASCII;
  options.nullTerminate = true;
  options.dataFormatVersion = 4;
  std::int64_t offset = 0;
  EXPECT_EQ(
      rs.readAndConvertValue(1, TypeCode(11), value, offset, VELQOR_HOSTTYPE_ASCII, hostValue, options, rs.m_error),
      VELQOR_NOT_OK);
  EXPECT_EQ(rs.m_error.getErrorCode(), -10501);  // before the first row
  char names[5][16] = {};
  std::int64_t lengths[5] = {};
  ASSERT_EQ(rs.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, lengths, nullptr, 16, true), VELQOR_OK);
  ASSERT_EQ(rs.setRowSetSize(5), VELQOR_OK);
  ASSERT_EQ(rs.next(), VELQOR_OK);
  // The first move lands on row 1 and this one steps over a row set of 5, to row 6. The fill then
  // walks on to row 10, while the single read below must still give row 6.
  ASSERT_EQ(rs.next(), VELQOR_OK);
  ASSERT_EQ(rs.fetch(), VELQOR_OK);
  EXPECT_STREQ(names[4], "r10");
  EXPECT_EQ(
      rs.readAndConvertValue(1, TypeCode(11), value, offset, VELQOR_HOSTTYPE_ASCII, hostValue, options, rs.m_error),
      VELQOR_OK);
  EXPECT_STREQ(buffer, "r6");
  EXPECT_EQ(rs.getDefaultRow(), 6);
}

// The step of a forward move is the size of the row set the cursor leaves.
TEST_F(ResultSetTest, ChangedRowSetSizeAppliesAfterTheNextMove) {
  ResultSet& rs = open(100, 100, LastPacket);
  ASSERT_EQ(rs.next(), VELQOR_OK);
  ASSERT_EQ(rs.setRowSetSize(10), VELQOR_OK);
  // The cursor leaves a row set of size 1, so it moves from row 1 to 2 although the size is
  // already 10. The next move leaves a set of 10 and lands on 12.
  ASSERT_EQ(rs.next(), VELQOR_OK);
  EXPECT_EQ(rs.getCurrentRowPosition(), 2);
  ASSERT_EQ(rs.next(), VELQOR_OK);
  EXPECT_EQ(rs.getCurrentRowPosition(), 12);
  std::uint32_t filled = 0;
  EXPECT_EQ(rs.fillRowsWithData(0, 1, filled), VELQOR_NOT_OK);  // rows count from 1
}

// Scrollable moves: where each lands, what it costs and what it leaves
// outside the result. Rows 1..100, the execute reply held rows 1..10, the
// fetch replies hold at most 32 rows.
TEST_F(ResultSetTest, ScrollableMovesLandOnTheirRows) {
  enum Op { Absolute, Relative, Previous, First, Last, Next };
  struct Step {
    Op op;
    long long argument;
    VELQOR_Retcode rc;
    ResultSet::PositionState state;
    long long row;  // current row position when on a row
  };
  struct Case {
    const char* name;
    std::uint32_t rowSetSize;
    bool countKnown;  // the whole result was read once before
    std::vector<Step> steps;
    std::vector<long long> requests;
  };
  const auto on = ResultSet::OnRow;
  const auto before = ResultSet::BeforeFirst;
  const auto after = ResultSet::AfterLast;
  // Requests appear only when the target lies outside the chunk at hand. The chunk fetched at 50
  // holds rows 50 to 81, so 81 costs nothing. With the count known, a move to 90 asks for row 69,
  // because 100 - 32 + 1 = 69 still gives a full chunk. Walking back from the end, last() asks for
  // -1 and then -10; the move from -95 tries -105, gets no rows and ends before the first row, and
  // a second previous() sends nothing. A 0 stands for FETCHFIRST.
  const Case cases[] = {
      {"absolute inside the first chunk needs no request",
       1,
       false,
       {{Absolute, 5, VELQOR_OK, on, 5},
        {Absolute, 10, VELQOR_OK, on, 10},
        {Absolute, 0, VELQOR_NO_DATA_FOUND, on, 10}},
       {}},
      {"absolute across chunks and from the end",
       1,
       false,
       {{Absolute, 50, VELQOR_OK, on, 50}, {Absolute, 81, VELQOR_OK, on, 81}, {Absolute, -1, VELQOR_OK, on, -1}},
       {50, -1}},
      {"both ends with the count known",
       1,
       true,
       {{Absolute, -1, VELQOR_OK, on, 100},
        {Absolute, -101, VELQOR_NO_DATA_FOUND, before, 100},
        {Absolute, 101, VELQOR_NO_DATA_FOUND, after, 100},
        {Absolute, 1, VELQOR_OK, on, 1},
        {Previous, 0, VELQOR_NO_DATA_FOUND, before, 1}},
       {1}},
      {"near the known end the chunk ends on the last row",
       1,
       true,
       {{Absolute, 40, VELQOR_OK, on, 40}, {Absolute, 90, VELQOR_OK, on, 90}, {Absolute, 69, VELQOR_OK, on, 69}},
       {40, 69}},
      {"relative moves across chunk boundaries",
       1,
       false,
       {{Absolute, 8, VELQOR_OK, on, 8},
        {Relative, 5, VELQOR_OK, on, 13},
        {Relative, -4, VELQOR_OK, on, 9},
        {Relative, -9, VELQOR_NO_DATA_FOUND, before, 9},
        {Relative, 3, VELQOR_OK, on, 3}},
       {13, 9, 3}},
      {"row sets of 10 walked back from the end",
       10,
       false,
       {{Last, 0, VELQOR_OK, on, -10},  // rows counted from the end while the count is unknown
        {Previous, 0, VELQOR_OK, on, -20},
        {Relative, -75, VELQOR_OK, on, -95},
        {Previous, 0, VELQOR_NO_DATA_FOUND, before, 0},
        {Previous, 0, VELQOR_NO_DATA_FOUND, before, 0},
        {Next, 0, VELQOR_OK, on, 1},
        {Next, 0, VELQOR_OK, on, 11}},
       {-1, -10, -20, -95, -105, 0}},
      {"row set larger than the rest ends after the last row",
       30,
       true,
       {{Absolute, 85, VELQOR_OK, on, 85}, {Next, 0, VELQOR_NO_DATA_FOUND, after, 85}, {First, 0, VELQOR_OK, on, 1}},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    resetHost();
    // The limit and the default fetch size agree, so the chunks requested and those served have
    // the same 32 rows.
    host->chunkLimit = 32;
    host->defaultFetchSize = 32;
    ResultSet& rs = open(100, 10, 0, Scrollable);
    ASSERT_EQ(rs.setRowSetSize(c.rowSetSize), VELQOR_OK);
    if (c.countKnown) {
      // Row 100 comes back alone with LAST_PACKET, which tells the result its row count.
      ASSERT_EQ(rs.absolute(100), VELQOR_OK);
      ASSERT_EQ(rs.getRowsInResultSet(), 100);
      ASSERT_EQ(rs.absolute(69), VELQOR_OK);  // a full chunk of 32 seen
      // The requests of this set-up are dropped, so the case compares only its own. It starts with
      // rows 69 to 100 at hand.
      host->requests.clear();
    }
    for (const Step& step : c.steps) {
      // Gives a failing step a readable number: a relative move by -4 shows as 996, a previous as
      // 2000.
      SCOPED_TRACE(int(step.op) * 1000 + step.argument);
      VELQOR_Retcode rc = VELQOR_NOT_OK;
      switch (step.op) {
        case Absolute:
          rc = rs.absolute(step.argument);
          break;
        case Relative:
          rc = rs.relative(step.argument);
          break;
        case Previous:
          rc = rs.previous();
          break;
        case First:
          rc = rs.first();
          break;
        case Last:
          rc = rs.last();
          break;
        case Next:
          rc = rs.next();
          break;
      }
      EXPECT_EQ(rc, step.rc) << rs.m_error.getErrorText();
      EXPECT_EQ(rs.getPositionState(), step.state);
      EXPECT_FALSE(bool(rs.m_error)) << rs.m_error.getErrorText();
      if (step.state == on) {
        EXPECT_EQ(rs.getCurrentRowPosition(), step.row);
        char name[16] = {};
        std::int64_t length = 0;
        EXPECT_EQ(rs.bindColumn(1, VELQOR_HOSTTYPE_ASCII, name, &length, nullptr, 16, true), VELQOR_OK);
        const std::uint32_t keep = rs.getRowSetSizeInternal();
        // With one row the fill cannot run into the next chunk, which would add a request to the
        // list being checked.
        ASSERT_EQ(rs.setRowSetSize(1), VELQOR_OK);
        EXPECT_EQ(rs.fetch(), VELQOR_OK) << rs.m_error.getErrorText();
        // Positions counted from the end are turned into row numbers for the comparison: -10
        // becomes 91.
        const long long expected = step.row > 0 ? step.row : 101 + step.row;
        EXPECT_EQ(std::string(name), "r" + std::to_string(expected));
        // Twice: the next move steps over the row set of the size it had.
        ASSERT_EQ(rs.setRowSetSize(keep), VELQOR_OK);
        ASSERT_EQ(rs.setRowSetSize(keep), VELQOR_OK);
        EXPECT_EQ(rs.clearColumns(), VELQOR_OK);
      }
    }
    EXPECT_EQ(host->requests, c.requests);
  }
}

// A row set filled across a chunk boundary, and one larger than the rest.
TEST_F(ResultSetTest, ScrollableRowSetFill) {
  host->defaultFetchSize = 32;
  ResultSet& rs = open(100, 10, 0, Scrollable);
  char names[30][16] = {};
  std::int64_t lengths[30] = {};
  ASSERT_EQ(rs.bindColumn(1, VELQOR_HOSTTYPE_ASCII, names, lengths, nullptr, 16, true), VELQOR_OK);
  ASSERT_EQ(rs.setRowSetSize(30), VELQOR_OK);
  ASSERT_EQ(rs.absolute(5), VELQOR_OK);
  ASSERT_EQ(rs.fetch(), VELQOR_OK) << rs.m_error.getErrorText();
  EXPECT_EQ(rs.getFetchedRowCount(), 30u);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(std::string(names[k]), "r" + std::to_string(5 + k));
  // The fill needs rows 5 to 34. Rows 5 to 10 are at hand, and one request at row 11 brings 32
  // more, up to row 42.
  EXPECT_EQ(host->requests, (std::vector<long long>{11}));
  EXPECT_EQ(rs.getCurrentRowPosition(), 5);
  ASSERT_EQ(rs.absolute(80), VELQOR_OK);
  ASSERT_EQ(rs.fetch(), VELQOR_OK) << rs.m_error.getErrorText();
  // Rows 80 to 100 make 21, so the status at index 21 is the first one marked 100. A partly filled
  // set leaves the cursor on its row.
  EXPECT_EQ(rs.getFetchedRowCount(), 21u);
  EXPECT_EQ(std::string(names[20]), "r100");
  EXPECT_EQ(rs.getRowStatus()[21], 100);
  EXPECT_EQ(rs.getPositionState(), ResultSet::OnRow);
  ASSERT_EQ(rs.previous(), VELQOR_OK);
  // One row set back from row 80 is row 50, where the full set of 30 ends on row 79.
  EXPECT_EQ(rs.getCurrentRowPosition(), 50);
  ASSERT_EQ(rs.fetch(), VELQOR_OK) << rs.m_error.getErrorText();
  EXPECT_EQ(std::string(names[0]), "r50");
  EXPECT_EQ(std::string(names[29]), "r79");
}

// Refusals: a forward-only result, maximum rows, a reply for another session.
TEST_F(ResultSetTest, ScrollableMovesThatAreRefused) {
  host->chunkLimit = 10;
  ResultSet& forward = open(100, 10, 0, ForwardOnly);
  EXPECT_EQ(forward.absolute(5), VELQOR_NOT_OK);
  EXPECT_EQ(forward.m_error.getErrorCode(), -10503);
  EXPECT_EQ(forward.relative(-1), VELQOR_NOT_OK);
  EXPECT_EQ(forward.m_error.getErrorCode(), -10503);
  EXPECT_EQ(forward.beforeFirst(), VELQOR_NOT_OK);
  // A forward-only result takes one step from before the first row whatever the distance, while a
  // scrollable one lands on row 3 for the same call.
  EXPECT_EQ(forward.relative(3), VELQOR_OK);  // from before the first row: the first row
  EXPECT_EQ(forward.getCurrentRowPosition(), 1);
  EXPECT_EQ(forward.relative(3), VELQOR_OK);  // forward moves stay allowed
  EXPECT_EQ(forward.getCurrentRowPosition(), 4);
  EXPECT_EQ(forward.relative(20), VELQOR_OK);  // through two more chunks
  EXPECT_EQ(forward.getCurrentRowPosition(), 24);
  // Moving from row 4 to 24 passes through rows 11 to 20 and stops in rows 21 to 30, hence two
  // requests.
  EXPECT_EQ(host->syncSizes.size(), 2u);
  EXPECT_EQ(forward.relative(100), VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(forward.getPositionState(), ResultSet::AfterLast);
  EXPECT_FALSE(bool(forward.m_error));

  resetHost();
  ResultSet& capped = open(100, 5, 0, Scrollable, 10);
  // Beyond the maximum of 10 rows the move fails with an error, while -11 is answered as no data.
  // Both are decided locally, as no request is sent.
  EXPECT_EQ(capped.absolute(11), VELQOR_NOT_OK);
  EXPECT_EQ(capped.m_error.getErrorCode(), -10502);
  EXPECT_EQ(capped.getPositionState(), ResultSet::AfterLast);
  EXPECT_EQ(capped.absolute(-11), VELQOR_NO_DATA_FOUND);
  EXPECT_EQ(capped.getPositionState(), ResultSet::BeforeFirst);
  EXPECT_TRUE(host->requests.empty());

  resetHost();
  ResultSet& dropped = open(100, 5, 0, Scrollable);
  host->reconnected = true;
  EXPECT_EQ(dropped.absolute(50), VELQOR_NOT_OK);
  EXPECT_EQ(dropped.m_error.getErrorCode(), -10516);
  // The failed move has closed the result, so a plain getter now returns 0 and replaces the error
  // text.
  EXPECT_EQ(dropped.getRowSetSize(), 0u);
  EXPECT_EQ(dropped.m_error.getErrorText(), std::string("Result set is closed (error in previous fetch command)"));
  EXPECT_TRUE(host->requests.empty());
}

// The moves and the binding type write their line from SQL level 4 on, with
// the statement's cursor name before the result's id; below that nothing.
TEST_F(ResultSetTest, MovesAndBindingTypeAreTracedFromSqlLevelFour) {
  trace_test::ScratchDir dir;
  Tracer& tracer = *connection->getTracer();
  tracer.getWriter().setFileName(dir.file("result.prt").c_str());
  const trace_test::TracingOn on(tracer);
  const EncodedString cursor("CURSOR_7", VELQOR_StringEncodingType::Ascii, alloc(), false);
  host->cursorName = &cursor;
  host->defaultFetchSize = 32;
  host->chunkLimit = 32;
  ResultSet& rs = open(100, 10, 0, Scrollable);
  // The id is kResultSetIdBytes in hex, followed by the connection number 2 that open() passes.
  // The text stops at the bracket before the address, which changes from run to run.
  const std::string named = "CURSOR_7 RESULT[0102030405060708:2] [";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string line;  // from the title to the address
    const char* after;
  };
  // The moves depend on each other: from row 5 to 3, then 2, then 1, then the last row. The list
  // starts with an absolute move, so it can run again for each trace level.
  const Case cases[] = {
      {"absolute", [&] { EXPECT_EQ(rs.absolute(5), VELQOR_OK); }, "\n::FETCH ABSOLUTE(5) " + named, "] "},
      {"relative", [&] { EXPECT_EQ(rs.relative(-2), VELQOR_OK); }, "\n::FETCH RELATIVE(-2) " + named, "] "},
      {"previous", [&] { EXPECT_EQ(rs.previous(), VELQOR_OK); }, "\n::FETCH PREVIOUS " + named, "] "},
      {"first", [&] { EXPECT_EQ(rs.first(), VELQOR_OK); }, "\n::FETCH FIRST " + named, "] "},
      {"last", [&] { (void)rs.last(); }, "\n::FETCH LAST " + named, "] "},
      {"binding type", [&] { EXPECT_EQ(rs.setBindingType(24), VELQOR_OK); }, "\n::SET BINDING TYPE " + named,
       "]\nBINDING TYPE:24\n"},
  };
  for (const char* level : {"a3:F", "a4:F", "a:F"}) {
    SCOPED_TRACE(level);
    tracer.setTraceOptions(level);
    const bool written = std::string(level) != "a3:F";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Flushes the stream and then the tracer before reading, or the newest line could still be
      // in memory. Comparing with the size from before the call limits the check to what that call
      // wrote.
      const auto read = [&] {
        if (auto* os = tracer.getStream()) os->flush();
        tracer.flushTrace();
        return trace_test::readFile(dir.file("result.prt"));
      };
      const std::size_t before = read().size();
      c.call();
      const std::string text = read().substr(before);
      // Below level four just the title is searched for, so a line in any other layout would also
      // be caught.
      const std::string title = c.line.substr(0, c.line.size() - named.size());
      if (!written) {
        EXPECT_EQ(text.find(title), std::string::npos) << text;
        continue;
      }
      const std::size_t at = text.find(c.line);
      ASSERT_NE(at, std::string::npos) << text;
      // Searches behind the address for the closing text; for the binding type this includes the
      // line with its value.
      EXPECT_NE(text.find(c.after, at + c.line.size()), std::string::npos) << text;
    }
  }
}

}  // namespace
