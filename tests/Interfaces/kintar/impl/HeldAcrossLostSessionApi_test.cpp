// Results, LOBs and streams held across the loss of a session on a four-port
// server: a forward and a scrollable result, a result LOB, a procedure's
// output LOB, data at execute and the second result of a multi-result query,
// each made before the loss and read on after it. The loss is that of the
// object's own session (the server resets it right after the reply that made
// the object; a request in between finds it gone, or the object's own next
// read does), or that of the anchor in a routed transaction that then commits
// or rolls back (its end closes every session). Read on, such an object
// delivers what it holds and then says why it cannot go on: the read that met
// the loss with the loss (-10807), a read after it with -10516 (its session
// is gone), a closed result with -10500, what a rollback ended with its own
// error. Never -10821 while the server is up, and every later call works: the
// next one connects again where it has to, and the object's statement runs
// again.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/impl/LostSession.hpp"
#include "Interfaces/kintar/impl/VolumeOfKey.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/LoopbackPort.hpp"
#include "common/TestServer.hpp"

namespace held_across_lost_session {

using qesa::test::errorText;
using qesa::test::integerOf;
using qesa::test::keyOn;
using qesa::test::numberOf;
using qesa::test::TestServer;
using qesa::test::volumeOfKey;

constexpr int Rows = 200;             // of the key the results read; the first chunk holds 32
constexpr int ValueBytes = 5000;      // of a VARBINARY value given at execute
constexpr int LobBytes = 200000;      // read by READLOB beyond the first 1024 bytes
constexpr int ResultSessionPort = 2;  // volume 3: where the routed objects live

constexpr int32_t Lost = -10807;           // the read met the loss
constexpr int32_t Gone = -10516;           // its session was dropped
constexpr int32_t Closed = -10500;         // the result closed with an earlier failed fetch
constexpr int32_t LOBEnded = -10318;       // the rollback ended the statement's LOB
constexpr int32_t NoDataAwaited = -10201;  // the exchange of data at execute ended

char lobByte(int i) { return char(i * 7 % 251); }

// LOBAtExecute: its row's EXECUTE goes with the first piece, WRITELOBs carry
// the rest; ValueAtExecute: the EXECUTE goes once the last piece is in.
enum class Held { Forward, Scrollable, ResultLOB, OutputLOB, LOBAtExecute, ValueAtExecute, SecondResult };
enum class Loss {
  OwnSession,      // reset after the reply that made the object; a request in between finds it gone
  ReadMeetsIt,     // ... and the object's own next read meets the reset
  AnchorCommit,    // the anchor lost in a routed transaction that then commits
  AnchorRollback,  // ... that then rolls back
};

bool ownLoss(Loss loss) { return loss == Loss::OwnSession || loss == Loss::ReadMeetsIt; }
// Routed to volume 3's session; the others run on the primary.
bool routed(Held held) { return held == Held::Forward || held == Held::Scrollable || held == Held::ResultLOB; }

struct Case {
  std::string name;
  Held held;
  Loss loss;
  bool lastExecute;  // PRIMARYCONNECTION=LASTEXECUTE, else the default
  bool autocommit;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// What the first read after the loss answers, and a read after that.
struct Answers {
  int32_t first;
  int32_t again;
};

Answers expected(const Case& c) {
  const bool result = c.held == Held::Forward || c.held == Held::SecondResult;
  // A failed fetch closes a forward result; a failed piece ends data at execute.
  const bool atExecute = c.held == Held::LOBAtExecute || c.held == Held::ValueAtExecute;
  const int32_t again = result ? Closed : atExecute ? NoDataAwaited : Gone;
  if (c.loss == Loss::AnchorRollback && c.held == Held::OutputLOB) return {LOBEnded, LOBEnded};
  if (c.loss == Loss::AnchorRollback && atExecute) return {NoDataAwaited, NoDataAwaited};
  return {c.loss == Loss::ReadMeetsIt ? Lost : Gone, again};
}

class HeldAcrossLostSessionTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    TestServer::Options options;
    options.ports = 4;
    options.extraArguments = {"--scrollable"};
    if (ownLoss(c.loss) && routed(c.held)) {
      // The second session of the port: the setup's is the first, the ones
      // that replace it serve as usual.
      options.faults = {"reset_after_reply at=EXECUTE session=2 port_index=" + std::to_string(ResultSessionPort)};
    }
    server = std::make_unique<TestServer>(options);
    ASSERT_NO_FATAL_FAILURE(qesa::test::connectWithoutAutocommit(connection, connectString()));
    qesa::test::runSql(
        connection,
        "CREATE TABLE QT (ID INTEGER, V INTEGER, B BLOB, VB VARBINARY(5000)) PARTITION BY HASH (ID) PARTITIONS 4");
    std::string values;
    for (int i = 0; i < Rows; ++i) {
      values += (i != 0 ? ", (" : "(") + std::to_string(rowsKey) + ", " + std::to_string(i) + ", NULL, NULL)";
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
    statements.clear();
    // The case's connection: new sessions, nothing of the setup in their books.
    ASSERT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
    std::string properties = c.lastExecute ? ";PRIMARYCONNECTION=LASTEXECUTE" : "";
    if (c.held == Held::Scrollable) properties += ";SCROLLABLERESULT=1";
    ASSERT_EQ(kintar_connect(connection, (connectString() + properties).c_str()), 1) << errorText(connection);
    ASSERT_EQ(kintar_set_autocommit(connection, c.autocommit ? 1 : 0), 1) << errorText(connection);
  }

