#pragma once
// Whole sends and exact receives over the transport's streams, and Base64 into
// a caller's buffer (credentials and handshake keys never pass a growing string).

#include <cstddef>
#include <cstdint>

#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"

namespace Network {

// All length bytes; a stream that takes none raises ERR_NETWORK_SOCKET_SHUTDOWN.
void sendAll(Communication::Raw::Stream& stream, const void* data, std::size_t length, std::int64_t& sendTime);
// Exactly length bytes, or the socket's error.
void receiveExactly(Communication::Raw::ClientSocket& socket, void* data, std::uint64_t length);
// Standard padded Base64 of length bytes: writes (length + 2) / 3 * 4 characters, returns that count.
std::size_t encodeBase64(const void* data, std::size_t length, char* out);

}  // namespace Network
