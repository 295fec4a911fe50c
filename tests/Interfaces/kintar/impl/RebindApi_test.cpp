// A prepared INSERT executed again and again while the application binds its
// parameters anew before each execute, as row-by-row inserts do: whatever
// changed between two executes (the bytes in the buffer, the buffer, the
// length array, the null array, the kind, data at execute, the parameters'
// description, the batch size) reaches the test server, and a binding that
// came back unchanged still sends the current values; so do lengths and null
// flags changed without binding again. A warning between plain executes is
// handed over once.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

  // R (K, N, S) created and its INSERT prepared.
  kintar_stmt* prepareInsertIntoR() {
    qesa::test::runSql(connection, "CREATE TABLE R (K INTEGER, N BIGINT, S NVARCHAR(16))");
    return kintar_prepare(connection, "INSERT INTO R VALUES (?, ?, ?)");
  }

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

  // The rows of T in key order as "K|S|C;", the texts read in pieces.
  std::string lobRows() {
    kintar_stmt* query = kintar_execute_direct(connection, "SELECT K, S, C FROM T ORDER BY K");
    EXPECT_NE(query, nullptr) << errorText(connection);
    std::string text;
    while (query != nullptr && kintar_fetch_next(query) == 1) {
      kintar_data_value key{};
      EXPECT_EQ(kintar_get_column(query, 0, &key), 1) << errorText(connection);
      text += std::to_string(*static_cast<const std::int64_t*>(key.buffer));
      for (std::size_t column = 1; column < 3; ++column) {
        kintar_data_info info{};
        EXPECT_EQ(kintar_get_data_info(query, column, &info), 1) << errorText(connection);
        text += "|";
        if (info.is_null != 0) {
          text += "NULL";
          continue;
        }
        char piece[8];
        for (std::size_t offset = 0;;) {
          const int n = kintar_get_data(query, column, offset, piece, sizeof piece);
          if (n <= 0) break;
          text.append(piece, std::size_t(n));
          offset += std::size_t(n);
        }
      }
      text += ";";
    }
    kintar_free_stmt(query);
    return text;
  }

  TestServer server;
  kintar_connection* connection = nullptr;
};

