#include "BasisClient/Diagnose/CrashTrace.hpp"

#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"

namespace Diagnose {
namespace impl {

void writeCrashToTrace(const char* file, int line, const char* text, const mion::exception& e) {
  // Never released: the process is about to stop.
  TraceStream* record = new TraceStream(TRACE_BASIS, Error, file, line);
  if (record->isTraceActive()) BasisClient::impl::crashMsg(*record, file, line, text, e);
  record->flush();
}

}  // namespace impl
}  // namespace Diagnose
