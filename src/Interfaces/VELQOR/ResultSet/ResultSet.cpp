/*
 * Walks the rows of a query result and converts them into the caller's buffers. next() moves the
 * position by a row set, fetch() fills the bound columns from there, and readAndConvertValue()
 * reads one value of the current row. Rows arrive in chunks: fetchFirst() and fetchNextChunk() get
 * a reply, installFetchReply() checks it and setCurrentFetchChunk() makes it current. These steps
 * share m_positionstate, m_currentRowPosition and the chunk. A failed fetch sets m_fetchError,
 * after which assertValid() refuses further work.
 */
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

using Communication::Protocol::PartAttributesEnum;
using Communication::Protocol::PartKindEnum;

namespace {

// Turns an attribute number into its mask: number 3 gives 0x08.
constexpr unsigned char bit(PartAttributesEnum attribute) { return static_cast<unsigned char>(1u << int(attribute)); }

// NO_DATA_FOUND does not count as success, so callers leave the row position alone at the end of
// the result.
bool isSuccess(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

}  // namespace

// m_prefetch receives the raw pointer owned by m_fetchInfo, so m_fetchInfo has to be initialised
// before it and must outlive its use.
ResultSet::ResultSet(ResultSetHost& host, Connection* connection, mion::auto_ptr<FetchInfo> fetchInfo,
                     mion::auto_ptr<FetchChunk> firstChunk, std::int32_t resultSetType, std::int32_t concurrency,
                     std::int64_t maxRows, bool rowNotFound, bool serverCursorClosed, std::int32_t holdability,
                     std::int64_t transactionSequence, const CachedView& cachedView)
    : ConnectionItem(connection),
      m_host(host),
      m_concurrency(concurrency),
      m_holdability(holdability),
      m_transactionSequence(transactionSequence),
      m_bindings(getAllocator()),
      m_fillColumns(getAllocator()),
      m_rowNotFound(rowNotFound),
      m_maxRows(maxRows),
      m_serverCursorClosed(serverCursorClosed),
      m_resultSetType(resultSetType),
      m_fetchInfo(std::move(fetchInfo)),
      m_cachedView(cachedView),
      m_replayHash(getAllocator()),
      m_prefetch(host, m_fetchInfo.get(), resultSetType, getAllocator()),
      m_rowSet(*this, host.getRuntimeItem()) {
  // Has to come before the first chunk is installed: with m_dynamicFetchSize still set, that step
  // would compute a fetch size of its own.
  const std::uint32_t defaultFetchSize = host.getDefaultFetchSize();
  if (defaultFetchSize > 0) {
    m_fetchsize = defaultFetchSize;
    m_dynamicFetchSize = false;
  }
  // An empty result has a known row count of 0 and takes no chunk.
  if (m_rowNotFound) {
    m_rowsInResultSet = 0;
    return;
  }
  (void)setCurrentFetchChunk(std::move(firstChunk));
  // Installing the chunk set the state to OnRow. The application has not called next() yet, so the
  // state goes back, and executeFetchNext() later finds row 1 in this chunk without asking the
  // server.
  m_positionstate = BeforeFirst;
}

// Sets the start value of the hash; installFetchReply() appends the hash of later fetch replies to
// it.
void ResultSet::setWorkloadReplayHash(const char* hash, std::size_t length) {
  m_replayHash.assign(hash, length);
  m_hasReplayHash = true;
}

ResultSet::~ResultSet() {
  // The connection must never keep pointing at a prefetch that is gone, nor
  // leave its reply unread on the wire.
  if (m_prefetch.isOutstanding()) {
    m_prefetch.discardPrefetchReply();
  }
}

// A cursor does not survive a reconnect of its connection, so the fetch functions ask this before
// they send anything.
VELQOR_Retcode ResultSet::assertNotReconnected() const {
  if (!m_host.wasReconnected()) return VELQOR_OK;
  return refuseAfterReconnect(ERR_RESULTSET_INVALID_AFTER_RECONNECT);
}

Conversion::TranslatorSettings ResultSet::getTranslatorSettings() const noexcept {
  Conversion::TranslatorSettings settings;
  const ResultConversionSettings& conversion = m_host.getConversionSettings();
  settings.chopBlanks = conversion.chopBlanks;
  settings.dataFormatVersion = conversion.dataFormatVersion;
  return settings;
}

// The ErrorCode argument is not used; the entry is made from the native code, state and message.
// The message must be a non-null, terminated string because its length is measured here.
void ResultSet::addClientError(ErrorCode, std::int32_t nativeCode, const char* sqlState, const char* message) noexcept {
  m_error.addSQLError(nativeCode, Communication::Protocol::ErrorLevelEnum::Error, 0, sqlState, message,
                      std::strlen(message), VELQOR_StringEncodingType::UTF8);
}

void ResultSet::traceTitle(ostream& os, const char* title) const {
  os << title;
  if (const EncodedString* name = m_host.getCursorNameText()) printText(os, *name) << " ";
  os << getResultSetID() << " [" << static_cast<const void*>(this) << "]";
}

// Reports the count left by the last fetch(), which may be less than the row set size at the end
// of the result.
std::uint32_t ResultSet::getFetchedRows() const {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getConnectionTracer(), "ResultSet::getFetchedRows");
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    traceTitle(*os, "\n::GET FETCHED ROWS: ");
    *os << "\nROWS:" << m_fetchedRowCount << "\n";
    os->flush();
  }
  return trace_return_1(m_fetchedRowCount, frame);
}

// --- chunks and row bookkeeping -------------------------------------------

VELQOR_Retcode ResultSet::setCurrentFetchChunk(mion::auto_ptr<FetchChunk> chunk) {
  // A null chunk is taken to mean that its allocation failed. The current chunk is kept in that
  // case.
  if (!chunk) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  clearCurrentFetchChunk();
  m_positionstate = OnRow;
  m_chunkInstalled = true;
  m_chunk = std::move(chunk);
  // Tracks the largest chunk seen, capped at the fetch size: with a fetch size of 100 and 40 so
  // far, a chunk of 60 gives 60 and one of 150 gives 100.
  m_largestChunkSize = std::min(m_fetchsize, std::max(m_chunk->getRowCount(), m_largestChunkSize));
  updateRowsInResultSet();
  // Must be set before the fetch size is updated, since updateDynamicFetchSize() ignores a chunk
  // that is not usable.
  m_chunkUsable = true;
  if (m_dynamicFetchSize) {
    updateDynamicFetchSize();
  }
  return VELQOR_OK;
}