TEST_F(RebindApiTest, WhatChangedBetweenExecutesIsSent) {
  kintar_stmt* insert = prepareInsertIntoR();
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
      {"a character beyond ASCII", [](Buffers& x) { x.setText(1, "g\xC3\xA9"); }, "4294967318|g\xC3\xA9"},
      {"seven-bit text again", [](Buffers& x) { x.setText(1, "gum"); }, "4294967318|gum"},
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

// Bound once, executed again and again: the application changes its lengths
// and null flags (and the bytes) between executes without binding again, and
// every execute sends what they say then; a length the element cannot hold
// fails that execute only.
TEST_F(RebindApiTest, ArraysChangedWithoutBindingAgainAreReadAtEveryExecute) {
  kintar_stmt* insert = prepareInsertIntoR();
  ASSERT_NE(insert, nullptr) << errorText(connection);
  Buffers b;
  b.numbers[0] = 11;
  b.setText(0, "alpha");
  std::int32_t key = 0;
  std::int64_t keyLength = 4;
  std::int32_t keyNull = 0;
  const kintar_bind_data keyBinding = binding(KINTAR_PARAM_IN, A_VAL32, &key, 4, &keyLength, &keyNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &keyBinding), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 1, &b.number), 1) << errorText(connection);
  ASSERT_EQ(kintar_bind_param(insert, 2, &b.text), 1) << errorText(connection);
  struct Change {
    const char* what;
    std::function<void(Buffers&)> change;
    const char* expected;  // the row the server then holds, "N|S", or null: the execute fails
    int failing = 3;       // then for this parameter
  };
  const Change changes[] = {
      {"as bound", [](Buffers&) {}, "11|alpha"},
      {"a shorter length", [](Buffers& x) { x.lengths[2] = 3; }, "11|alp"},
      {"the number NULL by its flag", [](Buffers& x) { x.nulls[0] = 1; }, "NULL|alp"},
      {"the text NULL by its length, the number back",
       [](Buffers& x) {
         x.nulls[0] = 0;
         x.lengths[2] = -1;
       },
       "11|NULL"},
      {"a length beyond the element", [](Buffers& x) { x.lengths[2] = 17; }, nullptr},
      {"new bytes and lengths",
       [](Buffers& x) {
         x.numbers[0] = 12;
         x.setText(0, "beta");
       },
       "12|beta"},
      {"a text as long as the element", [](Buffers& x) { x.setText(0, "sixteen bytes ok"); }, "12|sixteen bytes ok"},
      // A number has its own width: only a negative length other than NULL's fails it.
      {"the number's length beyond its element", [](Buffers& x) { x.lengths[0] = 100; }, "12|sixteen bytes ok"},
      {"the number's length the largest there is", [](Buffers& x) { x.lengths[0] = INT64_MAX; }, "12|sixteen bytes ok"},
      {"the number's length negative", [](Buffers& x) { x.lengths[0] = -5; }, nullptr, 2},
      {"the number's length back, a negative text length",
       [](Buffers& x) {
         x.lengths[0] = 8;
         x.lengths[2] = -2;
       },
       nullptr},
      {"the text's length back", [](Buffers& x) { x.setText(0, "beta"); }, "12|beta"},
      {"the text NULL by its flag", [](Buffers& x) { x.nulls[2] = 1; }, "12|NULL"},
      {"not NULL again", [](Buffers& x) { x.nulls[2] = 0; }, "12|beta"},
  };
  std::string expected;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.change(b);
    ++key;
    if (change.expected == nullptr) {
      EXPECT_EQ(kintar_execute(insert), 0);
      EXPECT_EQ(errorText(connection),
                "Invalid length or indicator value for parameter (" + std::to_string(change.failing) + ")");
    } else {
      ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
      EXPECT_EQ(kintar_affected_rows(insert), 1);
      expected += std::string(change.expected) + ";";
    }
    ASSERT_EQ(rows(), expected);
  }
  kintar_free_stmt(insert);
}

