// A prepared INSERT executed again and again while the application binds its
// parameters anew before each execute, as row-by-row inserts do: whatever
// changed between two executes (the bytes in the buffer, the buffer, the
// length array, the null array, the kind, the batch size) reaches the test
// server, and a binding that came back unchanged still sends the current
// values.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::binding;
using qesa::test::errorText;
using qesa::test::TestServer;

// What the application binds from: two buffers per parameter, lengths and null flags.
struct Buffers {
  std::int64_t numbers[2] = {0, 0};
  char texts[2][16] = {};
  std::int64_t lengths[4] = {8, 8, 0, 0};
  std::int32_t nulls[4] = {0, 0, 0, 0};
  kintar_bind_data number = binding(KINTAR_PARAM_IN, A_VAL64, &numbers[0], 8, &lengths[0], &nulls[0]);
  kintar_bind_data text = binding(KINTAR_PARAM_IN, A_STRING, texts[0], 16, &lengths[2], &nulls[2]);

  void setText(int which, const char* value) {
    std::memcpy(texts[which], value, std::strlen(value));
    lengths[2 + which] = std::int64_t(std::strlen(value));
  }
};

struct Step {
  const char* what;
  std::function<void(Buffers&)> change;
  const char* expected;  // the row the server then holds, "N|S"
};

class RebindApiTest : public ::testing::Test {
 protected:
  void SetUp() override { qesa::test::connectTestUser(connection, server.port()); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }

  // The rows of R in key order as "N|S;".
  std::string rows() {
    kintar_stmt* query = kintar_execute_direct(connection, "SELECT N, S FROM R ORDER BY K");
    EXPECT_NE(query, nullptr) << errorText(connection);
    std::string text;
    while (query != nullptr && kintar_fetch_next(query) == 1) {
      for (std::size_t column = 0; column < 2; ++column) {
        kintar_data_value value{};
        EXPECT_EQ(kintar_get_column(query, column, &value), 1) << errorText(connection);
        if (value.is_null != nullptr && *value.is_null != 0) {
          text += "NULL";
        } else if (value.type == A_VAL64) {
          text += std::to_string(*static_cast<const std::int64_t*>(value.buffer));
        } else {
          text += std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length));
        }
        text += column == 0 ? "|" : ";";
      }
    }
    kintar_free_stmt(query);
    return text;
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

TEST_F(RebindApiTest, WhatChangedBetweenExecutesIsSent) {
  qesa::test::runSql(connection, "CREATE TABLE R (K INTEGER, N BIGINT, S NVARCHAR(16))");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO R VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  Buffers b;
  b.numbers[0] = 11;
  b.numbers[1] = (std::int64_t(1) << 32) + 22;
  b.setText(0, "alpha");
  b.setText(1, "gamma");
  const Step steps[] = {
      {"first binding", [](Buffers&) {}, "11|alpha"},
      {"same binding, new bytes in the buffers",
       [](Buffers& x) {
         x.numbers[0] = 12;
         x.setText(0, "beta");
       },
       "12|beta"},
      {"other buffers",
       [](Buffers& x) {
         x.number.value.buffer = &x.numbers[1];
         x.text.value.buffer = x.texts[1];
         x.text.value.length = &x.lengths[3];
       },
       "4294967318|gamma"},
      {"the same buffer read as a 32-bit integer",
       [](Buffers& x) {
         x.number.value.type = A_VAL32;
         x.lengths[0] = x.lengths[1] = 4;
       },
       "22|gamma"},
      {"back to 64 bits", [](Buffers& x) { x.number.value.type = A_VAL64; }, "4294967318|gamma"},
      {"a shorter element size",
       [](Buffers& x) {
         x.text.value.buffer_size = 3;
         x.lengths[3] = 3;
       },
       "4294967318|gam"},
      {"the null arrays",
       [](Buffers& x) {
         x.number.value.is_null = &x.nulls[1];
         x.text.value.is_null = &x.nulls[3];
         x.nulls[1] = x.nulls[3] = 1;
       },
       "NULL|NULL"},
      {"not null again in the same arrays", [](Buffers& x) { x.nulls[1] = x.nulls[3] = 0; }, "4294967318|gam"},
  };
  std::string expected;
  std::int32_t key = 0;
  std::int64_t keyLength = 4;
  std::int32_t keyNull = 0;
  const kintar_bind_data keyBinding = binding(KINTAR_PARAM_IN, A_VAL32, &key, 4, &keyLength, &keyNull);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(b);
    ++key;
    ASSERT_EQ(kintar_bind_param(insert, 0, &keyBinding), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(insert, 1, &b.number), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(insert, 2, &b.text), 1) << errorText(connection);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    expected += std::string(step.expected) + ";";
    ASSERT_EQ(rows(), expected);
  }

  // A larger batch after single rows: the indicators of every row are sent.
  std::int32_t keys[2] = {100, 101};
  std::int64_t keyLengths[2] = {4, 4};
  std::int32_t keyNulls[2] = {0, 0};
  const kintar_bind_data keysBinding = binding(KINTAR_PARAM_IN, A_VAL32, keys, 4, keyLengths, keyNulls);
  b.number.value.buffer = b.numbers;
  b.number.value.type = A_VAL64;
  b.number.value.buffer_size = 8;
  b.number.value.length = &b.lengths[0];
  b.number.value.is_null = &b.nulls[0];
  b.lengths[0] = b.lengths[1] = 8;
  b.numbers[0] = 1;
  b.numbers[1] = 2;
  b.text.value.buffer = b.texts[0];
  b.text.value.buffer_size = 16;
  b.text.value.length = &b.lengths[2];
  b.text.value.is_null = &b.nulls[2];
  b.setText(1, "two");
  b.nulls[3] = 1;
  ASSERT_EQ(kintar_set_batch_size(insert, 2), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 0, &keysBinding), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 1, &b.number), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 2, &b.text), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), 2);
  EXPECT_EQ(rows(), expected + "1|beta;2|NULL;");
  kintar_free_stmt(insert);
}

}  // namespace
