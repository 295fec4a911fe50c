/*
 * Keeps the process-wide list of diagnostic topics and converts trace levels to and from letters
 * and names. A topic is set up with its own mutex and link and, if it has a key, pushed onto the
 * registry's list. Lookups and iterators walk that list without a lock, only counting themselves
 * as readers; changes to the list take the registry mutex, and removal also waits until the reader
 * count has dropped to zero. This wait is what allows a topic to be torn down after it has been
 * unregistered.
 */
#include "BasisClient/Diagnose/TraceTopic.hpp"

#include <cstring>
#include <new>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/Diagnose/BasisErrors.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/SystemEvent.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/impl/MemoryBarrier.hpp"
#include "BasisClient/System/Environment.hpp"
#include "mio/base/impl/host_hooks.hpp"
#include "mio/base/impl/ostream.hpp"

Diagnose::TraceTopic TRACE_BASIS = {{0,
                                     "BasisClient",
                                     "BasisClient operations",
                                     Diagnose::DiagTopic::TraceKind,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     {}}};

namespace Diagnose {

// setUpLinks builds the mutex inside the topic with placement new, so a larger mutex would run
// past its storage.
static_assert(sizeof(Synchronization::SystemMutex) <= sizeof(DiagTopic::m_mutexStorage), "topic mutex storage");

namespace {

// Names and letters are both indexed by level - Default, so the two tables must keep the same 11
// entries in the order of the enum. Index 8 is "Debug" and 'd'.
const char* const kLevelNames[] = {"Default", "None",      "Undefined", "Fatal",         "Error",    "Warning",
                                   "Info",    "Interface", "Debug",     "InterfaceFull", "DebugFull"};
const char kLevelLetters[] = ".n?fewiadAD";

// Order in which texts are matched: a leading part selects the first name here.
const TraceLevel kMatchOrder[] = {Default, None,      Undefined,     Fatal, Error,    Warning,
                                  Info,    Interface, InterfaceFull, Debug, DebugFull};

int lowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Compares at most n characters, so a shortened text matches a longer name: "deb" with n = 3
// equals "Debug". With n = 0 everything matches.
bool equalNoCase(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int ca = lowerAscii(static_cast<unsigned char>(a[i]));
    int cb = lowerAscii(static_cast<unsigned char>(b[i]));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

bool equalNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = lowerAscii(static_cast<unsigned char>(*a));
    if (ca != lowerAscii(static_cast<unsigned char>(*b))) return false;
    if (ca == 0) return true;
  }
}

// ---- the registry ----

constexpr std::uint64_t DESTROY_BIT = 0x8000000000000000ull;

// The top bit of refCnt marks a removal that is waiting, and the rest counts readers. barrier is 0
// when idle, 1 when the last reader has already left, and otherwise the address of the event on
// which the remover sleeps.
struct DiagTopicSingleton {
  std::atomic<DiagTopic*> head{nullptr};
  std::atomic<std::uint64_t> refCnt{0};
  std::atomic<std::uintptr_t> barrier{0};
  Synchronization::SystemMutex mutex;

  [[noreturn]] void invalidState(const char* text, const char* condition, const void* barrierValue) {
    AssertError e(__FILE__, __LINE__, text, condition, nullptr);
    e << mion::msgarg_ptr("reg", this);
    if (barrierValue != nullptr) e << mion::msgarg_ptr("barrier", barrierValue);
    mion::tThrow(e);
  }

  // If the exchange fails, the last reader was faster and has left 1, so there is nothing to wait
  // for. In both cases barrier must end up as 1 before it is put back to 0 for the next removal.
  void waitOnBarrier() {
    Synchronization::SimpleSystemEvent event(false, false);
    std::uintptr_t expected = 0;
    std::uintptr_t mine = reinterpret_cast<std::uintptr_t>(&event);
    if (barrier.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
      event.wait();
      expected = barrier.load(std::memory_order_acquire);
    }
    if (expected != 1)
      invalidState("Invalid registry $reg$ state, expected cleared barrier, found $barrier$",
                   "oldbarrier == (Synchronization::SimpleSystemEvent*) 1", reinterpret_cast<const void*>(expected));
    barrier.store(0, std::memory_order_release);
  }

  // Called by the last reader. An old value of 0 means the remover is not asleep yet and will find
  // the 1; any other value but 1 is its event, which must be signalled.
  void setBarrier() {
    std::uintptr_t old = barrier.exchange(1, std::memory_order_acq_rel);
    if (old == 0) return;
    if (old == 1)
      invalidState("Invalid registry $reg$ state, expected unset or set barrier, found cleaned barrier",
                   "barrier != (Synchronization::SimpleSystemEvent*) 1", nullptr);
    reinterpret_cast<Synchronization::SimpleSystemEvent*>(old)->set();
  }

