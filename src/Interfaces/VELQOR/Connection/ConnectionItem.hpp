#pragma once
// The base of every object bound to a logical connection: its error object,
// the way back to the connection, the connection's allocator, whether the
// session was re-established under it, and the server statistics of its last
// execution. Used under the connection's API mutex.

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/StatementContextRecords.hpp"

namespace Communication::Protocol {
class ReplyPacket;
class Segment;
class Part;
}  // namespace Communication::Protocol

namespace mion {
class allocator;
}

namespace VELQOR {

class Connection;
class ReadLOBHost;
class WriteLOBHost;
class Tracer;

class ConnectionItem : public ErrorContext {
 public:
  // The connection must be fully built, except when it is the item itself.
  explicit ConnectionItem(Connection* connection);
  ~ConnectionItem() override;
  ConnectionItem(const ConnectionItem&) = delete;
  ConnectionItem& operator=(const ConnectionItem&) = delete;

  virtual ReadLOBHost* getGetvalHost();
  virtual WriteLOBHost* getPutvalHost();
  virtual void onReconnect();
  virtual VELQOR_Retcode assertNotReconnected() const;

  // Every execute clears the error and the statistics twice or more: untraced,
  // inline (forced: the execute's large body left it out of line).
  [[gnu::always_inline]] void clearError() const {
    if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return clearErrorTraced_();
    if (m_error.getErrorCount() != 0) m_error.clear();
  }
  // The accessor through which the public layer hands the error to the caller
  // (after every execute: untraced, inline).
  Error& applicationCheckError() const {
    if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) traceApplicationCheck_();
    return m_error;
  }
  void clearReconnectState() noexcept { m_reconnected = false; }
  bool isReconnected() const noexcept { return m_reconnected; }

  void updateServerStat(const Communication::Protocol::ReplyPacket& reply);
  // The same through the reply's index of its parts. Inline: every execute's
  // reply adds its statistics, mostly from the records its index read.
  void updateServerStat(const ReplyPacket& reply) {
    if (const StatementContextRecords* records = reply.statementContextRecords()) {
      if (records->hasData) addServerStat_(*records);
      return;
    }
    applyServerStat_(reply.findPart(Communication::Protocol::PartKindEnum::StatementContext));
  }
  void updateServerStat(const Communication::Protocol::Segment& segment);
  void updateServerStat(const Communication::Protocol::Part& statementContext);
  void resetServerStat() {
    m_serverProcessingTime = 0;
    m_serverCPUTime = 0;
    m_serverMemoryUsage = 0;
    if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) traceServerStatReset_();
  }
  std::int64_t getServerProcessingTime(const char* caller) const;
  std::int64_t getServerCPUTime(const char* caller) const;
  std::int64_t getServerMemoryUsage(const char* caller) const;
  // The three statistics untraced, for folding several requests into one.
  struct ServerStat {
    std::int64_t processingTime = 0;
    std::int64_t cpuTime = 0;
    std::int64_t memoryUsage = 0;
  };
  [[nodiscard]] ServerStat getServerStat() const noexcept {
    return {m_serverProcessingTime, m_serverCPUTime, m_serverMemoryUsage};
  }
  void setServerStat(const ServerStat& stat) noexcept {
    m_serverProcessingTime = stat.processingTime;
    m_serverCPUTime = stat.cpuTime;
    m_serverMemoryUsage = stat.memoryUsage;
  }

  Connection* getConnection() const noexcept { return m_connection; }
  mion::allocator& getAllocator() const noexcept { return *m_allocator; }
  // The tracer of the connection; null without tracing.
  // Inline: every trace test of the item asks for it.
  Tracer* getConnectionTracer() const noexcept { return m_tracerSlot == nullptr ? nullptr : *m_tracerSlot; }

  Tracer* getErrorTracer() const override { return getConnectionTracer(); }
  mion::allocator& getErrorAllocator() const override { return *m_allocator; }

  mutable Error m_error;

 protected:
  // For the connection itself: its allocator is known before it is complete.
  ConnectionItem(Connection* self, mion::allocator& allocator, Tracer* const* tracerSlot);
  // Traces the refusal of an item whose session was re-established and records code; NOT_OK.
  VELQOR_Retcode refuseAfterReconnect(ErrorCode code) const;

 private:
  void clearErrorTraced_() const;
  void traceApplicationCheck_() const;
  void traceServerStatReset_() const;
  void applyServerStat_(const Communication::Protocol::Part& statementContext);
  // Adds the statistics of a STATEMENT CONTEXT part with data; the trace lines out of line.
  void addServerStat_(const StatementContextRecords& records) {
    const std::int64_t processing = records.processingTime;
    const std::int64_t cpu = records.cpuTime;
    const std::int64_t memory = records.memoryUsage;
    m_serverProcessingTime += processing;
    m_serverCPUTime += cpu;
    if (memory > m_serverMemoryUsage) {
      m_serverMemoryUsage = memory;
    }
    if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) traceServerStatUpdate_(processing, cpu, memory);
  }
  void traceServerStatUpdate_(std::int64_t processing, std::int64_t cpu, std::int64_t memory) const;

  Connection* m_connection;
  mion::allocator* m_allocator;
  // Where the connection keeps its tracer, so items see later changes.
  Tracer* const* m_tracerSlot;
  bool m_reconnected = false;
  std::int64_t m_serverProcessingTime = 0;
  std::int64_t m_serverCPUTime = 0;
  std::int64_t m_serverMemoryUsage = 0;
};

}  // namespace VELQOR
