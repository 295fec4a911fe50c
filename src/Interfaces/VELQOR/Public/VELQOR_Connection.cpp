/*
 * Turns the calls of the public connection handle into calls on the logical connection behind it.
 * Most methods hand a lambda to forward, whose first argument is the answer when there is no
 * implementation to run on and whose second says whether the connection's error is cleared first.
 * Abort, cancel, the lock calls and the batch refusals go to the implementation directly. The many
 * connect forms narrow down to connect_, and both kinds of statement are made by
 * makeStatementHandle, which links them into the list kept in the handle's storage.
 */
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"

#include "Interfaces/VELQOR/Connection/ConnectProperties.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemForward.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_StatementStorage.hpp"

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_BatchPreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_PreparedStatement.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/HandleAllocation.hpp"

namespace VELQOR {

namespace {

constexpr std::int64_t ZERO_TERMINATED = EncodedString::NullTerminated;
constexpr auto ASCII = VELQOR_StringEncodingType::Ascii;

// The cast is unchecked; it holds because the constructor accepts nothing but a Connection as the
// item.
Connection& asConnection(ConnectionItem& item) noexcept { return static_cast<Connection&>(item); }

}  // namespace

VELQOR_Connection::VELQOR_Connection(Connection* connection) noexcept : VELQOR_ConnectionItem(connection, true, this) {}

VELQOR_Connection::~VELQOR_Connection() = default;

Connection* VELQOR_Connection::getImplementation() const noexcept { return static_cast<Connection*>(item()); }

VELQOR_ConnectionItemStorageForConnection* VELQOR_Connection::getStorage() const noexcept {
  return static_cast<VELQOR_ConnectionItemStorageForConnection*>(m_storage);
}

// item() inline: every statement call takes and gives the lock, and the
// exported getImplementation is a call the compiler may not inline.
void VELQOR_Connection::lock() {
  // Without an implementation lock and unlock both do nothing, so a pair stays balanced, but the
  // caller is not told that no lock is held; isLockedByCaller then answers false.
  if (Connection* connection = static_cast<Connection*>(item())) connection->lock();
}

void VELQOR_Connection::unlock() {
  if (Connection* connection = static_cast<Connection*>(item())) connection->unlock();
}

bool VELQOR_Connection::isLockedByCaller() const noexcept {
  const auto* connection = static_cast<const Connection*>(item());
  return connection != nullptr && connection->isLockedByCaller();
}

// Last step of every connect form. A null properties pointer means that the caller's set could not
// be allocated, not that there are no properties: the forms without properties pass an empty set,
// so the two cases stay distinct.
VELQOR_Retcode VELQOR_Connection::connect_(const char* host, std::int64_t hostLength, const char* user,
                                           std::int64_t userLength, const char* password, std::int64_t passwordLength,
                                           VELQOR_StringEncodingType::Encoding encoding,
                                           const ConnectProperties* properties) {
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    Connection& connection = asConnection(item);
    if (properties == nullptr) {
      connection.m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    // The null and the 0 stand where the public forms take a database and its length. Those forms
    // leave both parameters unnamed, so a database name given there is not used.
    return connection.connect(host, hostLength, nullptr, 0, user, userLength, password, passwordLength, encoding,
                              *properties, nullptr);
  });
}

VELQOR_Retcode VELQOR_Connection::connect(const char* host, std::int64_t hostLength, const char*, std::int64_t,
                                          const char* user, std::int64_t userLength, const char* password,
                                          std::int64_t passwordLength, VELQOR_StringEncodingType::Encoding encoding) {
  Connection* connection = getImplementation();
  // The empty set below needs the connection's allocator, which does not exist here. The null set
  // is never looked at, since connect_ has no connection to run its lambda on and answers NOT_OK.
  if (connection == nullptr)
    return connect_(host, hostLength, user, userLength, password, passwordLength, encoding, nullptr);
  // Lives on the stack for this call only; connect_ and the connection's connect read it through a
  // pointer and a reference.
  const ConnectProperties none(connection->getAllocator());
  return connect_(host, hostLength, user, userLength, password, passwordLength, encoding, &none);
}

