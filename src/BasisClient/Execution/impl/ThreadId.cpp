/*
 * Fills the per-thread id cache with gettid's answer; until then it holds 0, which no Linux thread
 * has as id.
 */
#include "BasisClient/Execution/impl/ThreadId.hpp"

#include <unistd.h>

namespace Execution {
namespace impl {

constinit thread_local std::int64_t t_currentThreadId __attribute__((tls_model("initial-exec"))) = 0;

std::int64_t fetchCurrentThreadId() noexcept {
  t_currentThreadId = static_cast<std::int64_t>(static_cast<std::int32_t>(::gettid()));
  return t_currentThreadId;
}

}  // namespace impl
}  // namespace Execution
