#include "BasisClient/Diagnose/Crash.hpp"

#include <csignal>

#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/CrashTrace.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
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

Synchronization::SystemMutex& crashMutex() {
  static Synchronization::SystemMutex mutex;
  return mutex;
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
  if (!isRegistered(e)) {
    // Never released: the process ends here.
    mion::exception* copy = new mion::exception(e);
    copy->register_on_thread();
  }
  Diagnose::impl::writeCrashToTrace(file, line, text, e);
  {
    mion::std_streambuf buf(mion::std_streambuf::error);
    ostream_t os(&buf, 0);
    Synchronization::SystemMutex& mutex = crashMutex();
    mutex.lock();
    endline(os);
    crashMsg(os, file, line, text, e);
    os.flush();
    mutex.unlock();
  }
  for (;;) {
    std::raise(SIGABRT);
    std::raise(SIGSEGV);
  }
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
