#pragma once
// Public view of the server's measurements of a request (or the sum over
// several): a connection's, a statement's or a result set's. It reads the
// context it was made over; no lock, and 0 for every value without one.

#include <cstdint>

#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class WorkloadReplayContext;

class VELQOR_EXPORT VELQOR_WorkloadReplayContext {
 public:
  explicit VELQOR_WorkloadReplayContext(WorkloadReplayContext* context = nullptr) noexcept : m_context(context) {}

  [[nodiscard]] std::int64_t getCpuTime() const noexcept;
  [[nodiscard]] std::int64_t getWaitTime() const noexcept;
  [[nodiscard]] std::int64_t getMemoryUsed() const noexcept;
  [[nodiscard]] std::int64_t getNetworkSendingTime() const noexcept;
  [[nodiscard]] std::int64_t getNetworkReceivingTime() const noexcept;
  [[nodiscard]] std::int64_t getLockWaitDuration() const noexcept;
  [[nodiscard]] std::int64_t getCompileTime() const noexcept;
  [[nodiscard]] std::int64_t getStatementDependencyWaitTime() const noexcept;
  [[nodiscard]] std::int64_t getExecutionTime() const noexcept;
  [[nodiscard]] std::int64_t getExecutionOpenTime() const noexcept;
  [[nodiscard]] std::int64_t getExecutionFetchTime() const noexcept;
  [[nodiscard]] std::int64_t getExecutionCloseTime() const noexcept;
  // The largest 64-bit value while the server sent none.
  [[nodiscard]] std::int64_t getWorkloadReplayRequestStatus() const noexcept;
  [[nodiscard]] std::int64_t getServerProcessingTime() const noexcept;
  void clear() noexcept;

  // Made once by the handle that gives it out, then fixed.
  [[nodiscard]] bool isSet() const noexcept { return m_context != nullptr; }
  void setContext(WorkloadReplayContext* context) noexcept { m_context = context; }

 private:
  WorkloadReplayContext* m_context;
};

}  // namespace VELQOR
