// One transaction over two sessions of a logical connection, against a test
// server with three ports: statements are routed to the session of their
// volume, reads join the transaction silently, a write moves the primary to
// its session, and commit and rollback go to that session. Rows are checked
// through a connection of their own. A further session joins a write
// transaction through the distributed transaction protocol (XA START on the
// primary, XA JOIN on the session).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "mio/base/impl/sstream.hpp"

namespace {

using namespace request_cycle_test;
using VELQOR::SiteTypeVolumeID;
using VELQOR::Transaction;

class TwoSessionTest : public RequestCycleTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    properties.put("DISTRIBUTION", GetParam());
    ASSERT_EQ(connect(server, server.port(0)), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_EQ(ConnectProperties::DistributionModeToString(connection->m_distributionMode), std::string(GetParam()));
    ASSERT_FALSE(connection->getAutoCommit());
    ASSERT_EQ(run("CREATE TABLE T (A INTEGER)"), VELQOR_OK) << lastError;
    ASSERT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  }

  void TearDown() override {
    if (observer != nullptr) environment.releaseConnection(observer);
    RequestCycleTest::TearDown();
  }

  using ConnectProperties = VELQOR::ConnectProperties;

  static TestServer::Options threePorts() {
    TestServer::Options options;
    options.ports = 3;
    return options;
  }

  // Routes the statement to the session of the volume as a statement does,
  // then runs it there. The session's id, 0 when routing refused it (the
  // reason in lastError).
  int runOnVolume(std::uint32_t volume, const char* sql, bool isWrite) {
    Error error(*connection->allocator);
    const int id = connection->selectPhysicalConnection(SiteTypeVolumeID{volume, SiteType::None}, isWrite, error);
    if (id == 0) {
      lastError = error.getErrorCount() == 0 ? 0 : error.getErrorCode();
      return 0;
    }
    RequestPacket request(*connection);
    ReplyPacket reply;
    const VELQOR_Retcode rc = executeDirect(request, reply, error, sql, id, Connection::ExecutionFlags(0x62));
    lastError = error.getErrorCount() == 0 ? 0 : error.getErrorCode();
    EXPECT_EQ(rc, VELQOR_OK) << sql;
    EXPECT_EQ(lastError, 0) << sql << ": " << (lastError != 0 ? error.getErrorText() : "");
    return id;
  }

  // Rows of T as a separate connection sees them: only committed ones.
  int committedRows() {
    namespace P = Communication::Protocol;
    if (observer == nullptr) {
      observer = environment.getConnection();
      VELQOR::ConnectProperties own(*observer->allocator);
      own.put("DISTRIBUTION", "OFF");
      const std::string host = std::string(server.host()) + ":" + std::to_string(server.port(2));
      EXPECT_EQ(observer->connect(host.c_str(), -3, TestServer::kUser, -3, TestServer::kPassword, -3,
                                  VELQOR_StringEncodingType::Ascii, own, false, nullptr),
                VELQOR_OK);
      observer->setAutoCommit(true, false);
    }
    RequestPacket request(*observer);
    ReplyPacket reply;
    Error error(*observer->allocator);
    if (observer->getRequestPacket(request, error, 0) != VELQOR_OK) return -1;
    const char* sql = "SELECT * FROM T";
    P::RequestSegment segment =
        request.addSegment(P::MessageTypeEnum::ExecuteDirect, true, false, *observer, 0, 0, false);
    P::CommandPart command(segment.AddPart(P::PartKindEnum::Command, static_cast<unsigned>(std::strlen(sql))));
    if (command.AddArgument(sql, static_cast<int>(std::strlen(sql))) != P::PI_OK) return -1;
    segment.ClosePart(command);
    if (observer->sqlaexecute(0, request, reply, Connection::ExecutionFlags(0x42), error) != VELQOR_OK ||
        error.getErrorCount() != 0) {
      return -1;
    }
    const P::Part part = reply.GetFirstSegment().FindPart(P::PartKind(P::PartKindEnum::ResultSet));
    return part.isEmpty() ? 0 : part.getArgumentCount();
  }

  std::string printed() {
    mion::ostringstream os(*connection->allocator);
    os << connection->m_transaction;
    const auto text = os.str();
    return std::string(text.data(), text.size());
  }

  using SiteType = Communication::Protocol::SiteType;
  TestServer server{threePorts()};
  Connection* observer = nullptr;
};

