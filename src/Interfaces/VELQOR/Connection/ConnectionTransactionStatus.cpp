// What replies say about the connection's one transaction, and how further
// sessions take part in it.

#include <new>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/PendingPrefetch.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

// Gives null both without a tracer and with SQL tracing off, so the single pointer test at each
// call site also skips the formatting of the trace text.
Ostream* sqlStream(Tracer* tracer) {
  return tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)
             ? tracer->getStream()
             : nullptr;
}

constexpr PartKindEnum TransactionIdPart = static_cast<PartKindEnum>(11);

}  // namespace

// Overwrites m_ddlAutoCommit only when the reply carries option 3. An empty part or one without
// that option keeps the value of an earlier reply, so a missing option does not mean off.
void Connection::updateTransactionFlags(TransactionFlagPart& part) {
  if (part.isEmpty() || part.findOption(TransactionFlagEnum(3)) != PI_OK) {
    return;
  }
  unsigned char value = 0;
  // Once the option is found, the flag is on only if the read succeeds and gives a nonzero value;
  // a failed read turns it off just as a stored 0 does.
  m_ddlAutoCommit = part.getCurrentInt1(value) && value != 0;
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::DDL AUTOCOMMIT: " << (m_ddlAutoCommit ? "ON" : "OFF");
    mion::endl(*os);
  }
}

