// Prepare (from the statement cache or with PREPARE), parameter binding, and
// execution of one row or a row array: every input parameter of a row goes
// through its translator into the PARAMETERS part; a row that does not fit
// goes into the next request. The rows of table-typed parameters go ahead of
// them in TABLE PARAMETER parts, over as many requests as they need. Recovery
// after a lost session or stale parameter metadata is bounded, starts a table
// exchange over from its first row, and an EXECUTE that may have changed data
// is never sent again once its reply was lost.

#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "Interfaces/Foundation/Encoding/StringEncodingPrinter.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DirectInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorCollection.hpp"
#include "Interfaces/VELQOR/Lob/LOBTranslator.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestStartOpening.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/BatchErrorList.hpp"
#include "Interfaces/VELQOR/Statement/BatchOutcomes.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfoTrace.hpp"
#include "Interfaces/VELQOR/Statement/SqlTextAllocator.hpp"
#include "Interfaces/VELQOR/Statement/StatementResultsReset.hpp"
#include "Interfaces/VELQOR/Statement/StatementRouting.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::Part;
using Communication::Protocol::PartKindEnum;

namespace {

constexpr int ReconnectedNative = -10108;
constexpr int NonAnchorDroppedNative = -10729;
constexpr int StaleMetadataNative = 716;
constexpr std::int16_t FcDDL = 1;
constexpr std::int16_t FcInsert = 2;
constexpr std::int16_t FcDelete = 4;
constexpr std::int16_t FcSelect = 5;
constexpr std::int16_t FcSelectForUpdate = 6;
constexpr std::int16_t FcCallWithResult = 9;
// The server's refusals to prepare an MDX query (native code 2).
constexpr int MdxRefusalNative = 2;
constexpr std::string_view MdxRefusals[] = {
    "general error: MDX query doesn't support prepared statement",
    "general error: MDX does not support prepared statements for this type of query",
};
// The statement's row status of a row that ran without a count (the server counts the other way round).
constexpr std::int32_t SuccessNoInfoStatus = -3;

// Errors after which the statement may be prepared again on the current session.
bool isSessionLost(int native) noexcept {
  return native == ReconnectedNative || native == -10710 || native == -10712 || native == NonAnchorDroppedNative;
}

// An old server re-establishes no session at isolation level 2 or more: nothing goes again there.
bool reconnectEndsWork(const Connection& c) { return c.m_oldServerVersion && c.getTransactionIsolation() >= 2; }

bool isSuccess(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

// The request cycle answers OK for a reply that carries SQL errors: they decide here.
VELQOR_Retcode withReplyErrors(VELQOR_Retcode rc, const Error& error) {
  if (rc == VELQOR_OK && error.getErrorCount() != 0) {
    return error.getSeverity() == SeverityWarning ? VELQOR_SUCCESS_WITH_INFO : VELQOR_NOT_OK;
  }
  return rc;
}

}  // namespace

PreparedStatement::PreparedStatement(Connection& connection)
    : Statement(connection),
      m_bindings(connection.getAllocator()),
      m_paramdata(static_cast<const RuntimeItem&>(*this), connection.getAllocator()),
      m_outputTypes(connection.getAllocator()),
      m_outputParameterHash(connection.getAllocator()),
      m_writeLOBs(connection.getAllocator()),
      m_keptColumns(connection.getAllocator()),
      m_lobHandles(connection.getAllocator()),
      m_readLOBs(connection.getAllocator()),
      m_batchRows(runtime, connection.getAllocator()),
      m_batchNotes(connection.getAllocator()),
      m_routeText(connection.getAllocator()),
      m_routeNote(connection.getAllocator()) {
  // Without statement routing the server compiles fully at prepare.
  m_fullCompileOnPrepare = connection.m_ignoreTopology || int(connection.m_distributionMode) <= 1;
}

PreparedStatement::~PreparedStatement() {
  destroyItab_();
  releaseLOBHandles_();
  m_paramdata.reset();
  destroyResultSets();
  releaseParseInfo_();
}

void PreparedStatement::releaseParseInfo_() {
  if (!m_parseInfo) return;
  try {
    connection().m_parseInfoCache.applicationDrop(m_parseInfo);
  } catch (...) {
    // Without room to keep it the parse information simply goes.
  }
  m_parseInfo = mion::smart_ptr<ParseInfo>();
}

// ------------------------------------------------------------------ prepare

VELQOR_Retcode PreparedStatement::prepare(const char* sql, std::int64_t length,
                                          VELQOR_StringEncodingType::Encoding encoding) {
  refreshTraceOptions();
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  try {
    // As the direct execute's: a large text into a buffer the process keeps.
    SqlTextAllocator textAllocator(getAllocator());
    EncodedString text(connection().m_cesu8Sql ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8,
                       textAllocator, false);
    if (sql == nullptr || convertSqlText(sql, length, encoding, text)) rc = prepare(text);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  }
  consumeForcedSite_();
  return rc;
}

VELQOR_Retcode PreparedStatement::prepare(const EncodedString& sql) {
  refreshTraceOptions();
  if (ostream* os = statementDebugTrace(getConnectionTracer())) printText(*os << "sql=", sql) << "\n";
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 3)) {
    printText(*os << "\n::PREPARE ", m_cursorName)
        << " " << currenttime << " [" << static_cast<const void*>(this) << "]\n";
    printText(*os << "SQL COMMAND: ", sql) << "\nENCODING   : " << sql.getEncoding() << "\n";
  }
  resetServerStat();
  incrementCounter(VELQOR_PREPARECOUNT);
  const VELQOR_Retcode rc = prepareText_(sql);
  consumeForcedSite_();
  return rc;
}

VELQOR_Retcode PreparedStatement::prepareText_(const EncodedString& sql) {
  Connection& c = connection();
  clearError();
  if (m_dataAtExecuteState != DataAtExecuteState::None) {
    m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
    return VELQOR_NOT_OK;
  }
  if (sql.length() == 0) {
    m_error.setRuntimeError(*this, ERR_SQL_EMPTY);
    return VELQOR_NOT_OK;
  }
  if (resetResults(true) != VELQOR_OK) return VELQOR_NOT_OK;
  releaseParseInfo_();
  m_columnsTakenOnReprepare = false;

  // A forced site bypasses the cache: what it prepares serves that site only and is never cached.
  const std::uint8_t forcedSite = c.m_clientInfo.getForceRoutedSite();
  const bool forced = forcedSite != ClientInfo::NoForcedSite;
  mion::smart_ptr<ParseInfo> known;
  if (!forced) known = c.m_parseInfoCache.getParseInfo(sql);
  if (known && known->hasStatementID()) {
    incrementCounter(VELQOR_PARSEINFOHITCOUNT);
    m_parseInfo = known;
    ++m_parseInfo->m_prepareCount;
    m_functionCode = m_parseInfo->getFunctionCode();
    return VELQOR_OK;
  }

  auto target = [&c, this, forced, forcedSite]() {
    return forced ? c.selectPhysicalConnectionForceRouted(m_error, forcedSite) : c.getPrimaryConnection();
  };
  mion::smart_ptr<ParseInfo> made;
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  int id = target();
  // Refused (the connection recorded why): nothing is sent.
  if (forced && id == 0) return VELQOR_NOT_OK;
  for (int attempt = 0;; ++attempt) {
    clearReconnectState();
    incrementCounter(VELQOR_PARSINFOMISSCOUNT);
    rc = sendPrepare_(sql, id, made, forcedSite, nullptr, nullptr, attempt >= MaxRecoveries);
    // A PREPARE changes no data: it may go again on the re-established session.
    if (rc != VELQOR_NOT_OK) break;
    traceReconnectedPrepare_(attempt);
    if (!mayRecover_(attempt)) break;
    const bool dropped = !forced && m_error.getErrorCode() == NonAnchorDroppedNative;
    clearError();
    if (dropped) {
      // The session is gone for good; when it was the primary, the anchor takes over.
      if (ostream* os = statementErrorTrace(getConnectionTracer())) {
        *os << "::SECONDARY SESSION FALLBACK TO PRIMARY/ANCHOR - PreparedStatement::executePrepare " << currenttime;
        mion::endl(*os);
      }
      id = c.getOrUpdatePrimaryConnection(id, m_error);
    } else {
      id = target();
    }
    if (id == 0) break;
  }
  if (!c.isClosed()) clearReconnectState();
  if (!isSuccess(rc) || !made) return rc == VELQOR_OK ? VELQOR_NOT_OK : rc;
  if (known) made->m_prepareCount = known->m_prepareCount;
  c.m_parseInfoCache.applicationPrepare(made);
  ++made->m_prepareCount;
  m_parseInfo = made;
  m_functionCode = made->getFunctionCode();
  return rc;
}

VELQOR_Retcode PreparedStatement::sendPrepare_(const EncodedString& sql, int connectionID,
                                               mion::smart_ptr<ParseInfo>& made, std::uint8_t forcedSite,
                                               const Conversion::TranslatorCollection* heldColumns, bool* columnsDiffer,
                                               bool lastAttempt) {
  if (ostream* os = statementDebugTrace(getConnectionTracer())) *os << "ccid=" << connectionID << "\n";
  if (m_error.getErrorCode() == ReconnectedNative) {
    // A re-prepare after the session was re-established.
    if (ostream* os = statementErrorTrace(getConnectionTracer())) {
      const Connection& c = connection();
      *os << "::RECONNECT CONTEXT - PreparedStatement::executePrepare - "
          << (reconnectEndsWork(c) ? "[ISO >=2] " : "[ISO 0/1] ") << currenttime;
      mion::endl(*os);
    }
  }
  const bool forced = forcedSite != ParseInfo::NoForcedSite;
  ReplyPacket reply;
  VELQOR_Retcode rc =
      withReplyErrors(sendSQL(connectionID, sql, reply, m_error,
                              attemptFlags(forced ? ForceRoutedPrepareFlags : PrepareFlags, lastAttempt), false),
                      m_error);
  if (isSuccess(rc)) {
    const VELQOR_Retcode read = readPrepareReply_(reply, sql, made, heldColumns, columnsDiffer);
    if (read != VELQOR_OK) rc = read;
    if (made) made->m_forceRoutedSite = forcedSite;
  } else if (rc == VELQOR_NOT_OK && isMDXError(m_error)) {
    // Such a text runs only as a direct execution: the execute sends it so.
    new (mion::smartptr_mem_ref(made), getAllocator())
        ParseInfo(&connection(), getAllocator(), sql, ParseInfo::MdxTag{});
    made->m_forceRoutedSite = forcedSite;
    clearError();
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
      *os << "CLIENT CONNECTION ID: " << (connectionID != 0 ? connectionID : reply.getPhysicalConnectionId()) << "\n"
          << "STATEMENT IDENTIFIED FOR DIRECT EXECUTION\n";
    }
    rc = VELQOR_OK;
  }
  reply.release();
  return rc;
}

