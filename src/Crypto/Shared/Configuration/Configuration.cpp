/*
 * Holds the SSL settings for external and internal connections and turns them into contexts.
 * Setters fill members, and createContext reads them: it picks the OpenSSL or VarbenCrypto class,
 * initialises the new context and, for external VarbenCrypto contexts with SNI entries, has
 * buildSNIContexts add one context per entry. The static factories return a new
 * ClientConfiguration or a counted handle on the shared default one. The provider defaults
 * overwrite the provider type and store names, so they belong before individual names are set. The
 * methods here take no lock of their own.
 */
#include "Crypto/Shared/Configuration/Configuration.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstring>

#include "BasisClient/Diagnose/AssertError.hpp"
#include "BasisClient/System/Environment.hpp"
#include "Crypto/OpenSSL/SSL/OpenSSLContext.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "Crypto/Shared/Configuration/ClientConfiguration.hpp"
#include "Crypto/Shared/Configuration/DefaultConfiguration.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Crypto/Shared/SSL/Context.hpp"
#include "Crypto/VarbenCrypto/SSL/VarbenCryptoContext.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {

// In these texts the external settings leave out the word external, while the internal ones say
// internal: sslKeyStore is the external key store, sslInternalKeyStore the internal one.
char const* const Configuration::cSslCryptoProviderIniStr = "sslCryptoProvider";
char const* const Configuration::cSslExternalCipherSuitesIniStr = "sslCipherSuites";
char const* const Configuration::cSslMinProtocolVersionIniStr = "sslMinProtocolVersion";
char const* const Configuration::cSslMaxProtocolVersionIniStr = "sslMaxProtocolVersion";
char const* const Configuration::cSslExternalKeyStoreNameIniStr = "sslKeyStore";
char const* const Configuration::cSslExternalTrustStoreNameIniStr = "sslTrustStore";
char const* const Configuration::cSslUseDefaultTrustStore = "sslUseDefaultTrustStore";
char const* const Configuration::cSslExternalValidateCertificateIniStr = "sslValidateCertificate";
char const* const Configuration::cSslExternalCreateSelfSignedCertificateIniStr = "sslCreateSelfSignedCertificate";
char const* const Configuration::cSslExternalEnforceSsl = "sslEnforce";
char const* const Configuration::cSslExternalBlindCAResponseIniStr = "sslBlindCAResponse";
char const* const Configuration::cSslExternalSNINameIniStr = "sslSNIHostname";
char const* const Configuration::cSslExternalSNIRequest = "sslSNIRequest";
char const* const Configuration::cSslInternalKeyStoreNameIniStr = "sslInternalKeyStore";
char const* const Configuration::cSslInternalTrustStoreNameIniStr = "sslInternalTrustStore";
char const* const Configuration::cSslInternalValidateCertificateIniStr = "sslInternalValidateCertificate";
char const* const Configuration::cSslHostNameInCertificate = "sslHostNameInCertificate";
char const* const Configuration::cSslEncrypt = "ENCRYPT";
char const* const Configuration::cSslDatabaseReplicationConnection = "sslDatabaseReplication";
char const* const Configuration::cAklFipsEnabled = "akl_fips_enabled";
char const* const Configuration::cAklSansecChinaAdapter = "akl_sansec_adapter";

namespace {
char const* const AKL_CLIENT_STORE = "zyrcli.pse";
char const* const AKL_INTERNAL_STORE = "zyrsrv_internal.pse";
// The leading colon belongs to the marker, so cutting it out of a colon-separated list leaves no
// empty element behind.
char const* const EC_OPT_MARKER = ":+EC_OPT";

// Null means "not given" and keeps the old value, while an empty text replaces it. The setters for
// names, paths and cipher suites rely on this.
void assignName(mion::basic_string<char>& target, char const* name) {
  if (name != nullptr) target.assign(name);
}

// Lets an absent text be traced or assigned like an empty one.
char const* orEmpty(char const* text) { return text != nullptr ? text : ""; }

// The home directory of the real user: the user database first, then HOME.
void homeDirectory(mion::basic_string<char>& out) {
  out.clear();
  struct passwd entry;
  struct passwd* found = nullptr;
  // The entry's strings live in this local array, so the directory has to be copied out before the
  // function returns.
  char buffer[4096];
  // A return of 0 does not yet mean success: for an unknown user getpwuid_r also returns 0 but
  // leaves found null. Any failure, including an array too small for the entry, falls through to
  // HOME.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    out.assign(found->pw_dir);
    return;
  }
  // Without HOME the result is empty, and paths built from it start at the root directory.
  out.assign(orEmpty(System::Environment::getenv("HOME")));
}

}  // namespace