  void enterReader() {
    refCnt.fetch_add(1, std::memory_order_acq_rel);
    // Pairs with the barrier in unregisterTopic. The reader counts itself and then reads the list,
    // the remover unlinks and then reads the count, so either the remover sees the reader or the
    // reader no longer sees the topic.
    Synchronization::impl::fullMemoryBarrier();
  }

  void leaveReader() {
    std::uint64_t old = refCnt.load(std::memory_order_acquire);
    for (;;) {
      // The reader that finds DESTROY_BIT + 1 is the last one, and it clears bit and count
      // together. With two readers inside, the values go from DESTROY_BIT + 2 to DESTROY_BIT + 1
      // and then to 0, and only the second reader signals.
      std::uint64_t desired = old == DESTROY_BIT + 1 ? 0 : old - 1;
      if (refCnt.compare_exchange_weak(old, desired, std::memory_order_acq_rel)) break;
    }
    if (old == DESTROY_BIT + 1) setBarrier();
  }

  static DiagTopic* next(DiagTopic* t) {
    DiagTopic** link = std::atomic_ref<DiagTopic**>(t->m_pLink).load(std::memory_order_acquire);
    // A listed topic has its link set, and destroy clears it only after unregistering, so a null
    // link here means a damaged list.
    if (link == nullptr)
      mion_extern::import::abort(__FILE__, __LINE__,
                                 "FastRegistryTraits<Diagnose::DiagTopic>::next: zero registry pointer");
    return std::atomic_ref<DiagTopic*>(*link).load(std::memory_order_acquire);
  }

  template <class Match>
  DiagTopic* find(Match match) {
    enterReader();
    DiagTopic* t = head.load(std::memory_order_acquire);
    while (t != nullptr) {
      const char* key = t->getKey();
      // destroy clears the key before it unlinks the topic, so a topic on its way out is passed
      // over.
      if (key != nullptr && match(key)) break;
      t = next(t);
    }
    leaveReader();
    return t;
  }

  void registerTopic(DiagTopic& t) {
    mutex.lock();
    // The successor is stored before the topic becomes the head, because readers without the lock
    // may follow it at once.
    std::atomic_ref<DiagTopic*>(t.m_pNext).store(head.load(std::memory_order_relaxed), std::memory_order_release);
    head.store(&t, std::memory_order_release);
    mutex.unlock();
  }

  // Must not be called by a thread that still holds an iterator: its own reader count would never
  // drop, and the wait at the end would not finish.
  void unregisterTopic(DiagTopic& t) {
    mutex.lock();
    // Releases the mutex on every way out, including the exceptions thrown below.
    struct Unlock {
      Synchronization::SystemMutex& m;
      ~Unlock() { m.unlock(); }
    } unlock{mutex};
    // Find the link that points at t.
    DiagTopic* cur = head.load(std::memory_order_acquire);
    DiagTopic* prev = nullptr;
    while (cur != nullptr && cur != &t) {
      prev = cur;
      cur = next(cur);
    }
    if (cur == nullptr) {
      AssertError e(__FILE__, __LINE__, "Object $object$ not found in registry $reg$", "0", nullptr);
      e << mion::msgarg_ptr("object", &t) << mion::msgarg_ptr("reg", this);
      mion::tThrow(e);
    }
    // The removed topic keeps its own successor, so a reader standing on it can still walk on to
    // the rest of the list.
    DiagTopic* after = next(&t);
    if (prev == nullptr)
      head.store(after, std::memory_order_release);
    else
      std::atomic_ref<DiagTopic*>(*prev->m_pLink).store(after, std::memory_order_release);
    Synchronization::impl::fullMemoryBarrier();
    std::uint64_t old = refCnt.load(std::memory_order_acquire);
    for (;;) {
      // No reader is inside, and later ones cannot reach the topic any more, so no wait is needed.
      if (old == 0) return;
      if ((old & DESTROY_BIT) != 0)
        invalidState("Invalid registry $reg$ state, destroy bit already set", "(refCnt & DESTROY_BIT) == 0", nullptr);
      // A failed exchange reloads old. If the last reader left in the meantime, the next round
      // sees 0 and returns without setting the bit.
      if (refCnt.compare_exchange_weak(old, old | DESTROY_BIT, std::memory_order_acq_rel)) break;
    }
    // Readers that entered after the unlinking are counted too and can lengthen this wait.
    waitOnBarrier();
  }
};

// Built in static storage and never destroyed, so topics can still be registered or removed during
// process exit.
alignas(DiagTopicSingleton) unsigned char s_registrySpace[sizeof(DiagTopicSingleton)];
DiagTopicSingleton* s_registry = nullptr;
bool s_registryMade = false;

DiagTopicSingleton& registry() {
  Execution::runOnceUnchecked([](void*) { s_registry = new (s_registrySpace) DiagTopicSingleton(); }, nullptr,
                              s_registryMade);
  return *s_registry;
}

void setUpLinks(DiagTopic& t) {
  std::atomic_ref<DiagTopic*>(t.m_pNext).store(nullptr, std::memory_order_relaxed);
  Synchronization::SystemMutex* m = new (t.m_mutexStorage) Synchronization::SystemMutex();
  std::atomic_ref<Synchronization::SystemMutex*>(t.m_pMutex).store(m, std::memory_order_release);
  // The link is stored last with release order, because init and destroy take a non-null link as
  // the sign that the topic is set up.
  std::atomic_ref<DiagTopic**>(t.m_pLink).store(&t.m_pNext, std::memory_order_release);
}

struct BasisTopicInitializer {
  BasisTopicInitializer() { TRACE_BASIS.init(); }
} s_basisTopicInitializer;

}  // namespace

