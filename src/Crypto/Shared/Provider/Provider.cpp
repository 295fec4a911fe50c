/*
 * Keeps one back-end per supported type in two slots, created on demand, and offers services that
 * work without a back-end library. getInstance and initialize share one read-write lock, while
 * shutdown takes no lock at all. Hash contexts are opaque pointers to the own MAC objects and pass
 * from initHash through updateHash and finalHash to freeHash. PBKDF2 tries the configured back-end
 * first and falls back to the own code.
 */
#include "Crypto/Shared/Provider/Provider.hpp"

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/ReadWriteLock.hpp"
#include "Crypto/OpenSSL/Provider/OpenSSLProvider.hpp"
#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/Shared/Primitive/MAC.hpp"
#include "Crypto/Shared/Primitive/MD5.hpp"
#include "Crypto/Shared/Primitive/Pbkdf2HmacSha256.hpp"
#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Crypto/VarbenCrypto/Provider/VarbenCryptoProvider.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <atomic>
#include <cstring>
#include <new>

namespace Crypto {
namespace Provider {

namespace {

constexpr unsigned int PROVIDER_LOCK_COMPONENT = 27;

// Guards the two back-end slots; made once in static storage and never destroyed.
alignas(Synchronization::ReadWriteLock) unsigned char s_providerLockSpace[sizeof(Synchronization::ReadWriteLock)];
Synchronization::ReadWriteLock* s_providerLock = nullptr;
bool s_providerLockMade = false;

void createProviderLock(void*) {
  mion::qesa_component const component(PROVIDER_LOCK_COMPONENT);
  s_providerLock =
      new (s_providerLockSpace) Synchronization::ReadWriteLock("Crypto/VarbenCryptoProvider_init", component);
}

Synchronization::ReadWriteLock& providerLock() {
  Execution::runOnceUnchecked(&createProviderLock, nullptr, s_providerLockMade);
  return *s_providerLock;
}

// Both back-ends open their library at run time.
std::atomic<impl::BackendFactory> g_factories[2] = {{&OpenSSLProvider::create}, {&VarbenCryptoProvider::create}};
Provider* g_providers[2] = {nullptr, nullptr};  // OpenSSL, maker's library

// Everything except OPENSSL maps to slot 1, even MSCRYPTO and NONE, so callers must reject other
// types first.
int slotOf(Type type) { return type == OPENSSL ? 0 : 1; }

// The base class returns null for the library version, so the text is made printable here.
char const* orEmpty(char const* text) { return text != nullptr ? text : ""; }

void traceCreated(Provider& provider, Type type) {
  if (type == VARBENCRYPTO)
    CRYPTO_TRACE(
        TRACE_CRYPTO, Diagnose::Info,
        "Using crypto lib " << orEmpty(provider.getLibraryName()) << ":" << orEmpty(provider.getLibraryVersion()));
  else
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "Using crypto lib " << orEmpty(provider.getLibraryVersion()));
}

// The cast is valid only for a pointer that was stored as a MAC*, as initHash does; storing a
// derived pointer directly could give a wrong address.
Primitive::MAC* asMac(void* context) { return static_cast<Primitive::MAC*>(context); }

}  // namespace

namespace impl {
// Other types are ignored. A new factory matters only while the slot is empty, since getInstance
// returns an existing back-end without looking at the factory.
void setBackendFactory(Type type, BackendFactory factory) {
  if (type == OPENSSL || type == VARBENCRYPTO) g_factories[slotOf(type)].store(factory, std::memory_order_release);
}
}  // namespace impl

Provider* Provider::getInstance(Type type) {
  Synchronization::ReadWriteLock& lock = providerLock();
  {
    // The common case needs only the shared hold, so threads asking for an existing back-end do
    // not block one another. The scope ends before the exclusive hold is requested.
    Synchronization::RelockableRWScope shared{Synchronization::SharedLock(lock)};
    if (type != OPENSSL && type != VARBENCRYPTO) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Wrong Provider");
      return nullptr;
    }
    if (g_providers[slotOf(type)] != nullptr) return g_providers[slotOf(type)];
  }
  int const slot = slotOf(type);
  // A thread must not ask for the exclusive hold while it holds the lock shared.
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(lock)};
  // Another thread may have filled the slot between the two holds; without this second look its
  // back-end would be overwritten and leaked.
  if (g_providers[slot] != nullptr) return g_providers[slot];
  impl::BackendFactory const factory = g_factories[slot].load(std::memory_order_acquire);
  if (factory == nullptr) return nullptr;  // this system has no such back-end
  Provider* created = factory(Crypto::getAllocator());
  // A null result leaves the slot empty, so the next call runs the factory again.
  g_providers[slot] = created;
  if (created != nullptr) traceCreated(*created, type);
  return created;
}

Provider* Provider::getInstance() { return getInstance(DefaultConfiguration::getInstance(false).getProviderType()); }

