// TARQ table streams against the test server's echo procedure: rows handed to
// the server through the read callback over several stream requests come back
// through the write callback unchanged; a failing callback ends the exchange
// with an error reply and leaves the connection usable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../ParameterData/ParameterDataTest.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"

namespace {

using namespace VELQOR;

constexpr std::uint16_t RowSize = 12;

struct Stream {
  std::vector<unsigned char> rows;  // what the application sends
  std::size_t sent = 0;
  std::vector<unsigned char> received;
  std::int32_t receivedRows = 0;
  int readCalls = 0;
  std::int32_t readStatus = 0;  // forced answer when not 0
  std::vector<unsigned char> mask;
  bool again = false;  // a read after the end starts over (one exchange per batch row)
};
Stream stream;

// Every entry of an error as "W:text" for a warning, "E:text" for anything else.
std::vector<std::string> entries(const Error& error) {
  std::vector<std::string> out;
  const ErrorDetailsHandle details = error.getErrorDetails();
  for (std::size_t i = 0; i < details.size(); ++i) {
    const ErrorDetails& entry = (*details.get())[i];
    out.push_back((entry.severity == SeverityWarning ? "W:" : "E:") + std::string(entry.message.c_str()));
  }
  return out;
}

std::int32_t readRows(void*, void* buffer, std::int32_t size, std::int32_t* written, std::int32_t* rows, void* mask) {
  ++stream.readCalls;
  if (stream.again && stream.sent == stream.rows.size()) stream.sent = 0;
  if (mask != nullptr) stream.mask.assign(static_cast<unsigned char*>(mask), static_cast<unsigned char*>(mask) + 2);
  if (stream.readStatus != 0) return stream.readStatus;
  const std::size_t left = (stream.rows.size() - stream.sent) / RowSize;
  const std::size_t n = std::min({left, std::size_t(*rows), std::size_t(size) / RowSize});
  std::memcpy(buffer, stream.rows.data() + stream.sent, n * RowSize);
  stream.sent += n * RowSize;
  *written = std::int32_t(n * RowSize);
  *rows = std::int32_t(n);
  return stream.sent == stream.rows.size() ? 100 : 0;
}

std::int32_t writeRows(void*, void* data, std::int32_t rows, std::int32_t length, void*) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  stream.received.insert(stream.received.end(), bytes, bytes + length);
  stream.receivedRows += rows;
  return 0;
}

class TarqStreamTest : public VELQOR::testing::ParameterDataTest {
 protected:
  void SetUp() override {
    ParameterDataTest::SetUp();
    stream = Stream{};
    for (int i = 0; i < 7 * RowSize; ++i) stream.rows.push_back(static_cast<unsigned char>(i * 7 + 1));
    // Row size 12, two columns, table id 42.
    std::memcpy(description + 8, &RowSize, 2);
    const std::uint16_t columns = 2;
    std::memcpy(description + 10, &columns, 2);
    const std::int32_t tableId = 42;
    std::memcpy(description + 16, &tableId, 4);
    prepare("CALL QESA_TARQ_ECHO(?)");
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_STREAM, &descriptor, nullptr, sizeof descriptor, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
  }

  unsigned char description[36] = {};
  TARQStreamDescriptor descriptor{readRows, writeRows, description};
};

TEST_F(TarqStreamTest, RowsGoOutAndComeBackUnchanged) {
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  // Seven rows at three per request.
  EXPECT_EQ(stream.readCalls, 3);
  EXPECT_EQ(stream.mask, (std::vector<unsigned char>{1, 1}));
  EXPECT_EQ(stream.receivedRows, 7);
  EXPECT_EQ(stream.received, stream.rows);
  // Again on the same statement: the exchange starts afresh.
  stream.sent = 0;
  stream.received.clear();
  stream.receivedRows = 0;
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(stream.received, stream.rows);
}