VELQOR_Retcode VELQOR_Connection::connect(const char* host, std::int64_t hostLength, const char*, std::int64_t,
                                          const char* user, std::int64_t userLength, const char* password,
                                          std::int64_t passwordLength, VELQOR_StringEncodingType::Encoding encoding,
                                          const VELQOR_ConnectProperties& properties) {
  return connect_(host, hostLength, user, userLength, password, passwordLength, encoding,
                  properties.getImplementation());
}

VELQOR_Retcode VELQOR_Connection::connect(const char* host, const char* database, const char* user,
                                          const char* password) {
  return connect(host, ZERO_TERMINATED, database, ZERO_TERMINATED, user, ZERO_TERMINATED, password, ZERO_TERMINATED,
                 ASCII);
}

VELQOR_Retcode VELQOR_Connection::connect(const char* host, const char* database, const char* user,
                                          const char* password, const VELQOR_ConnectProperties& properties) {
  return connect(host, ZERO_TERMINATED, database, ZERO_TERMINATED, user, ZERO_TERMINATED, password, ZERO_TERMINATED,
                 ASCII, properties);
}

// Null strings still travel with the zero-terminated length: this form calls the ASCII form, which
// calls the one with lengths, which ends in connect_.
VELQOR_Retcode VELQOR_Connection::connect() { return connect(nullptr, nullptr, nullptr, nullptr); }

VELQOR_Retcode VELQOR_Connection::connect(const VELQOR_ConnectProperties& properties) {
  return connect(nullptr, nullptr, nullptr, nullptr, properties);
}

// The three closing calls differ only in the first two flags of Connection::close: neither is set
// here, commitWorkRelease sets the first to commit, and disconnect sets the second to leave the
// transaction as it is.
VELQOR_Retcode VELQOR_Connection::close() {
  return forward(VELQOR_NOT_OK, true,
                 [](ConnectionItem& item) { return asConnection(item).close(false, false, false, false, true); });
}

VELQOR_Retcode VELQOR_Connection::commitWorkRelease() {
  return forward(VELQOR_NOT_OK, true,
                 [](ConnectionItem& item) { return asConnection(item).close(true, false, false, false, true); });
}

VELQOR_Retcode VELQOR_Connection::disconnect() {
  return forward(VELQOR_NOT_OK, true,
                 [](ConnectionItem& item) { return asConnection(item).close(false, true, false, false, true); });
}

// Builds in three steps under one forward call: the implementation by the create member passed in,
// the handle over it on the connection's allocator, then the link into the list. createStatement,
// for instance, passes &Connection::createStatement and gets a VELQOR_Statement back. A failure in
// either of the first two steps answers null and links nothing.
template <class Handle, class Implementation>
Handle* VELQOR_Connection::makeStatementHandle(Implementation* (Connection::*create)()) {
  return forward(static_cast<Handle*>(nullptr), true, [this, create](ConnectionItem& item) -> Handle* {
    Connection& connection = asConnection(item);
    mion::allocator& allocator = connection.getAllocator();
    Implementation* statement = (connection.*create)();
    if (statement == nullptr) return nullptr;
    Handle* handle = newOnAllocator<Handle>(allocator, statement);
    // Both storages of the handle: without the item's, it would not find the statement to release it.
    if (handle == nullptr || handle->getImplementation() == nullptr || handle->getStatementStorage() == nullptr) {
      // The handle may be null here or lack only a storage. It goes before the statement it points
      // to, and the connection then takes the statement back, so that neither is left behind.
      deleteOnAllocator(allocator, handle);
      connection.releaseStatement(statement);
      connection.m_error.addMemoryAllocationFailed(1);
      return nullptr;
    }
    VELQOR_ConnectionItemStorageForConnection& storage = *getStorage();
    // The list has a mutex of its own, held just for the insertion. Linking comes last, when no
    // check is left to fail, so this method adds only complete handles.
    storage.m_statementMutex.lock();
    handle->getStatementStorage()->m_link.insertBefore(storage.m_statements);
    storage.m_statementMutex.unlock();
    return handle;
  });
}

