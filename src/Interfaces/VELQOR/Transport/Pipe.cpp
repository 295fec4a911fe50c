/*
 * Owns both ends of a pipe from construction to destruction and raises failed reads and writes as
 * network errors, apart from the read that finds nothing waiting.
 */
#include "Interfaces/VELQOR/Transport/Pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"

Pipe::Pipe() {
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    // A throw here skips the destructor, but a failed pipe2 leaves no descriptors to close.
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "pipe", errno);
  }
  m_read = ends[0];
  m_write = ends[1];
}

Pipe::~Pipe() {
  ::close(m_read);
  ::close(m_write);
}

long long Pipe::read(void* buffer, unsigned long length) {
  const ssize_t n = ::read(m_read, buffer, length);
  if (n < 0) {
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      return -1;
    }
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "read", error);
  }
  return n;
}

long long Pipe::write(const void* data, unsigned long length) {
  const ssize_t n = ::write(m_write, data, length);
  if (n < 0) {
    Network::raiseSystemCallFailed(__FILE__, __LINE__, "write", errno);
  }
  return n;
}
