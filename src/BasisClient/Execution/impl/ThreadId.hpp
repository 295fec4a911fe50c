// The calling thread's system-wide id (gettid), widened to 64 bits.
#pragma once

#include <cstdint>

namespace Execution {
namespace impl {
std::int64_t currentThreadId() noexcept;
}  // namespace impl
}  // namespace Execution