void ResultSet::clearCurrentFetchChunk() noexcept {
  m_chunk.reset();
  m_chunkUsable = false;
}

// Learns the total row count from a chunk that proves it: one that is both first and last holds
// the whole result, and a last chunk read forwards ends on the final row. Other chunks leave the
// count unknown.
void ResultSet::updateRowsInResultSet() noexcept {
  if (isRowsInResultSetKnown() || !m_chunk) {
    return;
  }
  FetchChunk& k = *m_chunk;
  if (k.isLast() && k.isFirst()) {
    setRowsInResultSet(k.getRowCount());
  } else if (k.isLast() && k.isForward()) {
    setRowsInResultSet(k.getEndRow());
  } else {
    return;
  }
  // Hands back the count after the row limit was applied, not the chunk's own number.
  k.setRowsInResultSet(m_rowsInResultSet);
}

void ResultSet::setRowsInResultSet(std::int64_t rows) noexcept {
  // A limit of 0 means none: 25 rows with a limit of 10 count as 10, with a limit of 0 as 25.
  m_rowsInResultSet = m_maxRows > 0 && m_maxRows < rows ? m_maxRows : rows;
}

std::int32_t ResultSet::getColumnCount() const noexcept { return m_fetchInfo ? m_fetchInfo->getColumnCount() : 0; }

ResultSetID ResultSet::getResultSetID() const noexcept {
  return m_fetchInfo ? m_fetchInfo->getResultSetID() : ResultSetID();
}

// Returns the first part of one of the three row-carrying kinds, or an empty part, which the
// caller has to test for.
Communication::Protocol::ResultSetPart ResultSet::findResultSetPart(const Communication::Protocol::Segment& segment) {
  for (Communication::Protocol::Part part = segment.getFirstPart(); !part.isEmpty(); part = segment.GetNextPart(part)) {
    const PartKindEnum kind = part.getPartKind();
    if (kind == PartKindEnum::ResultSet || kind == PartKindEnum::ColumnResult ||
        kind == PartKindEnum::RowSlotImageResultSet) {
      return Communication::Protocol::ResultSetPart(part);
    }
  }
  return Communication::Protocol::ResultSetPart();
}

// --- validity, close and drop ---------------------------------------------

VELQOR_Retcode ResultSet::assertValid() const {
  // Checked before the closed state, so a result broken by a fetch reports that as the cause.
  if (m_fetchError) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_CLOSED_FETCH_ERROR);
    return VELQOR_NOT_OK;
  }
  return assertNotClosed();
}

VELQOR_Retcode ResultSet::assertNotClosed() const {
  if (m_closed) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_CLOSED);
    return VELQOR_NOT_OK;
  }
  // An open result can still end with its transaction; the host decides that from the holdability
  // and the transaction sequence stored at creation.
  if (!m_host.checkResultValidity(m_holdability, m_transactionSequence)) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_CLOSED_TRANSACTION_END);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

VELQOR_Retcode ResultSet::assertNotForwardOnly() const {
  if (isForwardOnly()) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_FORWARD_ONLY);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Closing twice is reported as an error here, while drop() quietly returns for a result that is
// already closed.
void ResultSet::close() {
  clearError();
  if (m_closed) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_CLOSED);
    return;
  }
  drop();
}

void ResultSet::drop() {
  if (m_closed) {
    return;
  }
  // The outstanding reply is dealt with first, before closeCursor() puts a new request on the same
  // connection.
  m_prefetch.discardPrefetchReply();
  if (!m_serverCursorClosed) {
    // With a chunk, its server-closed mark decides. Without one, the cursor counts as open only if
    // rows exist and none was visited.
    const bool open = m_chunk ? !m_chunk->isServerClosed() : !m_rowNotFound && m_positionstate == BeforeFirst;
    // A result without rows still has its cursor closed when it has a LOB column.
    const bool lobCursor = m_rowNotFound && m_fetchInfo && m_fetchInfo->hasLOBColumn();
    if ((open || lobCursor) && m_host.checkResultValidity(m_holdability, m_transactionSequence)) {
      // Its outcome stays in the error object; the result set is closed all the same.
      (void)m_host.closeCursor(getResultSetID(), m_error);
    }
    // Set whatever closeCursor() returned, so the request is not sent a second time.
    m_serverCursorClosed = true;
  }
  // Set before the bindings are cleared, so the result counts as closed even if that step runs out
  // of memory.
  m_closed = true;
  try {
    m_bindings.clearAfterClose();
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
  }
  clearCurrentFetchChunk();
  // Last, because closeCursor() above needs the result set ID taken from it. From here on the
  // column count is 0 and the ID a default one.
  m_fetchInfo.reset();
}

// --- positions --------------------------------------------------------------

std::int64_t ResultSet::getInternalRowNumber() const noexcept {
  // The current index counts from 0 within the chunk: a chunk starting at row 101 with index 4
  // stands on row 105. 0 means no row.
  if (m_positionstate == BeforeFirst || !m_chunk) {
    return 0;
  }
  return m_chunk->getStartRow() + m_chunk->getCurrentIndex();
}

std::int64_t ResultSet::getRowNumber() {
  clearError();
  if (assertValid() != VELQOR_OK || m_positionstate != OnRow) {
    return 0;
  }
  // A row known only from the end stays negative until absolute positioning
  // can fetch it again.
  return getInternalRowNumber();
}

// Turns a warning into plain success unless the host lets fetch warnings through; other codes pass
// unchanged.
VELQOR_Retcode ResultSet::hideFetchWarning(VELQOR_Retcode rc) const noexcept {
  return rc == VELQOR_SUCCESS_WITH_INFO && !m_host.allowsFetchWarnings() ? VELQOR_OK : rc;
}

// Marks the whole result as broken, not just this call: assertValid() fails from then on. Failures
// that can be tried again must not go through here.
VELQOR_Retcode ResultSet::failFetch() {
  m_fetchError = true;
  return VELQOR_NOT_OK;
}

