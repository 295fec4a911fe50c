#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"

namespace VELQOR {

constinit thread_local std::uint64_t t_statementRepliesReceived __attribute__((tls_model("initial-exec"))) = 0;

bool reportUnknownOutcome(ConnectionItem& item, std::uint64_t before, bool memoryThrown) {
  if (statementRepliesReceived() == before) return false;
  Error& error = item.m_error;
  if (!memoryThrown) {
    // Only the plain memory failure (or an entry lost for memory) says "not run".
    if (error.getErrorCount() == 0 || error.getErrorCode() != Error::MEMORY_ALLOCATION_FAILED_CODE) return true;
    const char* text = error.getErrorText();
    if (text != nullptr && std::strcmp(text, Error::MEMORY_ALLOCATION_FAILED_MESSAGE) != 0) return true;
  }
  error.clear();
  error.setRuntimeError(item, ERR_REPLY_NOT_PROCESSED);
  // No memory for the report either: what was lost must not read "not run".
  if (error.getErrorDetails().size() < error.getErrorCount()) error.markLostEntriesOutcomeUnknown();
  return true;
}

}  // namespace VELQOR
