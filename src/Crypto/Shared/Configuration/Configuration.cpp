#include "Crypto/Shared/Configuration/Configuration.hpp"

#include "BasisClient/System/Environment.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"

#include <cstring>

namespace Crypto {

namespace {
char const* const AKL_CLIENT_STORE = "zyrcli.pse";
char const* const AKL_INTERNAL_STORE = "zyrsrv_internal.pse";

void assignName(mion::basic_string<char>& target, char const* name) {
  if (name != nullptr) target.assign(name);
}

// A key store given as PEM text carries the private key: never into a trace.
char const* keyStoreForTrace(char const* name) {
  if (name == nullptr) return "";
  return std::strstr(name, "-----BEGIN") != nullptr ? "***" : name;
}
}  // namespace

Configuration::Configuration(mion::allocator& allocator)
    : m_Allocator(allocator),
      m_ProviderType(Provider::NONE),
      m_ExternalKeyStoreName(allocator),
      m_ExternalTrustStoreName(allocator),
      m_InternalKeyStoreName(allocator),
      m_InternalTrustStoreName(allocator),
      m_PathToVKSTKeyFiles(allocator),
      m_AklFipsEnabled(false) {}

void Configuration::setProviderType(Provider::Type type) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setProviderType=" << Provider::Type_tostring(type));
  m_ProviderType = type;
}

void Configuration::setExternalKeyStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalKeyStoreName=" << keyStoreForTrace(name));
  assignName(m_ExternalKeyStoreName, name);
}

void Configuration::setExternalTrustStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setExternalTrustStoreName=" << (name != nullptr ? name : ""));
  assignName(m_ExternalTrustStoreName, name);
}

void Configuration::setInternalKeyStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setInternalKeyStoreName=" << keyStoreForTrace(name));
  assignName(m_InternalKeyStoreName, name);
}

void Configuration::setInternalTrustStoreName(char const* name) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setInternalTrustStoreName=" << (name != nullptr ? name : ""));
  assignName(m_InternalTrustStoreName, name);
}

void Configuration::setPathToVKSTKeyFiles(char const* path) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setPathToVKSTKeyFiles=" << (path != nullptr ? path : ""));
  assignName(m_PathToVKSTKeyFiles, path);
}

void Configuration::setAklFipsEnabled(bool enabled) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "setAklFipsEnabled=" << (enabled ? 1 : 0));
  m_AklFipsEnabled = enabled;
}

void Configuration::setAKLDefaults() {
  m_ProviderType = Provider::VARBENCRYPTO;
  char const* secudir = System::Environment::getenv("SECUDIR");
  mion::basic_string<char> client(m_Allocator);
  mion::basic_string<char> internal(m_Allocator);
  if (secudir != nullptr) {
    client.assign(secudir);
    client.append("/");
    internal.assign(client);
  }
  client.append(AKL_CLIENT_STORE);
  internal.append(AKL_INTERNAL_STORE);
  m_ExternalKeyStoreName.assign(client);
  m_ExternalTrustStoreName.assign(client);
  m_InternalKeyStoreName.assign(internal);
  m_InternalTrustStoreName.assign(internal);
}

}  // namespace Crypto
