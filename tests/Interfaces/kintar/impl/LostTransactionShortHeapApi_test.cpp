// The calls that end a transaction lost with its session, each with every one of its allocations
// failing in turn (common/AllocationSweep.hpp): a call that could not roll back the row written
// since the loss leaves the transaction lost, so that the next commit reports the loss in its
// place and never stores that row.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

struct EndingCall {
  const char* name;
  int (*call)(kintar_connection*);
  bool endsWithoutReport;  // its success ends the transaction without the -10806
};

class LostTransactionShortHeapTest : public ::testing::TestWithParam<EndingCall> {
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

}  // namespace lost_transaction_short_heap
