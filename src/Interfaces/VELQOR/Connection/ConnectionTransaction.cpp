// Transaction control: commit and rollback on the primary session, abort,
// autocommit, and the session settings sent as internal SQL to every session.

#include <cstdio>
#include <cstring>
#include <new>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ErrorData.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "mio/base/impl/set.hpp"

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

Ostream* sqlStream(Tracer* tracer) {
  return tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)
             ? tracer->getStream()
             : nullptr;
}

Ostream* distributionStream(Tracer* tracer) {
  return tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Distribution)
             ? tracer->getStream()
             : nullptr;
}

constexpr int SessionReconnectedCode = -10108;

// The answer of a request the server replied to: warnings of the reply are no
// failure, they go to the application as such; an error entry, or one lost
// for memory, is.
VELQOR_Retcode answerOfReply(const Error& error) {
  if (error.getErrorCount() == 0) return VELQOR_OK;
  return error.holdsOnlyWarnings() ? VELQOR_SUCCESS_WITH_INFO : VELQOR_NOT_OK;
}

using StateLock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// What a session's end by the server reads as, found without a request.
Runtime::Error closedByPeer() {
  Runtime::Error cause;
  const mion::error_code& closed = Network__ERR_NETWORK_SOCKET_SHUTDOWN();
  cause.code = closed.value();
  std::snprintf(cause.message, sizeof cause.message, "%s", closed.message());
  return cause;
}

}  // namespace

const char* const Connection::isolationLevels[4] = {"READ COMMITTED", "READ COMMITTED", "REPEATABLE READ",
                                                    "SERIALIZABLE"};

VELQOR_Retcode Connection::commit() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::commit");
  m_error.clear();
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::COMMIT " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  clearKeptLOBs_();
  StateLock lock(m_stateMutex);
  if (isBranchLost()) return trace_return_1(failInLostBranch(m_error), frame);
  if (m_lostTransaction.isSet()) return trace_return_1(failCommitOfLostTransaction(m_error), frame);
  // No session up (all lost, none reconnected yet): no transaction either.
  if (isClosed()) return trace_return_1(VELQOR_OK, frame);
  try {
    if (failCommitOfClosedMember(m_error)) return trace_return_1(VELQOR_NOT_OK, frame);
    RequestPacket packet(*this);
    const VELQOR_Retcode packetRc = getRequestPacket(packet, m_error, 0);
    if (packetRc != VELQOR_OK) return trace_return_1(packetRc, frame);
    int target = getPrimaryConnection();
    MessageTypeEnum type = MessageTypeEnum::Commit;
    if (m_transaction.isMasterCommitRedirectionSet() && m_transaction.getWriteTransactionMemberCount() > 1) {
      const int master = getMasterConnection();
      const PhysicalConnection* pc = master != 0 ? m_physicalConnections.findConnection(master) : nullptr;
      if (pc != nullptr && pc->getLocation() && pc->getLocation()->isMaster) {
        target = master;
        type = MessageTypeEnum::XACommit;
        if (Ostream* os = distributionStream(tracer)) {
          *os << "Master commit redirection to physical conn id(" << master << ")";
          mion::endl(*os);
        }
      }
    }
    RequestSegment segment = packet.addSegment(type, false, false, *this, target, 0, false);
    if (segment.isEmpty()) {
      m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    CommitOptionsPart options(segment.AddPart(PartKindEnum::CommitOptions, 0));
    if (!options.isEmpty() && options.addBooleanOption(CommitOptionsEnum::CommitFlag, false) == PI_OK) {
      options.setArgumentCount(1);
      segment.ClosePart(options);
    }
    // Whether the outcome of a lost commit can be known: without a write
    // transaction nothing was at stake.
    const bool writeTransactionOpen = m_transaction.getState() == Transaction::WRITE_TRANSACTION;
    ReplyPacket reply;
    const VELQOR_Retcode rc = sqlaexecute(target, packet, reply, ExecutionFlags::Commit, m_error, false, true);
    if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) return trace_return_1(answerOfReply(m_error), frame);
    if (m_error.getErrorCount() != 0 && m_error.getErrorCode() == SessionReconnectedCode && !writeTransactionOpen) {
      if (Ostream* os = sqlStream(tracer)) {
        *os << "::RECONNECT ERROR CLEARED - commit/sqlaexecute - [SESSION RECOVERABLE] " << currenttime;
        mion::endl(*os);
      }
      // Nothing was at stake, but the old session's state (schema, session
      // variables, held cursors) went with it: the -10108 stays as a warning.
      return trace_return_1(VELQOR_SUCCESS_WITH_INFO, frame);
    }
    reportCommitNotSent(writeTransactionOpen, m_error);
    if (m_error.isConnectionLost() || writeTransactionOpen) {
      if (Ostream* os = distributionStream(tracer)) {
        *os << "::RECONNECT CONTEXT - commit/sqlaexecute - ERROR CONFIRMED [CONN LOST] " << currenttime;
        mion::endl(*os);
      }
    }
    return trace_return_1(rc, frame);
  } catch (const std::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
}

