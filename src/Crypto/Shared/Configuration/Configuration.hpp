#pragma once

#include "Crypto/Shared/Provider/Type.hpp"
#include "Crypto/Shared/SSL/SSLTypes.hpp"
#include "mio/base/impl/allocated_refcounted.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/smartptr_handle.hpp"
#include "mio/base/impl/vector.hpp"

namespace mion {
class allocator;
}

namespace Crypto {
namespace SSL {
namespace VarbenCrypto {
class Context;
}
}  // namespace SSL

namespace SSL {
class Context;
}

// One virtual host of a TLS server context.
struct SNIEntry {
  explicit SNIEntry(mion::allocator& allocator) : hostNames(allocator), keyStoreName(allocator) {}
  SNIEntry(SNIEntry const& other)
      : hostNames(other.hostNames, other.keyStoreName.get_allocator()),
        keyStoreName(other.keyStoreName, other.keyStoreName.get_allocator()),
        verifyCertificates(other.verifyCertificates) {}
  mion::vector<mion::basic_string<char>> hostNames;
  mion::basic_string<char> keyStoreName;
  bool verifyCertificates = true;
};

// The settings TLS contexts are made from, and their factory: a filter asks
// its configuration for the context of a context type.
class Configuration : public mion::allocated_refcounted {
 public:
  // Connect options that carry TLS settings.
  static char const* const cSslCryptoProviderIniStr;
  static char const* const cSslExternalCipherSuitesIniStr;
  static char const* const cSslMinProtocolVersionIniStr;
  static char const* const cSslMaxProtocolVersionIniStr;
  static char const* const cSslExternalKeyStoreNameIniStr;
  static char const* const cSslExternalTrustStoreNameIniStr;
  static char const* const cSslUseDefaultTrustStore;
  static char const* const cSslExternalValidateCertificateIniStr;
  static char const* const cSslExternalCreateSelfSignedCertificateIniStr;
  static char const* const cSslExternalEnforceSsl;
  static char const* const cSslExternalBlindCAResponseIniStr;
  static char const* const cSslExternalSNINameIniStr;
  static char const* const cSslExternalSNIRequest;
  static char const* const cSslInternalKeyStoreNameIniStr;
  static char const* const cSslInternalTrustStoreNameIniStr;
  static char const* const cSslInternalValidateCertificateIniStr;
  static char const* const cSslHostNameInCertificate;
  static char const* const cSslEncrypt;
  static char const* const cSslDatabaseReplicationConnection;
  static char const* const cAklFipsEnabled;
  static char const* const cAklSansecChinaAdapter;

  using ContextHandle = mion::smartptr_handle<SSL::Context>;
  using Handle = mion::smartptr_handle<Configuration>;

  explicit Configuration(mion::allocator& allocator);
  Configuration(Configuration const&) = delete;
  Configuration& operator=(Configuration const&) = delete;
  ~Configuration() override;

  // A new per-connection configuration; the provider by findProviderType or the given one.
  static Handle create(mion::allocator& allocator);
  static Handle create(Provider::Type type, mion::allocator& allocator);
  // The process-wide default configuration, made on first use.
  static Handle getConfiguration();
  // The default configuration if it exists; InitializationException before that.
  static Handle getConfigurationHndl();
  // SECUDIR set and the maker's library usable: 2; otherwise 1 (OpenSSL).
  static Provider::Type findProviderType();

  // A new, initialised TLS context of the provider for the context type;
  // empty for a provider without contexts here.
  ContextHandle createContext(SSL::ContextType contextType, mion::allocator& allocator);
  ContextHandle createContext(Provider::Type providerType, SSL::ContextType contextType, mion::allocator& allocator);

  // A configuration of the same kind with the same settings, without SNI entries or contexts.
  virtual Handle copy(mion::allocator& allocator) const = 0;
  // The same, for callers that hold the locks the copy would take; not every kind has it.
  virtual Handle copyWithoutLock(mion::allocator& allocator) const;
  // Take changed settings into account: contexts made from the old ones are dropped.
  virtual void reconfigure() = 0;
  virtual void cleanup() = 0;