VELQOR_Statement* VELQOR_Connection::createStatement() {
  return makeStatementHandle<VELQOR_Statement, Statement>(&Connection::createStatement);
}

VELQOR_PreparedStatement* VELQOR_Connection::createPreparedStatement() {
  return makeStatementHandle<VELQOR_PreparedStatement, PreparedStatement>(&Connection::createPreparedStatement);
}

// Does not go through forward: the storage holds the statement list and does the whole release.
// Without a storage there is no list to unlink from, and the call does nothing.
void VELQOR_Connection::releaseStatement(VELQOR_Statement* statement) {
  if (statement == nullptr || getStorage() == nullptr) return;
  getStorage()->releaseStatement(statement);
}

VELQOR_BatchPreparedStatement* VELQOR_Connection::createBatchPreparedStatement() {
  refuseBatchPreparedStatement_();
  return nullptr;
}

// A bare nullptr fits this overload and the one for statements equally well, so a caller has to
// give the null a pointer type.
void VELQOR_Connection::releaseStatement(VELQOR_BatchPreparedStatement*) { refuseBatchPreparedStatement_(); }

// Clears first so that the refusal does not mix with the error of an earlier call. Without an
// implementation there is no place for the error, and createBatchPreparedStatement's null is the
// only sign.
void VELQOR_Connection::refuseBatchPreparedStatement_() {
  if (Connection* connection = getImplementation()) {
    connection->clearError();
    connection->m_error.setRuntimeError(*connection, ERR_BATCH_PREPARED_NOT_SUPPORTED);
  }
}

VELQOR_Retcode VELQOR_Connection::commit() {
  return forward(VELQOR_NOT_OK, true, [](ConnectionItem& item) { return asConnection(item).commit(); });
}

VELQOR_Retcode VELQOR_Connection::rollback() {
  return forward(VELQOR_NOT_OK, true, [](ConnectionItem& item) { return asConnection(item).rollback(); });
}

// Here and in the XA calls below the lambda copies the xid pointer, not the id behind it, so the
// caller's xid has to stay valid until the call returns. The flags go on unchecked.
VELQOR_Retcode VELQOR_Connection::xaStart(const VELQOR_Xid* xid, std::int32_t flags) {
  return forward(VELQOR_NOT_OK, true, [=](ConnectionItem& item) { return asConnection(item).xopenStart(xid, flags); });
}

VELQOR_Retcode VELQOR_Connection::xaEnd(const VELQOR_Xid* xid, std::int32_t flags) {
  return forward(VELQOR_NOT_OK, true, [=](ConnectionItem& item) { return asConnection(item).xopenEnd(xid, flags); });
}

VELQOR_Retcode VELQOR_Connection::xaPrepare(const VELQOR_Xid* xid) {
  return forward(VELQOR_NOT_OK, true, [=](ConnectionItem& item) { return asConnection(item).xopenPrepare(xid); });
}

VELQOR_Retcode VELQOR_Connection::xaCommit(const VELQOR_Xid* xid, bool onePhase) {
  return forward(VELQOR_NOT_OK, true,
                 [=](ConnectionItem& item) { return asConnection(item).xopenCommit(xid, onePhase); });
}

VELQOR_Retcode VELQOR_Connection::xaRollback(const VELQOR_Xid* xid) {
  return forward(VELQOR_NOT_OK, true, [=](ConnectionItem& item) { return asConnection(item).xopenRollback(xid); });
}