  void TearDown() override {
    for (kintar_stmt* statement : statements) kintar_free_stmt(statement);
    if (connection != nullptr) qesa::test::disconnectTestUser(connection);
  }

  std::string connectString() const {
    return "SERVERNODE=127.0.0.1:" + std::to_string(server->port()) + ";UID=TESTUSER;PWD=Test1234";
  }

  kintar_stmt* keep(kintar_stmt* statement) {
    if (statement != nullptr) statements.push_back(statement);
    return statement;
  }

  // A prepared statement whose first parameter is bound to key.
  kintar_stmt* prepareWithKey(const char* sql) {
    kintar_stmt* statement = keep(kintar_prepare(connection, sql));
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(connection);
    if (statement == nullptr) return nullptr;
    kintar_bind_data data = qesa::test::binding(KINTAR_PARAM_IN, A_VAL32, &key, sizeof key, &keyLength, &notNull);
    EXPECT_EQ(kintar_bind_param(statement, 0, &data), 1) << errorText(connection);
    return statement;
  }

  // The anchor is reset right after it answered the PREPARE of the insert;
  // rows of volumes 2, 1 and 4 then open a routed transaction without it.
  void loseAnchorInATransaction() {
    qesa::test::runSql(connection, "SET QESA FAULT 'reset_after_reply at=PREPARE'");
    kintar_stmt* insert = prepareWithKey("INSERT INTO QT (ID, V) VALUES (?, -1)");
    ASSERT_NE(insert, nullptr);
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(0)));
    for (const int32_t k : {keyOn(2, 1000), keyOn(1, 1000), keyOn(4, 1000)}) {
      key = k;
      EXPECT_EQ(kintar_execute(insert), 1) << k << ": " << errorText(connection);
    }
  }

  // The object of the case, made and read a little. readFirst: a LOB's first
  // piece is read (a read that would meet the loss is not).
  void make(bool readFirst) {
    const Case& c = GetParam();
    switch (c.held) {
      case Held::Forward:
      case Held::Scrollable:
      case Held::ResultLOB: {
        const bool lobColumn = c.held == Held::ResultLOB;
        if (held == nullptr)
          held = prepareWithKey(lobColumn ? "SELECT B FROM QT WHERE ID = ?" : "SELECT V FROM QT WHERE ID = ?");
        ASSERT_NE(held, nullptr);
        key = lobColumn ? lobKey : rowsKey;
        ASSERT_EQ(kintar_execute(held), 1) << errorText(connection);
        ASSERT_EQ(kintar_fetch_next(held), 1) << errorText(connection);
        fetched = 1;
        readSoFar.clear();
        if (lobColumn && readFirst) ASSERT_NO_FATAL_FAILURE(readFirstPiece());
        return;
      }
      case Held::OutputLOB:
        if (held == nullptr) {
          held =
              keep(kintar_prepare(connection, ("CALL QESA_LOB_OUT(" + std::to_string(LobBytes) + ", ?, ?)").c_str()));
          ASSERT_NE(held, nullptr) << errorText(connection);
          kintar_bind_data blob =
              qesa::test::binding(KINTAR_PARAM_OUT, A_BINARY, nullptr, 0, &outLengths[0], &outNulls[0]);
          kintar_bind_data nclob =
              qesa::test::binding(KINTAR_PARAM_OUT, A_STRING, nullptr, 0, &outLengths[1], &outNulls[1]);
          ASSERT_EQ(kintar_bind_param(held, 0, &blob), 1) << errorText(connection);
          ASSERT_EQ(kintar_bind_param(held, 1, &nclob), 1) << errorText(connection);
        }
        ASSERT_EQ(kintar_execute(held), 1) << errorText(connection);
        readSoFar.clear();
        if (readFirst) ASSERT_NO_FATAL_FAILURE(readFirstPiece());
        return;
      case Held::LOBAtExecute:
      case Held::ValueAtExecute: {
        const bool lobColumn = c.held == Held::LOBAtExecute;
        if (held == nullptr) {
          held = prepareWithKey(lobColumn ? "INSERT INTO QT (ID, V, B) VALUES (?, 7, ?)"
                                          : "INSERT INTO QT (ID, V, VB) VALUES (?, 7, ?)");
        }
        ASSERT_NE(held, nullptr);
        key = keyOn(3, 2000);
        atExecuteLength = lobColumn ? LobBytes : ValueBytes;
        kintar_bind_data value = qesa::test::binding(KINTAR_PARAM_IN, A_BINARY, nullptr, 0, &atExecuteLength, nullptr);
        ASSERT_EQ(kintar_bind_param(held, 1, &value), 1) << errorText(connection);
        ASSERT_EQ(kintar_execute(held), 1) << errorText(connection);
        ASSERT_EQ(kintar_send_param_data(held, 1, lob.data(), 100), 1) << errorText(connection);
        // Nothing of the value went yet: the anchor's reset follows a request between the pieces.
        if (!lobColumn && !readFirst) EXPECT_EQ(kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY"), 1);
        return;
      }
      case Held::SecondResult: {
        const std::string query = "SELECT V FROM QT WHERE ID = " + std::to_string(rowsKey);
        if (held != nullptr) kintar_free_stmt(held);
        held = kintar_execute_direct(connection, (query + "; " + query).c_str());
        ASSERT_NE(held, nullptr) << errorText(connection);
        ASSERT_EQ(kintar_fetch_next(held), 1) << errorText(connection);
        fetched = 0;
        onSecond = false;
        // The move closes the first result on the server: a request that would meet the loss.
        if (readFirst) {
          ASSERT_EQ(kintar_get_next_result(held), 1) << errorText(connection);
          onSecond = true;
        }
        return;
      }
    }
  }

  void readFirstPiece() {
    const bool column = GetParam().held == Held::ResultLOB;
    const int n = column ? kintar_get_data(held, 0, 0, piece, 100) : kintar_get_param_data(held, 0, 0, piece, 100);
    ASSERT_EQ(n, 100) << errorText(connection);
    readSoFar.assign(piece, 100);
  }

  // The loss of the case, after the object was made.
  void lose() {
    const Case& c = GetParam();
    if (!ownLoss(c.loss)) {
      ASSERT_EQ(c.loss == Loss::AnchorCommit ? kintar_commit(connection) : kintar_rollback(connection), 1)
          << errorText(connection);
      return;
    }
    // The reset has arrived.
    ASSERT_TRUE(qesa::test::awaitPeerEnd(server->port(routed(c.held) ? ResultSessionPort : 0)));
    if (c.loss == Loss::ReadMeetsIt) return;
    if (routed(c.held)) {
      // A query of the same volume: the secondary fallback removes the session.
      kintar_stmt* other = prepareWithKey("SELECT COUNT(*) FROM QT WHERE ID = ?");
      ASSERT_NE(other, nullptr);
      key = rowsKey;
      (void)kintar_execute(other);
    } else {
      (void)kintar_execute_immediate(connection, "SELECT 1 FROM DUMMY");
    }
  }

  // Reads the object on: 0 when the rest of it came, else the error code of
  // the call that failed.
  int32_t readOn() {
    switch (GetParam().held) {
      case Held::Forward:
      case Held::SecondResult:
        if (GetParam().held == Held::SecondResult && !onSecond) {
          if (kintar_get_next_result(held) != 1) return failure();
          onSecond = true;
        }
        while (kintar_fetch_next(held) == 1) ++fetched;
        if (kintar_error(connection, nullptr, 0) != 100) return failure();
        return fetched == Rows ? 0 : -1;
      case Held::Scrollable: {
        if (kintar_fetch_absolute(held, 150) != 1) return failure();
        kintar_data_value value{};
        return kintar_get_column(held, 0, &value) == 1 && integerOf(value) == 149 ? 0 : -1;
      }
      case Held::ResultLOB:
      case Held::OutputLOB: {
        const bool column = GetParam().held == Held::ResultLOB;
        for (int guard = 0; guard < 1000; ++guard) {
          const int n = column ? kintar_get_data(held, 0, readSoFar.size(), piece, sizeof piece)
                               : kintar_get_param_data(held, 0, readSoFar.size(), piece, sizeof piece);
          if (n < 0) break;
          readSoFar.append(piece, size_t(n));
        }
        if (readSoFar.size() != size_t(LobBytes)) return failure();
        return readSoFar == lob ? 0 : -1;
      }
      case Held::LOBAtExecute:
      case Held::ValueAtExecute:
        if (kintar_send_param_data(held, 1, lob.data() + 100, size_t(atExecuteLength) - 100) != 1) return failure();
        return 0;
    }
    return -1;
  }

  // The code of a failed call: never 0, which would hide why it failed.
  int32_t failure() {
    const int32_t code = kintar_error(connection, nullptr, 0);
    EXPECT_NE(code, 0) << "a call failed without saying why: " << errorText(connection);
    return code == 0 ? -1 : code;
  }

  std::unique_ptr<TestServer> server;
  kintar_connection* connection = nullptr;
  std::vector<kintar_stmt*> statements;
  kintar_stmt* held = nullptr;
  const int32_t rowsKey = keyOn(3);
  const int32_t lobKey = keyOn(3, rowsKey);
  int32_t key = 0;
  int64_t keyLength = sizeof(int32_t);
  int32_t notNull = 0;
  int64_t outLengths[2] = {};
  int32_t outNulls[2] = {};
  int64_t atExecuteLength = LobBytes;
  int fetched = 0;
  bool onSecond = false;  // a multi-result query's second result is the current one
  std::string readSoFar;
  std::string lob = [] {
    std::string bytes(size_t(LobBytes), '\0');
    for (int i = 0; i < LobBytes; ++i) bytes[size_t(i)] = lobByte(i);
    return bytes;
  }();
  char piece[4096] = {};
};

