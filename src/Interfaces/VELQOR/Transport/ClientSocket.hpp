#pragma once
// A client socket: a byte stream (the crypto layer's interface, so that the TLS
// filter can wrap it) connected when it is constructed, with a partial receive,
// its local address and an abort callable from another thread. Failures raise;
// a receive never answers 0.

#include <cstdint>

#include "Crypto/Shared/SSL/RawStream.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Communication {
namespace Raw {

class ClientSocket : public Stream {
 public:
  static constexpr std::uint32_t NoTimeout = 0xffffffffu;

  using Stream::receive;
  using Stream::send;

  // All length bytes.
  std::int64_t send(void const* data, std::size_t length, std::int64_t& sendTime) override = 0;
  // All length bytes within timeout milliseconds (NoTimeout: none) in place of
  // the socket's own time-out; a socket that has to set its own for that sets
  // it back to NoTimeout after.
  virtual std::int64_t sendWithin(void const* data, std::size_t length, std::uint32_t timeout, std::int64_t& sendTime) {
    if (timeout == NoTimeout) return send(data, length, sendTime);
    setTimeout(timeout);
    const std::int64_t sent = send(data, length, sendTime);
    setTimeout(NoTimeout);
    return sent;
  }
  std::int64_t receive(void* buffer, std::size_t length, std::int64_t& receiveTime) override {
    return static_cast<std::int64_t>(receive(buffer, length, true, receiveTime));
  }
  // At least one byte; with allowPartial false all length bytes.
  virtual std::uint64_t receive(void* buffer, std::uint64_t length, bool allowPartial, std::int64_t& receiveTime) = 0;
  bool waitMessage(unsigned long) const override { return true; }
  // The numeric host of the local end, or empty.
  virtual void getLocalAddress(mion::basic_string<char>& text) const = 0;
  // Makes the send or receive waiting at that moment fail, or else the next
  // one, and every one after until resetAbort.
  virtual void abort() = 0;
  // Drops an abort that came before.
  virtual void resetAbort() {}
  // The peer closed or reset the connection, as far as can be seen without
  // waiting or taking a byte; false where this socket cannot tell.
  [[nodiscard]] virtual bool peerClosed() noexcept { return false; }
};

}  // namespace Raw
}  // namespace Communication