// Moves to the next row set without filling buffers. The step is the size of the row set being
// left, and the way to take it depends on that size, the position and whether the cursor can
// scroll.
VELQOR_Retcode ResultSet::next() {
  if (Tracer* t = tracer(); t != nullptr && TraceFlags::isTraceFlagEnabled(t->getTraceLevelWord(), Trace::Sql)) {
    if (auto* os = t->getStream()) {
      *os << "\n::FETCH NEXT " << getResultSetID() << " [" << static_cast<const void*>(this) << "] " << currenttime
          << "\n";
    }
  }
  clearError();
  VELQOR_Retcode rc = assertNotClosed();
  if (rc != VELQOR_OK) {
    return rc;
  }
  m_rowSet.resetReadPosition();
  // Moving on gives up any half-filled row set that fetch() could have continued.
  m_resume = FillResume{};
  // The size in force at the last next(), not the current one: after a row set of 10 the step is
  // 10 even if the application has since asked for 50.
  const std::uint32_t k = m_bindings.getPreviousRowSetSize();
  try {
    // The cursor leaves the row set it stands on: step over that many rows.
    m_moveRows = k;
    // With a previous size of 0, m_moveRows is 0 too and executeFetchNext() uses the current row
    // set size as its step.
    if (k < 2) {
      rc = executeFetchNext();
      if (isSuccess(rc) && m_chunk) {
        m_currentRowPosition = m_chunk->getStartRow() + m_chunk->getCurrentIndex();
      }
    } else if (m_positionstate == AfterLast) {
      // Already past the end: afterLast() only checks that the result is still open, and its
      // success is reported as no more data.
      rc = afterLast() == VELQOR_OK ? VELQOR_NO_DATA_FOUND : VELQOR_NOT_OK;
    } else if (m_positionstate == BeforeFirst) {
      rc = isForwardOnly() ? executeFetchNext() : executeFetchFirst();
      if (isSuccess(rc) && m_chunk) {
        m_currentRowPosition = m_chunk->getStartRow() + m_chunk->getCurrentIndex();
      }
    } else if (isForwardOnly()) {
      bool protocolError = false;
      // With the row set at row 1 and a step of 10 the target is row 11.
      const std::int64_t target = m_currentRowPosition + k;
      if (m_chunk && m_chunk->setRow(target, protocolError)) {
        m_currentRowPosition = m_chunk->getStartRow() + m_chunk->getCurrentIndex();
        rc = VELQOR_OK;
      } else if (protocolError) {
        m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
        rc = VELQOR_NOT_OK;
      } else if (m_chunk && m_chunk->getEndRow() == target - 1) {
        rc = executeFetchNext();
        if (isSuccess(rc) && m_chunk) {
          m_currentRowPosition = m_chunk->getStartRow() + m_chunk->getCurrentIndex();
        }
      } else if (m_chunk && m_chunk->isLast()) {
        // The target lies beyond the last chunk, so the result is used up.
        m_positionstate = AfterLast;
        rc = VELQOR_NO_DATA_FOUND;
      } else {
        // The target is in neither this chunk nor directly behind it, and a forward-only cursor
        // cannot jump. The call records the error and returns NOT_OK.
        rc = assertNotForwardOnly();
      }
    } else {
      const std::int64_t p = m_currentRowPosition;
      const std::int64_t target = p + k;
      // Negative positions count from the end, so reaching 0 or more means running past it: -3
      // plus 5 is 2. For positive ones the row limit is the end: row 8 plus 5 is 13, beyond a
      // limit of 10.
      if ((p < 0 && target >= 0) || (p > 0 && m_maxRows != 0 && target > m_maxRows)) {
        m_positionstate = AfterLast;
        rc = VELQOR_NO_DATA_FOUND;
      } else {
        rc = executeFetchAbsolute(target);
        if (isSuccess(rc)) {
          takeChunkPosition();
        }
      }
    }
    rc = hideFetchWarning(rc);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    rc = VELQOR_NOT_OK;
  }
  // Back to 0 so that executeFetchNext() called from fetch() steps by the current row set size.
  m_moveRows = 0;
  // Stored for the following call, which has to step over the rows this one stands on.
  m_bindings.rememberRowSetSize();
  return rc;
}

// Advances within the current chunk when possible and asks the server otherwise. Before the first
// row it uses the chunk delivered at construction if that holds row 1.
VELQOR_Retcode ResultSet::executeFetchNext() {
  VELQOR_Retcode rc = assertValid();
  if (rc != VELQOR_OK) {
    return rc;
  }
  if (m_rowNotFound) {
    m_positionstate = AfterLast;
    return VELQOR_NO_DATA_FOUND;
  }
  if (m_positionstate != BeforeFirst && m_chunkUsable) {
    if (m_positionstate == AfterLast) {
      return VELQOR_NO_DATA_FOUND;
    }
    if (m_positionstate != OnRow || !m_chunk) {
      return VELQOR_OK;
    }
    // next() sets m_moveRows to the size of the row set being left; in other calls it is 0 and the
    // current row set size applies.
    const std::int64_t step = m_moveRows != 0 ? m_moveRows : m_bindings.getRowSetSize();
    bool protocolError = false;
    if (m_chunk->move(step, protocolError)) {
      // The move stayed inside the chunk, which is the moment to request the following chunk ahead
      // of need.
      return initiatePrefetch();
    }
    if (protocolError) {
      m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
      return VELQOR_NOT_OK;
    }
    // Must be asked before fetching, since nothing follows the last chunk.
    if (m_chunk->isLast()) {
      m_positionstate = AfterLast;
      return VELQOR_NO_DATA_FOUND;
    }
    return fetchNextChunk();
  }
  // Row 1 is at hand, so no request is sent. After forceFetchCommand() the chunk is not usable and
  // fetchFirst() runs instead.
  if (m_chunkInstalled && m_chunk && m_chunk->containsRow(1) && m_chunkUsable) {
    bool protocolError = false;
    if (!m_chunk->setRow(1, protocolError) && protocolError) {
      m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
      return VELQOR_NOT_OK;
    }
    m_positionstate = OnRow;
    return VELQOR_OK;
  }
  return fetchFirst();
}

VELQOR_Retcode ResultSet::executeFetchFirst() {
  VELQOR_Retcode rc = assertValid();
  if (rc != VELQOR_OK) {
    return rc;
  }
  if (m_rowNotFound) {
    m_positionstate = AfterLast;
    return VELQOR_NO_DATA_FOUND;
  }
  // From behind the last row the first chunk is fetched anew, even if the current one contains row
  // 1.
  if (m_positionstate != AfterLast && m_chunkUsable && m_chunk && m_chunk->containsRow(1)) {
    bool protocolError = false;
    if (!m_chunk->setRow(1, protocolError) && protocolError) {
      m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
      return VELQOR_NOT_OK;
    }
    m_positionstate = OnRow;
    return VELQOR_OK;
  }
  return fetchFirst();
}

