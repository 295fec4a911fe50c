// Owner bookkeeping shared by the recursive system mutexes: the owning thread id
// (0 none, -1 detached) and the recursion count over one hand-over lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/impl/HandoverLock.hpp"

namespace Synchronization::impl {

// Unlock by the owner; the last unlock releases the lock. file/line are the caller's.
void unlockRecursive(std::atomic<std::int64_t>& owner, std::atomic<std::int32_t>& count, HandoverLock& lock,
                     const char* file, int line);

// The owner holding exactly one level marks the mutex detached for another thread to attach.
void detachRecursive(std::atomic<std::int64_t>& owner, const std::atomic<std::int32_t>& count, const char* file,
                     int line);

}  // namespace Synchronization::impl
