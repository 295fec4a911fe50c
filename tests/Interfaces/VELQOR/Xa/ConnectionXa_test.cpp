// X/Open XA through the public connection handle against the test server:
// the checks made before anything is sent, the wire record of an XID, the
// branch state machine, one-phase and two-phase commit, heuristic outcomes,
// recover lists, a commit whose reply is lost, a branch prepared by a client
// process that is killed, then recovered from another connection, a branch
// whose session is lost while it is open or once it is prepared, and a branch
// whose statements were routed to other sessions.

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
#include "Interfaces/VELQOR/Public/VELQOR_ConnectProperties.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Environment.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "common/LoopbackPort.hpp"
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

// Sessions of a four-port server (a volume each; a table without partitions
// stays on the anchor's session), for branches whose session is lost or
// whose statements were routed.
class BranchSessionsTest : public ::testing::Test {
 protected:
  explicit BranchSessionsTest(std::vector<std::string> faults = {}) : server(fourPorts(std::move(faults))) {}

  static TestServer::Options fourPorts(std::vector<std::string> faults) {
    TestServer::Options options;
    options.ports = 4;
    options.faults = std::move(faults);
    return options;
  }

  void TearDown() override {
    for (VELQOR::VELQOR_PreparedStatement* statement : prepared) connection->releaseStatement(statement);
    if (connection != nullptr) environment.releaseConnection(connection);
  }

