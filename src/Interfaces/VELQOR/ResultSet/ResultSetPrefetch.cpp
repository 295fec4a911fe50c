/*
 * Runs a single read-ahead fetch through its stages: armed at a row position, sent, then received
 * either straight into the caller's packet or into a cache. sendPrefetchRequest registers the
 * object with the host, so that the connection can have the reply collected through
 * receiveAndCachePrefetchReply before other traffic. getPrefetchReply later hands out whichever is
 * there: the outstanding reply, the cached one or the cached error. A new request is refused until
 * that has been fetched or discarded.
 */
#include "Interfaces/VELQOR/ResultSet/ResultSetPrefetch.hpp"

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"

namespace VELQOR {

namespace {

constexpr std::uint32_t FetchExecutionFlags = 0x0042;

// Null means SQL tracing is off or there is no tracer, so callers test the stream before they
// format anything.
Tracer::ostream* sqlStream(Tracer* tracer) {
  if (tracer == nullptr || !TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)) {
    return nullptr;
  }
  return tracer->getStream();
}

// The method trace at its full level: the lines about the prefetch held.
Tracer::ostream* fullMethodStream(Tracer* tracer) {
  if (tracer == nullptr ||
      !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::MethodCall, Trace::DebugLevel)) {
    return nullptr;
  }
  return tracer->getStream();
}

}  // namespace

// Whether prefetching is possible is settled once, here. A null fetchInfo leaves it disabled, and
// sendPrefetchRequest uses fetchInfo without a test, so callers must respect isEnabled.
ResultSetPrefetch::ResultSetPrefetch(ResultSetHost& host, FetchInfo* fetchInfo, std::int32_t resultSetType,
                                     mion::allocator& allocator)
    : m_host(host), m_allocator(allocator), m_fetchInfo(fetchInfo), m_prefetchError(allocator) {
  m_enabled = resultSetType == FetchChunk::ForwardOnly && fetchInfo != nullptr && host.isPrefetchEnabled() &&
              !fetchInfo->hasLOBColumn();
}

// Arms the trigger at the middle of the chunk: start row 101 with 100 rows gives 151, while a
// chunk of 49 rows gives Never. When prefetching is disabled or the chunk is null, the earlier
// position stays.
void ResultSetPrefetch::setNextPosToPrefetch(const FetchChunk* chunk) {
  if (!m_enabled || chunk == nullptr) {
    return;
  }
  m_nextPosToPrefetch =
      chunk->getRowCount() < MinimumChunkRows ? Never : chunk->getStartRow() + chunk->getRowCount() / 2;
}

VELQOR_Retcode ResultSetPrefetch::sendPrefetchRequest(std::int64_t size, Error& error) {
  Tracer* tracer = m_host.getRuntimeItem().tracer;
  if (auto* os = sqlStream(tracer)) {
    *os << "\n::PREFETCH SEND " << m_fetchInfo->getResultSetID() << " " << currenttime << "\n";
  }
  // A second request would mix up two replies, as there is room for one only. A cached reply or
  // error blocks the send as much as an outstanding request does.
  if (holdsAnything()) {
    error.setRuntimeError(tracer, ERR_INTERNAL_ERROR, "cannot send prefetch when a prefetch is already outstanding");
    return VELQOR_NOT_OK;
  }
  // Disarmed before sending, so a failed send isn't repeated for every further row;
  // setNextPosToPrefetch arms it again.
  m_nextPosToPrefetch = Never;
  const VELQOR_Retcode rc = m_fetchInfo->sendPrefetchNext(size);
  if (rc != VELQOR_OK) {
    error.assign(m_fetchInfo->m_error);
    return rc;
  }
  // Set and registered only after a successful send, otherwise the connection would wait for a
  // reply that never comes.
  m_outstanding = true;
  m_host.setOutstandingPrefetch(this);
  return VELQOR_OK;
}

VELQOR_Retcode ResultSetPrefetch::receivePrefetchReply(ReplyPacket& reply, Error& error, bool clearConnection) {
  // While sqlareceive runs, m_outstanding is still true. This flag keeps a nested
  // receiveAndCachePrefetchReplyNoError from reading the same reply twice.
  m_receiving = true;
  Tracer* tracer = m_host.getRuntimeItem().tracer;
  if (auto* os = sqlStream(tracer)) {
    *os << "\n::PREFETCH RECEIVE " << m_fetchInfo->getResultSetID() << " " << currenttime << "\n";
  }
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  if (m_outstanding) {
    rc = m_host.sqlareceive(m_fetchInfo->getResultSetID().getConnectionID(), reply, FetchExecutionFlags,
                            Communication::Protocol::MessageTypeEnum::FetchNext, error);
    // Cleared even when receiving failed: the request counts as used up and is not received again.
    m_outstanding = false;
    if (clearConnection) {
      m_host.setOutstandingPrefetch(nullptr);
    }
    // An OK return code with a filled error object is turned into a failure, so callers can rely
    // on the code alone.
    if (rc == VELQOR_OK && error) {
      rc = VELQOR_NOT_OK;
    }
  } else {
    error.setRuntimeError(tracer, ERR_INTERNAL_ERROR, "receive prefetch reply with no prefetch outstanding");
  }
  m_receiving = false;
  return rc;
}