// Takes from a reply what further sessions need to join the write transaction: either the sender
// is recorded as joined, or the transaction id sent by the primary is kept as the token. A reply
// that has nothing to offer is VELQOR_OK, not an error.
VELQOR_Retcode Connection::processImplicitXASession_(MessageTypeEnum type, const PhysicalConnection& pc, Error& error,
                                                     ReplySegment& reply) {
  // Runs only with autocommit off and at least one of the two flags on. With autocommit off, DDL
  // autocommit off and m_sessionContextOnSecondary on, for example, the reply is still examined.
  if (m_autoCommit || !(m_ddlAutoCommit || m_sessionContextOnSecondary)) {
    return VELQOR_OK;
  }
  try {
    // This test comes before the one on the message type, so in this state the sender is recorded
    // as joined after any kind of request, and the reply is not searched for an id.
    if (m_xaState == 2) {
      m_transaction.onJoinToWriteTransaction(pc.clientConnectionId);
      return VELQOR_OK;
    }
    if (type != MessageTypeEnum::Execute) {
      return VELQOR_OK;
    }
    Part part = reply.FindPart(PartKind(TransactionIdPart));
    // Only the primary's id names the shared transaction. An id sent by another session is
    // ignored, as it would replace the token the others join with.
    if (part.isEmpty() || pc.clientConnectionId != m_transaction.getPrimaryConnection()) {
      return VELQOR_OK;
    }
    unsigned offset = 0;
    unsigned length = 0;
    const unsigned char* field = part.getNextVariableLengthString(offset, length);
    // A missing part was accepted above, but a part that is there without a readable field means a
    // malformed reply, and the call fails.
    if (field == nullptr) {
      error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    // From here on the token is not empty, so joinToWriteTransaction and getAllPhysicalConnections
    // skip xaStart and go straight to joining.
    m_transaction.setToken(pc.clientConnectionId, field, length);
    if (m_masterCommitRedirection) {
      m_transaction.setMasterCommitRedirection(true);
      if (Ostream* os = sqlStream(tracer)) {
        *os << "Session(" << pc.sessionId << ") - master commit redirection is set";
        mion::endl(*os);
      }
    }
    return VELQOR_OK;
  } catch (const std::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    error.setUnexpectedException(*this, e, ERR_INVALID_TRANSACTION_STATE_DETAILS);
  }
  // Reached only from the two handlers above, which have turned the exception into an entry in
  // error; no exception of these kinds leaves the method.
  return VELQOR_NOT_OK;
}

// Brings the client's view of the transaction in line with the action found for a request. Plain
// start, commit and rollback actions leave the switch by break and give VELQOR_OK, while TA_NONE
// and the closing of the session return from inside it.
VELQOR_Retcode Connection::updateTransactionStatus(int connectionId, TransactionAction action,
                                                   const ExecutionFlags& flags, Runtime::Error& runtimeError,
                                                   Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::updateTransactionStatus");
  // A hint routed session takes no part in the transaction, so its action is dropped before any
  // counter, lost transaction mark or state is touched.
  if (m_transaction.isHintRouted(connectionId)) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "SKIP UPDATE TRANSACTION STATUS FOR HINT ROUTED CONNECTION:" << connectionId;
      mion::endl(*os);
    }
    return trace_return_1(VELQOR_OK, frame);
  }
  if (Ostream* os = sqlStream(tracer)) {
    *os << "TRANSACTION ACTION " << getTransactionActionName(action);
    mion::endl(*os);
    *os << m_transaction;
    mion::endl(*os);
  }
  try {
    switch (action) {
      case TA_NONE:
        if (Ostream* os = sqlStream(tracer)) {
          *os << "TRANSACTION NOT UPDATED:";
          mion::endl(*os);
          *os << m_transaction;
          mion::endl(*os);
        }
        return trace_return_1(VELQOR_OK, frame);
      case TA_WRITETRANS:
        m_transaction.onWriteTransactionStarted(connectionId);
        break;
      case TA_READTRANS:
        m_transaction.onReadTransactionStarted(connectionId);
        break;
      // The transaction ended on the server: a rollback (the application's
      // ROLLBACK, the server's own) ends a lost transaction too, and a commit
      // the server made stored what ran since the loss, which must not be
      // reported rolled back afterwards.
      case TA_COMMIT:
        m_lostTransaction.clear();
        m_counters[VELQOR_COMMITCOUNT] += 1;
        m_transaction.end(false);
        resetWithoutAnchor_();
        break;
      case TA_ROLLBACK:
        m_lostTransaction.clear();
        m_counters[VELQOR_ROLLBACKCOUNT] += 1;
        m_transaction.countRollback();
        m_transaction.end(false);
        // Statements are told only of rollbacks, here and in the combined case below, and only
        // after the transaction has ended; a commit does not notify them.
        notifyStatementsOfRollback_();
        resetWithoutAnchor_();
        break;
      case TA_COMMIT_WITH_READTRANS:
      case TA_COMMIT_WITH_WRITETRANS:
      case TA_ROLLBACK_WITH_READTRANS:
      // One reply both ended a transaction and began the next. TA_ROLLBACK_WITH_WRITETRANS gives
      // committed false and writing true: a rollback is counted, the old transaction ends,
      // statements are notified, then a write transaction starts on connectionId. Ending must come
      // first, or the new state would be wiped. Unlike the plain cases, resetWithoutAnchor_ is not
      // called here.
      case TA_ROLLBACK_WITH_WRITETRANS: {
        const bool committed = action == TA_COMMIT_WITH_READTRANS || action == TA_COMMIT_WITH_WRITETRANS;
        const bool writing = action == TA_COMMIT_WITH_WRITETRANS || action == TA_ROLLBACK_WITH_WRITETRANS;
        m_lostTransaction.clear();
        m_counters[committed ? VELQOR_COMMITCOUNT : VELQOR_ROLLBACKCOUNT] += 1;
        if (!committed) m_transaction.countRollback();
        m_transaction.end(false);
        if (!committed) notifyStatementsOfRollback_();
        // startTransaction ignores its error argument and only moves the primary, so this object
        // just fills the parameter. The read or write state is set by the calls that follow.
        Error scratch(*allocator);
        (void)startTransaction(connectionId, writing, scratch);
        if (writing) {
          m_transaction.onWriteTransactionStarted(connectionId);
        } else {
          m_transaction.onReadTransactionStarted(connectionId);
        }
        break;
      }
      // An action value not listed above is handled like a closed session: the connection is
      // released and the caller gets VELQOR_NOT_OK.
      case TA_CLOSE_SESSION:
      default: {
        (void)release(false, false);
        takeServerErrorAsRuntimeError_(runtimeError, error);
        handleCommErrors("UPDATETRANSSTATUS", connectionId, runtimeError, error, flags, false, true);
        if ((error.getErrorCount() != 0 && error.getErrorCode() == -10108) || error.isConnectionLost()) {
          // error may be m_error itself, hence the comparison of addresses. Otherwise the loss is
          // copied, so that the connection keeps it after the caller's error object is gone.
          if (&error != &m_error) m_error.assign(error);
        }
        if (Ostream* os = sqlStream(tracer)) {
          *os << "TA_CLOSE_SESSION TRANSACTION UPDATED:";
          mion::endl(*os);
          *os << m_transaction;
          mion::endl(*os);
        }
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
    }
  } catch (const std::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return trace_return_1(VELQOR_NOT_OK, frame);
  } catch (const mion::exception& e) {
    error.setUnexpectedException(*this, e, ERR_INVALID_TRANSACTION_STATE_DETAILS);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (Ostream* os = sqlStream(tracer)) {
    *os << "TRANSACTION UPDATED:";
    mion::endl(*os);
    *os << m_transaction;
    mion::endl(*os);
  }
  return trace_return_1(VELQOR_OK, frame);
}

void Connection::receiveAndCachePrefetchReplyBeforeChangeTxn() {
  // A prefetch reply still on its way belongs to the transaction as it was.
  if (m_pendingPrefetch != nullptr) m_pendingPrefetch->receiveAndCachePrefetchReplyNoError();
}

// Returns true only if the primary really changed. False covers both an id that is already primary
// and one the set does not hold, so a caller that needs to tell them apart must look at the
// primary afterwards. Id 0 skips the lookup and leaves the connection without a primary.
bool Connection::updatePrimaryConnection(int id) {
  // A prefetch reply still on its way belongs to the current primary.
  receiveAndCachePrefetchReplyBeforeChangeTxn();
  if (id == m_transaction.getPrimaryConnection()) return false;
  // A session the set no longer holds (closed with the others, or removed by
  // the fallback) never becomes the primary: every later request would go to
  // it and fail, and none would connect again.
  if (id != 0 && m_physicalConnections.findConnection(id) == nullptr) return false;
  m_transaction.assertNotHintRouted(id);
  m_transaction.setPrimaryConnection(id);
  // Signalled only after the new primary is stored, and not at all on the early returns.
  m_physicalConnections.signalChangeOfPrimarySession();
  return true;
}

// Picks a primary only when there is neither a transaction nor a primary; otherwise it just
// reports the present one. The result is 0 when no session qualifies.
int Connection::choosePrimaryConnection_() {
  if (m_transaction.getState() == Transaction::NO_TRANSACTION && m_transaction.getPrimaryConnection() == 0) {
    int chosen = 0;
    for (const auto& [id, pc] : m_physicalConnections.connections()) {
      // With sessions 3 (abandoned), 5 (hint routed) and 8 visited in that order, 8 is chosen.
      // Empty entries are skipped as well.
      if (pc && !pc->m_abandoned && !pc->m_hintRouted) {
        chosen = id;
        break;
      }
    }
    if (chosen != 0) (void)updatePrimaryConnection(chosen);
  }
  return m_transaction.getPrimaryConnection();
}

// If the failed session is the primary, the anchor takes over when the set still holds it. The
// join then checks whichever id is primary now, and gives 0 with an error if that session is gone.
int Connection::getOrUpdatePrimaryConnection(int failedId, Error& error) {
  if (getPrimaryConnection() == failedId) {
    (void)updatePrimaryConnection(m_physicalConnections.m_anchorConnectionId);
  }
  return joinToCurrentTransaction(m_transaction.getPrimaryConnection(), false, error);
}

// Makes the session the primary but leaves the transaction state alone; that changes when
// updateTransactionStatus handles the action of the reply. The id passed in is returned whether or
// not the primary moved.
int Connection::startTransaction(int id, bool /*isForWriteCommand*/, Error& /*error*/) {
  const bool changed = updatePrimaryConnection(id);
  if (Ostream* os = sqlStream(tracer)) {
    *os << (changed ? "TRANSACTION: PRIMARY CHANGED" : "TRANSACTION: NO CHANGE OF PRIMARY SESSION");
    mion::endl(*os);
    *os << m_transaction;
    mion::endl(*os);
  }
  return id;
}

// Entry point for using a session within the current transaction. The result is the id to send the
// request to, which may differ from the one passed in, or 0 if the session cannot be used. The
// state then selects one of the three methods below.
int Connection::joinToCurrentTransaction(int id, bool isForWriteCommand, Error& error) {
  receiveAndCachePrefetchReplyBeforeChangeTxn();
  // A result, LOB or stream held from a session that is gone: what it stood
  // for on the server went with it, and the session joins nothing.
  if (id != 0 && m_physicalConnections.findConnection(id) == nullptr) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "TRANSACTION: " << id << " IS GONE";
      mion::endl(*os);
    }
    error.setRuntimeError(*this, ERR_RESULTSET_INVALID_AFTER_RECONNECT);
    return 0;
  }
  if (m_transaction.isHintRouted(id)) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "SKIP ADDING HINT ROUTED CONNECTION " << id << " TO TRANSACTION";
      mion::endl(*os);
    }
    return id;
  }
  if (Ostream* os = sqlStream(tracer)) {
    *os << "ADD CONNECTION " << id << " TO TRANSACTION";
    mion::endl(*os);
    *os << m_transaction;
    mion::endl(*os);
  }
  switch (m_transaction.getState()) {
    case Transaction::WRITE_TRANSACTION:
      return joinToWriteTransaction(id, isForWriteCommand, error);
    case Transaction::READ_TRANSACTION:
      return joinToReadTransaction(id, isForWriteCommand, error);
    case Transaction::NO_TRANSACTION:
      return startTransaction(id, isForWriteCommand, error);
  }
  // The switch returns for each of the three known states, so only a state value outside them gets
  // here.
  error.setRuntimeError(*this, ERR_INVALID_TRANSACTION_STATE);
  return 0;
}

