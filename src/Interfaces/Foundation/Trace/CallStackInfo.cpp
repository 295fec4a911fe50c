/*
 * Writes the entry and exit lines of a method and keeps the thread's CurrentTracer in step with
 * the running frame. open() decides whether the frame does anything; if so, it sets m_tracer,
 * which makes the destructor call close_(). Frames on one thread must close in reverse order of
 * opening, because each restores the tracer it found.
 */
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

void CallStackInfo::open(Tracer* tracer, Trace::Type type, const char* name) {
  const bool traced = tracer->isTraced(type);
  GlobalTraceManager* manager = tracer->getManager();
  const bool basis = manager != nullptr && manager->isBasisTracingEnabled();
  // Returning with m_tracer still null keeps the destructor from reading the unset fields.
  if (!traced && !basis) return;
  m_type = type;
  m_entered = false;
  m_returnTraced = false;
  m_currentTracerSet = false;
  m_previous = nullptr;
  // Must precede the two calls below, which both read m_tracer.
  m_tracer = tracer;
  if (traced) methodEnter(name);
  if (basis) setCurrentTracer();
}

void CallStackInfo::methodEnter(const char* name) {
  if (m_tracer == nullptr || !m_tracer->isTraced(m_type)) return;
  ostream* os = m_tracer->getStream();
  if (os == nullptr) return;
  *os << ">" << name << " (" << currenttime << ")";
  os->put('\n');
  os->flush();
  // Set only once the line is out, so no "<" appears without its ">".
  m_entered = true;
}

void CallStackInfo::setCurrentTracer() noexcept {
  m_previous = CurrentTracer;
  // A nested frame with the same tracer changes nothing and leaves the flag false, so the restore
  // is left to the outer frame that made the switch.
  if (m_previous != m_tracer) {
    CurrentTracer = m_tracer;
    m_currentTracerSet = true;
  }
}

void CallStackInfo::unsetCurrentTracer() noexcept {
  CurrentTracer = m_previous;
  m_currentTracerSet = false;
}

void CallStackInfo::close_() noexcept {
  if (m_entered && !m_returnTraced && m_tracer != nullptr && m_tracer->isTraced(m_type)) {
    try {
      if (ostream* os = m_tracer->getStream()) {
        os->put('<');
        os->put('\n');
        os->flush();
      }
    } catch (...) {
      // An exit line is not worth a second exception.
    }
  }
  // Stands outside the try block so that the previous tracer comes back even if writing the exit
  // line throws.
  if (m_currentTracerSet) unsetCurrentTracer();
}

}  // namespace VELQOR