bool PreparedStatement::isMDXError(const Error& error) {
  if (error.getErrorCount() == 0) return false;
  const ErrorDetailsHandle details = error.getErrorDetails();
  const std::uint64_t index = error.getCurrentIndex();
  if (index >= details.size()) return false;
  const ErrorDetails& entry = (*details.get())[index];
  if (entry.errorCode != MdxRefusalNative) return false;
  const std::string_view message(entry.message.data(), entry.message.size());
  for (const std::string_view refusal : MdxRefusals) {
    if (message == refusal) return true;
  }
  return false;
}

VELQOR_Retcode PreparedStatement::readPrepareReply_(ReplyPacket& reply, const EncodedString& sql,
                                                    mion::smart_ptr<ParseInfo>& made,
                                                    const Conversion::TranslatorCollection* heldColumns,
                                                    bool* columnsDiffer) {
  if (reply.isEmpty() || reply.GetFirstSegment().isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  const auto functionCode = static_cast<std::int16_t>(segment.getFunctionCode().raw());
  new (mion::smartptr_mem_ref(made), getAllocator()) ParseInfo(&connection(), getAllocator(), sql, functionCode);
  const short partCount = segment.getNumberOfParts();
  short visited = 0;
  bool partitionSeen = false;
  for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
       part = segment.GetNextPart(part), ++visited) {
    switch (part.getPartKind()) {
      case PartKindEnum::TableLocation:
        // A segment's partition information is never wiped by its table location.
        if (!partitionSeen) {
          VELQOR::handleTableLocation(*made, connection(), Communication::Protocol::TableLocationPart(part));
        }
        break;
      case PartKindEnum::PartitionInfo:
        VELQOR::handlePartitionInformation(*made, connection(), Communication::Protocol::PartitionInformationPart(part),
                                           !partitionSeen);
        partitionSeen = true;
        break;
      case PartKindEnum::StatementId:
        if (part.getBufferLength() >= int(StatementID::Size)) {
          made->setStatementID(StatementID(part.getReadData(), reply.getPhysicalConnectionId()));
        }
        break;
      case PartKindEnum::ParameterMetadata:
        if (!addParameters_(*made, part)) return VELQOR_NOT_OK;
        break;
      case PartKindEnum::ResultSetMetadata: {
        Communication::Protocol::ResultSetMetaDataPart metadata(part, connection().m_cseProtocolVersion != 0);
        metadata.initialScan();
        if (heldColumns != nullptr && !heldColumns->checkResultSetMetaData(metadata)) *columnsDiffer = true;
        for (int i = 0; i < metadata.getArgumentCount(); ++i) {
          Conversion::ResultSetMetaDataView view;
          if (!Conversion::describeColumn(metadata, i, view)) {
            m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
            return VELQOR_NOT_OK;
          }
          if (!made->addColumn(view, *this)) return VELQOR_NOT_OK;
        }
        break;
      }
      default:
        break;
    }
  }
  // Later descriptions of the same parameters are checked against the map.
  if (connection().m_tableInputParameterSupport) made->tableParameterMap().complete();
  if (!made->hasStatementID()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << sqltracestmtrouting{*made, reply.getPhysicalConnectionId()};
  }
  return VELQOR_OK;
}

bool PreparedStatement::addParameters_(ParseInfo& info, const Part& part) {
  Communication::Protocol::ParameterMetadataPart metadata(part, connection().m_cseProtocolVersion != 0);
  metadata.initialScan();
  for (int i = 0; i < metadata.getArgumentCount(); ++i) {
    Conversion::ParameterMetaDataView view;
    view.part = &metadata;
    if (!metadata.getDescriptor(i, view.descriptor)) {
      m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
      return false;
    }
    unsigned char flag = 0;
    const unsigned char* extension = nullptr;
    if (metadata.getFlag(i, flag, extension) && extension != nullptr) view.encryptionInfo = extension - 1;
    if (!info.addParameter(view, *this)) return false;
  }
  return true;
}

bool PreparedStatement::updateParseInfo(ReplyPacket& reply) {
  Tracer* tracer = getConnectionTracer();
  bool updated = false;
  if (!reply.isEmpty() && !reply.GetFirstSegment().isEmpty()) {
    const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
    const bool traced =
        tracer != nullptr && TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Debug, 2);
    Error kept(m_error, getAllocator());
    Part description;
    const short partCount = segment.getNumberOfParts();
    short visited = 0;
    for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
         part = segment.GetNextPart(part), ++visited) {
      if (part.getPartKind() == PartKindEnum::Error && traced) {
        *tracer->getStream() << "Error received\nError Code: " << kept.getErrorCode()
                             << "\nError Text: " << kept.getErrorText() << "\n";
      } else if (part.getPartKind() == PartKindEnum::ParameterMetadata && description.isEmpty()) {
        description = part;
      }
    }
    m_error.clear();
    updated = !description.isEmpty() && redescribeParameters_(description);
    // A refused description leaves its reason alone on the statement's error.
    if (updated || description.isEmpty()) m_error.assign(kept);
  }
  if (ostream* os = statementDebugTrace(tracer)) {
    *os << (updated ? "Parse Info was updated successfully\n" : "Parse Info was not updated\n");
  }
  return updated;
}

bool PreparedStatement::redescribeParameters_(const Part& part) {
  ParseInfo& info = *m_parseInfo;
  ParseInfo::HeldParameters held(info);
  try {
    info.holdParameters(held);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return false;
  }
  bool described = addParameters_(info, part);
  const int before = held.parameters.size();
  const int now = info.getParameterCount();
  char reason[160];
  reason[0] = 0;
  if (described && now != before) {
    std::snprintf(reason, sizeof reason,
                  "stale metadata reply describes another number of parameters (%d, prepared with %d)", now, before);
  }
  for (int i = 0; described && reason[0] == 0 && i < now; ++i) {
    // An IN turned OUT would leave the application's value unsent, and the reverse a value missing.
    if (held.parameters.translators()[i]->getMode() != info.getParameterTranslator(unsigned(i) + 1)->getMode()) {
      std::snprintf(reason, sizeof reason, "stale metadata reply changes the mode of parameter %d", i + 1);
    }
  }
  if (reason[0] != 0) {
    m_error.setRuntimeError(*this, ERR_INTERNAL_ERROR, reason);
    described = false;
  }
  if (!described) info.restoreParameters(held);
  rebindPartitionParameters(info, connection());
  return described;
}

VELQOR_Retcode PreparedStatement::reprepare_(int& connectionID) {
  mion::smart_ptr<ParseInfo> made;
  // The table may have changed since the text was described (a column added under
  // SELECT *, one made again with another type): the new session's description holds.
  bool columnsDiffer = false;
  const VELQOR_Retcode rc = sendPrepare_(m_parseInfo->getSQL(), connectionID, made, m_parseInfo->m_forceRoutedSite,
                                         &m_parseInfo->columns(), &columnsDiffer);
  m_fullCompileOnPrepare = true;
  if (!isSuccess(rc) || !made) return rc == VELQOR_OK ? VELQOR_NOT_OK : rc;
  if (made->isMdx()) {
    // Refused as an MDX query now: the statement runs its text directly from here on.
    connection().m_parseInfoCache.applicationPrepare(made);
    releaseParseInfo_();
    m_parseInfo = made;
    m_functionCode = made->getFunctionCode();
    return rc;
  }
  // The request cycle may have taken another session (a new one after a reconnect).
  connectionID = made->getStatementIDs()[0].getConnectionID();
  m_parseInfo->takeStatementIDs(*made);
  if (columnsDiffer) {
    // The old columns go with `made`: the execute closed the results read through them,
    // and their new stamp keeps the kept column set-up from being taken.
    m_parseInfo->takeColumns(*made);
    m_columnMetaData.reset();
    m_columnsTakenOnReprepare = true;
  }
  return rc;
}

void PreparedStatement::traceReconnectedPrepare_(int attempt) {
  if (m_error.getErrorCode() != ReconnectedNative) return;
  ostream* os = statementErrorTrace(getConnectionTracer());
  if (os == nullptr) return;
  const Connection& c = connection();
  if (attempt >= MaxRecoveries) {
    *os << "::RECONNECT CONTEXT - PreparedStatement::prepare - [MAXRETRY] ";
  } else if (reconnectEndsWork(c)) {
    *os << "::RECONNECT CONTEXT - PreparedStatement::prepare - [ISO >=2] ";
  } else {
    *os << "::RECONNECT ERROR CLEARED - PreparedStatement::prepare - [RECONNECTED] ";
  }
  *os << currenttime;
  mion::endl(*os);
}

bool PreparedStatement::mayRecover_(int attempt) const {
  if (attempt >= MaxRecoveries) return false;
  const Connection& c = connection();
  if (!isSessionLost(m_error.getErrorCode())) return false;
  return !reconnectEndsWork(c);
}

// ------------------------------------------------------------------ binding

VELQOR_Retcode PreparedStatement::bindParameter(unsigned index, VELQOR_HostType type, const void* address,
                                                std::int64_t* lengthIndicator, std::int64_t bufferLength, std::int64_t,
                                                std::int64_t scale, bool terminate) {
  if (index == 1) refreshTraceOptions_();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::BIND PARAMETER " << currenttime << "[" << static_cast<const void*>(this) << "]\n";
  }
  return bind_(index, type, address, lengthIndicator, bufferLength, scale, terminate, false, false);
}

void PreparedStatement::refreshTraceOptions_() {
  if (Runtime* r = runtime) {
    if (GlobalTraceManager* manager = r->getTraceManager()) manager->refreshRuntimeTraceOptions();
  }
}