// The record of the last binding again with one field changed: the execute
// after it sends the values as that field now says, or fails as it must.
TEST_F(RebindApiTest, OneFieldChangedInTheSameRecordIsTakenOver) {
  kintar_stmt* insert = prepareInsertIntoR();
  ASSERT_NE(insert, nullptr) << errorText(connection);
  Buffers b;
  // Read as 64 bits 4294967303, as 32 bits 7.
  b.numbers[0] = (std::int64_t(1) << 32) + 7;
  b.numbers[1] = 8;
  b.setText(0, "alpha");
  b.setText(1, "gamma delta");
  std::int32_t key = 0;
  std::int64_t keyLength = 4;
  std::int32_t keyNull = 0;
  const kintar_bind_data keyBinding = binding(KINTAR_PARAM_IN, A_VAL32, &key, 4, &keyLength, &keyNull);
  struct Field {
    const char* what;
    std::function<void(Buffers&)> change;
    const char* expected;  // the row the server then holds, "N|S"
    const char* error;     // else the execute's error
  };
  const Field fields[] = {
      {"nothing", [](Buffers&) {}, "4294967303|alpha", nullptr},
      {"the buffer", [](Buffers& x) { x.text.value.buffer = x.texts[1]; }, "4294967303|gamma", nullptr},
      {"the length array", [](Buffers& x) { x.text.value.length = &x.lengths[3]; }, "4294967303|gamma delta", nullptr},
      {"the length array back", [](Buffers& x) { x.text.value.length = &x.lengths[2]; }, "4294967303|gamma", nullptr},
      {"the buffer back", [](Buffers& x) { x.text.value.buffer = x.texts[0]; }, "4294967303|alpha", nullptr},
      {"no null array", [](Buffers& x) { x.number.value.is_null = nullptr; }, "4294967303|alpha", nullptr},
      {"another name and the address flag, the text's other buffer",
       [](Buffers& x) {
         x.text.name = "S";
         x.text.value.is_address = 1;
         x.text.value.buffer = x.texts[1];
       },
       "4294967303|gamma", nullptr},
      {"the text's first buffer", [](Buffers& x) { x.text.value.buffer = x.texts[0]; }, "4294967303|alpha", nullptr},
      {"the element size", [](Buffers& x) { x.text.value.buffer_size = 2; }, nullptr,
       "Invalid length or indicator value for parameter (3)"},
      {"the element size back", [](Buffers& x) { x.text.value.buffer_size = 16; }, "4294967303|alpha", nullptr},
      {"the kind",
       [](Buffers& x) {
         x.number.value.type = A_VAL32;
         x.lengths[0] = 4;
       },
       "7|alpha", nullptr},
      {"no length array", [](Buffers& x) { x.text.value.length = nullptr; }, nullptr, "The value length is not given."},
      {"a length array again", [](Buffers& x) { x.text.value.length = &x.lengths[2]; }, "7|alpha", nullptr},
      {"no buffer for the number", [](Buffers& x) { x.number.value.buffer = nullptr; }, nullptr,
       "The value buffer is not given."},
      {"the number's other buffer", [](Buffers& x) { x.number.value.buffer = &x.numbers[1]; }, "8|alpha", nullptr},
      // The number's move is listed before the text's length fails: it must still go with the next execute.
      {"the number's first buffer, the text's length beyond its element",
       [](Buffers& x) {
         x.number.value.buffer = &x.numbers[0];
         x.lengths[2] = 17;
       },
       nullptr, "Invalid length or indicator value for parameter (3)"},
      {"the text's length back", [](Buffers& x) { x.lengths[2] = 5; }, "7|alpha", nullptr},
  };
  std::string expected;
  for (const Field& field : fields) {
    SCOPED_TRACE(field.what);
    field.change(b);
    ++key;
    ASSERT_EQ(kintar_bind_param(insert, 0, &keyBinding), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(insert, 1, &b.number), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(insert, 2, &b.text), 1) << errorText(connection);
    if (field.error != nullptr) {
      EXPECT_EQ(kintar_execute(insert), 0);
      EXPECT_EQ(errorText(connection), field.error);
    } else {
      ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
      expected += std::string(field.expected) + ";";
    }
    ASSERT_EQ(rows(), expected);
  }
  kintar_free_stmt(insert);
}

// An execute whose reply carries a warning between two without: the warning
// reaches the callback once, the call and its row count are those of a
// success, and the executes after it are plain successes again.
TEST_F(RebindApiTest, AWarningAfterPlainExecutesIsHandedOverOnce) {
  struct Warnings {
    std::vector<std::string> seen;  // "code sqlstate text"
    static void collect(kintar_stmt*, const char* message, int32_t code, const char* sqlstate, void* self) {
      static_cast<Warnings*>(self)->seen.push_back(std::to_string(code) + " " + sqlstate + " " + message);
    }
  } warnings;
  kintar_register_warning_callback(connection, &Warnings::collect, &warnings);
  kintar_stmt* insert = prepareInsertIntoR();
  ASSERT_NE(insert, nullptr) << errorText(connection);
  Buffers b;
  b.setText(0, "alpha");
  std::int32_t key = 0;
  std::int64_t keyLength = 4;
  std::int32_t keyNull = 0;
  const kintar_bind_data keyBinding = binding(KINTAR_PARAM_IN, A_VAL32, &key, 4, &keyLength, &keyNull);
  const struct {
    bool warned;
    const char* expected;  // the rows the server then holds
  } executes[] = {
      {false, "1|alpha;"},
      {true, "1|alpha;2|alpha;"},
      {false, "1|alpha;2|alpha;3|alpha;"},
  };
  std::vector<std::string> expectedWarnings;
  for (const auto& execute : executes) {
    SCOPED_TRACE(execute.expected);
    if (execute.warned) {
      qesa::test::runSql(connection, "SET QESA FAULT 'warning code=1234 sqlstate=01234 text=\"slow\" at=EXECUTE'");
    }
    b.numbers[0] = ++key;
    ASSERT_EQ(kintar_bind_param(insert, 0, &keyBinding), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(insert, 1, &b.number), 1) << errorText(connection);
    ASSERT_EQ(kintar_bind_param(insert, 2, &b.text), 1) << errorText(connection);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    EXPECT_EQ(kintar_affected_rows(insert), 1);
    char sqlstate[6] = {};
    EXPECT_EQ(kintar_error(connection, nullptr, 0), 0);
    EXPECT_EQ(kintar_sqlstate(connection, sqlstate, sizeof sqlstate), 6u);
    EXPECT_STREQ(sqlstate, "00000");
    if (execute.warned) expectedWarnings.push_back("1234 01234 slow");
    EXPECT_EQ(warnings.seen, expectedWarnings);
    ASSERT_EQ(rows(), execute.expected);
  }
  kintar_free_stmt(insert);
}

