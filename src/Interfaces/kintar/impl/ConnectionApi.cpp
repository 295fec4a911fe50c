// Exported connection functions: thin wrappers over kintar_connection.

#include "Interfaces/kintar/impl/Connection.hpp"
#include "Interfaces/kintar/impl/Handles.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"

namespace {

kintar_connection* newConnectionIn(kintar_interface_context* context) noexcept {
  return context != nullptr ? context->newConnection() : nullptr;
}

}  // namespace

extern "C" {

KINTAR_API kintar_connection* kintar_new_connection(void) { return newConnectionIn(kintar::globalContext()); }

KINTAR_API kintar_connection* kintar_new_connection_ex(kintar_interface_context* context) {
  return newConnectionIn(context);
}

// Gives the same result as kintar_new_connection: both pass the global context to newConnectionIn,
// which answers null without one.
KINTAR_API kintar_connection* kintar_make_connection(void) { return newConnectionIn(kintar::globalContext()); }

KINTAR_API kintar_connection* kintar_make_connection_ex(kintar_interface_context* context) {
  return newConnectionIn(context);
}

KINTAR_API void kintar_free_connection(kintar_connection* connection) {
  if (kintar_interface_context* context = kintar::globalContext()) context->freeConnection(connection);
}

// Starts from a fresh default property set, so properties given before by
// kintar_set_connect_property do not reach this connect. A CHARSET given that way does, unless
// connect_string names another: the switches outlast each parse.
KINTAR_API int kintar_connect(kintar_connection* connection, const char* connect_string) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) { return c.connect(connect_string); });
}

// A failed connect keeps the property set, which kintar_connect drops, so the call can be repeated
// without setting the properties again.
KINTAR_API int kintar_connect2(kintar_connection* connection) {
  return kintar::onConnection(connection, 0, [](kintar_connection& c) { return c.connectWithStoredValues(); });
}

// Both null renew only the property set and leave the stored user, password and server node; with
// just one null nothing is stored, and that is no error.
KINTAR_API int kintar_set_connect_property(kintar_connection* connection, const char* key, const char* value) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) { return c.setConnectProperty(key, value); });
}

// The error state is cleared by disconnect itself, under the connection's
// lock: never in the middle of a call that runs on another thread.
KINTAR_API int kintar_disconnect(kintar_connection* connection) {
  if (connection == nullptr) return 0;
  // From the connection's own warning callback this answers 0 with HY010: the running call still
  // works on the statements that disconnect would free.
  return kintar::guarded(&connection->errors, 0, [connection] { return connection->disconnect(); });
}

KINTAR_API int kintar_set_clientinfo(kintar_connection* connection, const char* key, const char* value) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) {
    VELQOR::VELQOR_ClientInfo* clientInfo = c.connection->getClientInfo();
    if (clientInfo == nullptr) return 0;
    clientInfo->setProperty(key, value);
    return 1;
  });
}

KINTAR_API const char* kintar_get_clientinfo(kintar_connection* connection, const char* key) {
  return kintar::onConnection(connection, static_cast<const char*>(nullptr), [&](kintar_connection& c) {
    // The cast makes this return a const char* like the last one; a bare nullptr would deduce
    // another type and the lambda would not compile.
    if (key == nullptr) return static_cast<const char*>(nullptr);
    VELQOR::VELQOR_ClientInfo* clientInfo = c.connection->getClientInfo();
    return clientInfo != nullptr ? clientInfo->getProperty(key, nullptr) : nullptr;
  });
}

KINTAR_API int kintar_execute_immediate(kintar_connection* connection, const char* sql) {
  return kintar::onConnection(connection, 0, [&](kintar_connection& c) { return c.executeImmediate(sql); });
}

}  // extern "C"
