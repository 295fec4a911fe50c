// The one place every fatal path ends: the crash report goes to the basis
// trace and to standard error, then the process stops with SIGABRT.
#pragma once

#include <exception>

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace BasisClient {

[[noreturn]] void crashImpl(const char* file, int line, const char* reason);
[[noreturn]] void crashImpl(const char* file, int line, const mion::exception& e);
[[noreturn]] void crashImpl(const char* file, int line, const std::exception& e);
[[noreturn]] void crashImpl(const char* file, int line, const char* detail, const std::exception& e);
[[noreturn]] void crashImpl(const char* file, int line, const mion::bad_alloc& e);
[[noreturn]] void crashImpl(const char* file, int line, const char* text, const mion::bad_alloc& e);
[[noreturn]] void crashImpl(const char* file, int line, const char* text, const mion::exception& e);

namespace impl {
// Writes the report text for (file, line, text, e); used for the trace and for standard error.
void crashMsg(mion::basic_ostream<char, mion::char_traits<char>>& os, const char* file, int line, const char* text,
              const mion::exception& e);
}  // namespace impl

}  // namespace BasisClient

namespace Diagnose {

class PendingException {
 public:
  // The thread's first registered exception and the unwinding state; false when neither.
  static bool dumpPendingException(mion::basic_ostream<char, mion::char_traits<char>>& os, const char* prefix);
};

}  // namespace Diagnose