TEST_F(TarqStreamTest, FailedCallbacksEndTheExchange) {
  struct Case {
    std::int32_t readStatus;
    bool withWriter;
    const char* text;
  };
  for (const Case& c : {Case{-2, true, "Stream parameter (1), error (-2) in read procedure"},
                        Case{0, false, "Stream parameter (1) is not an output parameter (callback missing)"}}) {
    stream.sent = 0;
    stream.readStatus = c.readStatus;
    descriptor.writeProc = c.withWriter ? writeRows : nullptr;
    EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
    // The client's own error stays, whatever the server answered the error reply with.
    EXPECT_STREQ(statement->m_error.getErrorText(), c.text);
  }
  // The server has ended its side: the next execute runs a fresh exchange.
  const std::vector<unsigned char> rows = stream.rows;
  stream = Stream{};
  stream.rows = rows;
  descriptor.writeProc = writeRows;
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(stream.received, stream.rows);
}

TEST_F(TarqStreamTest, EachRowOfABatchRunsItsOwnExchange) {
  stream.again = true;
  TARQStreamDescriptor perRow[2] = {descriptor, descriptor};
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_STREAM, perRow, nullptr, sizeof descriptor, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->setRowArraySize(2), VELQOR_OK);
  ASSERT_EQ(statement->executeBatchSelector(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(stream.readCalls, 6);
  std::vector<unsigned char> twice = stream.rows;
  twice.insert(twice.end(), stream.rows.begin(), stream.rows.end());
  EXPECT_EQ(stream.received, twice);
  EXPECT_EQ(statement->getRowStatus()[0], 7);
  EXPECT_EQ(statement->getRowStatus()[1], 7);
}

// An INSERT batch too large for one request: the server reads the stream
// with each EXECUTE, and a stream that does not start over would give the
// later requests no rows. The stream is read once, whether it could start
// over or not; the rows after the first request fail, none stores a part.
TEST_F(TarqStreamTest, BatchOverSeveralRequestsReadsTheStreamOnce) {
  constexpr std::size_t BatchRows = 8, Width = 300000;  // three rows fill a request
  std::vector<std::int32_t> keys(BatchRows);
  for (std::size_t r = 0; r < BatchRows; ++r) keys[r] = std::int32_t(r);
  std::vector<char> texts(BatchRows * Width, 'x');
  std::vector<std::int64_t> textLengths(BatchRows, std::int64_t(Width));
  std::vector<TARQStreamDescriptor> perRow(BatchRows, descriptor);
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again);
    const std::string table = std::string("STREAM_BATCH") + (again ? "2" : "1");
    run(("CREATE TABLE " + table + " (N BIGINT, K INTEGER, V NVARCHAR(400000))").c_str());
    prepare(("INSERT INTO " + table + " VALUES (QESA_TARQ_ROWS(?), ?, ?)").c_str());
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_STREAM, perRow.data(), nullptr, sizeof descriptor, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_ASCII, texts.data(), textLengths.data(), Width, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->setRowArraySize(BatchRows), VELQOR_OK);
    stream.sent = 0;
    stream.readCalls = 0;
    stream.again = again;
    ASSERT_EQ(statement->executeBatch(), VELQOR_NOT_OK);
    EXPECT_STREQ(statement->m_error.getErrorText(), "No space left in request packet");
    EXPECT_EQ(stream.readCalls, 3);
    const std::int32_t* status = statement->getRowStatus();
    std::size_t ran = 0;
    while (ran < BatchRows && status[ran] == 1) ++ran;
    EXPECT_GT(ran, 0u);
    EXPECT_LT(ran, BatchRows);
    for (std::size_t r = ran; r < BatchRows; ++r) EXPECT_EQ(status[r], PreparedStatement::ExecuteFailedStatus) << r;
    EXPECT_EQ(statement->getRowsAffected(), std::int64_t(ran));
    EXPECT_EQ(column(("SELECT N || ':' || COUNT(*) FROM " + table + " GROUP BY N").c_str()),
              std::vector<std::string>{"7:" + std::to_string(ran)});
  }
}

// Warnings of the replies that ask for rows stay with the statement through
// the stream requests that follow them, and the execute says there are some.
TEST_F(TarqStreamTest, WarningsOfTheExchangeAreKept) {
  run("SET QESA FAULT 'warning code=11 text=\"on the execute\" at=EXECUTE'");
  run("SET QESA FAULT 'warning code=12 text=\"on a stream answer\" at=TARQSTREAM'");
  ASSERT_EQ(statement->execute(), VELQOR_SUCCESS_WITH_INFO) << statement->m_error.getErrorText();
  EXPECT_EQ(entries(statement->m_error), (std::vector<std::string>{"W:on the execute", "W:on a stream answer"}));
  EXPECT_EQ(stream.received, stream.rows);
}

