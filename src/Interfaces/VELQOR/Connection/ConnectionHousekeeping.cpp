// Statement housekeeping and cancel: drops of server statement ids (deferred
// while a reply is awaited, queued on their session when the server allows,
// else sent at once; failures never reported) and cancel of a blocked request
// from another thread through a short-lived side connection.

#include <cstdio>
#include <cstring>
#include <new>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/KeptLOBs.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;

using StateHold = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

using ApiHold = Synchronization::LockedScope<Connection, false>;

bool isNull(const StatementID& id) {
  static const unsigned char zero[StatementID::Size] = {};
  return std::memcmp(id.getID(), zero, StatementID::Size) == 0;
}

}  // namespace

bool Connection::enqueueLazyDropStatement(const StatementID& id) {
  PhysicalConnection* pc = m_physicalConnections.findConnection(id.getConnectionID());
  if (pc == nullptr || !pc->isConnected() || m_maxLazyDroppedStatements <= 0 ||
      pc->lazyDropQueue.size() >= static_cast<std::size_t>(m_maxLazyDroppedStatements)) {
    return false;
  }
  RequestSession::StatementID bytes{};
  std::memcpy(bytes.data(), id.getID(), bytes.size());
  pc->lazyDropQueue.push_back(bytes);
  return true;
}

void Connection::dropStatement(const StatementID& id) {
  if (isNull(id) || m_closing) return;
  if (m_receiving) {
    m_statementsToDrop.push_back(id);
  } else if (m_maxLazyDroppedStatements != 0 && enqueueLazyDropStatement(id)) {
    m_counters[VELQOR_DROPPARSEIDCOUNT] += 1;
    return;
  } else {
    RequestPacket packet(*this);
    if (getRequestPacket(packet, m_error, 0) == VELQOR_OK) {
      P::RequestSegment segment = packet.addSegment(P::MessageTypeEnum::DropStatementId, m_autoCommit, false, *this,
                                                    id.getConnectionID(), 0, false);
      if (segment.isEmpty()) {
        packet.destroy(true);
        return;  // nothing sent, the error is left as it was
      }
      unsigned char bytes[StatementID::Size];
      std::memcpy(bytes, id.getID(), sizeof bytes);
      const bool added = segment.AddStatementIDPart(bytes) == P::PI_OK;
      m_counters[VELQOR_DROPPARSEIDCOUNT] += 1;
      if (added) {
        ReplyPacket reply;
        const VELQOR_Retcode rc = sqlaexecute(id.getConnectionID(), packet, reply, ExecutionFlags(ExecutionFlags::Drop),
                                              m_error, false, true);
        if (rc != VELQOR_OK && m_error.getErrorCode() == -10729) {
          m_error.clear();
          if (Ostream* os = traceStream_()) {
            *os << "::SECONDARY SESSION FALLBACK TO PRIMARY/ANCHOR - Connection::dropStatement " << currenttime;
            mion::endl(*os);
          }
          (void)getOrUpdatePrimaryConnection(id.getConnectionID(), m_error);
        }
        reply.release();
      }
      packet.destroy(true);
    }
  }
  // A failed drop is never reported: the server discards the statement with its session.
  m_error.clear();
}

VELQOR_Retcode Connection::closeCursor(const ResultSetID& id, Error& error, ConnectionItem* statement) {
  if (m_keepAliveLOBs != nullptr && m_keepAliveLOBs->defersClose(id)) return VELQOR_OK;
  return dropCursor(id, error, statement);
}

// The LOBs kept alive belong to the transaction that a commit, a rollback or an
// X/Open call ends or leaves.
void Connection::clearKeptLOBs_() noexcept {
  if (m_keepAliveLOBs != nullptr) m_keepAliveLOBs->clearLOBs();
}

