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

// The frame of an exported connection function: a null connection answers
// failure untouched; otherwise, holding the connection's lock throughout, the
// error state is cleared and body runs guarded, an exception becoming the
// connection's error and failure. A free of the connection on another thread
// waits until all of it has ended.
template <class Result, class Body>
Result onConnection(kintar_connection* connection, Result failure, Body&& body) noexcept {
  if (connection == nullptr) return failure;
  return guarded(&connection->errors, failure, [&]() -> Result {
    OperationScope operation(*connection);
    connection->errors.clear();
    return guarded(&connection->errors, failure, [&]() -> Result { return body(*connection); });
  });
}

}  // namespace kintar