TEST_F(TarqStreamTest, StreamOfAnExecuteWhoseOtherValueComesPiecewise) {
  prepare("CALL QESA_TARQ_ECHO_TAG(?, ?, ?)");
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_STREAM, &descriptor, nullptr, sizeof descriptor, 0,
                                     Parameter::NoScale, false),
            VELQOR_OK);
  char tag[20] = {};
  std::int64_t atExecute = -2;
  ASSERT_EQ(
      statement->bindParameter(2, VELQOR_HOSTTYPE_UTF8, tag, &atExecute, sizeof tag, 0, Parameter::NoScale, false),
      VELQOR_OK);
  char out[40] = {};
  std::int64_t outLength = 0;
  ASSERT_EQ(
      statement->bindParameter(3, VELQOR_HOSTTYPE_UTF8, out, &outLength, sizeof out, 0, Parameter::NoScale, false),
      VELQOR_OK);
  ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(statement->nextParameter(index, address), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  EXPECT_EQ(index, 2);
  char piece[] = "run9";
  std::int64_t length = 4;
  ASSERT_EQ(statement->putData(piece, &length), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(statement->nextParameter(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(std::string(out, std::size_t(outLength)), "run9:7");
  EXPECT_EQ(stream.received, stream.rows);
}

// A TARQ ITAB parameter: rows of an i32 and an i64 field, sent chunk by chunk
// as the server asks; the server answers with the row count and the sum.
struct ItabChunks {
  std::vector<std::vector<std::int64_t>> chunks;  // the values of each chunk's rows
  std::size_t next = 0;
  int callbacks = 0;
  std::int32_t failWith = 0;
};
ItabChunks itabChunks;
constexpr unsigned ItabRowSize = 16;

void fillChunk(VELQOR_TARQ_ITAB& itab) {
  auto* area = static_cast<unsigned char*>(itab.memory->shmPtr);
  const std::vector<std::int64_t>& rows = itabChunks.chunks[itabChunks.next++];
  PlxChunkHeader_v0_0 header{};
  header.ROWCNT = std::uint32_t(rows.size());
  header.BOX_COMPL = header.STR_COMPL = 1;
  header.TAB_OFF = sizeof header;
  header.TAB_LEN = rows.size() * ItabRowSize;
  header.STR_OFF = header.BOX_OFF = 4096;  // stale offsets of empty blocks go as 0
  std::memcpy(area, &header, sizeof header);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    unsigned char* row = area + sizeof header + r * ItabRowSize;
    std::memset(row, 0, ItabRowSize);
    const auto small = std::int32_t(rows[r] % 1000);
    std::memcpy(row, &small, 4);
    std::memcpy(row + 8, &rows[r], 8);
  }
  itab.tableComplete = itabChunks.next == itabChunks.chunks.size();
}

std::int32_t nextChunk(std::int32_t parameter, VELQOR_TARQ_ITAB* itab, char* message, std::int32_t size) {
  ++itabChunks.callbacks;
  if (parameter != 1 || size != 256) return 3;
  if (itabChunks.failWith != 0) {
    if (itabChunks.failWith == 2) std::strcpy(message, "disk gone");
    return itabChunks.failWith;
  }
  fillChunk(*itab);
  return 0;
}

class TarqItabTest : public VELQOR::testing::ParameterDataTest {
 protected:
  void SetUp() override {
    ParameterDataTest::SetUp();
    itabChunks = ItabChunks{};
    prepare("CALL QESA_ITAB_SUM(?, ?, ?)");
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_ITAB, &itab, nullptr, sizeof itab, 0, Parameter::NoScale,
                                       false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT8, &rows, &eight, 8, 0, Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_INT8, &sum, &eight2, 8, 0, Parameter::NoScale, false),
              VELQOR_OK);
  }
  // Sets the chunks and places the first.
  void start(std::vector<std::vector<std::int64_t>> chunks) {
    itabChunks.chunks = std::move(chunks);
    itabChunks.next = 0;
    fillChunk(itab);
  }

  VELQOR_ItabFieldDescriptor fields[2] = {{0, 8, 0, 4, 0, 0}, {0, 27, 0, 8, 8, 1}};
  VELQOR_ItabDescriptor descriptor{ItabRowSize, 0, 0, 0, 0, fields, 2, {}};
  std::vector<unsigned char> area = std::vector<unsigned char>(8192);
  VELQOR_ShmDescriptor memory{0, 0, area.data(), 0, area.size(), 0, 0};
  VELQOR_TARQ_ITAB itab{0, 0, &descriptor, &memory, nullptr, 0, nextChunk};
  std::int64_t rows = 0, sum = 0, eight = 8, eight2 = 8;
};

