// Exported transaction functions of a connection. Autocommit is the
// connection's own setting: kept across connects and applied to every new one.

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/Handles.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"

extern "C" {

KINTAR_API int kintar_set_autocommit(kintar_connection* connection, int on) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) {
    // Asked first: asking clears the error that the call below leaves (its
    // implicit commit's).
    const bool connected = c.isConnected();
    // Also while no session is up: the library may reconnect by itself (after
    // a lost session) and must do so with the setting the application made.
    // Its implicit commit fails there too when it reports a lost transaction.
    // A switch the library does not make (short of memory) leaves the
    // setting as it was here too.
    const VELQOR_Retcode rc = c.connection->setAutoCommit(on != 0);
    const int result = connected || rc != VELQOR_OK ? c.mapConnectionRetcode(rc) : 1;
    // Asked after the error is taken: asking clears it.
    c.autoCommit = rc == VELQOR_OK ? on != 0 : c.connection->getAutoCommit();
    return result;
  });
}

KINTAR_API int kintar_get_autocommit(kintar_connection* connection, int* on) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) {
    if (on == nullptr) return 0;
    *on = c.autoCommit ? 1 : 0;
    return 1;
  });
}

// Also while no session is up: a lost session is rebuilt by the call, and
// without a server to go back to it fails as not connected.
KINTAR_API int kintar_set_transaction_isolation(kintar_connection* connection, int level) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) {
    return c.mapConnectionRetcode(c.connection->setTransactionIsolation(level));
  });
}

// Also while no session is up: a transaction that a lost session took with it
// is reported by the commit (and ended by the rollback); with nothing lost,
// both succeed there without reconnecting.
KINTAR_API int kintar_commit(kintar_connection* connection) {
  return kintar::onConnection(connection, 0,
                              [](kintar_connection& c) { return c.mapConnectionRetcode(c.connection->commit()); });
}

KINTAR_API int kintar_rollback(kintar_connection* connection) {
  return kintar::onConnection(connection, 0,
                              [](kintar_connection& c) { return c.mapConnectionRetcode(c.connection->rollback()); });
}

// From another thread while a call on the connection waits for the server;
// takes no lock of the connection.
KINTAR_API void kintar_abort(kintar_connection* connection) {
  if (connection == nullptr || connection->connection == nullptr) return;
  (void)connection->connection->abort();
}

// From another thread while a call on the connection waits for the server;
// takes no lock of the connection. Nothing in flight (or not connected) is
// nothing to report; a failure is the cancel's own, not the error of the
// request that runs meanwhile.
KINTAR_API void kintar_cancel(kintar_connection* connection) {
  if (connection == nullptr || connection->connection == nullptr) return;
  (void)kintar::guarded(&connection->errors, 0, [connection]() {
    VELQOR::Error error(connection->allocator);
    const VELQOR_Retcode rc = connection->connection->cancel(false, error);
    return rc == VELQOR_NO_DATA_FOUND ? 1 : kintar::mapRetcode(connection->errors, nullptr, rc, error, false);
  });
}

}  // extern "C"