VELQOR_Retcode PreparedStatement::bind_(unsigned index, VELQOR_HostType type, const void* address,
                                        std::int64_t* lengthIndicator, std::int64_t bufferLength, std::int64_t scale,
                                        bool terminate, bool byAddress, bool isLastRowLob) {
  if (m_dataAtExecuteState != DataAtExecuteState::None) {
    m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
    return VELQOR_NOT_OK;
  }
  if (index == 0) {
    m_error.setRuntimeError(*this, ERR_INVALID_PARAMETER_INDEX);
    return VELQOR_NOT_OK;
  }
  if (address == nullptr && lengthIndicator == nullptr) {
    m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, int(index));
    return VELQOR_NOT_OK;
  }
  if (bufferLength < 0) {
    m_error.setRuntimeError(*this, ERR_NEGATIVE_BUFFER_LENGTH, int(index), int(bufferLength));
    return VELQOR_NOT_OK;
  }
  clearError();
  Parameter binding(type, const_cast<void*>(address), lengthIndicator, bufferLength, nullptr, terminate);
  binding.setScale(static_cast<std::int32_t>(scale));
  if (byAddress) binding.setBoundByAddress(true, isLastRowLob);
  try {
    m_bindings.assign(index, binding);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION\n"
        << TraceParameterBinding{index, &m_bindings[index - 1]} << "\n";
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::rebindParameterBuffers(const ParameterBufferMove* moves, std::size_t count) {
  return moveBuffers_(moves, count);
}

// Inline into rebindParameterBuffers and executeMoved: the call interface
// moves its buffers at every execute.
[[gnu::always_inline]] inline VELQOR_Retcode PreparedStatement::moveBuffers_(const ParameterBufferMove* moves,
                                                                             std::size_t count) {
  if (m_dataAtExecuteState != DataAtExecuteState::None) {
    m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
    return VELQOR_NOT_OK;
  }
  const std::size_t bound = m_bindings.size();
  // The usual few moves are made as they are checked, and taken back when one is refused.
  constexpr std::size_t FewMoves = 8;
  void* before[FewMoves];
  const bool few = count <= FewMoves;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned index = moves[i].index;
    // Index 0 wraps beyond every binding.
    const std::size_t position = std::size_t(index) - 1;
    const bool unbound = position >= bound || m_bindings[position].getHostType() == VELQOR_HOSTTYPE_NOT_SET;
    if (unbound || (moves[i].address == nullptr && m_bindings[position].getLengthIndicator() == nullptr)) {
      // Backwards, so that a binding moved twice gets its first buffer back.
      if (few) {
        for (std::size_t j = i; j-- > 0;) m_bindings.moveData(moves[j].index - 1, before[j]);
      }
      if (unbound) {
        m_error.setRuntimeError(*this, ERR_INVALID_PARAMETER_INDEX);
      } else {
        m_error.setRuntimeError(*this, ERR_PARAMETER_NULL_POINTER, int(index));
      }
      return VELQOR_NOT_OK;
    }
    if (few) {
      before[i] = m_bindings[position].getData();
      m_bindings.moveData(position, const_cast<void*>(moves[i].address));
    }
  }
  clearError();
  if (!few) {
    for (std::size_t i = 0; i < count; ++i)
      m_bindings.moveData(moves[i].index - 1, const_cast<void*>(moves[i].address));
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::bindParameterAddr(unsigned index, VELQOR_HostType type, void* address,
                                                    std::int64_t* lengthIndicator, std::int64_t bufferLength,
                                                    bool terminate, bool isLastRowLob) {
  refreshTraceOptions_();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::BIND PARAMETER ADDR " << currenttime << " [" << static_cast<const void*>(this) << "]\n";
  }
  return bind_(index, type, address, lengthIndicator, bufferLength, Parameter::NoScale, terminate, true, isLastRowLob);
}

VELQOR_Retcode PreparedStatement::clearParameters(bool unbind, bool closelobs) {
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "unbind=" << (unbind ? 1 : 0) << "\ncloselobs=" << (closelobs ? 1 : 0) << "\n";
  }
  if (m_dataAtExecuteState != DataAtExecuteState::None && m_dataAtExecuteState != DataAtExecuteState::LOBWrite) {
    m_error.setRuntimeError(*this, ERR_SEQUENCE_DATA_EXPECTED);
    return VELQOR_NOT_OK;
  }
  if (unbind) m_bindings.clear();
  releaseLOBHandles_();
  m_dataAtExecuteState = DataAtExecuteState::None;
  m_lastGetObjectIndex = 0;
  m_lobReadPosition = 1;
  m_hasOutputParameterHash = false;
  m_outputRow.release();
  m_readLOBs.clearReadLOBs();
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::resetResults(bool closeResultSets) {
  resetPreparedResults_(closeResultSets);
  return VELQOR_OK;
}

// Inline into the execute, which resets before every request.
[[gnu::always_inline]] inline void PreparedStatement::resetPreparedResults_(bool closeResultSets) {
  m_lastGetObjectIndex = 0;
  m_lobReadPosition = 1;
  m_hasOutputParameterHash = false;
  if (!m_outputParameterHash.empty()) m_outputParameterHash.clear();
  m_outputRow.release();
  m_readLOBs.clearReadLOBs();
  resetStatementResults_(closeResultSets);
}

ParameterMetaData* PreparedStatement::getParameterMetaData() {
  clearError();
  return m_parseInfo.get();
}

ResultSetMetaData* PreparedStatement::getResultSetMetaData() {
  constexpr std::int16_t FcSelectForUpdate = 6;
  constexpr std::int16_t FcCallWithResult = 9;
  clearError();
  m_columnMetaData.reset();
  if (!m_parseInfo) {
    m_error.setRuntimeError(*this, ERR_NO_PREPARED_COMMAND);
    return nullptr;
  }
  Connection* c = getConnection();
  const std::int16_t code = m_parseInfo->getFunctionCode();
  if (code == FcSelect || code == FcSelectForUpdate) {
    const Conversion::TranslatorCollection& columns = m_parseInfo->columns();
    m_columnMetaData.emplace(c, metaDataFlags(c), columns.translators(), columns.size());
    return &*m_columnMetaData;
  }
  if (code == FcCallWithResult) {
    const ResultSet* result = getResultSet();
    const FetchInfo* info = result != nullptr ? result->getFetchInfo() : nullptr;
    if (info == nullptr || info->getColumnCount() <= 0) return nullptr;
    m_columnMetaData.emplace(c, metaDataFlags(c), info->getColumnTranslators(), info->getColumnCount());
    return &*m_columnMetaData;
  }
  return nullptr;
}

VELQOR_Retcode PreparedStatement::setBindingType(std::uint64_t rowSize) {
  clearError();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::SET BINDING TYPE [" << static_cast<const void*>(this) << "]\n"
        << "BINDING TYPE: " << static_cast<unsigned long long>(rowSize) << "\n";
  }
  m_bindingRowSize = rowSize;
  return VELQOR_OK;
}

// ------------------------------------------------------------------ execute

VELQOR_Retcode PreparedStatement::executeMoved(const ParameterBufferMove* moves, std::size_t count, bool dataAtExecute,
                                               bool& movesTaken) {
  if (count != 0) {
    const VELQOR_Retcode moved = moveBuffers_(moves, count);
    if (moved != VELQOR_OK) return moved;
  }
  movesTaken = true;
  // The statement keeps the site it was prepared for; the connection's is spent.
  consumeForcedSite_();
  struct Told {
    bool& flag;
    Told(bool& f, bool value) : flag(f) { flag = value; }
    ~Told() { flag = false; }
  } told(m_noDataAtExecute, !dataAtExecute);
  // A single row clears the workload replay context with its results.
  if (m_rowArraySize == 1) return executeRows_(1, true);
  connection().m_workloadReplayContext.clear();
  if (takesSplitBatch_()) return executeSplitBatch();
  return executeBatch();
}

VELQOR_Retcode PreparedStatement::execute() { return executeRows_(1); }

void PreparedStatement::keepColumnBindings() noexcept {
  ResultSet* current = getResultSetAt(m_currentResultSet);
  if (current == nullptr || !m_parseInfo) {
    m_keptColumns.clear();
    return;
  }
  const Conversion::TranslatorCollection& columns = m_parseInfo->columns();
  (void)current->keepBindings(m_keptColumns, columns.translators(), columns.size(), m_parseInfo->getColumnStamp());
}

bool PreparedStatement::takeKeptColumnBindings() noexcept {
  ResultSet* current = getResultSetAt(m_currentResultSet);
  if (current == nullptr || !m_parseInfo || !m_keptColumns.holds()) {
    m_keptColumns.clear();
    return false;
  }
  // A description made anew since (a prepare again, after a lost session
  // too) has another stamp, and a result described anew by its reply reads
  // through translators of its own.
  const Conversion::TranslatorCollection& columns = m_parseInfo->columns();
  return current->takeKeptBindings(m_keptColumns, columns.translators(), columns.size(), m_parseInfo->getColumnStamp());
}

VELQOR_Retcode PreparedStatement::putTableParameters() {
  if (m_parseInfo && !m_parseInfo->getTableParameterMap()->hasTableParameter()) {
    clearError();
    m_error.setRuntimeError(*this, ERR_TABLE_PARAMETER_NOT_SUPPORTED);
    return VELQOR_NOT_OK;
  }
  m_putTablesOnly = true;
  const VELQOR_Retcode rc = executeRows_(1);
  m_putTablesOnly = false;
  return rc;
}

VELQOR_Retcode PreparedStatement::executeBatch() {
  const VELQOR_Retcode rc = executeRows_(m_rowArraySize);
  traceErroneousBatchRows();
  return rc;
}

