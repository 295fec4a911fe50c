// Direct execution: the SQL text into one EXECUTEDIRECT segment, the choice
// of the session, the request cycle and its bounded retry after a reconnect,
// then the reply parsed into results.
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Statement/KeyAdministrationKind.hpp"
#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"
#include "Interfaces/VELQOR/Statement/SqlTextAllocator.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::PartKindEnum;

namespace {

constexpr int ReconnectedNative = -10108;
constexpr int NonAnchorDroppedNative = -10729;
// Bytes that sendSQL adds to the text length when it estimates the packet size.
constexpr std::uint32_t SqlSpaceReserve = 51224;

bool errorRetcodeIsWarning(const Error& error) { return error.getSeverity() == SeverityWarning; }

}  // namespace

// Converts the application's text and hands it to the overload that executes. Both exceptions are
// reported as a failed memory allocation, so neither reaches the caller.
VELQOR_Retcode Statement::execute(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding,
                                  bool recycle, bool requestFlag) {
  refreshTraceOptions();
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  try {
    // A large text into a buffer the process keeps: a repeated one takes no fresh pages.
    SqlTextAllocator textAllocator(getAllocator());
    // Declared after its allocator and so destroyed before it: the text can still give its buffer
    // back.
    EncodedString text(connection().m_cesu8Sql ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8,
                       textAllocator, false);
    // A null sql skips the conversion; the empty text is then refused with ERR_SQL_EMPTY.
    if (sql != nullptr && !convertSqlText(sql, length, encoding, text)) {
      rc = VELQOR_NOT_OK;
    } else {
      rc = execute(text, recycle, false, requestFlag);
    }
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  } catch (const mion::invalid_argument&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  }
  // Stands behind the catch blocks so that a failed conversion or allocation uses up the forced
  // site as well.
  consumeForcedSite_();
  return rc;
}

void Statement::consumeForcedSite_() {
  ClientInfo& clientInfo = connection().m_clientInfo;
  if (clientInfo.getForceRoutedSite() != ClientInfo::NoForcedSite) {
    clientInfo.resetForceRoutedSite();
    clientInfo.setProperty("FORCE_ROUTE_TO_SITE", "", VELQOR_StringEncodingType::Ascii);
  }
}

bool Statement::convertSqlText(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding,
                               EncodedString& text, bool sentNow) {
  // Only a text the call sends now is watched: an abort has nothing to end
  // in a text kept for later (addBatch).
  if (!sentNow) return appendSqlText_(sql, length, encoding, text);
  Connection& c = connection();
  const BuildWatch::Scope watch = c.watchBuild();
  if (appendSqlText_(sql, length, encoding, text)) return true;
  // Without an abort, the error that appendSqlText_ set stays. With one, it is cleared and
  // abandonRequest fills in the error of the abort instead.
  if (!watch.abandoned()) return false;
  clearError();
  (void)c.abandonRequest(c.getPrimaryConnection(), m_error);
  return false;
}

// Tries the block conversion first and falls back to the general one only for Irregular input.
// Abandoned returns without an error, which convertSqlText then supplies.
bool Statement::appendSqlText_(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding,
                               EncodedString& text) {
  // The usual text goes in one pass of whole-character blocks, in which an
  // abort of the call stops it; the others take the general way below.
  switch (text.appendInBlocks(sql, length, encoding)) {
    case EncodedString::BlockAppend::Appended:
      return true;
    case EncodedString::BlockAppend::Abandoned:
      return false;
    case EncodedString::BlockAppend::Irregular:
      break;
  }
  // A terminator inside the given length would end the text early and drop
  // what follows it: refused like a malformed character. Nothing is sent for
  // a text that cannot be converted, not even its well-formed start.
  const std::int64_t cut = EncodedString::cutByTerminatorOffset(sql, length, encoding);
  // The cut is tested first, so append never sees a text with a terminator inside its length. A
  // cut at offset 2 is reported as position 2, without a search for a malformed character.
  if (cut < 0 && text.append(sql, encoding, length)) return true;
  clearError();
  const std::int64_t at = cut >= 0 ? cut : EncodedString::malformedOffset(sql, length, encoding);
  // A negative offset here means that no single character is to blame, so the general conversion
  // error is set.
  if (at >= 0) {
    m_error.setRuntimeError(*this, ERR_MALFORMED_CHARACTER, static_cast<int>(at));
  } else {
    m_error.setRuntimeError(*this, ERR_CHARACTER_CONVERSION_FAILED);
  }
  return false;
}

