#include "BasisClient/Synchronization/SystemMutex.hpp"

#include "BasisClient/Execution/impl/ThreadId.hpp"

namespace Synchronization {

SystemMutex::SystemMutex() { m_state.checkInit(__FILE__, __LINE__); }

SystemMutex::~SystemMutex() = default;

bool SystemMutex::isLockedBySelf() const noexcept { return getOwner() == Execution::impl::currentThreadId(); }

void SystemMutex::lock() { m_state.lock(__FILE__, __LINE__); }

bool SystemMutex::tryLock() { return m_state.tryLock(); }

void SystemMutex::unlock() { m_state.unlock(__FILE__, __LINE__); }

void SystemMutex::detachFromCurrentContext() { m_state.detach(__FILE__, __LINE__); }

void SystemMutex::attachToCurrentContext() { m_state.attach(__FILE__, __LINE__); }

}  // namespace Synchronization
