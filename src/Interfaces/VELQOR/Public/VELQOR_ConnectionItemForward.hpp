#pragma once
// The forwarding rule of the public handles, for the library's own files: the
// installed headers declare it, its body needs the storage and the
// implementation classes.

#include <new>
#include <type_traits>

#include "Interfaces/VELQOR/Connection/ConnectionLockScope.hpp"
#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItem.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemStorage.hpp"

namespace VELQOR {

inline ConnectionItem* VELQOR_ConnectionItem::item() const noexcept {
  return m_storage != nullptr ? m_storage->m_item : nullptr;
}

template <class Result, class Call>
Result VELQOR_ConnectionItem::forward(Result failure, bool clearError, Call&& call) {
  if (m_storage == nullptr) {
    (void)VELQOR_ErrorHndl::outOfMemoryHandle();
    return failure;
  }
  ConnectionItem* implementation = m_storage->m_item;
  if (implementation == nullptr) {
    m_storage->m_error.setMemoryAllocationFailed();
    return failure;
  }
  ConnectionLockScope lock(implementation->getConnection());
  if (clearError) implementation->clearError();
  if constexpr (std::is_same_v<Result, VELQOR_Retcode>) {
    // Every statement the handles run passes here: one the server ran is
    // never reported as not run when its reply then finds no memory.
    const std::uint64_t replies = statementRepliesReceived();
    try {
      const VELQOR_Retcode rc = call(*implementation);
      if (rc == VELQOR_NOT_OK) [[unlikely]]
        (void)reportUnknownOutcome(*implementation, replies, false);
      return rc;
    } catch (const std::bad_alloc&) {
      if (!reportUnknownOutcome(*implementation, replies, true)) throw;
      return VELQOR_NOT_OK;
    }
  } else {
    return call(*implementation);
  }
}

}  // namespace VELQOR