// The start values differ by side: certificate verification is off for external connections and on
// for internal ones. The provider is NONE, for which createContext returns an empty handle, so a
// provider has to be chosen before contexts are requested. Strings and SNI lists use the given
// allocator.
Configuration::Configuration(mion::allocator& allocator)
    : mion::allocated_refcounted(allocator),
      m_Allocator(allocator),
      m_ProviderType(Provider::NONE),
      m_ExternalKeyStoreName(allocator),
      m_ExternalTrustStoreName(allocator),
      m_Hostname(allocator),
      m_TargetPrincipalName(allocator),
      m_SNIName(allocator),
      m_SNIRequested(true),
      m_ExternalVerify(false),
      m_ExternalEnforceClientCertificate(true),
      m_ExternalCreateSelfSigned(false),
      m_InternalKeyStoreName(allocator),
      m_InternalTrustStoreName(allocator),
      m_InternalVerify(true),
      m_SystemPKIKeyStoreName(allocator),
      m_PathToVKSTKeyFiles(allocator),
      m_PathToSystemPkiVKSTKeyFiles(allocator),
      m_DisableVkstLocking(false),
      m_ExternalEnforceSSL(false),
      m_RemoveEllipticCurveOptimization(false),
      m_ExternalCipherSuites(allocator),
      m_InternalCipherSuites(allocator),
      m_MinVersion(SSL::TLS10),
      m_MaxVersion(SSL::MAX),
      m_SessionCacheMode(SSL::SESSION_CACHE_OFF),
      m_SessionCacheMaxItems(0),
      m_BlindCAResponse(false),
      m_AklFipsEnabled(false),
      m_AklSansecAdapter(false),
      m_OpenSSLDefaultStoreUsed(true),
      m_SystemPKIActivated(true),
      m_SNIEntries(allocator),
      m_SNIContexts(allocator),
      m_SNIConfigurations(allocator) {}

// Copies member by member, so a new setting must be added here as well or copies silently keep its
// start value. The allocator and the three SNI lists are left alone: a copy has no SNI entries and
// shares no contexts with its source.
void Configuration::copySettingsFrom(Configuration const& o) {
  m_ProviderType = o.m_ProviderType;
  m_ExternalKeyStoreName.assign(o.m_ExternalKeyStoreName);
  m_ExternalTrustStoreName.assign(o.m_ExternalTrustStoreName);
  m_Hostname.assign(o.m_Hostname);
  m_TargetPrincipalName.assign(o.m_TargetPrincipalName);
  m_SNIName.assign(o.m_SNIName);
  m_SNIRequested = o.m_SNIRequested;
  m_ExternalVerify = o.m_ExternalVerify;
  m_ExternalEnforceClientCertificate = o.m_ExternalEnforceClientCertificate;
  m_ExternalCreateSelfSigned = o.m_ExternalCreateSelfSigned;
  m_InternalKeyStoreName.assign(o.m_InternalKeyStoreName);
  m_InternalTrustStoreName.assign(o.m_InternalTrustStoreName);
  m_InternalVerify = o.m_InternalVerify;
  m_SystemPKIKeyStoreName.assign(o.m_SystemPKIKeyStoreName);
  m_PathToVKSTKeyFiles.assign(o.m_PathToVKSTKeyFiles);
  m_PathToSystemPkiVKSTKeyFiles.assign(o.m_PathToSystemPkiVKSTKeyFiles);
  m_DisableVkstLocking = o.m_DisableVkstLocking;
  m_ExternalEnforceSSL = o.m_ExternalEnforceSSL;
  m_RemoveEllipticCurveOptimization = o.m_RemoveEllipticCurveOptimization;
  m_ExternalCipherSuites.assign(o.m_ExternalCipherSuites);
  m_InternalCipherSuites.assign(o.m_InternalCipherSuites);
  m_MinVersion = o.m_MinVersion;
  m_MaxVersion = o.m_MaxVersion;
  m_SessionCacheMode = o.m_SessionCacheMode;
  m_SessionCacheMaxItems = o.m_SessionCacheMaxItems;
  m_BlindCAResponse = o.m_BlindCAResponse;
  m_AklFipsEnabled = o.m_AklFipsEnabled;
  m_AklSansecAdapter = o.m_AklSansecAdapter;
  m_OpenSSLDefaultStoreUsed = o.m_OpenSSLDefaultStoreUsed;
  m_SystemPKIActivated = o.m_SystemPKIActivated;
}