// ---- topics ----

void DiagTopic::init() {
  // Repeated calls do nothing, so the load-time initializer and setGlobalLevel can both call this
  // for the same topic.
  if (std::atomic_ref<DiagTopic**>(m_pLink).load(std::memory_order_acquire) != nullptr) return;
  setUpLinks(*this);
  if (getKey() != nullptr) registerDiagTopic(*this);
}

// Sets the links up without checking for an earlier set-up, so the topic must not be in the
// registry at this time. A null name leaves it set up but unregistered.
void DiagTopic::init(Kind kind, const char* name) {
  std::atomic_ref<signed char>(m_level).store(0, std::memory_order_relaxed);
  std::atomic_ref<const char*>(m_key).store(name, std::memory_order_release);
  m_description = name;
  m_kind = kind;
  m_reserved = nullptr;
  setUpLinks(*this);
  if (name != nullptr) registerDiagTopic(*this);
}

signed char DiagTopic::setGlobalLevel(signed char level) {
  // A topic whose level is changed before its load-time set-up has no mutex yet; init creates it
  // and also registers a topic that has a key.
  if (std::atomic_ref<Synchronization::SystemMutex*>(m_pMutex).load(std::memory_order_acquire) == nullptr) init();
  m_pMutex->lock();
  signed char old = std::atomic_ref<signed char>(m_level).exchange(level, std::memory_order_relaxed);
  m_pMutex->unlock();
  return old;
}

void DiagTopic::destroy() {
  if (std::atomic_ref<DiagTopic**>(m_pLink).load(std::memory_order_acquire) == nullptr) return;
  if (getKey() != nullptr) {
    // The key goes first so that lookups skip the topic. Unregistering must come before the mutex
    // and link are torn down, because readers may still be following the link until it returns.
    std::atomic_ref<const char*>(m_key).store(nullptr, std::memory_order_release);
    unregisterDiagTopic(*this);
  }
  m_pMutex->~SystemMutex();
  std::atomic_ref<Synchronization::SystemMutex*>(m_pMutex).store(nullptr, std::memory_order_release);
  std::atomic_ref<DiagTopic**>(m_pLink).store(nullptr, std::memory_order_release);
}

TraceTopic* DiagTopic::getTraceTopic() noexcept {
  return m_kind == TraceKind ? static_cast<TraceTopic*>(this) : nullptr;
}

DiagTopic* DiagTopic::findByKey(const char* key) {
  if (key == nullptr) return nullptr;
  return registry().find([key](const char* k) { return std::strcmp(k, key) == 0; });
}

DiagTopic* DiagTopic::findByKeyNoCase(const char* key) {
  if (key == nullptr) return nullptr;
  return registry().find([key](const char* k) { return equalNoCase(k, key); });
}

void DiagTopic::registerDiagTopic(DiagTopic& topic) { registry().registerTopic(topic); }
void DiagTopic::unregisterDiagTopic(DiagTopic& topic) { registry().unregisterTopic(topic); }

// The iterator counts as a reader until release is called. As long as it is held, a topic being
// unregistered keeps its caller waiting, with the registry mutex locked.
DiagTopic::iterator DiagTopic::begin() {
  DiagTopicSingleton& r = registry();
  r.enterReader();
  return iterator(r.head.load(std::memory_order_acquire), &r);
}

DiagTopic::iterator& DiagTopic::iterator::operator++() {
  // Unlike find, this does not skip topics whose key has just been cleared, so getKey can be null
  // here. The iterator must not be at the end already.
  m_current = DiagTopicSingleton::next(m_current);
  return *this;
}

void DiagTopic::iterator::release() {
  if (m_registry != nullptr) static_cast<DiagTopicSingleton*>(m_registry)->leaveReader();
  // Cleared so that a second release does not lower the reader count again.
  m_registry = nullptr;
}