TEST_F(TarqItabTest, ChunksTravelAsTheServerAsks) {
  const struct {
    std::vector<std::vector<std::int64_t>> chunks;
    int callbacks;
  } cases[] = {
      {{{1, 2, 3}}, 0},                                // one chunk, complete at once
      {{{5000000000LL, 7}, {}, {11, 12, 13, 14}}, 2},  // an empty chunk in the middle
  };
  for (const auto& c : cases) {
    itabChunks.callbacks = 0;
    start(c.chunks);
    ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
    std::int64_t count = 0, total = 0;
    for (const auto& chunk : c.chunks) {
      for (std::int64_t v : chunk) {
        ++count;
        total += v + v % 1000;
      }
    }
    EXPECT_EQ(itabChunks.callbacks, c.callbacks);
    EXPECT_EQ(rows, count);
    EXPECT_EQ(sum, total);
  }
}

// The execute's answer comes after the exchange: what the statement takes from
// it (its kind, counted once) is that answer's, not the last ITAB WRITE's. A
// warning puts a reply in a buffer of its own, so a view left on the replaced
// reply would read another one.
TEST_F(TarqItabTest, TheAnswerAfterTheExchangeIsTheOneTaken) {
  const char* const faults[] = {
      "",
      "warning code=1 sqlstate=01000 text=\"noted\" at=9",         // on the reply asking for the last chunk
      "warning code=1 sqlstate=01000 text=\"noted\" at=9 skip=1",  // on the execute's answer
  };
  for (const char* fault : faults) {
    SCOPED_TRACE(fault);
    if (*fault != 0) run((std::string("SET QESA FAULT '") + fault + "'").c_str());
    const std::uint64_t calls = statement->getCounter(VELQOR_CALLDBPROCEDURECOUNT);
    start({{5, 7}, {}, {11, 12, 13, 14}});
    const VELQOR_Retcode rc = statement->execute();
    ASSERT_TRUE(rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) << statement->m_error.getErrorText();
    EXPECT_EQ(itabChunks.callbacks, 2);
    itabChunks.callbacks = 0;
    EXPECT_EQ(statement->getFunctionCode(), 8);  // the CALL's, not the ITAB WRITE's 24
    EXPECT_EQ(statement->getCounter(VELQOR_CALLDBPROCEDURECOUNT), calls + 1);
    EXPECT_EQ(rows, 6);
  }
}

