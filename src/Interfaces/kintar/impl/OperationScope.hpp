#pragma once
// A statement operation's hold of its connection: the public connection's
// recursive lock for the whole operation. It serialises the operations of one
// connection's statements between threads, and the public handles' calls
// beneath it find the lock held and only count up and down.

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"

namespace kintar {

class OperationScope {
 public:
  explicit OperationScope(kintar_connection& connection) : m_call(*connection.connection) {}

 private:
  Synchronization::LockedScope<VELQOR::VELQOR_Connection, false> m_call;
};

}  // namespace kintar
