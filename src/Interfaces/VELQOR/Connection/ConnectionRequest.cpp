// The request cycle of the logical connection: packet buffers, send, receive
// and the fixed order in which a reply is applied to the connection.

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/PacketTrace.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/PendingPrefetch.hpp"
#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/ReplySegment.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

using namespace Communication::Protocol;

namespace {

constexpr unsigned PacketHeaderSize = 32;
constexpr std::uint64_t DefaultPacketSizeLimit = 2147483647;

// The global flag first: with tracing off each test of the cycle is one load.
Ostream* streamAt(Tracer* tracer, Trace::Type type, int level) {
  if (!g_isAnyTracingEnabled.load(std::memory_order_relaxed) || tracer == nullptr ||
      !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), type, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

Ostream* packetStream(Tracer* tracer) { return streamAt(tracer, Trace::Packet, Trace::Info); }
Ostream* sqlStream(Tracer* tracer) { return streamAt(tracer, Trace::Sql, Trace::Info); }

// A kept buffer holds its capacity in its first bytes while it waits: the
// standard size may change between its return and its next loan.
void markKeptCapacity(void* buffer, std::uint64_t capacity) noexcept {
  std::memcpy(buffer, &capacity, sizeof capacity);
}
// The requests that run a statement on the server, or commit what ran.
bool runsStatement(MessageTypeEnum type) noexcept {
  return type == MessageTypeEnum::Execute || type == MessageTypeEnum::ExecuteDirect ||
         type == MessageTypeEnum::PrepareAndExecute || type == MessageTypeEnum::ExecuteItab ||
         type == MessageTypeEnum::Commit || type == MessageTypeEnum::XACommit || type == MessageTypeEnum::XopenXACommit;
}
// What goes on while an open branch's session is lost: a reconnect's own
// requests, drops and closes of server objects (they never reconnect), and
// the X/Open calls, which end the branch.
bool passesLostBranch(const RequestPacket& request, const Connection::ExecutionFlags& flags, bool internal) noexcept {
  if (internal || flags.has(Connection::ExecutionFlags::noReconnect)) return true;
  bool commit = false;
  const MessageTypeEnum type = request.firstMessageType(commit);
  return type >= MessageTypeEnum::XopenXAStart && type <= MessageTypeEnum::XopenXAForget;
}
std::uint64_t keptCapacity(const void* buffer) noexcept {
  std::uint64_t capacity = 0;
  std::memcpy(&capacity, buffer, sizeof capacity);
  return capacity;
}

// A transfer refused without a runtime error (a session inherited across a fork).
void markNotConnected(Runtime::Error& runtimeError) {
  const mion::error_code& definition = VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED();
  runtimeError.code = definition.value();
  std::snprintf(runtimeError.message, sizeof runtimeError.message, "%s", definition.message());
}

}  // namespace

std::uint64_t Connection::getStandardPacketSize() const {
  const auto& connections = m_physicalConnections.connections();
  return connections.empty() ? PhysicalConnection::MinimumPacketSize : connections.begin()->second->packetSize;
}

VELQOR_Retcode Connection::getRequestPacket(RequestPacket& packet, Error& error, std::uint32_t size) {
  // Limit and standard size both from the first session, found once.
  const auto& connections = m_physicalConnections.connections();
  const PhysicalConnection* first = connections.empty() ? nullptr : connections.begin()->second.get();
  if (size != 0 && size > (first == nullptr ? DefaultPacketSizeLimit : std::uint64_t(first->packetSizeLimit))) {
    packet.destroy(true);
    error.setRuntimeError(*this, ERR_REQUEST_PACKET_TOO_LARGE);
    return VELQOR_NOT_OK;
  }
  const std::uint64_t standard = first == nullptr ? PhysicalConnection::MinimumPacketSize : first->packetSize;
  std::uint64_t bytes = size == 0 ? standard : size;
  void* buffer = nullptr;
  if (bytes == standard) {
    // Usually the one kept at this very size; anything else out of line.
    buffer = m_packetBuffer.exchange(nullptr);
    if (buffer == nullptr || keptCapacity(buffer) != bytes) buffer = takeKeptPacket_(buffer, bytes);
  } else if (bytes > standard) {
    // A long SQL text, say: as a request that grows, one the process keeps.
    std::uint64_t capacity = 0;
    buffer = lendLargePacket(bytes, first == nullptr ? DefaultPacketSizeLimit : first->packetSizeLimit, capacity);
    if (buffer != nullptr) bytes = capacity;
  }
  if (buffer == nullptr) {
    buffer = allocator->allocateNoThrow(static_cast<unsigned long>(bytes));
    if (buffer == nullptr) {
      packet.destroy(true);
      error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
  }
  // Every buffer comes back through releasePacket, which keeps one of the
  // standard size (and a few spares), gives larger ones to the process's
  // store and frees the rest with this allocator.
  packet.lendFrom(*this, buffer, static_cast<unsigned long>(bytes));
  return VELQOR_OK;
}

void Connection::releasePacket(void* buffer, std::uint64_t size) {
  if (buffer == nullptr) return;
  const std::uint64_t standard = getStandardPacketSize();
  if (size == standard && size >= sizeof(std::uint64_t)) {
    markKeptCapacity(buffer, size);
    buffer = m_packetBuffer.exchange(buffer);
    // One kept before the standard size changed is freed, not kept on.
    if (buffer != nullptr && keptCapacity(buffer) == size) buffer = keepSparePacket_(buffer, size);
  } else if (size > standard) {
    // Kept for whichever connection needs its size next, or freed.
    LargePacketStore::process().give(buffer, size, *allocator);
    return;
  }
  if (buffer != nullptr) allocator->deallocate(buffer);
}

void* Connection::lendLargePacket(std::uint64_t bytes, std::uint64_t limit, std::uint64_t& capacity) noexcept {
  // Its pages are in memory already.
  if (void* kept = LargePacketStore::process().take(bytes, limit, capacity, *allocator)) return kept;
  // Room for what the next request of the row adds (the statement context
  // the reply brought, a longer sequence info), so that it takes this one.
  std::uint64_t size = (bytes + LargePacketHeadroom + LargePacketHeadroom - 1) & ~(LargePacketHeadroom - 1);
  if (size > limit) size = limit & ~std::uint64_t(7);
  if (size < bytes) size = bytes;
  void* buffer = allocator->allocateNoThrow(static_cast<unsigned long>(size));
  capacity = buffer != nullptr ? size : 0;
  return buffer;
}

void* Connection::takeKeptPacket_(void* buffer, std::uint64_t bytes) noexcept {
  if (buffer == nullptr) buffer = takeSparePacket_();
  // A buffer kept at another standard size (the logon's, made before the
  // session's packet size was known) is lent only for what it holds.
  while (buffer != nullptr && keptCapacity(buffer) != bytes) {
    allocator->deallocate(buffer);
    buffer = takeSparePacket_();
  }
  return buffer;
}

std::uint64_t Connection::keptPacketBytes(std::size_t& buffers) const noexcept {
  std::uint64_t bytes = 0;
  buffers = 0;
  const auto count = [&](const std::atomic<void*>& slot) {
    if (const void* buffer = slot.load()) {
      bytes += keptCapacity(buffer);
      ++buffers;
    }
  };
  count(m_packetBuffer);
  for (const std::atomic<void*>& spare : m_sparePacketBuffers) count(spare);
  return bytes;
}

void* Connection::takeSparePacket_() noexcept {
  for (std::atomic<void*>& spare : m_sparePacketBuffers) {
    if (spare.load(std::memory_order_relaxed) == nullptr) continue;
    if (void* buffer = spare.exchange(nullptr)) return buffer;
  }
  return nullptr;
}

void* Connection::keepSparePacket_(void* buffer, std::uint64_t size) noexcept {
  const std::uint64_t room = size == 0 ? 0 : SparePacketBytes / size;
  for (std::size_t i = 0; i < m_sparePacketBuffers.size() && i < room; ++i) {
    void* empty = nullptr;
    if (m_sparePacketBuffers[i].compare_exchange_strong(empty, buffer)) return nullptr;
  }
  return buffer;
}

// Inline, forced: the two request cycles of this file are its only callers.
[[gnu::always_inline]] inline mion::shared_ptr<PhysicalConnection> Connection::getPhysicalConnectionFromConnectionID(
    int& id) {
  // Mostly the entry the request's start found.
  if (id != 0) {
    const mion::shared_ptr<PhysicalConnection>* entry = m_physicalConnections.findEntry(id);
    if (entry != nullptr && *entry && (*entry)->isConnected()) return *entry;
    return mion::shared_ptr<PhysicalConnection>();
  }
  id = getPrimaryConnection();
  const mion::shared_ptr<PhysicalConnection>* entry = m_physicalConnections.findEntry(id);
  m_reconnectFailed = false;
  if (entry != nullptr && *entry && (*entry)->isConnected()) return *entry;
  if (m_reconnectEnabled) {
    if (reconnect(id) == VELQOR_OK) {
      entry = m_physicalConnections.findEntry(id);
      if (entry != nullptr) return *entry;
    } else {
      m_reconnectFailed = true;
    }
  }
  return mion::shared_ptr<PhysicalConnection>();
}

void Connection::reportNotConnected_(Error& error) {
  if (m_reconnectFailed && m_error.getErrorCount() != 0) {
    if (&error != &m_error) error.assign(m_error);
    return;
  }
  error.clear();
  error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
}

// The old reference is released outside the spin lock: the last reference
// to a session closes it. Inline, as clearExecutingConnection: this file
// holds every caller.
//
// The session's transport drops an abort left from before (one that came
// after an earlier call or request had ended) before abort can find the
// session here; an abort of this call that came meanwhile is given again.
inline void Connection::setExecutingConnection(const mion::shared_ptr<PhysicalConnection>& physicalConnection) {
  if (physicalConnection) physicalConnection->resetAbort();
  m_executingLock.lock();
  mion::shared_ptr<PhysicalConnection> previous(std::move(m_executingConnection));
  m_executingConnection = physicalConnection;
  const bool aborted = callAborted_() || m_connectAborted;
  m_executingLock.unlock();
  if (!physicalConnection) return;
  physicalConnection->setRequestOutstanding(true);
  if (aborted) physicalConnection->abort();
}

inline void Connection::clearExecutingConnection() {
  m_executingLock.lock();
  // Moved out: no count taken and given back under the lock.
  mion::shared_ptr<PhysicalConnection> executing(std::move(m_executingConnection));
  m_executingLock.unlock();
  if (!executing) return;
  executing->setRequestOutstanding(false);
  // An abort that came too late for this request is not left for the
  // heartbeat's sends; one of the call's is given again at its next request.
  executing->resetAbort();
}

mion::shared_ptr<PhysicalConnection> Connection::getExecutingConnection() {
  m_executingLock.lock();
  mion::shared_ptr<PhysicalConnection> executing = m_executingConnection;
  m_executingLock.unlock();
  return executing;
}

namespace {

// The transport's time-out text speaks of the connect; on a session that
// stands nothing was connecting: the reply did not come. The code stays.
constexpr std::int32_t ReceiveTimeoutCode = 89009;

void explainReceiveTimeout(Runtime::Error& runtimeError, unsigned int timeout) noexcept {
  std::snprintf(runtimeError.message, sizeof runtimeError.message,
                "Reply timeout (%u ms): the reply to the request did not come within COMMUNICATIONTIMEOUT", timeout);
}

}  // namespace

void Connection::recordCommError_(const Runtime::Error& runtimeError, const char* where, const PhysicalConnection* pc) {
  m_lastCommErrorTime = internal::currentTimeStamp();
  char code[24];
  std::snprintf(code, sizeof code, "%" PRId32, runtimeError.code);
  m_lastCommError.assign(code);
  m_lastCommError.append(" : ");
  m_lastCommError.append(runtimeError.message, strnlen(runtimeError.message, sizeof runtimeError.message));
  if (Ostream* os = sqlStream(tracer)) {
    *os << "::COMMUNICATION ERROR - " << where << " - " << m_lastCommError.c_str() << " - " << m_lastCommErrorTime
        << " [" << static_cast<const void*>(pc) << "]";
    mion::endl(*os);
  }
}

void Connection::takeServerErrorAsRuntimeError_(Runtime::Error& runtimeError, const Error& error) noexcept {
  if (runtimeError.code != 0) return;
  runtimeError.code = error.getErrorCount() == 0 ? 0 : error.getErrorCode();
  const char* text = error.getErrorCount() == 0 ? "" : error.getErrorText();
  const std::size_t length = std::strlen(text);
  if (length >= sizeof runtimeError.message) {
    std::memcpy(runtimeError.message, text, 2044);
    std::memcpy(runtimeError.message + 2044, "...", 4);
  } else {
    std::memcpy(runtimeError.message, text, length + 1);
  }
}

VELQOR_Retcode Connection::sqlaexecute(int connectionId, RequestPacket& request, ReplyPacket& reply,
                                       const ExecutionFlags& flags, Error& error, bool ignoreReconnecting,
                                       bool allowSecondaryFallback) {
  // Nothing the application runs until the end of a branch whose session was
  // lost runs anywhere, on no session connected again.
  if (isBranchLost() && !passesLostBranch(request, flags, ignoreReconnecting || m_reconnecting)) {
    return failInLostBranch(error);
  }
  // Keeps the session alive while its reply is processed, even when the
  // processing removes it from the set.
  const mion::shared_ptr<PhysicalConnection> pc = getPhysicalConnectionFromConnectionID(connectionId);
  if (!pc) {
    reportNotConnected_(error);
    return VELQOR_NOT_OK;
  }
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::sqlaexecute");
  error.clear();
  bool autocommit = false;
  const MessageTypeEnum messageType = request.firstMessageType(autocommit);

  Runtime::Error runtimeError;
  void* buffer = nullptr;
  unsigned long capacity = 0;
  bool sent = false;
  bool receiveFailed = false;
  unsigned long replyLength = 0;
  {
    // The receive waits under the session's mutex anyway; the send before it
    // goes under the same hold, so the heartbeat finds it taken in between too.
    const PhysicalConnection::Lock exchange = pc->lockExchange();
    sent = doSend_(pc, request, error, runtimeError, ignoreReconnecting, buffer, capacity, true);
    replyLength = capacity;
    if (sent) receiveFailed = !doReceive_(*pc, buffer, replyLength, runtimeError, true);
  }
  if (!sent && error.getErrorCount() != 0) {
    clearExecutingConnection();
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (flags.has(ExecutionFlags::setLastExecuteConnection)) {
    m_lastExecuteConnectionId = pc->clientConnectionId;
  }
  clearExecutingConnection();
  // Sent whole, the server may have run it, also where its reply then finds no
  // memory: a failure from here on says nothing of what the statement did.
  if (sent && runsStatement(messageType)) noteStatementReply();
  if (sent && !receiveFailed) {
    return trace_return_1(doProcessReply_(*pc, request, reply, capacity, buffer, replyLength, flags, messageType,
                                          autocommit, runtimeError, error),
                          frame);
  }

  const int id = pc->clientConnectionId;
  if (flags.has(ExecutionFlags::forceRouted)) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "Force routed connection to the secondary lost -"
          << " SEND/RECV ERROR    : " << (receiveFailed ? "RECV" : "SEND");
      mion::endl(*os);
    }
    error.setRuntimeError(*this, ERR_FORCE_ROUTING_COMMUNICATION);
    closeAllHintRouted_();
  } else if (flags.has(ExecutionFlags::hintRouted) && pc->m_hintRouted) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "Hint based routed connection to the secondary lost, attempting fallback to the primary -";
      mion::endl(*os);
    }
    error.setRuntimeError(*this, ERR_HINT_ROUTING_FAILED);
    closeAllHintRouted_();
  } else if (allowSecondaryFallback && isSecondarySessionFallbackPossible(id, messageType, receiveFailed, flags) &&
             m_physicalConnections.m_anchorConnectionId != 0 && id != m_physicalConnections.m_anchorConnectionId) {
    m_counters[VELQOR_SECONDARYFALLBACK] += 1;
    if (Ostream* os = sqlStream(tracer)) {
      *os << "Secondary connection appears dead, attempting fallback to the primary/anchor -";
      mion::endl(*os);
    }
    error.setRuntimeError(*this, ERR_NON_ANCHOR_CONNECTION_DROPPED);
    removePhysicalConnection_(id);
  } else {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "::COMMUNICATION ERROR - sqlaexecute - " << m_lastCommErrorTime << " [" << static_cast<const void*>(this)
          << "]";
      mion::endl(*os);
      *os << "  CONNECTION CLOSING : " << m_closing;
      mion::endl(*os);
      *os << "  RECONNECT ALLOWED  : " << !flags.has(ExecutionFlags::noReconnect);
      mion::endl(*os);
    }
    handleCommErrors("SQLAEXECUTE", id, runtimeError, error, flags, receiveFailed, false);
  }
  if (&error != &m_error) m_error.assign(error);
  return trace_return_1(VELQOR_NOT_OK, frame);
}

