#include "Crypto/Shared/Configuration/Configuration.hpp"

#include <cstdlib>

namespace Crypto {

namespace {
char const* const AKL_CLIENT_STORE = "zyrcli.pse";
char const* const AKL_INTERNAL_STORE = "zyrsrv_internal.pse";

void assignName(mion::basic_string<char>& target, char const* name)
{
    if (name != nullptr)
        target.assign(name);
}
} // namespace

Configuration::Configuration(mion::allocator& allocator)
    : m_Allocator(allocator),
      m_ProviderType(Provider::NONE),
      m_ExternalKeyStoreName(allocator),
      m_ExternalTrustStoreName(allocator),
      m_InternalKeyStoreName(allocator),
      m_InternalTrustStoreName(allocator),
      m_AklFipsEnabled(false)
{
}

void Configuration::setExternalKeyStoreName(char const* name) { assignName(m_ExternalKeyStoreName, name); }
void Configuration::setExternalTrustStoreName(char const* name) { assignName(m_ExternalTrustStoreName, name); }
void Configuration::setInternalKeyStoreName(char const* name) { assignName(m_InternalKeyStoreName, name); }
void Configuration::setInternalTrustStoreName(char const* name) { assignName(m_InternalTrustStoreName, name); }

void Configuration::setAKLDefaults()
{
    m_ProviderType = Provider::VARBENCRYPTO;
    char const* secudir = std::getenv("SECUDIR");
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

} // namespace Crypto
