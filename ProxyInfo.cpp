/*
 * Holds the settings of a proxy connection and renders the account in Base64 for two uses, either
 * split at its first dot behind a "1." prefix or encoded whole. Strings are built with the
 * allocator of the runtime item, and an empty account gives an empty result in both forms.
 */
#include "Interfaces/VELQOR/Transport/ProxyInfo.hpp"

#include "Crypto/Shared/Primitive/Base64.hpp"

namespace Network {

namespace {

void appendBase64(ProxyInfo::String& out, const char* data, std::size_t length) {
  ProxyInfo::String encoded(out.get_allocator());
  Crypto::Primitive::Base64::encodeInternal(data, length, encoded, false);
  out.append(encoded);
}

}  // namespace

// Null host, userId or account become empty strings, since building a string from a null pointer
// is not allowed.
ProxyInfo::ProxyInfo(const VELQOR::RuntimeItem& item, bool http, const char* host, std::uint16_t port,
                     const char* userId, const VELQOR::SecretString& password, const char* account)
    : m_item(item),
      m_http(http),
      m_host(host != nullptr ? host : "", *item.allocator),
      m_port(port),
      m_userId(userId != nullptr ? userId : "", *item.allocator),
      m_password(*item.allocator),
      m_account(account != nullptr ? account : "", *item.allocator) {
  m_password.set(password.get());
}

ProxyInfo::String ProxyInfo::getProxyRVNAccountBase64() const {
  String out(*m_item.allocator);
  if (m_account.empty()) {
    return out;
  }
  // "abc.def" becomes "1.YWJj.ZGVm". Further dots belong to the second part and are encoded with
  // it.
  out.assign("1.");
  const std::size_t dot = m_account.find('.');
  if (dot == String::npos) {
    appendBase64(out, m_account.c_str(), m_account.size());
    return out;
  }
  appendBase64(out, m_account.c_str(), dot);
  // With a trailing dot, as in "abc.", there is no second part, so the result ends after the first
  // one: "1.YWJj".
  if (dot + 1 < m_account.size()) {
    out.append(".");
    appendBase64(out, m_account.c_str() + dot + 1, m_account.size() - dot - 1);
  }
  return out;
}

ProxyInfo::String ProxyInfo::getProxyKLDLocationBase64() const {
  String out(*m_item.allocator);
  if (!m_account.empty()) {
    appendBase64(out, m_account.c_str(), m_account.size());
  }
  return out;
}

}  // namespace Network
