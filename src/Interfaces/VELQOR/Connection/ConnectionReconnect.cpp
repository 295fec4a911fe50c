// What a failed send or receive leaves of the connection: the outcome the
// application sees (transaction lost, connection down, or session
// re-established), the reset of the connection and a bounded reconnect.

#include <time.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "mio/base/impl/set.hpp"

namespace VELQOR {

namespace {

constexpr std::int32_t ReplyTooLargeCode = 200108;
constexpr std::int32_t SocketAbortedCode = 89010;

// What handleCommErrors concludes from a failure; the value picks the error reported at its end.
// While m_oldServerVersion is unset, Recoverable is the only one that can lead to a reconnect.
enum Outcome : int { TransactionLost = 1, ConnectionDown = 2, CancelledWithDisconnect = 3, Recoverable = 8 };

// Returns null when nothing is to be written, so callers must test the result. force skips the
// check of the trace level, not the one for a missing tracer.
Ostream* traceStream(Tracer* tracer, bool force) {
  if (tracer == nullptr) return nullptr;
  const std::uint32_t word = tracer->getTraceLevelWord();
  if (force || TraceFlags::isTraceFlagEnabled(word, Trace::Sql) ||
      TraceFlags::isTraceFlagEnabled(word, Trace::Distribution)) {
    return tracer->getStream();
  }
  return nullptr;
}

// The monotonic clock does not follow changes of the system time, so reconnect() can subtract two
// readings. A clock that cannot be read gives 0.
std::int64_t monotonicSeconds() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  return static_cast<std::int64_t>(now.tv_sec);
}

// When a signal interrupts it, nanosleep stores the time left in delay, so the loop sleeps just
// the rest and not another full second.
void sleepOneSecond() {
  timespec delay{1, 0};
  while (nanosleep(&delay, &delay) != 0) {
  }
}

}  // namespace