TEST_P(TwoSessionTest, AWriteOnTheSecondSessionMakesItThePrimaryAndCommitGoesThere) {
  const int a = connectionId;
  ASSERT_EQ(runOnVolume(1, "SELECT * FROM T", false), a);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::READ_TRANSACTION);
  const int b = runOnVolume(2, "SELECT * FROM T", false);
  ASSERT_NE(b, 0);
  ASSERT_NE(b, a);
  const std::string both = std::to_string(std::min(a, b)) + ", " + std::to_string(std::max(a, b));
  EXPECT_EQ(printed(), "TRANSACTION:\n  STATE: READ TRANSACTION\n  PRIMARY: " + std::to_string(a) +
                           "\n"
                           "  TRANSACTION MEMBERS (READ): [" +
                           both +
                           "]\n"
                           "  TRANSACTION MEMBERS (WRITE): []\n"
                           "  TRANSACTION MEMBERS (WRITE TXN AS OF LAST REPLY) : []\n"
                           "  HINT ROUTED CONNECTIONS: []\n");

  // The write switches the transaction to write with its session as the primary.
  ASSERT_EQ(runOnVolume(2, "INSERT INTO T VALUES (1)", true), b);
  ASSERT_EQ(runOnVolume(2, "INSERT INTO T VALUES (2)", true), b);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
  EXPECT_EQ(connection->getPrimaryConnection(), b);
  EXPECT_EQ(printed(), "TRANSACTION:\n  STATE: WRITE TRANSACTION\n  PRIMARY: " + std::to_string(b) +
                           "\n"
                           "  TRANSACTION MEMBERS (READ): [" +
                           std::to_string(a) +
                           "]\n"
                           "  TRANSACTION MEMBERS (WRITE): [" +
                           std::to_string(b) +
                           "]\n"
                           "  TRANSACTION MEMBERS (WRITE TXN AS OF LAST REPLY) : [" +
                           std::to_string(b) +
                           "]\n"
                           "  HINT ROUTED CONNECTIONS: []\n");
  // The anchor is only a read member: it takes part in the write
  // transaction by joining the distributed transaction the primary starts.
  const std::uint64_t distributed = connection->getCounter(VELQOR::VELQOR_DISTRIBUTEDTRANSCOUNT);
  ASSERT_EQ(runOnVolume(1, "SELECT * FROM T", false), a);
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_DISTRIBUTEDTRANSCOUNT), distributed + 1);
  EXPECT_FALSE(connection->m_transaction.getToken().isEmpty());
  EXPECT_TRUE(connection->m_transaction.isWriteTransactionParticipant(a));
  EXPECT_EQ(connection->getPrimaryConnection(), b);
  EXPECT_EQ(committedRows(), 0);

  const std::uint64_t commits = connection->getCounter(VELQOR::VELQOR_COMMITCOUNT);
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(connection->getCounter(VELQOR::VELQOR_COMMITCOUNT), commits + 1);
  EXPECT_EQ(committedRows(), 2);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  // The next transaction starts on the anchor again (PRIMARYCONNECTION ANCHOR).
  EXPECT_EQ(connection->getPrimaryConnection(), a);
  EXPECT_EQ(printed(), "TRANSACTION:\n  STATE: NO TRANSACTION\n  PRIMARY: " + std::to_string(a) + "\n");
}

