#pragma once

#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/Context.hpp"

namespace Crypto {

// The process-wide configuration, made on first use; it names the provider the
// crypto layer uses when nobody names one (always the maker's library).
class DefaultConfiguration : public Configuration {
 public:
  using InstanceHandle = mion::smartptr_handle<DefaultConfiguration>;

  explicit DefaultConfiguration(mion::allocator& allocator) : Configuration(allocator) {}

  // The instance, initialised on first use; the FIPS flag applies only then.
  static DefaultConfiguration& getInstance(bool fips);
  // The instance slot; empty before the first use.
  static InstanceHandle getConfigurationHndl();
  // For embedders: another instance in the slot. The one it replaces is kept
  // alive: getInstance hands out plain references and contexts point at their
  // configuration.
  static void setConfigurationHndl(InstanceHandle const& instance);

  // Makes the instance if there is none (with the FIPS flag) and gives it the
  // maker's-library defaults and the key-file path under the global directory.
  // getInstance runs it under the initialisation lock; other callers must not
  // run it while other threads use the instance.
  static DefaultConfiguration& initialize(bool fips);

  // A new default configuration with these settings; it is not published.
  Handle copy(mion::allocator& allocator) const override;
  Handle copyWithoutLock(mion::allocator& allocator) const override { return copy(allocator); }
  // Both drop the cached contexts, waiting until no one is handing one out.
  void reconfigure() override;
  void cleanup() override;
  // Drops the cached contexts and the virtual hosts' ones and makes the default
  // provider reload its trust store; filters keep the contexts they hold.
  void cleanupWithoutLock();

  // Made once and shared by every filter of the default configuration.
  ContextHandle getExternalSSLContext() override;
  ContextHandle getInternalSSLContext() override;
  // New ones on every call.
  ContextHandle getHttpsSSLContext() override;
  ContextHandle getSystemPKISSLContext() override;
  // The default configuration serves no replication connections: always empty.
  ContextHandle getDatabaseReplicationSSLContext() override;

 private:
  ContextHandle cachedContext(ContextHandle& slot, SSL::ContextType type, int lockIndex);

  ContextHandle m_ExternalContext;
  ContextHandle m_InternalContext;
};

}  // namespace Crypto