// Works in steps: two early exits without a reset, the choice of an outcome from flags and
// transaction state, the reset of the connection, and a reconnect where it is allowed. The error
// then tells the application which of these cases it is in. Callers pass the transport's error in
// runtimeError, and in receiveSide whether the reply rather than the request failed.
void Connection::handleCommErrors(const char* where, int connectionId, Runtime::Error& runtimeError, Error& error,
                                  const ExecutionFlags& flags, bool receiveSide, bool sessionClosed) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::handleCommErrors");
  // Copied up front so that the final error gives the failure this call was made for, whatever the
  // reset and the reconnect do to the member.
  const mion::string lastCommError(m_lastCommError, *allocator);
  Ostream* os = traceStream(tracer, false);
  auto reason = [&](const char* text) {
    if (os != nullptr) {
      *os << "::COMMUNICATION ERROR - " << where << "(comm err) - " << text << " " << m_lastCommErrorTime << " ["
          << static_cast<const void*>(this) << "]";
      mion::endl(*os);
    }
  };
  // The message is a fixed array that is passed on as a C string, so its last byte is set to zero
  // first.
  auto connectionDown = [&]() {
    error.clear();
    runtimeError.message[sizeof runtimeError.message - 1] = '\0';
    error.setRuntimeError(*this, ERR_CONNECTION_DOWN, runtimeError.code, 2048, runtimeError.message);
  };
  // A close is already under way, and the reset further down would call close() again.
  if (m_closing) {
    reason("[CONNECTION CLOSING] - NO RECONNECT ERROR");
    m_commErrorFlag = receiveSide;
    connectionDown();
    return;
  }
  // Leaves ahead of the reset as well, so a request that forbids reconnecting gets its error
  // without this method closing the sessions.
  if (flags.has(ExecutionFlags::noReconnect)) {
    reason("[RECONNECT NOT ALLOWED] - NO RECONNECT ERROR");
    m_commErrorFlag = receiveSide;
    connectionDown();
    return;
  }
  // This state has to be read before reset(), which ends the transaction; read afterwards it would
  // no longer describe the failed request.
  const bool writeTransaction = m_transaction.getState() == Transaction::WRITE_TRANSACTION;
  // The reset below ends every session, the branch's with them: the branch is
  // gone on the server, and what the application runs until its end belongs
  // to it. No reconnect then, as for a written transaction.
  const bool branchOpen = m_xaOpen;
  const bool replyTooLarge = runtimeError.code == ReplyTooLargeCode;
  const bool aborted = runtimeError.code == SocketAbortedCode;
  const bool commandPending = m_transaction.getWriteCommandCount() != 0;
  const bool prepare = flags.has(ExecutionFlags::prepareCommand);
  const bool endCommand = flags.has(ExecutionFlags::commitCommand) || flags.has(ExecutionFlags::rollbackCommand);
  // A commit, or a statement that ends the transaction on the server, may have stored it.
  const bool mayHaveCommitted =
      flags.has(ExecutionFlags::commitCommand) || flags.has(ExecutionFlags::statementEndsTransaction);
  if (os != nullptr) {
    *os << "  WRITE TRANS        : " << writeTransaction << "\n  REPLY TOO LARGE    : " << replyTooLarge
        << "\n  CANCEL & DISCONNECT: " << m_cancelled.load() << "\n  RECONNECT FLAG     : " << m_reconnectEnabled
        << "\n  COMMAND PENDING    : " << commandPending
        << "\n  SEND/RECV ERROR    : " << (receiveSide ? "RECV" : "SEND") << "\n  PREPARE CMD        : " << prepare
        << "\n  SESSION RECOVERABLE: " << m_sessionRecoverable;
    mion::endl(*os);
  }

  // ConnectionDown stands unless a branch below replaces it, and some branches only trace their
  // reason. The first match wins, so a cancel comes ahead of everything, and an unrecoverable or
  // aborted session ahead of any look at the transaction.
  int outcome = ConnectionDown;
  if (m_cancelled) {
    outcome = CancelledWithDisconnect;
    reason("[CANCELLATION WITH DISCONNECT]");
  } else if (!m_sessionRecoverable) {
    reason("[SESSION NOT RECOVERABLE SET BY SERVER]");
  } else if (aborted) {
    reason("[SESSION ABORTED]");
  } else if (branchOpen) {
    reason("[XOPEN BRANCH OPEN]");
  } else if (!sessionClosed && (writeTransaction || replyTooLarge) && !receiveSide) {
    // The request did not get through, so only earlier work counts: with write commands in the
    // transaction their rows are gone, with none there is nothing to lose and the session may be
    // rebuilt.
    if (commandPending) {
      outcome = TransactionLost;
      reason("[WRITE TRANS][SEND FAILED][CMD PENDING]");
    } else {
      outcome = Recoverable;
      reason("[WRITE TRANS][SEND FAILED][NO CMD PENDING]");
    }
  } else if (!sessionClosed && (writeTransaction || replyTooLarge)) {
    // After a failed receive the server may have run the request. With autocommit or a possible
    // commit the rows may be stored, so a rollback cannot be reported and the outcome is
    // ConnectionDown; otherwise the uncommitted work ended with the session.
    outcome = m_autoCommit || mayHaveCommitted ? ConnectionDown : TransactionLost;
    reason("[WRITE TRANS OR REPLY TOO LARGE][RECV FAILED]");
  } else if (!sessionClosed && endCommand) {
    outcome = Recoverable;
    reason("[NO WRITE TRAN][COMMIT/ROLLBACK TRAN]");
  } else if (!sessionClosed && prepare) {
    outcome = Recoverable;
    reason("[NO WRITE TRAN][CMD PREPARE]");
  } else if (!sessionClosed && !receiveSide) {
    outcome = Recoverable;
    reason("[NO WRITE TRAN][SEND FAILED]");
  } else if (!sessionClosed && !m_oldServerVersion) {
    // The request may have run and only its reply is lost, so ConnectionDown stands. With
    // m_oldServerVersion set, the next branch treats the same case as Recoverable.
    reason("[NO WRITE TRAN][RECV FAILED]");
  } else if (!sessionClosed) {
    outcome = Recoverable;
    reason("[NO WRITE TRAN][OLD CLIENT BEHAVIOR]");
  } else if (writeTransaction && commandPending) {
    reason("[SESSION CLOSED][WRITE TRANS][CMD PENDING]");
  } else if (!prepare) {
    error.clear();
    reason("[SESSION CLOSED][NO WRITE TRANS OR NO CMD PENDING]");
  } else {
    error.clear();
    outcome = Recoverable;
    reason("[SESSION CLOSED][NO WRITE TRAN OR CMD PENDING][CMD PREPARE]");
  }

  // The reset closes, which forgets a lost transaction: kept across it. The
  // rows of an open branch are the branch's, which its end settles; rows
  // routed to other sessions are the connection's own transaction's.
  bool ownRowsLost = !branchOpen;
  // With an open branch, only a written session other than the branch's own counts as a loss of
  // the connection's transaction. For a branch on session 3, members {3} leave the flag false and
  // members {3, 5} set it.
  for (const int id : m_transaction.getWriteTransactionMembers()) {
    if (id != m_xaBranch.session()) ownRowsLost = true;
  }
  m_lostTransaction.onSessionLost(losesTransaction_(flags) && ownRowsLost, lastCommError);
  if (branchOpen) {
    runtimeError.message[sizeof runtimeError.message - 1] = '\0';
    m_xaBranch.onSessionLost(runtimeError.code, runtimeError.message);
  }
  const LostTransaction::State kept = m_lostTransaction.state();
  reset(connectionId);
  m_lostTransaction.restore(kept);

  bool reconnectWanted = false;
  if (!m_oldServerVersion) {
    // A Recoverable outcome still needs reconnect to be enabled and one of two cases: a commit or
    // rollback, or a request marked for re-execution at isolation level 0 or 1. The same request
    // at level 2 ends as connection down.
    if (outcome == Recoverable) {
      if (m_reconnectEnabled &&
          (endCommand || (getTransactionIsolation() <= 1 && flags.has(ExecutionFlags::reexecuteAfterReconnect)))) {
        reconnectWanted = true;
        reason("[RECONNECT DUE TO SESSION RECOVERABLE]");
      } else {
        reason("[SESSION NOT RECOVERABLE");
        m_commErrorFlag = receiveSide;
        connectionDown();
        return;
      }
    }
  } else if (aborted || !m_reconnectEnabled || branchOpen) {
    // With m_oldServerVersion set, the outcome does not decide whether to reconnect. Where
    // reconnecting is barred, a lost transaction and a cancel go on to their own errors below, and
    // the others end here as connection down.
    if (outcome != TransactionLost && outcome != CancelledWithDisconnect) {
      reason("[RECONNECT OFF");
      m_commErrorFlag = receiveSide;
      connectionDown();
      return;
    }
  } else {
    reconnectWanted = true;
    reason("[RECONNECT DUE TO CONNECTING TO AN OLD SERVER]");
  }
  if (reconnectWanted) {
    int newId = 0;
    // A failed reconnect replaces even a lost transaction by ConnectionDown, as there is no
    // session left to go on with.
    if (reconnect(newId) != VELQOR_OK) {
      outcome = ConnectionDown;
      reason("[RECONNECT FAILED]]");
    }
  }

  m_commErrorFlag = receiveSide;
  // The caller may have passed m_error itself, in which a failed reconnect leaves its own errors.
  // Clearing it leaves just the one chosen below.
  error.clear();
  switch (outcome) {
    case TransactionLost:
      if (m_connDownRollbackError) {
        error.setRuntimeError(*this, ERR_CONNECTION_DOWN_ROLLED_BACK, lastCommError.c_str());
      } else {
        connectionDown();
      }
      break;
    case CancelledWithDisconnect:
      error.setRuntimeError(*this, ERR_CANCEL_WITH_DISCONNECT, lastCommError.c_str());
      break;
    // Reached only after a successful reconnect: without one, this outcome has returned above or
    // was turned into ConnectionDown.
    case Recoverable:
      error.setRuntimeError(*this, ERR_SESSION_RECONNECTED_WITH_REASON, lastCommError.c_str());
      break;
    default:
      connectionDown();
      break;
  }
}

