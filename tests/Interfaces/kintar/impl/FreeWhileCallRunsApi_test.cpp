// kintar_free_stmt and kintar_free_connection from a second thread while a
// call on the connection runs. A free takes its handle off the lists first,
// releases their mutexes, and only then waits for the running call, for all
// of its work: so a warning callback (which runs inside a call, holding the
// connection) may still create or free statements on another connection, a
// statement creation elsewhere is not held behind the running call, and
// nothing the running call touches is freed under it. What is freed too early
// is a report under AddressSanitizer and ThreadSanitizer.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/InterfaceContext.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"
#include "Interfaces/kintar/impl/StatementListed.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::statementListed;

using qesa::test::binding;
using qesa::test::errorText;
using qesa::test::TestServer;
using Clock = std::chrono::steady_clock;

// Generous for a starved machine; only a hang takes that long.
constexpr std::chrono::seconds kBound{60};

// Returns once a free on another thread has taken its handle off the list
// that mutex guards, or while it holds that mutex (the old code held it while
// it waited for the connection): from then on it waits for the running call.
// False after kBound.
template <class Listed>
bool takenOffOrListHeld(Synchronization::SystemMutex& mutex, Listed listed) {
  const Clock::time_point bound = Clock::now() + kBound;
  for (;;) {
    if (!mutex.tryLock()) return true;
    const bool still = listed();
    mutex.unlock();
    if (!still) return true;
    if (Clock::now() >= bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool statementTakenOff(kintar_stmt* statement) {
  return takenOffOrListHeld(GlobalAPI->statementListMutex, [statement] { return statementListed(statement); });
}

bool connectionTakenOff(kintar_connection* connection) {
  return takenOffOrListHeld(GlobalAPI->connectionListMutex, [connection] {
    for (kintar_connection* at = GlobalAPI->connections; at != nullptr; at = at->next) {
      if (at == connection) return true;
    }
    return false;
  });
}

// Runs work on a thread of its own and waits at most kBound for it. A thread
// caught in a lock cycle can neither be ended nor joined, and the interface's
// state it holds cannot be torn down: the test then fails and the process
// ends here instead of hanging the run.
template <class Work>
void finishesInBound(const char* what, Work work) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    work();
    done.set_value();
  });
  if (finished.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not finish within " << kBound.count() << " s: the threads wait for each other";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  }
  worker.join();
}

class FreeWhileCallRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    a = connect();
    ASSERT_NE(a, nullptr);
  }
  void TearDown() override {
    kintar_free_connection(a);
    kintar_free_connection(b);
    kintar_fini();
  }

  // The next chunk of a result is asked for only by the fetch that needs it.
  kintar_connection* connect() {
    kintar_connection* connection = kintar_new_connection();
    if (connection == nullptr) return nullptr;
    const std::string text =
        "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234;PREFETCH=FALSE";
    EXPECT_EQ(kintar_connect(connection, text.c_str()), 1) << errorText(connection);
    return connection;
  }

  TestServer server;
  kintar_connection* a = nullptr;
  kintar_connection* b = nullptr;
};

// What a warning callback on connection A does on connection B.
struct OnOtherConnection {
  const char* name;
  bool (*act)(kintar_connection* b, kintar_stmt* ofB);
};

const OnOtherConnection kOnOtherConnection[] = {
    {"Prepare", [](kintar_connection* b, kintar_stmt*) { return kintar_prepare(b, "SELECT 1 FROM DUMMY") != nullptr; }},
    {"ExecuteDirect",
     [](kintar_connection* b, kintar_stmt*) { return kintar_execute_direct(b, "SELECT 1 FROM DUMMY") != nullptr; }},
    {"FreeStatement",
     [](kintar_connection*, kintar_stmt* ofB) {
       kintar_free_stmt(ofB);
       return true;
     }},
    {"Disconnect", [](kintar_connection* b, kintar_stmt*) { return kintar_disconnect(b) == 1; }},
};

class WarningCallbackUsesAnotherConnectionTest : public FreeWhileCallRunsTest,
                                                 public ::testing::WithParamInterface<OnOtherConnection> {
 protected:
  // Inside A's fetch, which holds A: a second thread starts freeing another
  // statement of A, and once that free has taken it off the lists the
  // callback works on B.
  static void onWarning(kintar_stmt*, const char*, int32_t, const char*, void* self) {
    auto& test = *static_cast<WarningCallbackUsesAnotherConnectionTest*>(self);
    if (test.freeing.joinable()) return;
    test.freeing = std::thread([&test] { kintar_free_stmt(test.otherOfA); });
    test.takenOff = statementTakenOff(test.otherOfA);
    test.acted = test.GetParam().act(test.b, test.ofB);
  }

  kintar_stmt* otherOfA = nullptr;
  kintar_stmt* ofB = nullptr;
  std::thread freeing;
  bool takenOff = false;
  bool acted = false;
};

