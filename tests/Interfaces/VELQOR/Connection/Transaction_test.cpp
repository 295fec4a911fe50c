/*
 * Drives the transaction bookkeeping through its event calls and checks which connections become
 * readers, writers or write candidates, which errors are raised and what survives the end of a
 * transaction. A fake owning connection supplies the policy inputs and logs requested primary
 * changes; it points back at its transaction, and that link must be set before an end that may
 * choose a new primary. The later tests exercise the transaction token alone, counting live blocks
 * in tracking allocators to show who owns its bytes.
 */
#include "Interfaces/VELQOR/Connection/Transaction.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Trace/TraceTestSupport.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/TransactionConnection.hpp"
#include "common/GlobalAllocator.hpp"
#include "mio/base/impl/container_test_support.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/sstream.hpp"

using namespace VELQOR;
using containertest::TrackingAllocator;

namespace {

using qesa::test::alloc;

// The owning connection as the bookkeeping sees it: the policy inputs, and
// the installation of a primary that the real connection also signals.
class OwnerConnection : public TransactionConnection {
 public:
  int getPrimaryConnectionPolicy() const override { return policy; }
  int getLastExecuteConnectionId() const override { return lastExecute; }
  int getAnchorConnectionId() const override { return anchor; }
  // Logs the request before deciding, so updates also shows requests that change nothing: with
  // primary 3 and anchor 3 the log still gains a 3. False means id was the primary already. The
  // transaction pointer is dereferenced and must be set by then.
  bool updatePrimaryConnection(int id) override {
    updates.push_back(id);
    if (transaction->getPrimaryConnection() == id) return false;
    transaction->setPrimaryConnection(id);
    return true;
  }
  Tracer* getTracer() const override { return tracer; }

  int policy = ANCHOR;
  // Zero stands for no connection in both fields. Under LASTEXECUTE a zero here falls back to the
  // anchor, and under ANCHOR a zero anchor requests no update at all.
  int lastExecute = 0;
  int anchor = 0;
  Tracer* tracer = nullptr;
  Transaction* transaction = nullptr;
  std::vector<int> updates;
};

class TransactionTest : public ::testing::Test {
 protected:
  // Closes the loop between the two members: txn receives the owner's address in its initializer,
  // and the owner learns about txn here.
  TransactionTest() { owner.transaction = &txn; }

  // Probes the connection numbers 1 to 12 and returns those the predicate accepts, in ascending
  // order. Tests have to stay within that range, since a member numbered 13 would go unnoticed.
  static std::vector<int> ids(const std::function<bool(int)>& isIn) {
    std::vector<int> out;
    for (int id = 1; id <= 12; ++id) {
      if (isIn(id)) out.push_back(id);
    }
    return out;
  }
  std::vector<int> readMembers() const {
    return ids([&](int id) { return txn.isReadTransactionParticipant(id); });
  }
  std::vector<int> writeMembers() const {
    return ids([&](int id) { return txn.isWriteTransactionParticipant(id); });
  }
  std::vector<int> candidates() const {
    return ids([&](int id) { return txn.isWriteTransactionCandidate(id); });
  }
  std::string printed() const {
    mion::ostringstream os(alloc());
    os << txn;
    const auto text = os.str();
    return std::string(text.data(), text.size());
  }
  // Primary 3 with a token: ready for write joins.
  void distributedWrite() {
    // The order matters: starting a write from a connection that is not the primary raises 200501,
    // and setting a token without a primary raises 200503.
    txn.setPrimaryConnection(3);
    txn.onWriteTransactionStarted(3);
    static const unsigned char token[] = {1, 2, 3};
    txn.setToken(3, token, sizeof token);
  }

