/*
 * Builds per-connection configurations and creates their contexts one at a time under the object's
 * own mutex. A new object first takes over values from the default configuration, then lets the
 * provider defaults replace the provider type and store names. A copy skips both steps and takes
 * the other object's settings as they are.
 */
#include "Crypto/Shared/Configuration/ClientConfiguration.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/SSL/Context.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {

namespace {
constexpr unsigned int CRYPTO_LOCK_COMPONENT = 27;
}

ClientConfiguration::ClientConfiguration(mion::allocator& allocator)
    : Configuration(allocator), m_Mutex("Crypto/Shared/SSL/CreateClientContext", CRYPTO_LOCK_COMPONENT, allocator) {
  // Must come before useProvider, which overwrites the provider type and external store names set
  // here. The verification and self-signed settings remain.
  initialize();
  useProvider(findProviderType());
}

ClientConfiguration::ClientConfiguration(Provider::Type type, mion::allocator& allocator)
    : Configuration(allocator), m_Mutex("Crypto/Shared/SSL/CreateClientContext", CRYPTO_LOCK_COMPONENT, allocator) {
  initialize();
  useProvider(type);
}

// The copy gets a mutex of its own and does not look at the environment again.
ClientConfiguration::ClientConfiguration(ClientConfiguration const& other, mion::allocator& allocator)
    : Configuration(allocator), m_Mutex("Crypto/Shared/SSL/CreateClientContext", CRYPTO_LOCK_COMPONENT, allocator) {
  copySettingsFrom(other);
}

Configuration::Handle ClientConfiguration::copy(mion::allocator& allocator) const {
  return impl::makeCounted<Configuration, ClientConfiguration>(allocator, *this, allocator);
}

void ClientConfiguration::reconfigure() {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "ENTER ClientConfiguration::reconfigure");
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface, "EXIT ClientConfiguration::reconfigure");
}

void ClientConfiguration::initialize() {
  Handle defaults = getConfiguration();
  setExternalKeyStoreName(defaults->getExternalKeyStoreName().c_str());
  setExternalTrustStoreName(defaults->getExternalTrustStoreName().c_str());
  setProviderType(defaults->getProviderType());
  // Switched on regardless of the default configuration; the base class starts with it off.
  setExternalCertificateVerificationRequired(true);
  setExternalCreateSelfSignedCertificate(defaults->getExternalCreateSelfSignedCertificate());
}

void ClientConfiguration::useProvider(Provider::Type type) {
  if (type == Provider::OPENSSL) {
    setOpenSSLDefaults();
  } else if (type == Provider::VARBENCRYPTO) {
    setAKLDefaults();
  } else {
    // Reached for NONE too. Thrown from a constructor, it makes makeCounted return the memory.
    mion::runtime_error e(__FILE__, __LINE__,
                          type == Provider::MSCRYPTO ? "wrong provider for this platform" : "wrong provider");
    mion::tThrow(e);
  }
}

Configuration::ContextHandle ClientConfiguration::getExternalSSLContext() {
  // Held until the context is created and initialised. The setters do not take this mutex, so
  // finish the settings before several threads ask for contexts.
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(m_Mutex.get());
  return createContext(SSL::EXTERNAL, getAllocator());
}

Configuration::ContextHandle ClientConfiguration::getDatabaseReplicationSSLContext() {
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(m_Mutex.get());
  return createContext(SSL::DATABASE_REPLICATION, getAllocator());
}

Configuration::ContextHandle ClientConfiguration::getHttpsSSLContext() {
  Synchronization::LockedScope<Synchronization::Mutex, false> locked(m_Mutex.get());
  return createContext(SSL::HTTPS, getAllocator());
}

}  // namespace Crypto