// A warning of any reply of the exchange, the one asking for the next chunk
// or the execute's answer, stays in the statement's error beside those of the
// other replies, and the execute answers with info.
TEST_F(TarqItabTest, WarningsOfEveryReplyAreKept) {
  const char* const first = "warning code=11 text=\"asking for chunk 2\" at=EXECUTE";
  const char* const middle = "warning code=12 text=\"asking for chunk 3\" at=9";
  const char* const last = "warning code=13 text=\"the answer\" at=9 skip=1";
  const struct {
    const char* what;
    std::vector<const char*> faults;
    std::vector<std::string> entries;
  } cases[] = {
      {"first reply", {first}, {"W:asking for chunk 2"}},
      {"intermediate reply", {middle}, {"W:asking for chunk 3"}},
      {"final answer", {last}, {"W:the answer"}},
      {"every reply", {first, middle, last}, {"W:asking for chunk 2", "W:asking for chunk 3", "W:the answer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* fault : c.faults) run((std::string("SET QESA FAULT '") + fault + "'").c_str());
    itabChunks.callbacks = 0;
    start({{5, 7}, {}, {11, 12, 13, 14}});
    EXPECT_EQ(statement->execute(), VELQOR_SUCCESS_WITH_INFO) << statement->m_error.getErrorText();
    EXPECT_EQ(entries(statement->m_error), c.entries);
    EXPECT_EQ(itabChunks.callbacks, 2);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(sum, 2 * (5 + 7 + 11 + 12 + 13 + 14));  // each value and its remainder by 1000
  }
}

TEST_F(TarqItabTest, RefusedRecordsAndFailedCallbacks) {
  // A record version other than 0.0 is refused before anything is sent.
  itab.minor = 1;
  start({{1}});
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_STREQ(statement->m_error.getErrorText(), "Unsupported protocol version: major=0, minor=1");
  itab.minor = 0;
  itab.descriptor = nullptr;
  itab.memory = nullptr;
  EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
  EXPECT_STREQ(statement->m_error.getErrorText(), "Assertion in Itab processing : table descriptor is null");
  itab.descriptor = &descriptor;
  itab.memory = &memory;

  for (const auto& [failWith, text] : {std::pair<int, const char*>{1, "TARQ ITAB callback failed (No error message)"},
                                       std::pair<int, const char*>{2, "TARQ ITAB callback failed (disk gone)"}}) {
    itabChunks.failWith = failWith;
    start({{1, 2}, {3}});
    EXPECT_EQ(statement->execute(), VELQOR_NOT_OK);
    // The server ended its side with an error naming the client's; the server's becomes the statement's.
    const std::string error = statement->m_error.getErrorText();
    EXPECT_EQ(error.find("TARQ ITAB aborted by the client: -10348 "), 0u) << error;
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
  itabChunks.failWith = 0;
  start({{1, 2}, {3}});
  ASSERT_EQ(statement->execute(), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(rows, 3);
}

TEST_F(TarqItabTest, TableOfAnExecuteWhoseOtherValueComesPiecewise) {
  prepare("CALL QESA_ITAB_SUM_FROM(?, ?, ?, ?)");
  std::int64_t startValue = 0;
  std::int64_t atExecute = -2;
  ASSERT_EQ(
      statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_ITAB, &itab, nullptr, sizeof itab, 0, Parameter::NoScale, false),
      VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT8, &startValue, &atExecute, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_INT8, &rows, &eight, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  ASSERT_EQ(statement->bindParameter(4, VELQOR_HOSTTYPE_INT8, &sum, &eight2, 8, 0, Parameter::NoScale, false),
            VELQOR_OK);
  start({{1, 2}, {3}});
  ASSERT_EQ(statement->execute(), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(statement->nextParameter(index, address), VELQOR_NEED_DATA) << statement->m_error.getErrorText();
  EXPECT_EQ(index, 2);
  std::int64_t given = 100;
  std::int64_t length = 8;
  ASSERT_EQ(statement->putData(&given, &length), VELQOR_OK) << statement->m_error.getErrorText();
  // The table's description and first chunk go with the EXECUTE the exchange sends.
  ASSERT_EQ(statement->nextParameter(index, address), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(itabChunks.callbacks, 1);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(sum, 100 + 2 + 4 + 6);
}

// A batch too large for one request: each further EXECUTE sends the table
// again, which only a table complete in its first chunk can be; every row
// stores the row count of the table its request delivered. The same with the
// first row's key given at execute time.
TEST_F(TarqItabTest, BatchOverSeveralRequestsTakesTheTableAgainOnlyWhenWhole) {
  constexpr std::size_t BatchRows = 8, Width = 300000;  // three rows fill a request
  const struct {
    std::vector<std::vector<std::int64_t>> chunks;
    int callbacks;
    bool atExecute;
  } cases[] = {
      {{{1, 2, 3}}, 0, false},                     // complete at once: every request sends it whole
      {{{5, 7}, {}, {11, 12, 13, 14}}, 2, false},  // the callback hands each chunk out once
      {{{1, 2, 3}}, 0, true},
      {{{5, 7}, {}, {11, 12, 13, 14}}, 2, true},
  };
  std::vector<std::int32_t> keys(BatchRows);
  for (std::size_t r = 0; r < BatchRows; ++r) keys[r] = std::int32_t(r);
  std::vector<char> texts(BatchRows * Width, 'x');
  std::vector<std::int64_t> textLengths(BatchRows, std::int64_t(Width));
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.chunks.size()) + (c.atExecute ? " chunk(s), a key at execute" : " chunk(s)"));
    const std::string table = "ITAB_BATCH" + std::to_string(++number);
    run(("CREATE TABLE " + table + " (N BIGINT, K INTEGER, V NVARCHAR(400000))").c_str());
    prepare(("INSERT INTO " + table + " VALUES (QESA_ITAB_ROWS(?), ?, ?)").c_str());
    ASSERT_EQ(statement->setRowArraySize(BatchRows), VELQOR_OK);
    std::vector<std::int64_t> keyLengths(BatchRows, 4);
    if (c.atExecute) keyLengths[0] = Parameter::DataAtExecute;
    ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, keys.data(), keyLengths.data(), 4, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(3, VELQOR_HOSTTYPE_ASCII, texts.data(), textLengths.data(), Width, 0,
                                       Parameter::NoScale, false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_ITAB, &itab, nullptr, sizeof itab, 0, Parameter::NoScale,
                                       false),
              VELQOR_OK);
    itabChunks.callbacks = 0;
    start(c.chunks);
    VELQOR_Retcode rc = statement->executeBatch();
    if (c.atExecute) {
      ASSERT_EQ(rc, VELQOR_NEED_DATA) << statement->m_error.getErrorText();
      int index = 0;
      void* address = nullptr;
      ASSERT_EQ(statement->nextParameterByIndex(index, address), VELQOR_NEED_DATA);
      std::int32_t key = 0;
      std::int64_t four = 4;
      ASSERT_EQ(statement->putData(&key, &four), VELQOR_OK);
      index = 0;
      rc = statement->nextParameterByIndex(index, address);
    }
    EXPECT_EQ(itabChunks.callbacks, c.callbacks);
    std::size_t tableRows = 0;
    for (const auto& chunk : c.chunks) tableRows += chunk.size();
    const std::int32_t* status = statement->getRowStatus();
    std::size_t ran = 0;
    while (ran < BatchRows && status[ran] == 1) ++ran;
    if (c.chunks.size() == 1) {
      ASSERT_EQ(rc, VELQOR_OK) << statement->m_error.getErrorText();
      EXPECT_EQ(ran, BatchRows);
    } else {
      // The first request's rows ran with the whole table; the rest fail, none with a part of it.
      ASSERT_EQ(rc, VELQOR_NOT_OK);
      EXPECT_STREQ(statement->m_error.getErrorText(), "No space left in request packet");
      EXPECT_GT(ran, 0u);
      EXPECT_LT(ran, BatchRows);
      for (std::size_t r = ran; r < BatchRows; ++r) EXPECT_EQ(status[r], PreparedStatement::ExecuteFailedStatus) << r;
    }
    EXPECT_EQ(statement->getRowsAffected(), std::int64_t(ran));
    EXPECT_EQ(column(("SELECT N || ':' || COUNT(*) FROM " + table + " GROUP BY N").c_str()),
              std::vector<std::string>{std::to_string(tableRows) + ":" + std::to_string(ran)});
  }
}

// An EXECUTE refused as stale goes again: only while the callback has handed
// out no chunk can the table go again whole; no request stores a part of it.
TEST_F(TarqItabTest, RetriedExecuteNeverStoresAPartOfTheTable) {
  const struct {
    const char* fault;
    VELQOR_Retcode rc;
    int callbacks;
  } cases[] = {
      {"stale_metadata at=EXECUTE", VELQOR_OK, 2},  // refused before the server asked for a chunk
      {"error code=716 at=9", VELQOR_NOT_OK, 1},    // refused after it took the second one
  };
  const std::vector<std::vector<std::int64_t>> chunks = {{5, 7}, {}, {11, 12, 13, 14}};
  std::int32_t key = 1;
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string table = "ITAB_RETRY" + std::to_string(++number);
    run(("CREATE TABLE " + table + " (N BIGINT, K INTEGER)").c_str());
    prepare(("INSERT INTO " + table + " VALUES (QESA_ITAB_ROWS(?), ?)").c_str());
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_ITAB, &itab, nullptr, sizeof itab, 0, Parameter::NoScale,
                                       false),
              VELQOR_OK);
    ASSERT_EQ(statement->bindParameter(2, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 0, Parameter::NoScale, false),
              VELQOR_OK);
    run((std::string("SET QESA FAULT '") + c.fault + "'").c_str());
    itabChunks.callbacks = 0;
    start(chunks);
    const VELQOR_Retcode rc = statement->execute();
    EXPECT_EQ(rc, c.rc) << statement->m_error.getErrorText();
    EXPECT_EQ(itabChunks.callbacks, c.callbacks);
    EXPECT_EQ(column(("SELECT N FROM " + table).c_str()),
              c.rc == VELQOR_OK ? std::vector<std::string>{"6"} : std::vector<std::string>{});
  }
}

}  // namespace

