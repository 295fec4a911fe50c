/*
 * Ties a connection to the storage object that serves as its statement list: construction
 * registers the object with the connection, destruction withdraws it.
 */
#include "Interfaces/VELQOR/impl/VELQOR_ConnectionItemStorage.hpp"

#include "Interfaces/VELQOR/impl/Connection/Connection.hpp"

namespace VELQOR {

VELQOR_ConnectionItemStorageForConnection::VELQOR_ConnectionItemStorageForConnection(Connection* connection,
                                                                                     VELQOR_Connection* handle) noexcept
    : VELQOR_ConnectionItemStorage(connection), m_handle(handle) {
  if (connection != nullptr) connection->setStatementList(this);
}

VELQOR_ConnectionItemStorageForConnection::~VELQOR_ConnectionItemStorageForConnection() {
  // The connection would otherwise keep a pointer to a destroyed object.
  if (Connection* connection = getConnection()) connection->setStatementList(nullptr);
}

void VELQOR_ConnectionItemStorageForConnection::submitStatementCounters(std::uint64_t*) {
  // Statements keep their counters on the connection until they have their own.
}

Connection* VELQOR_ConnectionItemStorageForConnection::getConnection() const noexcept {
  // The downcast relies on m_item being the Connection the constructor gave the base.
  return static_cast<Connection*>(m_item);
}

}  // namespace VELQOR