// Inline into its three callers, so that the usual single row runs without
// the layers and tests a batch needs.
[[gnu::always_inline]] inline VELQOR_Retcode PreparedStatement::executeRows_(std::uint64_t rows, bool siteSpent) {
  Connection& c = connection();
  refreshTraceOptions();
  // Read after the refresh, which may have switched a trace on.
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) traceExecuteStart_(rows);
  // An exchange the application left open is abandoned, its buffers released.
  if (m_dataAtExecuteState != DataAtExecuteState::None) (void)clearParamForReturn(VELQOR_OK);
  resetServerStat();
  if (!siteSpent) consumeForcedSite_();
  if (!m_parseInfo) {
    c.m_workloadReplayContext.clear();
    clearError();
    m_error.setRuntimeError(*this, ERR_NO_PREPARED_COMMAND);
    return VELQOR_NOT_OK;
  }
  clearError();
  resetPreparedResults_(true);
  incrementCounter(VELQOR_EXECUTECOUNT);
  if (m_parseInfo->transactionEnd(c.m_ddlAutoCommit) == TransactionEnd::Commit) {
    // A commit would store what ran since a loss without what the loss took:
    // it fails as the commit of the lost transaction does, and is not sent.
    if (c.isTransactionLost()) return c.failCommitOfLostTransaction(m_error);
    if (c.failCommitOfClosedMember(m_error)) return VELQOR_NOT_OK;
  }
  if (ostream* os = rows == 1 ? statementSqlTrace(getConnectionTracer(), 4) : nullptr) {
    const EncodedString& sql = m_parseInfo->getSQL();
    printText(*os << "SQL COMMAND : ", sql) << "\nENCODING    : " << sql.getEncoding() << "\n";
  }
  if (!checkParameterBinding_()) return VELQOR_NOT_OK;
  if (m_rowStatus.size() == rows) {
    // Mostly as many rows as the last execute: no call into the vector.
    std::fill_n(m_rowStatus.data(), rows, -2);
  } else {
    try {
      m_rowStatus.assign(rows, -2);
    } catch (const mion::bad_alloc&) {
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
  }
  m_batchRows.clear();
  m_deferredRowsAffected = false;
  if (m_batchNotes.getErrorCount() != 0) m_batchNotes.clear();
  if (rows > 1 && refuseBatch_()) return finishBatch_(VELQOR_NOT_OK, 0);
  // Chunks sent by an earlier execute of this table exchange are known to that session and statement id only.
  const bool earlierChunks = m_tableChunksSent;
  m_tableChunksSent = false;
  const bool tables = m_parseInfo->getTableParameterMap()->hasTableParameter();
  if (tables) rewindTableParameters_(false);
  if (!tables && !m_noDataAtExecute && needsDataAtExecute_(rows)) {
    // Nothing goes out before the application has given the data; a batch
    // fills and sends the rows before the first row that needs data. The
    // exchange's end (clearParamForReturn) ends such a batch.
    m_paramdata.reset();
    m_paramdata.rows = rows;
    // The request goes to the primary session once the data is there.
    traceStatementID_(rows, m_parseInfo->getStatementID(c.getPrimaryConnection()));
    if (rows == 1) {
      traceParameterRow_(0, 0, VELQOR_NEED_DATA);
      m_dataAtExecuteState = DataAtExecuteState::ParamData;
      return VELQOR_NEED_DATA;
    }
    const VELQOR_Retcode rc = startDataAtExecute_();
    if (rc == VELQOR_NEED_DATA) m_dataAtExecuteState = DataAtExecuteState::ParamDataBatch;
    return rc;
  }
  std::uint64_t row = 0;
  const VELQOR_Retcode rc = runRows_(rows, tables, earlierChunks, row);
  return rows > 1 ? finishBatch_(rc, row) : rc;
}

bool PreparedStatement::refuseBatch_() {
  // The MDX form has its own refusal on the way.
  if (m_parseInfo->isMdx()) return false;
  const std::int16_t code = m_parseInfo->getFunctionCode();
  if (code == FcSelect || code == FcSelectForUpdate || code == FcCallWithResult) {
    m_error.setRuntimeError(*this, ERR_SQL_GENERATES_RESULTSET);
    return true;
  }
  if (m_parseInfo->getOutputParameterCount() != 0) {
    m_error.setRuntimeError(*this, ERR_SQL_HAS_OUTPUT_PARAMETERS);
    return true;
  }
  return false;
}

[[gnu::always_inline]] inline VELQOR_Retcode PreparedStatement::runRows_(std::uint64_t rows, bool tables,
                                                                         bool earlierChunks, std::uint64_t& row) {
  // The first request takes the whole table; later ones could carry only a part of it.
  const bool itabInChunks = rows > 1 && boundTableHandedOutOnce_();
  bool localOnly = false;
  // Worked out again only after a recovery: a reconnect may change the distribution mode.
  bool routed = routesFirstRow_(rows);
  int id = firstSession_(routed, localOnly);
  if (id == 0 && routed && routeRefused_()) return VELQOR_NOT_OK;
  row = 0;
  int recoveries = 0;
  VELQOR_Retcode overall = VELQOR_OK;
  while (row < rows) {
    // An MDX statement (possibly just refused as such by a prepare on the way) has no statement id for an EXECUTE.
    if (m_parseInfo->isMdx()) return rows == 1 ? executeMdx_(id, localOnly) : refuseMdx_("MDX statement in a batch");
    std::uint64_t sent = 0;
    bool recoverable = false;
    clearReconnectState();
    m_batchRequestFailed = false;
    const VELQOR_Retcode rc = executeRequest_(id, row, rows, sent, recoverable, localOnly, routed);
    if (rc == VELQOR_NOT_OK && sent == 0 && m_parseInfo->isMdx()) {
      clearError();
      continue;
    }
    if (rc == VELQOR_NOT_OK && sent == 0) {
      // Table rows of earlier requests went to a session or statement id that is gone: they cannot be sent again.
      if (!recoverable || recoveries >= MaxRecoveries || (tables && earlierChunks)) return VELQOR_NOT_OK;
      ++recoveries;
      // Stale metadata: the reply described the parameters anew, and the
      // statement goes again as it is, its bindings checked against them.
      if (m_error.getErrorCode() != StaleMetadataNative) traceRecovery_(rows);
      const bool dropped = m_error.getErrorCode() == NonAnchorDroppedNative;
      clearError();
      if (!checkParameterBinding_()) return VELQOR_NOT_OK;
      // The whole execution goes again: the server kept none of its table rows.
      if (tables) rewindTableParameters_(true);
      if (dropped) {
        // The session is gone for good and not routed to again: the request
        // goes to the primary, the anchor when the primary was that session.
        routed = false;
        localOnly = false;
        id = connection().getOrUpdatePrimaryConnection(id, m_error);
      } else {
        routed = routesFirstRow_(rows);
        id = firstSession_(routed, localOnly);
      }
      if (id == 0) return VELQOR_NOT_OK;
      continue;
    }
    if (rc == VELQOR_NEED_DATA) {
      m_tableChunksSent = true;
      return rc;
    }
    if (rc == VELQOR_NOT_OK) {
      overall = VELQOR_NOT_OK;
    } else if (rc != VELQOR_OK && overall == VELQOR_OK) {
      overall = rc;
    }
    row += sent;
    // A request that failed as a whole ends the batch: the rows after it are not processed.
    if (m_batchRequestFailed) return VELQOR_NOT_OK;
    if (itabInChunks && sent != 0 && row < rows) {
      // The rows left keep their failed status.
      m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
      return VELQOR_NOT_OK;
    }
    if (tables && sent != 0 && row < rows) {
      // The server used the tables up with that EXECUTE: the next rows take them again.
      if (earlierChunks) {
        m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
        return VELQOR_NOT_OK;
      }
      rewindTableParameters_(true);
    }
  }
  if (isReconnected() && !connection().isClosed()) clearReconnectState();
  return routed && m_routeNote.getErrorCount() != 0 ? addRouteNote_(overall) : overall;
}

void PreparedStatement::takeBatchReply_(std::uint64_t first, std::uint64_t count, const Part& rowsAffected,
                                        VELQOR_Retcode rc) {
  if (m_error.getErrorCount() == 0) return;
  bool rowFailed = false;
  for (std::uint64_t r = first; r < first + count && r < m_rowStatus.size(); ++r) {
    rowFailed = rowFailed || m_rowStatus[r] == ExecuteFailedStatus;
  }
  try {
    if (isSuccess(rc) || !rowFailed) {
      m_batchNotes.add(m_error);
      return;
    }
    RowStatusCollection rows(runtime, getAllocator());
    for (std::uint64_t k = 0; k < count; ++k) rows.addRow(static_cast<long long>(first + k) + 1);
    m_batchRequestFailed = rowsAffected.isEmpty();
    if (m_batchRequestFailed) {
      rows.expand(m_error, *this);
    } else {
      rows.updateRowsAffected(Communication::Protocol::RowsAffectedPart(rowsAffected), m_error, *this);
    }
    m_batchRows.merge(rows);
  } catch (const mion::bad_alloc&) {
    m_batchRows.setOutOfMemory();
  }
}

void PreparedStatement::failRowsWithoutTheirLOBs_(std::uint64_t first, std::uint64_t count, bool batch) {
  const std::uint64_t end = std::min<std::uint64_t>(first + count, m_rowStatus.size());
  try {
    RowStatusCollection failed(runtime, getAllocator());
    m_writeLOBs.forEachUnacknowledgedRow([&](std::int64_t row) {
      if (row < 1 || std::uint64_t(row) - 1 < first || std::uint64_t(row) - 1 >= end) return;
      std::int32_t& status = m_rowStatus[std::uint64_t(row) - 1];
      if (status == ExecuteFailedStatus) return;
      if (status >= 0) m_rowsAffected -= status;
      if (status == SuccessNoInfoStatus) m_rowsAffected -= 1;
      status = ExecuteFailedStatus;
      if (batch) failed.addRow(row);
    });
    if (m_rowsAffected < 0) m_rowsAffected = 0;
    if (!batch) return;
    if (failed.getRowCount() == 0) {
      takeBatchReply_(first, count, Part(), VELQOR_NOT_OK);
      return;
    }
    failed.expand(m_error, *this);
    m_batchRows.merge(failed);
  } catch (const mion::bad_alloc&) {
    m_batchRows.setOutOfMemory();
  }
  m_batchRequestFailed = true;
}

VELQOR_Retcode PreparedStatement::finishBatch_(VELQOR_Retcode rc, std::uint64_t fromRow) {
  if (rc == VELQOR_NEED_DATA) return rc;
  if (!isSuccess(rc) && m_error && !m_batchRequestFailed) {
    for (std::uint64_t r = fromRow; r < m_rowStatus.size(); ++r) {
      const auto row = static_cast<long long>(r) + 1;
      if (m_rowStatus[r] != ExecuteFailedStatus || m_batchRows.rowErrors().find(row) != m_batchRows.rowErrors().end()) {
        continue;
      }
      try {
        RowStatusCollection failed(runtime, getAllocator());
        failed.addRow(row);
        failed.expand(m_error, *this);
        m_batchRows.merge(failed);
      } catch (const mion::bad_alloc&) {
        m_batchRows.setOutOfMemory();
      }
      break;
    }
  }
  rc = writeBatchErrorList(m_rowStatus, m_batchRows.rowErrors(), m_batchRows.isOutOfMemory(), m_batchNotes, rc, m_error,
                           *this);
  m_batchRows.clear();
  m_batchNotes.clear();
  m_batchRequestFailed = false;
  return rc;
}