Configuration::Handle Configuration::create(mion::allocator& allocator) {
  // The allocator appears twice: the first provides the memory, the second goes to the
  // constructor, which then finds the provider by itself.
  return impl::makeCounted<Configuration, ClientConfiguration>(allocator, allocator);
}

// Skips the provider search. A type other than OPENSSL or VARBENCRYPTO makes the constructor
// throw.
Configuration::Handle Configuration::create(Provider::Type type, mion::allocator& allocator) {
  return impl::makeCounted<Configuration, ClientConfiguration>(allocator, type, allocator);
}

Configuration::Handle Configuration::getConfiguration() {
  DefaultConfiguration& instance = DefaultConfiguration::getInstance(false);
  // The default instance is shared, so the returned handle gets a reference counted for it rather
  // than an object of its own.
  instance.addReference();
  return Handle(&instance);
}

Configuration::Handle Configuration::getConfigurationHndl() {
  mion::smartptr_handle<DefaultConfiguration> instance = DefaultConfiguration::getConfigurationHndl();
  // Here a missing default configuration is an error for the caller, reported as
  // InitializationException instead of an empty handle.
  if (!instance) {
    InitializationException e("Crypto configuration not initialized", __FILE__, __LINE__);
    mion::tThrow(e);
  }
  // Counted while the local handle still holds the instance, which keeps it alive until the
  // returned handle takes over.
  instance->addReference();
  return Handle(instance.get());
}

// The base class cannot copy itself. A subclass that builds contexts for SNI entries has to
// override this, because buildSNIContexts calls it for each entry.
Configuration::Handle Configuration::copyWithoutLock(mion::allocator&) const {
  Diagnose::AssertError::triggerAssertNotImplemented(__FILE__, __LINE__);
}

// SECUDIR alone is not enough: the VarbenCrypto provider must also exist and initialise, otherwise
// the choice falls back to OpenSSL. The variable is tested for presence, so an empty value counts
// as set. Asking the question initialises the provider as a side effect.
Provider::Type Configuration::findProviderType() {
  if (System::Environment::getenv("SECUDIR") != nullptr) {
    Provider::Provider* provider = Provider::Provider::getInstance(Provider::VARBENCRYPTO);
    if (provider != nullptr && provider->initialize()) return Provider::VARBENCRYPTO;
  }
  return Provider::OPENSSL;
}

Configuration::ContextHandle Configuration::createContext(SSL::ContextType contextType, mion::allocator& allocator) {
  // Uses the provider type at the time of the call; changing it later does not affect contexts
  // already made.
  return createContext(m_ProviderType, contextType, allocator);
}