// What an application inserting row by row binds from: a slot per row in
// arrays of keys, texts and LOB texts, each with its lengths and null flags.
struct Slots {
  static constexpr int Rows = 24;
  std::int64_t keys[Rows] = {};
  std::int64_t keyLengths[Rows] = {};
  std::int32_t keyNulls[Rows] = {};
  char texts[Rows][16] = {};
  std::int64_t textLengths[Rows] = {};
  std::int32_t textNulls[Rows] = {};
  char lobs[Rows][32] = {};
  std::int64_t lobLengths[Rows] = {};
  std::int32_t lobNulls[Rows] = {};

  // The three records of row r, as the bench and such applications make them.
  void bindRow(int r, kintar_bind_data (&b)[3]) {
    keys[r] = 10 + r;
    keyLengths[r] = 4;
    b[0] = binding(KINTAR_PARAM_IN, A_VAL32, &keys[r], 4, &keyLengths[r], &keyNulls[r]);
    b[1] = binding(KINTAR_PARAM_IN, A_STRING, texts[r], sizeof texts[r], &textLengths[r], &textNulls[r]);
    b[2] = binding(KINTAR_PARAM_IN, A_STRING, lobs[r], sizeof lobs[r], &lobLengths[r], &lobNulls[r]);
  }
  void setText(int r, const char* value) {
    std::memcpy(texts[r], value, std::strlen(value));
    textLengths[r] = std::int64_t(std::strlen(value));
  }
  void setLob(int r, const char* value) {
    std::memcpy(lobs[r], value, std::strlen(value));
    lobLengths[r] = std::int64_t(std::strlen(value));
  }
};

struct RowStep {
  const char* what;
  // Fills row r's slots and changes its records before they are bound.
  std::function<void(Slots&, int, kintar_bind_data (&)[3])> change;
  const char* expected;  // the row the server then holds, "K|S|C"
  int dataParam = -1;    // a parameter (from 0) whose value then goes at execute
  const char* atExecute = nullptr;
  const char* fault = nullptr;  // armed on the server before the execute
};

