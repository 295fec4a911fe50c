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
  // Untraced, a frame is one pointer store and one test on the way out: the
  // other fields are written only by open().
  CallStackInfo() noexcept : m_tracer(nullptr) {}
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
  bool isReturnTraceable() const noexcept { return m_tracer != nullptr && m_entered && m_tracer->isTraced(m_type); }
  Tracer* getTracer() const noexcept { return m_tracer; }
  void setReturnTraced() noexcept { m_returnTraced = true; }

 private:
  void close_() noexcept;

  // Null: the frame was never opened, and nothing below it is read.
  Tracer* m_tracer;
  Trace::Type m_type;
  bool m_entered;
  bool m_returnTraced;
  bool m_currentTracerSet;
  Tracer* m_previous;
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
