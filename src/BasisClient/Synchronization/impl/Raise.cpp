/*
 * Builds assertion errors that carry a system result and throws them; neither function returns.
 */
#include "BasisClient/Synchronization/impl/Raise.hpp"

#include <cerrno>

namespace Synchronization {
namespace impl {

void raiseSystem(const char* file, int line, const mion::error_code& definition, const char* condition, int rc) {
  // Constructing the error may change errno, so the value on entry is put back before the system
  // result is streamed in.
  int saved = errno;
  Diagnose::AssertError e(file, line, definition, condition, nullptr);
  errno = saved;
  e << mion::msgarg_sysrc(rc);
  mion::tThrow(e);
}

void raiseSystemText(const char* file, int line, const mion::error_code& definition, int rc, const char* text) {
  Diagnose::AssertError e(file, line, definition, "0", nullptr);
  e << mion::message_argument<std::int64_t>("sysrc", rc) << mion::msgarg_text("sysmsg", text);
  mion::tThrow(e);
}

}  // namespace impl
}  // namespace Synchronization