// Rows inserted one per execute, each bound from its own slots (buffer,
// lengths and null flags all move every row): whatever a row changes reaches
// the server, also across a switch to data at execute and back, to NULL and
// back, a type changed, the parameters described anew (716) and a batch.
TEST_F(RebindApiTest, EveryRowFromItsOwnSlots) {
  qesa::test::runSql(connection, "CREATE TABLE T (K BIGINT, S NVARCHAR(16), C NCLOB)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO T VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  const auto plain = [](const char* text, const char* lob) {
    return [text, lob](Slots& s, int r, kintar_bind_data(&)[3]) {
      s.setText(r, text);
      s.setLob(r, lob);
    };
  };
  const RowStep steps[] = {
      {"first row", plain("alpha", "lob alpha"), "10|alpha|lob alpha"},
      {"next slots", plain("beta", "lob beta"), "11|beta|lob beta"},
      {"text NULL by its flag",
       [](Slots& s, int r, kintar_bind_data(&)[3]) {
         s.textNulls[r] = 1;
         s.setLob(r, "lob gamma");
       },
       "12|NULL|lob gamma"},
      {"text NULL by its length",
       [](Slots& s, int r, kintar_bind_data(&)[3]) {
         s.textLengths[r] = -1;
         s.setLob(r, "lob delta");
       },
       "13|NULL|lob delta"},
      {"not NULL again", plain("epsilon", "lob epsilon"), "14|epsilon|lob epsilon"},
      {"the LOB at execute",
       [](Slots& s, int r, kintar_bind_data(&b)[3]) {
         s.setText(r, "zeta");
         b[2].value.buffer = nullptr;
         s.lobLengths[r] = 11;
       },
       "15|zeta|lob at exec", 2, "lob at exec"},
      {"the LOB from its buffer again", plain("eta", "lob eta"), "16|eta|lob eta"},
      {"the text at execute",
       [](Slots& s, int r, kintar_bind_data(&b)[3]) {
         b[1].value.buffer = nullptr;
         s.textLengths[r] = 5;
         s.setLob(r, "lob theta");
       },
       "17|theta|lob theta", 1, "theta"},
      {"the text from its buffer again", plain("iota", "lob iota"), "18|iota|lob iota"},
      {"the key as a 64-bit integer",
       [](Slots& s, int r, kintar_bind_data(&b)[3]) {
         s.keys[r] = (std::int64_t(1) << 32) + r;
         s.keyLengths[r] = 8;
         b[0].value.type = A_VAL64;
         b[0].value.buffer_size = 8;
         s.setText(r, "kappa");
         s.setLob(r, "lob kappa");
       },
       "4294967305|kappa|lob kappa"},
      {"the key as a 32-bit integer again", plain("lambda", "lob lambda"), "20|lambda|lob lambda"},
      {"the LOB NULL",
       [](Slots& s, int r, kintar_bind_data(&)[3]) {
         s.setText(r, "mu");
         s.lobNulls[r] = 1;
       },
       "21|mu|NULL"},
      {"parameters described anew", plain("nu", "lob nu"), "22|nu|lob nu", -1, nullptr, "stale_metadata times=1"},
      {"after the new description", plain("xi", "lob xi"), "23|xi|lob xi"},
  };
  Slots s;
  // The rows the server holds by key, each "K|S|C;".
  std::map<std::int64_t, std::string> held;
  const auto expect = [&held](const char* row) {
    held[std::stoll(row)] = std::string(row) + ";";
    std::string text;
    for (const auto& entry : held) text += entry.second;
    return text;
  };
  int row = 0;
  for (const RowStep& step : steps) {
    SCOPED_TRACE(step.what);
    kintar_bind_data b[3];
    s.bindRow(row, b);
    step.change(s, row, b);
    ++row;
    if (step.fault != nullptr)
      qesa::test::runSql(connection, (std::string("SET QESA FAULT '") + step.fault + "'").c_str());
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    if (step.atExecute != nullptr) {
      ASSERT_EQ(
          kintar_send_param_data(insert, std::size_t(step.dataParam), step.atExecute, std::strlen(step.atExecute)), 1)
          << errorText(connection);
    }
    EXPECT_EQ(kintar_affected_rows(insert), 1);
    ASSERT_EQ(lobRows(), expect(step.expected));
  }

  // A batch of two rows from the next slots (the keys as the 64-bit
  // elements they are), then single rows again.
  ASSERT_EQ(kintar_set_batch_size(insert, 2), 1) << errorText(connection);
  kintar_bind_data b[3];
  s.bindRow(row, b);
  b[0].value.type = A_VAL64;
  b[0].value.buffer_size = 8;
  s.keys[row + 1] = 10 + row + 1;
  s.keyLengths[row] = s.keyLengths[row + 1] = 8;
  s.setText(row, "omicron");
  s.textNulls[row + 1] = 1;
  s.setLob(row, "lob omicron");
  s.setLob(row + 1, "lob pi");
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), 2);
  expect("24|omicron|lob omicron");
  ASSERT_EQ(lobRows(), expect("25|NULL|lob pi"));
  // A batch needs the null flags of every row: their array dropped is refused, not read as none.
  kintar_bind_data withoutNulls = b[1];
  withoutNulls.value.is_null = nullptr;
  ASSERT_EQ(kintar_bind_param(insert, 1, &withoutNulls), 1) << errorText(connection);
  EXPECT_EQ(kintar_execute(insert), 0);
  EXPECT_EQ(errorText(connection),
            "Invalid value has passed into kintar_bind_param. With a batch size of 2, parameter index 1 has no is_null "
            "array: give its buffer, length and is_null arrays, one entry per row.");
  row += 2;
  ASSERT_EQ(kintar_set_batch_size(insert, 1), 1) << errorText(connection);
  s.bindRow(row, b);
  s.setText(row, "rho");
  s.setLob(row, "lob rho");
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), 1);
  EXPECT_EQ(lobRows(), expect("26|rho|lob rho"));
  kintar_free_stmt(insert);
}

