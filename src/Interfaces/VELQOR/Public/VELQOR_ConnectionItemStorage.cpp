/*
 * Keeps a connection's statement storages in a list, visits the statements through it, and
 * releases those left over when the connection's storage goes. m_statementMutex guards the list,
 * while freeing a statement runs under the connection's lock. releaseStatement takes these two one
 * after the other, not nested.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemStorage.hpp"

#include "Interfaces/VELQOR/Public/VELQOR_StatementStorage.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionLockScope.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

VELQOR_ConnectionItemStorageForConnection::VELQOR_ConnectionItemStorageForConnection(Connection* connection,
                                                                                     VELQOR_Connection* handle) noexcept
    : VELQOR_ConnectionItemStorage(connection), m_handle(handle) {
  if (connection != nullptr) connection->setStatementList(this);
}

VELQOR_ConnectionItemStorageForConnection::~VELQOR_ConnectionItemStorageForConnection() {
  // Reads the head afresh each round, since releaseStatement unlinks it and frees its handle. The
  // mutex covers only the lookup because releaseStatement locks it itself. With two statements,
  // two rounds release them and the third finds the anchor linked to itself.
  for (;;) {
    m_statementMutex.lock();
    VELQOR_ListLink* first = m_statements.next;
    m_statementMutex.unlock();
    if (first == &m_statements) break;
    releaseStatement(static_cast<VELQOR_StatementStorage*>(first->owner)->m_owner);
  }
  if (Connection* connection = getConnection()) connection->setStatementList(nullptr);
}

void VELQOR_ConnectionItemStorageForConnection::submitStatementCounters(std::uint64_t* target) {
  forEachStatement(
      [](Statement& statement, void* counters) { statement.submitCounters(static_cast<std::uint64_t*>(counters)); },
      target);
}

void VELQOR_ConnectionItemStorageForConnection::forEachStatement(void (*visit)(Statement&, void*), void* context) {
  Synchronization::LockedScope<Synchronization::SystemMutex, false> hold(m_statementMutex);
  // The visitor runs with the mutex held and must not release the statement it is given, because
  // link->next is still read afterwards.
  for (VELQOR_ListLink* link = m_statements.next; link != &m_statements; link = link->next) {
    auto* storage = static_cast<VELQOR_StatementStorage*>(link->owner);
    if (Statement* statement = storage->m_owner->getImplementation()) visit(*statement, context);
  }
}

void VELQOR_ConnectionItemStorageForConnection::releaseStatement(VELQOR_Statement* handle) noexcept {
  if (VELQOR_StatementStorage* storage = handle->getStatementStorage()) {
    m_statementMutex.lock();
    storage->m_link.unlink();
    m_statementMutex.unlock();
  }
  Connection* connection = getConnection();
  if (connection == nullptr) return;  // no statement can be made without one
  // Read before the handle is freed below; the connection takes the statement back only once its
  // handle is gone.
  Statement* statement = handle->getImplementation();
  ConnectionLockScope lock(connection);
  deleteOnAllocator(connection->getAllocator(), handle);
  connection->releaseStatement(statement);
}

Connection* VELQOR_ConnectionItemStorageForConnection::getConnection() const noexcept {
  return static_cast<Connection*>(m_item);
}

}  // namespace VELQOR
