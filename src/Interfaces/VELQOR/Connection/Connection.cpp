/*
 * Builds, resets and closes a logical connection and answers small questions about its state. The
 * constructors fill the members and then run init, which close runs again after it has ended the
 * transaction and released the sessions; the destructor starts with close and then frees what init
 * does not. Whether the connection counts as closed depends only on its session set, so one that
 * lost its sessions can still hold logon data, and close treats that case apart. A close that
 * fails to end the transaction returns early and leaves the connection usable.
 */
#include "Interfaces/VELQOR/Connection/Connection.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BasisClient/System/SystemTime.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/Environment.hpp"
#include "Interfaces/VELQOR/Connection/KeptLOBs.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"

namespace VELQOR {

namespace {

// Shared by all connections of the process. fetch_add returns the old value, so the constructor
// adds 1 and the first connection gets number 1.
std::atomic<std::uint64_t> _connCounter{0};

constexpr VELQOR_StringEncodingType::Encoding kAscii = VELQOR_StringEncodingType::Ascii;

void setEmpty(EncodedString& text) { text.set("", 0, kAscii); }

// False for a null tracer, so callers may use the tracer once this returned true. The stream can
// still be null and is tested separately.
bool sqlOrPacketTraced(Tracer* tracer) {
  return tracer != nullptr && (TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql) ||
                               TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Packet));
}

bool sqlTraced(Tracer* tracer) {
  return tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql);
}

}  // namespace

// Indexed by SQLMode, whose values start at 2 (INTERNAL) and end at 6 (ZYRCL); the two empty
// entries fill the places 0 and 1.
const char* const Connection::sqlModes[7] = {"", "", "INTERNAL", "ANSI", "DB2", "ORACLE", "ZYRCL"};

// Members are built in the header's order of declaration, not in the order listed here.
// m_sessionVariableDelta is created from m_sessionVariableCache, so the cache must stay declared
// before it.
Connection::Connection(Environment& environment, mion::allocator& alloc)
    : RuntimeItem(environment.runtime, environment.tracer, &alloc),
      ConnectionItem(this, alloc, &tracer),
      m_environment(&environment),
      m_connectProperties(alloc),
      m_clientInfo(alloc),
      m_cancelLogon(alloc),
      m_host(alloc, true),
      m_databaseName(alloc, true),
      m_userName(alloc, true),
      m_password(alloc),
      m_keystorePassword(alloc),
      m_dbsid(alloc, true),
      m_currentschema(alloc, true),
      m_cursorNamePrefix("SQLCURS_", kAscii, alloc, true),
      m_physicalConnections(*this, this),
      m_connectionNumber(_connCounter.fetch_add(1) + 1),
      m_transaction(this, alloc),
      m_statementContext(alloc),
      m_statementsToDrop(alloc),
      m_proxyHost(alloc),
      m_proxyUserId(alloc),
      m_proxyPassword(alloc),
      m_proxyRvnAccount(alloc),
      m_webSocketUrl(alloc),
      m_lastCommError(alloc),
      m_lostTransaction(alloc),
      m_xaBranch(alloc),
      m_sessionVariableCache(alloc),
      m_sessionVariableDelta(m_sessionVariableCache.createDelta()),
      m_ignoredServerWarnings(alloc),
      m_networkGroup(alloc, true),
      m_siteTypes(alloc),
      m_systemInfo(environment.getLocationManager(), alloc) {
  m_random.sRand(static_cast<std::int64_t>(System::getSystemMilliTimeUTC()));
  // The client info points at the session set from here on. The set is declared later and so
  // destroyed earlier, which is why the destructor removes this link.
  m_clientInfo.bindPhysicalConnections(&m_physicalConnections);
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::Connection");
  // Resets the logon data and the wire counters, and ends the transaction state without commit.
  init(false, true, true, false, true);
  // Only this constructor counts; a connection made from a source does not raise the number.
  m_counters[VELQOR_CONNECTIONCOUNT] += 1;
}

