// LOB columns through the call interface against the test server: values
// read piece by piece with kintar_get_data (binary pieces, text pieces that
// never split a character), lengths from kintar_get_data_info, NULL LOBs and
// reads past the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

std::string errorText(kintar_connection* connection) {
  char buffer[512];
  kintar_error(connection, buffer, sizeof buffer);
  return buffer;
}

class LobApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    ASSERT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
  }
  void TearDown() override {
    kintar_disconnect(connection);
    kintar_free_connection(connection);
    kintar_fini();
  }

  void run(const std::string& sql) {
    kintar_stmt* statement = kintar_execute_direct(connection, sql.c_str());
    ASSERT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    kintar_free_stmt(statement);
  }

  // Every piece of column index in pieces of the given size, in order.
  std::string readAll(kintar_stmt* statement, size_t index, size_t piece, std::vector<int>* sizes = nullptr) {
    std::string value;
    std::vector<char> buffer(piece);
    for (;;) {
      const int n = kintar_get_data(statement, index, value.size(), buffer.data(), buffer.size());
      if (n < 0) {
        EXPECT_EQ(errorText(connection), "No more result.");
        return value;
      }
      if (sizes != nullptr) sizes->push_back(n);
      value.append(buffer.data(), size_t(n));
      if (n == 0) return value;
    }
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

TEST_F(LobApiTest, PiecesOfBinaryAndCharacterLOBs) {
  run("CREATE TABLE L (ID INTEGER, B BLOB, N NCLOB, C CLOB)");
  // 2500 zero bytes; text with a four-byte UTF-8 character every 3 characters.
  run("INSERT INTO L VALUES (1, zeroblob(2500), NULL, NULL)");
  std::string text;
  for (int i = 0; i < 800; ++i) text += "x\xC3\xA4\xF0\x9F\x98\x80";  // x, a-umlaut, U+1F600
  run("INSERT INTO L VALUES (2, NULL, '" + text + "', '" + text + "')");

  kintar_stmt* statement = kintar_execute_direct(connection, "SELECT B, N, C FROM L ORDER BY ID");
  ASSERT_NE(statement, nullptr) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  kintar_data_info info{};
  ASSERT_EQ(kintar_get_data_info(statement, 0, &info), 1);
  EXPECT_EQ(info.is_null, 0);
  EXPECT_EQ(info.data_size, 2500u);
  // Binary pieces may start anywhere: 1000 bytes from offset 2000, then past the end.
  char buffer[1000];
  EXPECT_EQ(kintar_get_data(statement, 0, 2000, buffer, sizeof buffer), 500);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(kintar_get_data(statement, 0, 2500, buffer, sizeof buffer), -1);
  EXPECT_EQ(errorText(connection), "No more result.");
  std::vector<int> sizes;
  const std::string blob = readAll(statement, 0, 999, &sizes);
  EXPECT_EQ(blob, std::string(2500, '\0'));
  EXPECT_EQ(sizes, (std::vector<int>{999, 999, 502}));
  EXPECT_EQ(kintar_get_data(statement, 1, 0, buffer, sizeof buffer), -1);
  EXPECT_EQ(errorText(connection), "Cannot get data from a column that has a NULL LOB.");

  ASSERT_EQ(kintar_fetch_next(statement), 1) << errorText(connection);
  ASSERT_EQ(kintar_get_data_info(statement, 1, &info), 1);
  EXPECT_EQ(info.data_size, 800u * 4);  // characters: each half of a pair counts
  for (size_t piece : {7u, 8u, 9u, 10u, 4096u}) {
    SCOPED_TRACE(piece);
    for (size_t column : {1u, 2u}) {
      sizes.clear();
      EXPECT_EQ(readAll(statement, column, piece, &sizes), text);
      // No piece ends inside a character: the byte after it starts one.
      size_t end = 0;
      for (int n : sizes) {
        end += size_t(n);
        if (end < text.size()) {
          EXPECT_NE(static_cast<unsigned char>(text[end]) & 0xC0, 0x80) << end;
        }
      }
    }
  }
  // A character LOB continues only where its last piece ended.
  EXPECT_EQ(kintar_get_data(statement, 1, 3, buffer, sizeof buffer), -1);
  kintar_free_stmt(statement);
}

}  // namespace
