#pragma once
// A WebSocket server of the test's own making: it answers the upgrade
// handshake, sends the frames it was given, in order and whole, and reads the
// client's frames until the client goes. A close frame from the client ends the
// connection at once, so that a sender blocked by a client that no longer
// reads comes free.

#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Transport/LoopbackListener.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketFrame.hpp"

namespace qesa::test {

class WebSocketPeer {
 public:
  struct Burst {
    std::string frame;
    std::size_t times = 1;
  };

  explicit WebSocketPeer(std::vector<Burst> bursts) : bursts_(std::move(bursts)) {
    listen_ = listenOnLoopback(port_);
    sender_ = std::thread([this] { serve(); });
  }
  ~WebSocketPeer() {
    ::shutdown(listen_, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    }
    if (sender_.joinable()) sender_.join();
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    ::close(listen_);
  }
  WebSocketPeer(const WebSocketPeer&) = delete;
  WebSocketPeer& operator=(const WebSocketPeer&) = delete;

  std::uint16_t port() const { return port_; }

  // Waits until every frame went out or the connection ended first; true when all went out.
  bool waitSent() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return sendEnded_; });
    return allSent_;
  }
  // Waits until the client has gone: the status of its close frame, 0 when it sent none.
  int closeStatus() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return readEnded_; });
    return closeStatus_;
  }

  // A server frame (never masked) with FIN and opcode as flags.
  static std::string frame(unsigned flags, const std::string& payload) {
    std::string out(1, static_cast<char>(flags));
    const std::uint64_t n = payload.size();
    if (n < 126) {
      out += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
      out += static_cast<char>(126);
      out += static_cast<char>(n >> 8);
      out += static_cast<char>(n);
    } else {
      out += static_cast<char>(127);
      for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(n >> shift);
    }
    return out + payload;
  }

 private:
  static bool readExactly(int fd, void* data, std::size_t length) {
    auto* p = static_cast<char*>(data);
    while (length > 0) {
      const ssize_t n = ::recv(fd, p, length, 0);
      if (n <= 0) return false;
      p += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }
  static bool sendAll(int fd, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  bool handshake(int fd) {
    std::string head;
    char c = 0;
    while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
      if (head.size() > 16384 || !readExactly(fd, &c, 1)) return false;
      head += c;
    }
    const std::string name = "Sec-WebSocket-Key: ";
    const std::size_t at = head.find(name);
    if (at == std::string::npos) return false;
    const std::string key = head.substr(at + name.size(), head.find("\r\n", at) - at - name.size());
    char accept[29];
    Network::webSocketAccept(key.data(), key.size(), accept);
    return sendAll(fd, std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                   "Sec-WebSocket-Accept: ") +
                           accept + "\r\n\r\n");
  }

  void serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    bool all = false;
    if (fd >= 0) {
      {
        std::lock_guard<std::mutex> hold(mutex_);
        fd_ = fd;
      }
      if (handshake(fd)) {
        reader_ = std::thread([this, fd] { readClient(fd); });
        all = true;
        for (const Burst& b : bursts_) {
          for (std::size_t i = 0; all && i < b.times; ++i) all = sendAll(fd, b.frame);
        }
      }
    }
    std::lock_guard<std::mutex> hold(mutex_);
    sendEnded_ = true;
    allSent_ = all;
    if (!reader_.joinable()) readEnded_ = true;  // no client to read from
    done_.notify_all();
  }

  // Client frames are masked; only a close frame's status is kept.
  void readClient(int fd) {
    for (;;) {
      unsigned char h[2];
      if (!readExactly(fd, h, 2)) break;
      std::uint64_t n = h[1] & 0x7F;
      unsigned char ext[8];
      if (n == 126) {
        if (!readExactly(fd, ext, 2)) break;
        n = (std::uint64_t(ext[0]) << 8) | ext[1];
      } else if (n == 127) {
        if (!readExactly(fd, ext, 8)) break;
        n = 0;
        for (unsigned char b : ext) n = (n << 8) | b;
      }
      unsigned char mask[4];
      std::string payload(n, '\0');
      if (!readExactly(fd, mask, 4) || !readExactly(fd, payload.data(), n)) break;
      for (std::size_t i = 0; i < n; ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
      if ((h[0] & 0x0F) == 0x8) {
        std::lock_guard<std::mutex> hold(mutex_);
        closeStatus_ =
            n >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]) : -1;
        ::shutdown(fd, SHUT_RDWR);
        break;
      }
    }
    std::lock_guard<std::mutex> hold(mutex_);
    readEnded_ = true;
    done_.notify_all();
  }

  std::vector<Burst> bursts_;
  std::uint16_t port_ = 0;
  int listen_ = -1;
  int fd_ = -1;
  std::thread sender_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool sendEnded_ = false;
  bool allSent_ = false;
  bool readEnded_ = false;
  int closeStatus_ = 0;
};

}  // namespace qesa::test
