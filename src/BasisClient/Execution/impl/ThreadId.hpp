// The calling thread's system-wide id (gettid), widened to 64 bits.
#pragma once

#include <cstdint>

namespace Execution {
namespace impl {

// The id once asked for, 0 before. Initial-exec: every mutex lock and unlock
// reads it, and the general model costs a __tls_get_addr call per read.
extern constinit thread_local std::int64_t t_currentThreadId __attribute__((tls_model("initial-exec")));

// Asks the system and keeps the answer in t_currentThreadId.
std::int64_t fetchCurrentThreadId() noexcept;

inline std::int64_t currentThreadId() noexcept {
  const std::int64_t id = t_currentThreadId;
  return id != 0 ? id : fetchCurrentThreadId();
}

}  // namespace impl
}  // namespace Execution
