/*
 * Wraps one stream socket so that a failed call is either answered as a value to wait and retry
 * on, or traced and raised as a network error. The constructor creates the descriptor and the
 * destructor closes it. Callers wait with poll against a deadline and then call recv or send,
 * which don't block themselves: recv answers -1 and send 0 when the socket isn't ready. The error
 * paths take errno before they trace, since later calls may overwrite it.
 */
#include "Interfaces/VELQOR/Transport/NonBlockingSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "Interfaces/VELQOR/Transport/FileDescriptor.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"
#include "Interfaces/VELQOR/Transport/WaitDeadline.hpp"

namespace {

// A failed call is traced into the socket's tracer before it is raised.
[[noreturn]] void fail(VELQOR::Tracer* tracer, const char* text, const char* call, int error) {
  Network::traceSystemError(tracer, text, error);
  Network::raiseSystemCallFailed(__FILE__, __LINE__, call, error);
}

// The one wait of every socket: a signal resumes it with the time left.
int pollUntil(VELQOR::Tracer* tracer, pollfd* fds, nfds_t count, std::uint64_t deadline) {
  for (;;) {
    // The time left is worked out anew for each round: with 500 ms to go and a signal after 200
    // ms, the next poll waits about 300 ms, not 500.
    const int n = ::poll(fds, count, Network::millisUntil(deadline));
    if (n >= 0) {
      return n;
    }
    const int error = errno;
    if (error != EINTR) {
      Network::traceSystemError(tracer, "NonBlockingSocket::doPoll() ::poll()", error);
      Network::raiseSystemCallFailed(__FILE__, __LINE__, "poll", error);
    }
  }
}

}  // namespace

NonBlockingSocket::NonBlockingSocket(const VELQOR::RuntimeItem& item, int family) : VELQOR::RuntimeItem(item) {
  m_descriptor = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_descriptor < 0) {
    fail(tracer, "NonBlockingSocket::NonBlockingSocket() ::socket()", "socket", errno);
  }
  if (::fcntl(m_descriptor, F_SETFL, O_NONBLOCK) != 0) {
    // Throwing from a constructor skips the destructor, so the descriptor has to be closed here;
    // errno is saved first because close may change it.
    const int error = errno;
    ::close(m_descriptor);
    m_descriptor = -1;
    fail(tracer, "NonBlockingSocket::makeNonBlocking() ::fcntl()", "fcntl", error);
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
    fail(tracer, "NonBlockingSocket::setsockopt() ::setsockopt()", "setsockopt", errno);
  }
}

void NonBlockingSocket::getsockopt(int level, int name, void* value, socklen_t& length) {
  if (::getsockopt(m_descriptor, level, name, value, &length) != 0) {
    fail(tracer, "NonBlockingSocket::getsockopt() ::getsockopt()", "getsockopt", errno);
  }
}

void NonBlockingSocket::getsockname(sockaddr* address, socklen_t& length) {
  if (::getsockname(m_descriptor, address, &length) != 0) {
    fail(tracer, "NonBlockingSocket::getsockname() ::getsockname()", "getsockname", errno);
  }
}

void NonBlockingSocket::bind(const sockaddr* address, socklen_t length) {
  if (::bind(m_descriptor, address, length) != 0) {
    fail(tracer, "NonBlockingSocket::bind() ::bind()", "bind", errno);
  }
}

void NonBlockingSocket::connect(const sockaddr* address, socklen_t length) {
  // Returning normally doesn't mean connected: the caller waits for POLLOUT and then reads
  // SO_ERROR to learn the outcome. A second connect while the first is under way would fail with
  // EALREADY.
  if (::connect(m_descriptor, address, length) != 0) {
    const int error = errno;
    // Interrupted, the connect goes on as one in progress does.
    if (!isEINPROGRESS(error) && error != EINTR) {
      fail(tracer, "NonBlockingSocket::connect() ::connect()", "connect", error);
    }
  }
}

// Answers 0 when the deadline passes and 1 when something was reported, which can be an error or
// hang-up as well as the requested events.
int NonBlockingSocket::poll(short events, std::uint64_t deadline) {
  pollfd fd{m_descriptor, events, 0};
  return pollUntil(tracer, &fd, 1, deadline);
}

int NonBlockingSocket::poll(short events, std::uint64_t deadline, const FileDescriptor& abort) {
  // Nothing is read from the abort handle here, so while its signal stays unread a later poll with
  // it raises too.
  pollfd fds[2] = {{m_descriptor, events, 0}, {abort.readHandle(), POLLIN, 0}};
  const int n = pollUntil(tracer, fds, 2, deadline);
  // The abort wins over a socket that became ready in the same poll.
  if (fds[1].revents == POLLIN) {
    Network::traceCustomError(tracer, "NonBlockingSocket::poll() ::poll()", "Socket Aborted");
    Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_ABORTED());
  }
  return n;
}

bool NonBlockingSocket::peerEnded() {
  // The FIN shows as read hang-up whatever waits before it; a reset as an
  // error or hang-up.
  pollfd fd{m_descriptor, POLLRDHUP, 0};
  if (pollUntil(tracer, &fd, 1, 0) == 0) return false;  // a deadline passed: no wait
  // Only POLLRDHUP has to be requested; poll reports the other three unasked.
  return (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int NonBlockingSocket::recv(void* buffer, int length, int flags) {
  // For a non-zero length, 0 means the peer has ended its stream, unlike the -1 for no bytes yet.
  const ssize_t n = ::recv(m_descriptor, buffer, static_cast<size_t>(length), flags);
  return n >= 0 ? static_cast<int>(n) : recvFailed_();
}

int NonBlockingSocket::recvFailed_() {
  const int error = errno;
  // Interrupted before anything was read: the caller waits and reads again.
  if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) {
    return -1;
  }
  fail(tracer, "NonBlockingSocket::recv() ::recv()", "recv", error);
}

int NonBlockingSocket::send(const void* data, int length, int flags) {
  // May take fewer bytes than given; the caller has to send the rest.
  const ssize_t n = ::send(m_descriptor, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  return n >= 0 ? static_cast<int>(n) : sendFailed_(data, length, flags);
}

[[gnu::noinline]] int NonBlockingSocket::sendFailed_(const void* data, int length, int flags) {
  ssize_t n = -1;
  // n starts at -1 so that the first check reads the errno left by send(); no other call may come
  // between the two.
  while (n < 0 && errno == EINTR) {
    n = ::send(m_descriptor, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  }
  if (n < 0) {
    const int error = errno;
    Network::traceSystemError(tracer, "NonBlockingSocket::send() ::send()", error);
    if (error == EAGAIN || error == EWOULDBLOCK) {
      return 0;
    }
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "send", error);
  }
  return static_cast<int>(n);
}
