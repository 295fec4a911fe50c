#pragma once

#include "Crypto/Shared/Common/impl/OwnedMutex.hpp"
#include "Crypto/Shared/Configuration/Configuration.hpp"

namespace Crypto {

// A per-connection configuration: starts from the default configuration's
// external stores with verification on, then the chosen provider's defaults;
// every context asked of it is new.
class ClientConfiguration : public Configuration {
 public:
  explicit ClientConfiguration(mion::allocator& allocator);
  ClientConfiguration(Provider::Type type, mion::allocator& allocator);
  // All settings of the other one except the SNI entries.
  ClientConfiguration(ClientConfiguration const& other, mion::allocator& allocator);

  Handle copy(mion::allocator& allocator) const override;
  // Its copy takes no lock, so the SNI build may copy it too.
  Handle copyWithoutLock(mion::allocator& allocator) const override { return copy(allocator); }
  // Every context is made anew from the current settings: nothing to drop.
  void reconfigure() override;
  void cleanup() override {}
  // 1 the OpenSSL defaults, 2 the maker's-library defaults; others throw.
  void useProvider(Provider::Type type);

  ContextHandle getExternalSSLContext() override;
  ContextHandle getDatabaseReplicationSSLContext() override;
  ContextHandle getHttpsSSLContext() override;

 private:
  void initialize();

  impl::OwnedMutex m_Mutex;
};

}  // namespace Crypto
