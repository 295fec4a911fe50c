/*
 * Fallbacks that reduce a gathered send and a receive with a mode to the plain single-buffer calls
 * a derived stream supplies.
 */
#include "Crypto/Shared/SSL/RawStream.hpp"

namespace Communication {
namespace Raw {

std::int64_t Stream::send(iovec const* vector, int count, std::int64_t& elapsed) {
  elapsed = 0;
  std::int64_t total = 0;
  for (int i = 0; i < count; ++i) {
    std::int64_t spent = 0;
    std::int64_t const sent = send(vector[i].iov_base, vector[i].iov_len, spent);
    elapsed += spent;
    if (sent < 0) return sent;
    total += sent;
    // After a short write the next piece must not go out, or the peer would see a gap.
    if (static_cast<std::size_t>(sent) < vector[i].iov_len) break;
  }
  return total;
}

std::int64_t Stream::receive(void* buffer, std::size_t length, Mode mode, std::int64_t& elapsed) {
  if (mode != WAIT) {
    elapsed = 0;
    return 0;
  }
  return receive(buffer, length, elapsed);
}

}  // namespace Raw
}  // namespace Communication