bool Connection::failCommitOfClosedMember(Error& error) {
  StateLock lock(m_stateMutex);
  if (m_transaction.getState() != Transaction::WRITE_TRANSACTION) return false;
  const int primary = m_transaction.getPrimaryConnection();
  const int gone = writeMemberClosedByPeer_(primary);
  if (gone == 0) return false;
  if (gone != primary) {
    onWriteMemberClosedByPeer_(gone);
    (void)failCommitOfLostTransaction(error);
    return true;
  }
  // The commit's send would succeed after a FIN and only its receive fail
  // (outcome unknown), and a rollback would go to the dead session: ended as
  // a commit whose send failed, known rolled back with the session.
  Runtime::Error cause = closedByPeer();
  recordCommError_(cause, "commit(primary closed by the server)", m_physicalConnections.findConnection(primary));
  if (Ostream* os = distributionStream(tracer)) {
    *os << "::RECONNECT CONTEXT - commit - PRIMARY " << primary << " CLOSED BY THE SERVER [TRANSACTION LOST] "
        << currenttime;
    mion::endl(*os);
  }
  handleCommErrors("commit", primary, cause, error, ExecutionFlags(ExecutionFlags::Commit), false, false);
  reportCommitNotSent(true, error);
  if (&error != &m_error) m_error.assign(error);
  return true;
}

int Connection::writeMemberClosedByPeer_(int primary) const {
  if (m_transaction.getState() != Transaction::WRITE_TRANSACTION) return 0;
  const auto closed = [this](int id) {
    const PhysicalConnection* pc = m_physicalConnections.findConnection(id);
    return pc != nullptr && pc->peerClosed();
  };
  if (closed(primary)) return primary;
  for (const int id : m_transaction.getWriteTransactionMembers()) {
    if (id != primary && closed(id)) return id;
  }
  return 0;
}

void Connection::onWriteMemberClosedByPeer_(int id) {
  Runtime::Error cause = closedByPeer();
  recordCommError_(cause, "commit(write member closed by the server)", m_physicalConnections.findConnection(id));
  m_lostTransaction.onSessionLost(true, m_lastCommError);
  if (Ostream* os = distributionStream(tracer)) {
    *os << "::RECONNECT CONTEXT - commit - WRITE MEMBER " << id << " CLOSED BY THE SERVER [TRANSACTION LOST] "
        << currenttime;
    mion::endl(*os);
  }
  // The next request for its volume opens a new session; the anchor's own
  // end is met (and rebuilt) by its next request.
  if (id != m_physicalConnections.m_anchorConnectionId) removePhysicalConnection_(id);
}

void Connection::reportCommitNotSent(bool writeTransactionOpen, Error& error) {
  if (!writeTransactionOpen || !error.isConnectionLost() || m_commErrorFlag) return;
  // Its send failed: the commit never reached the session, whose end took the
  // transaction with it. Known rolled back, not unknown.
  const mion::string lastCommError(m_lastCommError, *allocator);
  error.clear();
  error.setRuntimeError(*this, ERR_CONNECTION_DOWN_ROLLED_BACK, lastCommError.c_str());
  // Reported here: a mark that this loss set (none stood, or the commit would
  // not have been sent) is not reported again.
  m_lostTransaction.clear();
}

