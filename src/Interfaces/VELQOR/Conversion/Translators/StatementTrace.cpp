/*
 * Gives the statement layer its tracer's stream when the trace settings ask for output, and null
 * otherwise, so that a caller tests one pointer before it formats a line.
 */
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"

namespace VELQOR {

ostream* statementSqlTraceOn(Tracer* tracer, int level) {
  if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Sql, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

ostream* statementErrorTrace(Tracer* tracer) {
  if (tracer == nullptr) return nullptr;
  // Read once, so that both level tests below judge the same word.
  const std::uint32_t word = tracer->getTraceLevelWord();
  if (!TraceFlags::isTraceFlagLevelEnabled(word, Trace::Sql, Trace::Error) &&
      !TraceFlags::isTraceFlagLevelEnabled(word, Trace::Distribution, Trace::Error) &&
      !tracer->getWriter().hasExternalTraceWriter()) {
    return nullptr;
  }
  return tracer->getStream();
}

}  // namespace VELQOR
