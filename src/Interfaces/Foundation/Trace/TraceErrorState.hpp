#pragma once
// Per-thread error state that the error object sets whenever it records an
// error and the only-on-error trace reads: a dump is caused only by the thread
// that recorded the error.

namespace VELQOR {

inline thread_local constinit bool ErrorEncountered = false;
inline thread_local constinit int TraceOnlyErrorCode = 0;

}  // namespace VELQOR
