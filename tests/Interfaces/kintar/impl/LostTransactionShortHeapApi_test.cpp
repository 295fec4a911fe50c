// The calls that end a transaction lost with its session, each with every one of its allocations
// failing in turn (common/AllocationSweep.hpp): a call that could not roll back the row written
// since the loss leaves the transaction lost, so that the next commit reports the loss in its
// place and never stores that row. Autocommit switched on under the same shortage, in a lost and
// in an ordinary transaction: a switch that fails leaves autocommit off.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/ShortHeapContext.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/AllocationSweep.hpp"
#include "common/TestServer.hpp"

namespace lost_transaction_short_heap {

using qesa::test::errorText;
using qesa::test::HeapFault;
using qesa::test::ShortHeap;
using qesa::test::sweepAllocations;

constexpr int kRolledBackCode = -10806;
constexpr int kConnectionDownCode = -10807;

struct EndingCall {
  const char* name;
  int (*call)(kintar_connection*);
  bool endsWithoutReport;  // its success ends the transaction without the -10806
};

template <class Base>
class ShortHeapConnection : public Base {
 protected:
  void SetUp() override {
    baseline = heap().live();
    connection = connectNew();
    ASSERT_NE(connection, nullptr);
    qesa::test::runSql(connection, "CREATE TABLE T (ID INTEGER)");
  }
  void TearDown() override {
    kintar_free_connection(connection);
    EXPECT_EQ(heap().live(), baseline) << "allocations left behind";
  }

  coretest::CountingAllocator& heap() { return context.heap(); }
  kintar_connection* connectNew() {
    kintar_connection* made = kintar_new_connection();
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) + ";UID=TESTUSER;PWD=Test1234";
    EXPECT_EQ(kintar_connect(made, text.c_str()), 1) << errorText(made);
    return made;
  }
  int insert(int32_t id) {
    return kintar_execute_immediate(connection, ("INSERT INTO T VALUES (" + std::to_string(id) + ")").c_str());
  }
  int64_t committedRowsWith(int32_t id) {
    kintar_connection* other = connectNew();
    const int64_t count =
        qesa::test::numberOf(other, ("SELECT COUNT(*) FROM T WHERE ID = " + std::to_string(id)).c_str());
    kintar_free_connection(other);
    return count;
  }

  qesa::test::TestServer server;
  qesa::test::ShortHeapContext context;
  long baseline = 0;
  kintar_connection* connection = nullptr;
};

class LostTransactionShortHeapTest : public ShortHeapConnection<::testing::TestWithParam<EndingCall>> {};

