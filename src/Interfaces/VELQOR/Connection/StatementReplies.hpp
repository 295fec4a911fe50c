#pragma once
// Whether the server ran a statement during a call: a request that runs one
// got its reply. A memory failure after that cannot tell the application
// that nothing ran; calls on one connection run on the calling thread, so a
// count per thread tells it.

#include <cstdint>

namespace VELQOR {

class ConnectionItem;

// Replies to statement requests this thread has received. Initial-exec and
// inline: one load or increment per execute.
extern constinit thread_local std::uint64_t t_statementRepliesReceived __attribute__((tls_model("initial-exec")));
inline std::uint64_t statementRepliesReceived() noexcept { return t_statementRepliesReceived; }
inline void noteStatementReply() noexcept { ++t_statementRepliesReceived; }

// A call on item that failed after `before` was read: when a statement reply
// came since, a failure for memory (thrown: memoryThrown) says that the
// outcome is unknown, never that nothing ran. False when no statement reply
// came: the failure stays as it is. Out of line, for failed calls only.
bool reportUnknownOutcome(ConnectionItem& item, std::uint64_t before, bool memoryThrown);

}  // namespace VELQOR
