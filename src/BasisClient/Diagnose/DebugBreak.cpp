/*
 * Stops or aborts the process on request, so that a debugger can be attached at that point. The
 * choice sits in one static option, read from the environment while the library loads and changed
 * later through the setters. A break runs through dbgBreak, which lets debugBreakPrepare flush the
 * trace, report on standard error and pick the action, and then raises the matching signal.
 */
#include "BasisClient/Diagnose/DebugBreak.hpp"

#include <signal.h>

#include <cstdio>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/System/Environment.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace BasisClient {

namespace {

// Plain statics: written at load time and by the explicit setters only.
DebugConfiguration::DebugBreakOption s_option = DebugConfiguration::Off;
bool s_initialized = false;
bool s_handleDebuggerActive = false;

// Load-time code of another source file may get here before s_loadTimeReader is constructed, so
// the entry points that depend on the option call this themselves.
void ensureInit() {
  if (!s_initialized) DebugConfiguration::init();
}

struct LoadTimeReader {
  LoadTimeReader() { ensureInit(); }
} s_loadTimeReader;

}  // namespace

// Only the first character counts: "true" gives Stop, "abort" gives Abort and "none" gives
// StopAlternative, not Off. Unrecognised text leaves the current option in force.
DebugConfiguration::DebugBreakOption DebugConfiguration::getDebugBreakOption(const char* value) {
  if (value == nullptr) return s_option;
  switch (value[0]) {
    case '0':
    case 'D':
    case 'F':
    case 'd':
    case 'f':
      return Off;
    case '1':
    case 'E':
    case 'T':
    case 'Y':
    case 'e':
    case 't':
    case 'y':
      return Stop;
    case 'A':
    case 'a':
      return Abort;
    case 'N':
    case 'n':
      return StopAlternative;
    default:
      return s_option;
  }
}

void DebugConfiguration::init() {
  const char* v = System::Environment::getenv("QDX_DEBUG_BREAK", nullptr);
  if (v == nullptr) v = System::Environment::getenv("WOLK_DEBUG_BREAK", nullptr);
  if (v == nullptr) v = System::Environment::getenv("VULM_DEBUG_BREAK", nullptr);
  s_option = getDebugBreakOption(v);
  s_initialized = true;
}

bool DebugConfiguration::isInitialized() { return s_initialized; }
void DebugConfiguration::setDebugBreakOption(DebugBreakOption option) { s_option = option; }
void DebugConfiguration::setHandleDebuggerActive(bool active) {
  ensureInit();
  s_handleDebuggerActive = active;
}

void setDebugBreakActive(bool active) {
  if (active) {
    // The environment has to be read first, or an Abort requested there would be missed here and
    // later lost. Abort survives activation, while StopAlternative turns into Stop.
    ensureInit();
    if (s_option != DebugConfiguration::Abort) s_option = DebugConfiguration::Stop;
  } else {
    s_option = DebugConfiguration::Off;
  }
}

bool getDebugBreakActive() {
  ensureInit();
  return s_option != DebugConfiguration::Off;
}

bool getDebugBreakAborts() {
  ensureInit();
  return s_option == DebugConfiguration::Abort;
}

namespace impl {

int DebugBreakHelper::debugBreakPrepare() {
  ensureInit();
  // Flushed before the option is tested, so trace output is pushed out even when no break follows.
  Diagnose::TraceStream::flushTrace();
  if (s_option == DebugConfiguration::Off) return 2;
  const char* exe = System::Environment::getExecutable(false);
  char line[1200];
  int n = std::snprintf(line, sizeof line, "DEBUGBREAK: Process %s with PID %ld%s\n", exe != nullptr ? exe : "",
                        System::ProcessInformation::getProcessID(),
                        s_option == DebugConfiguration::Abort
                            ? " stopped on breakpoint. Aborting (QDX_DEBUG_BREAK set to abort)."
                            : " stopped on breakpoint, you can attach debugger now.");
  // snprintf returns the untruncated length: for n = 1500 only the 1199 characters that fit are
  // written, without the final newline.
  if (n > 0)
    mion_extern::impl::writeStandardError(
        line, static_cast<unsigned long>(n < static_cast<int>(sizeof line) ? n : sizeof line - 1));
  return s_option == DebugConfiguration::Abort ? 1 : 0;
}

void DebugBreakHelper::stopProcessOnDebugBreak() { ::raise(SIGSTOP); }
void DebugBreakHelper::abortProcessOnDebugBreak() { ::raise(SIGABRT); }

}  // namespace impl
}  // namespace BasisClient

// After SIGSTOP the call returns once the process is continued.
extern "C" void dbgBreak() {
  int r = BasisClient::impl::DebugBreakHelper::debugBreakPrepare();
  if (r == 1)
    BasisClient::impl::DebugBreakHelper::abortProcessOnDebugBreak();
  else if (r == 0)
    BasisClient::impl::DebugBreakHelper::stopProcessOnDebugBreak();
}
