#pragma once
// A client socket whose peer's bytes are the fuzzer's input, handed out in
// pieces of varying size; their end is a closed peer. What is sent is dropped.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"

namespace fuzz_velqor {

class InputSocket : public Communication::Raw::ClientSocket {
 public:
  // Pieces are 1 + (position % piece) bytes long.
  InputSocket(const unsigned char* data, std::size_t size, std::size_t piece = 61)
      : data_(data), size_(size), piece_(piece) {}
  using ClientSocket::receive;
  using ClientSocket::send;
  std::int64_t send(void const*, std::size_t length, std::int64_t& sendTime) override {
    sendTime = 0;
    return static_cast<std::int64_t>(length);
  }
  std::uint64_t receive(void* buffer, std::uint64_t length, bool allowPartial, std::int64_t& receiveTime) override {
    receiveTime = 0;
    std::uint64_t done = 0;
    do {
      if (pos_ == size_) {
        Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
      }
      std::uint64_t n = size_ - pos_;
      n = n < length - done ? n : length - done;
      n = n > 1 + (pos_ % piece_) ? 1 + (pos_ % piece_) : n;
      std::memcpy(static_cast<unsigned char*>(buffer) + done, data_ + pos_, n);
      pos_ += n;
      done += n;
    } while (!allowPartial && done < length);
    return done;
  }
  void setTimeout(unsigned int) override {}
  void getLocalAddress(mion::basic_string<char>&) const override {}
  void abort() override {}

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

}  // namespace fuzz_velqor
