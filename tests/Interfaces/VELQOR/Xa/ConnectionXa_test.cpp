// X/Open XA through the public connection handle against the test server:
// the checks made before anything is sent, the wire record of an XID, the
// branch state machine, one-phase and two-phase commit, heuristic outcomes,
// recover lists, a commit whose reply is lost, and a branch prepared by a
// client process that is killed, then recovered from another connection.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/TestServer.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using qesa::test::TestServer;
using VELQOR::VELQOR_Connection;
using VELQOR::VELQOR_Xid;
using VELQOR::VELQOR_XidList;
using Flags = VELQOR_Connection::XaTransactionFlags;

VELQOR_Xid makeXid(const std::string& gtrid, const std::string& bqual, std::int32_t format = 0x51) {
  VELQOR_Xid xid{};
  xid.formatID = format;
  xid.gtrid_length = static_cast<std::int32_t>(gtrid.size());
  xid.bqual_length = static_cast<std::int32_t>(bqual.size());
  std::memcpy(xid.gtrid, gtrid.data(), gtrid.size());
  std::memcpy(xid.bqual, bqual.data(), bqual.size());
  return xid;
}

bool sameXid(const VELQOR_Xid& a, const VELQOR_Xid& b) {
  return a.formatID == b.formatID && a.gtrid_length == b.gtrid_length && a.bqual_length == b.bqual_length &&
         std::memcmp(a.gtrid, b.gtrid, static_cast<std::size_t>(a.gtrid_length)) == 0 &&
         std::memcmp(a.bqual, b.bqual, static_cast<std::size_t>(a.bqual_length)) == 0;
}

class XaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connection = open();
    ASSERT_NE(connection, nullptr);
    VELQOR::VELQOR_Statement* ddl = connection->createStatement();
    ASSERT_EQ(ddl->execute("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << ddl->error().getErrorText();
    connection->releaseStatement(ddl);
  }

  void TearDown() override {
    for (VELQOR_Connection* c : opened) environment.releaseConnection(c);
  }

  // A connection with autocommit off, null when it could not connect.
  VELQOR_Connection* open() {
    VELQOR_Connection* c = environment.createConnection();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    if (c->connect(host.c_str(), nullptr, TestServer::kUser, TestServer::kPassword) != VELQOR_OK) {
      ADD_FAILURE() << c->error().getErrorText();
      environment.releaseConnection(c);
      return nullptr;
    }
    opened.push_back(c);
    c->setAutoCommit(false);
    return c;
  }

  VELQOR_Retcode run(VELQOR_Connection* c, const char* sql) {
    VELQOR::VELQOR_Statement* statement = c->createStatement();
    const VELQOR_Retcode rc = statement->execute(sql);
    lastText = statement->error().getErrorText();
    c->releaseStatement(statement);
    return rc;
  }

  // Committed rows of T, as a connection of its own sees them.
  int committedRows() {
    if (observer == nullptr) {
      observer = open();
      if (observer == nullptr) return -1;
      observer->setAutoCommit(true);
    }
    VELQOR::VELQOR_Statement* query = observer->createStatement();
    int rows = -1;
    if (query->execute("SELECT A FROM T") == VELQOR_OK && query->getResultSet() != nullptr) {
      rows = 0;
      while (query->getResultSet()->next() == VELQOR_OK) ++rows;
    }
    observer->releaseStatement(query);
    return rows;
  }

  std::vector<VELQOR_Xid> recover(VELQOR_Connection* c) {
    VELQOR_XidList list;
    EXPECT_EQ(c->xaRecover(Flags::TMSTARTRSCAN, &list), VELQOR_OK) << c->error().getErrorText();
    std::vector<VELQOR_Xid> out;
    for (int i = 0; i < list.getCount(); ++i) out.push_back(*list.getItem(i));
    EXPECT_EQ(list.getItem(list.getCount()), nullptr);
    EXPECT_EQ(list.getItem(-1), nullptr);
    return out;
  }

  int errorCode(VELQOR_Connection* c) { return c->error().getErrorCode(); }

  TestServer server;
  VELQOR::VELQOR_Environment environment{*VELQOR::GetClientRuntime()};
  std::vector<VELQOR_Connection*> opened;
  VELQOR_Connection* connection = nullptr;
  VELQOR_Connection* observer = nullptr;
  std::string lastText;
};

