/*
 * Holds the process-wide default configuration and hands out the TLS contexts made from it.
 * getInstance publishes the instance on first use and fills in its settings under the Init lock,
 * while the slot that points to it has the Config lock. The external and internal contexts are
 * created on demand and cached, and HTTPS and system PKI contexts are made anew for each call. A
 * Reconfigure lock keeps reset and context creation apart. Settings changed later reach the cached
 * contexts only after reconfigure or cleanup has emptied the slots.
 */
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/IO/FileAccess/Path.hpp"
#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "mio/base/impl/allocator.hpp"

#include <new>
#include <vector>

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

// The cached external and internal contexts, each created once under its
// lock, and the reconfigure lock over both. Order: Reconfigure before the other two.
enum ContextLock { EXTERNAL_CONTEXT = 0, INTERNAL_CONTEXT = 1, RECONFIGURE = 2 };
alignas(Synchronization::ReadWriteLock) unsigned char s_contextLockSpace[3][sizeof(Synchronization::ReadWriteLock)];
Synchronization::ReadWriteLock* s_contextLocks[3] = {nullptr, nullptr, nullptr};
bool s_contextLocksMade = false;

// The position in names must match the ContextLock values, since contextLock indexes with them:
// names[2] belongs to RECONFIGURE = 2. A further lock needs an enum value, a name, and larger
// arrays and loop bound.
void createContextLocks(void*) {
  mion::qesa_component const component(CRYPTO_LOCK_COMPONENT);
  char const* const names[] = {"Crypto/DefaultConfiguration/ExternalSSLContext",
                               "Crypto/DefaultConfiguration/InternalSSLContext",
                               "Crypto/DefaultConfiguration/Reconfigure"};
  for (int i = 0; i < 3; ++i)
    s_contextLocks[i] = new (s_contextLockSpace[i]) Synchronization::ReadWriteLock(names[i], component);
}

Synchronization::ReadWriteLock& contextLock(ContextLock index) {
  Execution::runOnceUnchecked(&createContextLocks, nullptr, s_contextLocksMade);
  return *s_contextLocks[index];
}

// Makes both locks in one go because initLock and configLock share the flag s_locksMade: whichever
// is called first must leave the other's pointer set too.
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

// The slot holds one reference. Replaced instances keep theirs for the rest of
// the process, reachable from here.
DefaultConfiguration* g_instance = nullptr;
std::vector<DefaultConfiguration*>* g_replaced = nullptr;

// <global directory>/qdx/security/vkst; the global directory counts as empty
// when none is configured.
void vkstKeyFilePath(mion::basic_string<char>& out) {
  char const* globalDir = System::Environment::getGlobalDir();
  FileAccess::PathString path(out.get_allocator());
  path.assign(globalDir != nullptr ? globalDir : "");
  for (char const* component : {"qdx", "security", "vkst"}) {
    // A fresh target for each round, because joinPath reads path while it writes the result; the
    // swap then makes the result the base for the next component.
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

DefaultConfiguration::InstanceHandle DefaultConfiguration::getConfigurationHndl() {
  Synchronization::RelockableRWScope shared{Synchronization::SharedLock(configLock())};
  if (g_instance == nullptr) return InstanceHandle();
  // Counted under the shared lock, so the instance can't be swapped out between reading the slot
  // and taking the reference. The returned handle takes over this reference.
  g_instance->addReference();
  return InstanceHandle(g_instance);
}

// An empty handle clears the slot, after which getInstance makes a new instance. The reference
// added first belongs to the slot, apart from the caller's own. The previous instance moves to
// g_replaced with its reference, so plain references returned by getInstance stay valid after a
// replacement.
void DefaultConfiguration::setConfigurationHndl(InstanceHandle const& instance) {
  if (instance) instance->addReference();
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(configLock())};
  if (g_instance != nullptr) {
    if (g_replaced == nullptr) g_replaced = new std::vector<DefaultConfiguration*>();
    g_replaced->push_back(g_instance);
  }
  g_instance = instance.get();
}

// Provider type NONE marks an instance that is published but not yet set up. The shared Init lock
// makes callers wait while another thread is inside initialize, so they don't get half-filled
// settings. The inner block must end before the exclusive lock is requested, or the thread would
// wait for its own shared lock.
DefaultConfiguration& DefaultConfiguration::getInstance(bool fips) {
  Synchronization::ReadWriteLock& lock = initLock();
  {
    Synchronization::RelockableRWScope shared{Synchronization::SharedLock(lock)};
    InstanceHandle instance = getConfigurationHndl();
    if (instance && instance->getProviderType() != Provider::NONE) return *instance;
  }
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(lock)};
  // Looked at again: another thread may have finished the set-up meanwhile, and
  // setting up a published instance twice would rewrite texts others read.
  InstanceHandle instance = getConfigurationHndl();
  if (instance && instance->getProviderType() != Provider::NONE) return *instance;
  return initialize(fips);
}