// Judges by the code in m_error, so it must be asked before that error is cleared. Attempts count
// from 0: attempts 0, 1 and 2 may be followed by another, which makes four sends at most.
bool Statement::mayRetry_(const EncodedString& sql, int attempt) const {
  if (attempt >= MaxReconnectRetries) return false;
  const int native = m_error.getErrorCode();
  if (native == NonAnchorDroppedNative) {
    // Raised only when the request never left the client.
    return true;
  }
  if (native != ReconnectedNative) return false;
  const Connection& c = connection();
  // With m_oldServerVersion set, isolation level 2 or higher or a communication error rules out a
  // second send, even for a text that only reads.
  if (c.m_oldServerVersion && (c.getTransactionIsolation() >= 2 || c.m_commErrorFlag)) return false;
  // A request lost on the send side never ran.
  if (!c.m_commErrorFlag) return true;
  // Lost while its reply was awaited, it may have run: only a text that reads
  // is sent again, a write would run twice.
  return firstWordKindOf(sql) == FirstWordKind::ReadOnlyQuery;
}

std::uint32_t Statement::attemptFlags(std::uint32_t flags, bool last) noexcept {
  // A call that does not go again reports the loss of its session (-10807),
  // and the next call rebuilds it: a session rebuilt now would leave the call
  // the warning of a call that went on (-10108).
  return last ? flags & ~Connection::ExecutionFlags::reexecuteAfterReconnect : flags;
}