VELQOR_Retcode Connection::failCommitOfLostTransaction(Error& error) {
  StateLock lock(m_stateMutex);
  // The loss that lost the transaction, not a later one.
  const mion::string cause(m_lostTransaction.cause(), *allocator);
  LostTransaction::State lost = m_lostTransaction.state();
  // Rows written since go with the rollback below, but count as written until
  // the loss is reported: autocommit switched on must not end it unreported.
  lost.writtenSince = lost.writtenSince || m_transaction.getState() == Transaction::WRITE_TRANSACTION;
  // Whatever ran since on a reconnected session goes too: no part of the
  // transaction is committed.
  bool rolledBack = true;
  if (!isClosed() && m_transaction.getState() != Transaction::NO_TRANSACTION) {
    try {
      const VELQOR_Retcode rc = rollback();
      rolledBack = rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO;
    } catch (const std::bad_alloc&) {
      rolledBack = false;
    }
  }
  m_error.clear();
  error.clear();
  error.setRuntimeError(*this, ERR_CONNECTION_DOWN_ROLLED_BACK, cause.c_str());
  // Ended once what ran since is rolled back and the loss reported; until
  // then every commit fails here again, and none stores a row of it.
  const bool reported = error.getErrorCode() == internal::lookupErrorData(ERR_CONNECTION_DOWN_ROLLED_BACK).nativeCode;
  if (rolledBack && reported) {
    m_lostTransaction.clear();
  } else {
    m_lostTransaction.restore(lost);
  }
  return VELQOR_NOT_OK;
}

void Connection::onStatementEndedTransaction(bool committed) {
  // A rollback ends a lost transaction, whatever the server's books say.
  if (!committed) m_lostTransaction.clear();
  // Ended once: the reply's transaction flags may have told it already.
  if (m_transaction.getState() == Transaction::NO_TRANSACTION) return;
  if (committed) {
    m_lostTransaction.clear();
    onCommit();
  } else {
    onRollback();
  }
}

VELQOR_Retcode Connection::rollback() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::rollback");
  m_error.clear();
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::ROLLBACK " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  clearKeptLOBs_();
  StateLock lock(m_stateMutex);
  if (isBranchLost()) return trace_return_1(failInLostBranch(m_error), frame);
  // A lost transaction ends only once this rollback is done: what ran since
  // the loss is still in the session until then.
  if (isClosed()) {
    m_lostTransaction.clear();
    return trace_return_1(VELQOR_OK, frame);
  }
  RequestPacket packet(*this);
  const VELQOR_Retcode packetRc = getRequestPacket(packet, m_error, 0);
  if (packetRc != VELQOR_OK) return trace_return_1(packetRc, frame);
  const int target = getPrimaryConnection();
  RequestSegment segment = packet.addSegment(MessageTypeEnum::Rollback, false, false, *this, target, 0, false);
  if (segment.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  ReplyPacket reply;
  const VELQOR_Retcode rc = sqlaexecute(target, packet, reply, ExecutionFlags::Rollback, m_error, false, true);
  if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) {
    // An error in the reply: the server refused it, and the transaction goes on.
    const VELQOR_Retcode answer = answerOfReply(m_error);
    if (answer == VELQOR_NOT_OK) return trace_return_1(VELQOR_NOT_OK, frame);
    m_lostTransaction.clear();
    return trace_return_1(answer, frame);
  }
  // A re-established session has no transaction left: the rollback happened.
  if (m_error.getErrorCount() != 0 && m_error.getErrorCode() == SessionReconnectedCode) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "::RECONNECT ERROR CLEARED - rollback/sqlaexecute - [SESSION RECOVERABLE] " << currenttime;
      mion::endl(*os);
    }
    m_error.clear();
    m_lostTransaction.clear();
    return trace_return_1(VELQOR_OK, frame);
  }
  return trace_return_1(rc, frame);
}

VELQOR_Retcode Connection::abort() {
  m_executingLock.lock();
  mion::shared_ptr<PhysicalConnection> target = m_executingConnection;
  const bool connecting = m_connecting;
  // Sticky for the rest of the call: a request still being built, or the
  // next one of the call, is aborted as it reaches its session.
  std::uint8_t call = CallRunning;
  const bool running =
      m_call.compare_exchange_strong(call, CallAborted, std::memory_order_relaxed) || call == CallAborted;
  // Sticky: a session the connect (or the call) opens later is aborted as it starts.
  if (connecting) m_connectAborted = true;
  if (!target && (connecting || running)) target = m_connectingConnection;
  m_executingLock.unlock();
  if (!target) return connecting || running ? VELQOR_OK : VELQOR_NO_DATA_FOUND;
  target->abort();
  return VELQOR_OK;
}

void Connection::setConnecting_(bool connecting) {
  mion::shared_ptr<PhysicalConnection> done;
  m_executingLock.lock();
  m_connecting = connecting;
  m_connectAborted = false;
  done = std::move(m_connectingConnection);
  m_executingLock.unlock();
}