TEST(XidRecord, IsFormatLengthsAndBothPartsBackToBackPaddedWithZeros) {
  const VELQOR_Xid xid = makeXid("abc", "de", -7);
  unsigned char record[140];
  std::memset(record, 0xEE, sizeof record);
  VELQOR::Connection::copyXid(record, xid);
  const unsigned char head[] = {0xF9, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(std::memcmp(record, head, sizeof head), 0);
  for (std::size_t i = sizeof head; i < sizeof record; ++i) ASSERT_EQ(record[i], 0) << i;

  const VELQOR_Xid full = makeXid(std::string(64, 'g'), std::string(64, 'b'));
  VELQOR::Connection::copyXid(record, full);
  EXPECT_EQ(record[12], 'g');
  EXPECT_EQ(record[75], 'g');
  EXPECT_EQ(record[76], 'b');
  EXPECT_EQ(record[139], 'b');
}

TEST(XidRecord, TraceFormShowsLengthsAndBytesInHex) {
  mion::ostringstream os(VELQOR::clientlib_allocator());
  const VELQOR_Xid xid = makeXid("\x01\xAB", "z", 5);
  os << &xid;
  const auto text = os.str();
  EXPECT_EQ(std::string(text.data(), text.size()),
            "XID: FORMAT ID=5\n"
            "     GLOBAL TRANSACTION ID LENGTH=2\n"
            "     BRANCH QUALIFIER LENGTH=1\n"
            "     GLOBAL TRANSACTION ID=01AB\n"
            "     BRANCH QUALIFIER=7A");
  mion::ostringstream none(VELQOR::clientlib_allocator());
  none << static_cast<const VELQOR_Xid*>(nullptr);
  const auto nullText = none.str();
  EXPECT_EQ(std::string(nullText.data(), nullText.size()), "XID: NULL");
}

// Checks made before anything is sent: refused calls send nothing and change
// no state.
TEST_F(XaTest, RefusedCallsSendNothing) {
  VELQOR::Connection& impl = *connection->getImplementation();
  const VELQOR_Xid good = makeXid("g", "b");
  VELQOR_Xid longGtrid = makeXid(std::string(64, 'g'), "b");
  longGtrid.gtrid_length = 65;
  VELQOR_Xid negative = makeXid("g", "b");
  negative.bqual_length = -1;
  struct Case {
    const char* name;
    std::function<VELQOR_Retcode()> call;
    int code;
  };
  const Case cases[] = {
      {"null xid", [&] { return connection->xaStart(nullptr, Flags::TMNOFLAGS); }, -10305},
      {"gtrid 65", [&] { return connection->xaStart(&longGtrid, Flags::TMNOFLAGS); }, -10307},
      {"negative bqual", [&] { return connection->xaPrepare(&negative); }, -10307},
      {"start with suspend", [&] { return connection->xaStart(&good, Flags::TMSUSPEND); }, -10716},
      {"end without flags", [&] { return connection->xaEnd(&good, Flags::TMNOFLAGS); }, -10716},
      {"recover with join", [&] { return connection->xaRecover(Flags::TMJOIN, nullptr); }, -10716},
      {"recover into null", [&] { return connection->xaRecover(Flags::TMSTARTRSCAN, nullptr); }, -10305},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sent = impl.m_physicalConnections.findConnection(impl.getPrimaryConnection())->m_packetCount;
    EXPECT_EQ(c.call(), VELQOR_NOT_OK);
    EXPECT_EQ(errorCode(connection), c.code) << connection->error().getErrorText();
    EXPECT_EQ(impl.m_physicalConnections.findConnection(impl.getPrimaryConnection())->m_packetCount, sent);
    EXPECT_FALSE(impl.m_xaOpen);
  }

  // Start under autocommit is refused before an open branch is looked at.
  ASSERT_EQ(connection->xaStart(&good, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(connection->xaStart(&good, Flags::TMNOFLAGS), VELQOR_NOT_OK);
  EXPECT_EQ(errorCode(connection), -10718);
  impl.m_autoCommit = true;
  EXPECT_EQ(connection->xaStart(&good, Flags::TMNOFLAGS), VELQOR_NOT_OK);
  EXPECT_EQ(errorCode(connection), -10717);
  impl.m_autoCommit = false;
  ASSERT_EQ(connection->xaEnd(&good, Flags::TMSUCCESS), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(connection->xaRollback(&good), VELQOR_OK) << connection->error().getErrorText();

  // The connection's own distributed transaction excludes X/Open calls.
  static const unsigned char token[] = {1, 2};
  impl.m_transaction.setToken(impl.getPrimaryConnection(), token, sizeof token);
  EXPECT_EQ(connection->xaPrepare(&good), VELQOR_NOT_OK);
  EXPECT_EQ(errorCode(connection), -10714);
  impl.m_transaction.end(false);
  impl.m_xaSupported = false;
  VELQOR_XidList list;
  EXPECT_EQ(connection->xaRecover(Flags::TMSTARTRSCAN, &list), VELQOR_NOT_OK);
  EXPECT_EQ(errorCode(connection), -10715);
}

// The branch states as the server keeps them: each row is a call and whether
// it is accepted from the state the rows before it left.
// The LOB handles kept alive beyond their result belong to the transaction a
// commit, a rollback or an X/Open call ends or leaves: the call releases them
// first, a call refused by its own checks does not.
TEST_F(XaTest, TransactionEndsReleaseTheLOBsKeptAlive) {
  ASSERT_EQ(run(connection, "CREATE TABLE L (B BLOB)"), VELQOR_OK) << lastText;
  ASSERT_EQ(run(connection, "INSERT INTO L VALUES (zeroblob(100))"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  struct Case {
    const char* name;
    std::function<void()> end;
  } cases[] = {
      {"commit", [&] { EXPECT_EQ(connection->commit(), VELQOR_OK); }},
      {"rollback", [&] { EXPECT_EQ(connection->rollback(), VELQOR_OK); }},
      {"X/Open recover", [&] { EXPECT_EQ(recover(connection).size(), 0u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VELQOR::VELQOR_Statement* query = connection->createStatement();
    ASSERT_EQ(query->execute("SELECT B FROM L"), VELQOR_OK) << query->error().getErrorText();
    VELQOR::VELQOR_ResultSet* rows = query->getResultSet();
    ASSERT_NE(rows, nullptr);
    VELQOR::VELQOR_LOB handle;
    long long indicator = 0;
    ASSERT_EQ(rows->bindColumn(1, VELQOR_HOSTTYPE_BLOB, &handle, &indicator, 16, false), VELQOR_OK);
    ASSERT_EQ(rows->next(), VELQOR_OK);
    ASSERT_EQ(rows->getRowSet()->fetch(), VELQOR_OK);
    ASSERT_EQ(handle.setKeepAlive(true), VELQOR_OK);
    connection->releaseStatement(query);
    EXPECT_EQ(handle.getLength(), 100);

    EXPECT_EQ(connection->xaStart(nullptr, Flags::TMNOFLAGS), VELQOR_NOT_OK);  // refused before anything
    EXPECT_EQ(handle.getLength(), 100);
    c.end();
    EXPECT_EQ(handle.getLength(), -1);
    char byte = 0;
    long long got = 0;
    EXPECT_EQ(handle.getData(&byte, &got, 1, 1, false), VELQOR_INVALID_OBJECT);
  }
}

TEST_F(XaTest, BranchStateMachine) {
  const VELQOR_Xid x = makeXid(std::string(64, 'G'), std::string(64, 'Q'));
  enum Op { Start, Join, Resume, Suspend, Success, Fail, Prepare, Commit2, Commit1, Rollback, Forget };
  struct Step {
    Op op;
    bool ok;
  };
  auto call = [&](Op op) {
    switch (op) {
      case Start:
        return connection->xaStart(&x, Flags::TMNOFLAGS);
      case Join:
        return connection->xaStart(&x, Flags::TMJOIN);
      case Resume:
        return connection->xaStart(&x, Flags::TMRESUME);
      case Suspend:
        return connection->xaEnd(&x, Flags::TMSUSPEND);
      case Success:
        return connection->xaEnd(&x, Flags::TMSUCCESS);
      case Fail:
        return connection->xaEnd(&x, Flags::TMFAIL);
      case Prepare:
        return connection->xaPrepare(&x);
      case Commit2:
        return connection->xaCommit(&x, false);
      case Commit1:
        return connection->xaCommit(&x, true);
      case Rollback:
        return connection->xaRollback(&x);
      case Forget:
        return connection->xaForget(&x);
    }
    return VELQOR_NOT_OK;
  };
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
    int rows;  // committed rows afterwards
  };
  const Scenario scenarios[] = {
      {"two-phase", {{Start, true}, {Success, true}, {Prepare, true}, {Commit2, true}}, 1},
      {"one-phase", {{Start, true}, {Success, true}, {Commit1, true}}, 2},
      {"suspend and resume",
       {{Start, true},
        {Suspend, true},
        {Resume, true},
        {Success, true},
        {Join, true},
        {Success, true},
        {Prepare, true},
        {Rollback, true}},
       2},
      {"wrong order",
       {{Prepare, false},
        {Start, true},
        {Start, false},
        {Prepare, false},
        {Commit1, false},
        {Success, true},
        {Commit2, false},
        {Forget, false},
        {Rollback, true},
        {Rollback, false}},
       2},
      {"failed branch", {{Start, true}, {Fail, true}, {Prepare, false}, {Commit1, false}}, 2},
      {"prepared one-phase", {{Start, true}, {Success, true}, {Prepare, true}, {Commit1, false}, {Commit2, true}}, 3},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    int i = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(i++);
      EXPECT_EQ(call(step.op) == VELQOR_OK, step.ok) << connection->error().getErrorText();
      if (step.ok && (step.op == Start || step.op == Join || step.op == Resume)) {
        ASSERT_EQ(run(connection, "INSERT INTO T VALUES (1)"), VELQOR_OK) << lastText;
      }
    }
    EXPECT_EQ(committedRows(), s.rows);
    EXPECT_TRUE(recover(connection).empty());
  }
}

// Prepared branches stay listed until they are completed; a heuristic
// outcome is reported on commit and rollback and stays listed until forgotten.
TEST_F(XaTest, RecoverListsPreparedBranchesAndHeuristicOutcomes) {
  const VELQOR_Xid a = makeXid("tx-a", "1");
  const VELQOR_Xid b = makeXid("tx-b", "", 7);
  const VELQOR_Xid idle = makeXid("tx-c", "3");
  for (const VELQOR_Xid* x : {&a, &b, &idle}) {
    ASSERT_EQ(connection->xaStart(x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
    ASSERT_EQ(connection->xaEnd(x, Flags::TMSUCCESS), VELQOR_OK) << connection->error().getErrorText();
    if (x != &idle) {
      ASSERT_EQ(connection->xaPrepare(x), VELQOR_OK) << connection->error().getErrorText();
    }
  }
  std::vector<VELQOR_Xid> listed = recover(connection);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_TRUE(sameXid(listed[0], a) || sameXid(listed[1], a));
  EXPECT_TRUE(sameXid(listed[0], b) || sameXid(listed[1], b));

  ASSERT_EQ(connection->xaRollback(&idle), VELQOR_OK);
  ASSERT_EQ(connection->xaCommit(&a, false), VELQOR_OK) << connection->error().getErrorText();
  listed = recover(connection);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(sameXid(listed[0], b));

  ASSERT_EQ(run(connection, "SET QESA XA HEURISTIC ROLLBACK"), VELQOR_OK) << lastText;
  EXPECT_EQ(connection->xaCommit(&b, false), VELQOR_NOT_OK);
  EXPECT_EQ(errorCode(connection), 3109) << connection->error().getErrorText();
  ASSERT_EQ(recover(connection).size(), 1u);
  ASSERT_EQ(connection->xaForget(&b), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_TRUE(recover(connection).empty());
  EXPECT_EQ(connection->xaForget(&b), VELQOR_NOT_OK);
}

// The reply of a commit is lost: its outcome is unknown, so the call fails
// even though the session is re-established; the branch is still prepared
// and a second connection finds and commits it.
TEST_F(XaTest, CommitWhoseReplyIsLostIsNotReportedAsDone) {
  const VELQOR_Xid x = makeXid("lost", "reply");
  ASSERT_EQ(connection->xaStart(&x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(run(connection, "INSERT INTO T VALUES (1)"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_OK);
  ASSERT_EQ(connection->xaPrepare(&x), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(run(connection, "SET QESA FAULT 'close_after_read at=XOPENXACOMMIT'"), VELQOR_OK) << lastText;
  EXPECT_NE(connection->xaCommit(&x, false), VELQOR_OK);
  EXPECT_NE(errorCode(connection), 0);
  EXPECT_EQ(committedRows(), 0);

  VELQOR_Connection* other = open();
  ASSERT_NE(other, nullptr);
  const std::vector<VELQOR_Xid> listed = recover(other);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(sameXid(listed[0], x));
  ASSERT_EQ(other->xaCommit(&listed[0], false), VELQOR_OK) << other->error().getErrorText();
  EXPECT_EQ(committedRows(), 1);
  EXPECT_TRUE(recover(other).empty());
}

// A client process prepares a branch and is killed; the branch outlives it
// and is committed from a connection of this process.
TEST_F(XaTest, BranchPreparedByAKilledProcessIsRecoveredAndCommitted) {
  const VELQOR_Xid x = makeXid("killed", "client", 3);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    VELQOR::VELQOR_Environment own{*VELQOR::GetClientRuntime()};
    VELQOR_Connection* c = own.createConnection();
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    char done = 0;
    if (c->connect(host.c_str(), nullptr, TestServer::kUser, TestServer::kPassword) == VELQOR_OK &&
        c->setAutoCommit(false) == VELQOR_OK && c->xaStart(&x, Flags::TMNOFLAGS) == VELQOR_OK) {
      VELQOR::VELQOR_Statement* s = c->createStatement();
      if (s->execute("INSERT INTO T VALUES (42)") == VELQOR_OK && c->xaEnd(&x, Flags::TMSUCCESS) == VELQOR_OK &&
          c->xaPrepare(&x) == VELQOR_OK) {
        done = 1;
      }
    }
    (void)!write(ready[1], &done, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char done = 0;
  ASSERT_EQ(read(ready[0], &done, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(done, 1);

  EXPECT_EQ(committedRows(), 0);
  const std::vector<VELQOR_Xid> listed = recover(connection);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(sameXid(listed[0], x));
  ASSERT_EQ(connection->xaCommit(&listed[0], false), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows(), 1);
}

}  // namespace
