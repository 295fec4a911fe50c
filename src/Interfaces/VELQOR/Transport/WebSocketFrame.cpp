/*
 * Reads and writes single frames straight on a socket, keeping no state between calls. A read
 * takes the header in small exact pieces and refuses a bad one before it stores any payload, so
 * after such an error the stream may stand in mid-frame. A write sends the header with its masking
 * key first and the masked payload after it in separate sends, so two writers on one socket at
 * once could mix their frames.
 */
#include "Interfaces/VELQOR/Transport/WebSocketFrame.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/StreamIo.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace Network {

namespace {

constexpr std::uint64_t MaxControlPayload = 125;
// Masked payload goes out in pieces of this size.
constexpr std::size_t SendChunk = 16384;

}  // namespace

void randomBytes(unsigned char* out, std::size_t length) {
  std::size_t done = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on from done until the buffer is full.
  while (done < length) {
    const ssize_t n = ::getrandom(out + done, length - done, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      raiseSystemCallFailed(__FILE__, __LINE__, "getrandom", errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void raiseWebSocketError(const char* file, int line, const char* text) {
  mion::runtime_error e(file, line, Network__ERR_NETWORK_WEBSOCKET_ERROR());
  e << mion::msgarg_text("msg", text);
  mion::tThrow(e);
}

void readWebSocketFrame(Communication::Raw::ClientSocket& socket, unsigned char* buffer, std::uint64_t capacity,
                        WebSocketFrame& frame, bool& started) {
  started = false;
  unsigned char header[8];
  // The first byte is read alone so that started turns true as soon as anything of the frame was
  // taken; a failure after that leaves a partly read frame.
  receiveExactly(socket, header, 1);
  started = true;
  receiveExactly(socket, header + 1, 1);
  frame.flags = header[0] & 0x8F;
  if ((header[0] & 0x70) != 0) {
    raiseWebSocketError(__FILE__, __LINE__, "frame with reserved bits set");
  }
  if ((header[1] & 0x80) != 0) {
    raiseWebSocketError(__FILE__, __LINE__, "masked frame from the server");
  }
  const unsigned opcode = frame.opcode();
  // Refuses 0x3 to 0x7 and 0xB to 0xF.
  if ((opcode > WebSocketOpcode::Binary && opcode < WebSocketOpcode::Close) || opcode > WebSocketOpcode::Pong) {
    raiseWebSocketError(__FILE__, __LINE__, "frame with an unknown opcode");
  }
  std::uint64_t length = header[1] & 0x7F;
  if (length == 126) {
    receiveExactly(socket, header, 2);
    length = (static_cast<std::uint64_t>(header[0]) << 8) | header[1];
  } else if (length == 127) {
    receiveExactly(socket, header, 8);
    length = 0;
    // All eight bytes of header are the length here, most significant first; what stood there
    // before is already in flags and length.
    for (unsigned char b : header) {
      length = (length << 8) | b;
    }
    if ((header[0] & 0x80) != 0) {
      raiseWebSocketError(__FILE__, __LINE__, "frame length out of range");
    }
  }
  if (opcode >= WebSocketOpcode::Close && (length > MaxControlPayload || (frame.flags & 0x80) == 0)) {
    raiseWebSocketError(__FILE__, __LINE__, "fragmented or oversized control frame");
  }
  if (length > capacity) {
    char text[96];
    std::snprintf(text, sizeof text, "frame payload of %llu bytes exceeds the buffer of %llu bytes",
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(capacity));
    raiseWebSocketError(__FILE__, __LINE__, text);
  }
  frame.length = length;
  receiveExactly(socket, buffer, length);
}

void writeWebSocketFrame(Communication::Raw::ClientSocket& socket, unsigned flags, const void* data,
                         std::uint64_t length, std::int64_t& sendTime) {
  sendTime = 0;
  // Room for the longest case: 2 fixed bytes, 8 of length and 4 of key. A payload of 300 bytes
  // takes the 16-bit form: 0xFE 0x01 0x2C after the flags.
  unsigned char header[14];
  std::size_t h = 0;
  header[h++] = static_cast<unsigned char>(flags);
  if (length < 126) {
    header[h++] = static_cast<unsigned char>(0x80 | length);
  } else if (length <= 0xFFFF) {
    header[h++] = 0x80 | 126;
    header[h++] = static_cast<unsigned char>(length >> 8);
    header[h++] = static_cast<unsigned char>(length);
  } else {
    header[h++] = 0x80 | 127;
    for (int shift = 56; shift >= 0; shift -= 8) {
      header[h++] = static_cast<unsigned char>(length >> shift);
    }
  }
  unsigned char* key = header + h;
  randomBytes(key, 4);
  h += 4;
  sendAll(socket, header, h, sendTime);
  const auto* in = static_cast<const unsigned char*>(data);
  unsigned char chunk[SendChunk];
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = length - done < SendChunk ? static_cast<std::size_t>(length - done) : SendChunk;
    for (std::size_t i = 0; i < n; ++i) {
      // The key index runs over the whole payload, not the chunk, so byte 5 takes key[1]; masking
      // into chunk leaves the caller's data unchanged.
      chunk[i] = in[done + i] ^ key[(done + i) & 3];
    }
    std::int64_t t = 0;
    sendAll(socket, chunk, n, t);
    sendTime += t;
    done += n;
  }
}

void webSocketAccept(const char* key, std::size_t keyLength, char (&accept)[29]) {
  static constexpr char Guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  Crypto::Primitive::SHA1 sha;
  sha.initialize();
  sha.update(key, keyLength);
  sha.update(Guid, sizeof Guid - 1);
  unsigned char digest[Crypto::Primitive::SHA1::DIGEST_LENGTH];
  sha.final(digest, sizeof digest);
  (void)encodeBase64(digest, sizeof digest, accept);
  // The 20-byte digest gives (20 + 2) / 3 * 4 = 28 characters; the terminator, which encodeBase64
  // does not write, fills the last place.
  accept[28] = '\0';
}

}  // namespace Network
