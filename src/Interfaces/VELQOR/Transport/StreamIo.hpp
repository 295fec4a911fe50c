#pragma once
// Whole sends and exact receives over the transport's streams, and Base64 into
// a caller's buffer (credentials and handshake keys never pass a growing string).

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"

namespace Network {

// Raises ERR_NETWORK_SOCKET_SHUTDOWN for a stream that took no byte.
[[noreturn]] void raiseSendShutdown();

// All length bytes; a stream that takes none raises ERR_NETWORK_SOCKET_SHUTDOWN.
// Inline: every request goes through it, mostly in one pass.
inline void sendAll(Communication::Raw::Stream& stream, const void* data, std::size_t length, std::int64_t& sendTime) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  sendTime = 0;
  while (done < length) {
    std::int64_t t = 0;
    const std::int64_t n = stream.send(bytes + done, length - done, t);
    sendTime += t;
    if (n <= 0) raiseSendShutdown();
    done += static_cast<std::size_t>(n);
  }
}
// Exactly length bytes, or the socket's error.
void receiveExactly(Communication::Raw::ClientSocket& socket, void* data, std::uint64_t length);
// Standard padded Base64 of length bytes: writes (length + 2) / 3 * 4 characters, returns that count.
std::size_t encodeBase64(const void* data, std::size_t length, char* out);

}  // namespace Network