TEST_P(TwoSessionTest, RollbackReachesTheWritingSession) {
  const int a = connectionId;
  ASSERT_EQ(runOnVolume(1, "SELECT * FROM T", false), a);
  const int c = runOnVolume(3, "INSERT INTO T VALUES (1)", true);
  ASSERT_NE(c, 0);
  EXPECT_EQ(connection->getPrimaryConnection(), c);
  EXPECT_TRUE(connection->m_transaction.isWriteTransactionParticipant(c));
  EXPECT_TRUE(connection->m_transaction.isReadTransactionParticipant(a));
  ASSERT_EQ(connection->rollback(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  EXPECT_EQ(committedRows(), 0);

  // The session stays open for the next transaction, which it starts itself.
  ASSERT_EQ(runOnVolume(3, "INSERT INTO T VALUES (3)", true), c);
  EXPECT_EQ(connection->getPrimaryConnection(), c);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(committedRows(), 1);
  EXPECT_EQ(connection->m_physicalConnections.size(), 2u);
}

// One write transaction over two sessions: the rows written on both are
// seen by a third connection only after the commit, and none after a rollback.
TEST_P(TwoSessionTest, AWriteTransactionSpansTwoSessionsThroughXa) {
  const int a = connectionId;
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const int before = committedRows();
    ASSERT_EQ(runOnVolume(1, "INSERT INTO T VALUES (1)", true), a);
    ASSERT_EQ(connection->m_transaction.getState(), Transaction::WRITE_TRANSACTION);
    const int b = runOnVolume(2, "INSERT INTO T VALUES (2)", true);
    ASSERT_NE(b, 0);
    ASSERT_NE(b, a);
    EXPECT_EQ(connection->getPrimaryConnection(), a);
    EXPECT_TRUE(connection->m_transaction.isWriteTransactionParticipant(a));
    EXPECT_TRUE(connection->m_transaction.isWriteTransactionParticipant(b));
    EXPECT_FALSE(connection->m_transaction.getToken().isEmpty());
    // Both sessions see the transaction's rows, nobody else does.
    ASSERT_EQ(runOnVolume(2, "INSERT INTO T VALUES (3)", true), b);
    ASSERT_EQ(runOnVolume(1, "INSERT INTO T VALUES (4)", true), a);
    EXPECT_EQ(committedRows(), before);

    ASSERT_EQ(commit ? connection->commit() : connection->rollback(), VELQOR_OK) << connection->m_error.getErrorText();
    EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
    EXPECT_TRUE(connection->m_transaction.getToken().isEmpty());
    EXPECT_EQ(committedRows(), commit ? before + 4 : before);
  }
  // Afterwards the other session starts a transaction of its own.
  const int b = runOnVolume(2, "INSERT INTO T VALUES (5)", true);
  ASSERT_NE(b, 0);
  EXPECT_EQ(connection->getPrimaryConnection(), b);
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(committedRows(), 5);
}

// A join whose session is lost: the session is reopened on the same volume
// and joined there, and the transaction goes on with the new one.
TEST_P(TwoSessionTest, AJoinOnALostSessionReopensItAndJoinsTheNewOne) {
  const int a = connectionId;
  ASSERT_EQ(runOnVolume(1, "SELECT * FROM T", false), a);
  const int b = runOnVolume(2, "SET QESA FAULT 'close_after_read at=XAJOIN'", false);
  ASSERT_NE(b, 0);
  ASSERT_EQ(runOnVolume(1, "INSERT INTO T VALUES (1)", true), a);
  const int c = runOnVolume(2, "INSERT INTO T VALUES (2)", true);
  ASSERT_NE(c, 0);
  EXPECT_NE(c, b);
  EXPECT_EQ(connection->m_physicalConnections.findConnection(b), nullptr);
  EXPECT_TRUE(connection->m_transaction.isWriteTransactionParticipant(c));
  EXPECT_EQ(committedRows(), 0);
  ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(committedRows(), 2);
}

// A distributed transaction with two write members whose commit the server
// wants on the master: XA COMMIT goes to the master's session, not the
// primary's. The bookkeeping of the joins is set up by hand (the test server
// offers no commit redirection); it does not know XA COMMIT and says so.
TEST_P(TwoSessionTest, CommitOfTwoWriteMembersIsRedirectedToTheMaster) {
  const int master = connection->getMasterConnection();
  ASSERT_EQ(master, connectionId);  // the first port is the master
  const int b = runOnVolume(2, "INSERT INTO T VALUES (1)", true);
  ASSERT_NE(b, 0);
  ASSERT_EQ(connection->getPrimaryConnection(), b);
  static const unsigned char token[] = {1, 2, 3};
  connection->m_transaction.setToken(b, token, sizeof token);
  connection->m_transaction.onJoinToWriteTransaction(master);
  connection->m_transaction.setMasterCommitRedirection(true);
  ASSERT_EQ(connection->m_transaction.getWriteTransactionMemberCount(), 2u);

  auto packets = [this](int id) { return connection->m_physicalConnections.findConnection(id)->m_packetCount; };
  const int onMaster = packets(master);
  const int onPrimary = packets(b);
  EXPECT_EQ(connection->commit(), VELQOR_NOT_OK);
  EXPECT_EQ(packets(master), onMaster + 1);
  EXPECT_EQ(packets(b), onPrimary);
  EXPECT_NE(std::string(connection->m_error.getErrorText()).find("message type 7"), std::string::npos)
      << connection->m_error.getErrorText();
  EXPECT_EQ(committedRows(), 0);

  // Rollback is not redirected: it goes to the primary.
  ASSERT_EQ(connection->rollback(), VELQOR_OK) << connection->m_error.getErrorText();
  EXPECT_EQ(packets(b), onPrimary + 1);
  EXPECT_EQ(connection->m_transaction.getState(), Transaction::NO_TRANSACTION);
  EXPECT_EQ(committedRows(), 0);
}

INSTANTIATE_TEST_SUITE_P(Distribution, TwoSessionTest, ::testing::Values("STATEMENT", "ALL"));

}  // namespace
