// Distributed transactions: the connection's own one over several of its
// sessions (XA START / XA JOIN) and the X/Open XA calls of applications.

#include <cstring>
#include <new>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Connection.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_XidList.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

// Gives null without a tracer or with the SQL flag off, so callers make one pointer test and skip
// composing the message.
Ostream* sqlStream(Tracer* tracer) {
  return tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)
             ? tracer->getStream()
             : nullptr;
}

using XaFlags = VELQOR_Connection::XaTransactionFlags;
using StateLock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// Upper bound for each of the two identifier parts. Two full parts of 64 bytes fill the 128 data
// bytes of a record exactly.
constexpr std::uint32_t MaxXidPartLength = 64;
// Three 4-byte integers (format and two lengths) and 128 data bytes: 12 + 128 = 140. copyXid
// writes this layout, readXidRecord reads it.
constexpr unsigned XidRecordLength = 140;
constexpr Connection::ExecutionFlags XaRequestFlags{0x42};
constexpr Connection::ExecutionFlags XaJoinFlags{0xc2};
// Bounds the loop in xaJoin: after the third lost session the join is given up.
constexpr int XaJoinAttempts = 3;

// A warning counts as an answered request, so the callers below also look at the error object
// before they take the call as done.
bool isOk(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

// Puts the value together from single bytes, lowest first, so neither the host's byte order nor
// the alignment of p matters: 8c 00 00 00 gives 140.
std::int32_t readInt32(const unsigned char* p) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Inverse of readInt32. The shifts work on the unsigned form, so a negative value keeps its bit
// pattern: -1 is written as ff ff ff ff.
void writeInt32(unsigned char* p, std::int32_t value) noexcept {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// One record of a recover reply; false when its lengths do not describe a
// branch (outside 0 to 64, which also keeps them inside the 128 data bytes).
bool readXidRecord(const unsigned char* record, VELQOR_Xid& xid) noexcept {
  // The format ID is at byte 0, the two lengths at 4 and 8, the data from 12 on.
  const std::int32_t gtridLength = readInt32(record + 4);
  const std::int32_t bqualLength = readInt32(record + 8);
  // The cast to unsigned folds both bounds into one comparison: -1 becomes 4294967295 and fails
  // just as 65 does, while 0 and 64 pass.
  if (static_cast<std::uint32_t>(gtridLength) > MaxXidPartLength ||
      static_cast<std::uint32_t>(bqualLength) > MaxXidPartLength) {
    return false;
  }
  // The target may be raw memory, as in xopenRecover, so it is cleared first; the bytes behind
  // each part are then zero.
  std::memset(&xid, 0, sizeof xid);
  xid.formatID = readInt32(record);
  xid.gtrid_length = gtridLength;
  xid.bqual_length = bqualLength;
  std::memcpy(xid.gtrid, record + 12, static_cast<std::size_t>(gtridLength));
  // In the record the qualifier follows the global identifier without a gap: with a global length
  // of 20 it begins at byte 32. In the structure the two have separate fields.
  std::memcpy(xid.bqual, record + 12 + gtridLength, static_cast<std::size_t>(bqualLength));
  return true;
}

// What every X/Open call and recover needs of the connection; false with the
// reason in the connection's error.
bool xaCallAllowed(Connection& connection) {
  if (!connection.m_xaSupported) {
    connection.m_error.setRuntimeError(connection, ERR_XA_NOT_SUPPORTED);
    return false;
  }
  // A token is present once xaStart has opened the connection's own distributed transaction; an
  // X/Open branch is refused beside it.
  if (!connection.m_transaction.getToken().isEmpty()) {
    connection.m_error.setRuntimeError(connection, ERR_DISTRIBUTED_TRANSACTION_IN_PROGRESS);
    return false;
  }
  return true;
}

// Empty, with error 77 on the connection, when the segment or part could not be opened.
XATransactionInfoPart openXaInfoPart(Connection& connection, RequestSegment& segment) {
  // An empty segment is turned into an empty part, so both failures come out at the one test
  // below.
  XATransactionInfoPart info(segment.isEmpty() ? Part() : segment.AddPart(PartKindEnum::XATransactionInfo, 0));
  if (info.isEmpty()) connection.m_error.setRuntimeError(connection, ERR_INVALID_REQUEST_PACKET);
  return info;
}

// Sends the request on the primary session: OK only when the reply holds no
// error. A session re-established under the call has lost the branch's
// association, and whether a commit, rollback or prepare took effect cannot
// be known: that error stays for the caller, who asks recover.
VELQOR_Retcode sendXaRequest(Connection& connection, RequestPacket& request, ReplyPacket& reply,
                             RequestSegment& segment, XATransactionInfoPart& info, int options, int primary,
                             const char* name) {
  // The count must match the options the caller has added, and it is set before the part is
  // closed.
  info.setArgumentCount(options);
  segment.ClosePart(info);
  const VELQOR_Retcode rc =
      connection.sqlaexecute(primary, request, reply, XaRequestFlags, connection.m_error, false, true);
  if (!isOk(rc)) {
    if (Ostream* os = sqlStream(connection.tracer)) {
      *os << "::OUTCOME UNKNOWN - " << name << "/sqlaexecute - " << currenttime;
      mion::endl(*os);
    }
    return rc;
  }
  // For an answered request the result is either OK or NOT_OK; SUCCESS_WITH_INFO is folded into
  // one of them. The callers can therefore compare with VELQOR_OK alone.
  return static_cast<bool>(connection.m_error) ? VELQOR_NOT_OK : VELQOR_OK;
}

// The session an X/Open call goes to: the one that started the branch, while
// it lives (the transaction's primary may have moved to a session that never
// saw the branch); otherwise, and for a start, the primary.
int xopenTarget(Connection& connection, MessageTypeEnum messageType) {
  // Zero is taken as no recorded session. With session 7 recorded but no longer found, a commit
  // goes to the primary, as a start does in any case.
  const int branch = connection.m_xaBranch.session();
  if (messageType != MessageTypeEnum::XopenXAStart && branch != 0 &&
      connection.m_physicalConnections.findConnection(branch) != nullptr) {
    return branch;
  }
  return connection.getPrimaryConnection();
}

// The application's work in the branch is over. What the transaction
// bookkeeping holds of the branch's own session (its writes were the branch's)
// goes with it; a write transaction of another session stays.
void endBranchAssociation(Connection& connection) {
  Transaction& transaction = connection.m_transaction;
  // The transaction is ended just when it is in write state, has no token and its one writer is
  // the branch's session. With branch session 3, writers {3} end it; {5} or {3, 5} leave it as it
  // is.
  const Transaction::IdSet& writers = transaction.getWriteTransactionMembers();
  if (transaction.getState() == Transaction::WRITE_TRANSACTION && transaction.getToken().isEmpty() &&
      writers.size() == 1 && *writers.begin() == connection.m_xaBranch.session()) {
    transaction.end(false);
  }
  // Lets xopenExecute accept the next start, which it refuses while this flag is set.
  connection.m_xaOpen = false;
  connection.m_xaBranch.endAssociation();
}

// Recover only reads what the server keeps: sent again where a loss of the
// session failed it, on a session connected again as for any other call.
bool sendRecoverAgain(const Connection& connection) {
  const Error& error = connection.m_error;
  // A cancelled or closing connection gets no second request. The caller makes at most one repeat,
  // so a second loss is reported.
  return !connection.m_cancelled && !connection.m_closing && error.getErrorCount() != 0 &&
         (error.isConnectionLost() || error.getErrorCode() == -10108);
}

}  // namespace

// Rebuilds the error from the code and text kept with the branch, so a statement refused later
// still reports the loss that caused it. It returns NOT_OK in every case.
VELQOR_Retcode Connection::failInLostBranch(Error& error) {
  const mion::string& text = m_xaBranch.lossText();
  error.clear();
  error.setRuntimeError(*this, ERR_CONNECTION_DOWN, m_xaBranch.lossCode(), static_cast<int>(text.size()), text.c_str());
  // The connection's own error gets the same reason, unless the caller passed that very object and
  // there is nothing to copy.
  if (&error != &m_error) m_error.assign(error);
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::XOPEN BRANCH LOST - the statement does not run until the branch's end " << currenttime << " ["
        << static_cast<const void*>(this) << "]";
    mion::endl(*os);
  }
  return VELQOR_NOT_OK;
}

