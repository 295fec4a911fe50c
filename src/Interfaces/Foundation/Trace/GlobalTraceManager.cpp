/*
 * Combines the levels of the global tracer and the registered tracers into two process-visible
 * states: whether anything is traced, and whether the basis trace is routed to the client. Adding
 * or removing a tracer recomputes both under m_mutex; a tracer whose level changes otherwise needs
 * refreshGlobalTraceSettings. init() must run before runtime options are followed, as it supplies
 * the global tracer and picks the source of its options. From then on, refreshRuntimeTraceOptions
 * reloads them when the shared memory count has moved. The tracers are held as plain pointers and
 * are not owned.
 */
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"

#include <cstring>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Tools/Configuration.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/Foundation/Trace/TraceVelqorWrapper.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

using Lock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// The whole Debug nibble. Comparing the masked word with it demands level 15: level 4 leaves 0x40
// and fails.
constexpr std::uint32_t FullDebug = 0xF0u;

}  // namespace

GlobalTraceManager::GlobalTraceManager(TraceRuntime* runtime)
    : m_allocator(runtime != nullptr ? runtime->global_allocator() : clientlib_allocator()),
      m_runtime(runtime),
      m_global(nullptr),
      m_userTraceFileName(m_allocator),
      m_wrapper(nullptr),
      m_basisTracing(false),
      m_tracers(m_allocator),
      m_errorText(m_allocator),
      m_envFixed(false) {
  try {
    m_sharedMemory.attach("VELQOR", nullptr);
  } catch (...) {
    // Without the shared memory the trace still follows the environment and the connections.
    m_sharedMemory.detach();
  }
  // Built by placement new in memory from m_allocator, so the destructor has to call the wrapper's
  // destructor and deallocate by hand.
  m_wrapper = new (m_allocator.allocate(sizeof(TraceVelqorWrapper))) TraceVelqorWrapper(this);
}

GlobalTraceManager::~GlobalTraceManager() {
  {
    Lock lock(m_mutex);
    m_tracers.clear();
  }
  if (m_wrapper != nullptr) {
    m_wrapper->~TraceVelqorWrapper();
    m_allocator.deallocate(m_wrapper);
  }
}

void GlobalTraceManager::init(Tracer* global) {
  m_global = global;
  Configuration::initClientTraceEnvVars();
  if (Configuration::isTraceFixedByEnvironment()) {
    const mion::string compact = Configuration::getEnvTraceFlags().toString(true);
    m_global->setTraceOptions(compact.c_str());
    // Makes refreshRuntimeTraceOptions return at once, so shared memory changes no longer replace
    // the environment's options.
    m_envFixed = true;
    return;
  }
  char name[512] = "";
  {
    SecureStoreLockScope storeLock(m_runtime);
    try {
      if (Configuration::getTraceFileName(nullptr, "VELQOR", nullptr, name, sizeof(name), m_errorText) != 0) {
        name[0] = '\0';
      }
    } catch (...) {
      name[0] = '\0';
    }
  }
  // Stored before the refresh, which compares against it to see whether the writer needs a new
  // file name.
  m_userTraceFileName = name;
  refreshRuntimeTraceOptions();
}

// Requires a non-null m_global, which the inline caller checks. The slot's text is used unless it
// is missing, empty or starts with 'R'; then the flags come from the user configuration.
void GlobalTraceManager::rereadRuntimeTraceOptions_() {
  auto& spin = m_sharedMemory.getSpinLock();
  spin.lock();
  // Tested again under the spin lock, since another thread may have done the reload after the
  // caller's unlocked test.
  if (!m_sharedMemory.isMyReadCountLower()) {
    spin.unlock();
    return;
  }
  mion::string slotText(m_allocator);
  const char* slot = m_sharedMemory.getMyFlags();
  if (slot != nullptr) TraceSharedMemory::copyFlags(slot, slotText);

  char name[512] = "";
  char flags[1024] = "";
  bool haveOptions = false;
  bool ok = true;
  {
    SecureStoreLockScope storeLock(m_runtime);
    try {
      if (Configuration::getTraceFileName(nullptr, "VELQOR", nullptr, name, sizeof(name), m_errorText) != 0) {
        ok = false;
      } else if (slot != nullptr && !slotText.empty() && slotText.c_str()[0] != 'R') {
        // The array starts zeroed and its last byte is not written, so text cut at 1023 characters
        // is still terminated.
        std::strncpy(flags, slotText.c_str(), sizeof(flags) - 1);
        haveOptions = true;
      } else {
        haveOptions = Configuration::getTraceFlags(nullptr, "VELQOR", nullptr, flags, sizeof(flags), m_errorText) == 0;
      }
    } catch (...) {
      ok = false;
    }
  }
  if (ok) {
    // Writers are called only after the secure-store lock is released.
    if (std::strcmp(name, m_userTraceFileName.c_str()) != 0) {
      m_global->getWriter().setFileName(name);
      m_userTraceFileName = name;
    }
    if (haveOptions) {
      m_global->setTraceOptions(flags);
      // Marks the change as seen only after the options were applied. After a failed read the
      // count stays lower, and the next refresh tries again.
      m_sharedMemory.updateMyReadCount();
    }
  }
  spin.unlock();
}