Configuration::ContextHandle Configuration::createContext(Provider::Type providerType, SSL::ContextType contextType,
                                                          mion::allocator& allocator) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Interface,
               "ENTER Configuration::createContext (" << SSL::convertContextTypeToString(contextType) << ")");
  // Stays empty for a provider type other than the two below. That case returns without an
  // exception, so callers have to test the handle.
  ContextHandle result;
  if (providerType == Provider::OPENSSL)
    result = impl::makeCounted<SSL::Context, SSL::OpenSSL::Context>(allocator, this, contextType, allocator);
  else if (providerType == Provider::VARBENCRYPTO)
    result = impl::makeCounted<SSL::Context, SSL::VarbenCrypto::Context>(allocator, this, contextType, allocator);
  else
    return result;
  try {
    // Construction and initialisation are separate steps. If this one throws, the handle releases
    // the half-ready context.
    result->initialize();
  } catch (mion::bad_alloc const&) {
    // Caught ahead of the wider handler, so running out of memory is passed on without building a
    // trace record.
    throw;
  } catch (mion::exception const& e) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "No default SSL context: Continue with SNI contexts without default");
    throw;
  }
  // SNI contexts are built once the default context is initialised, and just for external
  // VarbenCrypto contexts. The provider test also makes the downcast valid, since that branch
  // created exactly this class.
  if (providerType == Provider::VARBENCRYPTO && contextType == SSL::EXTERNAL && !m_SNIEntries.empty())
    buildSNIContexts(*static_cast<SSL::VarbenCrypto::Context*>(result.get()));
  return result;
}

// Gives each SNI entry a context with its own key store and verification flag, registers it under
// the entry's host names and finally names the default context. An exception in any pass ends the
// whole build and reaches the caller of createContext.
void Configuration::buildSNIContexts(SSL::VarbenCrypto::Context& defaultContext) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info, "build SNI list for context");
  mion::smartptr_handle<SSL::VarbenCrypto::VHosts> vhosts =
      impl::makeCounted<SSL::VarbenCrypto::VHosts, SSL::VarbenCrypto::VHosts>(m_Allocator, m_Allocator);
  for (SNIEntry const& entry : m_SNIEntries) {
    // Each entry works on its own copy, so its store and flag do not change this configuration or
    // the next entry. The lock-free variant is needed because ClientConfiguration already holds
    // its mutex while createContext runs.
    Handle copy = copyWithoutLock(m_Allocator);
    copy->setExternalKeyStoreName(entry.keyStoreName.c_str());
    copy->setExternalCertificateVerificationRequired(entry.verifyCertificates);
    auto store =
        X509::CertificateStore::createInstance(Provider::VARBENCRYPTO, entry.keyStoreName.c_str(), m_Allocator);
    // Created directly rather than through createContext, because this constructor form takes the
    // store opened for the entry.
    ContextHandle context = impl::makeCounted<SSL::Context, SSL::VarbenCrypto::Context>(
        m_Allocator, copy.get(), SSL::EXTERNAL, store, m_Allocator);
    context->initialize();
    // Stores both handles in this configuration, so the context and the copy it was built from
    // outlive this pass of the loop.
    addSNIContext(context, copy);
    vhosts->addContext(*static_cast<SSL::VarbenCrypto::Context*>(context.get()), entry.hostNames);
    // Tested here as well as in the macro, so the host list is put together only when it will be
    // traced.
    if (TRACE_CRYPTO.isActive(Diagnose::Debug)) {
      mion::basic_string<char> names(m_Allocator);
      for (auto const& name : entry.hostNames) {
        // The separator precedes every name but the first: hosts a and b give 'a', 'b'.
        if (!names.empty()) names.append(", ");
        names.append("'");
        names.append(name);
        names.append("'");
      }
      CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
                   "set certStore " << store->getName() << " for SNI Entry hosts: " << names.c_str());
    }
  }
  vhosts->setDefaultContext(defaultContext);
}

Configuration::~Configuration() = default;

// Context and configuration are pushed together, so equal positions in the two lists belong
// together. The lists grow with each build until dropSNIContexts empties them.
void Configuration::addSNIContext(ContextHandle const& context, Handle const& configuration) {
  m_SNIContexts.push_back(context);
  m_SNIConfigurations.push_back(configuration);
}

void Configuration::dropSNIContexts() {
  // Contexts go first, because they were constructed with a pointer to the configurations released
  // next.
  m_SNIContexts.clear();
  m_SNIConfigurations.clear();
}

