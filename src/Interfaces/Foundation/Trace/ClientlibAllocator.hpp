#pragma once
// The library's internal allocator: trace option texts, the user trace
// configuration strings and the trace shared memory use it.

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

inline mion::allocator& clientlib_allocator() noexcept { return mion::allocator::internal_global_allocator(); }

}  // namespace VELQOR
