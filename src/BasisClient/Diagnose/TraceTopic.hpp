// Trace topics: statically allocated records {level, key, description} kept in
// one process-wide registry so they can be found by name and switched at run
// time. A record at level L on topic T is written only when T has a key and
// T's level is at least L.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mio/base/impl/stream_fwd.hpp"

namespace Synchronization {
class SystemMutex;
}

namespace Diagnose {

enum TraceLevel : signed char {
  Default = -3,
  None = -2,
  Undefined = -1,
  Fatal = 0,
  Error = 1,
  Warning = 2,
  Info = 3,
  Interface = 4,
  Debug = 5,
  InterfaceFull = 6,
  DebugFull = 7
};

class TraceTopic;

// Plain static data: key, description and kind filled at compile time, the rest zero.
struct DiagTopic {
  enum Kind : std::int32_t { TraceKind = 0 };

  signed char m_level;
  const char* m_key;
  const char* m_description;
  Kind m_kind;
  void* m_reserved;
  DiagTopic** m_pLink;
  Synchronization::SystemMutex* m_pMutex;
  DiagTopic* m_pNext;
  alignas(8) unsigned char m_mutexStorage[192];

  void init();
  void init(Kind kind, const char* name);
  TraceLevel getActiveLevel() const noexcept {
    return static_cast<TraceLevel>(
        std::atomic_ref<signed char>(const_cast<signed char&>(m_level)).load(std::memory_order_relaxed));
  }
  const char* getKey() const noexcept {
    return std::atomic_ref<const char*>(const_cast<const char*&>(m_key)).load(std::memory_order_acquire);
  }
  // The level test of every trace site.
  bool isActive(TraceLevel level) const noexcept { return getKey() != nullptr && getActiveLevel() >= level; }
  signed char setGlobalLevel(signed char level);
  void destroy();
  TraceTopic* getTraceTopic() noexcept;

  static DiagTopic* findByKey(const char* key);
  static DiagTopic* findByKeyNoCase(const char* key);
  static void registerDiagTopic(DiagTopic& topic);
  static void unregisterDiagTopic(DiagTopic& topic);
  // Process-wide default level byte: QDX_BOOT_TRACE_LEVEL, else Error.
  static signed char& getDefaultTraceLevel();

  // Pins the registry as a reader while alive; release() lets go (the destructor does too).
  class iterator {
   public:
    iterator() noexcept : m_current(nullptr), m_registry(nullptr) {}
    iterator(DiagTopic* current, void* registry) noexcept : m_current(current), m_registry(registry) {}
    DiagTopic& operator*() const noexcept { return *m_current; }
    DiagTopic* operator->() const noexcept { return m_current; }
    iterator& operator++();
    bool operator==(const iterator& o) const noexcept { return m_current == o.m_current; }
    bool operator!=(const iterator& o) const noexcept { return m_current != o.m_current; }
    void release();

   private:
    DiagTopic* m_current;
    void* m_registry;
  };
  static iterator begin();
  static iterator end() { return iterator(); }
};

class TraceTopic : public DiagTopic {
 public:
  static char levelToChar(TraceLevel level);
  static TraceLevel charToLevel(char c);
  static const char* levelToString(TraceLevel level) noexcept;
  static TraceLevel stringToLevel(const char* text, std::size_t length);
  static TraceLevel stringToLevelAdjustDebug(const char* text, std::size_t length);
  static bool isValidTraceLevelString(const char* text, std::size_t length);
  static TraceTopic& getTraceTopicByName(const char* name);
  static bool hasTraceTopic(const char* name);
  signed char setGlobalTraceLevel(TraceLevel level) { return setGlobalLevel(level); }
};

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               TraceLevel level);

namespace impl {
TraceLevel getStartUpTraceLevelFromEnv(TraceLevel fallback);
}  // namespace impl

}  // namespace Diagnose

// The basis's own topic: key "BasisClient".
extern Diagnose::TraceTopic TRACE_BASIS;