// FAILS on the old code: the read went to the lost session, made it the
// transaction's primary and answered -10821, as did every later call (a
// session's LOB read -10908, an output LOB after the rollback failed with
// code 0, data at execute -10821).
TEST_P(HeldAcrossLostSessionTest, ReadsOnOrSaysWhyAndTheNextCallsWork) {
  const Case& c = GetParam();
  if (!ownLoss(c.loss)) ASSERT_NO_FATAL_FAILURE(loseAnchorInATransaction());
  if (ownLoss(c.loss) && !routed(c.held)) {
    // On the primary, the anchor: reset right after the reply that makes the object.
    const bool direct = c.held == Held::SecondResult || c.held == Held::ValueAtExecute;
    qesa::test::runSql(connection, direct ? "SET QESA FAULT 'reset_after_reply at=EXECUTEDIRECT'"
                                          : "SET QESA FAULT 'reset_after_reply at=EXECUTE'");
  }
  ASSERT_NO_FATAL_FAILURE(make(!ownLoss(c.loss)));
  ASSERT_NO_FATAL_FAILURE(lose());

  const Answers answers = expected(c);
  const int32_t first = readOn();
  EXPECT_EQ(first, answers.first) << errorText(connection);
  const int32_t again = readOn();
  EXPECT_EQ(again, answers.again) << errorText(connection);

  // Every later call works, the object's statement made again included.
  EXPECT_EQ(numberOf(connection, "SELECT COUNT(*) FROM DUMMY"), 1) << errorText(connection);
  ASSERT_NO_FATAL_FAILURE(make(true));
  EXPECT_EQ(readOn(), 0) << errorText(connection);
  if (!c.autocommit) {
    EXPECT_EQ(kintar_commit(connection), 1) << errorText(connection);
  }
  EXPECT_EQ(kintar_disconnect(connection), 1) << errorText(connection);
}

