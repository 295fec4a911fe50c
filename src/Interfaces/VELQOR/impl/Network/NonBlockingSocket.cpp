/*
 * Wraps one stream socket whose calls return at once, and raises failed system calls as errors
 * that carry errno. The constructor opens the descriptor, the destructor closes it, and the calls
 * in between all work on it. Waiting is left to poll, which a caller runs before it receives or
 * after a send that took nothing. A connect still in progress and a send that finds no room count
 * as normal outcomes.
 */
#include "Interfaces/VELQOR/impl/Network/NonBlockingSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Interfaces/VELQOR/impl/Network/FileDescriptor.hpp"
#include "Interfaces/VELQOR/impl/Network/NetworkRaise.hpp"

namespace {

// A signal restarts the wait with the full time-out.
int pollRetrying(pollfd* fds, nfds_t count, int timeout) {
  for (;;) {
    const int n = ::poll(fds, count, timeout);
    if (n >= 0) {
      return n;
    }
    const int error = errno;
    if (error != EINTR) {
      Network::raiseSystemCallFailed(__FILE__, __LINE__, "poll", error);
    }
  }
}

}  // namespace

NonBlockingSocket::NonBlockingSocket(const VELQOR::RuntimeItem& item, int family) : VELQOR::RuntimeItem(item) {
  m_descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_descriptor < 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "socket", errno);
  }
  if (::fcntl(m_descriptor, F_SETFL, O_NONBLOCK) != 0) {
    // errno is saved first because close may overwrite it. The close has to happen here, since the
    // destructor does not run for an object whose constructor throws.
    const int error = errno;
    ::close(m_descriptor);
    m_descriptor = -1;
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "fcntl", error);
  }
}

NonBlockingSocket::~NonBlockingSocket() {
  if (m_descriptor != -1) {
    ::close(m_descriptor);
  }
}

bool NonBlockingSocket::isEINPROGRESS(int error) noexcept { return error == EINPROGRESS; }

void NonBlockingSocket::setsockopt(int level, int name, const void* value, socklen_t length) {
  if (::setsockopt(m_descriptor, level, name, value, length) != 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "setsockopt", errno);
  }
}

void NonBlockingSocket::getsockopt(int level, int name, void* value, socklen_t& length) {
  if (::getsockopt(m_descriptor, level, name, value, &length) != 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "getsockopt", errno);
  }
}

void NonBlockingSocket::getsockname(sockaddr* address, socklen_t& length) {
  if (::getsockname(m_descriptor, address, &length) != 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "getsockname", errno);
  }
}

void NonBlockingSocket::bind(const sockaddr* address, socklen_t length) {
  if (::bind(m_descriptor, address, length) != 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "bind", errno);
  }
}

void NonBlockingSocket::connect(const sockaddr* address, socklen_t length) {
  if (::connect(m_descriptor, address, length) != 0) {
    const int error = errno;
    // A non-blocking connect usually ends here with the handshake still running, so a plain return
    // does not prove a connection. The outcome shows once poll reports POLLOUT and SO_ERROR is
    // read through getsockopt.
    if (!isEINPROGRESS(error)) {
      Network::raiseSystemCallFailed(__FILE__, __LINE__, "connect", error);
    }
  }
}

// Returns 0 when the time-out in milliseconds runs out; a negative time-out waits without limit.
int NonBlockingSocket::poll(short events, int timeout) {
  pollfd fd{m_descriptor, events, 0};
  return pollRetrying(&fd, 1, timeout);
}

int NonBlockingSocket::poll(short events, int timeout, const FileDescriptor& abort) {
  // The abort descriptor is only polled, not read, so it stays readable and later polls with it
  // raise too until it is drained.
  pollfd fds[2] = {{m_descriptor, events, 0}, {abort.readHandle(), POLLIN, 0}};
  const int n = pollRetrying(fds, 2, timeout);
  // The abort wins over a socket that became ready in the same poll.
  if (fds[1].revents == POLLIN) {
    Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_ABORTED());
  }
  return n;
}

int NonBlockingSocket::recv(void* buffer, int length, int flags) {
  // A result of 0 for a nonzero length means the peer has closed its side. Unlike send, an empty
  // receive buffer is raised as an error, so poll for POLLIN first.
  const ssize_t n = ::recv(m_descriptor, buffer, static_cast<size_t>(length), flags);
  if (n < 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "recv", errno);
  }
  return static_cast<int>(n);
}

int NonBlockingSocket::send(const void* data, int length, int flags) {
  // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which by default ends the process;
  // with it the call fails with EPIPE.
  const ssize_t n = ::send(m_descriptor, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  if (n < 0) {
    const int error = errno;
    // A full send buffer gives 0, and a nearly full one may take fewer bytes than asked, so the
    // caller must send the rest itself.
    if (error == EAGAIN || error == EWOULDBLOCK) {
      return 0;
    }
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "send", error);
  }
  return static_cast<int>(n);
}
