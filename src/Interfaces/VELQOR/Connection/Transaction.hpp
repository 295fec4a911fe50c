#pragma once
// Which sessions of a logical connection take part in its one server
// transaction, and how. Talks to no server: the connection's transaction
// code, request cycle, routing and XA report what replies and requests
// changed, and the assertions raise mion::exception (200501-200505) when a
// call would break the rules; a raising call leaves the bookkeeping as it was.
// Used only under the connection's lock; the transaction counter alone is
// atomic, because result sets read it to judge whether they are still valid.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Connection/TransactionToken.hpp"
#include "mio/base/impl/set.hpp"

namespace VELQOR {

class TransactionConnection;

class Transaction {
 public:
  enum TransactionStatus : std::int32_t { NO_TRANSACTION = 0, READ_TRANSACTION = 1, WRITE_TRANSACTION = 2 };
  using IdSet = mion::set<int>;

  Transaction(TransactionConnection* connection, mion::allocator& allocator);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // From replies.
  void onReadTransactionStarted(int id);
  void onWriteTransactionStarted(int id);

  // Joining further sessions.
  void switchToWriteTransaction(int id);
  void onJoinToReadTransaction(int id);
  void onJoinToWriteTransaction(int id);
  void onImplicitJoinToWriteTransaction(int id);
  void clearWriteTransactionCandidates() noexcept { m_writeTransactionCandidates.clear(); }
  void setToken(int id, const unsigned char* data, std::size_t length);

  void addToLastExecutedWriteTransaction(int id) {
    // Mostly the one session it holds already: the insert out of line.
    if (!isOnly(m_lastExecutedWriteTransaction, id)) addToLastExecuted_(id);
  }
  // Hint-routed sessions never become members.
  void addHintRoutedConnection(int id) { m_hintRoutedConnections.insert(id); }

  [[nodiscard]] bool isTransactionParticipant(int id) const noexcept {
    return isReadTransactionParticipant(id) || isWriteTransactionParticipant(id);
  }
  [[nodiscard]] bool isReadTransactionParticipant(int id) const noexcept {
    return m_readTransactionMembers.count(id) != 0;
  }
  [[nodiscard]] bool isWriteTransactionParticipant(int id) const noexcept {
    return m_writeTransactionMembers.count(id) != 0;
  }
  [[nodiscard]] std::size_t getWriteTransactionMemberCount() const noexcept { return m_writeTransactionMembers.size(); }
  [[nodiscard]] const IdSet& getWriteTransactionMembers() const noexcept { return m_writeTransactionMembers; }
  [[nodiscard]] bool isWriteTransactionCandidate(int id) const noexcept {
    return m_writeTransactionCandidates.count(id) != 0;
  }
  [[nodiscard]] bool islastExecutedWriteTransactionMember(int id) const noexcept {
    return m_lastExecutedWriteTransaction.count(id) != 0;
  }
  [[nodiscard]] bool isHintRouted(int id) const noexcept { return m_hintRoutedConnections.count(id) != 0; }
  // The write transaction runs on session id alone, its primary, and no
  // session is hint-routed: id starting a write transaction again changes nothing.
  [[nodiscard]] bool runsWriteTransactionAlone(int id) const noexcept {
    return m_state == WRITE_TRANSACTION && id != 0 && id == m_primaryConnection &&
           isOnly(m_writeTransactionMembers, id) && m_hintRoutedConnections.empty();
  }

  void assertIsStarter(int id) const;
  void assertPrimaryConnectionIsSet() const;
  void assertIsMember(int id) const;
  void assertIsWriteTransactionMember(int id) const;
  // Never raises: a hint-routed id only leaves a line in the SQL trace.
  void assertNotHintRouted(int id) const;

  // Ends the transaction and chooses the primary session of the next one by
  // the connection's policy; resetPrimary leaves none chosen.
  void end(bool resetPrimary);

  [[nodiscard]] TransactionStatus getState() const noexcept { return m_state; }
  [[nodiscard]] int getPrimaryConnection() const noexcept { return m_primaryConnection; }
  // Installs id as it is; the connection checks and signals the change.
  void setPrimaryConnection(int id) noexcept { m_primaryConnection = id; }
  [[nodiscard]] const TransactionToken& getToken() const noexcept { return m_token; }
  [[nodiscard]] std::uint64_t getTransactionCounter() const noexcept {
    return m_transactionCounter.load(std::memory_order_acquire);
  }
  // Transactions that ended in a rollback, the server's own included: a
  // request during which it grows lost whatever its transaction had written.
  [[nodiscard]] std::uint64_t getRollbackCounter() const noexcept { return m_rollbackCounter; }
  void countRollback() noexcept { ++m_rollbackCounter; }
  [[nodiscard]] std::int32_t getWriteCommandCount() const noexcept { return m_writeCommandCount; }
  void incrementWriteCommandCount() noexcept { ++m_writeCommandCount; }
  [[nodiscard]] bool isMasterCommitRedirectionSet() const noexcept { return m_masterCommitRedirectionSet; }
  void setMasterCommitRedirection(bool set) noexcept { m_masterCommitRedirectionSet = set; }

  friend ostream& operator<<(ostream& os, const Transaction& transaction);

 private:
  // Adds id to the write members and takes it out of the read members.
  void moveToWriteMembers(int id);
  void addToLastExecuted_(int id);
  [[nodiscard]] static bool isOnly(const IdSet& ids, int id) noexcept { return ids.size() == 1 && *ids.begin() == id; }

  TransactionStatus m_state = NO_TRANSACTION;
  std::int32_t m_primaryConnection = 0;
  IdSet m_writeTransactionCandidates;
  IdSet m_writeTransactionMembers;
  IdSet m_readTransactionMembers;
  IdSet m_hintRoutedConnections;
  IdSet m_lastExecutedWriteTransaction;
  TransactionToken m_token;
  std::atomic<std::uint64_t> m_transactionCounter{0};
  std::uint64_t m_rollbackCounter = 0;
  std::int32_t m_writeCommandCount = 0;
  TransactionConnection* m_connection;
  bool m_masterCommitRedirectionSet = false;
  mion::allocator& m_allocator;  // the small-size allocator of the given one
};

}  // namespace VELQOR