bool Provider::initialize() {
  // setUp runs on each call, not just the first, so an implementation must cope with being
  // repeated.
  Synchronization::RelockableRWScope exclusive{Synchronization::ExclusiveLock(providerLock())};
  return setUp();
}

void Provider::shutdown() {
  for (int slot : {1, 0}) {
    Provider* p = g_providers[slot];
    g_providers[slot] = nullptr;
    if (p != nullptr) {
      mion::allocator& allocator = Crypto::getAllocator();
      // The factory received this same allocator, so the object is destroyed in place and its
      // memory handed back there; a plain delete would not match.
      p->~Provider();
      allocator.deallocate(p);
    }
  }
}

X509::CertificateHandle Provider::getCertificateLeafFromChain(X509::CertificateList const& chain) {
  for (std::size_t i = 0; i < chain.size(); ++i) {
    mion::smartptr_handle<X509::Principal> subject = chain[i]->getSubject();
    bool issuesAnother = false;
    for (std::size_t j = 0; j < chain.size() && !issuesAnother; ++j) {
      // A self-signed certificate names itself as issuer; skipping it here lets a chain of just
      // that one return it.
      if (j == i) continue;
      mion::smartptr_handle<X509::Principal> issuer = chain[j]->getIssuer();
      issuesAnother = subject && issuer && *subject == *issuer;
    }
    if (!issuesAnother) return chain[i];
  }
  return X509::CertificateHandle();
}

char const* Provider::getLibraryVersion() const { return nullptr; }
char const* Provider::getFipsVersion() const { return nullptr; }
char const* Provider::getLoadErrorFromCryptoLib() const { return nullptr; }
void Provider::recreateTraceCallback() {}
void Provider::resetFileBasedTrustStore() {}

void Provider::initHash(void*& context, HashType type) {
  context = nullptr;
  // Turning other types away before any allocation leaves their context null and means the default
  // case below can only be SHA-256.
  if (type != HASH_MD5 && type != HASH_SHA1 && type != HASH_SHA256) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Unknown Hash Type");
    return;
  }
  // The context is a plain pointer the caller hands back to freeHash.
  Primitive::MAC* mac = nullptr;
  switch (type) {
    case HASH_MD5:
      mac = new (m_Allocator.allocate(sizeof(Primitive::MD5))) Primitive::MD5;
      break;
    case HASH_SHA1:
      mac = new (m_Allocator.allocate(sizeof(Primitive::SHA1))) Primitive::SHA1;
      break;
    default:
      mac = new (m_Allocator.allocate(sizeof(Primitive::SHA256))) Primitive::SHA256;
      break;
  }
  mac->initialize();
  context = mac;
}

void Provider::updateHash(void* context, void const* data, std::size_t size) {
  if (context == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Wrong Parameters: Context is NULL");
    return;
  }
  asMac(context)->update(data, size);
}

// A SHA-256 state is zero after final, so take a fresh context from initHash for the next digest.
void Provider::finalHash(void* context, void* out, std::size_t outSize) {
  if (context == nullptr || out == nullptr || outSize == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Wrong Parameters");
    return;
  }
  asMac(context)->final(out, outSize);
}

// Call it on the provider that made the context, because the memory returns to that object's
// allocator. Clearing the caller's pointer makes a second call harmless.
void Provider::freeHash(void*& context) {
  if (context == nullptr) return;
  Primitive::MAC* mac = asMac(context);
  mac->~MAC();
  m_Allocator.deallocate(mac);
  context = nullptr;
}

std::size_t Provider::getHashLength(void* context) const {
  return context == nullptr ? 0 : asMac(context)->getLength();
}

void Provider::getHashedKeyUsingPBKDF2HmacSHA256(mion::basic_string<char> const& password, Buffer const& salt,
                                                 std::size_t keyLength, std::size_t iterations, Buffer& out) {
  try {
    Provider* provider = getInstance();
    // The order matters: supportsPBKDF2 is asked only once initialize has reported a usable
    // back-end.
    if (provider != nullptr && provider->initialize() && provider->supportsPBKDF2()) {
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Using Provider PBKDF2 implementation");
      provider->hashKeyUsingPBKDF2WithHmacSHA256(password, salt, keyLength, iterations, out);
      return;
    }
  } catch (mion::runtime_error const& e) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "PBKDF2 not available");
    e.mark_processed();
  }
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Using own PBKDF2 implementation");
  Primitive::Pbkdf2HmacSha256::getDerivedKey(password, salt, keyLength, iterations, out);
}

template <>
void Provider::getRandomNumber<double>(double& out, double min, double max) {
  unsigned char bytes[8];
  getRandomBytes(bytes, sizeof bytes);
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  // 52 bits fit a double exactly, and the divisor is the largest value they can hold. With min 10
  // and max 20, r = 0 gives 10 and r = 4503599627370495 gives 20.
  std::uint64_t const r = value & 0xFFFFFFFFFFFFFULL;
  out = (max - min) * (static_cast<double>(r) / 4503599627370495.0) + min;
}

}  // namespace Provider
}  // namespace Crypto
