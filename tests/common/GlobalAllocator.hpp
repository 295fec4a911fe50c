#pragma once

#include "mio/base/impl/allocator.hpp"

namespace qesa::test {

// The process-wide allocator; test files take it with `using qesa::test::alloc;`.
inline mion::allocator& alloc() { return mion::allocator::global_allocator(); }

}  // namespace qesa::test
