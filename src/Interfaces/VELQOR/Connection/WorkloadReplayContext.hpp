// The server's measurements of one request (or the sum over several) from
// the reply's WORKLOAD REPLAY CONTEXT part: times, memory, a request status
// and the server processing time, passed through as the server sent them.
#pragma once

#include <cstdint>
#include <limits>

#include "mio/base/impl/basic_string.hpp"

namespace Communication::Protocol {
class Part;
class Segment;
}  // namespace Communication::Protocol

namespace VELQOR {

class WorkloadReplayContext {
 public:
  // Option keys 4..17 of the part, in this order.
  enum Value : int {
    CpuTime = 0,
    WaitTime,
    MemoryUsed,
    NetworkSendingTime,
    NetworkReceivingTime,
    LockWaitDuration,
    CompileTime,
    StatementDependencyWaitTime,
    ExecutionTime,
    ExecutionOpenTime,
    ExecutionFetchTime,
    ExecutionCloseTime,
    RequestStatus,
    ServerProcessingTime,
    ValueCount
  };
  static constexpr std::int64_t NotSet = std::numeric_limits<std::int64_t>::max();
  static constexpr unsigned char FirstKey = 4;

  WorkloadReplayContext() noexcept { clear(); }

  // Inline: every execute clears the connection's context. Most requests
  // carry no such part: the values mostly are cleared already.
  void clear() noexcept {
    if (m_initial) return;
    setInitial(m_values);
    m_initial = true;
  }
  // Sums the measurements and the server processing time; the status becomes the other's.
  WorkloadReplayContext& operator+=(const WorkloadReplayContext& other) noexcept;
  // Takes the values of a reply segment: the measurements replaced or (accumulate)
  // added, status and server processing time replaced. No segment: no change.
  // carried false: the caller knows the segment has no such part (the values
  // are taken as absent without a walk).
  // Inline: most replies carry no such part, and the values are cleared already.
  void retrieveWorkloadReplayContext(const Communication::Protocol::Segment& segment, bool accumulate,
                                     bool carried = true) {
    if (!carried && !accumulate && m_initial) return;
    retrieve_(segment, accumulate, carried);
  }
  // Appends the result hash (key 1) of each line of a WORKLOAD REPLAY CONTEXT
  // part to hash, "," between values; true when a line had one.
  static bool appendResultHash(const Communication::Protocol::Part& part,
                               mion::basic_string<char, mion::char_traits<char>>& hash);

  [[nodiscard]] std::int64_t get(Value value) const noexcept { return m_values[value]; }
  [[nodiscard]] std::int64_t getCpuTime() const noexcept { return m_values[CpuTime]; }
  [[nodiscard]] std::int64_t getWaitTime() const noexcept { return m_values[WaitTime]; }
  [[nodiscard]] std::int64_t getMemoryUsed() const noexcept { return m_values[MemoryUsed]; }
  [[nodiscard]] std::int64_t getNetworkSendingTime() const noexcept { return m_values[NetworkSendingTime]; }
  [[nodiscard]] std::int64_t getNetworkReceivingTime() const noexcept { return m_values[NetworkReceivingTime]; }
  [[nodiscard]] std::int64_t getLockWaitDuration() const noexcept { return m_values[LockWaitDuration]; }
  [[nodiscard]] std::int64_t getCompileTime() const noexcept { return m_values[CompileTime]; }
  [[nodiscard]] std::int64_t getStatementDependencyWaitTime() const noexcept {
    return m_values[StatementDependencyWaitTime];
  }
  [[nodiscard]] std::int64_t getExecutionTime() const noexcept { return m_values[ExecutionTime]; }
  [[nodiscard]] std::int64_t getExecutionOpenTime() const noexcept { return m_values[ExecutionOpenTime]; }
  [[nodiscard]] std::int64_t getExecutionFetchTime() const noexcept { return m_values[ExecutionFetchTime]; }
  [[nodiscard]] std::int64_t getExecutionCloseTime() const noexcept { return m_values[ExecutionCloseTime]; }
  [[nodiscard]] std::int64_t getWorkloadReplayRequestStatus() const noexcept { return m_values[RequestStatus]; }
  [[nodiscard]] std::int64_t getServerProcessingTime() const noexcept { return m_values[ServerProcessingTime]; }

 private:
  void retrieve_(const Communication::Protocol::Segment& segment, bool accumulate, bool carried);
  static void setInitial(std::int64_t (&values)[ValueCount]) noexcept {
    for (std::int64_t& value : values) value = 0;
    values[RequestStatus] = NotSet;
  }

  std::int64_t m_values[ValueCount];
  // The values are those clear() sets.
  bool m_initial = false;
};

}  // namespace VELQOR
