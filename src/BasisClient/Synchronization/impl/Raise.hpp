// Raising the fatal lock and wait errors: an AssertError with the definition,
// the failed condition and, for system results, `sysrc` and `sysmsg`.
#pragma once

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"

namespace Synchronization {
namespace impl {

[[noreturn]] void raiseSystem(const char* file, int line, const mion::error_code& definition, const char* condition,
                              int rc);
// A system result whose text is fixed rather than looked up.
[[noreturn]] void raiseSystemText(const char* file, int line, const mion::error_code& definition, int rc,
                                  const char* text);
// A plain assertion with a message template; arguments are streamed in by the caller.
inline Diagnose::AssertError assertion(const char* file, int line, const char* message, const char* condition) {
  return Diagnose::AssertError(file, line, message, condition, nullptr);
}

}  // namespace impl
}  // namespace Synchronization
