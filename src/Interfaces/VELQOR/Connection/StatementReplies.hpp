#pragma once
// Whether the server may have run a statement during a call: a request that
// runs one (or a commit) was sent whole. A memory failure after that (while
// its reply is received or read) cannot tell the application that nothing
// ran; calls on one connection run on the calling thread, so a count per
// thread tells it.

#include <cstdint>

namespace VELQOR {

class ConnectionItem;
class Error;

// Statement requests this thread has sent whole (named for the replies they
// get). Initial-exec and inline: one load or increment per execute.
extern constinit thread_local std::uint64_t t_statementRepliesReceived __attribute__((tls_model("initial-exec")));
inline std::uint64_t statementRepliesReceived() noexcept { return t_statementRepliesReceived; }
inline void noteStatementReply() noexcept { ++t_statementRepliesReceived; }

// A call on item that failed after `before` was read: when a statement reply
// came since, a failure for memory (thrown: memoryThrown, or an entry of the
// error, behind a warning too) says that the outcome is unknown, never that
// nothing ran. False when no statement reply came: the failure stays as it
// is. Out of line, for failed calls only.
bool reportUnknownOutcome(ConnectionItem& item, std::uint64_t before, bool memoryThrown);

// An entry of error lost for memory, or the plain memory failure, wherever it
// stands: behind a warning of the reply too.
bool failedForMemory(const Error& error);

}  // namespace VELQOR
