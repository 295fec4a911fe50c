// A LOB read in pieces through the call interface over a heap the test
// watches: every piece is read from the server's reply straight into the
// application's buffer, so no allocation grows with the piece size, and the
// value comes back byte for byte whether the pieces match the server's
// chunks or straddle them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/ShortHeapContext.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;

class LobPieceMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  }
  void TearDown() override { kintar_free_connection(connection); }

  qesa::test::TestServer server;
  qesa::test::ShortHeapContext context;
  kintar_connection* connection = nullptr;
};

TEST_F(LobPieceMemoryTest, PiecesGoFromTheReplyIntoTheBuffer) {
  qesa::test::runSql(connection, "CREATE TABLE L (B BLOB)");
  // 1.5 MB that no shift of a piece's bytes leaves equal.
  std::vector<unsigned char> blob(1536 * 1024 + 7);
  std::uint32_t seed = 7;
  for (auto& byte : blob) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(seed >> 24);
  }
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO L VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  std::int64_t length = std::int64_t(blob.size());
  const kintar_bind_data data =
      qesa::test::binding(KINTAR_PARAM_IN, A_BINARY, blob.data(), blob.size(), &length, nullptr);
  ASSERT_EQ(kintar_bind_param(insert, 0, &data), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  kintar_free_stmt(insert);

  // Pieces of the server's chunk size, a little larger (a piece takes two
  // chunks), and sizes that end inside chunks.
  for (std::size_t piece : {std::size_t(65536), std::size_t(300001), std::size_t(1048576 + 3)}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    kintar_stmt* query = kintar_execute_direct(connection, "SELECT B FROM L");
    ASSERT_NE(query, nullptr) << errorText(connection);
    ASSERT_EQ(kintar_fetch_next(query), 1) << errorText(connection);
    std::vector<unsigned char> buffer(piece);
    std::vector<unsigned char> back;
    context.heap().largest = 0;
    for (;;) {
      const int n = kintar_get_data(query, 0, back.size(), buffer.data(), buffer.size());
      if (n <= 0) break;
      back.insert(back.end(), buffer.begin(), buffer.begin() + n);
    }
    // The piece window of small reads is the largest thing a read may take.
    EXPECT_LE(context.heap().largest, 32768u);
    EXPECT_EQ(errorText(connection), "No more result.");
    EXPECT_TRUE(back == blob) << back.size() << " bytes back of " << blob.size();
    kintar_free_stmt(query);
  }
}

}  // namespace