// For requests tied to one session, such as a fetch from an open cursor. Passed 4, it accepts only
// 4 back: if the join returns 9, the result is an error and 0.
int Connection::joinHeldToCurrentTransaction(int id, Error& error) {
  const int joined = joinToCurrentTransaction(id, false, error);
  // A 0 is passed on with whatever the join put in error, so that the cause is not replaced by the
  // error set below.
  if (joined == 0 || joined == id) return joined;
  // The XA JOIN met the loss of the session and opened another, which never
  // had the cursor or LOB: the request of the held object goes nowhere.
  if (Ostream* os = sqlStream(tracer)) {
    *os << "TRANSACTION: " << id << " IS GONE, REPLACED BY " << joined;
    mion::endl(*os);
  }
  error.setRuntimeError(*this, ERR_RESULTSET_INVALID_AFTER_RECONNECT);
  return 0;
}

// A reader is added as a participant unless it is one already. A writer becomes the primary and
// turns the whole transaction into a write transaction, after which further sessions come in
// through joinToWriteTransaction.
int Connection::joinToReadTransaction(int id, bool isForWriteCommand, Error& /*error*/) {
  receiveAndCachePrefetchReplyBeforeChangeTxn();
  if (!isForWriteCommand) {
    if (m_transaction.isTransactionParticipant(id)) {
      if (Ostream* os = sqlStream(tracer)) {
        *os << "TRANSACTION: " << id << " IS ALREADY MEMBER";
        mion::endl(*os);
      }
    } else {
      m_transaction.onJoinToReadTransaction(id);
    }
    return id;
  }
  (void)updatePrimaryConnection(id);
  // The primary is moved first, which also fetches any outstanding prefetch reply while the
  // transaction is still a read transaction.
  m_transaction.switchToWriteTransaction(id);
  return id;
}

