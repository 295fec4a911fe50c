#pragma once
// Method-entry frames: a traced method writes ">Name (time)" on entry and "<"
// or "<=result" on exit, and makes its tracer the thread's current tracer so
// that trace text from code without a tracer (the basis) reaches the right
// connection's trace. A disabled trace costs one flag test:
//
//   VELQOR::CallStackInfo frame;
//   VELQOR_TRACE_METHOD(frame, tracer, "Connection::commit");
//   ...
//   return VELQOR::trace_return_1(rc, frame);

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
// Every user of trace_return_1 must see the result printers, or the
// instantiations of one return type differ between files.
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

class CallStackInfo {
 public:
  CallStackInfo() noexcept = default;
  // An unopened frame costs one test.
  ~CallStackInfo() {
    if (m_tracer != nullptr) close_();
  }
  CallStackInfo(const CallStackInfo&) = delete;
  CallStackInfo& operator=(const CallStackInfo&) = delete;

  // The part of the trace test after g_isAnyTracingEnabled was found set.
  void open(Tracer* tracer, Trace::Type type, const char* name);
  void methodEnter(const char* name);
  void setCurrentTracer() noexcept;
  void unsetCurrentTracer() noexcept;

  // True when a "<=" line may still be written.
  bool isReturnTraceable() const noexcept { return m_entered && m_tracer != nullptr && m_tracer->isTraced(m_type); }
  Tracer* getTracer() const noexcept { return m_tracer; }
  void setReturnTraced() noexcept { m_returnTraced = true; }

 private:
  void close_() noexcept;

  Tracer* m_tracer = nullptr;
  Trace::Type m_type = Trace::MethodCall;
  bool m_entered = false;
  bool m_returnTraced = false;
  bool m_currentTracerSet = false;
  Tracer* m_previous = nullptr;
};

template <class T>
T trace_return_1(T value, CallStackInfo& frame) {
  if (frame.isReturnTraceable()) {
    if (auto* os = frame.getTracer()->getStream()) {
      *os << "<=" << value;
      os->put('\n');
      os->flush();
      frame.setReturnTraced();
    }
  }
  return value;
}

}  // namespace VELQOR

#define VELQOR_TRACE_METHOD(frame, tracer, name)                                                \
  do {                                                                                          \
    if (::VELQOR::g_isAnyTracingEnabled.load(std::memory_order_relaxed) && (tracer) != nullptr) \
      (frame).open((tracer), ::VELQOR::Trace::MethodCall, (name));                              \
  } while (false)