// Inline, forced: the two request cycles of this file are its only callers.
[[gnu::always_inline]] inline bool Connection::doSend_(const mion::shared_ptr<PhysicalConnection>& physicalConnection,
                                                       RequestPacket& request, Error& error,
                                                       Runtime::Error& runtimeError, bool ignoreReconnecting,
                                                       void*& buffer, unsigned long& capacity, bool held) {
  if (!physicalConnection || (m_reconnecting && !ignoreReconnecting)) {
    error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return false;
  }
  if (m_pendingPrefetch != nullptr) {
    const VELQOR_Retcode rc = m_pendingPrefetch->receiveAndCachePrefetchReply(error);
    if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) {
      if (error.getErrorCount() == 0) error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
      return false;
    }
    error.clear();
  }
  PhysicalConnection& pc = *physicalConnection;
  if (request.isEmpty()) {
    error.setRuntimeError(*this, ERR_INVALID_REQUEST_PACKET);
    return false;
  }
  request.stampSession(pc.sessionId, pc.m_packetCount++);
  if (updateStatementContextInRequest(request, error) != VELQOR_OK) {
    if (error.getErrorCount() == 0) error.addMemoryAllocationFailed(1);
    return false;
  }
  if (Ostream* os = packetStream(tracer)) {
    pc.sqlTrace(*os);
    *os << "CONNECTION OBJECT : [" << static_cast<const void*>(this) << "]";
    mion::endl(*os);
    *os << "CONNECTION ID: " << pc.serverConnectionId;
    mion::endl(*os);
    *os << static_cast<const Communication::Protocol::RequestPacket&>(request);
    mion::endl(*os);
  }
  buffer = request.getRawPacket();
  unsigned long bytes = 0;
  request.sizes(capacity, bytes);
  setExecutingConnection(physicalConnection);
  request.storeProfile(pc.m_lastSendDuration, pc.m_lastReceiveDuration);
  m_counters[VELQOR_SENDSIZE] += bytes;
  unsigned long long wireBytes = 0;
  const bool sent = held ? pc.requestHeld(buffer, bytes, wireBytes, runtimeError)
                         : pc.request(buffer, bytes, wireBytes, runtimeError);
  m_counters[VELQOR_WIRESENDSIZE] += wireBytes;
  if (sent) {
    m_counters[VELQOR_SENDCOUNT] += 1;
    if (Ostream* os = packetStream(tracer)) {
      *os << "SEND TIME: " << pc.m_lastSendDuration << " USEC, MESSAGE: " << request.getFirstSegment().getMessageType();
      mion::endl(*os);
    }
    return true;
  }
  if (runtimeError.code == 0) markNotConnected(runtimeError);
  recordCommError_(runtimeError, "doSend", &pc);
  return false;
}

