// Where the table writer sends a table, end to end against the test server.
// A force-routed INSERT writes every chunk on its site's session (ports 0 and 1
// of the site pair are the PRIMARY site, 2 and 3 the SECONDARY, site id 2); a
// site that cannot serve it refuses the first chunk before anything is sent or
// counted. An INSERT into a partitioned table goes to the volume of its first
// parameter row; where that volume's join meets the rollback of the
// transaction, the write (and a table read by key) is refused with it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "Interfaces/VELQOR/Connection/ConnectionRequestTestSupport.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "Interfaces/VELQOR/Tables/TarqTypes.hpp"
#include "common/LoopbackPort.hpp"

namespace {

using namespace request_cycle_test;
using Communication::Protocol::SiteType;
using VELQOR::PreparedStatement;

constexpr int kRefusedByRepeatableRead = -10722;

TestServer::Options writerSitePair() {
  TestServer::Options options;
  options.ports = 4;
  options.extraArguments = {"--secondary-ports", "2", "--active-active-version", "1"};
  return options;
}

std::vector<std::int64_t> writtenIds(int count) {
  std::vector<std::int64_t> ids(std::size_t(count > 0 ? count : 0));
  std::iota(ids.begin(), ids.end(), 1);
  return ids;
}

class ItabWriterRoutingTest : public RequestCycleTest {
 protected:
  void TearDown() override {
    statement.reset();
    RequestCycleTest::TearDown();
  }

  // Logs on to the first port and creates the table. Auto-commit: a forced
  // site's session takes no part in the primary session's transaction.
  void open(const TestServer& server, const char* create) {
    ASSERT_EQ(connect(server), VELQOR_OK) << connection->m_error.getErrorText();
    ASSERT_EQ(run(create), VELQOR_OK) << lastError;
    ASSERT_EQ(connection->commit(), VELQOR_OK) << connection->m_error.getErrorText();
    connection->setAutoCommit(true, false);
  }

