/*
 * Hands out the measurements kept in an internal context as 64-bit numbers. Each getter names its
 * value and leaves the reading to valueOf, which answers 0 while the view has no context. Nothing
 * is copied here: a getter reads the context as it stands at the call, and clear acts on that same
 * context, so whatever else reads it sees the change too.
 */
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"

#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"

namespace VELQOR {

namespace {

// The null test is made in this one place. A 0 may be a measured 0 or a missing context; isSet
// tells them apart.
std::int64_t valueOf(const WorkloadReplayContext* context, WorkloadReplayContext::Value value) noexcept {
  return context != nullptr ? context->get(value) : 0;
}

}  // namespace

std::int64_t VELQOR_WorkloadReplayContext::getCpuTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::CpuTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getWaitTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::WaitTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getMemoryUsed() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::MemoryUsed);
}
std::int64_t VELQOR_WorkloadReplayContext::getNetworkSendingTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::NetworkSendingTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getNetworkReceivingTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::NetworkReceivingTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getLockWaitDuration() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::LockWaitDuration);
}
std::int64_t VELQOR_WorkloadReplayContext::getCompileTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::CompileTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getStatementDependencyWaitTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::StatementDependencyWaitTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getExecutionTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::ExecutionTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getExecutionOpenTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::ExecutionOpenTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getExecutionFetchTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::ExecutionFetchTime);
}
std::int64_t VELQOR_WorkloadReplayContext::getExecutionCloseTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::ExecutionCloseTime);
}
// Without a context this gives 0, not the largest value that stands for a status the server did
// not send.
std::int64_t VELQOR_WorkloadReplayContext::getWorkloadReplayRequestStatus() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::RequestStatus);
}
std::int64_t VELQOR_WorkloadReplayContext::getServerProcessingTime() const noexcept {
  return valueOf(m_context, WorkloadReplayContext::ServerProcessingTime);
}

// The pointer itself stays, so isSet answers as before.
void VELQOR_WorkloadReplayContext::clear() noexcept {
  if (m_context != nullptr) m_context->clear();
}

}  // namespace VELQOR
