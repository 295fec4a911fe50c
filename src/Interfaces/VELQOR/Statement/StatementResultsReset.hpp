#pragma once
// Statement::resetResults' work, inline: the prepared statement's execute
// runs it before every request.

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"

namespace VELQOR {

[[gnu::always_inline]] inline void Statement::resetStatementResults_(bool closeResultSets) {
  // Most executes have nothing to trace, print or close here.
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed) || m_print.size() != 0 ||
      (closeResultSets && !m_resultSets.empty())) {
    dropResults_(closeResultSets);
  }
  clearReconnectState();
  if (closeResultSets) m_currentResultSet = 0;
  m_rowsAffected = 0;
  m_autoCommitAtExecution = false;
  connection().m_workloadReplayContext.clear();
}

}  // namespace VELQOR
