#pragma once
// WebSocket framing of a client (RFC 6455): frames sent are masked with a
// fresh random key; frames received must come unmasked from the server, without
// extension bits, with control frames whole and short, and no longer than the
// caller's buffer (the packet size): a longer one is a protocol error, never an
// allocation of its size.

#include <cstdint>

#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"

namespace Network {

namespace WebSocketOpcode {
constexpr unsigned Continuation = 0x0;
constexpr unsigned Text = 0x1;
constexpr unsigned Binary = 0x2;
constexpr unsigned Close = 0x8;
constexpr unsigned Ping = 0x9;
constexpr unsigned Pong = 0xA;
}  // namespace WebSocketOpcode

struct WebSocketFrame {
  unsigned flags = 0;  // FIN 0x80 and the opcode in the low four bits
  std::uint64_t length = 0;
  [[nodiscard]] unsigned opcode() const noexcept { return flags & 0x0F; }
};

// Reads one frame's payload into buffer (capacity bytes). Raises
// ERR_NETWORK_WEBSOCKET_ERROR for a frame the protocol forbids. A time-out
// before the frame's first byte leaves the stream intact; started is then false.
void readWebSocketFrame(Communication::Raw::ClientSocket& socket, unsigned char* buffer, std::uint64_t capacity,
                        WebSocketFrame& frame, bool& started);

// Sends one masked frame with the given flags (FIN and opcode).
void writeWebSocketFrame(Communication::Raw::ClientSocket& socket, unsigned flags, const void* data,
                         std::uint64_t length, std::int64_t& sendTime);

// Random bytes from the kernel (masking keys, handshake keys).
void randomBytes(unsigned char* out, std::size_t length);

// ERR_NETWORK_WEBSOCKET_ERROR with the text as `msg`.
[[noreturn]] void raiseWebSocketError(const char* file, int line, const char* text);

// The Sec-WebSocket-Accept value for a key: Base64 of SHA-1 over key and the protocol's GUID.
void webSocketAccept(const char* key, std::size_t keyLength, char (&accept)[29]);

}  // namespace Network