// The same table as the parameter of a query read through the table reader: the
// server asks for the further chunks inside the EXECUTE ITAB exchange, then
// answers with the query's result chunk.
class TarqItabQueryTest : public VELQOR::testing::ParameterDataTest {
 protected:
  void SetUp() override {
    ParameterDataTest::SetUp();
    itabChunks = ItabChunks{};
    prepare("SELECT ROW_COUNT, FIELD_SUM FROM QESA_ITAB_STATS(?)");
    ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_TARQ_ITAB, &itab, nullptr, sizeof itab, 0, Parameter::NoScale,
                                       false),
              VELQOR_OK);
    resultDescriptor.lsize = 16;
    resultDescriptor.fields = resultFields;
    resultDescriptor.fcnt = 2;
  }

  VELQOR_ItabFieldDescriptor fields[2] = {{0, 8, 0, 4, 0, 0}, {0, 27, 0, 8, 8, 1}};
  VELQOR_ItabDescriptor descriptor{ItabRowSize, 0, 0, 0, 0, fields, 2, {}};
  std::vector<unsigned char> area = std::vector<unsigned char>(8192);
  VELQOR_ShmDescriptor memory{0, 0, area.data(), 0, area.size(), 0, 0};
  VELQOR_TARQ_ITAB itab{0, 0, &descriptor, &memory, nullptr, 0, nextChunk};
  // The result: two TYPINT8 fields.
  VELQOR_ItabFieldDescriptor resultFields[2] = {{0, 27, 0, 8, 0, 0}, {0, 27, 0, 8, 8, 1}};
  PlxItabDescriptor_v0_0 resultDescriptor{};
  std::vector<unsigned char> resultArea = std::vector<unsigned char>(4096);
  VELQOR_ShmDescriptor resultMemory{0, 0, resultArea.data(), 0, resultArea.size(), 0, 0};
  ExecuteReadParamData_v0_0 block{0, 0, &resultDescriptor, &resultMemory};
};

TEST_F(TarqItabQueryTest, ParameterChunksGoBeforeTheResult) {
  itabChunks.chunks = {{5000000000LL, 7}, {}, {11, 12, 13, 14}};
  fillChunk(itab);
  ASSERT_EQ(statement->executeItab(&block, false), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(statement->getItabReader()->read(10), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(itabChunks.callbacks, 2);
  PlxChunkHeader_v0_0 header;
  std::memcpy(&header, resultArea.data(), sizeof header);
  ASSERT_EQ(header.ROWCNT, 1u);
  std::int64_t values[2];
  std::memcpy(values, resultArea.data() + header.TAB_OFF, sizeof values);
  EXPECT_EQ(values[0], 6);
  // Each row adds its i64 field and its i32 field (the i64 modulo 1000).
  EXPECT_EQ(values[1], 5000000000LL + 2 * (7 + 11 + 12 + 13 + 14));
  EXPECT_EQ(statement->getItabReader()->read(10), VELQOR_NO_DATA_FOUND);
}