std::vector<Case> cases() {
  struct Named {
    Held held;
    const char* name;
  };
  static const Named helds[] = {{Held::Forward, "Forward"},           {Held::Scrollable, "Scrollable"},
                                {Held::ResultLOB, "ResultLOB"},       {Held::OutputLOB, "OutputLOB"},
                                {Held::LOBAtExecute, "LOBAtExecute"}, {Held::ValueAtExecute, "ValueAtExecute"},
                                {Held::SecondResult, "SecondResult"}};
  std::vector<Case> all;
  for (const Named& h : helds) {
    for (const bool lastExecute : {false, true}) {
      const std::string policy = lastExecute ? "LastExecute" : "Anchor";
      for (const bool autocommit : {false, true}) {
        const std::string mode = autocommit ? "Autocommit" : "";
        all.push_back(Case{h.name + std::string("OwnSession") + mode + policy, h.held, Loss::OwnSession, lastExecute,
                           autocommit});
      }
      all.push_back(Case{h.name + std::string("ReadMeetsIt") + policy, h.held, Loss::ReadMeetsIt, lastExecute, false});
      all.push_back(
          Case{h.name + std::string("AnchorCommit") + policy, h.held, Loss::AnchorCommit, lastExecute, false});
      all.push_back(
          Case{h.name + std::string("AnchorRollback") + policy, h.held, Loss::AnchorRollback, lastExecute, false});
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Objects, HeldAcrossLostSessionTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace held_across_lost_session