// Changes the position only; no request is sent and the chunk stays.
VELQOR_Retcode ResultSet::afterLast() {
  const VELQOR_Retcode rc = assertNotClosed();
  if (rc == VELQOR_OK) {
    m_positionstate = AfterLast;
  }
  return rc;
}

VELQOR_Retcode ResultSet::installFetchReply(ReplyPacket& reply, VELQOR_Retcode rc, FetchChunk::Type type,
                                            std::int64_t start, std::int64_t requestedRow) {
  // Checks a fetch reply and makes its rows the current chunk. The start argument is the row
  // number the chunk begins with; requestedRow is nonzero when one particular row was asked for.
  // On lack of memory the result stays valid, while a malformed reply breaks it through
  // failFetch().
  rc = hideFetchWarning(rc);
  if (reply.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return failFetch();
  }
  const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  const Communication::Protocol::ResultSetPart part =
      segment.isEmpty() ? Communication::Protocol::ResultSetPart() : findResultSetPart(segment);
  // The server flags an empty answer by an attribute on the part, so the part exists but no chunk
  // is built from it.
  const bool rowNotFound = !part.isEmpty() && (part.getAttributes() & bit(PartAttributesEnum::RowNotFound)) != 0;
  // Everything that allocates comes first: a reply that finds no memory leaves the result as it
  // was, to be installed by the next try.
  const std::size_t hashLength = m_replayHash.size();
  bool hashed = false;
  mion::auto_ptr<FetchChunk> chunk;
  try {
    if (!segment.isEmpty()) {
      // Each fetch reply extends the result hash.
      const short partCount = segment.getNumberOfParts();
      // Two limits end the walk: an empty part and the number of parts the segment announces.
      short visited = 0;
      for (Communication::Protocol::Part p = segment.getFirstPart(); !p.isEmpty() && visited < partCount;
           p = segment.GetNextPart(p), ++visited) {
        if (p.getPartKind() == Communication::Protocol::PartKindEnum::WorkloadReplayContext &&
            WorkloadReplayContext::appendResultHash(p, m_replayHash)) {
          hashed = true;
        }
      }
    }
    // Last: it may take over the current chunk's buffer once nothing can fail.
    if (!part.isEmpty() && !rowNotFound) {
      new (mion::auto_ptr_mem_ref(chunk), getAllocator(), sizeof(FetchChunk))
          FetchChunk(m_host.getRuntimeItem(), type, start, part, reply.getPhysicalConnectionId(), m_maxRows,
                     m_rowsInResultSet, m_chunk.get(), m_host.getFetchRowCounter(), m_host.getDataReadSizeCounter(),
                     &m_fetchInfo->getResultColumns(), m_resultSetType);
    }
  } catch (const mion::bad_alloc&) {
    // Cuts off what this reply appended. Otherwise the next try with the same reply would add its
    // hash twice.
    m_replayHash.erase(hashLength);
    return keepForAnotherTry(reply, rc, type);
  }
  // Updated only after the allocations succeeded, so the flag does not run ahead of a hash that
  // was cut back.
  m_hasReplayHash = m_hasReplayHash || hashed;
  if (!segment.isEmpty()) {
    // And adds its measurements.
    m_workloadReplayContext.retrieveWorkloadReplayContext(segment, true);
  }
  if (part.isEmpty()) {
    m_error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return failFetch();
  }
  if (rowNotFound) {
    clearCurrentFetchChunk();
    // A missing requested row says nothing about the other rows: asking for 50 ends behind the
    // last row, asking for -50 before the first, and m_rowNotFound stays as it was.
    if (requestedRow != 0) {
      m_positionstate = requestedRow > 0 ? AfterLast : BeforeFirst;
      return VELQOR_NO_DATA_FOUND;
    }
    // No particular row was asked for, so there is nothing left to read and later calls return at
    // once without a request.
    m_rowNotFound = true;
    m_positionstate = AfterLast;
    return VELQOR_NO_DATA_FOUND;
  }
  (void)setCurrentFetchChunk(std::move(chunk));
  return rc;
}

VELQOR_Retcode ResultSet::keepForAnotherTry(ReplyPacket& reply, VELQOR_Retcode rc, FetchChunk::Type type) {
  // Does not call failFetch(), so the application can call again once memory is available.
  m_error.addMemoryAllocationFailed(1);
  // The server moved its cursor with a FETCHNEXT: its rows come only in this reply. Any
  // other fetch is asked again.
  if (type == FetchChunk::Next || (type == FetchChunk::First && isForwardOnly())) {
    m_prefetch.keepReply(reply, rc);
  }
  return VELQOR_NOT_OK;
}

VELQOR_Retcode ResultSet::fetchNextChunk() {
  std::int64_t size = m_fetchsize;
  // The chunk may be missing when the first reply was kept after a failed allocation; 0 then lets
  // the new chunk start at row 1.
  const std::int64_t end = m_chunk ? m_chunk->getEndRow() : 0;
  if (isForwardOnly() && m_maxRows != 0) {
    size = std::min(size, m_maxRows - end + 1);
  }
  if (assertNotReconnected() != VELQOR_OK) {
    return failFetch();
  }
  ReplyPacket reply;
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  // Takes a reply that was prefetched or kept after an earlier failure before sending anything.
  // The server's cursor has already moved past those rows, so a new request would skip them.
  if (m_prefetch.holdsAnything()) {
    rc = m_prefetch.getPrefetchReply(reply, m_error);
    if (!reply.isEmpty()) {
      updateServerStat(reply);
    }
    if (!isSuccess(rc)) {
      return failFetch();
    }
  } else {
    rc = m_fetchInfo->executeFetchNext(size, reply);
    if (!reply.isEmpty()) {
      updateServerStat(reply);
    }
    // A failed request leaves its details in the fetch info's error; they are copied so that the
    // application finds them on the result set.
    if (m_fetchInfo->m_error || !isSuccess(rc)) {
      m_error.assign(m_fetchInfo->m_error);
      return failFetch();
    }
    if (rc == VELQOR_SUCCESS_WITH_INFO) {
      m_error.assign(m_fetchInfo->m_error);
    }
  }
  // Numbering goes on without a gap: after a chunk ending at row 80 this one starts at 81.
  rc = installFetchReply(reply, rc, FetchChunk::Next, end + 1);
  if (isSuccess(rc)) {
    // Computed from the chunk just installed, so it runs only on success, when m_chunk is that
    // chunk.
    m_prefetch.setNextPosToPrefetch(m_chunk.get());
  }
  return rc;
}