// This version and the next two create a new context per call without locking; ClientConfiguration
// overrides them to do the same under its mutex.
Configuration::ContextHandle Configuration::getExternalSSLContext() {
  return createContext(SSL::EXTERNAL, m_Allocator);
}
Configuration::ContextHandle Configuration::getDatabaseReplicationSSLContext() {
  return createContext(SSL::DATABASE_REPLICATION, m_Allocator);
}
Configuration::ContextHandle Configuration::getHttpsSSLContext() { return createContext(SSL::HTTPS, m_Allocator); }

// The base class offers no system PKI or internal context; asking for either throws instead of
// returning an empty handle.
Configuration::ContextHandle Configuration::getSystemPKISSLContext() {
  mion::runtime_error e(__FILE__, __LINE__, "Not Possible!");
  mion::tThrow(e);
}

Configuration::ContextHandle Configuration::getInternalSSLContext() {
  mion::runtime_error e(__FILE__, __LINE__, "Not Possible!");
  mion::tThrow(e);
}

// Changes the type alone. The store names stay as they are, so a switch that should also bring the
// matching names goes through setAKLDefaults or setOpenSSLDefaults.
void Configuration::setProviderType(Provider::Type type) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setProviderType=" << Provider::Type_tostring(type));
  m_ProviderType = type;
}

void Configuration::setExternalKeyStoreName(char const* name) {
  // Key store names pass through storeNameForTrace before they are traced, unlike trust store
  // names; keep to this in new trace records. The record shows the argument, so for null it does
  // not show the name that stays in force.
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalKeyStoreName=" << CryptoUtil::storeNameForTrace(name));
  assignName(m_ExternalKeyStoreName, name);
}

void Configuration::setExternalTrustStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalTrustStoreName=" << orEmpty(name));
  assignName(m_ExternalTrustStoreName, name);
}

void Configuration::setInternalKeyStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setInternalKeyStoreName=" << CryptoUtil::storeNameForTrace(name));
  assignName(m_InternalKeyStoreName, name);
}

void Configuration::setInternalTrustStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setInternalTrustStoreName=" << orEmpty(name));
  assignName(m_InternalTrustStoreName, name);
}

void Configuration::setSystemPKIKeyStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setSystemPKIKeyStoreName=" << CryptoUtil::storeNameForTrace(name));
  assignName(m_SystemPKIKeyStoreName, name);
}

void Configuration::setHostname(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setHostname=" << orEmpty(name));
  assignName(m_Hostname, name);
}

void Configuration::setTargetPrincipalName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setTargetPrincipalName=" << orEmpty(name));
  assignName(m_TargetPrincipalName, name);
}

void Configuration::setSNIName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setSNIName=" << orEmpty(name));
  assignName(m_SNIName, name);
}

// Affects external connections; the internal side has its own flag and setter.
void Configuration::setExternalCertificateVerificationRequired(bool required) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalCertificateVerificationRequired=" << (required ? 1 : 0));
  m_ExternalVerify = required;
}

void Configuration::setExternalEnforceClientCertificate(bool enforce) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalEnforceClientCertificate=" << (enforce ? 1 : 0));
  m_ExternalEnforceClientCertificate = enforce;
}

void Configuration::setExternalCreateSelfSignedCertificate(bool create) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalCreateSelfSignedCertificate=" << (create ? 1 : 0));
  m_ExternalCreateSelfSigned = create;
}

void Configuration::setInternalCertificateVerificationRequired(bool required) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setInternalCertificateVerificationRequired=" << (required ? 1 : 0));
  m_InternalVerify = required;
}

void Configuration::setExternalEnforceSSL(bool enforce) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalEnforceSSL=" << (enforce ? 1 : 0));
  m_ExternalEnforceSSL = enforce;
}

// Cuts the first occurrence of the marker and leaves a text without it unchanged. The marker needs
// its colon, so an option at the very start of the list is not matched.
void Configuration::removeEllipticCurvesOptimizationFromCipherSuite(mion::basic_string<char>& text) {
  std::size_t const at = text.find(EC_OPT_MARKER);
  // The cast of -1 gives the largest std::size_t, the "not found" result of find.
  if (at == static_cast<std::size_t>(-1)) return;
  // Assembled in a second string, since both pieces are read from text's own memory.
  mion::basic_string<char> cut(text.get_allocator());
  cut.assign(text.c_str(), at);
  // For "A:+EC_OPT:B" the marker is found at 1 and is 8 characters long, so copying resumes at 9
  // and the result is "A:B".
  cut.append(text.c_str() + at + std::strlen(EC_OPT_MARKER));
  text.assign(cut);
}

