/*
 * Fills a buffer from getrandom, repeating after signals and short reads, and turns to the device
 * for whatever is still missing when the call fails.
 */
#include "sec/rng/rngkernel.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool fromDevice(unsigned char* p, std::size_t length) {
  int const fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (length > 0) {
    ssize_t const n = ::read(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    // End of file counts as failure too; a retry on 0 could loop forever.
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return true;
}

}  // namespace

extern "C" {

int Rng_KernelRandom(void* buffer, std::size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t const n = ::getrandom(p, length, 0);
    if (n < 0 && errno == EINTR) continue;
    // p and length have moved on, so bytes already delivered stay.
    if (n < 0) return fromDevice(p, length) ? 0 : 2;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // extern "C"
