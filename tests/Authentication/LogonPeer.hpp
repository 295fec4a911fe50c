/*
 * Opens a connection, does the initial handshake and then trades one request for one reply at a
 * time. authenticate and connect wrap the caller's message in parts, and exchange puts the segment
 * and packet headers before them, sends the lot and picks the authentication data and error code
 * out of the answer. The session id from each reply goes into the next request, so both steps of a
 * logon must use the same object, authenticate first. Failures are not thrown: isOpen tells of the
 * handshake, Reply::received of each exchange.
 */
#pragma once

// A minimal logon over a blocking loopback socket to the project's test
// server, built byte by byte from the packet layout: it carries the logon
// driver's messages in AUTHENTICATE and CONNECT requests, so the driver and
// its methods meet a real peer without the client runtime.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace AuthTest {

class LogonPeer {
 public:
  struct Reply {
    // Stays false if sending or reading broke off; the other fields then keep their defaults.
    bool received = false;
    std::int64_t sessionId = 0;
    std::vector<unsigned char> authentication;  // the AUTHENTICATION part's data
    bool hasError = false;
    int errorCode = 0;
  };

  explicit LogonPeer(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A silent server makes recv fail after 20 seconds instead of hanging the test.
    timeval tv{20, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Returning here leaves m_open false, while the destructor still closes the socket.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    unsigned char const init[14] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x14, 4, 0, 1, 0, 1, 1, 1};
    unsigned char answer[8];
    m_open = sendAll(init, sizeof init) && readExactly(answer, sizeof answer);
  }
  ~LogonPeer() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  LogonPeer(LogonPeer const&) = delete;
  LogonPeer& operator=(LogonPeer const&) = delete;

  bool isOpen() const { return m_open; }

  Reply authenticate(void const* message, std::size_t length) {
    std::vector<unsigned char> context = option(1, "1.0.0.0");
    std::vector<unsigned char> const type = option(2, "VELQOR");
    context.insert(context.end(), type.begin(), type.end());
    std::vector<std::vector<unsigned char>> parts = {part(29, context, 2), part(33, bytes(message, length), 1)};
    return exchange(65, parts);
  }

  Reply connect(void const* message, std::size_t length) {
    std::vector<unsigned char> options = {12, 3, 1, 0, 0, 0, 23, 3, 8, 0, 0, 0};
    std::vector<std::vector<unsigned char>> parts = {part(29, {}, 0), part(33, bytes(message, length), 1),
                                                     part(42, options, 2), part(35, bytes("4711@testhost", 13), 1)};
    return exchange(66, parts);
  }

 private:
  static std::vector<unsigned char> bytes(void const* data, std::size_t length) {
    unsigned char const* p = static_cast<unsigned char const*>(data);
    return std::vector<unsigned char>(p, p + length);
  }
  // Key, type byte 29, a two-byte length whose high byte is fixed at 0, then the text, which may
  // thus have up to 255 bytes. "VELQOR" under key 2 becomes 2, 29, 6, 0 and six letters.
  static std::vector<unsigned char> option(unsigned char key, std::string const& text) {
    std::vector<unsigned char> out = {key, 29, static_cast<unsigned char>(text.size()), 0};
    out.insert(out.end(), text.begin(), text.end());
    return out;
  }
  // Writes the low byte first into space that must already exist: 300 in two bytes becomes 2C 01.
  static void put(std::vector<unsigned char>& out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  // A 16-byte header, then the data filled with zeros up to a multiple of 8. For 21 bytes, padded
  // is 24 and the part takes 40; the header holds both 21 and 24.
  static std::vector<unsigned char> part(unsigned char kind, std::vector<unsigned char> const& data, int count) {
    std::size_t const padded = (data.size() + 7) & ~std::size_t(7);
    std::vector<unsigned char> out(16 + padded, 0);
    out[0] = kind;
    put(out, 2, static_cast<std::uint16_t>(count), 2);
    put(out, 8, data.size(), 4);
    put(out, 12, padded, 4);
    if (!data.empty()) std::memcpy(out.data() + 16, data.data(), data.size());
    return out;
  }

  Reply exchange(unsigned char messageType, std::vector<std::vector<unsigned char>> const& parts) {
    std::vector<unsigned char> segment(24, 0);
    for (auto const& p : parts) segment.insert(segment.end(), p.begin(), p.end());
    // The sizes are filled in only now, since they must include the parts just appended.
    put(segment, 0, segment.size(), 4);
    put(segment, 8, parts.size(), 2);
    put(segment, 10, 1, 2);
    segment[12] = 1;  // request
    segment[13] = messageType;
    std::vector<unsigned char> packet(32, 0);
    put(packet, 0, static_cast<std::uint64_t>(m_sessionId), 8);
    // Both length fields count the segment without the 32-byte packet header.
    put(packet, 12, segment.size(), 4);
    put(packet, 16, segment.size(), 4);
    put(packet, 20, 1, 2);
    packet.insert(packet.end(), segment.begin(), segment.end());
    Reply reply;
    if (!sendAll(packet.data(), packet.size())) return reply;
    // Packet header (32) and segment header (24) are read together; the length at offset 12
    // includes the latter, hence the 24 taken off for the body.
    unsigned char head[56];
    if (!readExactly(head, sizeof head)) return reply;
    std::uint32_t varpart = 0;
    std::memcpy(&varpart, head + 12, 4);
    std::vector<unsigned char> body(varpart >= 24 ? varpart - 24 : 0);
    if (!readExactly(body.data(), body.size())) return reply;
    reply.received = true;
    std::memcpy(&reply.sessionId, head, 8);
    m_sessionId = reply.sessionId;
    std::int16_t count = 0;
    std::memcpy(&count, head + 32 + 8, 2);
    std::size_t pos = 0;
    for (int i = 0; i < count && pos + 16 <= body.size(); ++i) {
      unsigned char const kind = body[pos];
      std::int32_t length = 0;
      std::memcpy(&length, body.data() + pos + 8, 4);
      unsigned char const* data = body.data() + pos + 16;
      if (kind == 33) reply.authentication.assign(data, data + length);
      if (kind == 6) {
        reply.hasError = true;
        std::memcpy(&reply.errorCode, data, 4);
      }
      // Steps over the padding as well: a length of 21 moves on by 16 + 24 = 40.
      pos += 16 + ((static_cast<std::size_t>(length) + 7) & ~std::size_t(7));
    }
    return reply;
  }

  bool sendAll(void const* data, std::size_t length) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the process. A partial send counts as failure.
    return ::send(m_fd, data, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
  }
  // Loops because recv may deliver less than asked for; end of stream, error and timeout all give
  // false. With n = 0 it succeeds without touching the socket.
  bool readExactly(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::recv(m_fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  int m_fd = -1;
  bool m_open = false;
  std::int64_t m_sessionId = 0;
};

}  // namespace AuthTest