void Connection::watchConnect_(const mion::shared_ptr<PhysicalConnection>& physicalConnection) {
  mion::shared_ptr<PhysicalConnection> previous;
  m_executingLock.lock();
  previous = std::move(m_connectingConnection);
  m_connectingConnection = physicalConnection;
  const bool aborted = m_connectAborted || callAborted_();
  m_executingLock.unlock();
  if (aborted && physicalConnection) physicalConnection->abort();
}

bool Connection::connectAborted_() {
  m_executingLock.lock();
  const bool aborted = m_connectAborted || callAborted_();
  m_executingLock.unlock();
  return aborted;
}

VELQOR_Retcode Connection::setAutoCommit(bool on, bool updateProperty) {
  m_error.clear();
  if (m_xaOpen) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << " - [FAILED] - XA TRANSACTION IN PROGRESS " << currenttime << " [" << static_cast<const void*>(this)
          << "]";
      mion::endl(*os);
    }
    m_error.setRuntimeError(*this, ERR_XA_IN_PROGRESS);
    return VELQOR_NOT_OK;
  }
  VELQOR_Retcode rc = VELQOR_OK;
  const bool previous = m_autoCommit;
  if (!updateProperty) {
    setAutoCommitInternal(on);
  } else {
    // Both texts made first: a failure up to the switch changes nothing, and
    // putting the old text back (into the room of the new) needs no memory.
    const EncodedString wanted(on ? "1" : "0", VELQOR_StringEncodingType::Ascii, *allocator, false);
    const EncodedString kept(previous ? "1" : "0", VELQOR_StringEncodingType::Ascii, *allocator, false);
    m_connectProperties.setProperty("AUTOCOMMIT", wanted, false);
    setAutoCommitInternal(on);
    if (!previous && on) {
      // A switch whose commit ran short of memory (its outcome unknown, or not
      // sent), or left a lost transaction unended, leaves autocommit off: the
      // server would commit what is open with the next statement.
      const auto keepOff = [&]() {
        m_connectProperties.setProperty("AUTOCOMMIT", kept, false);
        setAutoCommitInternal(false);
      };
      try {
        // The application ends its transaction here. Nothing written since a
        // loss: nothing to commit, and nothing left to report. Rows written
        // since (in this session, in one lost since, or rolled back by a
        // commit whose report found no memory): the commit reports the loss
        // and rolls back what is left of them.
        const Transaction::TransactionStatus state = m_transaction.getState();
        if (state != Transaction::WRITE_TRANSACTION && !m_lostTransaction.writtenSince()) m_lostTransaction.clear();
        if (state != Transaction::NO_TRANSACTION || m_lostTransaction.isSet()) rc = commit();
      } catch (...) {
        keepOff();
        throw;
      }
      const bool failed = rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO;
      if ((failed && failedForMemory(m_error)) || m_lostTransaction.isSet()) keepOff();
    }
  }
  if (Ostream* os = sqlStream(tracer)) {
    *os << (on ? "::SET AUTOCOMMIT ON" : "::SET AUTOCOMMIT OFF");
    mion::endl(*os);
  }
  return rc;
}

void Connection::setAutoCommitInternal(bool on) {
  m_autoCommit = on;
  if (Ostream* os = sqlStream(tracer)) {
    *os << (on ? "::SET AUTOCOMMIT ON " : "::SET AUTOCOMMIT OFF ") << currenttime << " ["
        << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
}

VELQOR_Retcode Connection::setDDLAutocommit(bool on) {
  StateLock lock(m_stateMutex);
  const char* sql = on ? "SET TRANSACTION AUTOCOMMIT DDL ON" : "SET TRANSACTION AUTOCOMMIT DDL OFF";
  const VELQOR_Retcode rc = executeSqlInternalOnAllOpenSessions(sql, false, true, true);
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::" << sql << (rc == VELQOR_OK ? " successful" : " failed");
    mion::endl(*os);
  }
  if (rc == VELQOR_OK) m_ddlAutoCommit = on;
  return rc;
}

