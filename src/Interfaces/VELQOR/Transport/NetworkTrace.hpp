#pragma once
// Trace lines of the transport. Each helper first asks the cheap process-wide
// flag, so an untraced connection pays one load per call.

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"

namespace Network {

using TraceStream = VELQOR::Tracer::ostream;

// The tracer's stream when its level of the category is at least level; else null.
inline TraceStream* traceAt(VELQOR::Tracer* tracer, VELQOR::Trace::Type type, int level) {
  if (!VELQOR::g_isAnyTracingEnabled.load(std::memory_order_relaxed) || tracer == nullptr ||
      !VELQOR::TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), type, level)) {
    return nullptr;
  }
  return tracer->getStream();
}

inline void endTraceLine(TraceStream& os) {
  os.put('\n');
  os.flush();
}

// "<text> call failed with return code -1, error code <n> (<message>)", at SQL level 2 or higher.
void traceSystemError(VELQOR::Tracer* tracer, const char* text, int error);
// "<text> call failed, Error: <message>", at SQL level 2 or higher.
void traceCustomError(VELQOR::Tracer* tracer, const char* text, const char* message);

}  // namespace Network