// The old free held the context's statement list while it waited for A, and
// B's work waited for that list: neither thread ever went on.
TEST_P(WarningCallbackUsesAnotherConnectionTest, WhileAStatementOfTheFirstIsFreedOnAnotherThread) {
  b = connect();
  ASSERT_NE(b, nullptr);
  ofB = kintar_execute_direct(b, "SELECT 1 FROM DUMMY");
  ASSERT_NE(ofB, nullptr) << errorText(b);
  otherOfA = kintar_execute_direct(a, "SELECT 1 FROM DUMMY");
  ASSERT_NE(otherOfA, nullptr) << errorText(a);
  kintar_stmt* query = kintar_execute_direct(a, ("SELECT '" + std::string(40, 'x') + "'").c_str());
  ASSERT_NE(query, nullptr) << errorText(a);
  // Too short: the fetch warns of the truncation.
  char shortBuffer[8];
  int64_t length = 0;
  const kintar_data_value bound{shortBuffer, sizeof shortBuffer, &length, A_STRING, nullptr, 0};
  ASSERT_EQ(kintar_bind_column(query, 0, &bound), 1) << errorText(a);
  ASSERT_EQ(kintar_register_warning_callback(a, &onWarning, this), 1);

  int fetched = -1;
  finishesInBound("The fetch whose warning callback uses another connection", [&] {
    fetched = kintar_fetch_next(query);
    freeing.join();
  });
  EXPECT_EQ(fetched, 1) << errorText(a);
  EXPECT_TRUE(takenOff);
  EXPECT_TRUE(acted) << errorText(b);
  // A goes on; the freed statement is unknown now.
  kintar_free_stmt(otherOfA);
  EXPECT_EQ(kintar_fetch_next(query), 0);
}

INSTANTIATE_TEST_SUITE_P(Actions, WarningCallbackUsesAnotherConnectionTest, ::testing::ValuesIn(kOnOtherConnection),
                         [](const auto& info) { return std::string(info.param.name); });

// While the server holds A's execute and another thread frees a statement of
// A (waiting for that execute), a statement made on B is ready before A's
// execute ends: the free holds no list that B's statement goes onto. The old
// free held it until A's call ended.
TEST_F(FreeWhileCallRunsTest, AStatementMadeOnAnotherConnectionIsNotHeldBehindTheCall) {
  b = connect();
  ASSERT_NE(b, nullptr);
  qesa::test::runSql(a, "CREATE TABLE P (K INTEGER)");
  kintar_stmt* otherOfA = kintar_execute_direct(a, "SELECT 1 FROM DUMMY");
  ASSERT_NE(otherOfA, nullptr) << errorText(a);
  kintar_stmt* insert = kintar_prepare(a, "INSERT INTO P VALUES (?)");
  ASSERT_NE(insert, nullptr) << errorText(a);
  int32_t key = 7;
  int64_t length = 4;
  int32_t notNull = 0;
  const kintar_bind_data bound = binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &length, &notNull);
  ASSERT_EQ(kintar_bind_param(insert, 0, &bound), 1) << errorText(a);
  qesa::test::runSql(a, "SET QESA FAULT 'hold_reply at=EXECUTE'");

  int executed = -1;
  std::thread executing([&] { executed = kintar_execute(insert); });
  server.awaitHeldReply();
  std::thread freeing([&] { kintar_free_stmt(otherOfA); });
  EXPECT_TRUE(statementTakenOff(otherOfA));
  std::future<kintar_stmt*> madeOnB =
      std::async(std::launch::async, [&] { return kintar_execute_direct(b, "SELECT 1 FROM DUMMY"); });
  // Only A's end lets the old code go on: bounded, then ended.
  const bool readyFirst = madeOnB.wait_for(kBound) == std::future_status::ready;
  EXPECT_TRUE(readyFirst) << "the statement on B waited for A's execute";
  kintar_abort(a);
  executing.join();
  freeing.join();
  EXPECT_NE(madeOnB.get(), nullptr) << errorText(b);
  EXPECT_EQ(executed, 0);
}