// Has to cope with null and with lengths out of range, because xopenExecute traces the identifier
// before checkXid has looked at it.
Ostream& operator<<(Ostream& os, const VELQOR_Xid* xid) {
  if (xid == nullptr) return os << "XID: NULL";
  os << "XID: FORMAT ID=" << xid->formatID;
  mion::endl(os);
  os << "     GLOBAL TRANSACTION ID LENGTH=" << xid->gtrid_length;
  mion::endl(os);
  os << "     BRANCH QUALIFIER LENGTH=" << xid->bqual_length;
  mion::endl(os);
  // The lengths are printed as stated; the bytes only as far as the fields go.
  auto shown = [](std::int32_t length) {
    // A stated length of -1 shows no bytes, 200 shows 64, so the dump stays inside the field.
    return static_cast<std::size_t>(length < 0 ? 0 : (length > 64 ? 64 : length));
  };
  os << "     GLOBAL TRANSACTION ID=" << tracehex{xid->gtrid, shown(xid->gtrid_length)};
  mion::endl(os);
  os << "     BRANCH QUALIFIER=" << tracehex{xid->bqual, shown(xid->bqual_length)};
  return os;
}

// Opens the connection's own distributed transaction on the primary session and stores the token
// from the reply, which xaJoin then sends for further sessions. An answered request is not enough
// for success: the error must be empty and the reply must hold a readable token, otherwise no
// token is set.
VELQOR_Retcode Connection::xaStart(Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::xaStart");
  // Counts attempts: it is raised before the request is built, so starts that fail are included.
  m_counters[VELQOR_DISTRIBUTEDTRANSCOUNT] += 1;
  StateLock lock(m_stateMutex);
  try {
    RequestPacket request(*this);
    const VELQOR_Retcode packetRc = getRequestPacket(request, error, 0);
    if (packetRc != VELQOR_OK) return trace_return_1(packetRc, frame);
    const int id = m_transaction.getPrimaryConnection();
    // The redirection is noted on the transaction before the request is built, and only while the
    // primary session is still found.
    if (m_masterCommitRedirection && m_physicalConnections.findConnection(id) != nullptr) {
      m_transaction.setMasterCommitRedirection(true);
      if (Ostream* os = sqlStream(tracer)) {
        *os << "Session(" << m_physicalConnections.findConnection(id)->sessionId
            << ") - master commit redirection is set";
        mion::endl(*os);
      }
    }
    RequestSegment segment = request.addSegment(MessageTypeEnum::XAStart, m_autoCommit, false, *this, id, 0, false);
    if (segment.isEmpty()) {
      error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    ReplyPacket reply;
    const VELQOR_Retcode rc = sqlaexecute(id, request, reply, XaRequestFlags, error, false, true);
    if (!isOk(rc)) {
      // The rollback is tried only on a connection that still stands and is not marked as
      // reconnected; its own result is ignored, since the start has failed either way.
      if (m_physicalConnections.isConnected() && !isReconnected()) {
        // The rollback reports into the connection's error; the caller keeps
        // the reason the start failed.
        Error kept(error, *allocator);
        (void)rollback();
        error.assign(kept);
      }
      return trace_return_1(rc, frame);
    }
    // The request went through but the server may have refused the start, so the reply is not
    // searched for a token.
    if (static_cast<bool>(error)) return trace_return_1(VELQOR_NOT_OK, frame);
    const auto first = reply.GetFirstSegment();
    if (first.isEmpty()) {
      error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // A missing part and an unreadable token get different errors: the first is a reply without an
    // identifier, the second a malformed reply.
    const Part part = first.FindPart(PartKind(PartKindEnum::TransactionId));
    if (part.isEmpty()) {
      error.setRuntimeError(*this, ERR_NO_TRANSACTION_IDENTIFIER);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    unsigned offset = 0;
    unsigned length = 0;
    const unsigned char* token = part.getNextVariableLengthString(offset, length);
    if (token == nullptr) {
      error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    // From here on the connection counts as being in its own distributed transaction:
    // xaCallAllowed turns X/Open calls away and xaJoin has a token to send.
    m_transaction.setToken(id, token, length);
    if (Ostream* os = sqlStream(tracer)) {
      *os << "START DISTRIBUTED TRANSACTION: " << tracehex{token, length};
      mion::endl(*os);
    }
    return trace_return_1(VELQOR_OK, frame);
  } catch (const mion::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    error.setUnexpectedException(*this, e, ERR_INVALID_TRANSACTION_STATE_DETAILS);
  }
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Brings a session into the transaction that xaStart opened. connectionId goes in and out: when
// the session is lost and replaced, it takes the new session's number, even if the join fails
// later. The caller must go on with the value it finds after the call.
VELQOR_Retcode Connection::xaJoin(int& connectionId, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::xaJoin");
  try {
    // With m_xaState 1 and a session that is still found, no join request is sent; only the
    // bookkeeping is brought up to date, and the join goes with the next statement. A session that
    // is not found takes the explicit way below.
    if (m_xaState == 1 && m_physicalConnections.findConnection(connectionId) != nullptr) {
      if (!m_transaction.isWriteTransactionCandidate(connectionId)) {
        if (Ostream* os = sqlStream(tracer)) {
          *os << "TRANSACTION STATE BEING UPDATED DUE TO AN IMPLICIT XA JOIN FOR CONNECTION: " << connectionId;
          mion::endl(*os);
        }
        m_transaction.onImplicitJoinToWriteTransaction(connectionId);
      }
      if (Ostream* os = sqlStream(tracer)) {
        *os << "XA join will be implicitly conducted on the next statement execution, conn=" << connectionId;
        mion::endl(*os);
      }
      return trace_return_1(VELQOR_OK, frame);
    }
    VELQOR_Retcode result = VELQOR_NOT_OK;
    // Only a lost session that could be replaced leads to another round; other outcomes return
    // from inside. Each round builds a new request, because the session number may have changed.
    for (int attempt = 0; attempt < XaJoinAttempts; ++attempt) {
      // Taken anew in each round and held through the send and the reopening of a lost session,
      // until the round ends.
      StateLock lock(m_stateMutex);
      RequestPacket request(*this);
      const VELQOR_Retcode packetRc = getRequestPacket(request, error, 0);
      if (packetRc != VELQOR_OK) return trace_return_1(packetRc, frame);
      RequestSegment segment =
          request.addSegment(MessageTypeEnum::XAJoin, m_autoCommit, false, *this, connectionId, 0, false);
      if (segment.isEmpty()) {
        error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
      const TransactionToken& token = m_transaction.getToken();
      // Without a token there is no transaction to join: xaStart must have succeeded before.
      if (token.isEmpty()) {
        error.setRuntimeError(*this, ERR_NO_TRANSACTION_TOKEN);
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
      TransactionIDPart part(segment.AddPart(PartKindEnum::TransactionId, static_cast<unsigned>(token.length())));
      if (part.isEmpty()) {
        error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
      if (part.AddVariableFieldData(token.data(), static_cast<unsigned>(token.length())) != PI_OK) {
        error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
      part.setArgumentCount(1);
      segment.ClosePart(part);
      ReplyPacket reply;
      result = sqlaexecute(connectionId, request, reply, XaJoinFlags, error, false, true);
      // Refused (an unknown token, or a transaction the server rolled back),
      // also behind a warning: the session did not join.
      if (isOk(result) && error.getErrorCount() != 0 && !error.holdsOnlyWarnings()) {
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
      if (isOk(result)) {
        // The session is entered as a member only after the server has accepted it; a refused join
        // leaves the bookkeeping alone.
        m_transaction.onJoinToWriteTransaction(connectionId);
        if (Ostream* os = sqlStream(tracer)) {
          *os << "::JOIN DISTRIBUTED TRANSACTION WITH CONNECTION ID: " << connectionId
              << " AND TRANS ID: " << tracehex{token.data(), static_cast<std::size_t>(token.length())} << " "
              << currenttime << " [" << static_cast<const void*>(this) << "]";
          mion::endl(*os);
        }
        return trace_return_1(VELQOR_OK, frame);
      }
      // A failure other than a lost connection would not be cured by a new session, so it goes to
      // the caller with its own code.
      if (!error.isConnectionLost()) return trace_return_1(result, frame);
      if (Ostream* os = sqlStream(tracer)) {
        *os << "::JOIN DISTRIBUTED TRANSACTION LOST CONNECTION, ATTEMPTING RECONNECT WITHOUT ERROR";
        mion::endl(*os);
      }
      // The reopen reports into the same object, so the loss is put aside first. It is restored if
      // the reopen fails, and the caller then sees why the join failed and not the follow-up
      // error.
      Error kept(error, *allocator);
      error.clear();
      const PhysicalConnection* lost = m_physicalConnections.findConnection(connectionId);
      const bool located = lost != nullptr && lost->getLocation();
      // The volume is read before the session is removed; lost must not be used after the removal.
      const std::uint32_t volume = located ? lost->getLocation()->siteVolumeId.volumeId() : 0;
      removePhysicalConnection_(connectionId);
      // The replacement goes to the volume of the lost session, with the site type of the anchor.
      // Without a known location nothing is opened, and 0 leads to the failure branch below.
      const int reopened =
          located ? openConnection(SiteTypeVolumeID{volume, m_physicalConnections.m_anchorSiteVolumeId.siteType}, error,
                                   false)
                  : 0;
      if (reopened == 0) {
        error.assign(kept);
        if (Ostream* os = sqlStream(tracer)) {
          *os << "::JOIN DISTRIBUTED TRANSACTION FAILED TO RECONNECT: " << error.getErrorCode() << " "
              << error.getErrorText();
          mion::endl(*os);
        }
        return trace_return_1(result, frame);
      }
      // If session 5 was lost and reopened as 9, the next round joins 9. After the third loss the
      // caller is left with the number of an open session that has not joined.
      connectionId = reopened;
    }
    // Every attempt lost its session: no join succeeded, whatever the last
    // reopen did.
    if (error.getErrorCount() == 0) error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return trace_return_1(VELQOR_NOT_OK, frame);
  } catch (const mion::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    error.setUnexpectedException(*this, e, ERR_INVALID_TRANSACTION_STATE_DETAILS);
  }
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Has to pass before copyXid, which copies by the stated lengths. Lengths from 0 to 64 are
// accepted, and negative ones fail through the unsigned cast. The errors name parameter 1, the
// identifier in the X/Open calls.
bool Connection::checkXid(const VELQOR_Xid* xid) {
  if (xid == nullptr) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, 1);
    return false;
  }
  if (static_cast<std::uint32_t>(xid->gtrid_length) > MaxXidPartLength ||
      static_cast<std::uint32_t>(xid->bqual_length) > MaxXidPartLength) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, 1);
    return false;
  }
  return true;
}

// Builds the bytes that are sent and that also identify the branch afterwards (started and names
// take the same record). Equal identifiers must give equal records, so the unused tail is zeroed
// first.
void Connection::copyXid(unsigned char (&info)[140], const VELQOR_Xid& xid) noexcept {
  std::memset(info, 0, sizeof info);
  writeInt32(info, xid.formatID);
  writeInt32(info + 4, xid.gtrid_length);
  writeInt32(info + 8, xid.bqual_length);
  // Lengths are checked by checkXid before a record is built.
  std::memcpy(info + 12, xid.gtrid, static_cast<std::size_t>(xid.gtrid_length));
  // With lengths 10 and 4 the global identifier takes bytes 12 to 21 and the qualifier 22 to 25;
  // bytes 26 to 139 stay zero.
  std::memcpy(info + 12 + xid.gtrid_length, xid.bqual, static_cast<std::size_t>(xid.bqual_length));
}

// One of the three values has to match exactly, so TMJOIN combined with TMRESUME is invalid. The
// verdict is handed on instead of returned here, because xopenExecute first clears the old error,
// traces the call and checks the identifier.
VELQOR_Retcode Connection::xopenStart(const VELQOR_Xid* xid, std::int32_t flags) {
  const bool invalid = flags != XaFlags::TMNOFLAGS && flags != XaFlags::TMJOIN && flags != XaFlags::TMRESUME;
  return xopenExecute("XOPENSTART", xid, flags, true, invalid, false, false, MessageTypeEnum::XopenXAStart);
}

// The three values take the same way: once the server has accepted the end, the association is
// dropped, for TMSUSPEND as well.
VELQOR_Retcode Connection::xopenEnd(const VELQOR_Xid* xid, std::int32_t flags) {
  const bool invalid = flags != XaFlags::TMSUSPEND && flags != XaFlags::TMSUCCESS && flags != XaFlags::TMFAIL;
  return xopenExecute("XOPENEND", xid, flags, true, invalid, false, false, MessageTypeEnum::XopenXAEnd);
}

// Prepare, rollback and forget differ only in the message type. They send neither flags nor the
// one-phase option; the 0 appears in the trace alone.
VELQOR_Retcode Connection::xopenPrepare(const VELQOR_Xid* xid) {
  return xopenExecute("XOPENPREPARE", xid, 0, false, false, false, false, MessageTypeEnum::XopenXAPrepare);
}

// The one-phase option is sent for false as well as for true, so a commit states its kind either
// way.
VELQOR_Retcode Connection::xopenCommit(const VELQOR_Xid* xid, bool onePhase) {
  return xopenExecute("XOPENCOMMIT", xid, 0, false, false, onePhase, true, MessageTypeEnum::XopenXACommit);
}

VELQOR_Retcode Connection::xopenRollback(const VELQOR_Xid* xid) {
  return xopenExecute("XOPENROLLBACK", xid, 0, false, false, false, false, MessageTypeEnum::XopenXARollback);
}

VELQOR_Retcode Connection::xopenForget(const VELQOR_Xid* xid) {
  return xopenExecute("XOPENFORGET", xid, 0, false, false, false, false, MessageTypeEnum::XopenXAForget);
}

// Common path of the X/Open calls other than recover: clear the error, trace, check, build the
// request, send it, then bring the branch state in line with the answer. The checks come first, so
// a refused call sends nothing and leaves the branch state as it was. Failures are reported in the
// connection's error.
VELQOR_Retcode Connection::xopenExecute(const char* name, const VELQOR_Xid* xid, std::int32_t flags, bool sendFlags,
                                        bool invalidFlags, bool onePhase, bool sendOnePhase,
                                        MessageTypeEnum messageType) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::xopenExecute");
  clearError();
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::" << name << " " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
    *os << xid;
    mion::endl(*os);
    *os << "FLAGS: " << flags;
    mion::endl(*os);
    *os << "ONEPHASE: " << (onePhase ? 1 : 0);
    mion::endl(*os);
  }
  if (!checkXid(xid)) return trace_return_1(VELQOR_NOT_OK, frame);
  if (sendFlags && invalidFlags) {
    m_error.setRuntimeError(*this, ERR_XA_INVALID_FLAGS);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (!xaCallAllowed(*this)) return trace_return_1(VELQOR_NOT_OK, frame);
  // A start needs autocommit off and no open branch. When both conditions are violated, the
  // autocommit error is the one reported.
  if (messageType == MessageTypeEnum::XopenXAStart && (m_autoCommit || m_xaOpen)) {
    m_error.setRuntimeError(*this, m_autoCommit ? ERR_XA_AUTOCOMMIT_ON : ERR_XA_IN_PROGRESS);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // Placed behind the checks, so a call refused by them leaves the kept LOBs alone.
  clearKeptLOBs_();
  StateLock lock(m_stateMutex);
  try {
    RequestPacket request(*this);
    const VELQOR_Retcode packetRc = getRequestPacket(request, m_error, 0);
    if (packetRc != VELQOR_OK) return trace_return_1(packetRc, frame);
    // Chosen under the lock and used for both the segment and the send, which have to name the
    // same session.
    const int target = xopenTarget(*this, messageType);
    RequestSegment segment = request.addSegment(messageType, false, false, *this, target, 0, false);
    XATransactionInfoPart info = openXaInfoPart(*this, segment);
    if (info.isEmpty()) return trace_return_1(VELQOR_NOT_OK, frame);
    unsigned char record[XidRecordLength];
    copyXid(record, *xid);
    // Two options go with each call, and each further one raises the count: a prepare has 2, a
    // start 3 with its flags, a commit 3 with the one-phase option. The total becomes the part's
    // argument count.
    int options = 2;
    bool added = info.addBigIntOption(XATransactionInfoOptionsEnum::Option4, 1) == PI_OK &&
                 info.addStringOption(XATransactionInfoOptionsEnum::TransactionId, record, sizeof record,
                                      DataTypeCodeEnum::BString) == PI_OK;
    if (added && sendFlags) {
      added = info.addIntOption(XATransactionInfoOptionsEnum::Flags, flags) == PI_OK;
      ++options;
    }
    if (added && sendOnePhase) {
      added = info.addBooleanOption(XATransactionInfoOptionsEnum::Option3, onePhase) == PI_OK;
      ++options;
    }
    // One option that did not fit fails the whole call before anything is sent, so the count need
    // not be right in that case.
    if (!added) {
      m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    ReplyPacket reply;
    const VELQOR_Retcode rc = sendXaRequest(*this, request, reply, segment, info, options, target, name);
    // The end of a branch whose session was lost (before or under this call)
    // ends the application's work in it, whatever the server answers (for a
    // branch it rolled back with the session: XAER_NOTA); so does a
    // completion that names it.
    if (isBranchLost() && (messageType == MessageTypeEnum::XopenXAEnd ||
                           (messageType != MessageTypeEnum::XopenXAStart && m_xaBranch.names(record)))) {
      // Done before rc is looked at. Otherwise a refused end would leave m_xaOpen set, and the
      // next start would be turned down as already in progress.
      endBranchAssociation(*this);
    }
    if (rc != VELQOR_OK) return trace_return_1(rc, frame);
    if (messageType == MessageTypeEnum::XopenXAStart) {
      // Set only after the server has accepted the start, so a failed start does not block another
      // attempt.
      m_xaOpen = true;
      // The session that answered: the start may have connected again.
      m_xaBranch.started(reply.getPhysicalConnectionId(), record);
    }
    // A refused end of a branch that is not lost has returned above with its association kept, so
    // the end can be called again.
    if (messageType == MessageTypeEnum::XopenXAEnd) endBranchAssociation(*this);
    return trace_return_1(VELQOR_OK, frame);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
  }
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Asks the primary session for the branches the server holds and adds them to xidList. A reply
// without the part, without the option or with less than one record means there are none: the
// result is OK and the list is untouched.
VELQOR_Retcode Connection::xopenRecover(std::int32_t flags, VELQOR_XidList* xidList) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::xopenRecover");
  clearError();
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::XOPENRECOVER " << currenttime << " [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
    *os << "FLAGS: " << flags;
    mion::endl(*os);
    *os << "XIDLIST: " << static_cast<const void*>(xidList);
    mion::endl(*os);
  }
  if (flags != XaFlags::TMNOFLAGS && flags != XaFlags::TMENDRSCAN && flags != XaFlags::TMSTARTRSCAN) {
    m_error.setRuntimeError(*this, ERR_XA_INVALID_FLAGS);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (xidList == nullptr) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, 2);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (!xaCallAllowed(*this)) return trace_return_1(VELQOR_NOT_OK, frame);
  clearKeptLOBs_();
  StateLock lock(m_stateMutex);
  try {
    // Builds the request from scratch on each call and asks for the primary session again, since a
    // repeat may have to go to another one. A failure leaves its reason in m_error, which decides
    // about the repeat.
    const auto send = [&](ReplyPacket& reply) {
      RequestPacket request(*this);
      const VELQOR_Retcode packetRc = getRequestPacket(request, m_error, 0);
      if (packetRc != VELQOR_OK) return packetRc;
      const int primary = getPrimaryConnection();
      RequestSegment segment =
          request.addSegment(MessageTypeEnum::XopenXARecover, false, false, *this, primary, 0, false);
      XATransactionInfoPart info = openXaInfoPart(*this, segment);
      if (info.isEmpty()) return VELQOR_NOT_OK;
      if (info.addIntOption(XATransactionInfoOptionsEnum::Flags, flags) != PI_OK) {
        m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
        return VELQOR_NOT_OK;
      }
      return sendXaRequest(*this, request, reply, segment, info, 1, primary, "xarecover");
    };
    ReplyPacket firstReply;
    ReplyPacket secondReply;
    // Points to the reply that is read below; the repeat gets a reply object of its own, so
    // nothing of the failed attempt is mixed in.
    const ReplyPacket* answered = &firstReply;
    VELQOR_Retcode rc = send(firstReply);
    if (rc != VELQOR_OK && sendRecoverAgain(*this)) {
      if (Ostream* os = sqlStream(tracer)) {
        *os << "::RECONNECT ERROR CLEARED - xarecover/sqlaexecute - [SENT AGAIN] " << currenttime;
        mion::endl(*os);
      }
      // sendXaRequest judges success by this error, so an entry left from the first attempt would
      // make a good second answer look failed.
      m_error.clear();
      rc = send(secondReply);
      answered = &secondReply;
    }
    if (rc != VELQOR_OK) return trace_return_1(rc, frame);
    const auto first = answered->GetFirstSegment();
    XATransactionInfoPart answer(first.isEmpty() ? Part() : first.FindPart(PartKind(PartKindEnum::XATransactionInfo)));
    if (answer.isEmpty() || answer.findOption(XATransactionInfoOptionsEnum::TransactionId) != PI_OK) {
      return trace_return_1(VELQOR_OK, frame);
    }
    unsigned length = 0;
    const unsigned char* records = answer.getCurrentString(length);
    if (records == nullptr || length < XidRecordLength) return trace_return_1(VELQOR_OK, frame);
    // Whole records only: 300 bytes give 2, and the remaining 20 are ignored. The test above
    // ensures a count of at least 1.
    const unsigned count = length / XidRecordLength;
    // Raw memory without constructors; readXidRecord clears each item before filling it.
    auto* items = static_cast<VELQOR_Xid*>(clientlib_allocator().allocateNoThrow(count * sizeof(VELQOR_Xid)));
    if (items == nullptr) {
      m_error.addMemoryAllocationFailed(1);
      return trace_return_1(VELQOR_NOT_OK, frame);
    }
    for (unsigned i = 0; i < count; ++i) {
      // A record that names no branch is not dropped silently: a prepared
      // branch left out of the list would never be completed.
      if (!readXidRecord(records + i * XidRecordLength, items[i])) {
        // The array is given back as a whole and xidList has not been touched, so the caller gets
        // no partial list.
        clientlib_allocator().deallocate(items);
        m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
        return trace_return_1(VELQOR_NOT_OK, frame);
      }
    }
    // With this call the array passes to the list; it is not released here afterwards.
    xidList->addItems(static_cast<std::int32_t>(count), items);
    return trace_return_1(VELQOR_OK, frame);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
  }
  return trace_return_1(VELQOR_NOT_OK, frame);
}

}  // namespace VELQOR