VELQOR_Retcode PreparedStatement::executeMdx_(int connectionID, bool localOnly) {
  std::uint32_t flags = MdxExecuteFlags;
  if (m_parseInfo->getFunctionCode() == FcSelect) flags |= MdxQueryFlag;
  if (localOnly) flags |= MdxLocalOnlyFlag;
  if (isForceRouted_()) flags |= ForceRoutedFlag;
  // The execute has written the "SQL COMMAND : " and "ENCODING    : " lines.
  const EncodedString& sql = m_parseInfo->getSQL();
  if (resetResults(true) != VELQOR_OK) return VELQOR_NOT_OK;
  clearError();
  ReplyPacket reply;
  VELQOR_Retcode rc = withReplyErrors(sendSQL(connectionID, sql, reply, m_error, flags, false), m_error);
  if (rc != VELQOR_NOT_OK && rc != VELQOR_OVERFLOW) {
    bool changed = false;
    const VELQOR_Retcode parsed = parseResult(reply, changed, nullptr);
    if (parsed != VELQOR_OK) rc = parsed;
    if (changed) {
      if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
        *os << sqltracestmtrouting{*m_parseInfo, reply.getPhysicalConnectionId()};
      }
    }
  }
  reply.release();
  return rc;
}

VELQOR_Retcode PreparedStatement::refuseMdx_(const char* road) {
  m_error.setRuntimeError(*this, ERR_NOT_IMPLEMENTED, road, __FILE__, __LINE__);
  return VELQOR_NOT_OK;
}

void PreparedStatement::traceExecuteStart_(std::uint64_t rows) {
  if (rows != 1) {
    traceBatchStart_("::EXECUTE BATCH ");
    return;
  }
  if (ostream* os = statementDebugTrace(getConnectionTracer())) {
    *os << "onlyPutTableParameters=" << (m_putTablesOnly ? 1 : 0) << "\n";
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 3)) {
    *os << (m_putTablesOnly ? "\n::PUT_TABLE_PARAMETERS " : "\n::EXECUTE ")
        << (connection().m_autoCommit ? "WITH COMMIT " : "");
    printText(*os, m_cursorName) << " " << currenttime << " [" << static_cast<const void*>(this) << "]\n";
  }
}

void PreparedStatement::traceBatchStart_(const char* title) {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 3)) {
    *os << "\n" << title << (connection().m_autoCommit ? "WITH COMMIT " : " ");
    printText(*os, m_cursorName) << " " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
                                 << "BATCH SIZE: " << m_rowArraySize << "\n";
  }
}

void PreparedStatement::traceStatementID_(std::uint64_t rows, const StatementID& id) {
  ostream* os = statementSqlTrace(getConnectionTracer(), 4);
  if (os == nullptr) return;
  if (rows != 1) {
    *os << "STATEMENT ID: " << id << "\n";
    printText(*os << "SQL COMMAND: ", m_parseInfo->getSQL()) << "\n";
    return;
  }
  *os << "STATEMENTID    : " << id << "\n";
  if (m_parseInfo->getInputParameterCount() != 0) {
    *os << "INPUT PARAMETERS\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n";
  }
}

void PreparedStatement::traceBatchFill_(std::uint64_t rows, std::uint64_t row, std::uint64_t first,
                                        unsigned startIndex) {
  if (ostream* os = rows > 1 ? statementDebugTrace(getConnectionTracer()) : nullptr) {
    *os << "inputcursor=" << row << "\nfirstrecord=" << first << "\nstartindex=" << startIndex << "\n";
  }
}

void PreparedStatement::traceBatchRow_(std::uint64_t rows, std::uint64_t row, bool firstOfFill) {
  // Once per row of a batch: off, the trace costs the one flag test.
  if (rows <= 1 || !g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return;
  Tracer* tracer = getConnectionTracer();
  ostream* os = statementSqlTrace(tracer, 4);
  if (os == nullptr) return;
  if (firstOfFill && statementSqlTrace(tracer, 15) != nullptr) {
    *os << "INPUT PARAMETERS:\nAPPLICATION\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n";
  }
  const std::uint64_t number = row + 1;
  if (number == 1 || number % 10 == 0 || number == rows ||
      number == static_cast<std::uint64_t>(connection().m_maxBatchRows)) {
    *os << "ROWNO: " << number << "\n";
  }
}

void PreparedStatement::traceLastRowLOBFixUp_() {
  ostream* os = statementDebugTrace(getConnectionTracer());
  if (os == nullptr) return;
  for (const Parameter& binding : m_bindings) {
    if (!binding.isLastRowLOB() || binding.getHostType() != VELQOR_HOSTTYPE_BINARY) continue;
    *os << "last row might have been converted to LOB from Binary. try to find locator ids in WriteLOBReply and set "
           "them to opened WriteLOBs\n";
    return;
  }
}

void PreparedStatement::traceParameterRow_(unsigned index, std::uint64_t row, VELQOR_Retcode rc) {
  ostream* os = statementSqlTrace(getConnectionTracer(), 4);
  if (os == nullptr) return;
  for (unsigned i = 1; index == 0 && i <= m_bindings.size() && int(i) <= m_parseInfo->getParameterCount(); ++i) {
    const std::uint8_t mode = m_parseInfo->getParameterTranslator(i)->getMode();
    const std::int64_t* indicator = m_bindings[i - 1].indicatorAt(std::int64_t(row), m_bindingRowSize);
    if ((mode == 1 || mode == 2) && indicator != nullptr && Parameter::isDataAtExecute(*indicator)) index = i;
  }
  if (index == 0 || index > m_bindings.size()) return;
  *os << TraceParameterData{static_cast<const RuntimeItem&>(*this),
                            index,
                            &m_bindings[index - 1],
                            rc,
                            true,
                            nullptr,
                            nullptr,
                            std::int64_t(row),
                            std::int64_t(m_bindingRowSize),
                            m_parseInfo->getParameterTranslator(index)->dataIsEncrypted()};
}

void PreparedStatement::traceRecovery_(std::uint64_t rows) {
  ostream* os = statementErrorTrace(getConnectionTracer());
  if (os == nullptr) return;
  if (m_error.getErrorCode() == NonAnchorDroppedNative) {
    *os << "::SECONDARY SESSION FALLBACK TO PRIMARY/ANCHOR - PreparedStatement::"
        << (rows == 1 ? "execute " : "executeBatch ") << currenttime;
    mion::endl(*os);
  } else if (rows == 1 && m_error.getErrorCode() == ReconnectedNative) {
    // The statement is prepared again on the new session before the request goes again.
    *os << "::RECONNECT ERROR CLEARED - PreparedStatement::execute - [REPREPARED] " << currenttime;
    mion::endl(*os);
  }
}

void PreparedStatement::traceErroneousBatchRows() const {
  ostream* os = statementSqlTrace(getConnectionTracer(), 4);
  if (os == nullptr) return;
  for (std::size_t i = 0; i < m_rowStatus.size() && i < m_rowArraySize; ++i) {
    if (m_rowStatus[i] == ExecuteFailedStatus) {
      *os << "AFFECTED BATCH ROW " << (i + 1) << " : VELQOR_EXECUTE_FAILED\n";
    } else if (m_rowStatus[i] == SuccessNoInfoStatus) {
      *os << "AFFECTED BATCH ROW " << (i + 1) << " : VELQOR_SUCCESS_NO_INFO\n";
    }
  }
}

bool PreparedStatement::isForceRouted_() const noexcept {
  return m_parseInfo && m_parseInfo->m_forceRoutedSite != ParseInfo::NoForcedSite;
}

// Inline into runRows_: a statement that is neither forced to a site nor
// routed by its values goes to the primary session without the routing call.
[[gnu::always_inline]] inline int PreparedStatement::firstSession_(bool routed, bool& localOnly) {
  localOnly = false;
  return routed ? routeRow_(0, localOnly) : connection().getPrimaryConnection();
}

bool PreparedStatement::routesFirstRow_(std::uint64_t rows) const noexcept {
  const bool distributed =
      rows == 1 && int(connection().m_distributionMode) >= int(Communication::Protocol::DistributionMode::Statement);
  return distributed || isForceRouted_();
}

int PreparedStatement::routeRow_(std::uint64_t row, bool& localOnly) {
  Connection& c = connection();
  localOnly = false;
  m_routeRolledBack = false;
  m_routeNote.clear();
  if (isForceRouted_()) return c.selectPhysicalConnectionForceRouted(m_error, m_parseInfo->m_forceRoutedSite);
  if (!m_parseInfo || int(c.m_distributionMode) < int(Communication::Protocol::DistributionMode::Statement)) {
    return c.getPrimaryConnection();
  }
  // The statement's own text and note: nothing is made per execute. 0
  // without a rollback: no session up yet (the request connects again).
  const int id = selectConnectionForRow(*m_parseInfo, c, routingRow_(row), m_routeText, localOnly, m_routeNote,
                                        &m_routeRolledBack);
  if (m_routeRolledBack) {
    m_error.assign(m_routeNote);
    m_routeNote.clear();
  }
  return id;
}

VELQOR_Retcode PreparedStatement::addRouteNote_(VELQOR_Retcode rc) {
  if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) return rc;
  // The row went to another session than its volume's: the execute says so.
  m_error.add(m_routeNote);
  m_routeNote.clear();
  return VELQOR_SUCCESS_WITH_INFO;
}

RoutingRow PreparedStatement::routingRow_(std::uint64_t row) const {
  const Connection& c = connection();
  RoutingRow routing;
  routing.bindings = m_bindings.data();
  routing.bindingCount = m_bindings.size();
  routing.row = std::int64_t(row);
  routing.rowSize = m_bindingRowSize;
  routing.chopBlanks = c.m_chopBlanksInput;
  routing.trace = distributionStream(c.getTracer());
  return routing;
}

bool PreparedStatement::refuseUnbound_(int unbound) {
  m_error.setRuntimeError(*this, ERR_PARAMETER_NOT_BOUND, unbound);
  return false;
}

void PreparedStatement::handleTableLocation(const Communication::Protocol::TableLocationPart& part) {
  if (m_parseInfo) VELQOR::handleTableLocation(*m_parseInfo, connection(), part);
}

void PreparedStatement::handlePartitionInformation(Communication::Protocol::PartitionInformationPart& part,
                                                   bool first) {
  if (m_parseInfo) VELQOR::handlePartitionInformation(*m_parseInfo, connection(), part, first);
}

