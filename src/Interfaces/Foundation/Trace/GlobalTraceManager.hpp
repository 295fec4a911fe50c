#pragma once
// One per runtime: knows the global tracer and the connection tracers, keeps
// g_isAnyTracingEnabled true exactly while some tracer traces, routes the
// basis trace into the client trace while a tracer traces DEBUG at level 15,
// and decides where the global options come from: the environment (fixed for
// the process), else the trace shared memory slot or the user trace
// configuration whenever the shared memory announces a change.

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"
#include "Interfaces/Foundation/Trace/TraceSharedMemory.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class Tracer;
class TraceVelqorWrapper;

// The one test every traced method makes first.
inline std::atomic<bool> g_isAnyTracingEnabled{false};
// The tracer of the object the thread works for; set by method-entry frames.
inline thread_local constinit Tracer* CurrentTracer = nullptr;

class GlobalTraceManager {
 public:
  explicit GlobalTraceManager(TraceRuntime* runtime);
  virtual ~GlobalTraceManager();
  GlobalTraceManager(const GlobalTraceManager&) = delete;
  GlobalTraceManager& operator=(const GlobalTraceManager&) = delete;

  void init(Tracer* global);
  // Re-reads the global options when the shared memory announces a change;
  // otherwise a few tests, inline (every execute asks).
  void refreshRuntimeTraceOptions() {
    if (m_envFixed || m_global == nullptr || !m_sharedMemory.isMyReadCountLower()) return;
    rereadRuntimeTraceOptions_();
  }
  void refreshGlobalTraceSettings();
  void refreshGlobalTraceFlags();
  std::uint32_t calculateCombinedFlags();
  void updateBasisTracingStatus();
  bool isBasisTracingEnabledOnCurrentThread() const noexcept;
  bool isBasisTracingEnabled() const noexcept { return m_basisTracing.load(std::memory_order_relaxed); }
  mion::basic_ostream<char, mion::char_traits<char>>* getBasisTraceStream();
  void addTracer(Tracer* tracer);
  void removeTracer(Tracer* tracer);
  bool getTraceOptionsFromConfig();
  bool existsAnyExternalWriters();

  Tracer* getGlobalTracer() const noexcept { return m_global; }
  TraceSharedMemory& getSharedMemory() noexcept { return m_sharedMemory; }
  bool isFixedByEnvironment() const noexcept { return m_envFixed; }

 private:
  void rereadRuntimeTraceOptions_();
  void recomputeAnyTracing_();

  mion::allocator& m_allocator;
  TraceRuntime* m_runtime;
  Tracer* m_global;
  TraceSharedMemory m_sharedMemory;
  mion::string m_userTraceFileName;
  Synchronization::SystemMutex m_mutex;
  TraceVelqorWrapper* m_wrapper;
  std::atomic<bool> m_basisTracing;
  mion::vector<Tracer*> m_tracers;
  mion::string m_errorText;
  bool m_envFixed;
};

}  // namespace VELQOR