Connection::Connection(const Connection* source)
    : Connection(source, CancelLogon::Settings{source->m_useKnownTopology, source->m_cachedViewTimestamps,
                                               source->m_ignoreTopology, source->m_spatialTypes}) {}

// Takes over the source's environment, allocator and connection number, but neither its logon data
// nor its sessions. It traces through the environment's tracer, even where the source has one of
// its own.
Connection::Connection(const Connection* source, const CancelLogon::Settings& settings)
    : RuntimeItem(source->runtime, source->m_environment->tracer, source->allocator),
      ConnectionItem(this, *source->allocator, &tracer),
      m_environment(source->m_environment),
      m_connectProperties(*source->allocator),
      m_clientInfo(*source->allocator),
      m_cancelLogon(*source->allocator),
      m_host(*source->allocator, true),
      m_databaseName(*source->allocator, true),
      m_userName(*source->allocator, true),
      m_password(*source->allocator),
      m_keystorePassword(*source->allocator),
      m_dbsid(*source->allocator, true),
      m_currentschema(*source->allocator, true),
      m_cursorNamePrefix("SQLCURS_", kAscii, *source->allocator, true),
      m_physicalConnections(*this, this),
      m_connectionNumber(source->m_connectionNumber),
      m_transaction(this, *source->allocator),
      m_statementContext(*source->allocator),
      m_statementsToDrop(*source->allocator),
      m_proxyHost(*source->allocator),
      m_proxyUserId(*source->allocator),
      m_proxyPassword(*source->allocator),
      m_proxyRvnAccount(*source->allocator),
      m_webSocketUrl(*source->allocator),
      m_lastCommError(*source->allocator),
      m_lostTransaction(*source->allocator),
      m_xaBranch(*source->allocator),
      m_sessionVariableCache(*source->allocator),
      m_sessionVariableDelta(m_sessionVariableCache.createDelta()),
      m_ignoredServerWarnings(*source->allocator),
      m_networkGroup(*source->allocator, true),
      m_siteTypes(*source->allocator),
      m_systemInfo(source->m_environment->getLocationManager(), *source->allocator) {
  m_random.sRand(static_cast<std::int64_t>(System::getSystemMilliTimeUTC()));
  m_clientInfo.bindPhysicalConnections(&m_physicalConnections);
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::Connection(clone)");
  // init leaves these four members alone, so the settings survive the call below and any later
  // close.
  m_useKnownTopology = settings.useKnownTopology;
  m_spatialTypes = settings.spatialTypes;
  m_cachedViewTimestamps = settings.cachedViewTimestamps;
  m_ignoreTopology = settings.ignoreTopology;
  init(false, true, true, false, true);
}

// The order matters: close comes first, while every member is intact, and rolls back an open
// transaction. Its result is dropped, as nobody is left to receive it.
Connection::~Connection() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::~Connection");
  (void)close(false, false, false, false, false);
  if (m_keepAliveLOBs != nullptr) {
    m_keepAliveLOBs->release();
    m_keepAliveLOBs = nullptr;
  }
  // Cached texts drop their statement ids through this connection while it is whole.
  m_parseInfoCache.forgetAll();
  m_error.clear();
  if (sqlTraced(tracer)) {
    if (auto* os = tracer->getStream()) {
      *os << "::RELEASE CONNECTION " << currenttime << " [" << static_cast<const void*>(this) << "]";
      os->put('\n');
      os->flush();
    }
  }
  freePacketBuffer_();
  if (m_tableTypes != nullptr) {
    allocator->deallocate(m_tableTypes);
    m_tableTypes = nullptr;
  }
  // Present only with connection-specific tracing. The tracer leaves the runtime's manager before
  // it is released, and the plain pointer is cleared with it.
  if (m_tracer) {
    if (GlobalTraceManager* manager = runtime->getTraceManager()) {
      manager->removeTracer(m_tracer.get());
    }
    tracer = nullptr;
  }
  m_password.clear();
  // A caller may destroy the connection while it still holds the API mutex; one hold is given back
  // before the mutex itself goes.
  if (m_apiMutex.getLockCount() > 0) {
    m_apiMutex.unlock();
  }
  // The session set goes before the client info that points at it.
  m_clientInfo.bindPhysicalConnections(nullptr);
}