// Participants, candidates and hint routed sessions are returned at once, without any XA call. Any
// other session needs a token, which xaStart is asked for if there is none yet, and then its own
// XA JOIN.
int Connection::joinToWriteTransaction(int id, bool /*isForWriteCommand*/, Error& error) {
  receiveAndCachePrefetchReplyBeforeChangeTxn();
  if (m_transaction.isWriteTransactionParticipant(id)) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "TRANSACTION: " << id << " IS ALREADY MEMBER";
      mion::endl(*os);
    }
    return id;
  }
  if (m_transaction.isWriteTransactionCandidate(id)) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "TRANSACTION: " << id << " IS WRITE MEMBER CANDIDATE";
      mion::endl(*os);
    }
    return id;
  }
  if (const PhysicalConnection* pc = m_physicalConnections.findConnection(id); pc != nullptr && pc->m_hintRouted) {
    return id;
  }
  // A further session joins a write transaction only through the distributed
  // transaction protocol.
  if (m_transaction.getToken().isEmpty() && xaStart(error) != VELQOR_OK) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "TRANSACTION: XASTART FAILED";
      mion::endl(*os);
    }
    return 0;
  }
  // The join may replace a lost session and change id, so the id returned at the end need not be
  // the one passed in. joinHeldToCurrentTransaction relies on that difference.
  if (xaJoin(id, error) != VELQOR_OK) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "TRANSACTION: XAJOIN FAILED";
      mion::endl(*os);
    }
    return 0;
  }
  if (Ostream* os = sqlStream(tracer)) {
    *os << "TRANSACTION: XAJOIN OF " << id;
    mion::endl(*os);
    *os << m_transaction;
    mion::endl(*os);
  }
  return id;
}