// Handles a request that is given up like a failed send. The transport's exception is raised and
// caught on the spot just to obtain its code and text, then handleCommErrors runs with empty flags
// and settles the outcome. The result is VELQOR_NOT_OK in every case, with the details in error.
VELQOR_Retcode Connection::abandonRequest(int connectionId, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::abandonRequest");
  // The transport's own error of an aborted send, with its text.
  Runtime::Error runtimeError;
  try {
    Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_ABORTED());
  } catch (const mion::exception& e) {
    ClientRuntime::setRuntimeError(runtimeError, e);
  }
  recordCommError_(runtimeError, "doSend", nullptr);
  handleCommErrors("SQLAEXECUTE", connectionId, runtimeError, error, ExecutionFlags(), false, false);
  // handleCommErrors reports through error, so m_error is brought in line here; the test avoids
  // assigning the object to itself.
  if (&error != &m_error) m_error.assign(error);
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Must be asked before reset(), which ends the transaction whose state and write count it reads.
bool Connection::losesTransaction_(const ExecutionFlags& flags) const noexcept {
  // Rows written in the transaction go with the session. Not for a request
  // that ends the transaction (a commit or rollback, or a statement that ends
  // it on the server): its call reports an end whose outcome is unknown.
  return m_transaction.getState() == Transaction::WRITE_TRANSACTION && m_transaction.getWriteCommandCount() != 0 &&
         !m_autoCommit && !flags.has(ExecutionFlags::commitCommand) && !flags.has(ExecutionFlags::rollbackCommand) &&
         !flags.has(ExecutionFlags::statementEndsTransaction);
}