void Configuration::setExternalSSLCipherSuites(char const* suites) {
  assignName(m_ExternalCipherSuites, suites);
  // The marker has 8 characters, so a list of 7 or fewer cannot contain it. The flag must be set
  // before this call to have an effect here.
  if (m_RemoveEllipticCurveOptimization && m_ExternalCipherSuites.size() > 7)
    removeEllipticCurvesOptimizationFromCipherSuite(m_ExternalCipherSuites);
  // Traced after the cut, so the record shows the list actually kept, even when suites was null.
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalSSLCipherSuites=" << m_ExternalCipherSuites.c_str());
}

void Configuration::setInternalSSLCipherSuites(char const* suites) {
  assignName(m_InternalCipherSuites, suites);
  if (m_RemoveEllipticCurveOptimization && m_InternalCipherSuites.size() > 7)
    removeEllipticCurvesOptimizationFromCipherSuite(m_InternalCipherSuites);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setInternalSSLCipherSuites=" << m_InternalCipherSuites.c_str());
}

// Cleans both current lists in either case. The argument decides about later ones: with true,
// lists set afterwards are cleaned too; with false, they are stored as given, even if an earlier
// call had passed true.
void Configuration::removeEllipticCurvesOptimizationFromCipherSuites(bool always) {
  m_RemoveEllipticCurveOptimization = always;
  removeEllipticCurvesOptimizationFromCipherSuite(m_ExternalCipherSuites);
  removeEllipticCurvesOptimizationFromCipherSuite(m_InternalCipherSuites);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug,
               "removeEllipticCurvesOptimizationFromCipherSuites always="
                   << (always ? 1 : 0) << " external=" << m_ExternalCipherSuites.c_str()
                   << ", internal=" << m_InternalCipherSuites.c_str());
}

void Configuration::setSSLVersions(SSL::ProtocolVersion min, SSL::ProtocolVersion max) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setSSLVersions min=" << min << ", max=" << max);
  // A reversed range is traced and dropped as a whole, so the previous pair stays in force and the
  // caller gets no error. Equal values are accepted and pin a single version.
  if (max < min) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error,
                 "SSL Version configuration is not valid (" << SSL::protocolversion_tostring(min) << " - "
                                                            << SSL::protocolversion_tostring(max) << ")");
    return;
  }
  m_MinVersion = min;
  m_MaxVersion = max;
}

void Configuration::setSSLSessionCacheMode(SSL::SessionCacheMode mode) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "set SSL Session Cachen to " << mode);
  m_SessionCacheMode = mode;
}

// Stored without a range check.
void Configuration::setSSLSessionCacheMaxItems(int items) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "set SSL Session Cache max items to " << items);
  m_SessionCacheMaxItems = items;
}

void Configuration::setClientOpenSSLDefaultStoreUsed(bool used) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setClientOpenSSLDefaultStoreUsed=" << (used ? 1 : 0));
  m_OpenSSLDefaultStoreUsed = used;
}

void Configuration::setPathToVKSTKeyFiles(char const* path) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setPathToVKSTKeyFiles=" << orEmpty(path));
  assignName(m_PathToVKSTKeyFiles, path);
}

void Configuration::setPathToSystemPkiVKSTKeyFiles(char const* path) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setPathToSystemPkiVKSTKeyFiles=" << orEmpty(path));
  assignName(m_PathToSystemPkiVKSTKeyFiles, path);
}

void Configuration::setDisableVkstLocking(bool disable) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setDisableVkstLocking=" << (disable ? 1 : 0));
  m_DisableVkstLocking = disable;
}

void Configuration::setAklFipsEnabled(bool enabled) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setAklFipsEnabled=" << (enabled ? 1 : 0));
  m_AklFipsEnabled = enabled;
}