// A failed receive is not reported here, since the connection's own request is not to blame: the
// error waits in m_prefetchError for getPrefetchReply. Only a cancellation, with clearConnection
// set, is also passed to the caller at once.
VELQOR_Retcode ResultSetPrefetch::receiveAndCachePrefetchReply(Error& error, bool clearConnection) {
  if (m_outstanding) {
    m_cachedRetcode = receivePrefetchReply(m_cachedReply, m_prefetchError, clearConnection);
    if (m_cachedRetcode != VELQOR_OK && m_cachedRetcode != VELQOR_SUCCESS_WITH_INFO) {
      m_cachedReply.release();
    }
  } else if (clearConnection) {
    m_host.setOutstandingPrefetch(nullptr);
  }
  if (clearConnection && m_prefetchError.isCancelled()) {
    Tracer* tracer = m_host.getRuntimeItem().tracer;
    if (auto* os = sqlStream(tracer)) {
      *os << "THE PREFETCH REQUEST WAS CANCELLED ";
      m_prefetchError.sqltrace(*os);
      *os << "\n";
    }
    error.add(m_prefetchError);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Leaves the host's registration in place; the next call with clearConnection set finds nothing
// outstanding and just removes it. The scratch error stays empty, as failures go to
// m_prefetchError.
void ResultSetPrefetch::receiveAndCachePrefetchReplyNoError() {
  if (m_receiving) {
    return;
  }
  Error scratch(m_allocator);
  (void)receiveAndCachePrefetchReply(scratch, false);
}

VELQOR_Retcode ResultSetPrefetch::getPrefetchReply(ReplyPacket& reply, Error& error) {
  if (m_outstanding) {
    return receivePrefetchReply(reply, error, true);
  }
  Tracer* tracer = m_host.getRuntimeItem().tracer;
  // Tested before the error because a reply received with warnings has both, and the two are
  // handed out together with the saved return code.
  if (!m_cachedReply.isEmpty()) {
    if (auto* os = fullMethodStream(tracer)) *os << "GETTING CACHED PREFETCH REPLY\n";
    m_cachedReply.movePacketMemoryTo(reply);
    error.assign(m_prefetchError);
    m_prefetchError.clear();
    return m_cachedRetcode;
  }
  if (m_prefetchError) {
    if (auto* os = fullMethodStream(tracer)) {
      *os << "GETTING CACHED PREFETCH REPLY ERROR ";
      m_prefetchError.sqltrace(*os);
      *os << "\n";
    }
    error.assign(m_prefetchError);
    m_prefetchError.clear();
    return VELQOR_NOT_OK;
  }
  error.setRuntimeError(tracer, ERR_INTERNAL_ERROR, "get prefetch reply with no prefetch outstanding");
  return VELQOR_NOT_OK;
}

// Takes the packet memory from the caller. From then on holdsAnything is true, so no new prefetch
// can be sent until the reply is taken or discarded.
void ResultSetPrefetch::keepReply(ReplyPacket& reply, VELQOR_Retcode rc) noexcept {
  reply.movePacketMemoryTo(m_cachedReply);
  m_cachedRetcode = rc;
}

void ResultSetPrefetch::discardPrefetchReply() {
  // An outstanding reply must still be read off the connection before it can be dropped;
  // getPrefetchReply also removes the registration. Its result and error are ignored.
  if (m_outstanding) {
    ReplyPacket scratch;
    Error error(m_allocator);
    (void)getPrefetchReply(scratch, error);
  }
  Tracer* tracer = m_host.getRuntimeItem().tracer;
  if (auto* os = fullMethodStream(tracer)) {
    if (!m_cachedReply.isEmpty()) *os << "RELEASING CACHED PREFETCH REPLY\n";
    if (m_prefetchError) *os << "CLEARING CACHED PREFETCH REPLY ERROR\n";
  }
  m_cachedReply.release();
  m_prefetchError.clear();
}

}  // namespace VELQOR