// getInstance calls this with the Init lock held exclusively. An instance already in the slot is
// completed rather than replaced, and then fips has no effect, since it is applied only to a newly
// made one.
DefaultConfiguration& DefaultConfiguration::initialize(bool fips) {
  InstanceHandle instance = getConfigurationHndl();
  if (!instance) {
    mion::allocator& allocator = Crypto::getAllocator();
    instance = impl::makeCounted<DefaultConfiguration, DefaultConfiguration>(allocator, allocator);
    setConfigurationHndl(instance);
    instance->setAklFipsEnabled(fips);
  }
  instance->setAKLDefaults();
  mion::basic_string<char> path(instance->getAllocator());
  vkstKeyFilePath(path);
  // When the path could not be built it is empty here, and the set-up still completes.
  instance->setPathToVKSTKeyFiles(path.c_str());
  return *instance;
}

Configuration::Handle DefaultConfiguration::copy(mion::allocator& allocator) const {
  Handle made = impl::makeCounted<Configuration, DefaultConfiguration>(allocator, allocator);
  // The cast holds because makeCounted has just built a DefaultConfiguration. The cached contexts
  // are not carried over, so the copy creates its own on first request.
  static_cast<DefaultConfiguration&>(*made).copySettingsFrom(*this);
  return made;
}

void DefaultConfiguration::reconfigure() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "ENTER DefaultConfiguration::reconfigure");
  cleanup();
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "EXIT DefaultConfiguration::reconfigure");
}

void DefaultConfiguration::cleanup() {
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(contextLock(RECONFIGURE))};
  cleanupWithoutLock();
}

// Looks for the context under a shared lock, then again under the exclusive one, so that two
// threads finding the slot empty create only one context. The slot and lockIndex must belong
// together. Reconfigure is taken first, in the order given above, and held to the end.
Configuration::ContextHandle DefaultConfiguration::cachedContext(ContextHandle& slot, SSL::ContextType type,
                                                                 int lockIndex) {
  // Held shared while the context is handed out, so that a cleanup never frees it under a reader.
  Synchronization::RelockableRWScope reconfiguring{Synchronization::SharedLock(contextLock(RECONFIGURE))};
  Synchronization::ReadWriteLock& lock = contextLock(static_cast<ContextLock>(lockIndex));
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
  // An empty result leaves the slot empty, so the next call tries again.
  slot = createContext(type, getAllocator());
  return slot;
}

Configuration::ContextHandle DefaultConfiguration::getExternalSSLContext() {
  return cachedContext(m_ExternalContext, SSL::EXTERNAL, EXTERNAL_CONTEXT);
}

Configuration::ContextHandle DefaultConfiguration::getInternalSSLContext() {
  return cachedContext(m_InternalContext, SSL::INTERNAL, INTERNAL_CONTEXT);
}

// Not cached: each call builds another context. Reconfigure is held exclusively, so this waits for
// running cachedContext calls and holds up new ones until the context is made.
Configuration::ContextHandle DefaultConfiguration::getHttpsSSLContext() {
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(contextLock(RECONFIGURE))};
  return createContext(SSL::HTTPS, getAllocator());
}

Configuration::ContextHandle DefaultConfiguration::getSystemPKISSLContext() {
  // Shared is enough to keep cleanup out, and lets this run beside cachedContext.
  Synchronization::RelockableRWScope shared{Synchronization::SharedLock(contextLock(RECONFIGURE))};
  return createContext(SSL::SYSTEMPKI, getAllocator());
}

// Callers get an empty handle and must check for it.
Configuration::ContextHandle DefaultConfiguration::getDatabaseReplicationSSLContext() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
               "Reach unreachable code: DefaultConfiguration::getDatabaseReplicationSSLContext()");
  return ContextHandle();
}

// The caller must hold Reconfigure exclusively. That alone protects both slots, without their own
// locks, because cachedContext touches them only while holding Reconfigure shared.
void DefaultConfiguration::cleanupWithoutLock() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Resetting SSL contexts");
  m_ExternalContext.reset();
  m_InternalContext.reset();
  dropSNIContexts();
  Provider::Provider* provider = Provider::Provider::getInstance();
  if (provider != nullptr) provider->resetFileBasedTrustStore();
}

}  // namespace Crypto