// An execute while a value goes at execute (the second of four bytes sent):
// without binding again it starts the exchange anew; bound again (the same
// records, the next row's slots, a key widened) it is refused before any of
// the open exchange changes, which the rest of the value then completes, and
// the execute after it takes the new binding.
TEST_F(RebindApiTest, AnExecuteWhileAValueGoesAtExecute) {
  qesa::test::runSql(connection, "CREATE TABLE T (K BIGINT, S NVARCHAR(16), C NCLOB)");
  kintar_stmt* insert = kintar_prepare(connection, "INSERT INTO T VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(connection);
  // Row r's records with its text at execute, 4 bytes long.
  const auto atExecute = [](Slots& s, int r, kintar_bind_data(&b)[3], const char* lob) {
    s.bindRow(r, b);
    b[1].value.buffer = nullptr;
    s.textLengths[r] = 4;
    s.setLob(r, lob);
  };
  using Rebind = std::function<int(Slots&, int, kintar_bind_data(&)[3])>;  // the key's slot bound then
  const struct {
    const char* what;
    Rebind rebind;            // null: not bound again
    const char* expected[2];  // "K|S|C", the key counted from the case's first slot
  } cases[] = {
      {"not bound again", nullptr, {"1|wxyz|lob b", "3|efgh|lob b"}},
      {"the same records", [](Slots&, int r, kintar_bind_data(&)[3]) { return r; }, {"1|abcd|lob b", "3|efgh|lob b"}},
      {"the next row's slots",
       [&atExecute](Slots& s, int r, kintar_bind_data(&b)[3]) {
         atExecute(s, r + 1, b, "lob c");
         return r + 1;
       },
       {"1|abcd|lob b", "3|efgh|lob c"}},
      {"the key widened",
       [](Slots& s, int r, kintar_bind_data(&b)[3]) {
         b[0].value.type = A_VAL64;
         b[0].value.buffer_size = 8;
         s.keyLengths[r] = 8;
         return r;
       },
       {"1|abcd|lob b", "3|efgh|lob b"}},
  };
  Slots s;
  std::map<std::int64_t, std::string> held;
  const auto expect = [&held](std::int64_t base, const char* row) {
    const std::int64_t key = base + std::stoll(row);
    held[key] = std::to_string(key) + std::string(row).substr(1) + ";";
    std::string text;
    for (const auto& entry : held) text += entry.second;
    return text;
  };
  const auto send = [insert](const char* piece) {
    return kintar_send_param_data(insert, 1, piece, std::strlen(piece));
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t base = 10 + row;
    kintar_bind_data b[3];
    s.bindRow(row, b);
    s.setText(row, "a");
    s.setLob(row, "lob a");
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    ASSERT_EQ(lobRows(), expect(base, "0|a|lob a"));

    atExecute(s, ++row, b, "lob b");
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    ASSERT_EQ(send("ab"), 1) << errorText(connection);

    int keySlot = row;
    if (c.rebind) {
      keySlot = c.rebind(s, row, b);
      for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
      EXPECT_EQ(kintar_execute(insert), 0);
      EXPECT_EQ(errorText(connection), "Function sequence error (data for execution expected)");
      EXPECT_EQ(kintar_error(connection, nullptr, 0), -10200);
      EXPECT_EQ(send("cd"), 1) << errorText(connection);
    } else {
      ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
      ASSERT_EQ(send("wx"), 1) << errorText(connection);
      ASSERT_EQ(send("yz"), 1) << errorText(connection);
    }
    EXPECT_EQ(kintar_affected_rows(insert), 1);
    ASSERT_EQ(lobRows(), expect(base, c.expected[0]));

    // Executed again as bound, under a key of its own.
    s.keys[keySlot] = base + 3;
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
    ASSERT_EQ(send("efgh"), 1) << errorText(connection);
    EXPECT_EQ(kintar_affected_rows(insert), 1);
    ASSERT_EQ(lobRows(), expect(base, c.expected[1]));
    row += 3;
  }
  kintar_free_stmt(insert);
}

}  // namespace

