// A result or a result LOB held on volume 3's session of a four-port server,
// read on inside a write transaction that session is no member of: the read
// first joins it (an XA JOIN), and the join meets the session's loss (the
// server reset it right after the reply that made the object). The join then
// opens a new session of the volume, which never had the cursor or the LOB:
// the read must say its session is gone (-10516) and send nothing there, and
// the connection works on.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace held_join_meets_loss {

using qesa::test::errorText;
using qesa::test::keyOn;
using qesa::test::numberOf;
using qesa::test::TestServer;

constexpr int Rows = 200;             // of the key the result reads; the first chunk holds 32
constexpr int FirstChunk = 32;        // rows the execute's reply brings
constexpr int LobBytes = 200000;      // read by READLOB beyond what the row brings
constexpr int ResultSessionPort = 2;  // volume 3: where the held objects live
constexpr int32_t Gone = -10516;      // the object's session was dropped

struct Case {
  const char* name;
  bool lob;          // a result LOB, else a forward result
  bool lastExecute;  // PRIMARYCONNECTION=LASTEXECUTE, else the default
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HeldJoinMeetsLossTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    TestServer::Options options;
    options.ports = 4;
    // The second session of the port (the setup's is the first), right after
    // the reply that made the object: the query's, or the LOB's first read.
    options.faults = {std::string("reset_after_reply at=") + (GetParam().lob ? "READLOB" : "EXECUTE") +
                      " session=2 port_index=" + std::to_string(ResultSessionPort)};
    server = std::make_unique<TestServer>(options);
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(connection, connectString()));
    qesa::test::runSql(connection,
                       "CREATE TABLE QT (ID INTEGER, V INTEGER, B BLOB) PARTITION BY HASH (ID) PARTITIONS 4");
    std::string values;
    for (int i = 0; i < Rows; ++i) {
      values += (i != 0 ? ", (" : "(") + std::to_string(rowsKey) + ", " + std::to_string(i) + ", NULL)";
    }
    qesa::test::runSql(connection, ("INSERT INTO QT VALUES " + values).c_str());
    // Routed: the first session of volume 3's port.
    kintar_stmt* blobInsert = prepareWithKey("INSERT INTO QT (ID, V, B) VALUES (?, 0, ?)");
    ASSERT_NE(blobInsert, nullptr);
    int64_t blobLength = LobBytes;
    kintar_bind_data blob =
        qesa::test::binding(KINTAR_PARAM_IN, A_BINARY, lob.data(), lob.size(), &blobLength, nullptr);
    ASSERT_EQ(kintar_bind_param(blobInsert, 1, &blob), 1) << errorText(connection);
    key = lobKey;
    ASSERT_EQ(kintar_execute(blobInsert), 1) << errorText(connection);
    ASSERT_EQ(kintar_commit(connection), 1) << errorText(connection);
    kintar_free_stmt(blobInsert);
    // The case's connection: new sessions, volume 3's the one the server resets.
    ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
    const std::string properties = GetParam().lastExecute ? ";PRIMARYCONNECTION=LASTEXECUTE" : "";
    ASSERT_EQ(kintar_connect(connection, (connectString() + properties).c_str()), 1) << errorText(connection);
    ASSERT_EQ(kintar_set_autocommit(connection, 0), 1) << errorText(connection);
  }

  void TearDown() override {
    if (held != nullptr) kintar_free_stmt(held);
    if (insert != nullptr) kintar_free_stmt(insert);
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  // A prepared statement whose first parameter is bound to key.
  kintar_stmt* prepareWithKey(const char* sql) {
    kintar_stmt* statement = kintar_prepare(connection, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    if (statement == nullptr) return nullptr;
    kintar_bind_data data = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &keyLength, &notNull);
    EXPECT_EQ(kintar_bind_param(statement, 0, &data), 1) << errorText(connection);
    return statement;
  }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  kintar_stmt* held = nullptr;
  kintar_stmt* insert = nullptr;
  const int32_t rowsKey = keyOn(3);
  const int32_t lobKey = keyOn(3, rowsKey);
  int32_t key = 0;
  int64_t keyLength = sizeof(int32_t);
  int32_t notNull = 0;
  std::string lob = [] {
    std::string bytes(size_t(LobBytes), '\0');
    for (int i = 0; i < LobBytes; ++i) bytes[size_t(i)] = char(i * 7 % 251);
    return bytes;
  }();
  char piece[4096] = {};
};

// FAILS on the old code: the join's new session got the FETCH or READLOB of a
// cursor or LOB it never had.
TEST_P(HeldJoinMeetsLossTest, ReadsWhatItHoldsThenSaysItsSessionIsGone) {
  const Case& c = GetParam();
  held = prepareWithKey(c.lob ? "SELECT B FROM QT WHERE ID = ?" : "SELECT V FROM QT WHERE ID = ?");
  ASSERT_NE(held, nullptr);
  key = c.lob ? lobKey : rowsKey;
  ASSERT_EQ(kintar_execute(held), 1) << errorText(connection);
  ASSERT_EQ(kintar_fetch_next(held), 1) << errorText(connection);
  std::string readSoFar;
  if (c.lob) {
    ASSERT_EQ(kintar_get_data(held, 0, 0, piece, 100), 100) << errorText(connection);
    readSoFar.assign(piece, 100);
  }
  ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(ResultSessionPort)));

  // A routed write of volume 2: a write transaction without volume 3's session.
  insert = prepareWithKey("INSERT INTO QT (ID, V) VALUES (?, -1)");
  ASSERT_NE(insert, nullptr);
  key = keyOn(2, 1000);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(connection);

  int32_t code = 0;
  if (c.lob) {
    for (int guard = 0; guard < 1000; ++guard) {
      const int n = kintar_get_data(held, 0, readSoFar.size(), piece, sizeof piece);
      if (n < 0) {
        code = kintar_error(connection, nullptr, 0);
        break;
      }
      readSoFar.append(piece, size_t(n));
    }
    // What the row brought was read, and no more.
    EXPECT_LT(readSoFar.size(), size_t(LobBytes));
    EXPECT_EQ(readSoFar, lob.substr(0, readSoFar.size()));
  } else {
    int fetched = 1;
    kintar_data_value value{};
    bool inOrder = true;
    while (kintar_fetch_next(held) == 1) {
      inOrder = inOrder && kintar_get_column(held, 0, &value) == 1 && qesa::test::integerOf(value) == fetched;
      ++fetched;
    }
    code = kintar_error(connection, nullptr, 0);
    EXPECT_EQ(fetched, FirstChunk);
    EXPECT_TRUE(inOrder);
  }
  EXPECT_EQ(code, Gone) << errorText(connection);

  // The connection works on, its write transaction included.
  EXPECT_EQ(numberOf(connection, "SELECT COUNT(*) FROM DUMMY"), 1) << errorText(connection);
  EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  EXPECT_EQ(numberOf(connection, ("SELECT COUNT(*) FROM QT WHERE ID = " + std::to_string(rowsKey)).c_str()), Rows)
      << errorText(connection);
}

INSTANTIATE_TEST_SUITE_P(Objects, HeldJoinMeetsLossTest,
                         ::testing::Values(Case{"Forward", false, false}, Case{"ForwardLastExecute", false, true},
                                           Case{"ResultLOB", true, false}, Case{"ResultLOBLastExecute", true, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace held_join_meets_loss
