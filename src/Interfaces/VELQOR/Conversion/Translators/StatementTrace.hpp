// The statement layer's trace streams: SQL trace lines from a level on, the
// reconnect and fallback lines, and the debug lines of level 15 (name=value).
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"

namespace VELQOR {

// statementSqlTrace past the process-wide flag.
ostream* statementSqlTraceOn(Tracer* tracer, int level);

// The trace stream when the SQL trace level is at least `level`, else null;
// the process-wide flag first, so that traces off cost one test. Inline,
// forced, the rest out of line: called everywhere, once left as a call.
[[gnu::always_inline]] inline ostream* statementSqlTrace(Tracer* tracer, int level) {
  if (!g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return nullptr;
  return statementSqlTraceOn(tracer, level);
}

// The stream of the reconnect and fallback lines: written when the tracer has
// an external trace writer or its SQL or distribution level is at least 2.
// Out of line and without the process-wide flag (an external writer alone
// does not set it): these lines come only after a session was lost. Each
// record ends with a flush: with a writer alone no later line hands it over.
ostream* statementErrorTrace(Tracer* tracer);

inline ostream* statementDebugTrace(Tracer* tracer) {
  if (!g_isAnyTracingEnabled.load(std::memory_order_relaxed) || tracer == nullptr ||
      !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Debug, Trace::DebugLevel)) {
    return nullptr;
  }
  return tracer->getStream();
}

// The rows a request of a batch carries, when it is closed (debug lines).
inline void traceArgumentCount(Tracer* tracer, std::uint64_t batchRows, std::uint64_t count) {
  if (ostream* os = batchRows > 1 ? statementDebugTrace(tracer) : nullptr) {
    *os << "datapart.getArgumentCount()=" << count << "\n";
  }
}

// The text's bytes as they are (SQL texts are traced in their wire encoding).
inline ostream& printText(ostream& os, const EncodedString& text) {
  if (text.buffer() != nullptr) os.write(text.buffer(), static_cast<long>(text.length()));
  return os;
}

}  // namespace VELQOR
