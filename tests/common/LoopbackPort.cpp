/*
 * Finds loopback ports for tests and inspects TCP sockets. Ports come from binding and reading
 * back the kernel's choice; listensOn() looks up another process through /proc. The remaining
 * functions pick this process's own connections by peer port and act on them without closing the
 * descriptors.
 */
#include "common/LoopbackPort.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace qesa::test {

namespace {

// A socket bound to a free loopback port, not listening; -1 when none.
int boundSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  // sin_port is still 0 here, so bind lets the kernel choose; getsockname then writes the chosen
  // port into a.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    if (fd >= 0) ::close(fd);
    port = 0;
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// A bound socket that does not listen refuses connections, and holding it keeps the port from
// being handed out again.
std::uint16_t closedPort() {
  std::uint16_t port = 0;
  (void)boundSocket(port);  // kept open on purpose until the process ends
  return port;
}

// The port is free only at the moment of return; another process may bind it first, so callers
// need a retry.
std::uint16_t freePort() {
  std::uint16_t port = 0;
  const int fd = boundSocket(port);
  if (fd >= 0) ::close(fd);
  return port;
}

// Matches in two steps: the inodes of sockets listening on the port, then the process's
// descriptors that link to one of them. A process whose fd directory cannot be opened gives false.
bool listensOn(pid_t pid, std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // column titles
  char wanted[16];
  // The table prints ports as four upper-case hex digits: 8080 becomes ":1F90".
  std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
  std::vector<std::string> inodes;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmit, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmit >> uid >> timeout >> inode;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) {
      inodes.push_back("socket:[" + inode + "]");
    }
  }
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = ::opendir(fds.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[64] = {};
    const std::string path = fds + "/" + entry->d_name;
    // readlink adds no terminator; the zeroed buffer and the spared last byte supply it.
    if (::readlink(path.c_str(), target, sizeof target - 1) > 0) {
      for (const std::string& inode : inodes) found = found || inode == target;
    }
  }
  ::closedir(dir);
  return found;
}

std::vector<int> socketsTo(std::uint16_t port) {
  std::vector<int> sockets;
  for (int fd = 3; fd < 1024; ++fd) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Also passes over closed descriptors, non-sockets and unconnected sockets, for which
    // getpeername fails.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
    if (ntohs(peer.sin_port) == port) sockets.push_back(fd);
  }
  return sockets;
}

bool awaitPeerEnd(std::uint16_t port) {
  for (int fd : socketsTo(port)) {
    // Not readable alone: a TLS peer's close_notify arrives before its FIN.
    pollfd p{fd, POLLRDHUP, 0};
    int r = 0;
    // Waits without a time limit; a signal only restarts the poll.
    while ((r = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
    }
    if (r != 1) return false;
  }
  return true;
}

int shutDownSendSide(std::uint16_t port) {
  int count = 0;
  for (int fd : socketsTo(port)) {
    // Ends sending only: the peer reads end of stream, while this side can still receive.
    if (::shutdown(fd, SHUT_WR) == 0) ++count;
  }
  return count;
}

}  // namespace qesa::test
