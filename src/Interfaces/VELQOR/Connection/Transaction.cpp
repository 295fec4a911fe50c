/*
 * Moves a transaction through its three states and keeps session ids in sets by role. A start
 * reported by the primary session opens a read or write transaction; join calls then add further
 * sessions, and a write join also needs the token stored by setToken(). A session joined
 * implicitly is only a candidate until onJoinToWriteTransaction() makes it a write member. Checks
 * come before the changes they guard, so a raised error finds the sets untouched. end() empties
 * the sets of the finished transaction and has the connection install the next primary.
 */
#include "Interfaces/VELQOR/Connection/Transaction.hpp"

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Connection/TransactionConnection.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace VELQOR {

namespace {

// The exception carries the position of this helper, not of the failed check, so the error
// definition is what tells the cases apart.
[[noreturn]] void raise(const mion::error_code& definition) {
  mion::tThrow(mion::exception(__FILE__, __LINE__, definition));
}

[[noreturn]] void raiseNotMember(int id) {
  mion::exception e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CONNECTION_NOT_MEMBER_OF_TRANSACTION());
  e << mion::message_argument<int>("id", id);
  mion::tThrow(e);
}

// The separator is empty before the first id only: ids 3 and 5 print as [3, 5], an empty set as
// [].
void printIds(ostream& os, const char* title, const Transaction::IdSet& ids) {
  os << title << "[";
  const char* separator = "";
  for (int id : ids) {
    os << separator << id;
    separator = ", ";
  }
  os << "]";
  mion::endl(os);
}

}  // namespace

// The sets draw on the parameter because m_allocator is declared last in the class and so is bound
// after them. It is kept for setToken(), where a long token needs memory.
Transaction::Transaction(TransactionConnection* connection, mion::allocator& allocator)
    : m_writeTransactionCandidates(allocator.smallSizeAllocator()),
      m_writeTransactionMembers(allocator.smallSizeAllocator()),
      m_readTransactionMembers(allocator.smallSizeAllocator()),
      m_hintRoutedConnections(allocator.smallSizeAllocator()),
      m_lastExecutedWriteTransaction(allocator.smallSizeAllocator()),
      m_connection(connection),
      m_allocator(allocator.smallSizeAllocator()) {}

void Transaction::onReadTransactionStarted(int id) {
  if (m_state == NO_TRANSACTION) {
    assertIsStarter(id);
    m_readTransactionMembers.insert(id);
    assertNotHintRouted(id);
    m_state = READ_TRANSACTION;
    return;
  }
  // An open transaction accepts the report from a candidate, a member or a hint-routed session and
  // changes nothing; another id raises.
  if (isWriteTransactionCandidate(id)) return;
  assertIsMember(id);
}

void Transaction::onWriteTransactionStarted(int id) {
  assertNotHintRouted(id);
  switch (m_state) {
    case WRITE_TRANSACTION:
      // A lone write member has to be the primary. With members {3} and primary 3, a start on 5
      // raises; with members {3, 5}, a start on 5 passes and one on 7 raises unless 7 is
      // hint-routed.
      if (m_writeTransactionMembers.size() == 1) {
        assertPrimaryConnectionIsSet();
        assertIsStarter(id);
      } else {
        assertIsWriteTransactionMember(id);
      }
      return;
    case READ_TRANSACTION:
    case NO_TRANSACTION:
      assertIsStarter(id);
      moveToWriteMembers(id);
      m_state = WRITE_TRANSACTION;
      return;
  }
}

// Does not consult the current state: it upgrades a read transaction and equally opens a write
// transaction where none is running.
void Transaction::switchToWriteTransaction(int id) {
  assertIsStarter(id);
  assertNotHintRouted(id);
  moveToWriteMembers(id);
  m_state = WRITE_TRANSACTION;
}

void Transaction::onJoinToReadTransaction(int id) {
  if (m_state == NO_TRANSACTION) raise(VELQOR__ERR_VELQOR_NO_TRANSACTION_STARTED());
  assertNotHintRouted(id);
  m_readTransactionMembers.insert(id);
}

void Transaction::onJoinToWriteTransaction(int id) {
  if (m_state == NO_TRANSACTION) raise(VELQOR__ERR_VELQOR_NO_TRANSACTION_STARTED());
  // Several sessions share a write transaction only under a token, so setToken() has to come
  // before this join.
  if (m_token.isEmpty()) raise(VELQOR__ERR_VELQOR_NO_XA_TRANSACTION_STARTED());
  assertNotHintRouted(id);
  moveToWriteMembers(id);
  m_writeTransactionCandidates.erase(id);
}

void Transaction::onImplicitJoinToWriteTransaction(int id) {
  if (m_state == NO_TRANSACTION) raise(VELQOR__ERR_VELQOR_NO_TRANSACTION_STARTED());
  if (m_token.isEmpty()) raise(VELQOR__ERR_VELQOR_NO_XA_TRANSACTION_STARTED());
  // Candidacy lets onReadTransactionStarted() accept the id, but alone it does not satisfy
  // assertIsWriteTransactionMember().
  m_writeTransactionCandidates.insert(id);
}

