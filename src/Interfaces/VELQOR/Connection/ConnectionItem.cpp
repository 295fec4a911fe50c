/*
 * Holds what an item working on a connection carries with it: its own error, a mark that the
 * session was reconnected, and running totals of server time and memory. Statistics come in from a
 * reply, are narrowed step by step to its statement context part, read into records and then added
 * to the totals; the getters trace a total and hand it back. A reconnect only sets the mark, and
 * the item refuses work when assertNotReconnected is asked. Trace output goes through the
 * connection's tracer and is skipped when that is absent or its level is off.
 */
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"

namespace VELQOR {

namespace {

// Folds the tests for a missing tracer and a disabled level into one null result, so callers check
// a single pointer before they format anything.
Tracer::ostream* detailStream(Tracer* tracer, Trace::Type type, int level) {
  if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), type, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

}  // namespace

// The connection must not be null, as its allocator is read here. The address of its tracer
// pointer is passed on, not the tracer itself, so the connection has to outlive the item.
ConnectionItem::ConnectionItem(Connection* connection)
    : ConnectionItem(connection, *connection->allocator, &connection->tracer) {}

// Stores self without reading anything through it, so it can be used while that Connection's own
// members are not built yet; allocator and tracer slot are therefore passed in separately.
ConnectionItem::ConnectionItem(Connection* self, mion::allocator& allocator, Tracer* const* tracerSlot)
    : m_error(allocator), m_connection(self), m_allocator(&allocator), m_tracerSlot(tracerSlot) {}

ConnectionItem::~ConnectionItem() = default;

// There is no LOB host at this level, for reading or for writing, so callers must expect null.
ReadLOBHost* ConnectionItem::getGetvalHost() { return nullptr; }

WriteLOBHost* ConnectionItem::getPutvalHost() { return nullptr; }

void ConnectionItem::onReconnect() { m_reconnected = true; }

// Changes nothing when the mark is not set, so an error already stored survives the check.
VELQOR_Retcode ConnectionItem::assertNotReconnected() const {
  if (!m_reconnected) {
    return VELQOR_OK;
  }
  return refuseAfterReconnect(ERR_SESSION_RECONNECTED);
}

VELQOR_Retcode ConnectionItem::refuseAfterReconnect(ErrorCode code) const {
  Tracer* tracer = getConnectionTracer();
  // Any active trace is enough here, unlike detailStream, which asks for one type and level.
  if (tracer != nullptr && tracer->getTraceLevelWord() != 0) {
    if (auto* os = tracer->getStream()) {
      *os << "::RECONNECT ERROR SET - assertNotReconnected - " << currenttime << " [" << static_cast<const void*>(this)
          << "]";
      os->put('\n');
      os->flush();
    }
  }
  // Set whether or not tracing is on. The method is const yet replaces the item's error; the fixed
  // VELQOR_NOT_OK lets a caller return the result directly.
  m_error.setRuntimeError(*this, code);
  return VELQOR_NOT_OK;
}

void ConnectionItem::clearErrorTraced_() const {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getConnectionTracer(), "ConnectionItem::clearError");
  m_error.clear();
}

void ConnectionItem::traceApplicationCheck_() const {
  if (auto* os = detailStream(getConnectionTracer(), Trace::Api, Trace::DebugLevel)) {
    *os << "::APPLICATION CHECKING ERROR ON CONNECTIONITEM [" << static_cast<const void*>(this) << "]";
    os->put('\n');
    *os << "m_error=";
    m_error.sqltrace(*os);
    os->put('\n');
    os->flush();
  }
}

// Only the first segment of the reply is looked at; a reply without segments leaves the totals
// unchanged.
void ConnectionItem::updateServerStat(const Communication::Protocol::ReplyPacket& reply) {
  const Communication::Protocol::ReplySegment segment = reply.GetFirstSegment();
  if (segment.isEmpty()) {
    return;
  }
  updateServerStat(static_cast<const Communication::Protocol::Segment&>(segment));
}

void ConnectionItem::updateServerStat(const Communication::Protocol::Segment& segment) {
  // The search result is passed on unchecked, because applyServerStat_ returns early on an empty
  // part.
  updateServerStat(
      segment.FindPart(Communication::Protocol::PartKind(Communication::Protocol::PartKindEnum::StatementContext)));
}

void ConnectionItem::updateServerStat(const Communication::Protocol::Part& statementContext) {
  applyServerStat_(statementContext);
}

void ConnectionItem::applyServerStat_(const Communication::Protocol::Part& statementContext) {
  Communication::Protocol::StatementContextPart part(statementContext);
  if (part.isEmpty() || part.getBufferLength() <= 0) {
    return;
  }
  StatementContextRecords found;
  found.read(part);
  addServerStat_(found);
}

// Call it after the totals were raised. The first two arguments are increments, but memory is the
// peak before the update: with a new peak of 5000 and memory 3000, the line reads INCREASED TO
// 5000 BY 2000.
void ConnectionItem::traceServerStatUpdate_(std::int64_t processing, std::int64_t cpu, std::int64_t memory) const {
  if (auto* os = detailStream(getConnectionTracer(), Trace::Sql, Trace::DebugLevel)) {
    *os << "SERVER STATISTICS UPDATE OF [" << static_cast<const void*>(this) << "]";
    os->put('\n');
    *os << "  PROCESSING TIME INCREASED TO " << m_serverProcessingTime << " BY " << processing << " USEC";
    os->put('\n');
    *os << "  CPU TIME INCREASED TO " << m_serverCPUTime << " BY " << cpu << " USEC";
    os->put('\n');
    *os << "  PEAK MEMORY USAGE INCREASED TO " << m_serverMemoryUsage << " BY " << (m_serverMemoryUsage - memory)
        << " BYTES";
    os->put('\n');
    os->flush();
  }
}

void ConnectionItem::traceServerStatReset_() const {
  if (auto* os = detailStream(getConnectionTracer(), Trace::Sql, Trace::DebugLevel)) {
    *os << "SERVER STATISTICS RESET OF [" << static_cast<const void*>(this) << "]";
    os->put('\n');
    os->flush();
  }
}

namespace {

// Returns the value it was given, so a getter can trace and return in one statement. The caller
// text goes only into the trace and may be null.
std::int64_t traceStatistic(const ConnectionItem& item, const char* what, const char* caller, std::int64_t value,
                            const char* unit) {
  if (auto* os = detailStream(item.getConnectionTracer(), Trace::Sql, Trace::DebugLevel)) {
    *os << what << (caller != nullptr ? caller : "") << " [" << static_cast<const void*>(&item) << "]: " << value
        << unit;
    os->put('\n');
    os->flush();
  }
  return value;
}

}  // namespace

std::int64_t ConnectionItem::getServerProcessingTime(const char* caller) const {
  return traceStatistic(*this, "::GET SERVER PROCESSING TIME OF ", caller, m_serverProcessingTime, " USEC");
}

std::int64_t ConnectionItem::getServerCPUTime(const char* caller) const {
  return traceStatistic(*this, "::GET SERVER CPU TIME OF ", caller, m_serverCPUTime, " USEC");
}

std::int64_t ConnectionItem::getServerMemoryUsage(const char* caller) const {
  return traceStatistic(*this, "::GET SERVER PEAK MEMORY USAGE OF ", caller, m_serverMemoryUsage, " BYTES");
}

}  // namespace VELQOR
