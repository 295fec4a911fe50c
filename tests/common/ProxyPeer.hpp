#pragma once

// Debian's proxies as peers of the network tests: microsocks (SOCKS5) and
// tinyproxy (HTTP CONNECT), each started on a free loopback port, with or
// without user and password, and killed by the destructor (and with the test
// process, should it die). scripts/install-deps.sh installs both.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace qesa::test {

class ProxyPeer {
 public:
  enum class Kind { Socks5, HttpConnect };

  // Empty user: no authentication.
  ProxyPeer(Kind kind, std::string user = {}, std::string password = {});
  ~ProxyPeer();
  ProxyPeer(const ProxyPeer&) = delete;
  ProxyPeer& operator=(const ProxyPeer&) = delete;

  std::uint16_t port() const { return port_; }

  // Empty when the proxy's program is installed, else why a test must skip.
  static std::string missing(Kind kind);

 private:
  bool start_(std::uint16_t port);
  void stop_();
  void removeConfig_();

  Kind kind_;
  std::string user_;
  std::string password_;
  std::string dir_;  // temporary configuration of tinyproxy
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace qesa::test
