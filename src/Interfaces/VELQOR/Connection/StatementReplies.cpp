#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"

namespace VELQOR {

namespace {
thread_local std::uint64_t repliesReceived = 0;
}  // namespace

std::uint64_t statementRepliesReceived() noexcept { return repliesReceived; }
void noteStatementReply() noexcept { ++repliesReceived; }

}  // namespace VELQOR
