#pragma once
// The data frames of the byte stream a WebSocket carries: a message starts with
// a binary frame and goes on in continuation frames up to one with FIN. Text
// frames carry nothing for a binary stream, and a continuation belongs to a
// message begun before it. Control frames are not looked at.

#include "Interfaces/VELQOR/Transport/WebSocketFrame.hpp"

namespace Network {

class WebSocketMessages {
 public:
  // Null when the data frame fits in the sequence so far, else why it does not.
  [[nodiscard]] const char* refusal(const WebSocketFrame& frame) noexcept;

 private:
  bool m_open = false;  // a message without its last frame yet
};

}  // namespace Network