// A statement's free and its connection's free from two threads, both behind
// a call the server holds: the connection goes only once the statement's free,
// which took it off the lists first, has ended. Which free takes the
// connection first once the call ends is the threads' race: several rounds.
TEST_F(FreeWhileCallRunsTest, AStatementFreeAndItsConnectionFreeMeetBehindTheCall) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    if (a == nullptr) a = connect();
    ASSERT_NE(a, nullptr);
    kintar_stmt* otherOfA = kintar_execute_direct(a, "SELECT 1 FROM DUMMY");
    ASSERT_NE(otherOfA, nullptr) << errorText(a);
    kintar_stmt* query = kintar_prepare(a, "SELECT 1 FROM DUMMY");
    ASSERT_NE(query, nullptr) << errorText(a);
    qesa::test::runSql(a, "SET QESA FAULT 'hold_reply at=EXECUTE'");

    std::thread executing([&] { (void)kintar_execute(query); });
    server.awaitHeldReply();
    kintar_connection* freed = a;
    a = nullptr;
    std::thread freeingConnection([&] { kintar_free_connection(freed); });
    EXPECT_TRUE(connectionTakenOff(freed));
    std::thread freeingStatement([&] { kintar_free_stmt(otherOfA); });
    EXPECT_TRUE(statementTakenOff(otherOfA));
    EXPECT_EQ(qesa::test::shutDownSendSide(server.port()), 1);
    executing.join();
    freeingStatement.join();
    freeingConnection.join();
  }
}

// Buffers the held call reads and writes: the test's, alive to its end.
struct HeldCallState {
  kintar_connection* connection = nullptr;
  kintar_stmt* statement = nullptr;
  int32_t keys[3] = {101, 102, 103};
  int64_t lengths[3] = {4, 4, 4};
  int32_t notNull[3] = {0, 0, 0};
  int64_t addends[2] = {40, 2};
  int64_t sum = -1;
  int64_t sumLength = 0;
  int64_t eight = 8;
  int32_t sumNull = 7;
  int32_t column = 0;
  int64_t columnLength = 0;
  // One piece of the LOB, read by one request.
  std::vector<char> piece = std::vector<char>(30000);
};

// The calls the server holds while another thread frees the connection or
// the statement. Each begins with A connected without autocommit and the
// table T (one integer column, 100 rows) in place.
struct HeldCall {
  const char* name;
  // Makes what the call needs, arms the server's hold and answers the
  // statement whose call is held (null for a call on the connection).
  kintar_stmt* (*prepare)(HeldCallState& state);
  // Runs the held call; true when it succeeded.
  bool (*run)(HeldCallState& state);
};

void hold(kintar_connection* connection, const char* at) {
  qesa::test::runSql(connection, (std::string("SET QESA FAULT 'hold_reply at=") + at + "'").c_str());
}

// Three rows in one execute.
kintar_stmt* batchInsert(HeldCallState& s) {
  kintar_stmt* insert = kintar_prepare(s.connection, "INSERT INTO T VALUES (?)");
  if (insert == nullptr) return nullptr;
  const kintar_bind_data bound = binding(KINTAR_PARAM_IN, A_VAL32, s.keys, sizeof s.keys[0], s.lengths, s.notNull);
  if (kintar_set_batch_size(insert, 3) != 1 || kintar_bind_param(insert, 0, &bound) != 1) return nullptr;
  hold(s.connection, "EXECUTE");
  return insert;
}

const HeldCall kHeldCalls[] = {
    {"ExecuteDirect",
     [](HeldCallState& s) -> kintar_stmt* {
       hold(s.connection, "EXECUTEDIRECT");
       return nullptr;
     },
     [](HeldCallState& s) { return kintar_execute_direct(s.connection, "SELECT X FROM T") != nullptr; }},
    // A call with an output parameter: its reply is written to the bound buffers.
    {"Execute",
     [](HeldCallState& s) -> kintar_stmt* {
       kintar_stmt* add = kintar_prepare(s.connection, "CALL QESA_ADD(?, ?, ?)");
       if (add == nullptr) return nullptr;
       for (std::size_t i = 0; i < 2; ++i) {
         const kintar_bind_data in = binding(KINTAR_PARAM_IN, A_VAL64, &s.addends[i], 8, &s.eight, s.notNull);
         if (kintar_bind_param(add, i, &in) != 1) return nullptr;
       }
       const kintar_bind_data out = binding(KINTAR_PARAM_OUT, A_VAL64, &s.sum, 8, &s.sumLength, &s.sumNull);
       if (kintar_bind_param(add, 2, &out) != 1) return nullptr;
       hold(s.connection, "EXECUTE");
       return add;
     },
     [](HeldCallState& s) { return kintar_execute(s.statement) == 1 && s.sum == 42; }},
    {"Batch", [](HeldCallState& s) { return batchInsert(s); },
     [](HeldCallState& s) { return kintar_execute(s.statement) == 1; }},
    {"Fetch",
     [](HeldCallState& s) -> kintar_stmt* {
       kintar_stmt* query = kintar_execute_direct(s.connection, "SELECT X FROM T ORDER BY X");
       if (query == nullptr) return nullptr;
       const kintar_data_value column{&s.column, sizeof s.column, &s.columnLength, A_VAL32, nullptr, 0};
       if (kintar_bind_column(query, 0, &column) != 1) return nullptr;
       // The first chunk came with the execute; the next fetch asks for more.
       for (int row = 0; row < 32; ++row) {
         if (kintar_fetch_next(query) != 1) return nullptr;
       }
       hold(s.connection, "FETCHNEXT");
       return query;
     },
     [](HeldCallState& s) { return kintar_fetch_next(s.statement) == 1; }},
    {"Commit",
     [](HeldCallState& s) -> kintar_stmt* {
       qesa::test::runSql(s.connection, "INSERT INTO T VALUES (0)");
       hold(s.connection, "COMMIT");
       return nullptr;
     },
     [](HeldCallState& s) { return kintar_commit(s.connection) == 1; }},
    {"LobRead",
     [](HeldCallState& s) -> kintar_stmt* {
       qesa::test::runSql(s.connection, "CREATE TABLE D (B BLOB)");
       qesa::test::runSql(s.connection, "INSERT INTO D VALUES (zeroblob(100000))");
       kintar_stmt* query = kintar_execute_direct(s.connection, "SELECT B FROM D");
       if (query == nullptr || kintar_fetch_next(query) != 1) return nullptr;
       hold(s.connection, "READLOB");
       return query;
     },
     [](HeldCallState& s) { return kintar_get_data(s.statement, 0, 0, s.piece.data(), s.piece.size()) >= 0; }},
};