  virtual ContextHandle getExternalSSLContext();
  virtual ContextHandle getDatabaseReplicationSSLContext();
  virtual ContextHandle getHttpsSSLContext();
  virtual ContextHandle getSystemPKISSLContext();
  virtual ContextHandle getInternalSSLContext();
  virtual bool isClientPKIEnabled() const { return false; }
  // Keeps a virtual host's context and its configuration as long as this one.
  virtual void addSNIContext(ContextHandle const& context, Handle const& configuration);

  Provider::Type getProviderType() const { return m_ProviderType; }
  Provider::Type getProviderTypeNoThrow() const { return m_ProviderType; }
  void setProviderType(Provider::Type type);

  mion::basic_string<char> const& getExternalKeyStoreName() const { return m_ExternalKeyStoreName; }
  void setExternalKeyStoreName(char const* name);
  mion::basic_string<char> const& getExternalTrustStoreName() const { return m_ExternalTrustStoreName; }
  void setExternalTrustStoreName(char const* name);
  mion::basic_string<char> const& getInternalKeyStoreName() const { return m_InternalKeyStoreName; }
  void setInternalKeyStoreName(char const* name);
  mion::basic_string<char> const& getInternalTrustStoreName() const { return m_InternalTrustStoreName; }
  void setInternalTrustStoreName(char const* name);
  mion::basic_string<char> const& getSystemPKIKeyStoreName() const { return m_SystemPKIKeyStoreName; }
  void setSystemPKIKeyStoreName(char const* name);

  mion::basic_string<char> const& getHostname() const { return m_Hostname; }
  void setHostname(char const* name);
  mion::basic_string<char> const& getTargetPrincipalName() const { return m_TargetPrincipalName; }
  void setTargetPrincipalName(char const* name);
  mion::basic_string<char> const& getSNIName() const { return m_SNIName; }
  void setSNIName(char const* name);
  // Off: the handshake names no server; the host name is still checked.
  bool sniRequested() const { return m_SNIRequested; }
  void setSNIRequested(bool requested) { m_SNIRequested = requested; }

  bool externalCertificateVerificationRequired() const { return m_ExternalVerify; }
  void setExternalCertificateVerificationRequired(bool required);
  bool externalEnforceClientCertificate() const { return m_ExternalEnforceClientCertificate; }
  void setExternalEnforceClientCertificate(bool enforce);
  bool getExternalCreateSelfSignedCertificate() const { return m_ExternalCreateSelfSigned; }
  void setExternalCreateSelfSignedCertificate(bool create);
  bool internalCertificateVerificationrequired() const { return m_InternalVerify; }
  void setInternalCertificateVerificationRequired(bool required);
  bool getExternalEnforceSSL() const { return m_ExternalEnforceSSL; }
  void setExternalEnforceSSL(bool enforce);

  mion::basic_string<char> const& getExternalSSLCipherSuites() const { return m_ExternalCipherSuites; }
  void setExternalSSLCipherSuites(char const* suites);
  mion::basic_string<char> const& getInternalSSLCipherSuites() const { return m_InternalCipherSuites; }
  void setInternalSSLCipherSuites(char const* suites);
  void removeEllipticCurvesOptimizationFromCipherSuites(bool always);
  static void removeEllipticCurvesOptimizationFromCipherSuite(mion::basic_string<char>& text);

  void getSSLVersions(SSL::ProtocolVersion& min, SSL::ProtocolVersion& max) const {
    min = m_MinVersion;
    max = m_MaxVersion;
  }
  void setSSLVersions(SSL::ProtocolVersion min, SSL::ProtocolVersion max);
  SSL::SessionCacheMode getSSLSessionCacheMode() const { return m_SessionCacheMode; }
  void setSSLSessionCacheMode(SSL::SessionCacheMode mode);
  int getSSLSessionCacheMaxItems() const { return m_SessionCacheMaxItems; }
  void setSSLSessionCacheMaxItems(int items);
  bool getBlindCAResponse() const { return m_BlindCAResponse; }
  void setBlindCAResponse(bool blind) { m_BlindCAResponse = blind; }
  bool clientOpenSSLDefaultStoreUsed() const { return m_OpenSSLDefaultStoreUsed; }
  void setClientOpenSSLDefaultStoreUsed(bool used);