VELQOR_Retcode ResultSet::fetchFirst() {
  std::int64_t size = m_fetchsize;
  // Rows beyond the limit are not requested: a fetch size of 32 with a limit of 10 asks for 10.
  if (m_maxRows != 0) {
    size = std::min(size, m_maxRows);
  }
  if (assertNotReconnected() != VELQOR_OK) {
    return failFetch();
  }
  if (isForwardOnly() && m_prefetch.holdsAnything()) {
    // The reply of an earlier try that found no memory.
    return fetchNextChunk();
  }
  // A scrollable result starts anew: a FETCHNEXT reply kept for another try is of no use.
  if (m_prefetch.holdsAnything()) m_prefetch.discardPrefetchReply();
  ReplyPacket reply;
  // A forward-only cursor gets its first rows with FETCHNEXT as well, which is why
  // keepForAnotherTry() also keeps the reply of such a first fetch.
  const VELQOR_Retcode rc =
      isForwardOnly() ? m_fetchInfo->executeFetchNext(size, reply) : m_fetchInfo->executeFetchFirst(size, reply);
  if (!reply.isEmpty()) {
    updateServerStat(reply);
  }
  if (m_fetchInfo->m_error || !isSuccess(rc)) {
    m_error.assign(m_fetchInfo->m_error);
    return failFetch();
  }
  return installFetchReply(reply, rc, FetchChunk::First, 1);
}

// --- fetch size and prefetch --------------------------------------------------

std::int64_t ResultSet::rowsPerPacket(std::uint64_t rowSize) const noexcept {
  // Rows of the given size that fit into one packet: a packet of 1000000 bytes and rows of 300
  // give 3333. The result is at least 1, also for an unknown size of 0 or a row larger than the
  // packet.
  if (rowSize == 0) {
    return 1;
  }
  const auto q = static_cast<std::uint32_t>(std::uint64_t(m_host.getPacketSize()) / rowSize);
  if (q == 0) {
    return 1;
  }
  // Servers without 32-bit fetch sizes get the 16-bit maximum at most.
  if (q > MaxFetchSize16Bit && !m_host.supportsFetchSize32Bit()) {
    return MaxFetchSize16Bit;
  }
  return q;
}

void ResultSet::setFetchSizeBasedOnRowSize(std::uint64_t rowSize) { m_fetchsize = rowsPerPacket(rowSize); }

// Adapts the fetch size to the rows really received, using the average row size of the newest
// chunk, the estimate from the column description and the running average.
void ResultSet::updateDynamicFetchSize() {
  const std::uint64_t e = m_fetchInfo ? m_fetchInfo->getEstimatedRowSize() : 0;
  // The first call has no history, so the estimate stands in for it.
  if (m_weightedAvgRowSize == 0) {
    m_weightedAvgRowSize = e;
  }
  if (!m_chunkUsable || !m_chunk || m_chunk->getRowCount() <= 0) {
    return;
  }
  const std::uint64_t bytes =
      m_chunk->hasData()
          ? std::uint64_t(Communication::Protocol::Part(m_chunk->getData().getRawPart()).getBufferLength())
          : 0;
  // Comes out as 0 when the chunk has no data or less than one byte per row.
  const std::uint64_t a = bytes / std::uint64_t(m_chunk->getRowCount());
  if (a > 0) {
    // Weights of 1, 9 and 10 twentieths. Estimate 200, new chunk 100 and old average 200 give (200
    // + 900 + 2000) / 20 = 155, so one unusual chunk moves the size only part of the way.
    m_weightedAvgRowSize = (e + 9 * a + 10 * m_weightedAvgRowSize) / 20;
    setFetchSizeBasedOnRowSize(m_weightedAvgRowSize);
  } else {
    // Without a usable measurement the estimate alone sets the size, and the running average is
    // left as it is.
    setFetchSizeBasedOnRowSize(e);
  }
}

void ResultSet::forceFetchCommand() noexcept {
  // Makes the next positioning ask the server instead of using the chunk. Not for forward-only
  // results, whose remaining rows in the chunk could not be fetched again.
  if (!isForwardOnly()) {
    m_chunkUsable = false;
  }
}

VELQOR_Retcode ResultSet::setFetchSize(std::int64_t fetchSize) {
  // Refused before anything changes. 0 is valid and means the default.
  if (fetchSize < 0) {
    return VELQOR_NOT_OK;
  }
  const VELQOR_Retcode rc = assertValid();
  if (rc != VELQOR_OK) {
    return rc;
  }
  std::int64_t n = fetchSize;
  if (n > MaxFetchSize16Bit && !m_host.supportsFetchSize32Bit()) {
    n = MaxFetchSize16Bit;
  }
  // If the host's default is 0 as well, n stays 0 and the branch below turns dynamic sizing on.
  if (n == 0) {
    n = m_host.getDefaultFetchSize();
  }
  const std::int64_t before = m_fetchsize;
  if (n > 0) {
    m_dynamicFetchSize = false;
    // An explicit size ends dynamic sizing, so later chunks no longer alter it.
    m_fetchsize = n;
  } else if (!m_dynamicFetchSize) {
    m_dynamicFetchSize = true;
    updateDynamicFetchSize();
  }
  // Only a real change gives up the current chunk; setting the same size again costs no request.
  if (m_fetchsize != before) {
    forceFetchCommand();
    m_largestChunkSize = std::min(m_largestChunkSize, m_fetchsize);
  }
  return VELQOR_OK;
}

const WorkloadReplayContext& ResultSet::getWorkloadReplayContext() const {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    traceTitle(*os, "\n::GET WORKLOAD REPLAY CONTEXT ");
    *os << "\n";
  }
  return m_workloadReplayContext;
}

void ResultSet::traceNumber_(const char* title, const char* key, long long value) const {
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    traceTitle(*os, title);
    *os << key << value << "\n";
  }
}

std::int64_t ResultSet::getResultCount() const {
  // A cheap test that spares the call when no tracing is on.
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) {
    traceNumber_("\n::GET RESULT COUNT ", "\nCOUNT:", static_cast<long long>(m_rowsInResultSet));
  }
  clearError();
  // The count is known only once a chunk has proved it; see updateRowsInResultSet().
  return assertValid() != VELQOR_OK ? 0 : m_rowsInResultSet;
}