// Inline, forced: the two request cycles of this file are its only callers.
[[gnu::always_inline]] inline bool Connection::doReceive_(PhysicalConnection& physicalConnection, void*& buffer,
                                                          unsigned long& length, Runtime::Error& runtimeError,
                                                          bool held) {
  void* const requestBuffer = buffer;
  m_receiving = true;
  unsigned long long wireBytes = 0;
  const bool received = held ? physicalConnection.receiveHeld(&buffer, length, wireBytes, *allocator, runtimeError)
                             : physicalConnection.receive(&buffer, length, wireBytes, *allocator, runtimeError);
  m_receiving = false;
  m_counters[VELQOR_WIRERECEIVESIZE] += wireBytes;
  m_counters[VELQOR_RECEIVESIZE] += received ? length : 0;
  if (received) m_counters[VELQOR_RECEIVECOUNT] += 1;
  if (Ostream* os = packetStream(tracer)) {
    *os << "RECV TIME: " << physicalConnection.m_lastReceiveDuration << " USEC";
    mion::endl(*os);
  }
  if (!received) {
    // A larger buffer the transport took for a reply it could not finish.
    if (buffer != requestBuffer && buffer != nullptr) allocator->deallocate(buffer);
    buffer = requestBuffer;
    if (runtimeError.code == 0) markNotConnected(runtimeError);
    if (runtimeError.code == ReceiveTimeoutCode) {
      explainReceiveTimeout(runtimeError, physicalConnection.getCommunicationTimeout());
    }
    recordCommError_(runtimeError, "doReceive", &physicalConnection);
  }
  return received;
}