VELQOR_Retcode Connection::dropCursor(const ResultSetID& id, Error& error, ConnectionItem* statement) {
  static const unsigned char zero[ResultSetID::Size] = {};
  if (std::memcmp(id.getID(), zero, ResultSetID::Size) == 0) return VELQOR_OK;
  RequestPacket packet(*this);
  VELQOR_Retcode rc = getRequestPacket(packet, error, 0);
  if (rc != VELQOR_OK) {
    m_error.clear();
    return rc;
  }
  P::RequestSegment segment =
      packet.addSegment(P::MessageTypeEnum::CloseResultSet, m_autoCommit, false, *this, id.getConnectionID(), 0, false);
  if (segment.isEmpty()) {
    packet.destroy(true);
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return VELQOR_NOT_OK;
  }
  unsigned char bytes[ResultSetID::Size];
  std::memcpy(bytes, id.getID(), sizeof bytes);
  const bool added = segment.AddResultSetIDPart(bytes) == P::PI_OK;
  m_counters[VELQOR_DROPCURSORCOUNT] += 1;
  if (!added) {
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  ReplyPacket reply;
  rc = sqlaexecute(id.getConnectionID(), packet, reply, ExecutionFlags(ExecutionFlags::Drop), error, false, true);
  if (statement != nullptr) statement->updateServerStat(reply);
  if (rc != VELQOR_OK && error.getErrorCode() == -10729) {
    // The cursor died with its secondary session; the close is not repeated.
    error.clear();
    if (Ostream* os = traceStream_()) {
      *os << "::SECONDARY SESSION FALLBACK TO PRIMARY/ANCHOR - Connection::dropCursor " << currenttime;
      mion::endl(*os);
    }
    (void)getOrUpdatePrimaryConnection(id.getConnectionID(), error);
  }
  reply.release();
  packet.destroy(true);
  m_error.clear();
  return rc;
}

// Runs on another thread while the request's thread changes the connection:
// it reads only what is atomic, the executing session (a counted copy), and
// the logon data kept for it.
VELQOR_Retcode Connection::cancel(bool force, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::cancel");
  if (m_reconnectWaitCancellable) {
    m_reconnectWaitCancelled = true;
    traceLine_("::CANCEL RECONNECT ");
    return trace_return_1(VELQOR_OK, frame);
  }
  mion::shared_ptr<PhysicalConnection> executing = getExecutingConnection();
  if (!executing) return trace_return_1(VELQOR_NO_DATA_FOUND, frame);
  if (Ostream* os = traceStream_()) {
    *os << "::CANCEL " << currenttime << " [" << static_cast<const void*>(this)
        << "]\nSESSION ID   : " << executing->sessionId << "\nCONNECTION ID: " << executing->serverConnectionId;
    mion::endl(*os);
  }
  if (executing->serverConnectionId == -1) {
    traceLine_("RETURN : VELQOR_NO_DATA_FOUND SINCE NO SERVER CONNECTION ID");
    return trace_return_1(VELQOR_NO_DATA_FOUND, frame);
  }
  countCancel();
  // Not under m_stateMutex: a commit, a rollback or a change of isolation
  // holds it until the server answers, and cancel must end just those waits.
  if (!m_receiving) {
    traceLine_("RETURN : VELQOR_NO_DATA_FOUND SINCE NO CANCELLATION POINT");
    return trace_return_1(VELQOR_NO_DATA_FOUND, frame);
  }
  EncodedString host(*allocator, false);
  if (const Location* location = executing->getLocation().get()) location->getHostPortUsedForConnect(host);
  ConnectProperties properties(*allocator);
  EncodedString user(*allocator, false);
  SecretString password(*allocator);
  CancelLogon::Settings settings;
  if (host.length() == 0 || !m_cancelLogon.copyLogon(properties, user, password, settings)) {
    traceLine_("CANCEL RETURN : VELQOR_NO_DATA_FOUND");
    return trace_return_1(VELQOR_NO_DATA_FOUND, frame);
  }
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  {
    // Not the plain clone: this connection's settings change on the request's thread.
    Connection side(this, settings);
    ApiHold hold(side);
    if (side.connect(host.buffer(), static_cast<std::int64_t>(host.length()), user.buffer(),
                     static_cast<std::int64_t>(user.length()), password.buffer(),
                     static_cast<std::int64_t>(password.length()), user.getEncoding(), properties, false,
                     nullptr) != VELQOR_OK &&
        !side.hasOnlyWarning_()) {
      error.assign(side.m_error);
      traceLine_("CANCEL RETURN : VELQOR_NOT_OK SINCE CONNECT FOR CANCEL FAILED");
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    if (force) m_cancelled = true;
    // Only the decimal id of the session goes into the statement text.
    char sql[80];
    std::snprintf(sql, sizeof sql, "ALTER SYSTEM %s SESSION '%d'", force ? "DISCONNECT" : "CANCEL",
                  static_cast<int>(executing->serverConnectionId));
    rc = side.executeSqlInternal(sql, side.getPrimaryConnection(), false, true);
    if (rc != VELQOR_OK) error.assign(side.m_error);
  }
  return trace_return_1(rc, frame);
}

void Connection::storeCancelLogon_() {
  CancelLogon::Settings settings;
  settings.useKnownTopology = m_useKnownTopology;
  settings.cachedViewTimestamps = m_cachedViewTimestamps;
  settings.ignoreTopology = m_ignoreTopology;
  settings.spatialTypes = m_spatialTypes;
  m_cancelLogon.store(m_connectProperties, m_userName, m_password, settings);
}

void Connection::setError(const Error& error) {
  StateHold hold(m_stateMutex);
  m_error.assign(error);
}

}  // namespace VELQOR