VELQOR_Retcode ResultSet::initiatePrefetch() {
  // One reply at a time: nothing is sent while an earlier one is outstanding or kept. Having
  // nothing to do counts as success.
  if (!m_prefetch.isEnabled() || m_prefetch.holdsAnything() || !m_chunkUsable || !m_chunk) {
    return VELQOR_OK;
  }
  const FetchChunk& chunk = *m_chunk;
  // Also skipped when the next step would leave the chunk anyway: with 100 rows, a row set of 10
  // and index 90, 90 + 10 reaches 100, and the next move fetches directly.
  if (chunk.getStartRow() + chunk.getCurrentIndex() < m_prefetch.getNextPosToPrefetch() || chunk.isLast() ||
      chunk.isServerClosed() ||
      chunk.getCurrentIndex() + std::int64_t(m_bindings.getRowSetSize()) >= chunk.getRowCount()) {
    return VELQOR_OK;
  }
  std::int64_t size = m_fetchsize;
  if (m_maxRows != 0) {
    size = std::min(size, m_maxRows - chunk.getEndRow() + 1);
  }
  if (Tracer* t = tracer(); t != nullptr && TraceFlags::isTraceFlagEnabled(t->getTraceLevelWord(), Trace::Sql)) {
    if (auto* os = t->getStream()) {
      *os << "Initiating prefetch " << static_cast<long long>(size) << " rows at pos "
          << static_cast<long long>(chunk.getStartRow() + chunk.getCurrentIndex()) << "\n";
    }
  }
  VELQOR_Retcode rc = assertNotReconnected();
  if (rc == VELQOR_OK) {
    rc = m_prefetch.sendPrefetchRequest(size, m_error);
  }
  if (rc != VELQOR_OK) {
    // The request may have failed halfway, so the result is marked as broken, as failFetch() does,
    // but the original code is returned.
    m_fetchError = true;
  }
  return rc;
}

// --- column binding -------------------------------------------------------------

VELQOR_Retcode ResultSet::bindColumn(unsigned index, VELQOR_HostType hostType, void* data,
                                     std::int64_t* lengthIndicator, std::int64_t* positionIndicator,
                                     std::int64_t bufferLength, bool terminate, const VELQOR_ColumnIndicators& shown) {
  // Before the checks: a refused binding shows too.
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    const Parameter binding(hostType, data, lengthIndicator, bufferLength, positionIndicator, terminate);
    *os << "\n::BIND COLUMN " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
        << "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION\n"
        << TraceParameterBinding{index, &binding} << "\n";
  }
  clearError();
  const VELQOR_Retcode rc = assertValid();
  if (rc != VELQOR_OK) {
    return rc;
  }
  try {
    return m_bindings.bindColumn(index, hostType, data, lengthIndicator, positionIndicator, bufferLength, terminate,
                                 m_error, tracer(), shown);
  } catch (const mion::bad_alloc&) {
    // Exceptions stop here; the caller sees an error entry and a return code.
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

VELQOR_Retcode ResultSet::clearColumns() {
  clearError();
  // Checks only that the result is open, so columns can be unbound even after a failed fetch.
  const VELQOR_Retcode rc = assertNotClosed();
  if (rc == VELQOR_OK) {
    m_bindings.clearColumns();
  }
  return rc;
}

VELQOR_Retcode ResultSet::setBindingType(std::uint64_t size) {
  if (assertValid() != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    traceTitle(*os, "\n::SET BINDING TYPE ");
    *os << "\nBINDING TYPE:" << static_cast<unsigned long long>(size) << "\n";
  }
  m_bindings.setBindingType(size);
  return VELQOR_OK;
}

VELQOR_Retcode ResultSet::setRowSetSize(std::uint32_t size) {
  clearError();
  const VELQOR_Retcode rc = m_bindings.setRowSetSizeInternal(size, m_error, tracer());
  // Traced after the call, so a refused size does not appear.
  if (rc == VELQOR_OK) traceNumber_("\n::SET ROWSET SIZE ", "\nSIZE:", size);
  return rc;
}

std::uint32_t ResultSet::getRowSetSize() const {
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) {
    traceNumber_("\n::GET ROWSET SIZE ", "\nSIZE:", m_bindings.getRowSetSize());
  }
  clearError();
  return assertValid() != VELQOR_OK ? 0 : m_bindings.getRowSetSize();
}

