#pragma once
// A statement operation's hold of its connection: the operation mutex, then
// the public connection's recursive lock for the whole operation, so that the
// public handles' calls beneath it find the lock held and do not take it again.

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"

namespace kintar {

class OperationScope {
 public:
  explicit OperationScope(kintar_connection& connection)
      : m_operation(connection.operationMutex), m_call(*connection.connection) {}

 private:
  Synchronization::LockedScope<Synchronization::SystemMutex, false> m_operation;
  Synchronization::LockedScope<VELQOR::VELQOR_Connection, false> m_call;
};

}  // namespace kintar