VELQOR_Retcode VELQOR_Connection::xaForget(const VELQOR_Xid* xid) {
  return forward(VELQOR_NOT_OK, true, [=](ConnectionItem& item) { return asConnection(item).xopenForget(xid); });
}

// Flags may be combined: TMSTARTRSCAN | TMENDRSCAN reaches xopenRecover as 0x01800000.
VELQOR_Retcode VELQOR_Connection::xaRecover(std::int32_t flags, VELQOR_XidList* xidList) {
  return forward(VELQOR_NOT_OK, true,
                 [=](ConnectionItem& item) { return asConnection(item).xopenRecover(flags, xidList); });
}

// Stays out of forward on purpose: the thread to be interrupted may hold the connection's lock,
// and waiting for it would delay the abort until the request had ended by itself.
VELQOR_Retcode VELQOR_Connection::abort() {
  Connection* connection = getImplementation();
  return connection != nullptr ? connection->abort() : VELQOR_NOT_OK;
}

VELQOR_Retcode VELQOR_Connection::cancel() { return cancel(false); }

VELQOR_Retcode VELQOR_Connection::cancel(bool force) {
  Connection* connection = getImplementation();
  if (connection == nullptr) return VELQOR_NOT_OK;
  // Takes the failure of the cancel itself and is gone at return, so this form reports through its
  // return code alone.
  Error ignored(*connection->allocator);
  return connection->cancel(force, ignored);
}

// Without an implementation error is left as it was, so the caller has to look at the return code
// as well.
VELQOR_Retcode VELQOR_Connection::cancel(bool force, Error& error) {
  Connection* connection = getImplementation();
  return connection != nullptr ? connection->cancel(force, error) : VELQOR_NOT_OK;
}

VELQOR_Retcode VELQOR_Connection::setAutoCommit(bool on) {
  return forward(VELQOR_NOT_OK, true,
                 [on](ConnectionItem& item) { return asConnection(item).setAutoCommit(on, true); });
}

VELQOR_Retcode VELQOR_Connection::setTransactionIsolation(int level) {
  return forward(VELQOR_NOT_OK, true, [level](ConnectionItem& item) {
    return asConnection(item).setTransactionIsolation(level, false, false, true, true);
  });
}

// Level 0 is a valid level and also the answer without an implementation; checkConnection tells
// the two apart.
int VELQOR_Connection::getTransactionIsolation() {
  return forward(0, true, [](ConnectionItem& item) { return asConnection(item).getTransactionIsolation(); });
}

bool VELQOR_Connection::getAutoCommit() {
  return forward(false, true, [](ConnectionItem& item) { return asConnection(item).m_autoCommit; });
}

// Says only that the object exists, not that a session is open; isConnected asks the physical
// connections for that.
bool VELQOR_Connection::checkConnection() const noexcept { return item() != nullptr; }

VELQOR_ClientInfo* VELQOR_Connection::getClientInfo() {
  return forward(static_cast<VELQOR_ClientInfo*>(nullptr), true, [this](ConnectionItem& item) {
    // The view sits in the handle's storage, so each call returns the same pointer, and the caller
    // must not free it. It is aimed at the connection's own client info before it is given out.
    m_storage->m_clientInfo.setImplementation(&asConnection(item).m_clientInfo);
    return &m_storage->m_clientInfo;
  });
}

bool VELQOR_Connection::isConnected() {
  return forward(false, true,
                 [](ConnectionItem& item) { return asConnection(item).m_physicalConnections.isConnected(); });
}

// Derived from the transaction's token: an empty token means a transaction that is not
// distributed.
bool VELQOR_Connection::isDistributedTransaction() {
  return forward(false, true,
                 [](ConnectionItem& item) { return !asConnection(item).m_transaction.getToken().isEmpty(); });
}

std::int32_t VELQOR_Connection::getTransactionStatus() {
  return forward(std::int32_t{0}, true, [](ConnectionItem& item) {
    return static_cast<std::int32_t>(asConnection(item).m_transaction.getState());
  });
}