  // Where the secure-storage key files are; nothing in the client reads it.
  mion::basic_string<char> const& getPathToVKSTKeyFiles() const { return m_PathToVKSTKeyFiles; }
  void setPathToVKSTKeyFiles(char const* path);
  mion::basic_string<char> const& getPathToSystemPkiVKSTKeyFiles() const { return m_PathToSystemPkiVKSTKeyFiles; }
  void setPathToSystemPkiVKSTKeyFiles(char const* path);
  bool getDisableVkstLocking() const { return m_DisableVkstLocking; }
  void setDisableVkstLocking(bool disable);
  bool getSystemPKIActivated() const { return m_SystemPKIActivated; }
  void setSystemPKIActivated(bool activated) { m_SystemPKIActivated = activated; }

  bool aklFipsEnabled() const { return m_AklFipsEnabled; }
  void setAklFipsEnabled(bool enabled);
  bool aklSansecChinaAdapterEnabled() const { return m_AklSansecAdapter; }
  void setAklSansecChinaAdapterEnabled(bool enabled);

  mion::vector<SNIEntry> const& getSNIEntryList() const { return m_SNIEntries; }
  void addSNIEntry(SNIEntry const& entry) { m_SNIEntries.push_back(entry); }

  // Provider and store names in one call; "openssl" / "varbencrypto" exactly.
  void setNewExternalConfiguration(char const* providerName, char const* keyStore, char const* trustStore);
  void setNewInternalConfiguration(char const* providerName, char const* keyStore, char const* trustStore);

  // Provider type 2 and its store names, under SECUDIR when it is set.
  void setAKLDefaults();
  // Provider type 1 and the PEM files under ~/.ssl (internal ones under ZYR_RETRIEVAL_PATH/ssl).
  void setOpenSSLDefaults();

  mion::allocator& getAllocator() const { return m_Allocator; }

 protected:
  // All settings but the SNI entries.
  void copySettingsFrom(Configuration const& other);
  // Lets go of the virtual hosts' contexts and configurations.
  void dropSNIContexts();
  // The virtual hosts of the SNI entries, on the default context.
  void buildSNIContexts(SSL::VarbenCrypto::Context& defaultContext);

 private:
  mion::allocator& m_Allocator;
  Provider::Type m_ProviderType;
  mion::basic_string<char> m_ExternalKeyStoreName;
  mion::basic_string<char> m_ExternalTrustStoreName;
  mion::basic_string<char> m_Hostname;
  mion::basic_string<char> m_TargetPrincipalName;
  mion::basic_string<char> m_SNIName;
  bool m_SNIRequested;
  bool m_ExternalVerify;
  bool m_ExternalEnforceClientCertificate;
  bool m_ExternalCreateSelfSigned;
  mion::basic_string<char> m_InternalKeyStoreName;
  mion::basic_string<char> m_InternalTrustStoreName;
  bool m_InternalVerify;
  mion::basic_string<char> m_SystemPKIKeyStoreName;
  mion::basic_string<char> m_PathToVKSTKeyFiles;
  mion::basic_string<char> m_PathToSystemPkiVKSTKeyFiles;
  bool m_DisableVkstLocking;
  bool m_ExternalEnforceSSL;
  bool m_RemoveEllipticCurveOptimization;
  mion::basic_string<char> m_ExternalCipherSuites;
  mion::basic_string<char> m_InternalCipherSuites;
  SSL::ProtocolVersion m_MinVersion;
  SSL::ProtocolVersion m_MaxVersion;
  SSL::SessionCacheMode m_SessionCacheMode;
  int m_SessionCacheMaxItems;
  bool m_BlindCAResponse;
  bool m_AklFipsEnabled;
  bool m_AklSansecAdapter;
  bool m_OpenSSLDefaultStoreUsed;
  bool m_SystemPKIActivated;
  mion::vector<SNIEntry> m_SNIEntries;
  mion::vector<ContextHandle> m_SNIContexts;
  mion::vector<Handle> m_SNIConfigurations;
};

}  // namespace Crypto
