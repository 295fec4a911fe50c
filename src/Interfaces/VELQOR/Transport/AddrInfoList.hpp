#pragma once
// Owner of one getaddrinfo result chain.

#include <netdb.h>

#include "Interfaces/VELQOR/Transport/AbstractContainer.hpp"

namespace Network {

class AddrInfoList : public AbstractContainer<addrinfo> {
 public:
  AddrInfoList(const char* host, const char* service, const addrinfo* hints) : m_head(init(host, service, hints)) {}
  ~AddrInfoList() override;
  AddrInfoList(const AddrInfoList&) = delete;
  AddrInfoList& operator=(const AddrInfoList&) = delete;

  // Shallow copies in chain order: valid only while this list lives.
  void swap(mion::vector<addrinfo>& out) override;

  // The chain of a successful lookup; raises ERR_NETWORK_HOSTNAME_LOOKUP_ERROR
  // or, for a system failure, ERR_NETWORK_HOSTNAME_LOOKUP_SYSTEM_ERROR.
  [[nodiscard]] static addrinfo* init(const char* host, const char* service, const addrinfo* hints);

 private:
  addrinfo* m_head;
};

}  // namespace Network
