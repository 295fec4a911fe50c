#pragma once
// A loopback peer that plays a script against one connection: per step it reads
// a number of bytes (or up to the end of an HTTP head) and then writes bytes,
// in as many pieces as the step says. It keeps what it read for the test.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/VELQOR/Transport/LoopbackListener.hpp"

namespace qesa::test {

struct PeerStep {
  std::size_t read = 0;  // bytes to read first; HttpHead: up to "\r\n\r\n"
  std::string write;     // then written
  std::size_t pieces = 1;
  int pauseMs = 5;  // between two pieces
  static constexpr std::size_t HttpHead = static_cast<std::size_t>(-1);
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<PeerStep> steps) : steps_(std::move(steps)) {
    listen_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { play(); });
  }
  ~ScriptedPeer() {
    ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }
  // Everything read, once the script has ended (after the destructor's join, or when the client closed).
  const std::string& received() {
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  bool readByte(int fd, char& c) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    return ::recv(fd, &c, 1, 0) == 1;
  }
  void play() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    for (const PeerStep& step : steps_) {
      char c = 0;
      bool ok = true;
      if (step.read == PeerStep::HttpHead) {
        std::string head;
        while (ok && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
          ok = readByte(fd, c);
          if (ok) head += c;
        }
        received_ += head;
      } else {
        for (std::size_t i = 0; ok && i < step.read; ++i) {
          ok = readByte(fd, c);
          if (ok) received_ += c;
        }
      }
      if (!ok) break;
      const std::size_t piece = step.write.size() / step.pieces + 1;
      for (std::size_t at = 0; ok && at < step.write.size(); at += piece) {
        // A client that has gone ends the script: a dripping step must not outlive it.
        ok = ::send(fd, step.write.data() + at, std::min(piece, step.write.size() - at), MSG_NOSIGNAL) > 0;
        if (step.pieces > 1) std::this_thread::sleep_for(std::chrono::milliseconds(step.pauseMs));
      }
      if (!ok) break;
    }
    // The script is over: the client sees the end, and whatever it still sends is kept.
    ::shutdown(fd, SHUT_WR);
    char c = 0;
    while (readByte(fd, c)) received_ += c;
    ::close(fd);
  }

  std::vector<PeerStep> steps_;
  std::string received_;
  std::uint16_t port_ = 0;
  int listen_ = -1;
  std::thread thread_;
};

}  // namespace qesa::test