TEST_P(LostTransactionShortHeapTest, RowWrittenSinceTheLossIsNeverCommitted) {
  const EndingCall& ending = GetParam();
  int32_t id = 0;
  sweepAllocations(heap(), [&](HeapFault fault, long n) {
    ++id;
    ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
    ASSERT_EQ(insert(id), 1) << errorText(connection);
    qesa::test::runSql(connection, "SET QESA FAULT 'close_after_read'");
    ASSERT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 0) << "the loss went unnoticed";
    // On a new session, inside the lost transaction.
    ASSERT_EQ(insert(id), 1) << errorText(connection);
    int rc = 0;
    {
      ShortHeap shortage(heap(), fault, n);
      rc = ending.call(connection);
    }
    const int32_t code = kintar_error(connection, nullptr, 0);
    const std::string first = std::to_string(rc) + " " + errorText(connection);
    // The report reaches the application even where there is no memory for its text.
    bool ended = rc == 1 ? ending.endsWithoutReport : code == kRolledBackCode;
    // Until the transaction is ended, every commit reports the loss.
    for (int commits = 0;; ++commits) {
      ASSERT_LT(commits, 3) << "the loss is reported for ever";
      if (kintar_commit(connection) == 1) break;
      ASSERT_EQ(kintar_error(connection, nullptr, 0), kRolledBackCode) << errorText(connection);
      ended = true;
    }
    EXPECT_TRUE(ended) << "a commit succeeded before the loss was reported; the call under shortage: " << first;
    EXPECT_EQ(committedRowsWith(id), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    EndingCalls, LostTransactionShortHeapTest,
    ::testing::Values(EndingCall{"Commit", [](kintar_connection* c) { return kintar_commit(c); }, false},
                      EndingCall{"Rollback", [](kintar_connection* c) { return kintar_rollback(c); }, true},
                      EndingCall{"AutocommitSwitchedOn",
                                 [](kintar_connection* c) { return kintar_set_autocommit(c, 1); }, false}),
    [](const ::testing::TestParamInfo<EndingCall>& info) { return info.param.name; });

class AutocommitShortHeapTest : public ShortHeapConnection<::testing::Test> {
 protected:
  // Autocommit as the interface tells it, checked against the connection the statements run on.
  bool autocommitOn() {
    int on = -1;
    EXPECT_EQ(kintar_get_autocommit(connection, &on), 1);
    EXPECT_EQ(on == 1, connection->connection->getAutoCommit()) << "the two layers disagree";
    return on == 1;
  }
};

// Switched on with rows written and not committed; under shortage, then again until it succeeds
// (as for "Out of memory."). A switch that failed short of memory leaves autocommit off in both
// layers, so that no statement commits what the switch did not; a lost transaction's -10806
// reaches the application before a switch succeeds, and none of its rows is ever committed; an
// ordinary transaction is committed once the switch succeeds. A commit whose reply (with a
// warning) found no memory leaves it off too; one that read its warning succeeds, and the
// switch with it: a warning is never the switch's failure.
TEST_F(AutocommitShortHeapTest, FailedSwitchLeavesAutocommitOff) {
  constexpr int32_t Later = 100000;   // a row written under autocommit once switched on
  constexpr int32_t WarningCode = 1;  // the test server's injected warning
  const struct {
    const char* name;
    bool lost;    // the session lost after the row, and a row written since
    bool warned;  // the commit's reply carries a warning
  } cases[] = {{"open transaction", false, false},
               {"lost transaction", true, false},
               {"commit replied with a warning", false, true}};
  int32_t id = 0;
  for (const auto& c : cases) {
    const bool lost = c.lost;
    SCOPED_TRACE(c.name);
    sweepAllocations(heap(), [&](HeapFault fault, long n) {
      ++id;
      ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
      ASSERT_EQ(insert(id), 1) << errorText(connection);
      if (lost) {
        qesa::test::runSql(connection, "SET QESA FAULT 'close_after_read'");
        ASSERT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 0) << "the loss went unnoticed";
        ASSERT_EQ(insert(id), 1) << errorText(connection);
      }
      if (c.warned) qesa::test::runSql(connection, "SET QESA FAULT 'warning at=COMMIT'");
      int rc = 0;
      {
        ShortHeap shortage(heap(), fault, n);
        rc = kintar_set_autocommit(connection, 1);
      }
      bool reported = false;
      for (int calls = 0; rc != 1; ++calls) {
        const int32_t code = kintar_error(connection, nullptr, 0);
        const std::string text = errorText(connection);
        // The loss reported ends the transaction, and so does a session lost under the commit
        // (-10807): the switch is done. Any other failure left the transaction open, or its
        // outcome unknown.
        if (c.warned) {
          EXPECT_NE(code, WarningCode) << "the reply's warning read as the switch's failure: " << text;
        }
        reported = reported || code == kRolledBackCode;
        const bool ended = code == kRolledBackCode || code == kConnectionDownCode;
        EXPECT_EQ(autocommitOn(), ended) << "after a failed switch: " << code << " " << text;
        if (text == "Memory allocation failed.") EXPECT_EQ(committedRowsWith(id), 0) << "reported not run";
        ASSERT_LT(calls, 3) << "the switch fails for ever: " << code << " " << text;
        rc = kintar_set_autocommit(connection, 1);
      }
      EXPECT_TRUE(autocommitOn());
      EXPECT_EQ(reported, lost) << "the loss reported to the application";
      const int64_t expected = lost ? 0 : 1;
      EXPECT_EQ(committedRowsWith(id), expected);
      ASSERT_EQ(insert(id + Later), 1) << errorText(connection);
      EXPECT_EQ(committedRowsWith(id), expected) << "committed by the next statement";
    });
  }
}

}  // namespace lost_transaction_short_heap
