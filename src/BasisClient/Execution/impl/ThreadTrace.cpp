/*
 * Writes one trace record from prefix, name and suffix, plus the code unless negative; an inactive
 * level returns before a record is built.
 */
#include "BasisClient/Execution/impl/ThreadTrace.hpp"

#include "BasisClient/Diagnose/TraceStream.hpp"

namespace Execution {
namespace impl {

void traceThread(int level, const char* prefix, const char* name, const char* suffix, long rc) {
  Diagnose::TraceLevel l = static_cast<Diagnose::TraceLevel>(level);
  if (!TRACE_BASIS.isActive(l)) return;
  Diagnose::TraceStream record(TRACE_BASIS, l, __FILE__, __LINE__);
  record << prefix << name << suffix;
  if (rc >= 0) record << rc;
}

}  // namespace impl
}  // namespace Execution
