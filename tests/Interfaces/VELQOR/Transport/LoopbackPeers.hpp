#pragma once
// Loopback peers and a runtime whose resolver answers a fixed list of local
// addresses, so that connect order and failover run over real sockets.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"
#include "Interfaces/VELQOR/Transport/FactoryObject.hpp"

namespace qesa::test {

// A bound port nobody listens on: a connect to it is refused.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed sin_port lets the kernel pick a free port at bind; getsockname then writes the
    // chosen one back into a.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  // The socket stays open as long as the object does, which keeps the port from being handed to
  // somebody else who might listen on it.
  ~RefusingPort() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A listener whose backlog is taken by one connection nobody accepts: further
// connects stay pending, as with a server that does not answer.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 0);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // On Linux a backlog of 0 still admits one completed connection, so this one is needed to fill
    // the queue.
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    (void)::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~SilentListener() {
    ::close(filler_);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

// The count includes "." and ".." and the descriptor opendir itself holds, so compare two calls
// instead of reading one as absolute. It is 0 if the directory cannot be opened.
inline int openDescriptorCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) {
      ++n;
    }
    ::closedir(d);
  }
  return n;
}

struct Endpoint {
  int family;  // AF_INET or AF_INET6
  std::uint16_t port;
};

// Answers every lookup with the given loopback endpoints, in this order.
class ScriptedResolver : public VELQOR::ClientFactory {
 public:
  class List : public AbstractContainer<addrinfo> {
   public:
    // storage_ gets its full size before the loop because each ai_addr points into it; growing it
    // later would leave those pointers dangling.
    explicit List(const std::vector<Endpoint>& endpoints) : storage_(endpoints.size()) {
      for (std::size_t i = 0; i < endpoints.size(); ++i) {
        addrinfo entry{};
        entry.ai_family = endpoints[i].family;
        entry.ai_socktype = SOCK_STREAM;
        entry.ai_protocol = IPPROTO_TCP;
        if (endpoints[i].family == AF_INET6) {
          auto* a = reinterpret_cast<sockaddr_in6*>(&storage_[i]);
          a->sin6_family = AF_INET6;
          a->sin6_addr = in6addr_loopback;
          a->sin6_port = htons(endpoints[i].port);
          entry.ai_addrlen = sizeof(sockaddr_in6);
        } else {
          auto* a = reinterpret_cast<sockaddr_in*>(&storage_[i]);
          a->sin_family = AF_INET;
          a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          a->sin_port = htons(endpoints[i].port);
          entry.ai_addrlen = sizeof(sockaddr_in);
        }
        entry.ai_addr = reinterpret_cast<sockaddr*>(&storage_[i]);
        entries_.push_back(entry);
      }
    }
    // Copies the entries and keeps its own, so a second call gives the same list. The copied
    // ai_addr pointers still refer to storage_, so the List must outlive their use.
    void swap(mion::vector<addrinfo>& out) override {
      out.clear();
      for (const addrinfo& e : entries_) {
        out.push_back(e);
      }
    }

   private:
    std::vector<sockaddr_storage> storage_;
    std::vector<addrinfo> entries_;
  };

  std::vector<Endpoint> endpoints;
  int lastFamilyAsked = -1;

  AbstractContainer<addrinfo>* createAddrInfoList(mion::allocator& allocator, const char*, const char*,
                                                  const addrinfo* hints) override {
    lastFamilyAsked = hints->ai_family;
    std::vector<Endpoint> answer;
    for (const Endpoint& e : endpoints) {
      // With an IPv6 and an IPv4 endpoint, a lookup for AF_INET yields just the IPv4 one, while
      // AF_UNSPEC yields both in the given order.
      if (hints->ai_family == AF_UNSPEC || hints->ai_family == e.family) {
        answer.push_back(e);
      }
    }
    return VELQOR::createOn<List>(allocator, answer);
  }
};

class ScriptedRuntime : public VELQOR::ClientRuntime {
 public:
  VELQOR::Factory& getFactory() override { return resolver; }
  ScriptedResolver resolver;
};

}  // namespace qesa::test