// Closes the connection but keeps what a later reconnect needs. With reconnect off it is a plain
// close; otherwise the connect options are prepared and the settings that must survive are saved
// across close() and put back. connectionId is the physical connection that failed; 0 stands for
// none in particular, and then none is removed by id. It clears m_error, so a caller who still
// needs that must keep a copy.
void Connection::reset(int connectionId) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::reset");
  if (Ostream* os = traceStream(tracer, false)) {
    *os << "::RESET BEGIN " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
    m_physicalConnections.distTrace(*os);
  }
  m_error.clear();
  // Read once before close(), so that the choice of the path and the value put back at the end
  // agree.
  const bool reconnectEnabled = m_reconnectEnabled;
  if (!reconnectEnabled) {
    (void)close(false, true, false, false, false);
  } else {
    m_transaction.end(true);
    // The statement context is dropped only when the anchor itself was lost. The change count goes
    // up with it, so that a holder of an earlier count can tell that the content differs.
    if (connectionId != 0 && connectionId == m_physicalConnections.m_anchorConnectionId) {
      m_statementContext.length = 0;
      ++m_statementContext.changeCount;
    }
    // A 32-bit number takes at most 11 characters with its sign, so each of the two texts fits.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRId32, m_lastAnchorConnectionId);
    // Both options travel in m_connectProperties, which reconnect() copies and passes to
    // connect(), so the next logon carries them.
    m_connectProperties.put("CONNECTOPTIONS_ORIGINAL_ANCHORCONNID", text);
    std::snprintf(text, sizeof text, "%" PRId32, m_initialReconnectWaitTimeout);
    m_connectProperties.put("CONNECTOPTIONS_RECONNECTTIMEOUT", text);
    storeCancelLogon_();
    // Autocommit too: the next call's request is built before it reconnects,
    // and a row it wrote without autocommit would be lost with its session.
    const bool autoCommit = m_autoCommit;
    // So is the session's scrollable results: a prepared query builds its
    // request (and refuses a scrollable one without them) before it reconnects.
    const bool scrollableResult = m_scrollableResult;
    const bool ddlAutoCommit = m_ddlAutoCommit;
    const std::uint16_t isolationLevel = m_isolationLevel;
    const std::int32_t reconnectWaitTimeout = m_reconnectWaitTimeout;
    const std::int32_t initialReconnectWaitTimeout = m_initialReconnectWaitTimeout;
    (void)close(false, true, true, true, false);
    m_autoCommit = autoCommit;
    m_scrollableResult = scrollableResult;
    m_ddlAutoCommit = ddlAutoCommit;
    m_isolationLevel = isolationLevel;
    m_reconnectWaitTimeout = reconnectWaitTimeout;
    m_initialReconnectWaitTimeout = initialReconnectWaitTimeout;
    if (connectionId != 0) removePhysicalConnection_(connectionId);
  }
  m_reconnectEnabled = reconnectEnabled;
  if (Ostream* os = traceStream(tracer, false)) {
    *os << "::RESET END " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
}

