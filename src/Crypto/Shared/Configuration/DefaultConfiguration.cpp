#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/IO/FileAccess/Path.hpp"
#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "mio/base/impl/allocator.hpp"

#include <new>

namespace Crypto {

namespace {

constexpr unsigned int CRYPTO_LOCK_COMPONENT = 27;

// Made once in static storage and never destroyed, like the instance itself.
// Order: Init before Config.
alignas(Synchronization::ReadWriteLock) unsigned char s_initLockSpace[sizeof(Synchronization::ReadWriteLock)];
alignas(Synchronization::ReadWriteLock) unsigned char s_configLockSpace[sizeof(Synchronization::ReadWriteLock)];
Synchronization::ReadWriteLock* s_initLock = nullptr;    // first initialisation
Synchronization::ReadWriteLock* s_configLock = nullptr;  // the instance slot
bool s_locksMade = false;

// The cached external and internal contexts, each created once under its lock.
alignas(Synchronization::ReadWriteLock) unsigned char s_contextLockSpace[2][sizeof(Synchronization::ReadWriteLock)];
Synchronization::ReadWriteLock* s_contextLocks[2] = {nullptr, nullptr};
bool s_contextLocksMade = false;

void createContextLocks(void*) {
  mion::qesa_component const component(CRYPTO_LOCK_COMPONENT);
  s_contextLocks[0] = new (s_contextLockSpace[0])
      Synchronization::ReadWriteLock("Crypto/DefaultConfiguration/ExternalSSLContext", component);
  s_contextLocks[1] = new (s_contextLockSpace[1])
      Synchronization::ReadWriteLock("Crypto/DefaultConfiguration/InternalSSLContext", component);
}

Synchronization::ReadWriteLock& contextLock(int index) {
  Execution::runOnceUnchecked(&createContextLocks, nullptr, s_contextLocksMade);
  return *s_contextLocks[index];
}

void createLocks(void*) {
  mion::qesa_component const component(CRYPTO_LOCK_COMPONENT);
  s_initLock = new (s_initLockSpace) Synchronization::ReadWriteLock("Crypto/DefaultConfiguration/Init", component);
  s_configLock =
      new (s_configLockSpace) Synchronization::ReadWriteLock("Crypto/DefaultConfiguration/Config", component);
}

Synchronization::ReadWriteLock& initLock() {
  Execution::runOnceUnchecked(&createLocks, nullptr, s_locksMade);
  return *s_initLock;
}

Synchronization::ReadWriteLock& configLock() {
  Execution::runOnceUnchecked(&createLocks, nullptr, s_locksMade);
  return *s_configLock;
}

DefaultConfiguration* g_instance = nullptr;

void publish(DefaultConfiguration* instance) {
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(configLock())};
  g_instance = instance;
}

// <global directory>/qdx/security/vkst; the global directory counts as empty
// when none is configured.
void vkstKeyFilePath(mion::basic_string<char>& out) {
  char const* globalDir = System::Environment::getGlobalDir();
  FileAccess::PathString path(out.get_allocator());
  path.assign(globalDir != nullptr ? globalDir : "");
  for (char const* component : {"qdx", "security", "vkst"}) {
    FileAccess::PathString joined(out.get_allocator());
    if (!FileAccess::joinPath(path.c_str(), component, joined)) {
      out.clear();  // longer than a path may be: no path rather than a wrong one
      return;
    }
    path.swap(joined);
  }
  out.assign(path);
}

}  // namespace

DefaultConfiguration* DefaultConfiguration::getConfigurationHndl() {
  Synchronization::RelockableRWScope shared{Synchronization::SharedLock(configLock())};
  return g_instance;
}

DefaultConfiguration& DefaultConfiguration::getInstance(bool fips) {
  Synchronization::ReadWriteLock& lock = initLock();
  {
    Synchronization::RelockableRWScope shared{Synchronization::SharedLock(lock)};
    DefaultConfiguration* instance = getConfigurationHndl();
    if (instance != nullptr && instance->getProviderType() != Provider::NONE) return *instance;
  }
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(lock)};
  // Looked at again: another thread may have finished the set-up meanwhile, and
  // setting up a published instance twice would rewrite texts others read.
  DefaultConfiguration* instance = getConfigurationHndl();
  if (instance != nullptr && instance->getProviderType() != Provider::NONE) return *instance;
  return initialize(fips);
}

DefaultConfiguration& DefaultConfiguration::initialize(bool fips) {
  DefaultConfiguration* instance = getConfigurationHndl();
  if (instance == nullptr) {
    mion::allocator& allocator = Crypto::getAllocator();
    void* memory = allocator.allocate(sizeof(DefaultConfiguration));
    instance = new (memory) DefaultConfiguration(allocator);  // lives for the process
    publish(instance);
    instance->setAklFipsEnabled(fips);
  }
  instance->setAKLDefaults();
  mion::basic_string<char> path(instance->getAllocator());
  vkstKeyFilePath(path);
  instance->setPathToVKSTKeyFiles(path.c_str());
  return *instance;
}

Configuration::ContextHandle DefaultConfiguration::cachedContext(ContextHandle& slot, SSL::ContextType type,
                                                                 int lockIndex) {
  Synchronization::ReadWriteLock& lock = contextLock(lockIndex);
  {
    Synchronization::RelockableRWScope shared{Synchronization::SharedLock(lock)};
    if (slot) {
      if (type == SSL::EXTERNAL) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "using cached external SSL context");
      return slot;
    }
  }
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(lock)};
  if (type == SSL::EXTERNAL) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "try to create cached external SSL context");
  if (slot) {
    if (type == SSL::EXTERNAL)
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "cached external SSL context created by other thread");
    return slot;
  }
  if (type == SSL::EXTERNAL) CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "creating external SSL context");
  slot = createContext(type, getAllocator());
  return slot;
}

Configuration::ContextHandle DefaultConfiguration::getExternalSSLContext() {
  return cachedContext(m_ExternalContext, SSL::EXTERNAL, 0);
}

Configuration::ContextHandle DefaultConfiguration::getInternalSSLContext() {
  return cachedContext(m_InternalContext, SSL::INTERNAL, 1);
}

void DefaultConfiguration::cleanupWithoutLock() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Resetting SSL contexts");
  m_ExternalContext.reset();
  m_InternalContext.reset();
}

}  // namespace Crypto
