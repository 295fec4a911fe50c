#include "Interfaces/VELQOR/Connection/StatementReplies.hpp"

namespace VELQOR {

constinit thread_local std::uint64_t t_statementRepliesReceived __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace VELQOR
