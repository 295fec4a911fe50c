#pragma once

#include "Crypto/Shared/Provider/Type.hpp"
#include "Crypto/Shared/SSL/SSLTypes.hpp"
#include "Crypto/Shared/X509/CertificateStore.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace Crypto {
class Configuration;

namespace SSL {
class Engine;

// Virtual hosts of a server context; only the maker's library uses them.
class VHosts : public mion::allocated_refcounted {
 public:
  explicit VHosts(mion::allocator& allocator) : mion::allocated_refcounted(allocator) {}
};

// A TLS context of one back-end, made from a configuration for a context type.
class Context : public mion::allocated_refcounted {
 public:
  Context(Configuration* configuration, ContextType type, mion::allocator& allocator)
      : mion::allocated_refcounted(allocator), m_Configuration(configuration), m_Type(type) {}

  // Loads stores and settings; throws the back-end's error on failure.
  virtual void initialize() = 0;
  // Role 0 initiator, 1 acceptor.
  virtual mion::smartptr_handle<Engine> createEngine(int engineType, mion::allocator& allocator) = 0;
  virtual Provider::Type getProviderType() const = 0;
  virtual mion::smartptr_handle<X509::CertificateStore> getKeyStore() const = 0;
  virtual void* getHandle() const = 0;
  virtual void addVHosts(mion::smartptr_handle<VHosts> const& vhosts) { m_VHosts = vhosts; }

  Configuration* getConfiguration() const { return m_Configuration; }
  ContextType getContextType() const { return m_Type; }
  // The verification flag of this context type: external for 0, 3, 4, internal for 1, 2.
  bool verificationRequired() const;

 protected:
  Configuration* m_Configuration;  // outlives its contexts
  ContextType m_Type;
  mion::smartptr_handle<VHosts> m_VHosts;
};

}  // namespace SSL
}  // namespace Crypto
