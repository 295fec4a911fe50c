#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"

namespace VELQOR {

ostream* statementSqlTraceOn(Tracer* tracer, int level) {
  if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Sql, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

}  // namespace VELQOR