// exchange empties each slot in the same step that reads it, so no buffer can be freed twice, and
// a second call finds nothing to do.
void Connection::freePacketBuffer_() noexcept {
  if (void* buffer = m_packetBuffer.exchange(nullptr)) {
    allocator->deallocate(buffer);
  }
  for (std::atomic<void*>& spare : m_sparePacketBuffers) {
    if (void* buffer = spare.exchange(nullptr)) allocator->deallocate(buffer);
  }
}

// The values repeat the member initialisers in the header, so both places must change together.
// This runs on every init, also when close keeps the logon data: the connect properties then stay,
// while the members here fall back to their defaults.
void Connection::resetSessionSettings_() noexcept {
  m_kernelVersion = 0;
  m_systemIndex = 0;
  m_systemReplicationProtocolVersion = 2;
  m_distributionMode = Communication::Protocol::DistributionMode::Off;
  m_distributionNotSupported = false;
  m_isolationLevel = 1;
  m_reconnectEnabled = true;
  m_chopBlanksInput = false;
  m_spaceOption = false;
  m_reportDecfloatScale = false;
  m_compatibleMetadata = false;
  m_disableDateToCharacter = false;
  m_simulateNoDataFound = true;
  m_chopBlanks = false;
  m_tarqTimeFormat = false;
  m_tarqVarcharMode = false;
  m_serverIgnoresUnknownParts = false;
  m_splitBatchCommands = true;
  m_partitionAwareSelect = true;
  m_itabParameterSupported = false;
  m_plxEnabled = false;
  m_reconnectWaitCancelled = false;
  m_decimalSeparator = '.';
  m_splitBatchThreshold = 0;
  m_partitionSelectStrategy = ROUNDROBIN;
  m_primaryConnectionPolicy = ANCHOR;
  m_autoCommit = false;
  m_ddlAutoCommit = true;
  m_nonTransactionalPrepare = false;
  m_cancelled = false;
  m_dataFormatVersion = 1;
  m_sqlMode = SQLMODE_INTERNAL;
  m_implicitLobStreaming = false;
  m_encrypt = false;
  m_commErrorFlag = false;
  m_cursorHoldOverRollback = false;
  m_cursorHoldability = HOLD_CURSORS_OVER_COMMIT;
  m_routeDirectExecute = false;
  m_locationsPerSite = 0;
  m_maxBatchRows = 32767;
  m_secondarySessionFallback = true;
  // While this is true, isSessionContextHandlingNecessary can answer true only for an associated
  // connection or a distribution mode of Statement or above.
  m_connectInProgress = true;
}

