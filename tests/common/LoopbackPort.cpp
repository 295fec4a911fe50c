#include "common/LoopbackPort.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qesa::test {

std::uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::vector<int> socketsTo(std::uint16_t port) {
  std::vector<int> sockets;
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) == port) sockets.push_back(fd);
  }
  return sockets;
}

int shutDownSendSide(std::uint16_t port) {
  int count = 0;
  for (int fd : socketsTo(port)) {
    if (::shutdown(fd, SHUT_WR) == 0) ++count;
  }
  return count;
}

}  // namespace qesa::test
