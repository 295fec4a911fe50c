// Failures of thread start, join and detach are traced on TRACE_BASIS.
#pragma once

namespace Execution {
namespace impl {
// level: the trace level number (1 Error, 2 Warning); rc < 0 writes no code.
void traceThread(int level, const char* prefix, const char* name, const char* suffix, long rc);
}  // namespace impl
}  // namespace Execution
