// Scoped lock; with Check true the exception state is saved on entry and
// checked before the unlock, so cleanup that raises a new exception is caught.
#pragma once

#include "mio/base/impl/host_hooks.hpp"

namespace Synchronization {

template <class Lock, bool Check = true>
class LockedScope {
 public:
  explicit LockedScope(Lock& lock) : m_pLock(&lock) {
    m_scope.save_state();
    m_pLock->lock();
  }
  ~LockedScope() noexcept(false) {
    if (m_pLock != nullptr) {
      m_scope.check_state();
      m_pLock->unlock();
    }
  }
  LockedScope(const LockedScope&) = delete;
  LockedScope& operator=(const LockedScope&) = delete;

  // Releases early; the destructor then does nothing.
  void unlock() {
    if (m_pLock != nullptr) {
      Lock* l = m_pLock;
      m_pLock = nullptr;
      l->unlock();
    }
  }

 private:
  Lock* m_pLock;
  mion::exception_scope_helper<Check> m_scope;
};

}  // namespace Synchronization