// The environment is read on the first call only. The result is a reference to the shared value,
// so a caller can change the default for everyone.
signed char& DiagTopic::getDefaultTraceLevel() {
  static signed char level;
  static bool made = false;
  Execution::runOnceUnchecked([](void*) { level = impl::getStartUpTraceLevelFromEnv(Error); }, nullptr, made);
  return level;
}

// ---- levels ----

char TraceTopic::levelToChar(TraceLevel level) {
  if (level < Default || level > DebugFull) {
    mion::runtime_error e(__FILE__, __LINE__, Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_ERROR());
    e << mion::message_argument<int>("level", level);
    mion::tThrow(e);
  }
  return kLevelLetters[level - Default];
}

// Case matters, unlike for names: 'd' is Debug and 'D' is DebugFull. An unknown letter is traced
// and then thrown as an error.
TraceLevel TraceTopic::charToLevel(char c) {
  for (int i = 0; i < 11; ++i)
    if (kLevelLetters[i] == c) return static_cast<TraceLevel>(i + Default);
  if (TRACE_BASIS.isActive(Error)) {
    TraceStream record(TRACE_BASIS, Error, __FILE__, __LINE__);
    record << "unknown trace level character: " << c;
  }
  mion::runtime_error e(__FILE__, __LINE__, Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_LEVEL_STR_ERROR());
  e << mion::message_argument<char>("level", c);
  mion::tThrow(e);
}

const char* TraceTopic::levelToString(TraceLevel level) noexcept {
  if (level < Default || level > DebugFull) return "Invalid Level";
  return kLevelNames[level - Default];
}

// A leading part is enough and the first hit in kMatchOrder wins: "d" gives Default, "deb" gives
// Debug, and DebugFull needs at least "debugf". Length 0 gives Default, even for a null text.
// Unknown text is traced and yields Undefined instead of an exception.
TraceLevel TraceTopic::stringToLevel(const char* text, std::size_t length) {
  if (text != nullptr || length == 0) {
    for (TraceLevel l : kMatchOrder)
      if (equalNoCase(text != nullptr ? text : "", levelToString(l), length)) return l;
  }
  if (TRACE_BASIS.isActive(Error)) {
    TraceStream record(TRACE_BASIS, Error, __FILE__, __LINE__);
    record << "unknown trace level string: ";
    if (text != nullptr) record.write(text, static_cast<long>(length));
  }
  return Undefined;
}

TraceLevel TraceTopic::stringToLevelAdjustDebug(const char* text, std::size_t length) {
  TraceLevel l = stringToLevel(text, length);
  // Here "debug" selects the most detailed level, while the other results pass through unchanged.
  return l == Debug ? DebugFull : l;
}

bool TraceTopic::isValidTraceLevelString(const char* text, std::size_t length) {
  if (text == nullptr && length != 0) return false;
  for (TraceLevel l : kMatchOrder) {
    // Undefined is what stringToLevel returns for unknown text, so its name is not accepted as a
    // valid level.
    if (l == Undefined) continue;
    if (equalNoCase(text != nullptr ? text : "", levelToString(l), length)) return true;
  }
  return false;
}

TraceTopic& TraceTopic::getTraceTopicByName(const char* name) {
  DiagTopic* t = findByKeyNoCase(name);
  // Keys are shared by all kinds of topics, so the kind is checked before the downcast.
  if (t != nullptr && t->m_kind == TraceKind) return *static_cast<TraceTopic*>(t);
  if (TRACE_BASIS.isActive(Error)) {
    TraceStream record(TRACE_BASIS, Error, __FILE__, __LINE__);
    record << "unknown trace topic: " << (name != nullptr ? name : "");
  }
  mion::runtime_error e(__FILE__, __LINE__, Diagnose__ERR_DIAGNOSE_UNKNOWN_TRACE_TOPIC_ERROR());
  e << mion::msgarg_text("topic", name);
  mion::tThrow(e);
}

bool TraceTopic::hasTraceTopic(const char* name) { return findByKeyNoCase(name) != nullptr; }

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               TraceLevel level) {
  return os << TraceTopic::levelToString(level);
}

namespace impl {

TraceLevel getStartUpTraceLevelFromEnv(TraceLevel fallback) {
  const char* v = System::Environment::getenv("QDX_BOOT_TRACE_LEVEL", nullptr);
  // Checked beforehand so that a bad value quietly leaves the fallback in place, where
  // stringToLevel would write an error record and return Undefined.
  if (v != nullptr && TraceTopic::isValidTraceLevelString(v, std::strlen(v)))
    return TraceTopic::stringToLevel(v, std::strlen(v));
  return fallback;
}

}  // namespace impl
}  // namespace Diagnose
