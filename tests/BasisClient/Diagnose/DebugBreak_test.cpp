/*
 * Checks the debug break option and what follows from it. The option is read from the first
 * character of a text, set directly, or changed through setDebugBreakActive. When it is Off,
 * dbgBreak returns silently; when it is Abort, it writes one line and aborts. The option outlasts
 * a single test, so tests that depend on it set it first. The last test routes a crash report
 * through a trace handler.
 */
#include "BasisClient/Diagnose/DebugBreak.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "BasisClient/Diagnose/Crash.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace {

using BasisClient::DebugConfiguration;

TEST(DebugBreak, OptionByFirstCharacter) {
  // Text that is not recognised returns the option now in force. That is why "?" and null give Off
  // in the table, while "x" gives Abort further down.
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::Off);
  struct Row {
    const char* text;
    DebugConfiguration::DebugBreakOption expected;
  };
  // "No" selects StopAlternative and not Off; "false" and "Disabled" are the words here that
  // switch the break off.
  const Row rows[] = {{"yes", DebugConfiguration::Stop},    {"True", DebugConfiguration::Stop},
                      {"1", DebugConfiguration::Stop},      {"enable", DebugConfiguration::Stop},
                      {"abort", DebugConfiguration::Abort}, {"No", DebugConfiguration::StopAlternative},
                      {"false", DebugConfiguration::Off},   {"Disabled", DebugConfiguration::Off},
                      {"?", DebugConfiguration::Off},       {nullptr, DebugConfiguration::Off}};
  for (const Row& r : rows)
    EXPECT_EQ(DebugConfiguration::getDebugBreakOption(r.text), r.expected) << (r.text ? r.text : "null");
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::Abort);
  EXPECT_EQ(DebugConfiguration::getDebugBreakOption("x"), DebugConfiguration::Abort);
  // Switching on keeps an Abort that is already set. Switching off forgets it, so the next
  // switching on gives a break that does not abort.
  BasisClient::setDebugBreakActive(true);
  EXPECT_TRUE(BasisClient::getDebugBreakAborts());
  BasisClient::setDebugBreakActive(false);
  EXPECT_FALSE(BasisClient::getDebugBreakActive());
  BasisClient::setDebugBreakActive(true);
  EXPECT_TRUE(BasisClient::getDebugBreakActive());
  EXPECT_FALSE(BasisClient::getDebugBreakAborts());
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::Off);
}

TEST(DebugBreak, OffWritesNothingAndReturns) {
  DebugConfiguration::setDebugBreakOption(DebugConfiguration::Off);
  testing::internal::CaptureStderr();
  dbgBreak();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

using DebugBreakDeathTest = ::testing::Test;

TEST_F(DebugBreakDeathTest, AbortOptionWritesTheLineAndAborts) {
  // The statement runs in a child process, so the Abort option set there does not reach the other
  // tests.
  EXPECT_DEATH(
      {
        DebugConfiguration::setDebugBreakOption(DebugConfiguration::Abort);
        dbgBreak();
      },
      "DEBUGBREAK: Process .* with PID [0-9]+ stopped on breakpoint. Aborting \\(QDX_DEBUG_BREAK set to abort\\).");
}

// Writes every trace chunk to standard error with a marker, so a death test sees it.
class StderrHandler : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
 public:
  StderrHandler() : TraceBaseOutputHandler(mion::allocator::global_allocator()) {}
  bool doOutput(Diagnose::TraceStream&, Diagnose::TraceLevel, const char* text) override {
    // 6 is the length of the marker without its terminating zero.
    mion_extern::impl::writeStandardError("TRACE>", 6);
    mion_extern::impl::writeStandardError(text, std::strlen(text));
    return true;
  }
};

// The marker in front of both lines shows that the handler receives them as separate chunks.
// Handler and trace level are set in the child process only.
TEST_F(DebugBreakDeathTest, CrashReportAlsoGoesToTheBasisTrace) {
  EXPECT_DEATH(
      {
        void* p = mion::allocator::global_allocator().allocate(sizeof(StderrHandler));
        mion::refcounted_handle<Diagnose::TraceBaseOutputHandler> h(new (p) StderrHandler());
        Diagnose::TraceBaseOutputHandler::setOutputHandler(h);
        TRACE_BASIS.setGlobalTraceLevel(Diagnose::Error);
        BasisClient::crashImpl("traced.cpp", 8, "to the trace");
      },
      "TRACE>Crash at traced.cpp:8\nTRACE>Reason:\n");
}

}  // namespace
