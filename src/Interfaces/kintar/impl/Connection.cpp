#include "Interfaces/kintar/impl/Connection.hpp"

#include <cstdio>
#include <thread>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"
#include "Interfaces/kintar/impl/OperationScope.hpp"
#include "Interfaces/kintar/impl/Statement.hpp"

kintar_connection::kintar_connection(kintar_interface_context& owner) noexcept
    : context(&owner), allocator(owner.allocator), errors(owner.allocator), environment(owner.environment) {}

kintar_connection::~kintar_connection() {
  // Null when the public connection could not be made (then no statement was).
  if (connection != nullptr) {
    {
      // A call that runs on another thread ends first, and everything it
      // touches stays until then; its statements are taken off the lists only
      // now, so that one the call created is among them. Statements go first:
      // they hold public statements of the public connection.
      kintar::OperationScope operation(*this);
      kintar_stmt::destroyDetached(kintar_stmt::detachAll(*this));
    }
    // A statement's free that took it off the lists before ends first: it
    // waits for the lock just released, and none can start after detachAll.
    while (pendingFrees.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    {
      kintar::OperationScope operation(*this);
      (void)disconnectPublic_();
    }
    // Its lock goes with it: released above, as the call's was. One at a
    // time: the environment adds the connection's counters to its own unlocked.
    if (environment != nullptr) {
      context->connectionListMutex.lock();
      environment->releaseConnection(connection);
      context->connectionListMutex.unlock();
    }
  }
  connection = nullptr;
  discardProperties_();
}

kintar_connection* kintar_connection::create(kintar_interface_context& context) noexcept {
  if (context.environment == nullptr) return nullptr;
  auto* created = VELQOR::newOnAllocator<kintar_connection>(context.allocator, context);
  if (created == nullptr) return nullptr;
  created->connection = context.environment->createConnection();
  if (created->connection == nullptr) {
    // The error has nobody to read it: the connection goes with it.
    created->errors.setOutOfMemory();
    destroy(created);
    return nullptr;
  }
  return created;
}

void kintar_connection::destroy(kintar_connection* connection) noexcept {
  if (connection == nullptr) return;
  VELQOR::deleteOnAllocator(connection->allocator, connection);
}

bool kintar_connection::renewProperties_() noexcept {
  discardProperties_();
  auto* created = VELQOR::newOnAllocator<VELQOR::VELQOR_ConnectProperties>(allocator);
  if (created == nullptr) return false;
  // A set that ran out of memory is dropped by its handle.
  kintar::addDefaultConnectProperties(*created);
  if (created->getImplementation() == nullptr) {
    VELQOR::deleteOnAllocator(allocator, created);
    return false;
  }
  properties = created;
  return true;
}

void kintar_connection::discardProperties_() noexcept {
  VELQOR::deleteOnAllocator(allocator, properties);
  properties = nullptr;
}

bool kintar_connection::deriveEncoding_() {
  switch (attributes.charset) {
    case kintar::CharsetAscii:
      encoding = VELQOR_StringEncodingType::Ascii;
      return true;
    case kintar::CharsetUtf8:
      encoding = VELQOR_StringEncodingType::UTF8;
      return true;
    case kintar::CharsetUcs2:
      encoding = VELQOR_StringEncodingType::UCS2Swapped;
      return true;
  }
  errors.set("Unable to determine string encoding type.", kintar::ErrorState::INTERFACE_ERROR, nullptr);
  return false;
}

int kintar_connection::mapConnectionRetcode(VELQOR_Retcode retcode) {
  return kintar::mapRetcode(errors, nullptr, retcode, connection->error(), false);
}

int kintar_connection::refuseInsideCall(const char* function) noexcept {
  char message[256];
  std::snprintf(message, sizeof message,
                "Function sequence error: %s was called inside a call on the same connection (from its warning "
                "callback). Call it once that call has returned.",
                function);
  errors.set(message, kintar::ErrorState::INTERFACE_ERROR, "HY010");
  return 0;
}

int kintar_connection::connect(const char* connectString) {
  kintar::OperationScope operation(*this);
  if (!renewProperties_()) {
    errors.setOutOfMemory();
    return 0;
  }
  if (!kintar::parseConnectString(connectString, attributes, *properties, allocator, errors) || !deriveEncoding_()) {
    discardProperties_();
    return 0;
  }
  const int result = connect_(attributes, false);
  // The logical connection keeps its own copy for reconnects.
  attributes.user.clear();
  attributes.password.clear();
  attributes.serverNode.clear();
  return result;
}

int kintar_connection::connectWithStoredValues() {
  kintar::OperationScope operation(*this);
  if (!deriveEncoding_()) return 0;
  // Without kintar_set_connect_property since the last disconnect: the defaults alone.
  if (properties == nullptr && !renewProperties_()) {
    errors.setOutOfMemory();
    return 0;
  }
  return connect_(stored, true);
}

namespace {

void copySwitches(const kintar::ConnectAttributes& from, kintar::ConnectAttributes& to) noexcept {
  to.charset = from.charset;
  to.truncationIsError = from.truncationIsError;
  to.addAllowFetchWarnings = from.addAllowFetchWarnings;
  to.addLobLocator0FullValue = from.addLobLocator0FullValue;
}

}  // namespace

int kintar_connection::connect_(kintar::ConnectAttributes& credentials, bool keepPropertiesOnFailure) {
  copySwitches(attributes, credentials);
  kintar::completeConnectProperties(credentials, *properties);
  // The four texts go as ASCII whatever the charset: the connect string is bytes.
  const VELQOR_Retcode retcode = connection->connect(credentials.serverNode.c_str(), nullptr, credentials.user.c_str(),
                                                     credentials.password.c_str(), *properties);
  int result = mapConnectionRetcode(retcode);
  if (result == 1) {
    result = mapConnectionRetcode(connection->setAutoCommit(autoCommit));
  } else if (!keepPropertiesOnFailure) {
    discardProperties_();
  }
  return result;
}

int kintar_connection::setConnectProperty(const char* key, const char* value) {
  kintar::OperationScope operation(*this);
  if (key == nullptr && value == nullptr) {
    if (renewProperties_()) return 1;
    errors.setOutOfMemory();
    return 0;
  }
  if (properties == nullptr && !renewProperties_()) {
    errors.setOutOfMemory();
    return 0;
  }
  if (key == nullptr || value == nullptr) return 1;
  copySwitches(attributes, stored);
  const bool applied = kintar::setConnectAttribute(key, value, stored, *properties, errors);
  copySwitches(stored, attributes);
  return applied ? 1 : 0;
}

bool kintar_connection::isConnected() { return connection != nullptr && connection->isConnected(); }

VELQOR_Retcode kintar_connection::disconnectPublic_() {
  if (!isConnected()) {
    // Sessions lost meanwhile: the library forgets a transaction they took.
    (void)connection->disconnect();
    return VELQOR_OK;
  }
  return connection->disconnect();
}

int kintar_connection::disconnect() {
  if (isInsideCall()) return refuseInsideCall("kintar_disconnect");
  // Off the lists first, whose mutexes are never held while the connection's
  // lock is awaited; then freed once a call that runs on another thread has
  // ended, before anything of its statement or of the connection's state changes.
  kintar_stmt* detached = kintar_stmt::detachAll(*this);
  kintar::OperationScope operation(*this);
  errors.clear();
  kintar_stmt::destroyDetached(detached);
  discardProperties_();
  return mapConnectionRetcode(disconnectPublic_());
}

int kintar_connection::executeImmediate(const char* sql) {
  kintar::OperationScope operation(*this);
  VELQOR::VELQOR_Statement* statement = connection->createStatement();
  if (statement == nullptr) {
    errors.setOutOfMemory();
    return 0;
  }
  const VELQOR_Retcode retcode = statement->execute(sql, VELQOR::EncodedString::NullTerminated, encoding);
  // The state copies the statement's error before the statement goes.
  const int result = kintar::mapRetcode(errors, nullptr, retcode, statement->error(), false);
  connection->releaseStatement(statement);
  return result;
}
