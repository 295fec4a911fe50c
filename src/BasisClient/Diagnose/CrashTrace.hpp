// Writes the crash report into a TRACE_BASIS record at level Error.
#pragma once

namespace mion {
class exception;
}

namespace Diagnose {
namespace impl {
void writeCrashToTrace(const char* file, int line, const char* text, const mion::exception& e);
}  // namespace impl
}  // namespace Diagnose