// Refuses what must not be sent, picks the session, sends with bounded retries and then settles
// the outcome in a fixed order: return code from the error object, end of the transaction, parsing
// of the reply. The caller's text must stay valid throughout, as each retry builds a new request
// from it.
VELQOR_Retcode Statement::execute(const EncodedString& sql, bool recycle, bool noSQLTrace, bool requestFlag) {
  Connection& c = connection();
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "sql=";
    printText(*os, sql) << "\nrecycle=" << (recycle ? 1 : 0) << "\n";
  }
  resetServerStat();
  // noSQLTrace silences only the SQL trace; the debug trace above is written either way.
  if (!noSQLTrace) {
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 3)) {
      *os << "\n::EXECUTE DIRECT ";
      printText(*os, m_cursorName) << " " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
                                   << "AUTCOMMIT   : " << (c.m_autoCommit ? "TRUE" : "FALSE") << "\n"
                                   << "SQL COMMAND : ";
      printText(*os, sql) << "\n";
    }
  }
  // Counts calls rather than sends: a refused empty text counts, while a retry adds nothing.
  incrementCounter(VELQOR_EXECUTECOUNT);
  // Checked ahead of resetResults, so an empty text leaves the previous result sets open.
  if (sql.length() == 0) {
    clearError();
    m_error.setRuntimeError(*this, ERR_SQL_EMPTY);
    return VELQOR_NOT_OK;
  }
  clearError();
  if (resetResults(true) != VELQOR_OK) return VELQOR_NOT_OK;
  // Noted before the request goes out, because parsing the reply may ask what key administration
  // this text allows.
  m_keyAdministration = static_cast<int>(ClientEncryption::keyAdministrationKind(sql.buffer(), sql.length()));

  std::uint32_t flags = DirectExecuteFlags;
  const TransactionEnd ends = transactionEndOf(firstWordKindOf(sql), c.m_ddlAutoCommit);
  // A commit would store what ran since a loss without what the loss took: it
  // fails as the commit of the lost transaction does, and is not sent.
  if (ends == TransactionEnd::Commit && c.isTransactionLost()) return c.failCommitOfLostTransaction(m_error);
  if (ends == TransactionEnd::Commit && c.failCommitOfClosedMember(m_error)) return VELQOR_NOT_OK;
  if (ends != TransactionEnd::None) flags |= Connection::ExecutionFlags::statementEndsTransaction;
  // Read before the send, which may change the transaction's state. reportCommitNotSent needs to
  // know what was open when the commit was tried.
  const bool writeTransactionOpen = c.m_transaction.getState() == Transaction::WRITE_TRANSACTION;
  int id = 0;
  ClientInfo& clientInfo = c.m_clientInfo;
  // A forced site decides the session alone: neither the primary session nor the requested
  // connection test comes into play. Session id 0 means none could be selected, and nothing is
  // sent.
  if (clientInfo.getForceRoutedSite() != ClientInfo::NoForcedSite) {
    id = c.selectPhysicalConnectionForceRouted(m_error, clientInfo.getForceRoutedSite());
    if (id == 0) return VELQOR_NOT_OK;
    flags |= Connection::ExecutionFlags::forceRouted;
  } else {
    if (clientInfo.isTestAllPhysicalConnections()) {
      const VELQOR_Retcode tested = c.testAllPhysicalConnections(m_error);
      // Reset before the outcome is looked at, so one request leads to one test even when it
      // fails.
      clientInfo.resetTestAllPhysicalConnections();
      if (tested != VELQOR_OK) return tested;
    }
    id = c.getPrimaryConnection();
  }

  // The rollback is needed only when all three hold: no statement context from the server,
  // time-outs supported, and a time-out set on this statement.
  if (c.m_statementContext.length == 0 && c.m_queryTimeoutSupported && m_queryTimeout != 0) {
    if (rollbackBeforeTimeout_() != VELQOR_OK) return VELQOR_NOT_OK;
  }

  ReplyPacket reply;
  VELQOR_Retcode rc = VELQOR_OK;
  // Each round sends the whole request anew, possibly on another session. The loop ends on
  // success, on a failure that mayRetry_ turns down, or when no session is left.
  for (int attempt = 0;; ++attempt) {
    clearReconnectState();
    // With MaxReconnectRetries at 3, attempts 0 to 2 pass the flags unchanged and attempt 3 drops
    // the reconnect bit.
    rc = sendSQL(id, sql, reply, m_error, attemptFlags(flags, attempt >= MaxReconnectRetries), requestFlag);
    // NOT_OK without an error entry ends the loop too, as mayRetry_ would have no code to judge
    // by.
    if (rc != VELQOR_NOT_OK || m_error.getErrorCount() == 0) break;
    if (!mayRetry_(sql, attempt)) break;
    ostream* os = statementErrorTrace(getConnectionTracer());
    // The same reply object takes the next attempt's answer, so the failed one is let go first.
    reply.release();
    if (m_error.getErrorCode() == NonAnchorDroppedNative) {
      if (os != nullptr) {
        *os << "::SECONDARY SESSION FALLBACK TO PRIMARY/ANCHOR - Statement::execute " << currenttime;
        mion::endl(*os);
      }
      // The lost secondary session is not reported to the application: its error goes, and the
      // call continues on the session chosen next.
      clearError();
      id = c.getOrUpdatePrimaryConnection(id, m_error);
    } else {
      if (os != nullptr) {
        *os << "::RECONNECT CONTEXT - Statement::execute " << currenttime << "\n"
            << "  REPEATABLE TRAN: " << (isRepeatableTransaction() ? "TRUE" : "FALSE");
        mion::endl(*os);
      }
      // Unlike the fallback above, this branch does not clear m_error. A reconnect entry still
      // there after the loop turns a successful resend into SUCCESS_WITH_INFO, provided its
      // severity is a warning.
      id = c.getPrimaryConnection();
    }
    if (id == 0) return VELQOR_NOT_OK;
  }
  if (!c.isClosed()) clearReconnectState();

  // The error object overrules the code of the send: an entry that is no warning makes the call
  // NOT_OK even if sendSQL returned OK.
  if (m_error.getErrorCount() != 0) {
    rc = errorRetcodeIsWarning(m_error) ? VELQOR_SUCCESS_WITH_INFO : VELQOR_NOT_OK;
  }
  if (rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO) {
    // Booked before the reply is read: the server ended the transaction even
    // where reading the reply fails.
    if (ends != TransactionEnd::None) c.onStatementEndedTransaction(ends == TransactionEnd::Commit);
    bool changed = false;
    const VELQOR_Retcode parsed = parseResult(reply, changed, nullptr);
    // A parse that ends in OK keeps a SUCCESS_WITH_INFO from above; any other outcome, such as
    // NO_DATA_FOUND, replaces it.
    if (parsed != VELQOR_OK) rc = parsed;
  } else if (reply.isEmpty()) {
    // No reply came back, so the server's answer to the commit is unknown here; the connection
    // words the error from the state noted before the send.
    if (ends == TransactionEnd::Commit) c.reportCommitNotSent(writeTransactionOpen, m_error);
  } else {
    // A failed statement can still have a reply. Its function code and workload replay context are
    // taken from the first segment, but no results are parsed.
    const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
    if (!segment.isEmpty()) {
      m_functionCode = static_cast<std::int16_t>(segment.getFunctionCode().raw());
      c.m_workloadReplayContext.retrieveWorkloadReplayContext(segment, false);
    }
  }
  reply.release();
  return rc;
}