void PreparedStatement::takeRoutingParts_(const Communication::Protocol::ReplySegment& segment) {
  bool partitionSeen = false;
  const short partCount = segment.getNumberOfParts();
  short visited = 0;
  for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
       part = segment.GetNextPart(part), ++visited) {
    if (part.getPartKind() == PartKindEnum::TableLocation && !partitionSeen) {
      handleTableLocation(Communication::Protocol::TableLocationPart(part));
    } else if (part.getPartKind() == PartKindEnum::PartitionInfo) {
      Communication::Protocol::PartitionInformationPart partition(part);
      handlePartitionInformation(partition, !partitionSeen);
      partitionSeen = true;
    }
  }
}

VELQOR_Retcode PreparedStatement::beginRequest_(int& connectionID, RequestPacket& packet,
                                                Communication::Protocol::RequestSegment& segment, bool& recoverable,
                                                bool localOnly, bool routed, MessageTypeEnum type,
                                                std::uint32_t packetSize) {
  Connection& c = connection();
  recoverable = false;
  // The LOB writers belong to one request, and so do the handles over them.
  releaseLOBHandles_();
  if (!m_writeLOBs.empty()) m_writeLOBs.clearWriteLOBs();
  m_readLOBs.clearReadLOBs();
  const StatementID* statementID = &m_parseInfo->getStatementID(connectionID);
  if (!m_parseInfo->isMdx() && statementID->isNil()) {
    // A session without the statement (a new one after a reconnect, say) gets it prepared first.
    const VELQOR_Retcode rc = reprepare_(connectionID);
    if (!isSuccess(rc)) {
      recoverable = isSessionLost(m_error.getErrorCode());
      if (m_error.getErrorCode() == ReconnectedNative && !reconnectEndsWork(c)) {
        // The execute goes again and prepares the statement on the new session;
        // the line names the choice that picked the session.
        if (ostream* os = statementErrorTrace(getConnectionTracer())) {
          *os << "::RECONNECT CONTEXT - PreparedStatement::"
              << (routed ? "selectPhysicalConnectionAndStatementId" : "selectStatementId")
              << " - [NO WRITE TRANS], REPREPARING... " << currenttime;
          mion::endl(*os);
        }
      } else if (m_error.getErrorCode() != ReconnectedNative &&
                 c.m_transaction.getState() == Transaction::WRITE_TRANSACTION) {
        if (ostream* os = statementErrorTrace(getConnectionTracer())) {
          *os << "::RECONNECT CONTEXT - PreparedStatement::execute - [WRITE TRANS] " << currenttime << " ["
              << static_cast<const void*>(this) << "]";
          mion::endl(*os);
        }
      }
      return VELQOR_NOT_OK;
    }
    clearError();
  }
  // The MDX form (maybe just made by that prepare) goes only as a direct execution.
  if (m_parseInfo->isMdx()) return refuseMdx_("EXECUTE of an MDX statement");
  if (statementID->isNil()) statementID = &m_parseInfo->getStatementID(connectionID);
  if (statementID->isNil()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  if (c.getRequestPacket(packet, m_error, packetSize) != VELQOR_OK) return VELQOR_NOT_OK;
  const bool scrollable =
      type == MessageTypeEnum::Execute && m_resultSetType == SCROLL_INSENSITIVE && c.m_scrollableResult;
  if (!writeRequestStart_(packet, segment, type, scrollable, localOnly, connectionID, *statementID)) {
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Inline: beginRequest_ is its only caller.
inline bool PreparedStatement::writeRequestStart_(RequestPacket& packet,
                                                  Communication::Protocol::RequestSegment& segment,
                                                  MessageTypeEnum type, bool scrollable, bool localOnly,
                                                  int connectionID, const StatementID& statementID) {
  Connection& c = connection();
  RequestStartInputs inputs{};
  std::memcpy(inputs.statementID, statementID.getID(), StatementID::Size);
  inputs.queryTimeout = getQueryTimeout();
  inputs.commandInfoVersion = m_commandInfoUnset != 0 ? 0 : m_commandInfoVersion;
  inputs.holdability = m_holdability;
  inputs.messageType = static_cast<unsigned char>(type);
  inputs.commit = c.m_autoCommit;
  inputs.scrollable = scrollable;
  inputs.localOnly = localOnly;
  inputs.holdOverRollback = c.m_cursorHoldOverRollback;
  // Read from the connection itself, past its virtual interface for packets;
  // the send finds the same entry again without a search.
  const mion::shared_ptr<PhysicalConnection>* entry = c.m_physicalConnections.findEntry(connectionID);
  PhysicalConnection* session = entry != nullptr ? entry->get() : nullptr;
  const bool fixedOnly =
      RequestPacket::opensWithFixedPartsOnly(c.tracer, session, connectionID, c, c.m_sessionContextSent);
  if (fixedOnly && m_requestStart.matches(inputs)) {
    segment = packet.openFromImage(m_requestStart, c.m_statementContext, c.m_serverIgnoresUnknownParts);
    if (!segment.isEmpty()) {
      if (inputs.commandInfoVersion != 0) incrementCounter(VELQOR_COMMANDINFOPARTCOUNT);
      m_autoCommitAtExecution = c.m_autoCommit;
      return true;
    }
  }
  segment = packet.addSegment(type, c.m_autoCommit, scrollable, c, connectionID, inputs.queryTimeout, false);
  if (segment.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return false;
  }
  if (!addCommandInfoPart(segment, m_error)) return false;
  setCursorHoldability(segment);
  if (localOnly) segment.setCommandOption(Communication::Protocol::CommandOptionEnum::ExecuteLocally);
  segment.setCommit(c.m_autoCommit);
  m_autoCommitAtExecution = c.m_autoCommit;
  if (segment.AddStatementIDPart(inputs.statementID) != Communication::Protocol::PI_OK) {
    m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return false;
  }
  if (fixedOnly) packet.keepStart(m_requestStart, inputs, c);
  return true;
}

VELQOR_Retcode PreparedStatement::executeRequest_(int& connectionID, std::uint64_t first, std::uint64_t rows,
                                                  std::uint64_t& sent, bool& recoverable, bool localOnly, bool routed) {
  sent = 0;
  RequestPacket packet(static_cast<const RuntimeItem&>(*this));
  Communication::Protocol::RequestSegment segment;
  if (beginRequest_(connectionID, packet, segment, recoverable, localOnly, routed) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  if (first == 0 && g_isAnyTracingEnabled.load(std::memory_order_relaxed)) {
    traceStatementID_(rows, m_parseInfo->getStatementID(connectionID));
  }
  std::uint64_t carried = 1;
  bool tableRowsLeft = false;
  bool tableChunksLeft = false;
  bool plainParameters = m_parseInfo->getInputParameterCount() != 0;
  const TableParameterMap& tables = *m_parseInfo->getTableParameterMap();
  if (tables.hasTableParameter()) {
    if (putTableParameters(packet, segment, tableRowsLeft, tableChunksLeft) != VELQOR_OK) {
      if (m_error.getErrorCount() == 0) m_error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
    // The plain parameters go with the EXECUTE that completes the tables.
    plainParameters = !tableRowsLeft && !tableChunksLeft && tables.hasNonTableParameter();
  }
  if (plainParameters) {
    Communication::Protocol::ParametersPart part(segment.addParametersPart());
    if (part.isEmpty()) {
      m_error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
    // An abort that lands while a long value is converted stops the fill
    // within a block; the request then fails as an aborted send.
    const BuildWatch::Scope watch = connection().watchBuild();
    VELQOR_Retcode filled = fillGrowing_(packet, segment, part, first, rows, carried);
    if (filled == VELQOR_OK) filled = sendLOBsAfterRows_(segment, part, rows - first > 1);
    if (filled != VELQOR_OK) {
      packet.destroy(true);
      if (!watch.abandoned()) return filled;
      // Not a value that failed to convert: none of this request's rows ran.
      std::fill(m_rowStatus.begin() + std::ptrdiff_t(first), m_rowStatus.end(), ExecuteFailedStatus);
      clearError();
      return connection().abandonRequest(connectionID, m_error);
    }
    if (rows > 1) part.markBatchRequest(first == 0, first + carried == rows);
    segment.ClosePart(part);
    if (rows > 1) incrementCounter(VELQOR_DATAWRITESIZE, std::uint64_t(part.getBufferLength()));
    // The kept scan answers first: most statements bind no ITAB.
    const ParameterBindings::Scan& scan = m_bindings.scan(*m_parseInfo);
    if ((scan.itab != ParameterBindings::NoItab || scan.secondItab) && writeBoundItab_(packet, segment) != VELQOR_OK) {
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
  }
  return sendRequest_(connectionID, packet, first, carried, sent, recoverable, tableRowsLeft, tableChunksLeft);
}

VELQOR_Retcode PreparedStatement::sendLOBsAfterRows_(const Communication::Protocol::RequestSegment& segment,
                                                     Communication::Protocol::ParametersPart& part, bool manyRows) {
  if (m_writeLOBs.empty()) return VELQOR_OK;
  // With the statement context in the request already nothing is kept back.
  constexpr std::uint32_t ContextReserve = 300;
  const bool hasContext = !segment.FindPart(PartKindEnum::StatementContext).isEmpty();
  VELQOR_Retcode rc = m_writeLOBs.sendAfterRows(part, *this, hasContext ? 0 : ContextReserve, manyRows);
  if (rc == VELQOR_DATA_TRUNC) rc = VELQOR_OK;
  return rc;
}

VELQOR_Retcode PreparedStatement::sendRequest_(int connectionID, RequestPacket& packet, std::uint64_t first,
                                               std::uint64_t carried, std::uint64_t& sent, bool& recoverable,
                                               bool tableRowsLeft, bool tableChunksLeft) {
  Connection& c = connection();
  sent = 0;
  recoverable = false;
  if (ostream* os = m_rowStatus.size() > 1 ? statementDebugTrace(getConnectionTracer()) : nullptr) {
    *os << "inputcursor=" << (first + carried) << "\nfirstrecord=" << first
        << "\nlobtruncated=" << (m_writeLOBs.hasOpenWriters() ? 1 : 0) << "\nrowsinrequest=" << carried << "\n";
  }
  const RollbackWatch rollbacks(c.m_transaction);
  ReplyPacket reply;
  std::uint32_t flags = isForceRouted_() ? ForceRoutedExecuteFlags : ExecuteFlags;
  // Values given at execute are not kept to go again: a lost session is
  // reported (-10807), not rebuilt under a call that then cannot go on.
  if (m_sendingParamData) flags = attemptFlags(flags, true);
  // A lost reply of a statement that ends the transaction leaves its outcome unknown.
  const TransactionEnd ends = m_parseInfo->transactionEnd(c.m_ddlAutoCommit);
  bool writeTransactionOpen = false;
  if (ends != TransactionEnd::None) {
    flags |= Connection::ExecutionFlags::statementEndsTransaction;
    writeTransactionOpen = c.m_transaction.getState() == Transaction::WRITE_TRANSACTION;
  }
  // The connection's request cycle without the statement's forwarding layer.
  VELQOR_Retcode rc = withReplyErrors(
      c.sqlaexecute(connectionID, packet, reply, Connection::ExecutionFlags(flags), m_error, false, true), m_error);
  m_transactionSequence = c.m_transaction.getTransactionCounter();
  const bool validPacket = !packet.isEmpty();
  packet.destroy(true);
  if (reply.isEmpty() || reply.GetFirstSegment().isEmpty()) {
    if (rc != VELQOR_NOT_OK) {
      m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    if (m_error.getErrorCode() == ReconnectedNative && m_rowStatus.size() == 1) {
      if (ostream* os = statementErrorTrace(getConnectionTracer())) {
        *os << "::RECONNECT CONTEXT - PreparedStatement::execute " << currenttime
            << "\n  VALID PACKET   : " << (validPacket ? "TRUE" : "FALSE")
            << "\n  REPEATABLE CMD : " << (isRepeatableTransaction() ? "TRUE" : "FALSE");
        mion::endl(*os);
      }
    }
    if (ends == TransactionEnd::Commit) c.reportCommitNotSent(writeTransactionOpen, m_error);
    // Lost while its reply was awaited, the EXECUTE may have run: only a query goes again.
    const bool mayHaveRun = c.m_commErrorFlag;
    const bool reads = m_parseInfo->getFunctionCode() == FcSelect;
    recoverable = isSessionLost(m_error.getErrorCode()) && (!mayHaveRun || reads) && !reconnectEndsWork(c);
    return VELQOR_NOT_OK;
  }
  updateServerStat(reply);
  sent = carried;
  const bool batch = m_rowStatus.size() > 1;
  Communication::Protocol::ReplySegment segmentOut = reply.GetFirstSegment();
  if (isSuccess(rc) && asksForTableData(segmentOut)) {
    const VELQOR_Retcode served = serveTableRequests_(m_parseInfo->getStatementID(connectionID), reply);
    if (served == VELQOR_SUCCESS_WITH_INFO) {
      rc = served;
    } else if (served != VELQOR_OK) {
      if (batch) takeBatchReply_(first, carried, Part(), served);
      reply.release();
      return served;
    }
    // The reply is the last one the exchange received.
    segmentOut = reply.GetFirstSegment();
  }
  if (rc == VELQOR_NOT_OK && m_error.getErrorCode() == StaleMetadataNative) {
    // None of the rows ran. With the new description from the reply the same
    // request goes again, unless the connection has a 716 end the execute.
    recoverable = c.m_staleParameterReexecute && m_error.getErrorCount() == 1 && updateParseInfo(reply);
    if (recoverable) takeRoutingParts_(segmentOut);
    sent = 0;
    reply.release();
    return VELQOR_NOT_OK;
  }
  if (isSuccess(rc) && (tableRowsLeft || tableChunksLeft)) {
    const bool streaming = isTableParameterStreaming(reply);
    reply.release();
    // No row of the batch has run yet; the server waits for the rest of the chunk in the next request.
    sent = 0;
    if (tableRowsLeft && !streaming) {
      m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
      return VELQOR_NOT_OK;
    }
    if (tableRowsLeft) {
      if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
        *os << "CONTINUE IMPLICIT STREAMING OF TABLE PARAMETER\n";
      }
      return rc;
    }
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
      *os << "RETURN VELQOR_NEED_DATA TO APPLICATION FOR EXPLICIT STREAMING\n";
    }
    return VELQOR_NEED_DATA;
  }
  m_functionCode = static_cast<std::int16_t>(segmentOut.getFunctionCode().raw());
  // The reply names the LOBs left open; their rest goes in WRITELOB requests once it is released.
  const bool writeLOBs = isSuccess(rc) && m_writeLOBs.hasOpenWriters();
  if (writeLOBs && m_writeLOBs.assignLocators(segmentOut, reply.getPhysicalConnectionId(), m_error,
                                              getConnectionTracer()) != VELQOR_OK) {
    rc = VELQOR_NOT_OK;
  }
  // A prepared DDL invalidates the cached texts as a direct one does.
  if (m_functionCode == FcDDL && isSuccess(rc)) c.onDDL();
  if (ends != TransactionEnd::None && isSuccess(rc)) c.onStatementEndedTransaction(ends == TransactionEnd::Commit);
  Part rowsAffected = reply.findPart(PartKindEnum::RowsAffected);
  if (batch && !rowsAffected.isEmpty()) {
    switch (readRowCounts(rowsAffected.getArgumentCount(), rowsAffected.getBufferLength(), carried, isSuccess(rc))) {
      case RowCounts::Deferred:
        m_deferredRowsAffected = true;
        applyDeferredRows_(first, carried);
        rowsAffected = Part();
        break;
      case RowCounts::Wrong:
        m_error.setRuntimeError(*this, ERR_INVALID_ROW_COUNT_NUMBER, rowsAffected.getArgumentCount(), int(carried));
        rc = VELQOR_NOT_OK;
        rowsAffected = Part();
        break;
      case RowCounts::PerRow:
        break;
    }
  }
  if (batch && isSuccess(rc) && !writeLOBs && !rowsAffected.isEmpty()) traceLastRowLOBFixUp_();
  if (isQuery() && isSuccess(rc)) {
    bool changed = false;
    const VELQOR_Retcode parsed = parseResult(reply, changed, &m_parseInfo->columns());
    if (parsed != VELQOR_OK) {
      rc = parsed;
    } else if (m_columnsTakenOnReprepare) {
      // The first result since: as one whose reply described it anew.
      m_resultDescribedAnew = true;
      m_columnsTakenOnReprepare = false;
    }
    if (getResultSetCount() != 0) traceStmtRouting(connectionID);
  } else {
    addExecuteStatistic();
    if (!rowsAffected.isEmpty()) applyRowsAffected_(rowsAffected, first, carried);
    if (reply.mayCarry(PartKindEnum::TableLocation) || reply.mayCarry(PartKindEnum::PartitionInfo)) {
      takeRoutingParts_(segmentOut);
    }
  }
  // Outputs of a failed call stay as they were.
  if (isSuccess(rc) && m_parseInfo->getOutputParameterCount() != 0) {
    const VELQOR_Retcode filled = fillBoundOutputParameters_(reply);
    if (filled != VELQOR_OK) rc = filled == VELQOR_NOT_OK || rc == VELQOR_OK ? filled : rc;
  }
  // The counts live in the reply: its rows are named before it goes.
  if (batch) takeBatchReply_(first, carried, rowsAffected, rc);
  reply.release();
  if (rollbacks.rolledBack(c.m_transaction) && writesRows_()) return takeRollback_(first, carried, rc);
  if (writeLOBs && isSuccess(rc)) {
    if (m_writeLOBs.writeRemaining(*this, m_error, *this) != VELQOR_OK || makeLOBHandles_() != VELQOR_OK) {
      rc = VELQOR_NOT_OK;
      failRowsWithoutTheirLOBs_(first, carried, batch);
    }
  }
  return rc;
}

VELQOR_Retcode PreparedStatement::addLOBWriter_(Communication::Protocol::ParametersPart& part,
                                                Conversion::Translator& translator, const Parameter& binding,
                                                std::uint64_t r, bool lastRow) {
  auto* lob = dynamic_cast<Conversion::LOBTranslator*>(&translator);
  if (lob == nullptr) return VELQOR_OK;
  const auto errors = m_error.getErrorCount();
  bool full = false;
  Conversion::WriteLOB* writer = lob->createWriteLOB(part, binding, *this, std::int64_t(r), m_bindingRowSize, full,
                                                     lastRow && binding.isLastRowLOB());
  if (writer == nullptr) {
    if (full) return VELQOR_BUFFER_FULL;
    return m_error.getErrorCount() > errors ? VELQOR_NOT_OK : VELQOR_OK;
  }
  if (!m_writeLOBs.addWriteLOB(writer)) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

inline VELQOR_Retcode PreparedStatement::fillValue_(Communication::Protocol::ParametersPart& part, std::uint64_t row,
                                                    bool lastRow, unsigned i, Conversion::Translator& translator,
                                                    const Conversion::Translator::InputRoute* route,
                                                    unsigned& stoppedAt) {
  const Parameter& binding = m_bindings[std::size_t(i) - 1];
  if (ostream* os = lastRow && binding.isLastRowLOB() && m_rowStatus.size() > 1
                        ? statementSqlTrace(getConnectionTracer(), 4)
                        : nullptr) {
    *os << "this is the last row and its data type is LOB\n";
  }
  const std::int64_t* indicator = binding.indicatorAt(std::int64_t(row), m_bindingRowSize);
  if (indicator != nullptr && Parameter::isDataAtExecute(*indicator)) {
    // A LOB value given at execute leaves an empty descriptor; its data follow the EXECUTE.
    const VELQOR_Retcode rc =
        translator.isLOB() ? addLOBWriter_(part, translator, binding, row, lastRow) : VELQOR_NEED_DATA;
    if (rc == VELQOR_OK) return rc;
    stoppedAt = i;
    return rc;
  }
  const std::int64_t rowSize = std::int64_t(m_bindingRowSize);
  VELQOR_Retcode rc =
      route != nullptr
          ? translator.translateInput(part, binding, *route, *this, std::int64_t(row), rowSize, binding.getScale())
          : translator.translateInput(part, binding, *this, std::int64_t(row), rowSize, binding.getScale(), false);
  // Per value: without any trace the call is not made at all.
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) traceParameterRow_(i, row, rc);
  if (!sendsConvertedValue(rc, m_rowStatus.size() > 1)) {
    stoppedAt = i;
    return rc;
  }
  if (translator.isLOB() && rc != VELQOR_DATA_TRUNC) {
    rc = addLOBWriter_(part, translator, binding, row, lastRow);
    if (rc != VELQOR_OK) {
      stoppedAt = i;
      return rc;
    }
  }
  return VELQOR_OK;
}

template <bool FirstRow>
[[gnu::always_inline]] inline VELQOR_Retcode PreparedStatement::fillListedRow_(
    Communication::Protocol::ParametersPart& part, std::uint64_t row, bool lastRow, const ParameterBindings::Scan& scan,
    std::size_t k, unsigned& stoppedAt) {
  // The usual value of its route is written here whole while no trace is
  // on; the rest take the general way.
  const bool direct = !g_isAnyTracingEnabled.load(std::memory_order_relaxed);
  const std::uint64_t rowSize = m_bindingRowSize;
  // The list stays while the rows are filled: walked without reading it again after each value.
  const ParameterBindings::Input* const end = scan.inputs + scan.inputCount;
  for (const ParameterBindings::Input* next = scan.inputs + k; next != end; ++next) {
    const ParameterBindings::Input& input = *next;
    if (direct && input.direct != nullptr) {
      const Parameter& binding = *input.binding;
      const unsigned char* data = static_cast<const unsigned char*>(binding.getData());
      const std::int64_t* indicator = binding.getLengthIndicator();
      if constexpr (!FirstRow) {
        data = binding.dataAt(std::int64_t(row), rowSize);
        indicator = binding.indicatorAt(std::int64_t(row), rowSize);
      }
      if (Conversion::writeDirectAt(input.direct, *input.translator, part, data, indicator, input.elementLength,
                                    input.terminate)) {
        continue;
      }
    }
    const VELQOR_Retcode rc = fillValue_(part, row, lastRow, input.index, *input.translator, &input.route, stoppedAt);
    if (rc != VELQOR_OK) return rc;
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::fillRow_(Communication::Protocol::ParametersPart& part, std::uint64_t row,
                                           bool lastRow, unsigned startParameter, unsigned& stoppedAt) {
  stoppedAt = 0;
  const ParameterBindings::Scan& scan = m_bindings.scan(*m_parseInfo);
  if (scan.listed) {
    std::size_t k = 0;
    while (k < scan.inputCount && scan.inputs[k].index < startParameter) ++k;
    // Row 0, the single-row execute's, reads every value at its binding's own addresses.
    return row == 0 ? fillListedRow_<true>(part, row, lastRow, scan, k, stoppedAt)
                    : fillListedRow_<false>(part, row, lastRow, scan, k, stoppedAt);
  }
  const int parameterCount = m_parseInfo->getParameterCount();
  for (int i = int(startParameter); i <= parameterCount; ++i) {
    Conversion::Translator* translator = m_parseInfo->getParameterTranslator(unsigned(i));
    const std::uint8_t mode = translator->getMode();
    if (mode != 1 && mode != 2) continue;
    // Table columns travel in TABLE PARAMETER parts.
    if (m_parseInfo->getTableParameterMap()->isTableColumn(unsigned(i))) continue;
    const VELQOR_Retcode rc = fillValue_(part, row, lastRow, unsigned(i), *translator, nullptr, stoppedAt);
    if (rc != VELQOR_OK) return rc;
  }
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::fillParameters_(Communication::Protocol::ParametersPart& part, std::uint64_t first,
                                                  std::uint64_t rows, std::uint64_t& written) {
  written = 0;
  // No binding changes while the rows are filled.
  const ParameterBindings::Scan& scan = m_bindings.scan(*m_parseInfo);
  // A single-row execute's row through the kept inputs; no batch step applies.
  if (rows == 1 && first == 0 && scan.listed && !connection().isBatchRequestFull(0)) {
    unsigned stoppedAt = 0;
    const VELQOR_Retcode rc = fillListedRow_<true>(part, 0, true, scan, 0, stoppedAt);
    if (rc != VELQOR_OK || !part.commitRow()) return rowNotFilled_(part, first, 0, rows, 0, rc);
    written = 1;
    return VELQOR_OK;
  }
  return fillRows_(part, first, rows, written, scan);
}

VELQOR_Retcode PreparedStatement::fillGrowing_(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                                               Communication::Protocol::ParametersPart& part, std::uint64_t first,
                                               std::uint64_t rows, std::uint64_t& written) {
  VELQOR_Retcode rc = fillParameters_(part, first, rows, written);
  // The row goes again whole into the grown request; the limit ends the
  // growth. A value that told what the row needs grows the request once.
  while (rc == VELQOR_BUFFER_FULL) {
    rc = packet.growPacket(segment, part, part.takeRowShortfall(), connection(), m_error,
                           RequestPacket::MinimumRoomBehindSegment);
    if (rc == VELQOR_OK) rc = fillParameters_(part, first, rows, written);
  }
  part.forgetMeasured();
  return rc;
}

[[gnu::noinline]] VELQOR_Retcode PreparedStatement::fillRows_(Communication::Protocol::ParametersPart& part,
                                                              std::uint64_t first, std::uint64_t rows,
                                                              std::uint64_t& written,
                                                              const ParameterBindings::Scan& scan) {
  traceBatchFill_(rows, first, first, 0);
  const Connection& c = connection();
  for (std::uint64_t r = first; r < rows && !c.isBatchRequestFull(written); ++r) {
    if (rows > 1) traceBatchRow_(rows, r, r == first);
    unsigned stoppedAt = 0;
    // fillRow_ from the first parameter, its listed way without the call.
    const bool lastRow = r + 1 == rows;
    const VELQOR_Retcode rc = !scan.listed ? fillRow_(part, r, lastRow, 1, stoppedAt)
                              : r == 0     ? fillListedRow_<true>(part, r, lastRow, scan, 0, stoppedAt)
                                           : fillListedRow_<false>(part, r, lastRow, scan, 0, stoppedAt);
    if (rc != VELQOR_OK || !part.commitRow()) return rowNotFilled_(part, first, r, rows, written, rc);
    ++written;
    // A query answers one row at a time.
    if (r + 1 < rows && isQuery()) break;
  }
  traceArgumentCount(getConnectionTracer(), rows, written);
  return VELQOR_OK;
}

VELQOR_Retcode PreparedStatement::rowNotFilled_(Communication::Protocol::ParametersPart& part, std::uint64_t first,
                                                std::uint64_t r, std::uint64_t rows, std::uint64_t written,
                                                VELQOR_Retcode rc) {
  part.discardRow();
  m_writeLOBs.clearWriteLOBs(std::int64_t(r) + 1);
  if (rc != VELQOR_OK && rc != VELQOR_BUFFER_FULL) {
    // The row goes, open value included, so nothing of it reaches a later row; the
    // rows converted before it in this request are not sent.
    for (std::uint64_t done = first; done < r; ++done) m_rowStatus[done] = 0;
    return VELQOR_NOT_OK;
  }
  if (written == 0) return VELQOR_BUFFER_FULL;
  traceArgumentCount(getConnectionTracer(), rows, written);
  return VELQOR_OK;
}

void PreparedStatement::applyRowsAffected_(const Part& part, std::uint64_t first, std::uint64_t count) {
  if (m_rowsAffected < 0) m_rowsAffected = 0;
  // The single row's count, when the part holds one.
  if (count == 1 && first == 0 && m_rowStatus.size() == 1 && part.getArgumentCount() >= 1 &&
      part.getBufferLength() >= 4) {
    setRowStatusFromServer_(0, part.getInt4(0));
    return;
  }
  // The rows asked for, as far as the part's count, its bytes and the row statuses reach.
  const int values = part.getArgumentCount();
  const int bufferLength = part.getBufferLength();
  const std::uint64_t rows = m_rowStatus.size();
  std::uint64_t n = std::min<std::uint64_t>(count, values < 0 ? 0 : std::uint64_t(values));
  n = std::min<std::uint64_t>(n, bufferLength < 0 ? 0 : std::uint64_t(bufferLength) / 4);
  n = std::min<std::uint64_t>(n, first < rows ? rows - first : 0);
  for (std::uint64_t k = 0; k < n; ++k) {
    setRowStatusFromServer_(first + k, part.getInt4(int(4 * k)));
  }
}

bool PreparedStatement::writesRows_() const noexcept {
  const std::int16_t code = m_parseInfo ? m_parseInfo->getFunctionCode() : 0;
  return code >= FcInsert && code <= FcDelete;
}

VELQOR_Retcode PreparedStatement::takeRollback_(std::uint64_t first, std::uint64_t count, VELQOR_Retcode rc) {
  // Outside autocommit the batch's rows so far ran in the transaction rolled back.
  const std::uint64_t from = connection().m_autoCommit ? first : 0;
  const std::uint64_t end = std::min<std::uint64_t>(first + count, m_rowStatus.size());
  if (isSuccess(rc) || m_error.getErrorCount() == 0) {
    m_error.clear();
    m_error.setRuntimeError(*this, ERR_INTERNAL_ERROR, ExecuteRolledBackSilently);
  }
  for (std::uint64_t row = from; row < end; ++row) {
    const std::int32_t status = m_rowStatus[row];
    if (status >= 0) m_rowsAffected -= status;
    if (status == SuccessNoInfoStatus) m_rowsAffected -= 1;
  }
  if (m_rowsAffected < 0) m_rowsAffected = 0;
  const auto ran = [](std::int32_t status) { return status != ExecuteFailedStatus; };
  if (!failRolledBackRows(m_rowStatus, from, end, ran, ExecuteFailedStatus, m_error, m_batchRows.rowErrors(),
                          getAllocator())) {
    m_batchRows.setOutOfMemory();
  }
  // The rows after it would run in another transaction: the batch ends here.
  m_batchRequestFailed = true;
  return VELQOR_NOT_OK;
}

void PreparedStatement::applyDeferredRows_(std::uint64_t first, std::uint64_t count) {
  if (m_rowsAffected < 0) m_rowsAffected = 0;
  const std::uint64_t end = std::min<std::uint64_t>(first + count, m_rowStatus.size());
  for (std::uint64_t row = first; row < end; ++row) setRowStatusFromServer_(row, RowStatusCollection::NoCount);
}

void PreparedStatement::setRowStatusFromServer_(std::uint64_t row, std::int32_t value) {
  std::int32_t& status = m_rowStatus[row];
  if (value >= 0) {
    status = value;
    m_rowsAffected += value;
  } else if (value == -3) {
    status = ExecuteFailedStatus;
  } else if (value == -2 || value == -1) {
    // The server counted nothing for the row: it ran, with rows unknown.
    status = SuccessNoInfoStatus;
    m_rowsAffected += 1;
  }
}

}  // namespace VELQOR