void Configuration::setAklSansecChinaAdapterEnabled(bool enabled) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setAklSansecChinaAdapterEnabled=" << (enabled ? 1 : 0));
  m_AklSansecAdapter = enabled;
}

// Each argument is optional. With "openssl", a null key store and "t.pem", the provider and the
// trust store change while the key store name stays.
void Configuration::setNewExternalConfiguration(char const* providerName, char const* keyStore,
                                                char const* trustStore) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
               "Setting external SSL configuration: type=" << orEmpty(providerName)
                                                           << ", keyStore=" << CryptoUtil::storeNameForTrace(keyStore)
                                                           << ", trustStore=" << orEmpty(trustStore));
  // The comparison is exact and case-sensitive; a null or unknown provider name leaves the type as
  // it was.
  if (providerName != nullptr && std::strcmp(providerName, "varbencrypto") == 0)
    m_ProviderType = Provider::VARBENCRYPTO;
  if (providerName != nullptr && std::strcmp(providerName, "openssl") == 0) m_ProviderType = Provider::OPENSSL;
  assignName(m_ExternalKeyStoreName, keyStore);
  assignName(m_ExternalTrustStoreName, trustStore);
}

// Internal and external settings share one provider type, so a type given here also applies to
// external contexts, and the later of the two calls wins.
void Configuration::setNewInternalConfiguration(char const* providerName, char const* keyStore,
                                                char const* trustStore) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Info,
               "Setting internal SSL configuration: type=" << orEmpty(providerName) << ", keyStoreName="
                                                           << CryptoUtil::storeNameForTrace(keyStore)
                                                           << ", trustStoreName=" << orEmpty(trustStore));
  if (providerName != nullptr && std::strcmp(providerName, "varbencrypto") == 0)
    m_ProviderType = Provider::VARBENCRYPTO;
  if (providerName != nullptr && std::strcmp(providerName, "openssl") == 0) m_ProviderType = Provider::OPENSSL;
  assignName(m_InternalKeyStoreName, keyStore);
  assignName(m_InternalTrustStoreName, trustStore);
}

// Sets the provider type and all four external and internal store names, replacing earlier values.
// Key store and trust store are the same file on each side.
void Configuration::setAKLDefaults() {
  m_ProviderType = Provider::VARBENCRYPTO;
  char const* secudir = System::Environment::getenv("SECUDIR");
  mion::basic_string<char> client(m_Allocator);
  mion::basic_string<char> internal(m_Allocator);
  // With SECUDIR set to /sec the external name becomes /sec/zyrcli.pse. Without the variable the
  // bare file names remain.
  if (secudir != nullptr) {
    client.assign(secudir);
    client.append("/");
    // Taken after the slash is appended, so both names share the same directory prefix.
    internal.assign(client);
  }
  client.append(AKL_CLIENT_STORE);
  internal.append(AKL_INTERNAL_STORE);
  m_ExternalKeyStoreName.assign(client);
  m_ExternalTrustStoreName.assign(client);
  m_InternalKeyStoreName.assign(internal);
  m_InternalTrustStoreName.assign(internal);
}

// Key and trust material are separate files here. For the home directory /home/u the external key
// store becomes /home/u/.ssl/key.pem.
void Configuration::setOpenSSLDefaults() {
  m_ProviderType = Provider::OPENSSL;
  mion::basic_string<char> home(m_Allocator);
  homeDirectory(home);
  m_ExternalKeyStoreName.assign(home);
  m_ExternalKeyStoreName.append("/.ssl/key.pem");
  m_ExternalTrustStoreName.assign(home);
  m_ExternalTrustStoreName.append("/.ssl/trust.pem");
  char const* retrieval = System::Environment::getenv("ZYR_RETRIEVAL_PATH");
  // The internal names have no fallback: without the variable they keep whatever was set before,
  // while the external names are always replaced.
  if (retrieval != nullptr) {
    m_InternalKeyStoreName.assign(retrieval);
    m_InternalKeyStoreName.append("/ssl/key.pem");
    m_InternalTrustStoreName.assign(retrieval);
    m_InternalTrustStoreName.append("/ssl/trust.pem");
  }
}

}  // namespace Crypto
