// The calls made on a connection from a second thread while a first runs
// inserts on it: kintar_cancel and kintar_abort, meant for that, and
// kintar_disconnect + kintar_connect, which the connection serialises with the
// running call. The inserts go to a table spread over the four ports of the
// test server (prepared, so each row goes to the port that owns it, and each
// committed on its own), whose ports stop and restart and whose master moves
// meanwhile. scripts/tsan.sh runs it under ThreadSanitizer, where anything the
// second thread touches that the running call changes is a report; here it
// must end with every kind of call made a few times and every row reported
// committed in the table. What depends on the machine's speed (whether a
// cancel met a commit, how many rows got through) is printed, not asserted.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/PokeUntilReturned.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::errorText;
using qesa::test::integerOf;
using qesa::test::LostSessionBase;
using qesa::test::TestServer;
using Clock = std::chrono::steady_clock;

TestServer::Options fourPorts() {
  TestServer::Options o;
  o.ports = 4;
  // Long enough that a cancel or an abort mostly meets a request on its way.
  o.faults = {"delay ms=20 at=EXECUTE times=0", "delay ms=20 at=EXECUTEDIRECT times=0",
              "delay ms=150 at=COMMIT times=0"};
  return o;
}

// What the inserting thread runs: prepared inserts while the other thread only
// cancels and aborts; direct ones once it also disconnects, which frees the
// connection's statements.
enum class Inserts { Prepared, Direct };

struct Counts {
  std::atomic<int> rows{0}, failedRows{0}, cancelledCommits{0}, preparedExecuted{0};
  int cancels = 0, aborts = 0, reconnects = 0, failedConnects = 0, outages = 0;

  void reported(int32_t id) {
    const std::lock_guard<std::mutex> hold(reportedMutex);
    reportedIds.insert(id);
  }
  std::mutex reportedMutex;
  std::set<int32_t> reportedIds;  // the rows whose insert (and commit) returned 1
};

class Inserter {
 public:
  Inserter(kintar_connection* connection, Counts& counts) : connection_(connection), counts_(counts) {}

  void run() {
    for (int32_t id = 1; !stop && id <= kMaxRows; ++id) {
      const bool inserted = mode == Inserts::Prepared ? insertPrepared(id) : insertDirect(id);
      ++(inserted ? counts_.rows : counts_.failedRows);
      if (!inserted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    release();
    finished = true;
  }

  static constexpr int32_t kMaxRows = 100000;
  static constexpr int32_t kCancelled = 139;
  std::atomic<Inserts> mode{Inserts::Prepared};
  std::atomic<bool> directOnly{false};  // no statement of the connection held any more
  std::atomic<bool> stop{false}, finished{false};
  std::atomic<int32_t> attempts{0};

 private:
  bool insertPrepared(int32_t id) {
    if (statement_ == nullptr) {
      statement_ = kintar_prepare(connection_, "INSERT INTO T VALUES (?, ?)");
      if (statement_ == nullptr) return false;
      kintar_bind_data key = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &id_, 4, &length_, &notNull_);
      kintar_bind_data value = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &value_, 4, &length_, &notNull_);
      if (kintar_bind_param(statement_, 0, &key) != 1 || kintar_bind_param(statement_, 1, &value) != 1) {
        release();
        return false;
      }
    }
    id_ = id;
    value_ = id % 97;
    ++attempts;
    if (kintar_execute(statement_) == 1) {
      ++counts_.preparedExecuted;
      if (kintar_commit(connection_) == 1) {
        counts_.reported(id);
        return true;
      }
      if (kintar_error(connection_, nullptr, 0) == kCancelled) ++counts_.cancelledCommits;
    }
    (void)kintar_rollback(connection_);
    release();  // prepared again: the failure may have taken its session
    return false;
  }

  bool insertDirect(int32_t id) {
    if (!directOnly) {
      release();
      (void)kintar_set_autocommit(connection_, 1);
      directOnly = true;
    }
    ++attempts;
    const std::string sql = "INSERT INTO T VALUES (" + std::to_string(id) + ", " + std::to_string(id % 97) + ")";
    if (kintar_execute_immediate(connection_, sql.c_str()) != 1) return false;
    counts_.reported(id);
    return true;
  }

  void release() {
    if (statement_ != nullptr) kintar_free_stmt(statement_);
    statement_ = nullptr;
  }

  kintar_connection* connection_;
  Counts& counts_;
  kintar_stmt* statement_ = nullptr;
  int32_t id_ = 0, value_ = 0, notNull_ = 0;
  int64_t length_ = 4;
};

class CallsFromAnotherThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    connection = kintar_new_connection();
    ASSERT_NE(connection, nullptr);
    ASSERT_EQ(kintar_connect(connection, connectString().c_str()), 1) << errorText(connection);
    qesa::test::runSql(connection,
                       "CREATE TABLE T (ID INTEGER PRIMARY KEY, V INTEGER) PARTITION BY HASH (ID) PARTITIONS 4");
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
  }
  void TearDown() override {
    kintar_free_connection(connection);
    kintar_fini();
  }

  // Every port: a connect finds one that serves whichever is stopped.
  std::string connectString() const {
    std::string nodes;
    for (std::uint16_t port : server.ports())
      nodes += (nodes.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(port);
    return "SERVERNODE=" + nodes + ";UID=TESTUSER;PWD=Test1234";
  }

  // One step of the outage plan: a port stops, then restarts, then the master
  // moves to it; then the next port.
  void outageStep(int step) {
    const std::size_t port = static_cast<std::size_t>((step / 3 + 1) % 4);
    switch (step % 3) {
      case 0:
        server.stopPort(port);
        stopped_ = static_cast<int>(port);
        break;
      case 1:
        server.restartPort(port);
        stopped_ = -1;
        break;
      default:
        server.moveMaster(port);
        break;
    }
  }

  // The one number a query answers.
  int64_t count(const char* sql) { return qesa::test::numberOf(connection, sql); }

  // The keys of the rows in T.
  std::set<int32_t> ids() {
    std::set<int32_t> found;
    kintar_stmt* statement = kintar_execute_direct(connection, "SELECT ID FROM T");
    EXPECT_NE(statement, nullptr) << errorText(connection);
    if (statement == nullptr) return found;
    kintar_data_value value{};
    while (kintar_fetch_next(statement) == 1 && kintar_get_column(statement, 0, &value) == 1) {
      found.insert(static_cast<int32_t>(integerOf(value)));
    }
    kintar_free_stmt(statement);
    return found;
  }

  TestServer server{fourPorts()};
  kintar_connection* connection = nullptr;
  int stopped_ = -1;
};

