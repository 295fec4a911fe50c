#include "Interfaces/Foundation/Trace/TraceThreadStreams.hpp"

#include <pthread.h>

#include <new>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemCondVariable.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Trace/TraceStreamHolder.hpp"
#include "Interfaces/Foundation/Trace/TraceWriter.hpp"

namespace VELQOR::internal {

struct TraceThreadList {
  TraceStreamHolder* first;
};

namespace {

using Lock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// The calling thread's holders. Other threads reach it through the holders;
// it lasts until the thread's end has run.
constinit thread_local TraceThreadList t_list{nullptr};

}  // namespace

struct TraceThreadStreams::Registry {
  Synchronization::SystemMutex mutex;
  Synchronization::SystemCondVariable handedOver;  // an ending thread handed its holder of a writer over
  pthread_key_t key{};
  bool watchingEnds = false;
};

TraceThreadStreams::Registry& TraceThreadStreams::registry_() {
  // Never destroyed: threads end, and writers go, after the static objects have.
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry* const made = [] {
    auto* registry = new (storage) Registry();
    // After the thread's C++ thread-locals: a holder made by their destructors still goes.
    registry->watchingEnds = ::pthread_key_create(&registry->key, &TraceThreadStreams::threadEnds_) == 0;
    return registry;
  }();
  return *made;
}

void TraceThreadStreams::unlink_(TraceStreamHolder& holder) noexcept {
  if (holder.m_previousOfThread != nullptr) {
    holder.m_previousOfThread->m_nextOfThread = holder.m_nextOfThread;
  } else {
    holder.m_threadList->first = holder.m_nextOfThread;
  }
  if (holder.m_nextOfThread != nullptr) holder.m_nextOfThread->m_previousOfThread = holder.m_previousOfThread;
  holder.m_previousOfThread = nullptr;
  holder.m_nextOfThread = nullptr;
  holder.m_threadList = nullptr;
  holder.m_listing = TraceStreamHolder::Listing::Unlisted;
}

bool TraceThreadStreams::add(TraceStreamHolder& holder) noexcept {
  Registry& registry = registry_();
  if (!registry.watchingEnds) return false;
  Lock lock(registry.mutex);
  TraceThreadList& list = t_list;
  // The value is cleared before the thread's end runs; set again, the end runs once more.
  if (list.first == nullptr && ::pthread_setspecific(registry.key, &list) != 0) return false;
  holder.m_listing = TraceStreamHolder::Listing::Listed;
  holder.m_threadList = &list;
  holder.m_previousOfThread = nullptr;
  holder.m_nextOfThread = list.first;
  if (list.first != nullptr) list.first->m_previousOfThread = &holder;
  list.first = &holder;
  return true;
}

bool TraceThreadStreams::remove(TraceStreamHolder& holder) noexcept {
  Registry& registry = registry_();
  Lock lock(registry.mutex);
  switch (holder.m_listing) {
    case TraceStreamHolder::Listing::TakenByEndingThread:
      return false;
    case TraceStreamHolder::Listing::Listed:
      unlink_(holder);
      return true;
    case TraceStreamHolder::Listing::Unlisted:
      break;
  }
  return true;
}

void TraceThreadStreams::waitForEndingThreads(TraceWriter& writer) {
  Registry& registry = registry_();
  Lock lock(registry.mutex);
  while (writer.m_endingThreads != 0) registry.handedOver.wait(registry.mutex);
}

void TraceThreadStreams::threadEnds_(void* value) noexcept {
  auto* list = static_cast<TraceThreadList*>(value);
  Registry& registry = registry_();
  for (;;) {
    TraceWriter* writer = nullptr;
    TraceStreamHolder* holder = nullptr;
    {
      Lock lock(registry.mutex);
      holder = list->first;
      if (holder == nullptr) return;
      unlink_(*holder);
      holder->m_listing = TraceStreamHolder::Listing::TakenByEndingThread;
      // The writer waits for this count before it goes.
      writer = &holder->writer();
      ++writer->m_endingThreads;
    }
    // The writer's mutex only after the registry's lock is released.
    writer->endThread_(*holder);
    Lock lock(registry.mutex);
    if (--writer->m_endingThreads == 0) registry.handedOver.broadcast();
  }
}

}  // namespace VELQOR::internal