  // policy: PRIMARYCONNECTION, null for the default. Autocommit off.
  void connect(const char* policy) {
    connection = environment.createConnection();
    VELQOR::VELQOR_ConnectProperties properties;
    if (policy != nullptr) properties.setProperty("PRIMARYCONNECTION", policy);
    ASSERT_EQ(connection->connect(host().c_str(), nullptr, TestServer::kUser, TestServer::kPassword, properties),
              VELQOR_OK)
        << connection->error().getErrorText();
    ASSERT_EQ(connection->setAutoCommit(false), VELQOR_OK);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

  VELQOR_Retcode run(const char* sql) {
    VELQOR::VELQOR_Statement* statement = connection->createStatement();
    const VELQOR_Retcode rc = statement->execute(sql);
    lastText = statement->error().getErrorText();
    lastCode = statement->error().getErrorCode();
    connection->releaseStatement(statement);
    return rc;
  }

  // Released with the fixture.
  VELQOR::VELQOR_PreparedStatement* prepare(const char* sql) {
    VELQOR::VELQOR_PreparedStatement* statement = connection->createPreparedStatement();
    prepared.push_back(statement);
    EXPECT_EQ(statement->prepare(sql), VELQOR_OK) << sql << ": " << statement->error().getErrorText();
    return statement;
  }

  // Committed rows of the table, seen by a connection of its own (closed
  // again: a wait for the end of the sessions to a port waits for all).
  int committedRows(const char* table) {
    VELQOR_Connection* observer = environment.createConnection();
    int rows = -1;
    if (observer->connect(host().c_str(), nullptr, TestServer::kUser, TestServer::kPassword) == VELQOR_OK) {
      VELQOR::VELQOR_Statement* count = observer->createStatement();
      if (count->execute((std::string("SELECT * FROM ") + table).c_str()) == VELQOR_OK &&
          count->getResultSet() != nullptr) {
        rows = 0;
        while (count->getResultSet()->next() == VELQOR_OK) ++rows;
      }
      observer->releaseStatement(count);
    }
    environment.releaseConnection(observer);
    return rows;
  }

  // The first key above `after` whose row of a table PARTITION BY HASH (ID)
  // PARTITIONS 4 lives on the volume (1 to 4: the port index plus one).
  static std::int32_t keyOn(long long volume, std::int32_t after = 0) {
    for (std::int32_t key = after + 1;; ++key) {
      const std::string text = std::to_string(key);
      if (VELQOR::ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 4 + 1 == volume) return key;
    }
  }

  TestServer server;
  VELQOR::VELQOR_Environment environment{*VELQOR::GetClientRuntime()};
  VELQOR_Connection* connection = nullptr;
  std::vector<VELQOR::VELQOR_PreparedStatement*> prepared;
  std::string lastText;
  int lastCode = 0;
};

// A branch whose session is lost while it is open: everything between the
// start and the end belongs to the branch, so the statement that meets the
// loss and every later one until the end fail with it (none runs on a new
// session outside the branch, none of their rows is ever stored), and the
// end answers as the server answers for a branch it rolled back (XAER_NOTA).
// After the end the connection works on.
enum class Loss {
  AfterStart,   // the session reset right after answering XA START
  AfterWrite,   // reset after a row was written in the branch
  FetchReset,   // reset after the branch's query answered; its next fetch meets it
  QueryClosed,  // the branch's query read, then the session closed
};
enum class End { OnePhase, TwoPhase, Rollback };

struct LostBranchCase {
  const char* name;
  const char* primaryConnection;  // PRIMARYCONNECTION, null for the default
  Loss loss;
  End end;
};

constexpr int StoredBefore = 40;
constexpr int ChunkRows = 8;

class LostBranchTest : public BranchSessionsTest, public ::testing::WithParamInterface<LostBranchCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(connect(GetParam().primaryConnection));
    ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << lastText;
    for (int i = 0; i < StoredBefore; ++i) {
      ASSERT_EQ(run(("INSERT INTO T VALUES (" + std::to_string(1000 + i) + ")").c_str()), VELQOR_OK) << lastText;
    }
    ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
    ASSERT_EQ(run(("SET QESA RESULT CHUNK ROWS " + std::to_string(ChunkRows)).c_str()), VELQOR_OK) << lastText;
  }

  // The loss of the branch's session, met by the call that reports it.
  void loseTheBranchsSession(const VELQOR_Xid& x) {
    const Loss loss = GetParam().loss;
    const char* fault = loss == Loss::AfterStart   ? "reset_after_reply at=XOPENXASTART"
                        : loss == Loss::AfterWrite ? "reset_after_reply at=EXECUTEDIRECT"
                        : loss == Loss::FetchReset ? "reset_after_reply at=EXECUTE"
                                                   : "close_after_read at=EXECUTE";
    ASSERT_EQ(run((std::string("SET QESA FAULT '") + fault + "'").c_str()), VELQOR_OK) << lastText;
    ASSERT_EQ(connection->xaStart(&x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
    if (loss == Loss::AfterWrite) {
      ASSERT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK) << lastText;
    }
    if (loss == Loss::AfterStart || loss == Loss::AfterWrite) {
      ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));
      return;
    }
    VELQOR::VELQOR_PreparedStatement* query = prepare("SELECT A FROM T");
    if (loss == Loss::QueryClosed) {
      EXPECT_EQ(query->execute(), VELQOR_NOT_OK);
      EXPECT_EQ(query->error().getErrorCode(), -10807) << query->error().getErrorText();
      return;
    }
    ASSERT_EQ(query->execute(), VELQOR_OK) << query->error().getErrorText();
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));
    VELQOR::VELQOR_ResultSet* rows = query->getResultSet();
    ASSERT_NE(rows, nullptr);
    VELQOR_Retcode rc = VELQOR_OK;
    int fetched = 0;
    while ((rc = rows->next()) == VELQOR_OK) ++fetched;
    EXPECT_EQ(fetched, ChunkRows);
    EXPECT_EQ(rc, VELQOR_NOT_OK);
    EXPECT_EQ(rows->error().getErrorCode(), -10807) << rows->error().getErrorText();
  }

  // The end of the branch as a transaction manager drives it after the loss.
  void endTheBranch(const VELQOR_Xid& x) {
    EXPECT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_NOT_OK);
    EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
    switch (GetParam().end) {
      case End::OnePhase:
        EXPECT_EQ(connection->xaCommit(&x, true), VELQOR_NOT_OK);
        break;
      case End::TwoPhase:
        EXPECT_EQ(connection->xaPrepare(&x), VELQOR_NOT_OK);
        EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
        EXPECT_EQ(connection->xaCommit(&x, false), VELQOR_NOT_OK);
        break;
      case End::Rollback:
        EXPECT_EQ(connection->xaRollback(&x), VELQOR_NOT_OK);
        break;
    }
    EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
  }
};

