#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"

namespace VELQOR {

constinit thread_local std::uint64_t t_statementRepliesReceived __attribute__((tls_model("initial-exec"))) = 0;

bool failedForMemory(const Error& error) {
  const ErrorDetailsHandle details = error.getErrorDetails();
  if (details.size() < error.getErrorCount()) return true;
  for (std::size_t i = 0; i < details.size(); ++i) {
    const ErrorDetails& entry = (*details.get())[i];
    if (entry.errorCode == Error::MEMORY_ALLOCATION_FAILED_CODE &&
        std::strcmp(entry.message.c_str(), Error::MEMORY_ALLOCATION_FAILED_MESSAGE) == 0) {
      return true;
    }
  }
  return false;
}

bool reportUnknownOutcome(ConnectionItem& item, std::uint64_t before, bool memoryThrown) {
  if (statementRepliesReceived() == before) return false;
  Error& error = item.m_error;
  // Any other failure is the server's or the session's: it stays as it is.
  if (!memoryThrown && !failedForMemory(error)) return true;
  error.clear();
  error.setRuntimeError(item, ERR_REPLY_NOT_PROCESSED);
  // No memory for the report either: what was lost must not read "not run",
  // and is read first, also where the clear found no memory and kept the
  // reply's entries (its warning) in front.
  const std::size_t kept = error.getErrorDetails().size();
  if (kept < error.getErrorCount()) {
    error.markLostEntriesOutcomeUnknown();
    error.setCurrentIndex(kept);
  }
  return true;
}

}  // namespace VELQOR
