#include "BasisClient/Diagnose/Crash.hpp"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/CrashTrace.hpp"
#include "BasisClient/Execution/impl/ThreadId.hpp"
#include "mio/base/impl/host_hooks.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/std_streambuf.hpp"

namespace BasisClient {
namespace impl {

using ostream_t = mion::basic_ostream<char, mion::char_traits<char>>;

namespace {

ostream_t& endline(ostream_t& os) {
  os.put('\n');
  os.flush();
  return os;
}

// The exception inserter's output: the print callback when one is set, else the long form.
void printException(ostream_t& os, const mion::exception& e) { e.print(os); }

}  // namespace

void crashMsg(ostream_t& os, const char* file, int line, const char* text, const mion::exception& e) {
  if (e.is_identified_by(mio__ERR_MIO_UNHANDLED_EXC())) {
    os << "Crash at unknown position";
    endline(os);
    if (text != nullptr) {
      os << "Detail: " << text;
      endline(os);
    }
  } else {
    os << "Crash at ";
    if (file == nullptr)
      os.setstate(mion::ios_base::badbit);
    else
      os << file;
    os << ":" << line;
    endline(os);
    os << "Reason:";
    if (text != nullptr) os << " " << text;
    endline(os);
    printException(os, e);
    const mion::exception* reg = mion::exception::get_first_registered();
    while (reg != nullptr) {
      if (*reg != e && reg != &e) {
        os << "Possible root cause: ";
        endline(os);
        printException(os, *reg);
      }
      const mion::exception* next = reg->get_next_registered();
      if (next == reg) break;
      reg = next;
    }
  }
  const mion::exception* first = mion::exception::get_first_registered();
  if (mion::uncaught_exception() && (first == nullptr || *first != e)) {
    os << "Uncaught exception detected (possibly root cause):";
    endline(os);
    if (first != nullptr)
      printException(os, *first);
    else
      Diagnose::PendingException::dumpPendingException(os, nullptr);
  }
}

namespace {

// The thread writing a crash report (0: none). Constant-initialised: the crash
// path needs no lock and no static set-up, since what failed (a mutex that
// could not be initialised, the allocator) may be what reporting would need.
std::atomic<std::int64_t> s_reporter{0};

void writeAll(const char* text, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = ::write(2, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void writeText(const char* text) noexcept { writeAll(text, std::strlen(text)); }

[[noreturn]] void die() noexcept {
  for (;;) {
    std::raise(SIGABRT);
    std::raise(SIGSEGV);
  }
}

// A crash while this thread reports one: one line of what is at hand, then the end.
[[noreturn]] void crashWhileReporting(const char* file, int line) noexcept {
  char digits[16];
  char* p = digits + sizeof digits;
  *--p = '\0';
  auto n = static_cast<unsigned>(line < 0 ? 0 : line);
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 && p > digits);
  writeText("\nCrash while reporting a crash at ");
  writeText(file != nullptr ? file : "unknown position");
  writeText(":");
  writeText(p);
  writeText("\n");
  die();
}

bool isRegistered(const mion::exception& e) {
  for (const mion::exception* reg = mion::exception::get_first_registered(); reg != nullptr;) {
    if (reg == &e || *reg == e) return true;
    const mion::exception* next = reg->get_next_registered();
    if (next == reg) break;
    reg = next;
  }
  return false;
}

[[noreturn]] void crashCore(const char* file, int line, const char* text, const mion::exception& e) {
  const std::int64_t self = Execution::impl::currentThreadId();
  std::int64_t reporter = 0;
  if (!s_reporter.compare_exchange_strong(reporter, self)) {
    if (reporter == self) crashWhileReporting(file, line);
    // Another thread reports and then ends the process; this one waits for
    // that, a bounded time.
    for (int i = 0; i < 1000; ++i) {
      const timespec pause{0, 10 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    die();
  }
  // e lives until the process ends: registered as it is, no copy.
  if (!isRegistered(e)) e.register_on_thread();
  {
    // Written through a fixed buffer with write(2) before the trace, which
    // may need locks and memory.
    mion::std_streambuf buf(mion::std_streambuf::error);
    ostream_t os(&buf, 0);
    endline(os);
    crashMsg(os, file, line, text, e);
    os.flush();
  }
  try {
    Diagnose::impl::writeCrashToTrace(file, line, text, e);
  } catch (...) {
    // the report on standard error stands
  }
  die();
}

mion::exception makeCrash(const char* file, int line, const char* reason) {
  mion::exception e(file, line, Basis__ERR_BASE_CRASH());
  e << mion::msgarg_text("reason", reason);
  return e;
}

}  // namespace
}  // namespace impl

void crashImpl(const char* file, int line, const char* reason) {
  impl::crashCore(file, line, nullptr, impl::makeCrash(file, line, reason));
}

void crashImpl(const char* file, int line, const mion::exception& e) { impl::crashCore(file, line, nullptr, e); }

void crashImpl(const char* file, int line, const std::exception& e) {
  impl::crashCore(file, line, nullptr, impl::makeCrash(file, line, e.what()));
}

void crashImpl(const char* file, int line, const char* detail, const std::exception& se) {
  mion::exception e(file, line, Basis__ERR_BASE_CRASH_DETAIL());
  e << mion::msgarg_text("reason", se.what()) << mion::msgarg_text("detail", detail);
  impl::crashCore(file, line, nullptr, e);
}

void crashImpl(const char* file, int line, const mion::bad_alloc& e) { impl::crashCore(file, line, nullptr, e); }

void crashImpl(const char* file, int line, const char* text, const mion::bad_alloc& e) {
  impl::crashCore(file, line, text, e);
}

void crashImpl(const char* file, int line, const char* text, const mion::exception& e) {
  impl::crashCore(file, line, text, e);
}

}  // namespace BasisClient

namespace Diagnose {

bool PendingException::dumpPendingException(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                            const char* prefix) {
  const mion::exception* first = mion::exception::get_first_registered();
  bool propagating = mion::uncaught_exception();
  if (first == nullptr && !propagating) return false;
  if (prefix != nullptr) {
    os << prefix;
    BasisClient::impl::endline(os);
  }
  if (first != nullptr) BasisClient::impl::printException(os, *first);
  os << "Unknown pending exception";
  BasisClient::impl::endline(os);
  os << "Throw location of the exception unknown";
  BasisClient::impl::endline(os);
  return true;
}

}  // namespace Diagnose