VELQOR_Retcode ResultSet::copyBindInformation(ResultSet& source, Error& error) {
  // A binding of a column this result does not have would be filled past its end.
  const auto& bindings = source.m_bindings.getBindings();
  // Index i is zero-based: with 3 columns the check starts at i = 3 and reports column 4. Entries
  // without a data pointer are unbound and do no harm.
  for (std::size_t i = std::size_t(std::max(getColumnCount(), 0)); i < bindings.size(); ++i) {
    if (bindings[i].getData() != nullptr) {
      error.setRuntimeError(*this, ERR_INVALID_COLUMN_INDEX, int(i + 1));
      return VELQOR_NOT_OK;
    }
  }
  try {
    return m_bindings.copyBindInformation(source.m_bindings, error, tracer());
  } catch (const mion::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

// Compares the address of the translator array, not its contents. A closed result has no fetch
// info and so reads through none.
bool ResultSet::readsThrough(Conversion::Translator* const* translators, std::int32_t count) const noexcept {
  return !m_closed && m_fetchInfo && translators != nullptr && m_fetchInfo->getColumnTranslators() == translators &&
         m_fetchInfo->getColumnCount() == count;
}

bool ResultSet::keepBindings(KeptColumnBindings& kept, Conversion::Translator* const* translators, std::int32_t count,
                             std::uint64_t stamp) noexcept {
  // Emptied first, so after a refusal the holder does not offer bindings of an older result. A
  // stamp of 0 means empty and therefore cannot be stored.
  kept.clear();
  // Storage never crosses allocators: the swaps below must move it, not copy it.
  if (stamp == 0 || !readsThrough(translators, count) ||
      &kept.m_bindings.getBindings().get_allocator() != &m_bindings.getBindings().get_allocator()) {
    return false;
  }
  m_bindings.swap(kept.m_bindings);
  m_fillColumns.swap(kept.m_fill);
  // Set after both swaps, since it is what makes the holder count as filled.
  kept.m_stamp = stamp;
  return true;
}

bool ResultSet::takeKeptBindings(KeptColumnBindings& kept, Conversion::Translator* const* translators,
                                 std::int32_t count, std::uint64_t stamp) noexcept {
  // The stamp must match and this result must use the very same translators; otherwise the kept
  // preparation would describe other columns.
  const bool fits = kept.holds() && kept.getStamp() == stamp && readsThrough(translators, count);
  if (fits) {
    // The same translators of an unchanged description: what the fill
    // prepared for them holds for this result too.
    m_bindings.swap(kept.m_bindings);
    m_fillColumns.swap(kept.m_fill);
    // The statuses that came over belong to rows of the former result.
    m_bindings.resetRowStatus();
    // The remembered row set size is also the former result's. Before the first row, next() must
    // not step over rows this result has not shown.
    if (m_positionstate == BeforeFirst) {
      m_bindings.forgetPreviousRowSetSize();
    }
  }
  // Runs in both cases: it drops either bindings that do not fit or those this result gave away in
  // the swap.
  kept.clear();
  return fits;
}

// --- filling the row set ----------------------------------------------------------

VELQOR_Retcode ResultSet::setRemainingRowStatusCodes(VELQOR_Retcode code) {
  // The rows behind the m_fetchedRowCount filled ones get the code, so the count has to be up to
  // date before the call.
  return m_bindings.setRemainingRowStatusCodes(m_fetchedRowCount, code, m_error);
}

const std::int32_t* ResultSet::getRowStatus() const {
  clearError();
  const auto& statuses = m_bindings.getRowStatus();
  // Points into the bindings' own array and not to a copy; null when no statuses are held.
  return statuses.empty() ? nullptr : &statuses[0];
}

// Converts up to count rows from the chunk's current row on into the buffers. startRow is the
// place in the row set, counted from 1, and filled tells how many rows were done, 0 on an early
// error.
VELQOR_Retcode ResultSet::fillRowsWithData(std::int64_t startRow, std::int32_t count, std::uint32_t& filled) {
  filled = 0;
  if (!m_chunk || !m_chunk->hasData()) {
    m_error.setRuntimeError(*this, ERR_INTERNAL_ERROR, "Unknown chunk type");
    return VELQOR_NOT_OK;
  }
  m_recordFormat = 1;
  HeapResultSetPart* part = nullptr;
  const VELQOR_Retcode rc = getCurrentData(part, m_error);
  if (rc != VELQOR_OK) {
    return rc;
  }
  // m_fillColumns outlives this short-lived object, so what was prepared for the columns serves
  // the next fill too.
  BoundColumnFill fill(m_bindings, m_host.getConversionSettings(), m_error, *this, *this, m_fillColumns);
  fill.setLOBSource(&m_rowSet);
  BoundColumnFill::Source source;
  source.translators = m_fetchInfo->getColumnTranslators();
  source.columnCount = m_fetchInfo->getColumnCount();
  // The chunk must already stand on the first row to convert; fetch() sees to that.
  source.chunkCurrentIndex = std::int32_t(m_chunk->getCurrentIndex());
  source.currentRowPosition = m_currentRowPosition;
  return fill.fillRowsWithData(*part, source, startRow, count, filled);
}

// Fills the row set that starts at m_currentRowPosition, crossing as many chunks as it takes. The
// position itself stays, so a repeated call starts from the same row where the cursor allows it.
VELQOR_Retcode ResultSet::fetch() {
  // A forward-only row set whose fill failed after its first rows' chunk was replaced goes on
  // where it stopped: those rows are in the buffers, and the server sends them no more.
  const std::uint32_t size = m_bindings.getRowSetSize();
  // The buffers must be the ones already filled in part: any change of the bindings' generation or
  // of the row set size rules out continuing.
  const bool resume = m_resume.rows > 0 && isForwardOnly() && m_resume.generation == m_bindings.getGeneration() &&
                      m_resume.rowSetSize == size;
  // Taken out and cleared at once, so the saved state serves a single call unless keepForResume()
  // stores it again.
  const FillResume resumed = m_resume;
  m_resume = FillResume{};
  if (!resume) {
    m_bindings.resetRowStatus();
  }
  if (m_positionstate == BeforeFirst) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_BEFORE_FIRST);
    return VELQOR_NOT_OK;
  }
  if (m_positionstate == AfterLast) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_AFTER_LAST);
    return VELQOR_NOT_OK;
  }
  try {
    bool protocolError = false;
    VELQOR_Retcode merged = VELQOR_OK;
    // The chunk stands on the row the loop fills next.
    bool onNextRow = false;
    if (resume) {
      m_fetchedRowCount = resumed.rows;
      merged = resumed.code;
      // With the row set at row 1 and 30 rows already delivered, filling goes on at row 31.
      const std::int64_t target = m_currentRowPosition + resumed.rows;
      onNextRow = m_chunk && m_chunk->setRow(target, protocolError);
      if (protocolError) {
        m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
        return VELQOR_NOT_OK;
      }
      // Also fine if the chunk ends right before the target, because the loop then brings the next
      // chunk.
      if (!onNextRow && !(m_chunk && m_chunk->getEndRow() == target - 1)) {
        m_error.setRuntimeError(*this, ERR_RESULTSET_FORWARD_ONLY);
        return VELQOR_NOT_OK;
      }
    } else {
      if (!m_chunk || !m_chunk->setRow(m_currentRowPosition, protocolError)) {
        if (protocolError) {
          m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
          return VELQOR_NOT_OK;
        }
        if (isForwardOnly()) {
          m_error.setRuntimeError(*this, ERR_RESULTSET_FORWARD_ONLY);
          return VELQOR_NOT_OK;
        }
        // An earlier fill left the chunk on later rows: fetch the row set's start again.
        const VELQOR_Retcode back = executeFetchAbsolute(m_currentRowPosition);
        if (!isSuccess(back)) {
          return back;
        }
      }
      // Sent before the conversion, so the server can work on the next chunk meanwhile.
      VELQOR_Retcode rc = initiatePrefetch();
      if (rc != VELQOR_OK) {
        return rc;
      }
      std::uint32_t filled = 0;
      // Takes what the chunk has: for a row set of 100 and 60 rows left this fills 60, and the
      // loop below gets the other 40.
      rc = fillRowsWithData(1, std::int32_t(std::min<std::int64_t>(size, m_chunk->getRemainingRows())), filled);
      m_fetchedRowCount = filled;
      if (!isGoodRetcode(rc)) {
        // Rows that were not delivered are marked, so that the application does not read old
        // buffer contents as data.
        if (filled < size) {
          (void)setRemainingRowStatusCodes(VELQOR_NOT_OK);
        }
        return rc;
      }
      if (filled == 0) {
        m_error.setRuntimeError(*this, ERR_ROW_NOT_FOUND);
        return VELQOR_NO_DATA_FOUND;
      }
      merged = rc;
    }
    // Each round brings in the chunk with the next row and fills what it has, until the row set is
    // full or the result ends.
    while (m_fetchedRowCount < size) {
      const std::int64_t p = m_currentRowPosition;
      const std::int64_t f = m_fetchedRowCount;
      // No more rows to expect: from row 1 with 60 done, a known total of 60 is below 61 and a
      // limit of 60 is exceeded. Counted from the end, -5 plus 5 reaches 0.
      if ((!onNextRow && m_chunk->isLast()) || (p > 0 && isRowsInResultSetKnown() && m_rowsInResultSet < p + f) ||
          (p > 0 && m_maxRows != 0 && p + f > m_maxRows) || (p < 0 && p + f >= 0)) {
        break;
      }
      // What the rows before this step gave, for a fill that goes on after a failure.
      const FillResume before{std::uint32_t(f), merged, m_bindings.getGeneration(), size};
      VELQOR_Retcode move = VELQOR_OK;
      if (onNextRow) {
        onNextRow = false;
      } else if (isForwardOnly()) {
        // m_moveRows is 0 here, so the step is the row set size; a chunk with fewer rows left than
        // that is replaced by the next one.
        move = executeFetchNext();
      } else {
        // The row set stays where it starts even when the result ends early.
        move = executeFetchAbsolute(p + f);
        if (move == VELQOR_NO_DATA_FOUND) {
          // executeFetchAbsolute() may have moved the state off the row, but the row set that was
          // partly filled is still the current one.
          m_positionstate = OnRow;
        }
      }
      if (move == VELQOR_NOT_OK) {
        merged = mergeRetcode(merged, VELQOR_NOT_OK);
        // Saves the state from before this step, so a later call repeats exactly the rows that
        // failed.
        keepForResume(before);
        break;
      }
      if (move == VELQOR_NO_DATA_FOUND) {
        // Reaching the end inside a row set is normal, so its message is dropped, unless an
        // earlier step left a warning that has to stay.
        if (merged == VELQOR_OK) {
          m_error.clear();
        }
        break;
      }
      merged = mergeRetcode(merged, move);
      if (!m_chunk) {
        break;
      }
      std::uint32_t more = 0;
      const std::int64_t missing = std::int64_t(size) - f;
      const VELQOR_Retcode rc =
          fillRowsWithData(f + 1, std::int32_t(std::min(missing, m_chunk->getRemainingRows())), more);
      merged = mergeRetcode(merged, rc);
      m_fetchedRowCount += more;
      if (!isGoodRetcode(merged)) {
        keepForResume(before);
        break;
      }
    }
    // A short row set: the unused places say no data after a normal end and not OK after a
    // failure.
    if (m_fetchedRowCount < size) {
      (void)setRemainingRowStatusCodes(isGoodRetcode(merged) ? VELQOR_NO_DATA_FOUND : VELQOR_NOT_OK);
    }
    return merged;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

void ResultSet::keepForResume(const FillResume& before) noexcept {
  // Only where the chunk of the row set's first row is gone: elsewhere the fill starts again.
  if (isForwardOnly() && before.rows > 0 && m_chunk && !m_chunk->containsRow(m_currentRowPosition)) {
    m_resume = before;
  }
}

// --- single values --------------------------------------------------------------------

VELQOR_Retcode ResultSet::getCurrentData(HeapResultSetPart*& part, Error& error) {
  // The part is set only when OK is returned. It belongs to the chunk and ends with it, so the
  // pointer must not be kept across a fetch.
  if (m_positionstate == AfterLast) {
    error.setRuntimeError(*this, ERR_RESULTSET_AFTER_LAST);
    return VELQOR_NOT_OK;
  }
  if (m_positionstate == BeforeFirst) {
    error.setRuntimeError(*this, ERR_RESULTSET_BEFORE_FIRST);
    return VELQOR_NOT_OK;
  }
  if (!m_chunk) {
    return VELQOR_NO_DATA_FOUND;
  }
  part = &m_chunk->getData();
  return VELQOR_OK;
}

Conversion::Translator* ResultSet::getColumnTranslator(int column) const noexcept {
  // Columns count from 1; 0, negative numbers and a closed result give null.
  return m_fetchInfo && column > 0 ? m_fetchInfo->getColumnTranslator(static_cast<unsigned long>(column)) : nullptr;
}

const ResultConversionSettings& ResultSet::getConversionSettings() const { return m_host.getConversionSettings(); }

std::int64_t ResultSet::getDefaultRow() const noexcept {
  // The row the chunk stands on, or the start of the row set when there is no chunk.
  return m_chunk ? m_chunk->getStartRow() + m_chunk->getCurrentIndex() : m_currentRowPosition;
}

VELQOR_Retcode ResultSet::readAndConvertValue(int column, Communication::Protocol::DataTypeCodeEnum typeCode,
                                              Conversion::DatabaseValue& value, std::int64_t& readOffset,
                                              VELQOR_HostType hostType, Conversion::HostValue& host,
                                              const Conversion::ConversionOptions& options, Error& error,
                                              Conversion::Translator* encrypted) {
  if (m_positionstate == BeforeFirst) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_BEFORE_FIRST);
    return VELQOR_NOT_OK;
  }
  if (m_positionstate == AfterLast) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_AFTER_LAST);
    return VELQOR_NOT_OK;
  }
  if (!m_chunk || !m_chunk->hasData()) {
    error.setRuntimeError(*this, ERR_INTERNAL_ERROR, "Unknown chunk type");
    return VELQOR_NOT_OK;
  }
  m_recordFormat = 1;
  HeapResultSetPart* part = nullptr;
  VELQOR_Retcode rc = getCurrentData(part, error);
  if (rc != VELQOR_OK) {
    return rc;
  }
  // A fill may have left the data's row walk on another row of the row set.
  bool protocolError = false;
  // A move by 0 puts the data back on the chunk's current row without changing the position.
  if (!m_chunk->doMove(0, protocolError)) {
    error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  // A translator may be passed for a column that is not encrypted; the normal path below then
  // applies.
  if (encrypted != nullptr && encrypted->dataIsEncrypted()) {
    return readAndConvertEncryptedValue(*part, unsigned(column < 0 ? 0 : column), *encrypted, value, readOffset,
                                        hostType, host, options, error, tracer());
  }
  // Qualified, because inside the class the plain name finds this method and not the free
  // function.
  return VELQOR::readAndConvertValue(*part, unsigned(column < 0 ? 0 : column), typeCode, value, readOffset, hostType,
                                     host, options, error, tracer());
}

}  // namespace VELQOR