TEST_P(LostBranchTest, EveryStatementUntilTheEndFailsWithTheLoss) {
  // Prepared before the branch: its execute after the loss prepares nothing again.
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO T VALUES (?)");
  std::int32_t key = 7;
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, &length, 4, false), VELQOR_OK);
  const VELQOR_Xid x = makeXid("lost", GetParam().name);
  ASSERT_NO_FATAL_FAILURE(loseTheBranchsSession(x));

  // Each statement the application runs in the branch from here on, plain,
  // prepared, a query, a commit and a rollback: none runs anywhere.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run(("INSERT INTO T VALUES (" + std::to_string(2 + i) + ")").c_str()), VELQOR_NOT_OK);
    EXPECT_EQ(lastCode, -10807) << lastText;
  }
  // Recover only reads: it connects again, and the branch stays lost there too.
  VELQOR_XidList listed;
  EXPECT_EQ(connection->xaRecover(Flags::TMSTARTRSCAN, &listed), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(listed.getCount(), 0);
  VELQOR::VELQOR_PreparedStatement* late = connection->createPreparedStatement();
  EXPECT_EQ(late->prepare("INSERT INTO T VALUES (?)"), VELQOR_NOT_OK);
  EXPECT_EQ(late->error().getErrorCode(), -10807) << late->error().getErrorText();
  connection->releaseStatement(late);
  EXPECT_EQ(insert->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(insert->error().getErrorCode(), -10807) << insert->error().getErrorText();
  EXPECT_EQ(run("SELECT A FROM T"), VELQOR_NOT_OK);
  EXPECT_EQ(lastCode, -10807) << lastText;
  EXPECT_EQ(connection->commit(), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), -10807) << connection->error().getErrorText();
  EXPECT_EQ(connection->rollback(), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), -10807) << connection->error().getErrorText();

  endTheBranch(x);

  // The connection works on, in a local transaction of its own and in a new
  // branch; none of the rows written while the branch was open is stored.
  EXPECT_EQ(run("INSERT INTO T VALUES (99)"), VELQOR_OK) << lastText;
  EXPECT_EQ(insert->execute(), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("T"), StoredBefore + 2);
  const VELQOR_Xid next = makeXid("next", GetParam().name);
  ASSERT_EQ(connection->xaStart(&next, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(run("INSERT INTO T VALUES (100)"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->xaEnd(&next, Flags::TMSUCCESS), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(connection->xaCommit(&next, true), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("T"), StoredBefore + 3);
}

std::vector<LostBranchCase> lostBranchCases() {
  static const char* const names[2][4][3] = {
      {{"AfterStartOnePhase", "AfterStartTwoPhase", "AfterStartRollback"},
       {"AfterWriteOnePhase", "AfterWriteTwoPhase", "AfterWriteRollback"},
       {"FetchResetOnePhase", "FetchResetTwoPhase", "FetchResetRollback"},
       {"QueryClosedOnePhase", "QueryClosedTwoPhase", "QueryClosedRollback"}},
      {{"LastExecuteAfterStartOnePhase", "LastExecuteAfterStartTwoPhase", "LastExecuteAfterStartRollback"},
       {"LastExecuteAfterWriteOnePhase", "LastExecuteAfterWriteTwoPhase", "LastExecuteAfterWriteRollback"},
       {"LastExecuteFetchResetOnePhase", "LastExecuteFetchResetTwoPhase", "LastExecuteFetchResetRollback"},
       {"LastExecuteQueryClosedOnePhase", "LastExecuteQueryClosedTwoPhase", "LastExecuteQueryClosedRollback"}},
  };
  std::vector<LostBranchCase> cases;
  for (int policy = 0; policy < 2; ++policy) {
    for (int loss = 0; loss < 4; ++loss) {
      for (int end = 0; end < 3; ++end) {
        cases.push_back({names[policy][loss][end], policy == 0 ? nullptr : "LASTEXECUTE", Loss(loss), End(end)});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PolicyLossEnd, LostBranchTest, ::testing::ValuesIn(lostBranchCases()),
                         [](const ::testing::TestParamInfo<LostBranchCase>& info) { return info.param.name; });

// Under PRIMARYCONNECTION=LASTEXECUTE a branch starts where the last
// transaction ended, on a session of another volume than the anchor's. Its
// loss is the branch's loss too: the statement that meets it is not sent
// again on the anchor (outside the branch), and none after it runs until the end.
class BranchOnAnotherSessionTest : public BranchSessionsTest {
 protected:
  BranchOnAnotherSessionTest() : BranchSessionsTest({"reset_after_reply at=XOPENXASTART port_index=2"}) {}
};

TEST_F(BranchOnAnotherSessionTest, ItsLossIsTheBranchsLoss) {
  ASSERT_NO_FATAL_FAILURE(connect("LASTEXECUTE"));
  ASSERT_EQ(run("CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4"), VELQOR_OK) << lastText;
  ASSERT_EQ(run("CREATE TABLE U (ID INTEGER)"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO P VALUES (?)");
  std::int32_t key = keyOn(3);
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, &length, 4, false), VELQOR_OK);
  ASSERT_EQ(insert->execute(), VELQOR_OK) << insert->error().getErrorText();
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();

  const VELQOR_Xid x = makeXid("branch", "volume 3");
  ASSERT_EQ(connection->xaStart(&x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port(2)));
  for (const char* sql : {"INSERT INTO U VALUES (1)", "INSERT INTO U VALUES (2)"}) {
    EXPECT_EQ(run(sql), VELQOR_NOT_OK) << sql;
    EXPECT_EQ(lastCode, -10807) << lastText;
  }
  key = keyOn(3, key);
  EXPECT_EQ(insert->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(insert->error().getErrorCode(), -10807) << insert->error().getErrorText();

  EXPECT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
  EXPECT_EQ(connection->xaRollback(&x), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
  EXPECT_EQ(insert->execute(), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("U"), 0);
  EXPECT_EQ(committedRows("P"), 2);
}

// The session lost right after it answered the prepare of a branch: recover
// connects again as other calls do and lists the prepared branch, which the
// commit then completes; the connection works on in local transactions. Also
// for a branch whose start connected again (its session lost before it).
struct PreparedCase {
  const char* name;
  const char* primaryConnection;
  bool lostBeforeStart;
};

class BranchPreparedTest : public BranchSessionsTest, public ::testing::WithParamInterface<PreparedCase> {};

TEST_P(BranchPreparedTest, RecoverAfterTheLossConnectsAgainAndFindsTheBranch) {
  ASSERT_NO_FATAL_FAILURE(connect(GetParam().primaryConnection));
  ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->commit(), VELQOR_OK);
  if (GetParam().lostBeforeStart) {
    ASSERT_EQ(run("SET QESA FAULT 'close_after_read at=EXECUTEDIRECT'"), VELQOR_OK) << lastText;
    ASSERT_EQ(run("SELECT A FROM T"), VELQOR_NOT_OK);
    ASSERT_EQ(lastCode, -10807) << lastText;
  }
  const VELQOR_Xid x = makeXid("prepared", "lost");
  ASSERT_EQ(connection->xaStart(&x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(run("INSERT INTO T VALUES (1)"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(run("SET QESA FAULT 'reset_after_reply at=XOPENXAPREPARE'"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->xaPrepare(&x), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port()));

  VELQOR_XidList listed;
  ASSERT_EQ(connection->xaRecover(Flags::TMSTARTRSCAN, &listed), VELQOR_OK) << connection->error().getErrorText();
  ASSERT_EQ(listed.getCount(), 1);
  EXPECT_TRUE(sameXid(*listed.getItem(0), x));
  ASSERT_EQ(connection->xaCommit(&x, false), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("T"), 1);
  EXPECT_EQ(run("INSERT INTO T VALUES (2)"), VELQOR_OK) << lastText;
  EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("T"), 2);
}

INSTANTIATE_TEST_SUITE_P(PolicyStart, BranchPreparedTest,
                         ::testing::Values(PreparedCase{"Default", nullptr, false},
                                           PreparedCase{"LastExecute", "LASTEXECUTE", false},
                                           PreparedCase{"StartConnectedAgain", nullptr, true},
                                           PreparedCase{"LastExecuteStartConnectedAgain", "LASTEXECUTE", true}),
                         [](const ::testing::TestParamInfo<PreparedCase>& info) { return info.param.name; });

// Statements routed to other sessions inside a branch (a partitioned table)
// run in the connection's own distributed transaction: the X/Open calls
// refuse until its commit, which stores them. The end then reaches the
// session that started the branch under either policy, also where that
// commit made another session the primary.
struct RoutedBranchCase {
  const char* name;
  const char* primaryConnection;
  End end;
};

class RoutedBranchTest : public BranchSessionsTest, public ::testing::WithParamInterface<RoutedBranchCase> {};

TEST_P(RoutedBranchTest, TheEndReachesTheSessionThatStartedTheBranch) {
  ASSERT_NO_FATAL_FAILURE(connect(GetParam().primaryConnection));
  ASSERT_EQ(run("CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();

  const VELQOR_Xid x = makeXid("routed", GetParam().name);
  ASSERT_EQ(connection->xaStart(&x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO P VALUES (?)");
  std::int32_t key = 0;
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, &length, 4, false), VELQOR_OK);
  // A row of each volume, the anchor's (volume 1) second: the last one's
  // session is not the anchor.
  for (const long long volume : {2, 1, 3, 4}) {
    key = keyOn(volume);
    EXPECT_EQ(insert->execute(), VELQOR_OK) << key << ": " << insert->error().getErrorText();
  }

  EXPECT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), -10714) << connection->error().getErrorText();
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("P"), 4);

  ASSERT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_OK) << connection->error().getErrorText();
  switch (GetParam().end) {
    case End::OnePhase:
      EXPECT_EQ(connection->xaCommit(&x, true), VELQOR_OK) << connection->error().getErrorText();
      break;
    case End::TwoPhase:
      EXPECT_EQ(connection->xaPrepare(&x), VELQOR_OK) << connection->error().getErrorText();
      EXPECT_EQ(connection->xaCommit(&x, false), VELQOR_OK) << connection->error().getErrorText();
      break;
    case End::Rollback:
      EXPECT_EQ(connection->xaRollback(&x), VELQOR_OK) << connection->error().getErrorText();
      break;
  }
  EXPECT_EQ(committedRows("P"), 4);
  VELQOR_XidList listed;
  EXPECT_EQ(connection->xaRecover(Flags::TMSTARTRSCAN, &listed), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(listed.getCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(PolicyEnd, RoutedBranchTest,
                         ::testing::Values(RoutedBranchCase{"OnePhase", nullptr, End::OnePhase},
                                           RoutedBranchCase{"TwoPhase", nullptr, End::TwoPhase},
                                           RoutedBranchCase{"Rollback", nullptr, End::Rollback},
                                           RoutedBranchCase{"LastExecuteOnePhase", "LASTEXECUTE", End::OnePhase},
                                           RoutedBranchCase{"LastExecuteTwoPhase", "LASTEXECUTE", End::TwoPhase},
                                           RoutedBranchCase{"LastExecuteRollback", "LASTEXECUTE", End::Rollback}),
                         [](const ::testing::TestParamInfo<RoutedBranchCase>& info) { return info.param.name; });

// A row routed to another session inside a branch belongs to the connection's
// own distributed transaction, not to the branch. When that session is lost,
// the reset takes the branch's session with it: the branch's end answers
// XAER_NOTA, and the connection's commit says that its transaction was rolled
// back (-10806) instead of answering OK for a row that is gone.
class RoutedRowLostInBranchTest : public BranchSessionsTest {
 protected:
  RoutedRowLostInBranchTest() : BranchSessionsTest({"reset_after_reply at=EXECUTE port_index=1"}) {}
};

TEST_F(RoutedRowLostInBranchTest, TheCommitSaysTheRoutedRowWasRolledBack) {
  ASSERT_NO_FATAL_FAILURE(connect(nullptr));
  ASSERT_EQ(run("CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4"), VELQOR_OK) << lastText;
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  VELQOR::VELQOR_PreparedStatement* insert = prepare("INSERT INTO P VALUES (?)");
  std::int32_t key = keyOn(2);
  std::int64_t length = 4;
  ASSERT_EQ(insert->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, &length, 4, false), VELQOR_OK);

  const VELQOR_Xid x = makeXid("routed", "member lost");
  ASSERT_EQ(connection->xaStart(&x, Flags::TMNOFLAGS), VELQOR_OK) << connection->error().getErrorText();
  // Answered OK on volume 2's session, which the server then resets.
  ASSERT_EQ(insert->execute(), VELQOR_OK) << insert->error().getErrorText();
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port(1)));
  key = keyOn(2, key);
  EXPECT_EQ(insert->execute(), VELQOR_NOT_OK);
  EXPECT_EQ(insert->error().getErrorCode(), -10807) << insert->error().getErrorText();

  EXPECT_EQ(connection->xaEnd(&x, Flags::TMSUCCESS), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
  EXPECT_EQ(connection->xaRollback(&x), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), 3104) << connection->error().getErrorText();
  EXPECT_EQ(connection->commit(), VELQOR_NOT_OK);
  EXPECT_EQ(connection->error().getErrorCode(), -10806) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("P"), 0);
  // Reported once: the connection works on.
  key = keyOn(3);
  EXPECT_EQ(insert->execute(), VELQOR_OK) << insert->error().getErrorText();
  EXPECT_EQ(connection->commit(), VELQOR_OK) << connection->error().getErrorText();
  EXPECT_EQ(committedRows("P"), 1);
}

}  // namespace
