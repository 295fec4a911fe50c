/*
 * Raises the shutdown error for the inline send loop, reads an exact byte count from a socket, and
 * encodes Base64 straight into the caller's memory.
 */
#include "Interfaces/VELQOR/Transport/StreamIo.hpp"

#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"

namespace Network {

void raiseSendShutdown() { raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN()); }

void receiveExactly(Communication::Raw::ClientSocket& socket, void* data, std::uint64_t length) {
  std::int64_t time = 0;
  if (length != 0) {
    (void)socket.receive(data, length, false, time);
  }
}

std::size_t encodeBase64(const void* data, std::size_t length, char* out) {
  // Looks like a resizable string to the encoder but writes to out unchecked and unterminated: 20
  // input bytes need room for 28 characters.
  struct FixedText {
    char* text;
    std::size_t length;
    void resize(std::size_t n) noexcept { length = n; }
    char& operator[](std::size_t i) noexcept { return text[i]; }
  } text{out, 0};
  Crypto::Primitive::Base64::encodeInternal(data, length, text, false);
  return text.length;
}

}  // namespace Network