std::int32_t VELQOR_Connection::getKernelVersion() {
  return forward(std::int32_t{0}, true, [](ConnectionItem& item) { return asConnection(item).m_kernelVersion; });
}

// The false given to forward, here and in the other plain reads, keeps the connection's error, so
// asking for such a value after a failed call does not lose the reason for the failure.
void* VELQOR_Connection::getTableTypes() {
  return forward(static_cast<void*>(nullptr), false,
                 [](ConnectionItem& item) { return asConnection(item).m_tableTypes; });
}

// The former pointer is simply overwritten; a caller that still needs it reads it with
// getTableTypes first.
void VELQOR_Connection::setTableTypes(void* tableTypes) {
  // The 0 has no meaning: forward returns what its lambda returns, so a setter without a result
  // has to supply some value.
  forward(0, false, [tableTypes](ConnectionItem& item) {
    asConnection(item).m_tableTypes = tableTypes;
    return 0;
  });
}

void VELQOR_Connection::setSQLMode(int mode) {
  forward(0, true, [mode](ConnectionItem& item) {
    asConnection(item).setSQLMode(mode);
    return 0;
  });
}

VELQOR_Retcode VELQOR_Connection::getConnectionFeatures(VELQOR_ConnectProperties& features) {
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    // A handle whose set was dropped cannot take the features. The error goes on the connection,
    // as in connect_, because the property handle has no error of its own.
    if (features.getImplementation() == nullptr) {
      item.m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    return asConnection(item).getConnectionFeatures(*features.getImplementation());
  });
}

VELQOR_Retcode VELQOR_Connection::getCurrentSchema(void* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                                   std::size_t bufferSize, std::int64_t* length) {
  return forward(VELQOR_NOT_OK, true, [&](ConnectionItem& item) {
    return asConnection(item).getCurrentSchema(buffer, encoding, bufferSize, length);
  });
}

VELQOR_WorkloadReplayContext* VELQOR_Connection::getWorkloadReplayContext() {
  return forward(static_cast<VELQOR_WorkloadReplayContext*>(nullptr), true,
                 [this](ConnectionItem& item) -> VELQOR_WorkloadReplayContext* {
                   VELQOR_WorkloadReplayContext& view = getStorage()->m_workloadReplay;
                   // Set on the first call only. The context is a member of the connection, so its
                   // address stays the same and later calls can return the view as it is.
                   if (!view.isSet()) view.setContext(&asConnection(item).m_workloadReplayContext);
                   return &view;
                 });
}

bool VELQOR_Connection::isScrollableCursorSupported() {
  return forward(false, false, [](ConnectionItem& item) { return asConnection(item).m_scrollableResult; });
}

bool VELQOR_Connection::isCommitRedirectedConnection() {
  return forward(false, false, [](ConnectionItem& item) { return asConnection(item).m_masterCommitRedirection; });
}

bool VELQOR_Connection::isCloudEditionServer() {
  return forward(false, false, [](ConnectionItem& item) { return asConnection(item).m_cloudEdition; });
}

std::uint64_t VELQOR_Connection::getCounter(int index) {
  // Tested before the cast to the enum and before forward, so a wrong index costs no lock. With 41
  // counters, 0 to 40 pass, while -1 and 41 give 0, which a counter that has not moved gives too.
  if (index < 0 || index >= static_cast<int>(PROFILE_COUNTER_COUNT)) return 0;
  return forward(std::uint64_t{0}, false, [index](ConnectionItem& item) {
    return asConnection(item).getCounter(static_cast<VELQOR_ProfileCountValues>(index));
  });
}

// Null without an implementation, so a caller tests the pointer before using it.
Tracer* VELQOR_Connection::getTracer() {
  return forward(static_cast<Tracer*>(nullptr), false,
                 [](ConnectionItem& item) { return asConnection(item).getTracer(); });
}

}  // namespace VELQOR