int Connection::getMasterConnection() {
  if (m_systemInfo.locations.empty()) return 0;
  const SiteVolumeID master = m_systemInfo.getMasterSiteVolumeID();
  // Combines the master's volume with the site type of the anchor: for master volume 2, the
  // session asked for is the one for volume 2 at the anchor's own site type.
  return getOrOpenConnection(SiteTypeVolumeID{master.volumeId(), m_physicalConnections.m_anchorSiteVolumeId.siteType});
}

// Collects the sessions a statement needs for the given volumes. As ids is a set, two volumes
// served by the same session yield one entry. On failure ids is left empty, so no partial list can
// be used.
bool Connection::getAllPhysicalConnections(mion::set<int>& ids, const mion::set<SiteTypeVolumeID>& volumes,
                                           bool isUpdateCommand, Error& error, Error* fallbacks) {
  ids.clear();
  // Below statement distribution, or with no volumes named, the primary alone serves the request.
  if (static_cast<int>(m_distributionMode) < static_cast<int>(DistributionMode::Statement) || volumes.size() == 0) {
    ids.insert(getPrimaryConnection());
    return true;
  }
  receiveAndCachePrefetchReplyBeforeChangeTxn();
  bool first = true;
  for (const SiteTypeVolumeID& volume : volumes) {
    // The first volume needs no token. From the second on, one must exist before the session is
    // selected; once xaStart has provided it, later rounds skip the call.
    if (!first && m_transaction.getToken().isEmpty() && xaStart(error) != VELQOR_OK) {
      ids.clear();
      return false;
    }
    const int id = selectPhysicalConnection(volume, isUpdateCommand, error, fallbacks);
    if (id == 0) {
      ids.clear();
      return false;
    }
    ids.insert(id);
    // Without a transaction the first session starts one and is its primary;
    // the others join it. Left without a transaction, each would be made the
    // primary in turn, and the replies of all but the last would not fit.
    if (first && volumes.size() > 1 && m_transaction.getState() == Transaction::NO_TRANSACTION &&
        id == m_transaction.getPrimaryConnection() && !m_transaction.isHintRouted(id)) {
      // For a read over two volumes whose first session is 7 and primary, 7 starts a read
      // transaction here, so the session of the second volume finds READ_TRANSACTION and joins
      // instead of becoming the primary.
      if (isUpdateCommand) {
        m_transaction.switchToWriteTransaction(id);
      } else {
        m_transaction.onReadTransactionStarted(id);
      }
    }
    first = false;
  }
  return true;
}

}  // namespace VELQOR
