// Moving through the several result sets one execution returned, and the
// PRINT lines it sent.
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

// Steps from result set c to c + 1 and reports whether there is one. With two sets, the first call
// returns VELQOR_OK and the second VELQOR_NO_DATA_FOUND, yet the second still advances the
// position and closes what iterationMode asks for.
VELQOR_Retcode Statement::getMoreResults(int iterationMode, bool useColumnBindings) {
  Tracer* tracer = getConnectionTracer();
  if (ostream* os = statementDebugTrace(tracer)) {
    *os << "iterationMode=" << iterationMode << "\nuseColumnBindings=" << (useColumnBindings ? 1 : 0) << "\n";
  }
  clearError();
  const std::uint64_t c = m_currentResultSet;
  const std::uint64_t n = m_resultSets.size();
  if (ostream* os = statementSqlTrace(tracer, 4)) {
    *os << "\n::GET MORE RESULTS (" << c << ") [" << static_cast<const void*>(this) << "]\n";
  }
  // c == n gets through: the position is just past the last set, and mode 3 may still close sets
  // left open. That call moves it to n + 1, so later ones end here and close nothing.
  if (n == 0 || c > n) {
    if (ostream* os = statementSqlTrace(tracer, 3)) *os << "*** NO DATA FOUND ***\n";
    return VELQOR_NO_DATA_FOUND;
  }
  m_currentResultSet = c + 1;
  VELQOR_Retcode rc = VELQOR_OK;
  if (c + 1 >= n) {
    if (ostream* os = statementSqlTrace(tracer, 3)) *os << "*** NO DATA FOUND ***\n";
    rc = VELQOR_NO_DATA_FOUND;
  } else {
    ResultSet& next = *m_resultSets[c + 1];
    if (useColumnBindings) {
      try {
        // Reads the bindings of the set being left, hence before the closing below.
        const VELQOR_Retcode copied = next.copyBindInformation(*m_resultSets[c], m_error);
        if (copied != VELQOR_OK) return copied;
      } catch (const mion::bad_alloc&) {
        m_error.addMemoryAllocationFailed(1);
        return VELQOR_NOT_OK;
      }
    }
    if (ostream* os = statementSqlTrace(tracer, 4)) *os << "RESULTSET ID: " << next.getResultSetID() << "\n";
  }
  // Mode 1 closes the set being left, mode 3 also those before it; other values close none. c can
  // equal n here, so both branches check the index.
  if (iterationMode == 1) {
    if (c < n && !m_resultSets[c]->isClosed()) m_resultSets[c]->close();
  } else if (iterationMode == 3) {
    for (std::uint64_t i = 0; i < c + 1 && i < n; ++i) {
      if (!m_resultSets[i]->isClosed()) m_resultSets[i]->close();
    }
  }
  return rc;
}

bool Statement::hasNextResult() const {
  clearError();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::HAS NEXT RESULT (" << m_currentResultSet << ") [" << static_cast<const void*>(this) << "]\n";
  }
  // Adding to the position keeps an empty list right: 1 < 0 is false, whereas size() - 1 would
  // wrap around.
  return m_currentResultSet + 1 < m_resultSets.size();
}

VELQOR_Retcode Statement::getPrintLine(VELQOR_HostType hostType, void* buffer, std::int64_t* lengthIndicator,
                                       std::int64_t bufferLength, bool terminate) {
  return m_print.getPrintLine(hostType, buffer, lengthIndicator, bufferLength, terminate);
}

}  // namespace VELQOR
