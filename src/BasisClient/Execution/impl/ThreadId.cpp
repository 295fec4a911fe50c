#include "BasisClient/Execution/impl/ThreadId.hpp"

#include <unistd.h>

namespace Execution {
namespace impl {

std::int64_t currentThreadId() noexcept {
  static thread_local std::int64_t id = 0;
  if (id == 0) id = static_cast<std::int64_t>(static_cast<std::int32_t>(::gettid()));
  return id;
}

}  // namespace impl
}  // namespace Execution
