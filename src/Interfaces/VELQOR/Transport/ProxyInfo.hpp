#pragma once
// The proxy settings of one connect: SOCKS5 or HTTP CONNECT, the proxy's host
// and port, and the credentials. The password is a secret: kept in a string
// that is wiped when it goes, never traced.

#include <cstdint>

#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/SecretString.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Network {

class ProxyInfo {
 public:
  using String = mion::basic_string<char>;

  ProxyInfo(const VELQOR::RuntimeItem& item, bool http, const char* host, std::uint16_t port, const char* userId,
            const VELQOR::SecretString& password, const char* account);
  ProxyInfo(const ProxyInfo&) = delete;
  ProxyInfo& operator=(const ProxyInfo&) = delete;

  [[nodiscard]] const VELQOR::RuntimeItem& item() const noexcept { return m_item; }
  [[nodiscard]] bool isHTTPProxy() const noexcept { return m_http; }
  [[nodiscard]] bool isProxied() const noexcept { return !m_host.empty(); }
  [[nodiscard]] const String& getProxyHostname() const noexcept { return m_host; }
  [[nodiscard]] std::uint16_t getProxyPort() const noexcept { return m_port; }
  [[nodiscard]] const String& getProxyUserID() const noexcept { return m_userId; }
  [[nodiscard]] const char* getProxyPassword() const noexcept {
    return m_password.buffer() != nullptr ? m_password.buffer() : "";
  }
  [[nodiscard]] std::size_t getProxyPasswordLength() const noexcept { return m_password.length(); }
  [[nodiscard]] const String& getProxyRVNAccount() const noexcept { return m_account; }
  // "1." and the Base64 of the account up to its first ".", then "." and the
  // Base64 of a non-empty rest; empty without an account.
  [[nodiscard]] String getProxyRVNAccountBase64() const;
  // The Base64 of the whole account; empty without one.
  [[nodiscard]] String getProxyKLDLocationBase64() const;

 private:
  VELQOR::RuntimeItem m_item;
  bool m_http;
  String m_host;
  std::uint16_t m_port;
  String m_userId;
  VELQOR::SecretString m_password;
  String m_account;
};

}  // namespace Network