// Acts only when an anchor is set and physical connections exist, but the anchor is not among
// them. In every other case it returns without a change. No single connection failed here, so
// reset() gets 0.
void Connection::resetWithoutAnchor_() {
  const int anchor = m_physicalConnections.m_anchorConnectionId;
  if (anchor == 0 || m_physicalConnections.size() == 0 || m_physicalConnections.findConnection(anchor) != nullptr) {
    return;
  }
  // The reply that ended the transaction may carry a warning for the call.
  const Error kept(m_error, *allocator);
  reset(0);
  m_error.assign(kept);
}

// Connects again with the stored logon data and repeats this until it succeeds, the wait timeout
// has passed, authentication fails or the wait is cancelled. After a success it sets the earlier
// isolation level and DDL autocommit in the new session and tells the statements. connect()
// receives id to report the new connection.
VELQOR_Retcode Connection::reconnect(int& id) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::reconnect");
  if (!m_reconnectEnabled) return trace_return_1(VELQOR_NOT_OK, frame);
  // Never connected, or disconnected: there is no server to go back to.
  if (m_host.buffer() == nullptr || m_host.length() == 0) {
    m_error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (Ostream* os = traceStream(tracer, false)) {
    *os << "::RECONNECT " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
    m_physicalConnections.distTrace(*os);
    *os << "::RECONNECT ReconnectWaitTimeout - " << m_reconnectWaitTimeout;
    mion::endl(*os);
  }
  // The longer name is written back to the property, so each reconnect adds to it: "t" becomes
  // "t_r" and the next time "t_r_r".
  if (const char* state = m_connectProperties.getProperty("CAPTUREREPLAYSTATE", nullptr); state != nullptr) {
    const char* name = m_connectProperties.getProperty("CAPTUREREPLAYTESTNAME", "");
    mion::string renamed(name, *allocator);
    renamed.append("_r");
    m_connectProperties.put("CAPTUREREPLAYTESTNAME", renamed.c_str());
  }
  // connect() works on copies of host, user, password and properties, so it does not read its
  // arguments from members that it may overwrite.
  const mion::string host(m_host.buffer() != nullptr ? m_host.buffer() : "", *allocator);
  const mion::string user(m_userName.buffer() != nullptr ? m_userName.buffer() : "", *allocator);
  SecretString password(*allocator);
  password.set(m_password.buffer(), EncodedString::NullTerminated, VELQOR_StringEncodingType::UTF8);
  const ConnectProperties properties(m_connectProperties, *allocator);
  const std::uint16_t savedIsolation = m_isolationLevel;
  const bool savedDdlAutoCommit = m_ddlAutoCommit;
  const std::int64_t start = monotonicSeconds();
  // Zero and negative settings both become 0, which means one attempt without any waiting.
  const std::int64_t timeout = m_reconnectWaitTimeout > 0 ? m_reconnectWaitTimeout : 0;
  // The logon runs at isolation level 1 with DDL autocommit on; the saved values are applied by
  // separate calls once the session exists.
  m_isolationLevel = 1;
  m_ddlAutoCommit = true;
  m_reconnecting = true;
  // A cancel that came after the last reconnect ended is not this one's.
  m_reconnectWaitCancelled = false;
  // Without a waiting time there is no pause that a cancel could cut short.
  m_reconnectWaitCancellable = timeout >= 1;

  VELQOR_Retcode rc = VELQOR_NOT_OK;
  for (;;) {
    rc = connect(host.c_str(), EncodedString::NullTerminated, user.c_str(), EncodedString::NullTerminated,
                 password.buffer(), EncodedString::NullTerminated, VELQOR_StringEncodingType::UTF8, properties, true,
                 &id);
    if (Ostream* os = traceStream(tracer, false)) {
      *os << "::RECONNECT RETRY RC = " << static_cast<int>(rc);
      mion::endl(*os);
    }
    if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) break;
    // Ends the retries at once, since the same logon data would be sent again.
    if (m_error.getErrorCount() != 0 && m_error.getErrorCode() == 10) {
      if (Ostream* os = traceStream(tracer, false)) {
        *os << "::RECONNECT USER AUTHENTICATION FAILED " << currenttime;
        mion::endl(*os);
      }
      break;
    }
    std::int64_t elapsed = monotonicSeconds() - start;
    std::int64_t remaining = timeout - elapsed;
    if (remaining <= 0) break;
    bool cancelled = false;
    // Sleeps in single seconds so that a cancel is noticed within about one, and for at most 5
    // between attempts. With a timeout of 12 and 9 seconds gone, 3 remain: the pause lasts 3
    // seconds and one last attempt follows.
    for (std::int64_t second = 0; second < (remaining < 5 ? remaining : 5); ++second) {
      sleepOneSecond();
      if (m_reconnectWaitCancelled) {
        cancelled = true;
        break;
      }
    }
    if (cancelled) {
      if (Ostream* os = traceStream(tracer, false)) {
        *os << "::RECONNECT CANCELLED RECONNECTION RETRY " << currenttime;
        mion::endl(*os);
      }
      break;
    }
    elapsed = monotonicSeconds() - start;
    if (Ostream* os = traceStream(tracer, false)) {
      *os << "::RECONNECT RETRY elapsed time = " << elapsed;
      mion::endl(*os);
    }
  }
  if (rc == VELQOR_SUCCESS_WITH_INFO) rc = VELQOR_OK;
  if (rc == VELQOR_OK) {
    // Success with a warning counts as connected by now. A setting that cannot be applied still
    // turns the whole reconnect into a failure, and the statements are then not told.
    rc = setTransactionIsolation(savedIsolation, false, true, false);
    if (rc == VELQOR_OK && !savedDdlAutoCommit) {
      // The application's autocommit value is put back whatever setDDLAutocommit returns.
      const bool autoCommit = m_autoCommit;
      m_autoCommit = false;
      rc = setDDLAutocommit(false);
      m_autoCommit = autoCommit;
    }
    if (rc == VELQOR_OK) {
      // Their cursors and statement ids died with the old session.
      notifyStatementsOfReconnect_();
    }
  }
  m_reconnecting = false;
  m_reconnectWaitCancellable = false;
  m_reconnectWaitCancelled = false;
  if (Ostream* os = traceStream(tracer, false)) {
    *os << "::RECONNECT END " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  return trace_return_1(rc, frame);
}

// Probes each physical connection with a statement that sets the isolation level, and stops at the
// first failure with its details in error. With fewer than two connections it returns VELQOR_OK
// without sending anything, so that result does not prove a single connection alive.
VELQOR_Retcode Connection::testAllPhysicalConnections(Error& error) {
  // The level serves as an index below, so a value above 3 is replaced by 1 first.
  const int level = m_isolationLevel <= 3 ? m_isolationLevel : 1;
  char sql[64];
  std::snprintf(sql, sizeof sql, "SET TRANSACTION ISOLATION LEVEL %s", isolationLevels[level]);
  mion::set<int> ids(*allocator);
  // The loop runs over a copy of the ids, so changes a request makes to the connection list cannot
  // disturb the iteration.
  for (const auto& entry : m_physicalConnections.connections()) ids.insert(entry.first);
  if (ids.size() < 2) return VELQOR_OK;
  for (const int id : ids) {
    const VELQOR_Retcode rc = executeSqlInternal(sql, id, false, false);
    if (rc != VELQOR_OK) {
      error.assign(m_error);
      return rc;
    }
  }
  return VELQOR_OK;
}

}  // namespace VELQOR