VELQOR_Retcode Connection::setTransactionIsolation(int level, bool excludePrimary, bool reconnecting,
                                                   bool updateProperty, bool applicationCall) {
  // The level stored is not in force without a session; the request below
  // rebuilds a lost one (or reports why none can be had).
  if (level == m_isolationLevel && !(applicationCall && isClosed())) return VELQOR_OK;
  if (!reconnecting && m_reconnecting) {
    m_error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return VELQOR_NOT_OK;
  }
  if (level < 0 || level > 3) {
    m_error.setRuntimeError(*this, ERR_INVALID_ISOLATION_LEVEL, level);
    return VELQOR_NOT_OK;
  }
  m_counters[VELQOR_SETISOLATIONCOUNT] += 1;
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::SET ISOLATION LEVEL " << level;
    mion::endl(*os);
  }
  StateLock lock(m_stateMutex);
  char sql[64];
  std::snprintf(sql, sizeof sql, "SET TRANSACTION ISOLATION LEVEL %s", isolationLevels[level]);
  // Kept apart until every session took it: a later failure is the answer.
  Error warnings(*allocator);
  const VELQOR_Retcode rc = executeSqlInternalOnAllOpenSessions(sql, excludePrimary, true, reconnecting, &warnings);
  if (rc != VELQOR_OK) return rc;
  m_isolationLevel = static_cast<std::uint16_t>(level);
  if (updateProperty) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", level);
    m_connectProperties.put("ISOLATIONLEVEL", text);
  }
  if (!applicationCall || warnings.getErrorCount() == 0) return VELQOR_OK;
  m_error.assign(warnings);
  return answerOfReply(m_error);
}

VELQOR_Retcode Connection::executeSqlInternalOnAllOpenSessions(const char* sql, bool excludePrimary,
                                                               bool skipHintRouted, bool ignoreReconnecting,
                                                               Error* warnings) {
  mion::set<int> ids(*allocator);
  for (const auto& entry : m_physicalConnections.connections()) ids.insert(entry.first);
  const int primary = getPrimaryConnection();
  if (!excludePrimary) {
    const VELQOR_Retcode rc = executeSqlInternal(sql, primary, ignoreReconnecting, true, warnings);
    if (rc != VELQOR_OK) return VELQOR_NOT_OK;
  }
  for (const int id : ids) {
    if (id == primary) continue;
    const PhysicalConnection* pc = m_physicalConnections.findConnection(id);
    if (pc == nullptr) continue;
    if (skipHintRouted && pc->m_hintRouted) continue;
    if (joinToCurrentTransaction(id, true, m_error) == 0) return VELQOR_NOT_OK;
    if (executeSqlInternal(sql, id, ignoreReconnecting, true, warnings) != VELQOR_OK) return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

VELQOR_Retcode Connection::executeSqlInternal(const char* sql, int connectionId, bool ignoreReconnecting,
                                              bool allowSecondaryFallback, Error* warnings) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::executeSqlInternal");
  Error local(*allocator);
  auto fail = [&](VELQOR_Retcode rc) {
    StateLock lock(m_stateMutex);
    m_error.assign(local);
    return rc;
  };
  RequestPacket packet(*this);
  const VELQOR_Retcode packetRc = getRequestPacket(packet, local, 0);
  if (packetRc != VELQOR_OK) return trace_return_1(fail(packetRc), frame);
  RequestSegment segment =
      packet.addSegment(MessageTypeEnum::ExecuteDirect, m_autoCommit, false, *this, connectionId, 0, false);
  if (segment.isEmpty()) {
    local.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return trace_return_1(fail(VELQOR_NOT_OK), frame);
  }
  const std::size_t length = std::strlen(sql);
  CommandPart command(segment.AddPart(PartKindEnum::Command, static_cast<unsigned>(length)));
  if (!command.isEmpty() && command.AddArgument(sql, static_cast<int>(length)) == PI_OK) {
    segment.ClosePart(command);
  }
  ReplyPacket reply;
  const VELQOR_Retcode rc = sqlaexecute(connectionId, packet, reply, ExecutionFlags::InternalSql, local,
                                        ignoreReconnecting, allowSecondaryFallback);
  if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) return trace_return_1(fail(rc), frame);
  const VELQOR_Retcode answer = answerOfReply(local);
  if (answer == VELQOR_NOT_OK) return trace_return_1(fail(VELQOR_NOT_OK), frame);
  if (answer == VELQOR_SUCCESS_WITH_INFO && warnings != nullptr) warnings->add(local);
  return trace_return_1(VELQOR_OK, frame);
}

void Connection::onCommit() {
  m_counters[VELQOR_COMMITCOUNT] += 1;
  m_transaction.end(false);
  resetWithoutAnchor_();
}

void Connection::onRollback() {
  m_counters[VELQOR_ROLLBACKCOUNT] += 1;
  m_transaction.countRollback();
  m_transaction.end(false);
  notifyStatementsOfRollback_();
  resetWithoutAnchor_();
}

void Connection::onDDL() { m_parseInfoCache.invalidateAll(); }

}  // namespace VELQOR
