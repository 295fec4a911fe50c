/*
 * Remembers between data frames whether a message is unfinished and names the reason when a frame
 * does not fit.
 */
#include "Interfaces/VELQOR/Transport/WebSocketMessages.hpp"

namespace Network {

const char* WebSocketMessages::refusal(const WebSocketFrame& frame) noexcept {
  const unsigned opcode = frame.opcode();
  if (opcode == WebSocketOpcode::Text) {
    return "text frame on a binary connection";
  }
  if (opcode == WebSocketOpcode::Continuation && !m_open) {
    return "continuation frame without a message";
  }
  if (opcode == WebSocketOpcode::Binary && m_open) {
    return "binary frame inside an unfinished message";
  }
  if (opcode == WebSocketOpcode::Continuation || opcode == WebSocketOpcode::Binary) {
    // Refused frames returned above and leave m_open unchanged. Flags 0x02 open a message, 0x80
    // end it.
    m_open = (frame.flags & 0x80) == 0;
  }
  return nullptr;
}

}  // namespace Network