enum class Freed { Connection, Statement };

class FreeWhileServerHoldsTest : public FreeWhileCallRunsTest,
                                 public ::testing::WithParamInterface<std::tuple<HeldCall, Freed>> {
 protected:
  // Runs the held call on a thread of its own; once the server holds its
  // reply, another thread frees, and once that free has taken its handle off
  // its list, the server answers (and closes): the call goes on with its
  // reply and touches all it has. Answers whether the call succeeded.
  bool freeWhileHeld(HeldCallState& state, const HeldCall& call, Freed freed) {
    bool succeeded = true;
    std::thread calling([&] { succeeded = call.run(state); });
    try {
      server.awaitHeldReply();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      kintar_abort(state.connection);
      calling.join();
      return succeeded;
    }
    std::thread freeing([&] {
      if (freed == Freed::Connection) {
        kintar_free_connection(state.connection);
      } else {
        kintar_free_stmt(state.statement);
      }
    });
    EXPECT_TRUE(freed == Freed::Connection ? connectionTakenOff(state.connection) : statementTakenOff(state.statement));
    EXPECT_EQ(qesa::test::shutDownSendSide(server.port()), 1);
    calling.join();
    freeing.join();
    return succeeded;
  }
};

TEST_P(FreeWhileServerHoldsTest, TheFreeWaitsForTheCall) {
  const auto& [call, freed] = GetParam();
  qesa::test::runSql(a, "CREATE TABLE T (X INTEGER)");
  qesa::test::runSql(a,
                     "INSERT INTO T WITH RECURSIVE C(X) AS (SELECT 1 UNION ALL SELECT X + 1 FROM C WHERE X < 100) "
                     "SELECT X FROM C");
  ASSERT_EQ(kintar_set_autocommit(a, 0), 1) << errorText(a);
  HeldCallState state;
  state.connection = a;
  state.statement = call.prepare(state);
  if (freed == Freed::Statement) {
    ASSERT_NE(state.statement, nullptr) << errorText(a);
  }
  ASSERT_FALSE(::testing::Test::HasFailure());

  const bool succeeded = freeWhileHeld(state, call, freed);
  if (freed == Freed::Connection) a = nullptr;
  EXPECT_TRUE(succeeded) << (a != nullptr ? errorText(a) : "");
  // The context goes on: a connection (the same one, after a statement's free) works.
  kintar_connection* again = a != nullptr ? a : (b = kintar_new_connection());
  ASSERT_NE(again, nullptr);
  const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
  ASSERT_EQ(kintar_connect(again, text.c_str()), 1) << errorText(again);
  qesa::test::runSql(again, "SELECT 1 FROM DUMMY");
}

// The statement frees take only the calls that have a statement.
std::vector<std::tuple<HeldCall, Freed>> heldCallsAndFrees() {
  std::vector<std::tuple<HeldCall, Freed>> cases;
  for (const HeldCall& call : kHeldCalls) {
    cases.emplace_back(call, Freed::Connection);
    if (std::string(call.name) != "ExecuteDirect" && std::string(call.name) != "Commit") {
      cases.emplace_back(call, Freed::Statement);
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, FreeWhileServerHoldsTest, ::testing::ValuesIn(heldCallsAndFrees()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Freed::Connection ? "_FreeConnection" : "_FreeStatement");
                         });

}  // namespace