void Transaction::setToken(int id, const unsigned char* data, std::size_t length) {
  // An unset primary is 0, so without this check id 0 would pass for the starter.
  assertPrimaryConnectionIsSet();
  assertIsStarter(id);
  m_token.setData(data, length, m_allocator);
}

void Transaction::assertIsStarter(int id) const {
  if (id != m_primaryConnection) raise(VELQOR__ERR_VELQOR_TRANSACTION_STARTED_ON_OTHER_CONNECTION());
}

void Transaction::assertPrimaryConnectionIsSet() const {
  if (m_primaryConnection == 0) raise(VELQOR__ERR_VELQOR_NO_PRIMARY_CONNECTION_SET());
}

void Transaction::assertIsMember(int id) const {
  // Hint routing is accepted in place of membership, as such sessions are not meant to be in the
  // member sets.
  if (!isTransactionParticipant(id) && !isHintRouted(id)) raiseNotMember(id);
}

void Transaction::assertIsWriteTransactionMember(int id) const {
  if (!isWriteTransactionParticipant(id) && !isHintRouted(id)) raiseNotMember(id);
}

void Transaction::assertNotHintRouted(int id) const {
  if (!isHintRouted(id) || m_connection == nullptr) return;
  Tracer* tracer = m_connection->getTracer();
  if (tracer == nullptr || !tracer->isTraced(Trace::Sql)) return;
  if (Tracer::ostream* os = tracer->getStream()) {
    *os << "INTERNAL ERROR: USING A HINT ROUTED CONNECTION IN A TRANSACTION";
    mion::endl(*os);
  }
}

void Transaction::end(bool resetPrimary) {
  m_state = NO_TRANSACTION;
  m_token.clear();
  m_writeTransactionMembers.clear();
  m_writeTransactionCandidates.clear();
  m_readTransactionMembers.clear();
  m_lastExecutedWriteTransaction.clear();
  // Advances on each call, even when no transaction was open. The release half pairs with the
  // acquire load in getTransactionCounter().
  m_transactionCounter.fetch_add(1, std::memory_order_acq_rel);
  m_writeCommandCount = 0;
  m_masterCommitRedirectionSet = false;

  if (m_connection != nullptr) {
    const int policy = m_connection->getPrimaryConnectionPolicy();
    // LASTPRIMARY keeps the current primary. With last execute session 4 and anchor 2, LASTEXECUTE
    // installs 4 and ANCHOR installs 2; with no last execute session, LASTEXECUTE falls back to 2.
    // When neither is available the primary stays.
    if (policy != TransactionConnection::LASTPRIMARY) {
      const int lastExecute = m_connection->getLastExecuteConnectionId();
      if (policy == TransactionConnection::LASTEXECUTE && lastExecute != 0) {
        m_connection->updatePrimaryConnection(lastExecute);
      } else if (const int anchor = m_connection->getAnchorConnectionId(); anchor != 0) {
        m_connection->updatePrimaryConnection(anchor);
      }
    }
  }
  // Has to come last: updatePrimaryConnection() may just have installed an id, which the reset
  // overrides.
  if (resetPrimary) m_primaryConnection = 0;
}

void Transaction::addToLastExecuted_(int id) { m_lastExecutedWriteTransaction.insert(id); }

void Transaction::moveToWriteMembers(int id) {
  // Inserting first means that a failing insert leaves the id among the read members instead of in
  // neither set.
  m_writeTransactionMembers.insert(id);
  m_readTransactionMembers.erase(id);
}

ostream& operator<<(ostream& os, const Transaction& transaction) {
  os << "TRANSACTION:";
  mion::endl(os);
  os << "  STATE: ";
  switch (transaction.m_state) {
    case Transaction::NO_TRANSACTION:
      os << "NO TRANSACTION";
      break;
    case Transaction::READ_TRANSACTION:
      os << "READ TRANSACTION";
      break;
    case Transaction::WRITE_TRANSACTION:
      os << "WRITE TRANSACTION";
      break;
    default:
      os << "INVALID (" << static_cast<int>(transaction.m_state) << ")";
      break;
  }
  mion::endl(os);
  os << "  PRIMARY: " << transaction.m_primaryConnection;
  mion::endl(os);
  // end() has emptied the member sets, so without a transaction the state and the primary are
  // enough.
  if (transaction.m_state != Transaction::NO_TRANSACTION) {
    printIds(os, "  TRANSACTION MEMBERS (READ): ", transaction.m_readTransactionMembers);
    printIds(os, "  TRANSACTION MEMBERS (WRITE): ", transaction.m_writeTransactionMembers);
    printIds(os, "  TRANSACTION MEMBERS (WRITE TXN AS OF LAST REPLY) : ", transaction.m_lastExecutedWriteTransaction);
    printIds(os, "  HINT ROUTED CONNECTIONS: ", transaction.m_hintRoutedConnections);
  }
  return os;
}

}  // namespace VELQOR