// Everything outside the three conditional blocks is reset on each run. commitOnEnd counts only
// together with endTransaction.
void Connection::init(bool, bool resetLogonData, bool endTransaction, bool commitOnEnd, bool resetWireCounters) {
  // Skipped when close keeps the logon data: host, user, password, properties, time-outs and proxy
  // settings then remain for a later connect.
  if (resetLogonData) {
    setEmpty(m_host);
    setEmpty(m_databaseName);
    m_password.clear();
    setEmpty(m_userName);
    m_keystorePassword.clear();
    setEmpty(m_dbsid);
    m_connectProperties.clear();
    m_clientInfo.clear();
    setEmpty(m_currentschema);
    setEmpty(m_networkGroup);
    m_connectTimeout = 0;
    m_communicationTimeout = 0;
    m_nodeConnectTimeout = DEFAULT_NODE_CONNECT_TIMEOUT;
    m_emptyTimestampIsNull = true;
    m_isoTimestampOutput = false;
    m_lobSupportedDatabaseProcedure = false;
    m_reconnecting = false;
    m_ignoredServerWarnings.clear();
    m_proxyHttp = false;
    m_proxyHost.clear();
    m_proxyPort = DEFAULT_PROXY_PORT;
    m_proxyUserId.clear();
    m_proxyPassword.clear();
    m_proxyRvnAccount.clear();
    m_webSocketUrl.clear();
    m_webSocketPingTimeout = DEFAULT_WEBSOCKET_PING_TIMEOUT;
    m_reconnectWaitTimeout = 0;
    m_initialReconnectWaitTimeout = 0;
    m_sessionRecoverable = true;
    m_cancelLogon.clear();
  }
  // Only the two wire sizes go back to 0; other counters, such as the number of connections, keep
  // their values.
  if (resetWireCounters) {
    m_counters[VELQOR_WIRESENDSIZE] = 0;
    m_counters[VELQOR_WIRERECEIVESIZE] = 0;
  }
  m_parseInfoCache.forgetAll();
  m_systemInfo.forgetAll();
  m_receiving = false;
  // Lets the next close end a transaction again, since close skips that step while this flag is
  // set.
  m_closing = false;
  resetSessionSettings_();
  if (endTransaction) {
    m_transaction.end(commitOnEnd);
    m_xaState = 0;
  }
  m_scrollableResult = false;
  m_clientInfoNullValues = false;
  m_hasAssociatedConnection = false;
  // Length 0 empties the context, but the change count goes up instead of back to 0, so a count
  // remembered before the reset no longer matches.
  m_statementContext.length = 0;
  ++m_statementContext.changeCount;
  freePacketBuffer_();
  m_maxLazyDroppedStatements = DEFAULT_MAX_LAZY_DROPPED_STATEMENTS;
  m_tableInputParameterSupport = false;
  m_fetchSize32Bit = false;
  m_implicitXAJoinOnPrepare = false;
  m_sessionContextOnSecondary = false;
  m_cloudEdition = false;
  m_sessionContextSent = false;
}

// True also when the sessions were lost without a close; the logon data may still be there.
bool Connection::isClosed() const { return !m_physicalConnections.isConnected(); }