// Session id 0 is resolved to the primary session in sendCommand, and errors go to the statement's
// own error object.
VELQOR_Retcode Statement::sendSQL(const EncodedString& sql, ReplyPacket& reply, std::uint32_t flags, bool requestFlag) {
  return sendSQL(0, sql, reply, m_error, flags, requestFlag);
}

// Checks the cursor settings, obtains a packet large enough for the text and passes it to
// sendCommand. The packet lives only for this call, while the reply is the caller's to release.
VELQOR_Retcode Statement::sendSQL(int connectionID, const EncodedString& sql, ReplyPacket& reply, Error& error,
                                  std::uint32_t flags, bool requestFlag) {
  Connection& c = connection();
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "sql=";
    printText(*os, sql) << "\nflags=" << flags << "\n";
  }
  // The setters store cursor settings unchecked, so an unsupported one is refused here, before a
  // packet is taken.
  if (m_concurrency == CONCUR_UPDATABLE) {
    error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "CONCUR_UPDATABLE", __FILE__, __LINE__);
    return VELQOR_NOT_OK;
  }
  if (m_resultSetType == SCROLL_SENSITIVE || (m_resultSetType == SCROLL_INSENSITIVE && !c.m_scrollableResult)) {
    error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, "SCROLLABLE RESULT", __FILE__, __LINE__);
    return VELQOR_NOT_OK;
  }
  const VELQOR_StringEncodingType::Encoding wire =
      c.m_cesu8Sql ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8;
  // Only a text in another encoding has to be measured. A negative length counts as 0 in the
  // estimate below; the conversion in addCommandPart_ decides whether the text is usable.
  const std::int64_t wireLength =
      sql.getEncoding() == wire ? std::int64_t(sql.length()) : sql.byteLengthInEncoding(wire);
  // Example: a text of 1000 bytes with m_maxLazyDroppedStatements at 100 gives 1000 + 51224 + 800
  // = 53024 bytes. The sum is made in 64 bits, so it can be compared before it is cut to 32.
  const std::uint64_t estimate =
      std::uint64_t(wireLength < 0 ? 0 : wireLength) + SqlSpaceReserve +
      8u * std::uint64_t(c.m_maxLazyDroppedStatements < 0 ? 0 : c.m_maxLazyDroppedStatements);
  RequestPacket packet(static_cast<const RuntimeItem&>(*this));
  const std::uint64_t standard = c.getStandardPacketSize();
  // Size 0 asks for no particular size. With a standard size of 32768 the 53024 bytes above are
  // requested; with 65536 the size stays 0. Estimates beyond 32 bits are capped at 0xFFFFFFFF.
  const std::uint32_t size =
      standard < estimate ? static_cast<std::uint32_t>(estimate > 0xFFFFFFFFu ? 0xFFFFFFFFu : estimate) : 0;
  if (c.getRequestPacket(packet, error, size) != VELQOR_OK) return VELQOR_NOT_OK;
  const VELQOR_Retcode rc = sendCommand(connectionID, packet, sql, flags, reply, error, requestFlag);
  // Reached whether sendCommand succeeded or failed, so the packet is given up on both ways.
  packet.destroy(true);
  return rc;
}

// Builds the segment, runs the request and then records its traces on the statement. If building
// fails nothing is sent, and the transaction sequence and server statistics keep their values.
VELQOR_Retcode Statement::sendCommand(int connectionID, RequestPacket& packet, const EncodedString& sql,
                                      std::uint32_t flags, ReplyPacket& reply, Error& error, bool requestFlag) {
  Connection& c = connection();
  if (ostream* os = statementDebugTrace(getConnectionTracer())) *os << "clientConnectionID=" << connectionID << "\n";
  // Skipped for an empty packet, which buildCommandRequest refuses anyway.
  if (connectionID == 0 && !packet.isEmpty()) connectionID = c.getPrimaryConnection();
  if (!buildCommandRequest(connectionID, packet, sql, flags, error)) return VELQOR_NOT_OK;
  const VELQOR_Retcode rc = runRequest_(connectionID, packet, reply, flags, error, requestFlag);
  // Taken after the request, even a failed one, so it holds the connection's counter as the
  // request left it.
  m_transactionSequence = c.m_transaction.getTransactionCounter();
  if (!reply.isEmpty()) updateServerStat(reply);
  return rc;
}

