// A warning callback runs inside a call, holding its connection. A free or
// disconnect of that connection, or a free of one of its statements (the one
// kintar_execute_direct or kintar_prepare is making too), made there would
// take away what the call works on: it is refused with a function sequence
// error the callback reads, and the call goes on and leaves the state of a
// success. (A callback that uses another connection may:
// FreeWhileCallRunsApi_test.cpp.)

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "Interfaces/kintar/impl/InterfaceContext.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "Interfaces/kintar/impl/StatementListed.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TestServer.hpp"

namespace {

using qesa::test::statementListed;

using qesa::test::errorText;
using qesa::test::sqlState;
using qesa::test::TestServer;

const std::string kLongText = "abcdefghijklmnopqrstuvwxyz";

// The handles of the connection whose call warns, and the buffers that call reads into.
struct Handles {
  kintar_connection* connection = nullptr;
  // The statement of the warning call; for a call on the connection, one it has.
  kintar_stmt* running = nullptr;
  kintar_stmt* other = nullptr;
  // The statement the callback received: running, or the one the call makes.
  kintar_stmt* warned = nullptr;
  char column[8] = {};
  int64_t columnLength = 0;
  char piece[8] = {};
  int pieceLength = 0;
};

// A call whose reply or read gives a warning. prepare readies it (false on
// failure); call makes it and answers whether it succeeded, running being its
// statement after it; check answers "" when it read or made the right data,
// else what was wrong.
struct WarningCall {
  const char* name;
  bool (*prepare)(Handles& h);
  bool (*call)(Handles& h);
  std::string (*check)(Handles& h);
};

kintar_stmt* selectLongText(Handles& h) {
  return kintar_execute_direct(h.connection, ("SELECT '" + kLongText + "' FROM DUMMY").c_str());
}

void injectWarning(kintar_connection* connection, const char* at) {
  qesa::test::runSql(connection,
                     (std::string("SET QESA FAULT 'warning code=1234 text=\"slow\" at=") + at + "'").c_str());
}

// The one row of SELECT 1 FROM DUMMY, executed on statement: "" or what was wrong.
std::string fetchOne(kintar_stmt* statement) {
  if (kintar_fetch_next(statement) != 1) return "fetch failed";
  kintar_data_value value{};
  if (kintar_get_column(statement, 0, &value) != 1) return "reading the column failed";
  int32_t number = 0;
  std::memcpy(&number, value.buffer, sizeof number);
  return number == 1 ? "" : "read " + std::to_string(number);
}

const WarningCall kWarningCalls[] = {
    // A bound column too short for the value: the fetch warns of the cut.
    {"Fetch",
     [](Handles& h) {
       h.running = selectLongText(h);
       const kintar_data_value bound{h.column, sizeof h.column, &h.columnLength, A_STRING, nullptr, 0};
       return h.running != nullptr && kintar_bind_column(h.running, 0, &bound) == 1;
     },
     [](Handles& h) { return kintar_fetch_next(h.running) == 1; },
     [](Handles& h) -> std::string {
       if (kintar_fetched_rows(h.running) != 1) return "fetched " + std::to_string(kintar_fetched_rows(h.running));
       // As much as fits, the terminator when there is room for it.
       const std::string read(h.column, strnlen(h.column, sizeof h.column));
       return read.size() + 1 >= sizeof h.column && kLongText.rfind(read, 0) == 0 ? "" : "read '" + read + "'";
     }},
    // A piece shorter than the value: the read warns that more is left.
    {"GetData",
     [](Handles& h) {
       h.running = selectLongText(h);
       return h.running != nullptr && kintar_fetch_next(h.running) == 1;
     },
     [](Handles& h) {
       h.pieceLength = kintar_get_data(h.running, 0, 0, h.piece, sizeof h.piece);
       return h.pieceLength > 0;
     },
     [](Handles& h) -> std::string {
       const std::string read(h.piece, std::size_t(h.pieceLength));
       return read == kLongText.substr(0, read.size()) ? "" : "read '" + read + "'";
     }},
    {"Execute",
     [](Handles& h) {
       qesa::test::runSql(h.connection, "CREATE TABLE T (K INTEGER)");
       h.running = kintar_prepare(h.connection, "INSERT INTO T VALUES (1)");
       injectWarning(h.connection, "EXECUTE");
       return h.running != nullptr;
     },
     [](Handles& h) { return kintar_execute(h.running) == 1; },
     [](Handles& h) -> std::string {
       const int rows = kintar_affected_rows(h.running);
       return rows == 1 ? "" : "affected " + std::to_string(rows);
     }},
    // A call on the connection: its warning names no statement.
    {"ExecuteImmediate",
     [](Handles& h) {
       h.running = kintar_execute_direct(h.connection, "SELECT 1 FROM DUMMY");
       injectWarning(h.connection, "EXECUTEDIRECT");
       return h.running != nullptr;
     },
     [](Handles& h) { return kintar_execute_immediate(h.connection, "SELECT 1 FROM DUMMY") == 1; },
     [](Handles& h) { return fetchOne(h.running); }},
    // Calls that make a statement: the warning comes with it before they return it.
    {"ExecuteDirect",
     [](Handles& h) {
       injectWarning(h.connection, "EXECUTEDIRECT");
       return true;
     },
     [](Handles& h) {
       h.running = kintar_execute_direct(h.connection, "SELECT 1 FROM DUMMY");
       return h.running != nullptr;
     },
     [](Handles& h) { return fetchOne(h.running); }},
    {"Prepare",
     [](Handles& h) {
       injectWarning(h.connection, "PREPARE");
       return true;
     },
     [](Handles& h) {
       h.running = kintar_prepare(h.connection, "SELECT 1 FROM DUMMY");
       return h.running != nullptr;
     },
     [](Handles& h) -> std::string {
       if (kintar_execute(h.running) != 1) return "execute failed";
       return kintar_fetch_next(h.running) == 1 ? "" : "fetch failed";
     }},
};

// What the callback tries on the connection whose call runs it: what the
// function answers, 1 for those that answer nothing.
struct Attempt {
  const char* name;
  const char* function;
  int (*act)(const Handles& h);
};

const Attempt kAttempts[] = {
    {"FreeTheCallsStatement", "kintar_free_stmt",
     [](const Handles& h) {
       kintar_free_stmt(h.warned != nullptr ? h.warned : h.running);
       return 1;
     }},
    {"FreeAnotherStatement", "kintar_free_stmt",
     [](const Handles& h) {
       kintar_free_stmt(h.other);
       return 1;
     }},
    {"Disconnect", "kintar_disconnect", [](const Handles& h) { return kintar_disconnect(h.connection); }},
    {"FreeConnection", "kintar_free_connection",
     [](const Handles& h) {
       kintar_free_connection(h.connection);
       return 1;
     }},
};

void PrintTo(const WarningCall& call, std::ostream* out) { *out << call.name; }
void PrintTo(const Attempt& attempt, std::ostream* out) { *out << attempt.name; }

class FreeFromOwnCallbackTest : public ::testing::TestWithParam<std::tuple<WarningCall, Attempt>> {
 protected:
  void SetUp() override {
    qesa::test::connectTestUser(h.connection, server.port());
    ASSERT_FALSE(HasFatalFailure());
    h.other = kintar_execute_direct(h.connection, "SELECT 1 FROM DUMMY");
    ASSERT_NE(h.other, nullptr) << errorText(h.connection);
  }
  void TearDown() override { qesa::test::disconnectTestUser(h.connection); }