// Runs with m_mutex held by its callers, and calculateCombinedFlags locks it once more, so the
// mutex must allow nested locking by one thread.
void GlobalTraceManager::recomputeAnyTracing_() {
  const bool any = calculateCombinedFlags() != 0;
  if (g_isAnyTracingEnabled.load(std::memory_order_relaxed) != any) {
    g_isAnyTracingEnabled.store(any, std::memory_order_relaxed);
  }
}

void GlobalTraceManager::refreshGlobalTraceFlags() {
  Lock lock(m_mutex);
  recomputeAnyTracing_();
}

void GlobalTraceManager::refreshGlobalTraceSettings() {
  refreshGlobalTraceFlags();
  updateBasisTracingStatus();
}

// The result tells which bits are in use, not the highest level: levels 4 and 2 combine to 6. Its
// use here is the comparison with zero.
std::uint32_t GlobalTraceManager::calculateCombinedFlags() {
  Lock lock(m_mutex);
  std::uint32_t combined = m_global != nullptr ? m_global->getTraceLevelWord() : 0;
  for (Tracer* tracer : m_tracers) combined |= tracer->getTraceLevelWord();
  return combined;
}

void GlobalTraceManager::updateBasisTracingStatus() {
  Lock lock(m_mutex);
  bool status = m_global != nullptr && (m_global->getTraceLevelWord() & FullDebug) == FullDebug;
  for (Tracer* tracer : m_tracers) {
    // Checked per tracer, because combined words could fake a full level: 12 and 3 would merge to
    // 15.
    if ((tracer->getTraceLevelWord() & FullDebug) == FullDebug) status = true;
  }
  if (status != m_basisTracing.load(std::memory_order_relaxed)) {
    // The wrapper is told first, so the flag does not report a status the wrapper has yet to
    // receive.
    if (m_wrapper != nullptr) m_wrapper->setTraceLevel(status);
    m_basisTracing.store(status, std::memory_order_relaxed);
  }
}

bool GlobalTraceManager::isBasisTracingEnabledOnCurrentThread() const noexcept {
  return CurrentTracer != nullptr && (CurrentTracer->getTraceLevelWord() & FullDebug) == FullDebug;
}

// Gives a stream only if the basis trace is on and this thread's current tracer itself has debug
// level 15. Threads working for other connections get null.
mion::basic_ostream<char, mion::char_traits<char>>* GlobalTraceManager::getBasisTraceStream() {
  if (!isBasisTracingEnabled() || !isBasisTracingEnabledOnCurrentThread()) {
    return nullptr;
  }
  return CurrentTracer->getStream();
}

void GlobalTraceManager::addTracer(Tracer* tracer) {
  {
    Lock lock(m_mutex);
    bool present = false;
    for (Tracer* t : m_tracers) present = present || t == tracer;
    // Keeps entries unique, which lets removeTracer stop at the first match.
    if (!present) m_tracers.push_back(tracer);
    recomputeAnyTracing_();
  }
  updateBasisTracingStatus();
}

// Has to happen before the tracer is destroyed, since the recalculations dereference the stored
// pointers. An unknown tracer is simply not found.
void GlobalTraceManager::removeTracer(Tracer* tracer) {
  {
    Lock lock(m_mutex);
    for (auto it = m_tracers.begin(); it != m_tracers.end(); ++it) {
      if (*it == tracer) {
        m_tracers.erase(it);
        // erase invalidates the iterator, so the loop must not go on.
        break;
      }
    }
    recomputeAnyTracing_();
  }
  updateBasisTracingStatus();
}

// Returns true only when options were read and applied; on failure the global tracer keeps the
// ones it has.
bool GlobalTraceManager::getTraceOptionsFromConfig() {
  if (m_global == nullptr) return false;
  char flags[1024] = "";
  try {
    if (Configuration::getTraceFlags(nullptr, "VELQOR", nullptr, flags, sizeof(flags), m_errorText) != 0) {
      return false;
    }
  } catch (...) {
    return false;
  }
  m_global->setTraceOptions(flags);
  return true;
}

bool GlobalTraceManager::existsAnyExternalWriters() {
  Lock lock(m_mutex);
  bool any = m_global != nullptr && m_global->getWriter().hasExternalTraceWriter();
  for (Tracer* tracer : m_tracers) any = any || tracer->getWriter().hasExternalTraceWriter();
  return any;
}

}  // namespace VELQOR