// Ends the transaction, releases the sessions and runs init, in that order. Without a session it
// still cleans up but returns NOT_OK, and with commit set it hands a lost transaction to commit,
// whose result it returns. keepTransaction spares only the commit or rollback call here: init ends
// the connection's own transaction state in either case.
VELQOR_Retcode Connection::close(bool commit, bool keepTransaction, bool keepLogonData, bool commitOnEnd,
                                 bool resetWireCounters) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::close");
  m_error.clear();
  if (sqlOrPacketTraced(tracer)) {
    if (auto* os = tracer->getStream()) {
      *os << "::CLOSE CONNECTION " << currenttime << " [" << static_cast<const void*>(this) << "]";
      os->put('\n');
      os->flush();
    }
  }
  if (isClosed()) {
    // A transaction lost with its sessions: the commit on the way out reports it.
    if (commit && m_lostTransaction.isSet()) return trace_return_1(this->commit(), frame);
    // Reached when no commit was asked for or nothing was lost; closing without commit gives the
    // rows up anyway, so the loss needs no report.
    m_lostTransaction.clear();
    // Sessions lost meanwhile (there is a server to go back to): the logon
    // data goes as at any close, or the next call would log on with it again.
    if (!keepLogonData && m_host.buffer() != nullptr && m_host.length() != 0) {
      (void)release(false, false);
      init(false, true, true, commitOnEnd, resetWireCounters);
    }
    // The cleanup above does not turn the call into a success: closing without a session reports
    // that there was none.
    m_error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  {
    m_stateMutex.lock();
    m_error.clear();
    // m_closing is set before commit or rollback runs, so a close reached from inside them does
    // not end the transaction a second time.
    if (!keepTransaction && !m_closing) {
      m_closing = true;
      const VELQOR_Retcode ended = commit ? this->commit() : rollback();
      // A failed commit stops the close in every case. A failed rollback stops it only while the
      // connection is not lost; with the connection lost there is nothing left to retry on, so the
      // close goes on and returns OK.
      if (ended != VELQOR_OK && ended != VELQOR_SUCCESS_WITH_INFO && (commit || !m_error.isConnectionLost())) {
        // The connection stays open and usable: a later close tries again.
        m_closing = false;
        // No guard object holds the mutex, so this early return has to unlock it by hand.
        m_stateMutex.unlock();
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
    }
    m_stateMutex.unlock();
  }
  // The sessions go: so does a lost transaction's report (a reset keeps it itself).
  m_lostTransaction.clear();
  // Must come before init, which empties the cache.
  m_parseInfoCache.printSize();
  (void)release(false, keepLogonData);
  // The second argument is the opposite of keepLogonData: keeping the data means not resetting it.
  init(false, !keepLogonData, true, commitOnEnd, resetWireCounters);
  m_disconnectTime = internal::currentTimeStamp();
  if (sqlTraced(tracer)) {
    if (auto* os = tracer->getStream()) {
      *os << "::CLOSE CONNECTION END " << m_disconnectTime << " [" << static_cast<const void*>(this) << "]";
      os->put('\n');
      os->flush();
    }
  }
  return trace_return_1(VELQOR_OK, frame);
}

// Decides by the first character: a digit means a number, anything else must be one of the three
// names. The names are compared with case, so "transaction_serializable" falls through to 1.
int Connection::getIsolationLevel() const {
  const char* value = m_connectProperties.getProperty("ISOLATIONLEVEL", nullptr);
  if (value == nullptr || *value == '\0') {
    return 1;
  }
  if (std::isdigit(static_cast<unsigned char>(*value)) != 0) {
    // Base 0 also takes hexadecimal and octal forms: "0x2" gives 2 and "010" gives 8. Text after
    // the digits is ignored and no range is applied, so "7" returns 7.
    return static_cast<int>(std::strtoul(value, nullptr, 0));
  }
  if (std::strcmp(value, "TRANSACTION_READ_COMMITTED") == 0) return 1;
  if (std::strcmp(value, "TRANSACTION_REPEATABLE_READ") == 0) return 2;
  if (std::strcmp(value, "TRANSACTION_SERIALIZABLE") == 0) return 3;
  return 1;
}

RequestSession* Connection::findPhysicalConnection(int clientConnectionId) {
  return m_physicalConnections.findConnection(clientConnectionId);
}

// The pointer is borrowed: the set keeps the ownership, and an empty set gives null.
RequestSession* Connection::firstPhysicalConnection() {
  const auto& connections = m_physicalConnections.connections();
  return connections.empty() ? nullptr : connections.begin()->second.get();
}

bool Connection::isSessionContextHandlingNecessary() const {
  // Compares the modes as numbers and so relies on the enum's order: Statement and every mode with
  // a higher value qualify, whether or not the connect is finished.
  if (m_hasAssociatedConnection ||
      static_cast<int>(m_distributionMode) >= static_cast<int>(Communication::Protocol::DistributionMode::Statement)) {
    return true;
  }
  return !m_connectInProgress;
}

// Keys are copied, but each entry only points at its value inside m_clientInfo. The list must be
// used before that client info changes or goes away.
std::vector<RequestConnection::ClientInfoEntry> Connection::getClientInfo() const {
  std::vector<ClientInfoEntry> entries;
  m_clientInfo.forEachProperty([&entries](const auto& key, const EncodedString& value) {
    entries.push_back({std::string(key.c_str(), key.size()), &value});
  });
  return entries;
}

bool Connection::isIgnoredServerWarning(int code) const {
  for (const std::int32_t ignored : m_ignoredServerWarnings) {
    // A 0 in the list matches every code: with {301, 0} code 17 is ignored as well, with {301} it
    // is not. An empty list ignores nothing.
    if (ignored == code || ignored == 0) return true;
  }
  return false;
}

const char* Connection::getSQLModeName() const noexcept {
  // The bounds test keeps a value outside the table from being used as an index; such a mode gives
  // an empty name, as 0 and 1 do.
  return m_sqlMode >= 0 && m_sqlMode < 7 ? sqlModes[m_sqlMode] : "";
}

}  // namespace VELQOR