// Inline, forced as the send and receive: the two request cycles of this file
// are its only callers, and its call passed eleven arguments once per reply.
[[gnu::always_inline]] inline VELQOR_Retcode Connection::doProcessReply_(
    PhysicalConnection& pc, RequestPacket& request, ReplyPacket& reply, unsigned long requestCapacity,
    void* replyBuffer, unsigned long replyLength, const ExecutionFlags& flags, MessageTypeEnum messageType,
    bool autocommit, Runtime::Error& runtimeError, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::doProcessReply");
  // The secondary site answered: hint-based routing may go there freely again.
  if (pc.m_hintRouted && flags.has(ExecutionFlags::hintRouted) && m_backOffTimer) m_backOffTimer->reset();
  if (!m_statementsToDrop.empty()) {
    mion::vector<StatementID> ids(*allocator);
    ids.swap(m_statementsToDrop);
    dropDeferredStatements_(ids);
  }

  if (replyBuffer == static_cast<void*>(request.getRawPacket())) {
    // The header now holds the reply's sizes: the capacity is the one noted before the receive.
    mion::allocator* owner = request.allocator;
    RequestConnection* lender = nullptr;
    void* buffer = request.surrenderBuffer(lender);
    reply.adopt(buffer, static_cast<std::uint32_t>(requestCapacity), lender != nullptr ? allocator : owner, lender,
                pc.clientConnectionId);
  } else {
    reply.adopt(replyBuffer, static_cast<std::uint32_t>(replyLength), allocator, nullptr, pc.clientConnectionId);
  }

  // One walk over the parts validates them and finds them for every step
  // below and the statement's reading of the reply.
  if (!reply.validateAndIndexParts(static_cast<unsigned>(replyLength))) {
    if (Ostream* os = packetStream(tracer)) {
      *os << "<INVALID REPLY>";
      mion::endl(*os);
      *os << _tracebuffer{reply.getRawPacket(), static_cast<std::size_t>(replyLength)};
      mion::endl(*os);
      *os << "</INVALID REPLY>";
      mion::endl(*os);
    }
    error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (Ostream* os = packetStream(tracer)) {
    *os << static_cast<const Communication::Protocol::ReplyPacket&>(reply);
    mion::endl(*os);
  }
  const Communication::Protocol::ReplySegment first = reply.GetFirstSegment();
  if (first.isEmpty()) {
    error.setRuntimeError(*this, ERR_INVALID_REPLY_PACKET);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  ReplySegment segment(first, *this);
  if (segment.getFunctionCode().get() == FunctionCodeEnum::Connect) {
    closeAllHintRouted_();
  }
  // A step whose part is absent changes nothing; it runs anyway while tracing, for its trace.
  const bool tracing = g_isAnyTracingEnabled.load(std::memory_order_relaxed) && tracer != nullptr;
  const bool errorSegment =
      (tracing || segment.getSegmentKind() == SegmentKindEnum::Error) && segment.getSQLError(error);
  if (tracing || m_ignoreTopology || reply.mayCarry(PartKindEnum::TopologyInformation)) {
    // A bad topology only switches topology off; the request goes on.
    int indexServerCount = 0;
    (void)updateTopology(pc, segment, indexServerCount, &m_dbsid);
  }
  if (tracing || reply.mayCarry(PartKindEnum::SessionVariable)) {
    (void)updateSessionVariableCache(pc, segment, error);  // never fails
  }
  Part contextPart = reply.findPart(PartKindEnum::StatementContext);
  const StatementContextRecords* const contextRecords = reply.statementContextRecords();
  ReplySegment::getStatementContext(m_statementContext, contextPart, contextRecords);
  TransactionFlagPart transactionFlags(reply.findPart(PartKindEnum::TransactionFlags));
  unsigned flagKeys = 0;
  const TransactionAction action = segment.getTransactionAction(
      autocommit, m_nonTransactionalPrepare, m_ddlAutoCommit, flags.has(ExecutionFlags::prepareCommand), messageType,
      error, transactionFlags, m_transactionFlagsReader, &flagKeys);
  // The action above took the DDL autocommit flag (key 3) already; the step
  // repeats it for its trace line.
  if (tracing && !transactionFlags.isEmpty()) {
    updateTransactionFlags(transactionFlags);
  }
  VELQOR_Retcode contextRc = VELQOR_OK;
  if (!contextPart.isEmpty()) {
    contextRc = updateStatementContextFromReply(pc, contextPart, flags, error, contextRecords);
  }
  m_workloadReplayContext.retrieveWorkloadReplayContext(segment, false,
                                                        reply.mayCarry(PartKindEnum::WorkloadReplayContext));
  if (contextRc != VELQOR_OK) {
    return trace_return_1(contextRc, frame);
  }
  if (processImplicitXASession(messageType, pc, error, segment) != VELQOR_OK) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  const int replyConnectionId = reply.getPhysicalConnectionId();
  if (!tracing && action == TA_WRITETRANS && m_transaction.runsWriteTransactionAlone(replyConnectionId)) {
    // Another write in the session's own write transaction: the status update
    // would only confirm it (it has nothing to trace here).
    m_transaction.addToLastExecutedWriteTransaction(replyConnectionId);
    m_transaction.incrementWriteCommandCount();
  } else {
    const VELQOR_Retcode statusRc = updateTransactionStatus(replyConnectionId, action, flags, runtimeError, error);
    if (statusRc != VELQOR_OK) {
      return trace_return_1(statusRc, frame);
    }
    if (m_transaction.isWriteTransactionParticipant(replyConnectionId)) {
      m_transaction.addToLastExecutedWriteTransaction(replyConnectionId);
    }
    if (m_transaction.getState() == Transaction::WRITE_TRANSACTION) {
      m_transaction.incrementWriteCommandCount();
    }
  }
  // The walk for the action noted whether the isolation level (key 2) is there.
  if ((flagKeys >> 2 & 1u) != 0 && transactionFlags.findOption(TransactionFlagEnum(2)) == PI_OK) {
    int level = 0;
    if (transactionFlags.getCurrentInt4(level)) {
      (void)setTransactionIsolation(level, false, false, true);
      if (Ostream* os = sqlStream(tracer)) {
        *os << "::ISOLATION LEVEL " << level;
        mion::endl(*os);
      }
    }
  }

  const bool warning = error.getErrorCount() != 0 && error.getSeverity() == SeverityWarning;
  if (!errorSegment) {
    return trace_return_1(warning ? VELQOR_SUCCESS_WITH_INFO : VELQOR_OK, frame);
  }
  if (error.getErrorCode() == 596) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (error.getSeverity() == SeverityConnectionRelease && !m_closing) {
    // An entry lost for memory (the reply's warning too) reads so as well: a
    // failure of this call, not the end of the session.
    if (error.getCurrentIndex() >= error.getErrorDetails().size()) return trace_return_1(VELQOR_NOT_OK, frame);
    takeServerErrorAsRuntimeError_(runtimeError, error);
    recordCommError_(runtimeError, "sqlaexecute(release)", &pc);
    if (m_transaction.getState() == Transaction::WRITE_TRANSACTION && m_reconnectEnabled) {
      m_lostTransaction.onSessionLost(losesTransaction_(flags), m_lastCommError);
      const LostTransaction::State kept = m_lostTransaction.state();
      (void)close(false, true, false, false, false);
      m_lostTransaction.restore(kept);
    }
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (error.getErrorCode() == 716) {
    if (Ostream* os = sqlStream(tracer)) {
      *os << "STALE PARSEINFO METADATA ERROR RECEIVED";
      mion::endl(*os);
    }
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(warning ? VELQOR_SUCCESS_WITH_INFO : VELQOR_OK, frame);
}

// Inline, forced: doProcessReply_ is its only caller.
[[gnu::always_inline]] inline VELQOR_Retcode Connection::updateStatementContextFromReply(
    PhysicalConnection& pc, Part& part, const ExecutionFlags& flags, Error& error,
    const StatementContextRecords* records) {
  StatementContextRecords found;
  if (records == nullptr) {
    // The records read below, found in one walk: the reply's index does not hold them.
    StatementContextPart context(part);
    found.read(context);
    records = &found;
  }
  // An absent record's time reads as 0.
  pc.m_serverProcessingTime += records->processingTime;
  const OptionKeyIndex::Position* const at = records->at;
  // Most replies carry none of the records below.
  if (at[StatementContextRecords::Schema].option == 0 && at[StatementContextRecords::Flags].option == 0 &&
      (m_reconnectWaitTimeoutSet || at[StatementContextRecords::ReconnectWait].option == 0)) {
    return VELQOR_OK;
  }
  StatementContextPart context(part);
  VELQOR_Retcode rc = VELQOR_OK;
  unsigned schemaLength = 0;
  if (const unsigned char* schema =
          context.moveTo(at[StatementContextRecords::Schema]) ? context.getCurrentString(schemaLength) : nullptr) {
    EncodedString received(*allocator, true);
    received.set(reinterpret_cast<const char*>(schema), schemaLength, VELQOR_StringEncodingType::CESU8);
    if (std::strcmp(received.buffer() != nullptr ? received.buffer() : "",
                    m_currentschema.buffer() != nullptr ? m_currentschema.buffer() : "") != 0) {
      // Names in prepared texts may now resolve to other objects.
      m_parseInfoCache.invalidateAll();
      m_currentschema.set(reinterpret_cast<const char*>(schema), schemaLength, VELQOR_StringEncodingType::CESU8);
      rc = setCurrentSchemaInSessionVariableCache(pc, error);
      if (rc != VELQOR_OK) return rc;
    }
  }
  if (!m_reconnectWaitTimeoutSet) {
    int seconds = 0;
    if (context.moveTo(at[StatementContextRecords::ReconnectWait])) {
      (void)context.getCurrentInt4(seconds);
      if (Ostream* os = sqlStream(tracer)) {
        *os << "RECONNECT WAIT TIMEOUT: " << seconds << " SEC";
        mion::endl(*os);
      }
      m_initialReconnectWaitTimeout = seconds;
      if (seconds == 0) {
        m_sessionRecoverable = false;
      } else {
        m_sessionRecoverable = true;
        m_reconnectWaitTimeout = seconds;
      }
    }
  }
  if (context.moveTo(at[StatementContextRecords::Flags])) {
    unsigned char routing = 0;
    if (context.getCurrentInt1(routing) && (routing & 1) != 0 && pc.m_hintRouted) {
      if (flags.has(ExecutionFlags::forceRouted)) {
        error.setRuntimeError(*this, ERR_FAILBACK_NOT_ALLOWED);
      } else if (flags.has(ExecutionFlags::hintRouted)) {
        error.setRuntimeError(*this, ERR_FALLBACK_TO_PRIMARY);
      } else {
        error.setRuntimeError(*this, ERR_INTERNAL_ERROR, "FallbackRouting flag was set unexpectedly");
      }
      if (&error != &m_error) m_error.assign(error);
      return VELQOR_NOT_OK;
    }
  }
  return rc;
}

VELQOR_Retcode Connection::updateStatementContextInRequest(RequestPacket& request, Error& error) {
  if (request.getStatementContextVersion() == m_statementContext.changeCount) {
    return VELQOR_OK;
  }
  if (request.getNumberOfSegments() < 1) {
    return VELQOR_OK;
  }
  RequestSegment segment = request.getFirstSegment();
  StatementContextPart part(segment.FindPart(PartKind(PartKindEnum::StatementContext)));
  if (part.isEmpty()) {
    if (m_statementContext.length == 0) {
      return VELQOR_OK;
    }
    if (segment.getRemainingBytes() < StatementContextRoom) {
      Part none;
      if (request.resizePacket(segment, none, StatementContextRoom, *this, error) != VELQOR_OK) {
        return VELQOR_NOT_OK;
      }
    }
    if (request.addStatementContextPart(segment, *this, 0, false) == RequestPacket::SegmentFull) {
      error.setRuntimeError(*this, ERR_REQUEST_PACKET_FULL);
      return VELQOR_NOT_OK;
    }
    return VELQOR_OK;
  }
  unsigned length = 0;
  unsigned char* value = part.findSequenceInfo(length);
  if (value != nullptr) {
    if (length == m_statementContext.length) {
      std::memcpy(value, m_statementContext.buffer, length);
      return VELQOR_OK;
    }
    if (m_statementContext.length == 0) {
      (void)part.removeOption(StatementContextEnum(1));
      return VELQOR_OK;
    }
    error.setRuntimeError(*this, ERR_INTERNAL_ERROR, "StatementSequenceInfo in request packet has invalid size");
    return VELQOR_NOT_OK;
  }
  if (m_statementContext.length != 0) {
    error.setRuntimeError(*this, ERR_INTERNAL_ERROR,
                          "request packet has StatementContext and no StatementSequenceInfo but needs "
                          "StatementSequenceInfo");
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

VELQOR_Retcode Connection::sqlasend(int connectionId, RequestPacket& request, const ExecutionFlags& flags,
                                    Error& error) {
  if (isBranchLost() && !passesLostBranch(request, flags, m_reconnecting)) return failInLostBranch(error);
  mion::shared_ptr<PhysicalConnection> pc = getPhysicalConnectionFromConnectionID(connectionId);
  if (!pc) {
    reportNotConnected_(error);
    return VELQOR_NOT_OK;
  }
  return sqlasend(pc, request, flags, error);
}

VELQOR_Retcode Connection::sqlasend(const mion::shared_ptr<PhysicalConnection>& physicalConnection,
                                    RequestPacket& request, const ExecutionFlags& flags, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::sqlasend");
  error.clear();
  const mion::shared_ptr<PhysicalConnection> pc = physicalConnection;
  Runtime::Error runtimeError;
  void* buffer = nullptr;
  unsigned long capacity = 0;
  const bool sent = doSend_(pc, request, error, runtimeError, false, buffer, capacity, false);
  if (!sent && error.getErrorCount() != 0) {
    clearExecutingConnection();
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  if (flags.has(ExecutionFlags::setLastExecuteConnection)) {
    m_lastExecuteConnectionId = pc->clientConnectionId;
  }
  if (!sent) {
    clearExecutingConnection();
    handleCommErrors("SQLASEND", pc->clientConnectionId, runtimeError, error, flags, false, false);
    if (&error != &m_error) m_error.assign(error);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(VELQOR_OK, frame);
}

VELQOR_Retcode Connection::sqlareceive(int connectionId, RequestPacket& request, ReplyPacket& reply,
                                       const ExecutionFlags& flags, MessageTypeEnum messageType, bool autocommit,
                                       Error& error) {
  if (connectionId == 0) {
    error.clear();
    error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return VELQOR_NOT_OK;
  }
  mion::shared_ptr<PhysicalConnection> pc;
  auto it = m_physicalConnections.connections().find(connectionId);
  if (it != m_physicalConnections.connections().end()) pc = it->second;
  return sqlareceive(pc, request, reply, flags, messageType, autocommit, error);
}

VELQOR_Retcode Connection::sqlareceive(const mion::shared_ptr<PhysicalConnection>& physicalConnection,
                                       RequestPacket& request, ReplyPacket& reply, const ExecutionFlags& flags,
                                       MessageTypeEnum messageType, bool autocommit, Error& error) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Connection::sqlareceive");
  error.clear();
  const mion::shared_ptr<PhysicalConnection> pc = physicalConnection;
  if (!pc || m_reconnecting || request.isEmpty()) {
    error.setRuntimeError(*this, ERR_SESSION_NOT_CONNECTED);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  setExecutingConnection(pc);
  void* buffer = request.getRawPacket();
  const unsigned long capacity = request.getVarpartSize() + PacketHeaderSize;
  unsigned long length = capacity;
  Runtime::Error runtimeError;
  const bool received = doReceive_(*pc, buffer, length, runtimeError, false);
  clearExecutingConnection();
  if (!received) {
    handleCommErrors("SQLARECEIVE", pc->clientConnectionId, runtimeError, error, flags, true, false);
    if (&error != &m_error) m_error.assign(error);
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  return trace_return_1(doProcessReply_(*pc, request, reply, capacity, buffer, length, flags, messageType, autocommit,
                                        runtimeError, error),
                        frame);
}

void Connection::removePhysicalConnection_(int id) {
  auto& volumes = m_physicalConnections.m_volumeMap;
  for (auto it = volumes.begin(); it != volumes.end();) {
    auto next = it;
    ++next;
    if (it->second == id) volumes.erase(it);
    it = next;
  }
  m_physicalConnections.removeConnection(id);
  dropRolesOfGoneSessions_();
}

void Connection::closeAllHintRouted_() {
  m_physicalConnections.closeAllHintRouted();
  // Under PRIMARYCONNECTION=LASTEXECUTE a hint-routed read can be the last
  // execute and then the primary.
  dropRolesOfGoneSessions_();
}

void Connection::dropRolesOfGoneSessions_() {
  // No role stays with a gone session, or every later request on the
  // primary fails for want of it. The primary moves to the anchor, also where
  // the caller gives up instead of going again there (which moves it with
  // getOrUpdatePrimaryConnection); and the last execute, which a
  // transaction's end makes the primary under PRIMARYCONNECTION=LASTEXECUTE,
  // is forgotten: the end then takes the anchor.
  const int anchor = m_physicalConnections.m_anchorConnectionId;
  const int primary = m_transaction.getPrimaryConnection();
  if (primary != 0 && anchor != 0 && primary != anchor && m_physicalConnections.findConnection(primary) == nullptr) {
    (void)updatePrimaryConnection(anchor);
  }
  if (m_lastExecuteConnectionId != 0 && m_physicalConnections.findConnection(m_lastExecuteConnectionId) == nullptr) {
    m_lastExecuteConnectionId = 0;
  }
}

void Connection::dropDeferredStatements_(mion::vector<StatementID>& ids) {
  // Until statement housekeeping sends drops itself, a deferred drop rides on
  // the next request of its session.
  for (const StatementID& id : ids) {
    if (PhysicalConnection* pc = m_physicalConnections.findConnection(id.getConnectionID())) {
      RequestSession::StatementID bytes{};
      std::memcpy(bytes.data(), id.getID(), bytes.size());
      pc->lazyDropQueue.push_back(bytes);
    }
  }
}

}  // namespace VELQOR