TEST_F(CallsFromAnotherThreadTest, CancelAbortAndReconnectWhileRoutedInsertsRun) {
  constexpr int kRounds = 240;  // half with prepared inserts, half with direct ones and reconnects
  constexpr auto kBound = std::chrono::seconds(60);
  Counts counts;
  Inserter inserter(connection, counts);
  std::thread inserting([&] { inserter.run(); });

  const Clock::time_point end = Clock::now() + kBound;
  const Clock::time_point halfEnd = Clock::now() + kBound / 2;
  int outageSteps = 0;
  bool second = false;
  int last = kRounds;
  for (int round = 0; round < last && Clock::now() < end; ++round) {
    // On a loaded machine prepared rows that reach the server and a cancel that
    // meets a commit come late: the first half goes on until it has seen them
    // (or half the time is gone).
    if (!second && round >= kRounds / 2) {
      second = (counts.cancelledCommits.load() >= 1 && counts.preparedExecuted.load() >= 5) || Clock::now() >= halfEnd;
      last = second ? round + kRounds / 2 : round + 2;
    }
    if (second && inserter.mode == Inserts::Prepared) inserter.mode = Inserts::Direct;
    if (round % 8 == 7) {
      outageStep(outageSteps++);
      ++counts.outages;
    }
    switch (round % 4) {
      case 0:
      case 2:
        kintar_cancel(connection);
        ++counts.cancels;
        break;
      case 1:
        kintar_abort(connection);
        ++counts.aborts;
        break;
      default:
        if (second && inserter.directOnly) {
          (void)kintar_disconnect(connection);
          if (kintar_connect(connection, connectString().c_str()) == 1) {
            ++counts.reconnects;
          } else {
            ++counts.failedConnects;
          }
        } else {
          kintar_cancel(connection);
          ++counts.cancels;
        }
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  inserter.stop = true;
  // Watchdog: a call that never ends fails the test instead of hanging it.
  const Clock::time_point joinBound = Clock::now() + std::chrono::seconds(60);
  while (!inserter.finished && Clock::now() < joinBound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!inserter.finished) {
    ADD_FAILURE() << "the inserting thread did not end";
    std::abort();
  }
  inserting.join();
  if (stopped_ >= 0) server.restartPort(static_cast<std::size_t>(stopped_));

  const uint64_t metRequest = connection->connection->getCounter(VELQOR::VELQOR_CANCELCOUNT);
  std::printf(
      "cancels %d (%llu met a request, %d ended a commit), aborts %d, reconnects %d (%d failed), "
      "outage steps %d, rows %d (%d failed)\n",
      counts.cancels, static_cast<unsigned long long>(metRequest), counts.cancelledCommits.load(), counts.aborts,
      counts.reconnects, counts.failedConnects, counts.outages, counts.rows.load(), counts.failedRows.load());
  EXPECT_GE(counts.cancels, 5);
  EXPECT_GE(counts.aborts, 5);
  EXPECT_GE(counts.reconnects, 5);
  EXPECT_GE(counts.outages, 5);

  // Every row reported committed is there; a failed one may be too (it ran, its reply was lost).
  if (!connection->isConnected()) {
    ASSERT_EQ(kintar_connect(connection, connectString().c_str()), 1) << errorText(connection);
  }
  const std::set<int32_t> stored = ids();
  for (int32_t id : counts.reportedIds) EXPECT_EQ(stored.count(id), 1u) << "row " << id << " reported committed";
  EXPECT_LE(static_cast<int64_t>(stored.size()), inserter.attempts.load());
  // The prepared inserts went to the ports that own their rows: sent to one
  // port, three in four would arrive at the wrong one. A row whose owner was
  // stopped goes to another port (the server counts it misrouted). How many
  // got through depends on the machine: judged only when enough did.
  const int64_t received = count("SELECT SUM(ROWS_RECEIVED) FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'T'");
  const int64_t misrouted = count("SELECT SUM(MISROUTED) FROM QESA_VOLUME_COUNTS WHERE TABLE_NAME = 'T'");
  std::printf("prepared rows received by the ports %lld, misrouted %lld\n", static_cast<long long>(received),
              static_cast<long long>(misrouted));
  if (received >= 20) {
    EXPECT_LT(2 * misrouted, received);
  }
}

// An insert made after the reconnect under autocommit is stored, whether
// autocommit was switched on before the loss or while no session was up.
struct AutocommitCase {
  const char* name;
  bool autocommitBeforeLoss;
};

class LostSessionAutocommitTest : public LostSessionBase, public ::testing::TestWithParam<AutocommitCase> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(LostSessionAutocommitTest, AnInsertAfterTheReconnectIsStored) {
  const AutocommitCase& c = GetParam();
  if (c.autocommitBeforeLoss) {
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  }
  loseSession(false);
  if (!c.autocommitBeforeLoss) {
    ASSERT_EQ(kintar_set_autocommit(connection, 1), 1);
  }
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  EXPECT_EQ(storedRows(), 1) << "an insert reported stored under autocommit was rolled back";
}

INSTANTIATE_TEST_SUITE_P(Autocommit, LostSessionAutocommitTest,
                         ::testing::Values(AutocommitCase{"SwitchedOnBeforeTheLoss", true},
                                           AutocommitCase{"SwitchedOnWhileNoSessionIsUp", false}),
                         [](const ::testing::TestParamInfo<AutocommitCase>& info) { return info.param.name; });

// Without autocommit a row written before the loss went with the session: the
// next commit says so (-10806) and commits nothing, not even what ran since
// on the reconnected session; a rollback ends the report.
enum class AfterLoss { Commit, InsertAndCommit, RollbackInsertAndCommit };

struct LostTransactionCase {
  const char* name;
  bool abort;
  AfterLoss after;
  int64_t stored;
};

class LostTransactionTest : public LostSessionBase, public ::testing::TestWithParam<LostTransactionCase> {
 protected:
  void SetUp() override { connect(); }
  void TearDown() override { qesa::test::disconnectTestUser(connection); }
};

TEST_P(LostTransactionTest, TheNextCommitReportsTheLoss) {
  const LostTransactionCase& c = GetParam();
  ASSERT_EQ(insert(1), 1) << errorText(connection);
  loseSession(c.abort);
  if (c.after == AfterLoss::RollbackInsertAndCommit) {
    EXPECT_EQ(kintar_rollback(connection), 1) << errorText(connection);
    ASSERT_EQ(insert(2), 1) << errorText(connection);
    EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  } else {
    if (c.after == AfterLoss::InsertAndCommit) {
      ASSERT_EQ(insert(2), 1) << errorText(connection);
    }
    EXPECT_EQ(kintar_commit(connection), 0) << "a lost transaction reported committed";
    EXPECT_EQ(kintar_error(connection, nullptr, 0), -10806) << errorText(connection);
    EXPECT_EQ(kintar_commit(connection), 1) << "the report outlived the commit that made it";
  }
  EXPECT_EQ(storedRows(), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    WriteTransaction, LostTransactionTest,
    ::testing::Values(LostTransactionCase{"ClosedThenCommit", false, AfterLoss::Commit, 0},
                      LostTransactionCase{"ClosedThenInsertAndCommit", false, AfterLoss::InsertAndCommit, 0},
                      LostTransactionCase{"ClosedThenRollback", false, AfterLoss::RollbackInsertAndCommit, 1},
                      LostTransactionCase{"AbortedThenCommit", true, AfterLoss::Commit, 0},
                      LostTransactionCase{"AbortedThenInsertAndCommit", true, AfterLoss::InsertAndCommit, 0}),
    [](const ::testing::TestParamInfo<LostTransactionCase>& info) { return info.param.name; });

}  // namespace
