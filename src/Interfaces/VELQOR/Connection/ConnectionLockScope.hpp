#pragma once
// Holds a logical connection's recursive lock for a scope, also when an
// exception leaves it; no connection, no lock. A thread that holds it already
// (the call interface around a whole fetch or execute) does not take it again.

#include "Interfaces/VELQOR/Connection/Connection.hpp"

namespace VELQOR {

class ConnectionLockScope {
 public:
  explicit ConnectionLockScope(Connection* connection)
      : m_connection(connection != nullptr && !connection->isLockedByCaller() ? connection : nullptr) {
    if (m_connection != nullptr) m_connection->lock();
  }
  ~ConnectionLockScope() {
    if (m_connection != nullptr) m_connection->unlock();
  }
  ConnectionLockScope(const ConnectionLockScope&) = delete;
  ConnectionLockScope& operator=(const ConnectionLockScope&) = delete;

 private:
  Connection* m_connection;
};

}  // namespace VELQOR