  OwnerConnection owner;
  Transaction txn{&owner, alloc()};
};

// Runs op and answers the error number it raised (0 when none).
int errorOf(const std::function<void()>& op, std::string* text = nullptr) {
  // Only mion::exception is turned into a number; an exception of another type passes through and
  // fails the test. The text is written only when an error was raised, so a caller's string stays
  // as it was otherwise.
  try {
    op();
  } catch (const mion::exception& e) {
    if (text != nullptr) {
      const auto what = e.what(alloc());
      *text = std::string(what.c_str(), what.size());
    }
    return e.error_no();
  }
  return 0;
}

// What counts for the joins is that a token is present; none of the cases looks at its bytes.
constexpr unsigned char TOKEN[] = {0xAB, 0xCD};

// One row of the transition table. setup brings a fresh transaction to its starting point, and op
// is the single call whose error number is compared, 0 meaning none. The remaining fields give the
// outcome: state 0 is no transaction, 1 read and 2 write. Where an error is expected, they repeat
// what setup left behind.
struct TransitionCase {
  const char* name;
  std::function<void(Transaction&)> setup;
  std::function<void(Transaction&)> op;
  int error;
  int state;
  std::vector<int> read;
  std::vector<int> write;
  std::vector<int> candidates;
};

// The setups build on one another. The primary comes first, because a transaction started without
// one is refused with 200501.
void primary3(Transaction& t) { t.setPrimaryConnection(3); }
void read3(Transaction& t) {
  primary3(t);
  t.onReadTransactionStarted(3);
}
void readWithToken(Transaction& t) {
  read3(t);
  t.setToken(3, TOKEN, sizeof TOKEN);
}
void write3(Transaction& t) {
  primary3(t);
  t.onWriteTransactionStarted(3);
}
// The token has to be in place before 7 joins, or the join raises 200504.
void write3And7(Transaction& t) {
  write3(t);
  t.setToken(3, TOKEN, sizeof TOKEN);
  t.onJoinToWriteTransaction(7);
}

// Opening a transaction, or turning a read into a write, is reserved for the primary; others get
// 200501. Joining needs an open transaction, else 200502, and joining for write also needs a
// token, else 200504. Once membership is what counts, a stranger gets 200505.
TEST_F(TransactionTest, StateTransitionsFollowTheRulesAndAFailedCallChangesNothing) {
  const std::vector<TransitionCase> cases = {
      // Read transaction started.
      {"read by primary", primary3, [](Transaction& t) { t.onReadTransactionStarted(3); }, 0, 1, {3}, {}, {}},
      {"read by other", primary3, [](Transaction& t) { t.onReadTransactionStarted(5); }, 200501, 0, {}, {}, {}},
      {"read without primary",
       [](Transaction&) {},
       [](Transaction& t) { t.onReadTransactionStarted(3); },
       200501,
       0,
       {},
       {},
       {}},
      {"read again by joined member",
       [](Transaction& t) {
         // 4 did not start the transaction, but as a joined reader it may report the read again,
         // which changes nothing.
         read3(t);
         t.onJoinToReadTransaction(4);
       },
       [](Transaction& t) { t.onReadTransactionStarted(4); },
       0,
       1,
       {3, 4},
       {},
       {}},
      {"read by stranger in open transaction",
       read3,
       [](Transaction& t) { t.onReadTransactionStarted(9); },
       200505,
       1,
       {3},
       {},
       {}},
      {"read by write candidate",
       [](Transaction& t) {
         // A candidate passes the member check without becoming a reader: 6 stays in the
         // candidates alone.
         readWithToken(t);
         t.onImplicitJoinToWriteTransaction(6);
       },
       [](Transaction& t) { t.onReadTransactionStarted(6); },
       0,
       1,
       {3},
       {},
       {6}},
      {"read by hint-routed in open transaction",
       [](Transaction& t) {
         // Hint routing lets 8 through the check that stops the stranger 9 above, yet 8 is not
         // entered among the readers.
         read3(t);
         t.addHintRoutedConnection(8);
       },
       [](Transaction& t) { t.onReadTransactionStarted(8); },
       0,
       1,
       {3},
       {},
       {}},
      {"read reply in write transaction",
       write3,
       [](Transaction& t) { t.onReadTransactionStarted(3); },
       0,
       2,
       {},
       {3},
       {}},
      // Write transaction started.
      {"write from none", primary3, [](Transaction& t) { t.onWriteTransactionStarted(3); }, 0, 2, {}, {3}, {}},
      {"write from none by other",
       primary3,
       [](Transaction& t) { t.onWriteTransactionStarted(5); },
       200501,
       0,
       {},
       {},
       {}},
      {"write moves primary out of the readers",
       [](Transaction& t) {
         // Just the primary changes sides: readers {3, 4} become readers {4} and writers {3}.
         read3(t);
         t.onJoinToReadTransaction(4);
       },
       [](Transaction& t) { t.onWriteTransactionStarted(3); },
       0,
       2,
       {4},
       {3},
       {}},
      {"write from read by joined reader",
       [](Transaction& t) {
         // Having joined as a reader does not entitle 4 to turn the transaction into a write. The
         // state and both sets stay as they were.
         read3(t);
         t.onJoinToReadTransaction(4);
       },
       [](Transaction& t) { t.onWriteTransactionStarted(4); },
       200501,
       1,
       {3, 4},
       {},
       {}},
      {"write again by single writer",
       write3,
       [](Transaction& t) { t.onWriteTransactionStarted(3); },
       0,
       2,
       {},
       {3},
       {}},
      {"write by other beside single writer",
       write3,
       [](Transaction& t) { t.onWriteTransactionStarted(7); },
       200501,
       2,
       {},
       {3},
       {}},
      {"single writer without primary",
       [](Transaction& t) {
         // Beside a single writer the missing primary is noticed before the caller is compared
         // with it, so even writer 3 gets 200503 rather than 200501.
         write3(t);
         t.setPrimaryConnection(0);
       },
       [](Transaction& t) { t.onWriteTransactionStarted(3); },
       200503,
       2,
       {},
       {3},
       {}},
      {"write by second writer",
       write3And7,
       [](Transaction& t) { t.onWriteTransactionStarted(7); },
       0,
       2,
       {},
       {3, 7},
       {}},
      {"write by non-writer beside two",
       write3And7,
       [](Transaction& t) { t.onWriteTransactionStarted(9); },
       200505,
       2,
       {},
       {3, 7},
       {}},
      {"write by hint-routed beside two",
       [](Transaction& t) {
         // With two writers the check is for membership instead of for the starter. 9 was refused
         // with 200505 in the row above; hint-routed it passes, but it is still not added to the
         // writers.
         write3And7(t);
         t.addHintRoutedConnection(9);
       },
       [](Transaction& t) { t.onWriteTransactionStarted(9); },
       0,
       2,
       {},
       {3, 7},
       {}},
      // Switch of the primary to writing.
      {"switch from none", primary3, [](Transaction& t) { t.switchToWriteTransaction(3); }, 0, 2, {}, {3}, {}},
      {"switch from read",
       [](Transaction& t) {
         // The explicit switch moves the members exactly as a write start by the primary does: 3
         // leaves the readers and 4 remains one.
         read3(t);
         t.onJoinToReadTransaction(4);
       },
       [](Transaction& t) { t.switchToWriteTransaction(3); },
       0,
       2,
       {4},
       {3},
       {}},
      {"switch by other", read3, [](Transaction& t) { t.switchToWriteTransaction(4); }, 200501, 1, {3}, {}, {}},
      // Joins.
      {"read join without transaction",
       primary3,
       [](Transaction& t) { t.onJoinToReadTransaction(4); },
       200502,
       0,
       {},
       {},
       {}},
      {"read join", read3, [](Transaction& t) { t.onJoinToReadTransaction(4); }, 0, 1, {3, 4}, {}, {}},
      {"write join without transaction",
       primary3,
       [](Transaction& t) { t.onJoinToWriteTransaction(4); },
       200502,
       0,
       {},
       {},
       {}},
      {"write join without token",
       read3,
       [](Transaction& t) { t.onJoinToWriteTransaction(4); },
       200504,
       1,
       {3},
       {},
       {}},
      {"write join moves reader and drops candidate",
       [](Transaction& t) {
         // The write join takes 4 out of both the readers and the candidates, while candidate 6 is
         // untouched. The state stays 1 although there is now a writer, because a join does not
         // turn the transaction itself into a write.
         readWithToken(t);
         t.onJoinToReadTransaction(4);
         t.onImplicitJoinToWriteTransaction(4);
         t.onImplicitJoinToWriteTransaction(6);
       },
       [](Transaction& t) { t.onJoinToWriteTransaction(4); },
       0,
       1,
       {3},
       {4},
       {6}},
      {"implicit join without transaction",
       primary3,
       [](Transaction& t) { t.onImplicitJoinToWriteTransaction(6); },
       200502,
       0,
       {},
       {},
       {}},
      {"implicit join without token",
       read3,
       [](Transaction& t) { t.onImplicitJoinToWriteTransaction(6); },
       200504,
       1,
       {3},
       {},
       {}},
      {"implicit join",
       readWithToken,
       [](Transaction& t) { t.onImplicitJoinToWriteTransaction(6); },
       0,
       1,
       {3},
       {},
       {6}},
      {"candidates cleared",
       [](Transaction& t) {
         // Emptying the candidates leaves the state and reader 3 alone.
         readWithToken(t);
         t.onImplicitJoinToWriteTransaction(6);
       },
       [](Transaction& t) { t.clearWriteTransactionCandidates(); },
       0,
       1,
       {3},
       {},
       {}},
      // Token.
      {"token without primary",
       [](Transaction&) {},
       [](Transaction& t) { t.setToken(3, TOKEN, sizeof TOKEN); },
       200503,
       0,
       {},
       {},
       {}},
      {"token from other session",
       read3,
       [](Transaction& t) { t.setToken(4, TOKEN, sizeof TOKEN); },
       200501,
       1,
       {3},
       {},
       {}},
  };
  for (const TransitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerConnection connection;
    Transaction t(&connection, alloc());
    connection.transaction = &t;
    c.setup(t);
    // Taken after setup, so the comparisons below measure op alone. setup itself runs outside
    // errorOf, and an exception from it ends the whole test instead of counting as the expected
    // error.
    const int primaryBefore = t.getPrimaryConnection();
    const std::uint64_t tokenLengthBefore = t.getToken().length();
    EXPECT_EQ(errorOf([&] { c.op(t); }), c.error);
    EXPECT_EQ(t.getState(), c.state);
    EXPECT_EQ(ids([&](int id) { return t.isReadTransactionParticipant(id); }), c.read);
    EXPECT_EQ(ids([&](int id) { return t.isWriteTransactionParticipant(id); }), c.write);
    EXPECT_EQ(ids([&](int id) { return t.isWriteTransactionCandidate(id); }), c.candidates);
    EXPECT_EQ(t.getPrimaryConnection(), primaryBefore);
    // The token is held to its old length only after a failed call, since a successful one is free
    // to change it.
    if (c.error != 0) {
      EXPECT_EQ(t.getToken().length(), tokenLengthBefore);
    }
    // A connection is never reader and writer at once; this checks the rule for each expected
    // reader.
    for (int id : c.read) EXPECT_FALSE(t.isWriteTransactionParticipant(id)) << id;
  }
}

TEST_F(TransactionTest, EveryAssertionRaisesItsNumberedError) {
  txn.setPrimaryConnection(3);
  txn.onReadTransactionStarted(3);
  struct Case {
    const char* name;
    std::function<void()> op;
    int number;
    const char* text;
  };
  // txn is in a read transaction on primary 3 without a token. The two rows that need no
  // transaction or no primary therefore use a fresh temporary, and 3 itself fails the write member
  // check because it only reads.
  const std::vector<Case> cases = {
      {"starter", [&] { txn.assertIsStarter(4); }, 200501, "Write transaction already started on other connection"},
      {"join without transaction", [&] { Transaction(&owner, alloc()).onJoinToReadTransaction(4); }, 200502,
       "Expected started transaction"},
      {"primary set", [&] { Transaction(&owner, alloc()).assertPrimaryConnectionIsSet(); }, 200503,
       "No primary connection set"},
      {"distributed", [&] { txn.onJoinToWriteTransaction(4); }, 200504, "Expected started distributed transaction"},
      {"member", [&] { txn.assertIsMember(9); }, 200505, "Connection 9 is not member of distributed transaction"},
      {"write member", [&] { txn.assertIsWriteTransactionMember(3); }, 200505,
       "Connection 3 is not member of distributed transaction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(errorOf(c.op, &text), c.number);
    // The expected text is searched for inside the message, so what() may carry more around it.
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  // The passing forms raise nothing.
  EXPECT_EQ(errorOf([&] {
              // 3 is both starter and reader, so all three assertions hold for it.
              txn.assertIsStarter(3);
              txn.assertPrimaryConnectionIsSet();
              txn.assertIsMember(3);
            }),
            0);
}

TEST_F(TransactionTest, HintRoutedSessionsPassTheMemberChecksButAreNoParticipants) {
  trace_test::TestRuntime runtime;
  trace_test::ScratchDir dir;
  Tracer tracer(&runtime, nullptr, "");
  tracer.getWriter().setFileName(dir.file("txn.prt").c_str());
  owner.tracer = &tracer;

  // Routed before any transaction exists, so the checks below show that opening one on 3 does not
  // turn 8 into a participant.
  txn.addHintRoutedConnection(8);
  txn.setPrimaryConnection(3);
  txn.onReadTransactionStarted(3);
  EXPECT_FALSE(txn.isTransactionParticipant(8));
  EXPECT_EQ(errorOf([&] {
              txn.assertIsMember(8);
              txn.assertIsWriteTransactionMember(8);
            }),
            0);
  txn.assertNotHintRouted(8);  // trace off: nothing written, nothing raised
  tracer.setTraceOptions("a:F");
  // 3 is not hint-routed and writes nothing. Together with the untraced call before it, that
  // leaves one line in the file from three calls.
  txn.assertNotHintRouted(3);
  txn.assertNotHintRouted(8);
  // The file is read back while the tracer is still alive, so pending text must be flushed first.
  tracer.flushTrace();
  const std::string text = trace_test::readFile(dir.file("txn.prt"));
  EXPECT_EQ(trace_test::countOf(text, "INTERNAL ERROR: USING A HINT ROUTED CONNECTION IN A TRANSACTION\n"), 1u) << text;

  txn.end(false);
  EXPECT_TRUE(txn.isHintRouted(8));  // the routing outlives the transaction
  tracer.setTraceOptions(nullptr);
}

TEST_F(TransactionTest, EndClearsTheTransactionAndCountsOnce) {
  // Fills the sets, the token, the write count and the redirection flag, so that each check after
  // the end has something to clear.
  distributedWrite();
  txn.onJoinToReadTransaction(4);
  txn.onImplicitJoinToWriteTransaction(6);
  txn.addToLastExecutedWriteTransaction(3);
  txn.addHintRoutedConnection(8);
  txn.incrementWriteCommandCount();
  txn.setMasterCommitRedirection(true);
  // This policy keeps 3 as primary across the end, which lets the read at the bottom start without
  // setting a primary again.
  owner.policy = TransactionConnection::LASTPRIMARY;
  const std::uint64_t before = txn.getTransactionCounter();

  txn.end(false);
  EXPECT_EQ(txn.getState(), Transaction::NO_TRANSACTION);
  EXPECT_TRUE(readMembers().empty());
  EXPECT_TRUE(writeMembers().empty());
  EXPECT_TRUE(candidates().empty());
  EXPECT_FALSE(txn.islastExecutedWriteTransactionMember(3));
  EXPECT_TRUE(txn.getToken().isEmpty());
  // One step per transaction, however many connections took part.
  EXPECT_EQ(txn.getTransactionCounter(), before + 1);
  EXPECT_EQ(txn.getWriteCommandCount(), 0);
  EXPECT_FALSE(txn.isMasterCommitRedirectionSet());
  EXPECT_EQ(txn.getPrimaryConnection(), 3);
  // A new transaction starts cleanly on the kept primary.
  txn.onReadTransactionStarted(3);
  EXPECT_EQ(readMembers(), std::vector<int>{3});
}

TEST_F(TransactionTest, EndChoosesTheNextPrimaryByPolicy) {
  struct Case {
    int policy;
    int lastExecute;
    int anchor;
    bool resetPrimary;
    int primary;
    std::vector<int> updates;
  };
  // The policy is applied first and the reset afterwards: LASTEXECUTE with last 5 and a reset logs
  // {5} and still ends on 0. LASTPRIMARY requests no update, so 3 stays unless reset. With last 0,
  // LASTEXECUTE takes the anchor, 1.
  const std::vector<Case> cases = {
      {TransactionConnection::LASTPRIMARY, 5, 1, false, 3, {}},
      {TransactionConnection::LASTPRIMARY, 5, 1, true, 0, {}},
      {TransactionConnection::LASTEXECUTE, 5, 1, false, 5, {5}},
      {TransactionConnection::LASTEXECUTE, 0, 1, false, 1, {1}},
      {TransactionConnection::LASTEXECUTE, 5, 1, true, 0, {5}},
      {TransactionConnection::ANCHOR, 5, 1, false, 1, {1}},
      {TransactionConnection::ANCHOR, 5, 3, false, 3, {3}},
      {TransactionConnection::ANCHOR, 0, 0, false, 3, {}},
      {TransactionConnection::ANCHOR, 5, 1, true, 0, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "policy " << c.policy << " last " << c.lastExecute << " anchor " << c.anchor
                                      << " reset " << c.resetPrimary);
    OwnerConnection connection;
    Transaction t(&connection, alloc());
    connection.transaction = &t;
    connection.policy = c.policy;
    connection.lastExecute = c.lastExecute;
    connection.anchor = c.anchor;
    // Each row leaves from primary 3, so a result of 3 means the primary was kept or chosen again;
    // updates tells the two apart.
    t.setPrimaryConnection(3);
    t.onWriteTransactionStarted(3);
    t.end(c.resetPrimary);
    EXPECT_EQ(t.getPrimaryConnection(), c.primary);
    EXPECT_EQ(connection.updates, c.updates);
    EXPECT_EQ(t.getTransactionCounter(), 1u);
  }
}

// Without a transaction the member lines are left out altogether; once one is open, empty sets
// print as [].
TEST_F(TransactionTest, PrintsStateAndMembers) {
  EXPECT_EQ(printed(), "TRANSACTION:\n  STATE: NO TRANSACTION\n  PRIMARY: 0\n");

  txn.setPrimaryConnection(3);
  txn.onReadTransactionStarted(3);
  EXPECT_EQ(printed(),
            "TRANSACTION:\n  STATE: READ TRANSACTION\n  PRIMARY: 3\n"
            "  TRANSACTION MEMBERS (READ): [3]\n"
            "  TRANSACTION MEMBERS (WRITE): []\n"
            "  TRANSACTION MEMBERS (WRITE TXN AS OF LAST REPLY) : []\n"
            "  HINT ROUTED CONNECTIONS: []\n");

  txn.onJoinToReadTransaction(4);
  // A two-digit number shows that members print in numeric order: [4, 10], where text order would
  // put 10 first.
  txn.onJoinToReadTransaction(10);
  // Moves 3 from the readers to the writers. The token set next is needed before 7 can join as a
  // second writer.
  txn.switchToWriteTransaction(3);
  static const unsigned char token[] = {9};
  txn.setToken(3, token, sizeof token);
  txn.onJoinToWriteTransaction(7);
  txn.onImplicitJoinToWriteTransaction(11);  // candidates are not printed
  txn.addToLastExecutedWriteTransaction(3);
  txn.addHintRoutedConnection(8);
  EXPECT_EQ(printed(),
            "TRANSACTION:\n  STATE: WRITE TRANSACTION\n  PRIMARY: 3\n"
            "  TRANSACTION MEMBERS (READ): [4, 10]\n"
            "  TRANSACTION MEMBERS (WRITE): [3, 7]\n"
            "  TRANSACTION MEMBERS (WRITE TXN AS OF LAST REPLY) : [3]\n"
            "  HINT ROUTED CONNECTIONS: [8]\n");
}

TEST(TransactionAllocation, SetsAndTokenUseTheSmallSizeAllocator) {
  TrackingAllocator small("small");
  TrackingAllocator big("big");
  // Links the two, so that small requests made through big are served and counted by small. A
  // count of 0 on big then proves that nothing took the direct route.
  big.small = &small;
  {
    // The scope ends the transaction's life before the final counts, so a block it failed to
    // return would still show as live.
    OwnerConnection owner;
    Transaction t(&owner, big);
    owner.transaction = &t;
    t.setPrimaryConnection(3);
    t.onReadTransactionStarted(3);
    t.addHintRoutedConnection(8);
    // 40 bytes do not fit into the token's 16 bytes of in-object storage, so it takes a block. The
    // three live blocks are the reader node for 3, the hint-routed node for 8 and this token; the
    // end releases the first and the last.
    std::vector<unsigned char> token(40, 0x5A);
    t.setToken(3, token.data(), token.size());
    EXPECT_EQ(small.live(), 3);
    EXPECT_EQ(big.allocations, 0);
    t.end(false);
    EXPECT_EQ(small.live(), 1);  // the hint-routed node stays
  }
  EXPECT_EQ(small.live(), 0);
  EXPECT_EQ(small.foreignFrees, 0);
}

std::string printedToken(const TransactionToken& token) {
  mion::ostringstream os(alloc());
  os << token;
  const auto text = os.str();
  return std::string(text.data(), text.size());
}

// Values count up from first, so a shifted or shortened copy cannot pass as the original: bytes(3,
// 10) gives 10, 11, 12. They wrap around after 255.
std::vector<unsigned char> bytes(std::size_t length, unsigned char first) {
  std::vector<unsigned char> out(length);
  for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(first + i);
  return out;
}

// Copies by length, so zero bytes inside the token are kept and an empty token gives an empty
// vector.
std::vector<unsigned char> contents(const TransactionToken& token) {
  return std::vector<unsigned char>(token.data(), token.data() + token.length());
}

TEST(TransactionToken, StorageInObjectUpTo16BytesElseInTheGivenAllocator) {
  // 16 and 17 sit on either side of the limit: 16 bytes leave the allocator at 0 live blocks, 17
  // take one and a copy takes a second. Length 0 covers building from an empty vector, whose
  // data() may be null.
  for (std::size_t length : {0u, 1u, 16u, 17u, 64u}) {
    SCOPED_TRACE(length);
    TrackingAllocator a;
    const auto data = bytes(length, 1);
    {
      TransactionToken token(data.data(), length, a);
      const long heap = length > 16 ? 1 : 0;
      EXPECT_EQ(a.live(), heap);
      EXPECT_EQ(token.length(), length);
      EXPECT_EQ(contents(token), data);
      EXPECT_EQ(token.isEmpty(), length == 0);

      TransactionToken copy(token);
      EXPECT_EQ(a.live(), 2 * heap);
      EXPECT_EQ(contents(copy), data);
      if (heap != 0) {
        // A copied heap token has a block of its own, which is why clearing the original below
        // leaves the copy intact.
        EXPECT_NE(copy.data(), token.data());
      }

      token.clear();
      EXPECT_TRUE(token.isEmpty());
      EXPECT_EQ(a.live(), heap);
      EXPECT_EQ(contents(copy), data);  // the copy owns its bytes
    }
    EXPECT_EQ(a.live(), 0);
    EXPECT_EQ(a.foreignFrees, 0);
  }
}

TEST(TransactionToken, AssignmentAndSetDataBetweenBothStorages) {
  struct Case {
    std::size_t from;
    std::size_t to;
  };
  // The pairs cover each way across the 16-byte limit: in-object to heap, heap to in-object, heap
  // to heap, in-object to in-object, and heap to empty.
  for (const Case c : {Case{4, 20}, Case{20, 4}, Case{20, 33}, Case{5, 9}, Case{18, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    TrackingAllocator first;
    TrackingAllocator second;
    {
      // Old and new values start at 10 and 100, so leftover bytes from the earlier content would
      // be seen.
      const auto oldData = bytes(c.from, 10);
      const auto newData = bytes(c.to, 100);
      TransactionToken target(oldData.data(), oldData.size(), first);
      TransactionToken source(newData.data(), newData.size(), second);
      target = source;
      EXPECT_EQ(contents(target), newData);
      EXPECT_EQ(first.live(), 0);  // the old heap bytes went back where they came from
      // Assignment also takes over the source's allocator: for 4 -> 20 the second allocator holds
      // two blocks, one for each token, and the first holds none.
      EXPECT_EQ(second.live(), c.to > 16 ? 2 : 0);

      // setData moves the token to the allocator it is given. For 20 -> 33 the target's block
      // returns to first, and second keeps just the one that belongs to source.
      target.setData(oldData.data(), oldData.size(), first);
      EXPECT_EQ(contents(target), oldData);
      EXPECT_EQ(first.live(), c.from > 16 ? 1 : 0);
      EXPECT_EQ(second.live(), c.to > 16 ? 1 : 0);
    }
    EXPECT_EQ(first.live() + second.live(), 0);
    EXPECT_EQ(first.foreignFrees + second.foreignFrees, 0);
  }
}

TEST(TransactionToken, SelfAssignmentAndSelfDataKeepTheBytes) {
  for (std::size_t length : {8u, 24u}) {
    SCOPED_TRACE(length);
    TrackingAllocator a;
    const auto data = bytes(length, 7);
    {
      TransactionToken token(data.data(), length, a);
      TransactionToken& alias = token;
      token = alias;
      EXPECT_EQ(contents(token), data);
      // The input is the token's own storage, so it must not be released or overwritten before its
      // bytes have been taken.
      token.setData(token.data(), static_cast<std::size_t>(token.length()), a);
      EXPECT_EQ(contents(token), data);
      // Here the input overlaps the storage one byte in. The result has to be the old bytes from
      // the second one on: 24 bytes become 23, still on the heap, and 8 become 7 inside the
      // object.
      token.setData(token.data() + 1, static_cast<std::size_t>(token.length()) - 1, a);
      EXPECT_EQ(contents(token), std::vector<unsigned char>(data.begin() + 1, data.end()));
    }
    EXPECT_EQ(a.live(), 0);
  }
}

TEST(TransactionToken, FailedAllocationLeavesTheTokenAsItWas) {
  TrackingAllocator a;
  const auto data = bytes(20, 1);
  // At 20 bytes both tokens are past the in-object limit, so replacing the content needs an
  // allocation that can fail.
  TransactionToken token(data.data(), data.size(), a);
  TransactionToken other(data.data(), data.size(), a);
  // From here on the next allocation fails. The new block must therefore be obtained before the
  // old one is given up, or the token would lose its bytes.
  a.failAfter = 0;
  const auto longer = bytes(30, 50);
  EXPECT_ANY_THROW(token.setData(longer.data(), longer.size(), a));
  EXPECT_EQ(contents(token), data);
  // Assignment gives the same guarantee as setData, and it allocates even though both tokens have
  // the same length.
  EXPECT_ANY_THROW(token = other);
  EXPECT_EQ(contents(token), data);
  // Lifts the limit before the tokens are destroyed.
  a.failAfter = -1;
}

TEST(TransactionToken, PrintsHexOrNil) {
  EXPECT_EQ(printedToken(TransactionToken()), "T[NIL]");
  const unsigned char two[] = {0x0A, 0xFF};
  EXPECT_EQ(printedToken(TransactionToken(two, sizeof two, alloc())), "T[0AFF]");
  // A token on the heap prints in full, two upper-case digits per byte with leading zeros kept: 17
  // bytes give 34 digits.
  const auto long17 = bytes(17, 0);
  EXPECT_EQ(printedToken(TransactionToken(long17.data(), long17.size(), alloc())),
            "T[000102030405060708090A0B0C0D0E0F10]");
}

}  // namespace
