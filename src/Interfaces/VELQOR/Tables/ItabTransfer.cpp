/*
 * Moves tables between the application's shared memory area and the server, chunk by chunk. The
 * reader runs a SELECT on its first read and then fetches further chunks by result set ID on the
 * connection that answered; m_state says whether another request is due. The writer sends the
 * first chunk with a description of the table and later ones with the statement ID, counting rows
 * until a completing chunk lets the server's answers be checked. Both use the PreparedStatement
 * for routing, sending, errors and row status, so its state changes along with theirs.
 */
#include "Interfaces/VELQOR/Tables/ItabTransfer.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Tables/PlxChunk.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "api/Communication/Protocol/TableTransferParts.hpp"

namespace VELQOR {

using Communication::Protocol::MessageTypeEnum;
using Communication::Protocol::Part;
using Communication::Protocol::PartAttributesEnum;
using Communication::Protocol::PartKindEnum;

namespace {

// Execution flags of the three requests.
constexpr std::uint32_t ReadExecuteFlags = 0x2242;
constexpr std::uint32_t ForceRoutedReadFlags = 0x2442;
constexpr std::uint32_t FetchNextFlags = 0x42;
constexpr std::uint32_t WriteFlags = 0x2022;
// Counts the first try: attempts 0 and 1 may be followed by another, attempt 2 ends with its
// error.
constexpr int MaxExecuteAttempts = 3;
constexpr std::int32_t FailedRow = -3;
constexpr std::int32_t UnprocessedRow = -2;

bool isSuccess(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

// Errors after which the read goes again, on the session the error names.
bool isRetriedNative(int native) noexcept { return native == -10108 || native == -10710 || native == -10712; }

// shmSize is taken as counted from the returned address, not from shmPtr. No pointer is checked
// here, so usableBlock must have accepted the block first.
template <class Block>
unsigned char* chunkArea(const Block& block) {
  return static_cast<unsigned char*>(block.memory->shmPtr) + block.memory->shmOffset;
}

// Besides the pointers, the area must have room for a chunk header, because headerAt reads one
// without a check of its own.
template <class Block>
bool usableBlock(const Block* block) {
  return block != nullptr && block->descriptor != nullptr && block->memory != nullptr &&
         block->memory->shmPtr != nullptr && block->memory->shmSize >= sizeof(PlxChunkHeader_v0_0);
}

// Copies the header out, as shmOffset may put the area at an address not aligned for the struct.
// The copy does not follow later changes, so it has to be taken after a new chunk is in place.
PlxChunkHeader_v0_0 headerAt(const unsigned char* area) {
  PlxChunkHeader_v0_0 header;
  std::memcpy(&header, area, sizeof header);
  return header;
}

}  // namespace

ItabReader::ItabReader(PreparedStatement& statement) : ConnectionItem(statement.getConnection()) {}

ItabWriter::ItabWriter(const PreparedStatement& statement) : ConnectionItem(statement.getConnection()) {}

// ---------------------------------------------------------------- reader

VersionedItabReader<ExecuteReadParamData_v0_0>::VersionedItabReader(PreparedStatement& statement, bool hasLobParameters,
                                                                    bool isLocalOperation,
                                                                    ExecuteReadParamData_v0_0* block)
    : ItabReader(statement),
      m_statement(statement),
      m_paramData(block),
      m_isLocalOperation(isLocalOperation),
      m_hasLobParameters(hasLobParameters),
      m_resultHash(statement.getAllocator()) {}

// Describes the table to the server: a preamble, then the memory record, the descriptor and its
// field array. Reader and writer share it for their first request, each with its own block type.
// The version is copied from the block's first bytes, so a block type must begin with its version
// numbers in the layout of VersionId.
template <class AnyBlock>
void VersionedItabReader<ExecuteReadParamData_v0_0>::createPlxRequestMetadataPart(
    Communication::Protocol::RequestSegment& segment, bool isLocalOperation, const AnyBlock& block) {
  Communication::Protocol::PlxRequestMetadata part(segment.AddPart(PartKindEnum::PlxRequestMetadata, 0));
  if (part.isEmpty()) return;
  const PlxItabDescriptor_v0_0& descriptor = *block.descriptor;
  Communication::Protocol::VersionId version;
  std::memcpy(&version, &block, sizeof version);
  // 16 bytes go out per field: fcnt 3 gives 48, and setPreamble is passed 88 + 48 = 136. With no
  // fields the last append is skipped.
  const unsigned long fields = 16UL * descriptor.fcnt;
  const auto transport =
      isLocalOperation ? Communication::Protocol::TransportType0 : Communication::Protocol::TransportType1;
  // All or nothing: a description that does not fit leaves an empty part the server refuses.
  if (part.getFreeBytes() >= Communication::Protocol::PlxRequestMetadata::DescriptionHeaderSize + fields &&
      part.setPreamble(transport, version, 88 + fields) == Communication::Protocol::PI_OK &&
      part.appendSerializedMetadata(block.memory, sizeof *block.memory) == Communication::Protocol::PI_OK &&
      part.appendSerializedMetadata(&descriptor, sizeof descriptor) == Communication::Protocol::PI_OK && fields != 0) {
    (void)part.appendSerializedMetadata(descriptor.fields, fields);
  }
  segment.ClosePart(part);
}

// Runs before each execute and fetch, not once at construction, because close() drops the block: a
// read after it with chunks left ends here with an error instead of touching the area.
bool VersionedItabReader<ExecuteReadParamData_v0_0>::checkBlock_() {
  if (usableBlock(m_paramData)) return true;
  m_statement.m_error.setRuntimeError(m_statement, ERR_INVALID_PLX_PARAMETER);
  return false;
}

// Drives the transfer by m_state: the first call executes, later ones fetch until
// handleReplySegment_ sets Done. From then on a call sends nothing, reports 0 rows and answers
// VELQOR_NO_DATA_FOUND. An execute that fails before the state is set leaves NotExecuted, so the
// next read executes again.
VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::read(unsigned maxFetchSize) {
  if (ostream* os = statementDebugTrace(m_statement.getConnectionTracer())) {
    *os << "maxFetchSize=" << maxFetchSize << "\n";
  }
  switch (m_state) {
    case NotExecuted:
      if (!checkBlock_()) return VELQOR_NOT_OK;
      return executeItab_(maxFetchSize);
    case MoreChunks:
      if (!checkBlock_()) return VELQOR_NOT_OK;
      return fetchNextChunk_(maxFetchSize);
    default:
      m_statement.m_rowsAffected = 0;
      return VELQOR_NO_DATA_FOUND;
  }
}

void VersionedItabReader<ExecuteReadParamData_v0_0>::traceRequest_(const char* title, bool withSql,
                                                                   unsigned maxFetchSize) const {
  PreparedStatement& st = m_statement;
  if (ostream* os = statementDebugTrace(st.getConnectionTracer())) {
    *os << "maxFetchSize=" << maxFetchSize << "\nm_isLocalOperation=" << (m_isLocalOperation ? "TRUE" : "FALSE")
        << "\n";
  }
  if (ostream* os = statementSqlTrace(st.getConnectionTracer(), 4)) {
    *os << "\n" << title;
    if (withSql) printText(*os, st.getParseInfo()->getSQL()) << " ";
    *os << currenttime << " [" << static_cast<const void*>(this) << "]\n";
  }
}

// Sends the SELECT and takes in the first chunk. Each round of the loop chooses the connection
// anew and builds a new packet, since a retry may have to go to another session. It ends by a
// return: on success, on an error that is not retried, or when the attempts are used up.
VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::executeItab_(unsigned maxFetchSize) {
  PreparedStatement& st = m_statement;
  Connection& c = *st.getConnection();
  traceRequest_("::EXECUTE SELECT ITAB ", true, maxFetchSize);
  for (int attempt = 0;; ++attempt) {
    bool toPrimary = false;
    if (attempt > 0) {
      // The previous attempt's error decides the way of this one, so it has to be read before
      // clearError wipes it.
      const int native = st.m_error.getErrorCode();
      if (native == -10108) {
        if (ostream* os = statementSqlTrace(st.getConnectionTracer(), 2)) {
          *os << "::RECONNECT CONTEXT - VersionedItabReader::executeItab " << currenttime
              << "\n  TRY WITH NEW PACKET\n  REPEATABLE CMD : " << (st.isRepeatableTransaction() ? "TRUE" : "FALSE")
              << "\n";
        }
      } else if (native == -10710) {
        c.updateTimerFailedHintRouted();
      }
      // After these two codes the read goes to the primary connection without asking routeRow_;
      // after -10108 it is routed as at first.
      toPrimary = native == -10710 || native == -10712;
      st.clearError();
    }
    bool localOnly = false;
    // An id of 0 from routeRow_ is not by itself a refusal: routeRefused_ has to confirm it,
    // otherwise beginRequest_ goes on with 0.
    int id = toPrimary ? c.getPrimaryConnection() : st.routeRow_(0, localOnly);
    // A forced site that cannot be served, or a rollback met routing: refused, nothing sent.
    if (id == 0 && !toPrimary && st.routeRefused_()) return VELQOR_NOT_OK;
    RequestPacket packet(static_cast<const RuntimeItem&>(st));
    Communication::Protocol::RequestSegment segment;
    bool recoverable = false;
    VELQOR_Retcode rc =
        st.beginRequest_(id, packet, segment, recoverable, localOnly, !toPrimary, MessageTypeEnum::ExecuteItab);
    if (rc != VELQOR_OK) {
      if (recoverable && attempt + 1 < MaxExecuteAttempts) continue;
      return rc;
    }
    rc = fillRequest_(packet, segment);
    if (rc != VELQOR_OK) {
      packet.destroy(true);
      st.m_writeLOBs.clearWriteLOBs();
      return rc;
    }
    createPlxRequestMetadataPart(segment, m_isLocalOperation, *m_paramData);
    (void)segment.addFetchSize(int(maxFetchSize));
    const bool forceRouted = st.getParseInfo()->m_forceRoutedSite != ParseInfo::NoForcedSite;
    ReplyPacket reply;
    rc = st.runRequest_(id, packet, reply, forceRouted ? ForceRoutedReadFlags : ReadExecuteFlags, st.m_error, false);
    packet.destroy(true);
    if (!reply.isEmpty()) updateServerStat(reply);
    if (!isSuccess(rc)) {
      // Another round needs three things together: one of the retried codes, the statement's
      // consent through mayRecover_, and an attempt left. Otherwise the error stays in m_error and
      // is returned below.
      if (isRetriedNative(st.m_error.getErrorCode()) && st.mayRecover_(attempt) && attempt + 1 < MaxExecuteAttempts) {
        continue;
      }
      st.m_writeLOBs.clearWriteLOBs();
      // A negative count is replaced, not added to: -1 becomes 1, 0 becomes 1 and 2 becomes 3.
      // Just row 0 is marked failed, the row the read was routed by.
      st.m_rowsAffected = st.m_rowsAffected < 0 ? 1 : st.m_rowsAffected + 1;
      if (!st.m_rowStatus.empty()) st.m_rowStatus[0] = FailedRow;
      return st.m_error.getReturnCode();
    }
    // The call can report success and still leave an error in m_error; anything but a warning
    // there makes the execute fail.
    if (st.m_error.getErrorCount() != 0 && st.m_error.getSeverity() != SeverityWarning) return VELQOR_NOT_OK;
    // A TARQ ITAB parameter's further chunks come before the result.
    if (PreparedStatement::isItabWrite(reply)) {
      rc = st.handleItabWrite(st.getParseInfo()->getStatementID(id), reply);
      if (!isSuccess(rc)) {
        st.m_writeLOBs.clearWriteLOBs();
        return rc;
      }
    }
    return finishExecute_(reply);
  }
}

// Writes the input side of the execute in a fixed order: the parameter row, LOB data behind it,
// then the TARQ ITAB parameter once the parameters part is closed. A failure can return with that
// part still open; the caller then destroys the packet.
VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::fillRequest_(
    RequestPacket& packet, Communication::Protocol::RequestSegment& segment) {
  PreparedStatement& st = m_statement;
  if (st.m_parseInfo->getInputParameterCount() == 0) return VELQOR_OK;
  Communication::Protocol::ParametersPart part(segment.addParametersPart());
  if (!part.isEmpty()) {
    std::uint64_t written = 0;
    VELQOR_Retcode rc = st.fillGrowing_(packet, segment, part, 0, 1, written);
    // LOB values go behind the row as far as they fit; the rest follows the reply.
    if (rc == VELQOR_OK) rc = st.sendLOBsAfterRows_(segment, part, false);
    if (rc != VELQOR_OK) return rc;
    segment.ClosePart(part);
  }
  unsigned itab = 0;
  // An itab of 0xFFFFFFFF after a successful search means that there is no such parameter, and
  // nothing more is written.
  if (st.findTarqItabParameter(itab) != VELQOR_OK) return VELQOR_NOT_OK;
  if (itab != 0xFFFFFFFFu && st.writeItabParameter(packet, segment, itab) != VELQOR_OK) return VELQOR_NOT_OK;
  return VELQOR_OK;
}

// Works in the order the reply allows: locators for open LOB writers are taken from it first, then
// the result is parsed, and it is released before the remaining LOB data is written. A reply
// without a segment skips the locators and is reported by parseResult_.
VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::finishExecute_(ReplyPacket& reply) {
  PreparedStatement& st = m_statement;
  const bool writeLOBs = st.m_writeLOBs.hasOpenWriters();
  const Communication::Protocol::ReplySegment first = reply.GetFirstSegment();
  if (writeLOBs && !first.isEmpty() &&
      st.m_writeLOBs.assignLocators(first, reply.getPhysicalConnectionId(), st.m_error, st.getConnectionTracer()) !=
          VELQOR_OK) {
    st.m_writeLOBs.clearWriteLOBs();
    return VELQOR_NOT_OK;
  }
  VELQOR_Retcode rc = parseResult_(reply);
  reply.release();
  // The LOB data the server still asks for; LOBs bound for handles stay open for the application.
  if (writeLOBs && rc != VELQOR_NOT_OK &&
      (st.m_writeLOBs.writeRemaining(st, st.m_error, st) != VELQOR_OK || st.makeLOBHandles_() != VELQOR_OK)) {
    rc = VELQOR_NOT_OK;
  }
  // Without an LOB failure the parse result passes through unchanged, so VELQOR_DATA_TRUNC still
  // tells the caller that chunks are left.
  return rc;
}

// Asks for the next chunk on the connection named in m_resultSetId, so there is neither routing
// nor a retry on another session. The request carries the ID and the fetch size, no SQL and no
// parameters.
VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::fetchNextChunk_(unsigned maxFetchSize) {
  PreparedStatement& st = m_statement;
  Connection& c = *st.getConnection();
  traceRequest_("::READ SHM CHUNK ", false, maxFetchSize);
  st.clearError();
  RequestPacket packet(static_cast<const RuntimeItem&>(st));
  VELQOR_Retcode rc = c.getRequestPacket(packet, st.m_error, 0);
  if (rc != VELQOR_OK) return rc;
  const int id = m_resultSetId.getConnectionID();
  Communication::Protocol::RequestSegment segment =
      packet.addSegment(MessageTypeEnum::FetchNextItab, c.m_autoCommit, false, c, id, st.getQueryTimeout(), false);
  if (segment.isEmpty()) {
    st.m_error.setRuntimeError(st, ERR_INVALID_REQUEST_PACKET);
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(st.getConnectionTracer(), 4)) {
    *os << "RESULTSET ID: " << m_resultSetId << "\n";
  }
  unsigned char idBytes[ResultSetID::Size];
  std::memcpy(idBytes, m_resultSetId.getID(), sizeof idBytes);
  if (segment.AddResultSetIDPart(idBytes) != Communication::Protocol::PI_OK) {
    st.m_error.setRuntimeError(st, ERR_INVALID_REQUEST_PACKET);
    packet.destroy(true);
    return VELQOR_NOT_OK;
  }
  (void)segment.addFetchSize(int(maxFetchSize));
  ReplyPacket reply;
  rc = st.runRequest_(id, packet, reply, FetchNextFlags, st.m_error, false);
  packet.destroy(true);
  if (!reply.isEmpty()) updateServerStat(reply);
  if (st.m_error.getErrorCount() != 0 && st.m_error.getSeverity() != SeverityWarning) {
    return st.m_error.getReturnCode();
  }
  if (isSuccess(rc)) {
    const VELQOR_Retcode parsed = parseResult_(reply);
    // The parse result wins unless it is VELQOR_OK: a VELQOR_SUCCESS_WITH_INFO from the send
    // survives a last chunk, while VELQOR_DATA_TRUNC replaces it.
    if (parsed != VELQOR_OK) rc = parsed;
  }
  return rc;
}

VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::parseResult_(ReplyPacket& reply) {
  const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  if (segment.isEmpty()) {
    m_statement.m_error.setRuntimeError(m_statement, ERR_INVALID_REPLY_PACKET);
    return VELQOR_NOT_OK;
  }
  const auto code = segment.getFunctionCode().raw();
  // The same three codes make write() refuse a statement with ERR_SQL_GENERATES_RESULTSET; here
  // they are the ones that bring a result.
  if (code == 5 || code == 6 || code == 9) return handleReplySegment_(reply.getPhysicalConnectionId(), segment);
  // A COMMIT or ROLLBACK in place of the result ended the connection's transaction
  // already, with the reply's transaction flags: ending it here again would count
  // it twice and tell the statements of one rollback twice.
  if (ostream* os = statementSqlTrace(m_statement.getConnectionTracer(), 4)) {
    *os << "Unexpected segment function code: " << int(code) << "\n";
  }
  return VELQOR_NOT_OK;
}

// Walks the reply's parts, placing the chunk in the application's area and gathering flags, then
// judges the outcome from the header now in the area. Return value and m_state go together:
// VELQOR_DATA_TRUNC with MoreChunks, VELQOR_OK or VELQOR_NO_DATA_FOUND with Done. An error return
// leaves m_state as it was.
VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::handleReplySegment_(
    std::int32_t connectionId, const Communication::Protocol::ReplySegment& segment) {
  PreparedStatement& st = m_statement;
  Tracer* tracer = st.getConnectionTracer();
  unsigned char* area = chunkArea(*m_paramData);
  const std::uint64_t areaSize = m_paramData->memory->shmSize;
  if (ostream* os = statementDebugTrace(tracer)) *os << "ccid=" << connectionId << "\n";
  // Keeps the known ID but binds it to the connection that answered, so a later fetch or close
  // goes there even when the reply has no ResultSetId part.
  m_resultSetId = ResultSetID(m_resultSetId.getID(), connectionId);
  m_workloadReplayContext.retrieveWorkloadReplayContext(segment, true);
  bool lastChunk = false;
  bool chunkSeen = false;
  bool resultSetIdSeen = false;
  std::uint64_t chunkSize = 0;
  bool partitionSeen = false;
  const short partCount = segment.getNumberOfParts();
  short visited = 0;
  for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
       part = segment.GetNextPart(part), ++visited) {
    const std::uint64_t length = part.getBufferLength() < 0 ? 0 : std::uint64_t(part.getBufferLength());
    switch (part.getPartKind()) {
      case PartKindEnum::ResultSetId:
        // A part shorter than an ID is not read; the ID set before the loop stays in force.
        if (length >= ResultSetID::Size) m_resultSetId = ResultSetID(part.getReadData(), connectionId);
        if (ostream* os = statementSqlTrace(tracer, 4)) *os << "RECEIVED RESULTSET ID:" << m_resultSetId << "\n";
        resultSetIdSeen = true;
        break;
      case PartKindEnum::StatementContext:
        break;
      case PartKindEnum::PartitionInfo:
        partitionSeen = true;
        break;
      case PartKindEnum::ItabResultChunk: {
        PlxChunkFailure failure;
        if (!PlxChunk::place(part.getReadData(), length, area, areaSize, chunkSize, failure,
                             statementDebugTrace(tracer))) {
          if (failure.error == 152) {
            st.m_error.setRuntimeError(st, ERR_ITAB_ASSERTION_NUMBER, failure.text, int(failure.code));
          } else {
            st.m_error.setRuntimeError(st, ERR_ITAB_ASSERTION, failure.text);
          }
          return VELQOR_NOT_OK;
        }
        // From here on the previous chunk is gone from the area, even if a later part makes the
        // read fail.
        chunkSeen = true;
        break;
      }
      case PartKindEnum::PlxReplyMetadata: {
        const Communication::Protocol::PlxReplyMetadata metadata(part);
        Communication::Protocol::VersionId version{};
        unsigned char flag = 0;
        if (metadata.getProtocolVersionId(&version) != Communication::Protocol::PI_OK ||
            metadata.readSerializedMetadata(&flag, 1, 0) != Communication::Protocol::PI_OK) {
          st.m_error.setRuntimeError(st, ERR_ITAB_ASSERTION, "Incomplete reply metadata");
          return VELQOR_NOT_OK;
        }
        if (version.major != std::uint16_t(m_paramData->major) || version.minor != std::uint16_t(m_paramData->minor)) {
          if (ostream* os = statementSqlTrace(tracer, 4)) {
            *os << "Unexpected version in reply: major=" << version.major << " minor=" << version.minor
                << ", but expected major=" << m_paramData->major << " minor=" << m_paramData->minor << "\n";
          }
          return VELQOR_NOT_OK;
        }
        // The first metadata byte marks the last chunk. Without this part lastChunk stays false,
        // and a chunk with data is taken to have successors.
        lastChunk = flag != 0;
        break;
      }
      case PartKindEnum::ResultSetOptions:
        if (ostream* os = statementSqlTrace(tracer, 4); os != nullptr && !resultSetIdSeen) {
          *os << "Missing ResultSetIDPart for ResultSetOptionPart, ignoring\n";
        }
        break;
      case PartKindEnum::WorkloadReplayContext:
        if (WorkloadReplayContext::appendResultHash(part, m_resultHash)) m_hasResultHash = true;
        break;
      default:
        if (ostream* os = statementSqlTrace(tracer, 4)) {
          *os << "Unexpected part kind: " << int(part.getPartKind()) << "\n";
        }
        break;
    }
  }
  if (partitionSeen) takePartitionInformation_(segment);
  // Over TCP the area still holds the previous chunk: never hand it out again.
  if (!m_isLocalOperation && !chunkSeen) {
    st.m_error.setRuntimeError(st, ERR_ITAB_ASSERTION, "Missing result chunk");
    return VELQOR_NOT_OK;
  }
  // A local operation needs no chunk part: the header is read from the shared area whether or not
  // the reply brought one.
  const PlxChunkHeader_v0_0 header = headerAt(area);
  // Rows of this chunk, not a running total over the reads.
  st.m_rowsAffected = header.ROWCNT;
  if (ostream* os = statementSqlTrace(tracer, 4)) {
    *os << "ITAB RESULT CHUNK:" << static_cast<const void*>(area) << "\n  HEADER:\n"
        << header << "  DATA:\n"
        << tracebuffer{area, std::size_t(chunkSize), 4};
  }
  // The three lengths must be 0 together: a chunk without rows but with a BOX_LEN or STR_LEN is
  // still handed out. An empty chunk ends the result even without the last-chunk flag.
  if (header.ROWCNT == 0 && header.BOX_LEN == 0 && header.STR_LEN == 0) {
    m_state = Done;
    return VELQOR_NO_DATA_FOUND;
  }
  if (lastChunk) {
    m_state = Done;
    return VELQOR_OK;
  }
  m_state = MoreChunks;
  return VELQOR_DATA_TRUNC;
}

void VersionedItabReader<ExecuteReadParamData_v0_0>::takePartitionInformation_(
    const Communication::Protocol::ReplySegment& segment) {
  // A new partition tree replaces the statement's, one node per part in their order.
  bool first = true;
  const short partCount = segment.getNumberOfParts();
  short visited = 0;
  for (Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
       part = segment.GetNextPart(part), ++visited) {
    if (part.getPartKind() != PartKindEnum::PartitionInfo) continue;
    Communication::Protocol::PartitionInformationPart partition(part);
    m_statement.handlePartitionInformation(partition, first);
    first = false;
  }
}

VELQOR_Retcode VersionedItabReader<ExecuteReadParamData_v0_0>::close() {
  VELQOR_Retcode rc = VELQOR_OK;
  // Only a result with chunks left has a cursor open on the server.
  if (m_state == MoreChunks) rc = m_statement.closeCursor(m_resultSetId, m_statement.m_error);
  // Dropped even if closeCursor failed. The block is not freed here, and read() will not execute
  // or fetch without it.
  m_paramData = nullptr;
  return rc;
}

void VersionedItabReader<ExecuteReadParamData_v0_0>::clearWorkloadReplayResultHash() {
  m_resultHash.clear();
  m_hasResultHash = false;
}

// ---------------------------------------------------------------- writer

VersionedItabWriter<ExecuteModifyParamData_v0_0>::VersionedItabWriter(PreparedStatement& statement, bool,
                                                                      bool isLocalOperation,
                                                                      ExecuteModifyParamData_v0_0* block)
    : ItabWriter(statement), m_statement(statement), m_paramData(block), m_isLocalOperation(isLocalOperation) {}

const unsigned char* VersionedItabWriter<ExecuteModifyParamData_v0_0>::area_() const { return chunkArea(*m_paramData); }

// Upper bound for the serialized chunk, computed from the header now in the area. It is 0 for a
// local operation, which copies no chunk into the request, and for an unusable block;
// createChunkMetadataPart_ runs just in the non-local case and so takes 0 as an error.
std::uint64_t VersionedItabWriter<ExecuteModifyParamData_v0_0>::getChunkBufferSize() const {
  if (m_isLocalOperation || !usableBlock(m_paramData)) return 0;
  return PlxChunk::serializedSizeBound(headerAt(area_()), m_paramData->memory->shmSize);
}

// Finds the offset where the chunk's data ends. TAB_OFF 64 and TAB_LEN 100 with STR_LEN 0 give
// 164; STR_OFF 200 and STR_LEN 50 give 250, which BOX_OFF 256 and BOX_LEN 64 raise to 320. The
// trace uses it as the length to dump.
std::uint64_t VersionedItabWriter<ExecuteModifyParamData_v0_0>::getMaximumChunkSize() const {
  if (m_isLocalOperation || !usableBlock(m_paramData)) return 0;
  const PlxChunkHeader_v0_0 h = headerAt(area_());
  std::uint64_t size = h.TAB_LEN != 0 && h.STR_LEN == 0 ? h.TAB_OFF + h.TAB_LEN : h.STR_OFF + h.STR_LEN;
  if (h.BOX_LEN != 0 && h.BOX_OFF + h.BOX_LEN > size) size = h.BOX_OFF + h.BOX_LEN;
  return size;
}

// Call it after prepareRequest_ has accepted the block, as the descriptor is read here unchecked
// for a first chunk. The result is never below the standard packet size.
std::uint64_t VersionedItabWriter<ExecuteModifyParamData_v0_0>::requestSize_(int connectionId) const {
  // Room for the chunk, the description (first chunk) or the ids, and the client
  // information the session still owes the server.
  constexpr std::uint64_t ClientInfoRoom = 102400;
  Connection& c = *m_statement.getConnection();
  // A first chunk with 10 fields adds 588 + 160 = 748 bytes to the chunk's bound, a later one a
  // flat 500.
  std::uint64_t size = getChunkBufferSize() + (m_isFirstChunk ? 588 + 16 * m_paramData->descriptor->fcnt : 500);
  const PhysicalConnection* session = c.m_physicalConnections.findConnection(connectionId);
  if (session != nullptr && session->clientInfoChanged) size += ClientInfoRoom;
  const std::uint64_t standard = c.getStandardPacketSize();
  return size > standard ? size : standard;
}

// Counts the chunk's rows and sets up the row status. Rows add up in m_rowTotal until a chunk has
// both BOX_COMPL and STR_COMPL set: chunks of 100, 100 and 50 rows give rowCount 0, 0 and 250, the
// last with 250 status entries and the total back at 0. The caller takes rowCount 0 as no row
// answers to check, which also covers a completed table without rows.
VELQOR_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::prepareRequest_(std::uint32_t& rowCount) {
  rowCount = 0;
  if (!usableBlock(m_paramData)) {
    m_statement.m_error.setRuntimeError(m_statement, ERR_INVALID_PLX_PARAMETER);
    return VELQOR_NOT_OK;
  }
  const PlxChunkHeader_v0_0 header = headerAt(area_());
  if (header.BOX_COMPL != 0 && header.STR_COMPL != 0) {
    // The completing chunk's own rows count too: the server answers for every row of the table.
    rowCount = std::uint32_t(m_rowTotal) + header.ROWCNT;
    m_rowTotal = 0;
    m_statement.m_rowStatus.clear();
    m_statement.m_rowStatus.resize(rowCount, UnprocessedRow);
  } else {
    m_rowTotal += std::int32_t(header.ROWCNT);
    m_statement.m_rowsAffected = 0;
    m_statement.m_rowStatus.clear();
  }
  return VELQOR_OK;
}

// Copies the chunk from the area into a part of the request. The free space is tested against the
// bound before serialize runs, so a request that is too small is refused with nothing written.
VELQOR_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::createChunkMetadataPart_(
    Communication::Protocol::RequestSegment& segment) {
  PreparedStatement& st = m_statement;
  const std::uint64_t bound = getChunkBufferSize();
  Part part = segment.AddPart(PartKindEnum::ItabResultChunk, 0);
  if (bound == 0 || part.isEmpty() || part.getFreeBytes() < bound) {
    // The chunk's header does not fit its area, or the request has no room for it.
    st.m_error.setRuntimeError(st, bound == 0 ? ERR_INVALID_PLX_PARAMETER : ERR_INVALID_REQUEST_PACKET);
    return VELQOR_NOT_OK;
  }
  const std::uint64_t written = PlxChunk::serialize(area_(), m_paramData->memory->shmSize, PlxChunk::Offsets::Packed,
                                                    part.getWriteData(), part.getFreeBytes());
  if (ostream* os = statementSqlTrace(st.getConnectionTracer(), 4)) {
    PlxChunkHeader_v0_0 sent;
    // The header is read back from the part, 8 bytes into the written data, to trace it as sent;
    // the data itself is dumped from the area.
    std::memcpy(&sent, part.getWriteData() + 8, sizeof sent);
    *os << "ITAB INPUT CHUNK:\n"
        << sent << "        DATA:\n"
        << tracebuffer{area_(), std::size_t(getMaximumChunkSize()), 8};
  }
  (void)part.ExtendLength(unsigned(written), 0);
  segment.ClosePart(part);
  return VELQOR_OK;
}

// Sends one chunk. The statement is checked first, then rows are counted, the request is built and
// sent, and after a completing chunk the server's answers are compared with the count. Later
// chunks rely on the connection and statement ID stored by the first, so a transfer cannot change
// session midway.
VELQOR_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::write() {
  PreparedStatement& st = m_statement;
  Connection& c = *st.getConnection();
  ParseInfo* parseInfo = st.getParseInfo();
  if (parseInfo == nullptr) {
    st.m_error.setRuntimeError(st, ERR_NO_PREPARED_COMMAND);
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(st.getConnectionTracer(), 4)) {
    printText(*os << "\n::EXECUTE ITAB WRITE " << (c.m_autoCommit ? "WITH COMMIT " : " "), parseInfo->getSQL())
        << " " << currenttime << " [" << static_cast<const void*>(this) << "]\nBATCH SIZE: " << st.getRowArraySize()
        << "\n";
  }
  // The first chunk goes where the statement's first row routes (forced site,
  // partition, table locations); the later ones follow it.
  int id = m_physicalConnectionId;
  if (m_isFirstChunk) {
    // The request never runs locally only: the table's rows may belong elsewhere.
    bool unusedLocalOnly = false;
    id = st.routeRow_(0, unusedLocalOnly);
    // A forced site that cannot be served, or a rollback met routing: refused
    // before any row is counted or sent.
    if (id == 0 && st.routeRefused_()) return VELQOR_NOT_OK;
  } else if (c.m_physicalConnections.findConnection(id) == nullptr) {
    // The stored statement ID belongs to the first chunk's connection, so with that session gone
    // the transfer cannot go on elsewhere.
    st.m_error.setRuntimeError(st, ERR_ITAB_STALE_STATEMENT_ID, int(id));
    return VELQOR_NOT_OK;
  }
  const std::int16_t code = parseInfo->getFunctionCode();
  if (code == 5 || code == 6 || code == 9) {
    st.m_error.setRuntimeError(st, ERR_SQL_GENERATES_RESULTSET);
    return VELQOR_NOT_OK;
  }
  if (parseInfo->getOutputParameterCount() != 0) {
    st.m_error.setRuntimeError(st, ERR_SQL_HAS_OUTPUT_PARAMETERS);
    return VELQOR_NOT_OK;
  }
  st.clearError();
  // Rows counted for a chunk that never goes out would be counted again when
  // the application writes it once more: until the send, a failure undoes them.
  struct UncountUnsent {
    std::int32_t& total;
    const std::int32_t before;
    bool sent = false;
    // Covers the returns between the count and the send. A completing chunk has already set the
    // total to 0, so this also brings back the earlier chunks' rows: 200 before, 0 after
    // prepareRequest_, 200 again.
    ~UncountUnsent() {
      if (!sent) total = before;
    }
  } uncount{m_rowTotal, m_rowTotal};
  std::uint32_t rowCount = 0;
  VELQOR_Retcode rc = prepareRequest_(rowCount);
  if (rc != VELQOR_OK) return rc;

  const std::uint64_t size = requestSize_(id);
  // The size is handed on as 32 bits, so a larger one is refused here instead of being cut off by
  // the cast.
  if (size > 0xFFFFFFFFULL) {
    st.m_error.setRuntimeError(st, ERR_INVALID_REQUEST_PACKET);
    return VELQOR_NOT_OK;
  }
  RequestPacket packet(static_cast<const RuntimeItem&>(st));
  Communication::Protocol::RequestSegment segment;
  if (m_isFirstChunk) {
    bool recoverable = false;
    rc = st.beginRequest_(id, packet, segment, recoverable, false, true, MessageTypeEnum::ExecuteItab,
                          std::uint32_t(size));
    if (rc != VELQOR_OK) return rc;
    // Stored once beginRequest_ has succeeded, for the later chunks to use. A failure before this
    // leaves m_isFirstChunk set, so the next write routes and describes the table again.
    m_physicalConnectionId = id;
    m_statementId = parseInfo->getStatementID(id);
    VersionedItabReader<ExecuteReadParamData_v0_0>::createPlxRequestMetadataPart(segment, m_isLocalOperation,
                                                                                 *m_paramData);
  } else {
    rc = c.getRequestPacket(packet, st.m_error, std::uint32_t(size));
    if (rc != VELQOR_OK) return rc;
    // A later chunk skips routing and beginRequest_: it names the running statement by ID and does
    // not repeat the table description.
    segment = packet.addSegment(MessageTypeEnum::InsertNextItab, c.m_autoCommit, false, c, m_physicalConnectionId,
                                st.getQueryTimeout(), false);
    if (segment.isEmpty()) {
      st.m_error.setRuntimeError(st, ERR_INVALID_REQUEST_PACKET);
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
    unsigned char idBytes[StatementID::Size];
    std::memcpy(idBytes, m_statementId.getID(), sizeof idBytes);
    if (segment.AddStatementIDPart(idBytes) != Communication::Protocol::PI_OK) {
      st.m_error.setRuntimeError(st, ERR_INVALID_REQUEST_PACKET);
      packet.destroy(true);
      return VELQOR_NOT_OK;
    }
  }
  if (!m_isLocalOperation) {
    rc = createChunkMetadataPart_(segment);
    if (rc != VELQOR_OK) return rc;
  }
  ReplyPacket reply;
  // Set ahead of the send, not after it: once the request may have reached the server, its rows
  // stay counted even if the call fails.
  uncount.sent = true;
  rc = st.runRequest_(m_physicalConnectionId, packet, reply, WriteFlags, st.m_error, false);
  packet.destroy(true);
  if (!reply.isEmpty()) updateServerStat(reply);
  if (rc != VELQOR_OK) {
    // A failed send ends the first-chunk phase too, so the next write continues with the same
    // connection and statement ID.
    m_isFirstChunk = false;
    return rc;
  }
  if (rowCount == 0) {
    m_isFirstChunk = false;
  } else {
    const Communication::Protocol::ReplySegment replySegment = reply.GetFirstSegment();
    const Part counts = replySegment.isEmpty() ? Part() : replySegment.FindPart(PartKindEnum::RowsAffected);
    if (counts.isEmpty()) return st.clearParamForReturn(VELQOR_NOT_OK);
    // One answer per row of the whole table is expected, not just for this chunk: 250 after chunks
    // of 100, 100 and 50 rows.
    if (std::uint32_t(counts.getArgumentCount()) != rowCount) {
      st.m_error.setRuntimeError(st, ERR_INVALID_ROW_COUNT_NUMBER, counts.getArgumentCount(), int(rowCount));
      return st.clearParamForReturn(VELQOR_NOT_OK);
    }
    st.m_rowsAffected = 0;
    st.applyRowsAffected_(counts, 0, rowCount);
    m_isFirstChunk = false;
  }
  // rc can be VELQOR_OK while m_error holds an error, for instance from applying the row answers,
  // so it is asked once more.
  return st.m_error.getErrorCount() != 0 && st.m_error.getSeverity() != SeverityWarning ? VELQOR_NOT_OK : rc;
}

}  // namespace VELQOR
