/*
 * Draws bytes from getrandom in a loop that read simply forwards to.
 */
#include "Crypto/Shared/Primitive/SysRNG.hpp"

#include <sys/random.h>
#include <cerrno>

namespace Crypto {
namespace Primitive {

bool SysRNG::readKernel(void* out, std::size_t length) {
  unsigned char* p = static_cast<unsigned char*>(out);
  while (length != 0) {
    ssize_t const n = ::getrandom(p, length, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes delivered before the failure stay in out, so a caller must discard the whole range
      // on false.
      return false;
    }
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SysRNG::read(void* out, std::size_t length) { return readKernel(out, length); }

bool SysRNG::setSeed(void*, std::size_t) { return false; }

}  // namespace Primitive
}  // namespace Crypto
