// The context of a thread the basis did not start. Never freed: the first four
// live in static room, later ones in blocks from the adaptor allocator; all of
// them are recycled through a free list when their threads end.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"

namespace Synchronization {
class SystemMutex;
}

namespace Execution {
namespace impl {

class SystemContext : public Context {
 public:
  SystemContext() noexcept;
  ~SystemContext() override;

  const void* getContextID() const override { return m_contextID; }
  void destroySystemContext() override;
  void resetSystemContext(const char* name, ContextType type) override;
  void suspendForSynchronization(bool) override;
  bool timedSuspendForSynchronization(std::uint64_t timeoutUs, bool) override;
  void resumeForSynchronization(Context& waker) override;
  void resumeForSynchronizationShared(Context& waker) override;

  std::int64_t getCreatorThreadID() const noexcept { return m_creatorThreadID; }

  static SystemContext* allocate();
  static void destroyCallback(void* context);
  static void initializeDestructor();
  static Synchronization::SystemMutex& getFreelistMutex();
  static void initialize() {}
  // Contexts handed out from the static room so far (0 to 4).
  static unsigned staticRoomUsed() noexcept;

  static SystemContext* s_pFreelist;
  static pthread_key_t s_DestructorTLS;
  static bool s_DestructorTLSCreated;

 private:
  SystemContext* m_pNext;
  Synchronization::SystemTimedSemaphore m_park;
  pthread_t m_thread;
  bool m_hasThread;
  const void* m_contextID;
  std::int64_t m_creatorThreadID;
};

}  // namespace impl
}  // namespace Execution