// A batch converts its rows as single executes do: the usual values written
// directly, the others (non-ASCII, a trailing blank, an empty text, NULL) the
// general way, each from its own row of the arrays.
TEST_F(RebindApiTest, ABatchHoldsWhatSingleExecutesOfItsRowsHold) {
  kintar_stmt* insert = prepareInsertIntoR();
  ASSERT_NE(insert, nullptr) << errorText(connection);
  constexpr std::size_t Rows = 6;
  constexpr std::size_t Width = 16;
  const char* const texts[Rows] = {"plain",
                                   "gr\xC3\xBC\xC3\x9F"
                                   "e",
                                   "blank ",
                                   "",
                                   "nulled",
                                   "last"};
  std::int32_t keys[Rows];
  std::int64_t numbers[Rows] = {10, -20, std::int64_t(1) << 40, 0, 7, -1};
  char textBytes[Rows][Width] = {};
  std::int64_t keyLengths[Rows], numberLengths[Rows], textLengths[Rows];
  std::int32_t noNulls[Rows] = {}, textNulls[Rows] = {0, 0, 0, 0, 1, 0};
  for (std::size_t r = 0; r < Rows; ++r) {
    std::memcpy(textBytes[r], texts[r], std::strlen(texts[r]));
    keyLengths[r] = 4;
    numberLengths[r] = 8;
    textLengths[r] = std::int64_t(std::strlen(texts[r]));
  }
  const auto bind = [&](std::size_t first) {
    kintar_bind_data b[3];
    std::memset(b, 0, sizeof b);
    const struct {
      void* buffer;
      std::size_t width;
      std::int64_t* lengths;
      std::int32_t* nulls;
      kintar_data_type type;
    } columns[3] = {{&keys[first], 4, &keyLengths[first], &noNulls[first], A_VAL32},
                    {&numbers[first], 8, &numberLengths[first], &noNulls[first], A_VAL64},
                    {textBytes[first], Width, &textLengths[first], &textNulls[first], A_STRING}};
    for (std::size_t i = 0; i < 3; ++i) {
      b[i].direction = KINTAR_PARAM_IN;
      b[i].value.buffer = columns[i].buffer;
      b[i].value.buffer_size = columns[i].width;
      b[i].value.length = columns[i].lengths;
      b[i].value.is_null = columns[i].nulls;
      b[i].value.type = columns[i].type;
      ASSERT_EQ(kintar_bind_param(insert, i, &b[i]), 1) << errorText(connection);
    }
  };
  // Each row alone (keys 0..5), then all of them as one batch (keys 100..105).
  for (std::size_t r = 0; r < Rows; ++r) {
    keys[r] = std::int32_t(r);
    bind(r);
    ASSERT_EQ(kintar_execute(insert), 1) << r << ": " << errorText(connection);
  }
  for (std::size_t r = 0; r < Rows; ++r) keys[r] = std::int32_t(100 + r);
  ASSERT_EQ(kintar_set_batch_size(insert, std::uint32_t(Rows)), 1) << errorText(connection);
  bind(0);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);
  EXPECT_EQ(kintar_affected_rows(insert), std::int32_t(Rows));
  kintar_free_stmt(insert);

  const std::string held = rows();
  const std::string single =
      "10|plain;-20|gr\xC3\xBC\xC3\x9F"
      "e;1099511627776|blank";
  ASSERT_EQ(held.compare(0, single.size(), single), 0) << held;
  // The first six rows are the single executes', the next six the batch's.
  std::size_t cut = 0;
  for (std::size_t r = 0; r < Rows; ++r) cut = held.find(';', cut) + 1;
  EXPECT_EQ(held.substr(cut), held.substr(0, cut));
}