  // Prepares the INSERT, forced to the site when one is given, and starts its table write.
  void startWrite(const char* sql, const char* site) {
    if (site != nullptr) {
      connection->m_clientInfo.setProperty("FORCE_ROUTE_TO_SITE", site, VELQOR_StringEncodingType::Ascii);
    }
    statement = std::make_unique<PreparedStatement>(*connection);
    ASSERT_EQ(statement->prepare(sql, -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
        << statement->m_error.getErrorText();
    ASSERT_EQ(statement->executeItab(&block, false), VELQOR_OK) << statement->m_error.getErrorText();
    writer = statement->getItabWriter();
    ASSERT_NE(writer, nullptr);
  }

  // The one session the statement was prepared on.
  int preparedOn() const {
    const VELQOR::ParseInfo* info = statement->getParseInfo();
    if (info == nullptr || info->getStatementIDs().size() != 1) return 0;
    return info->getStatementIDs()[0].getConnectionID();
  }

  // Ids first .. first + count - 1 as one chunk; the session that ran its request (0: none).
  VELQOR_Retcode writeChunk(int first, int count, bool completes, int& ranOn) {
    PlxChunkHeader_v0_0 header{};
    header.ROWCNT = std::uint32_t(count);
    header.BOX_COMPL = completes ? 1 : 0;
    header.STR_COMPL = completes ? 1 : 0;
    header.TAB_OFF = sizeof header;
    header.TAB_LEN = 4 * std::uint64_t(count);
    std::memcpy(area.data(), &header, sizeof header);
    for (int k = 0; k < count; ++k) {
      const std::int32_t id = first + k;
      std::memcpy(area.data() + sizeof header + 4 * std::size_t(k), &id, 4);
    }
    connection->m_lastExecuteConnectionId = 0;
    const VELQOR_Retcode rc = writer->write();
    ranOn = connection->m_lastExecuteConnectionId;
    return rc;
  }

  // The ids the table holds, read on the primary session.
  std::vector<std::int64_t> idsOf(const char* table) {
    std::vector<std::int64_t> ids;
    VELQOR::Statement query(*connection);
    const std::string sql = std::string("SELECT ID FROM ") + table + " ORDER BY ID";
    EXPECT_EQ(query.execute(sql.c_str(), -3, VELQOR_StringEncodingType::Ascii, false, false), VELQOR_OK)
        << query.m_error.getErrorText();
    VELQOR::ResultSet* rows = query.getResultSet();
    if (rows == nullptr) return ids;
    while (rows->next() == VELQOR_OK) {
      std::int64_t id = 0;
      std::int64_t length = 0;
      EXPECT_EQ(rows->getRowSet().getObject(1, &id, 8, VELQOR_HOSTTYPE_INT8, &length, true, nullptr, -1, false),
                VELQOR_OK);
      ids.push_back(id);
    }
    return ids;
  }

  const VELQOR::SiteVolumeID* locationOf(int id) const {
    const VELQOR::PhysicalConnection* pc = connection->m_physicalConnections.findConnection(id);
    return pc != nullptr && pc->getLocation() ? &pc->getLocation()->siteVolumeId : nullptr;
  }

  std::uint64_t sent() const { return connection->getCounter(VELQOR::VELQOR_SENDCOUNT); }

  std::vector<unsigned char> area = std::vector<unsigned char>(4096);
  VELQOR_ShmDescriptor memory{0, 0, area.data(), 0, area.size(), 0, 0};
  VELQOR_ItabFieldDescriptor fields[1] = {{0, VELQOR::TYPINT, 0, 4, 0, 0}};
  PlxItabDescriptor_v0_0 descriptor{4, 0, 0, 0, 0, fields, 1, {}};
  ExecuteModifyParamData_v0_0 block{0, 0, &descriptor, &memory};
  ExecuteReadParamData_v0_0 readBlock{0, 0, &descriptor, &memory};
  std::unique_ptr<PreparedStatement> statement;
  VELQOR::ItabWriter* writer = nullptr;
};

// EXECUTE ITAB and INSERT NEXT ITAB both run on the SECONDARY session the
// statement was prepared on; the rows arrive once, and the completing chunk
// counts those of the whole table.
TEST_F(ItabWriterRoutingTest, ForcedInsertWritesEveryChunkOnItsSite) {
  TestServer server(writerSitePair());
  ASSERT_NO_FATAL_FAILURE(open(server, "CREATE TABLE W (ID INTEGER)"));
  ASSERT_NO_FATAL_FAILURE(startWrite("INSERT INTO W VALUES (?)", "2"));
  const int site = preparedOn();
  ASSERT_NE(locationOf(site), nullptr);
  ASSERT_EQ(locationOf(site)->siteType, SiteType::Secondary);

  int ranOn = 0;
  EXPECT_EQ(writeChunk(1, 5, false, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(ranOn, site) << "EXECUTE ITAB";
  EXPECT_EQ(writeChunk(6, 3, true, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(ranOn, site) << "INSERT NEXT ITAB";
  EXPECT_EQ(statement->getRowsAffected(), 8);
  EXPECT_EQ(idsOf("W"), writtenIds(8));
}

// Under REPEATABLE READ the forced site cannot serve the write: the first
// chunk fails with the reason, nothing goes out, not even to the primary.
// Once the site can serve it, the same chunk is written again and counted once.
TEST_F(ItabWriterRoutingTest, RefusedSiteFailsTheFirstChunkAndSendsNothing) {
  TestServer server(writerSitePair());
  ASSERT_NO_FATAL_FAILURE(open(server, "CREATE TABLE W (ID INTEGER)"));
  ASSERT_NO_FATAL_FAILURE(startWrite("INSERT INTO W VALUES (?)", "2"));
  const int site = preparedOn();
  ASSERT_EQ(connection->setTransactionIsolation(2, false, false, true), VELQOR_OK)
      << connection->m_error.getErrorText();

  const std::uint64_t before = sent();
  int ranOn = 0;
  EXPECT_EQ(writeChunk(1, 5, false, ranOn), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), kRefusedByRepeatableRead) << statement->m_error.getErrorText();
  EXPECT_EQ(sent(), before);
  EXPECT_EQ(ranOn, 0);

  ASSERT_EQ(connection->setTransactionIsolation(1, false, false, true), VELQOR_OK)
      << connection->m_error.getErrorText();
  EXPECT_EQ(writeChunk(1, 5, false, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(ranOn, site);
  EXPECT_EQ(writeChunk(6, 3, true, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(ranOn, site);
  EXPECT_EQ(statement->getRowsAffected(), 8);
  EXPECT_EQ(idsOf("W"), writtenIds(8));
}

// A table of four volumes (one port each): the write goes to the volume that
// owns the first parameter row's key, prepared there first.
TEST_F(ItabWriterRoutingTest, PartitionedInsertGoesToTheVolumeOfItsFirstRow) {
  TestServer::Options volumes;
  volumes.ports = 4;
  TestServer server(volumes);
  ASSERT_NO_FATAL_FAILURE(open(server, "CREATE TABLE P (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4"));
  ASSERT_NO_FATAL_FAILURE(startWrite("INSERT INTO P VALUES (?)", nullptr));
  ASSERT_TRUE(statement->getParseInfo()->partingTree().isComplete());
  std::int32_t key = 1;
  auto owner = [](std::int32_t k) {
    const std::string text = std::to_string(k);
    return std::uint32_t(VELQOR::ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 4 + 1);
  };
  while (owner(key) == 1) ++key;
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, VELQOR::Parameter::NoScale, false),
            VELQOR_OK);

  int ranOn = 0;
  ASSERT_EQ(writeChunk(1, 4, false, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_NE(locationOf(ranOn), nullptr);
  EXPECT_EQ(locationOf(ranOn)->volumeId(), owner(key));
  const int volume = ranOn;
  EXPECT_EQ(writeChunk(5, 2, true, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(ranOn, volume);
  EXPECT_EQ(idsOf("P"), writtenIds(6));
}

// The first chunk's statement is prepared anew on the volume it routes to;
// when that PREPARE fails nothing goes out, and the same chunk written again
// is counted once: the completing chunk expects exactly the table's rows.
TEST_F(ItabWriterRoutingTest, ChunkThatNeverWentOutIsCountedOnceWhenWrittenAgain) {
  auto owner = [](std::int32_t k) {
    const std::string text = std::to_string(k);
    return std::uint32_t(VELQOR::ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 4 + 1);
  };
  std::int32_t key = 1;
  while (owner(key) == 1) ++key;
  TestServer::Options volumes;
  volumes.ports = 4;
  // The session of the key's volume refuses its first PREPARE.
  volumes.faults = {"error code=131 text=\"busy\" at=PREPARE port_index=" + std::to_string(owner(key) - 1)};
  TestServer server(volumes);
  ASSERT_NO_FATAL_FAILURE(open(server, "CREATE TABLE Q (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4"));
  ASSERT_NO_FATAL_FAILURE(startWrite("INSERT INTO Q VALUES (?)", nullptr));
  ASSERT_EQ(statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, VELQOR::Parameter::NoScale, false),
            VELQOR_OK);

  int ranOn = 0;
  EXPECT_EQ(writeChunk(1, 4, false, ranOn), VELQOR_NOT_OK);
  EXPECT_EQ(statement->m_error.getErrorCode(), 131) << statement->m_error.getErrorText();
  ASSERT_EQ(writeChunk(1, 4, false, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  ASSERT_EQ(writeChunk(5, 2, true, ranOn), VELQOR_OK) << statement->m_error.getErrorText();
  EXPECT_EQ(statement->getRowsAffected(), 6);
  EXPECT_EQ(idsOf("Q"), writtenIds(6));
}

// A member lost after it wrote (volume 2's session resets right after
// answering its row) rolls the transaction back on the server. A table write,
// or a table read by key, whose first row routes to a volume whose session
// must join the transaction meets that rollback: the first request is refused
// with the server's error (129) and runs nowhere, not in a new transaction on
// another session; nothing of the transaction or the table is ever stored.
TEST_F(ItabWriterRoutingTest, RollbackMetRoutingRefusesTheFirstRequestWithIt) {
  constexpr int RolledBackForALostMember = 129;  // the test server's error
  auto owner = [](std::int32_t k) {
    const std::string text = std::to_string(k);
    return std::uint32_t(VELQOR::ValueHash::getHash(text.data(), static_cast<long long>(text.size())) % 4 + 1);
  };
  auto keyOn = [&](std::uint32_t volume) {
    std::int32_t k = 1;
    while (owner(k) != volume) ++k;
    return k;
  };
  for (const bool read : {false, true}) {
    SCOPED_TRACE(read ? "table read" : "table write");
    TestServer::Options volumes;
    volumes.ports = 4;
    volumes.faults = {"reset_after_reply at=EXECUTE port_index=1"};
    TestServer server(volumes);
    statement.reset();
    environment.releaseConnection(connection);
    connection = environment.getConnection();
    ASSERT_NO_FATAL_FAILURE(open(server, "CREATE TABLE L (ID INTEGER) PARTITION BY HASH (ID) PARTITIONS 4"));
    connection->setAutoCommit(false, false);
    // A row of volume 1 makes the anchor's session the first writer; one of volume 2 joins it.
    for (const std::uint32_t volume : {1u, 2u}) {
      PreparedStatement row(*connection);
      std::int32_t key = keyOn(volume);
      ASSERT_EQ(row.prepare("INSERT INTO L VALUES (?)", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
          << row.m_error.getErrorText();
      ASSERT_EQ(row.bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, VELQOR::Parameter::NoScale, false),
                VELQOR_OK);
      ASSERT_EQ(row.executeBatchSelector(), VELQOR_OK) << row.m_error.getErrorText();
    }
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server.port(1)));

    std::int32_t key = keyOn(3);
    int ranOn = 0;
    VELQOR_Retcode rc = VELQOR_OK;
    if (read) {
      statement = std::make_unique<PreparedStatement>(*connection);
      ASSERT_EQ(statement->prepare("SELECT ID FROM L WHERE ID = ?", -3, VELQOR_StringEncodingType::UTF8), VELQOR_OK)
          << statement->m_error.getErrorText();
      ASSERT_EQ(
          statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, VELQOR::Parameter::NoScale, false),
          VELQOR_OK);
      ASSERT_EQ(statement->executeItab(&readBlock, false), VELQOR_OK) << statement->m_error.getErrorText();
      ASSERT_NE(statement->getItabReader(), nullptr);
      connection->m_lastExecuteConnectionId = 0;
      rc = statement->getItabReader()->read(10);
      ranOn = connection->m_lastExecuteConnectionId;
    } else {
      ASSERT_NO_FATAL_FAILURE(startWrite("INSERT INTO L VALUES (?)", nullptr));
      ASSERT_EQ(
          statement->bindParameter(1, VELQOR_HOSTTYPE_INT4, &key, nullptr, 4, 10, VELQOR::Parameter::NoScale, false),
          VELQOR_OK);
      rc = writeChunk(1, 4, true, ranOn);
    }
    EXPECT_EQ(rc, VELQOR_NOT_OK);
    EXPECT_EQ(statement->m_error.getErrorCode(), RolledBackForALostMember) << statement->m_error.getErrorText();
    EXPECT_EQ(ranOn, 0);
    (void)connection->commit();
    EXPECT_EQ(idsOf("L"), std::vector<std::int64_t>{});
  }
}

}  // namespace
