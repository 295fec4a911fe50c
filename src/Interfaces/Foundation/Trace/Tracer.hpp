#pragma once
// One trace destination with its own options: the runtime's global tracer
// (empty name) or a connection's tracer (name = the line header tag). The
// level word is what traced methods test; it is kept in an atomic so that
// readers on any thread need no lock.

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"
#include "Interfaces/Foundation/Trace/TraceWriter.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class GlobalTraceManager;

class Tracer {
 public:
  using ostream = TraceWriter::ostream;

  Tracer(TraceRuntime* runtime, GlobalTraceManager* manager, const char* name);
  virtual ~Tracer();
  Tracer(const Tracer&) = delete;
  Tracer& operator=(const Tracer&) = delete;

  // Replaces every option by the compact text (null: all off).
  void setTraceOptions(const char* compact);
  void setTraceOptions(const TraceRuntime::PropertyMap& properties);
  void getTraceOptions(TraceRuntime::PropertyMap& properties);
  void setTraceFlags(std::uint32_t word);
  std::uint32_t getTraceLevelWord() const noexcept { return m_levelWord.load(std::memory_order_relaxed); }
  bool isTraced(Trace::Type type) const noexcept { return TraceFlags::isTraceAtLeastInfo(getTraceLevelWord(), type); }
  const TraceFlags& getTraceFlags() const noexcept { return m_flags; }

  void flushTrace();
  void closeTraceWriter();
  // True when the stop-on-error count for code has been reached.
  bool incrementErrorCounter(int code);
  void stopTraceWriting();

  TraceWriter& getWriter() noexcept { return m_writer; }
  // The calling thread's stream of this tracer (created on first use); null when out of memory.
  ostream* getStream() { return m_writer.getOrCreateStream(true); }
  GlobalTraceManager* getManager() const noexcept { return m_manager; }
  TraceRuntime* getRuntime() const noexcept { return m_runtime; }
  const mion::string& getName() const noexcept { return m_name; }

 private:
  void storeLevelWord_(std::uint32_t word);

  mion::allocator& m_allocator;
  mion::string m_name;
  TraceRuntime* m_runtime;
  GlobalTraceManager* m_manager;
  TraceWriter m_writer;
  TraceFlags m_flags;
  std::atomic<std::uint32_t> m_levelWord;
  Synchronization::SystemMutex m_mutex;
  std::int32_t m_errorCounter;
};

}  // namespace VELQOR
