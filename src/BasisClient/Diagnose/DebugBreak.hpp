// A process can stop itself so that a debugger can be attached: switched by
// QDX_DEBUG_BREAK (else WOLK_DEBUG_BREAK, else VULM_DEBUG_BREAK). Nothing in
// the library calls the break itself; it is there for hosts and debuggers.
#pragma once

#include <cstdint>

namespace BasisClient {

class DebugConfiguration {
 public:
  enum DebugBreakOption : std::int32_t { Off = 0, Stop = 1, Abort = 2, StopAlternative = 3 };

  // Null gives the current option; otherwise by the first character.
  static DebugBreakOption getDebugBreakOption(const char* value);
  static void init();
  static void setDebugBreakOption(DebugBreakOption option);
  static void setHandleDebuggerActive(bool active);
  static void updateErrorMode() {}
  static bool isInitialized();
};

void setDebugBreakActive(bool active);
bool getDebugBreakActive();
bool getDebugBreakAborts();

namespace impl {
class DebugBreakHelper {
 public:
  // 2 no break, 1 abort, 0 stop; writes the break line to standard error.
  static int debugBreakPrepare();
  static void stopProcessOnDebugBreak();
  static void abortProcessOnDebugBreak();
};
}  // namespace impl

}  // namespace BasisClient

extern "C" void dbgBreak();
