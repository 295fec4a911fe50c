#pragma once
// A host and port resolved into the ordered socket addresses a connect tries
// one after the other, under a resolution policy; or one known socket address.

#include <sys/socket.h>

#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/list.hpp"

namespace Network {

class Address : public VELQOR::RuntimeItem {
 public:
  enum Resolve {
    FirstPreferIPv4 = 0,  // only the first address, IPv4 first
    FirstPreferIPv6 = 1,  // only the first address, IPv6 first
    All = 2,              // resolver order
    Default = 3,          // IPv4 first, all kept
    IPv6First = 4,
    IPv4Only = 5,
    IPv6Only = 6,
  };

  struct SockAddr {
    sockaddr_storage storage{};
    socklen_t length = 0;
  };

  // Resolves through the runtime's factory; raises the host lookup errors.
  Address(const VELQOR::RuntimeItem& item, Resolve resolve, const char* host, unsigned short port);
  Address(const VELQOR::RuntimeItem& item, const sockaddr* address, socklen_t length);

  // Moves to the next candidate; false when none is left.
  [[nodiscard]] bool resolveNext();
  // Numeric text; empty for families other than IPv4 and IPv6.
  [[nodiscard]] mion::basic_string<char> getAddressName() const;
  [[nodiscard]] unsigned short getPort() const noexcept;
  [[nodiscard]] unsigned short getAddressPort() const noexcept { return getPort(); }
  [[nodiscard]] mion::basic_string<char> getHost() const;
  [[nodiscard]] int getFamily() const noexcept { return m_current.storage.ss_family; }
  [[nodiscard]] const sockaddr* getSockAddr() const noexcept {
    return reinterpret_cast<const sockaddr*>(&m_current.storage);
  }
  [[nodiscard]] socklen_t getSockAddrLength() const noexcept { return m_current.length; }
  [[nodiscard]] bool hasCandidates() const noexcept { return !m_candidates.empty(); }

  // Case-insensitive policy names; anything else is Default.
  [[nodiscard]] static Resolve ResolveStringToEnum(const char* text);

 private:
  SockAddr m_current;
  mion::basic_string<char> m_host;
  unsigned short m_port;
  mion::list<SockAddr> m_candidates;
};

}  // namespace Network
