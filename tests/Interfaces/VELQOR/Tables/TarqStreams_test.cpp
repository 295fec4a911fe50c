// TARQ table streams against the test server's echo procedure: rows handed to
// the server through the read callback over several stream requests come back
// through the write callback unchanged; a failing callback ends the exchange
// with an error reply and leaves the connection usable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../ParameterData/ParameterDataTest.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TARQStreamTranslator.hpp"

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
};
Stream stream;

std::int32_t readRows(void*, void* buffer, std::int32_t size, std::int32_t* written, std::int32_t* rows, void* mask) {
  ++stream.readCalls;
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

}  // namespace