  // The first warning tries the attempt and reads the error state it left.
  static void onWarning(kintar_stmt* statement, const char*, int32_t, const char*, void* self) {
    auto& test = *static_cast<FreeFromOwnCallbackTest*>(self);
    if (test.warnings++ != 0) return;
    test.h.warned = statement;
    test.answered = std::get<1>(test.GetParam()).act(test.h);
    test.code = kintar_error(test.h.connection, nullptr, 0);
    test.state = sqlState(test.h.connection);
    test.message = errorText(test.h.connection);
  }

  TestServer server;
  Handles h;
  int warnings = 0;
  int answered = -1;
  int32_t code = 0;
  std::string state;
  std::string message;
};

TEST_P(FreeFromOwnCallbackTest, IsRefusedAndTheCallGoesOn) {
  const auto& [call, attempt] = GetParam();
  ASSERT_TRUE(call.prepare(h)) << errorText(h.connection);
  ASSERT_EQ(kintar_register_warning_callback(h.connection, &onWarning, this), 1);

  ASSERT_TRUE(call.call(h)) << errorText(h.connection);
  // The refusal was the callback's to read: the call that warned succeeded,
  // and its state is that of a success.
  EXPECT_EQ(kintar_error(h.connection, nullptr, 0), 0) << errorText(h.connection);
  EXPECT_EQ(sqlState(h.connection), "00000");
  ASSERT_GE(warnings, 1);
  EXPECT_EQ(answered, std::string(attempt.function) == "kintar_disconnect" ? 0 : 1);
  EXPECT_EQ(code, -1) << message;
  EXPECT_EQ(state, "HY010");
  EXPECT_NE(message.find(attempt.function), std::string::npos) << message;
  if (h.warned != nullptr) EXPECT_EQ(h.warned, h.running);
  EXPECT_EQ(call.check(h), "") << errorText(h.connection);

  // Everything is still there, and goes the usual way.
  ASSERT_EQ(kintar_register_warning_callback(h.connection, nullptr, nullptr), 1);
  EXPECT_TRUE(statementListed(h.running));
  EXPECT_TRUE(statementListed(h.other));
  EXPECT_EQ(fetchOne(h.other), "") << errorText(h.connection);
  kintar_free_stmt(h.running);
  kintar_free_stmt(h.other);
  EXPECT_FALSE(statementListed(h.running));
  EXPECT_FALSE(statementListed(h.other));
  qesa::test::runSql(h.connection, "SELECT 1 FROM DUMMY");
  EXPECT_EQ(kintar_disconnect(h.connection), 1) << errorText(h.connection);
}

INSTANTIATE_TEST_SUITE_P(Calls, FreeFromOwnCallbackTest,
                         ::testing::Combine(::testing::ValuesIn(kWarningCalls), ::testing::ValuesIn(kAttempts)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
