#pragma once

#include "Crypto/Shared/Configuration/Configuration.hpp"
#include "Crypto/Shared/SSL/Context.hpp"

namespace Crypto {

// The process-wide configuration, made on first use; it names the provider the
// crypto layer uses when nobody names one (always the maker's library).
class DefaultConfiguration : public Configuration {
 public:
  explicit DefaultConfiguration(mion::allocator& allocator) : Configuration(allocator) {}

  // The instance, initialised on first use; the FIPS flag applies only then.
  static DefaultConfiguration& getInstance(bool fips);
  // The instance if it exists, else null.
  static DefaultConfiguration* getConfigurationHndl();

  // Makes the instance if there is none (with the FIPS flag) and gives it the
  // maker's-library defaults and the key-file path under the global directory.
  // getInstance runs it under the initialisation lock; other callers must not
  // run it while other threads use the instance.
  static DefaultConfiguration& initialize(bool fips);

  // Made once and shared by every filter of the default configuration.
  ContextHandle getExternalSSLContext() override;
  ContextHandle getInternalSSLContext() override;
  // Drops the cached contexts; filters keep the ones they hold.
  void cleanupWithoutLock();

 private:
  ContextHandle cachedContext(ContextHandle& slot, SSL::ContextType type, int lockIndex);

  ContextHandle m_ExternalContext;
  ContextHandle m_InternalContext;
};

}  // namespace Crypto