// PrepareFlag alone decides between a Prepare and an ExecuteDirect message. The COMMAND part goes
// in ahead of COMMAND INFO, and false at any step means the packet must not be sent.
bool Statement::buildCommandRequest(int connectionID, RequestPacket& packet, const EncodedString& sql,
                                    std::uint32_t flags, Error& error) {
  Connection& c = connection();
  const bool prepare = (flags & PrepareFlag) != 0;
  const bool fullCompile = prepare && isFullCompileOnPrepare();
  if (packet.isEmpty()) {
    error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return false;
  }
  const bool scrollable = m_resultSetType == SCROLL_INSENSITIVE && c.m_scrollableResult;
  Communication::Protocol::RequestSegment segment =
      packet.addSegment(prepare ? MessageTypeEnum::Prepare : MessageTypeEnum::ExecuteDirect, c.m_autoCommit, scrollable,
                        c, connectionID, getQueryTimeout(), fullCompile);
  if (segment.isEmpty()) {
    error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return false;
  }
  // Holdability options go only with an execution; a Prepare message is built without them.
  if (!prepare) setCursorHoldability(segment);
  if (!addCommandPart_(segment, sql, error)) return false;
  if (!addCommandInfoPart(segment, error)) return false;
  segment.setCommit(c.m_autoCommit);
  // Remembered because the connection's setting may change before getRowsAffected asks under which
  // one this statement ran.
  m_autoCommitAtExecution = c.m_autoCommit;
  return true;
}

// HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK passes both tests and sets both options, HOLD_CURSORS_NONE
// neither. Holding over rollback is left out without an error when the connection does not have
// m_cursorHoldOverRollback set.
void Statement::setCursorHoldability(Communication::Protocol::RequestSegment& segment) const {
  using Communication::Protocol::CommandOptionEnum;
  if (m_holdability == HOLD_CURSORS_OVER_COMMIT || m_holdability == HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK) {
    segment.setCommandOption(CommandOptionEnum::HoldOverCommit);
  }
  if (connection().m_cursorHoldOverRollback &&
      (m_holdability == HOLD_CURSORS_OVER_ROLLBACK || m_holdability == HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK)) {
    segment.setCommandOption(CommandOptionEnum::HoldOverRollback);
  }
}

bool Statement::addCommandPart_(Communication::Protocol::RequestSegment& segment, const EncodedString& sql,
                                Error& error) {
  const VELQOR_StringEncodingType::Encoding wire =
      connection().m_cesu8Sql ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8;
  const EncodedString* text = &sql;
  // Declared outside the branch that fills it, since text may point to it until AddArgument has
  // run.
  EncodedString converted(wire, getAllocator(), false);
  if (sql.getEncoding() != wire) {
    if (!converted.append(sql)) {
      error.setRuntimeError(*this, ERR_CHARACTER_CONVERSION_FAILED);
      return false;
    }
    text = &converted;
  }
  Communication::Protocol::Part part = segment.AddPart(PartKindEnum::Command, 0);
  if (part.isEmpty()) {
    error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return false;
  }
  // The room is checked first; only a length that fits the part is narrowed to int and handed to
  // AddArgument.
  if (text->length() > part.getFreeBytes() ||
      part.AddArgument(text->buffer(), static_cast<int>(text->length())) != Communication::Protocol::PI_OK) {
    error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
    return false;
  }
  segment.ClosePart(part);
  return true;
}

// Command info that was never set is no failure: the request simply goes without the part.
bool Statement::addCommandInfoPart(Communication::Protocol::RequestSegment& segment, Error& error) {
  if (m_commandInfoUnset != 0) return true;
  Communication::Protocol::CommandInfoPart part(segment.AddPart(PartKindEnum::CommandInfo, 0));
  if (part.isEmpty() ||
      part.addCommandInfo(m_commandInfoText.buffer(), static_cast<unsigned>(m_commandInfoText.length()),
                          m_commandInfoLine) != Communication::Protocol::PI_OK) {
    error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
    return false;
  }
  segment.ClosePart(part);
  // Counted only once the part is complete, so one that did not fit is left out.
  incrementCounter(VELQOR_COMMANDINFOPARTCOUNT);
  return true;
}

}  // namespace VELQOR
