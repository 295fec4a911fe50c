#pragma once
// Whether the server ran a statement during a call: a request that runs one
// got its reply. A memory failure after that cannot tell the application
// that nothing ran; calls on one connection run on the calling thread, so a
// count per thread tells it.

#include <cstdint>
#include <new>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"

namespace VELQOR {

// Replies to statement requests this thread has received. Initial-exec and
// inline: one load or increment per execute.
extern constinit thread_local std::uint64_t t_statementRepliesReceived __attribute__((tls_model("initial-exec")));
inline std::uint64_t statementRepliesReceived() noexcept { return t_statementRepliesReceived; }
inline void noteStatementReply() noexcept { ++t_statementRepliesReceived; }

// Runs call (answering a retcode, or throwing): a memory failure after a
// statement reply came in it reports the statement's outcome as unknown.
template <class Context, class Call>
VELQOR_Retcode withStatementOutcome(Context& context, Error& error, Call&& call) {
  const std::uint64_t before = statementRepliesReceived();
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  try {
    rc = call();
  } catch (const std::bad_alloc&) {
    if (statementRepliesReceived() == before) throw;
    error.clear();
    error.setRuntimeError(context, ERR_REPLY_NOT_PROCESSED);
    return VELQOR_NOT_OK;
  }
  if (rc == VELQOR_NOT_OK && statementRepliesReceived() != before && error.getErrorCount() != 0 &&
      error.getErrorCode() == Error::MEMORY_ALLOCATION_FAILED_CODE) {
    error.clear();
    error.setRuntimeError(context, ERR_REPLY_NOT_PROCESSED);
  }
  return rc;
}

}  // namespace VELQOR
