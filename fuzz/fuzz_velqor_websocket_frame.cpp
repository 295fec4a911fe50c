// Arbitrary bytes as what a WebSocket server sends: first the handshake reply
// head (status line and header fields are looked at), then frames, read one
// after the other into a buffer whose size the first two input bytes give, and
// checked in their sequence, until one is refused or the bytes run out.

#include <cstddef>

#include "Interfaces/VELQOR/Transport/Proxy.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketFrame.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketMessages.hpp"
#include "fuzz_velqor_socket.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  mion::allocator& a = mion::allocator::global_allocator();
  const std::size_t capacity = 1 + ((static_cast<std::size_t>(data[0]) << 8) | data[1]);
  fuzz_velqor::InputSocket socket(data + 2, size - 2);
  auto* buffer = static_cast<unsigned char*>(a.allocate(capacity));
  try {
    mion::basic_string<char> head(a);
    if (Network::readHttpHead(socket, head, 4096)) {
      int status = 0;
      const char* reason = nullptr;
      std::size_t reasonLength = 0;
      (void)Network::parseHttpStatus(head.c_str(), head.size(), status, reason, reasonLength);
      std::size_t length = 0;
      (void)Network::findHttpHeader(head.c_str(), head.size(), "Sec-WebSocket-Accept", length);
    }
    Network::WebSocketMessages messages;
    for (int i = 0; i < 64; ++i) {
      Network::WebSocketFrame frame;
      bool started = false;
      Network::readWebSocketFrame(socket, buffer, capacity, frame, started);
      if (frame.opcode() < Network::WebSocketOpcode::Close && messages.refusal(frame) != nullptr) break;
    }
  } catch (mion::exception& e) {
    e.dump();
  }
  a.deallocate(buffer);
  return 0;
}
