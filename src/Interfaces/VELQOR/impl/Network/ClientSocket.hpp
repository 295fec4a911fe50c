#pragma once
// A client socket: a byte stream connected when it is constructed, with a
// partial receive, its local address and an abort callable from another thread.

#include "BasisClient/IO/Raw/Stream.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Communication {
namespace Raw {

class ClientSocket : public Stream {
 public:
  using Stream::receive;

  std::uint64_t send(const void* data, std::uint64_t length, std::int64_t& sendTime) override = 0;
  using Stream::send;
  std::uint64_t receive(void* buffer, std::uint64_t length, std::int64_t& receiveTime) override {
    return receive(buffer, length, true, receiveTime);
  }
  // At least one byte; with allowPartial false all length bytes.
  virtual std::uint64_t receive(void* buffer, std::uint64_t length, bool allowPartial, std::int64_t& receiveTime) = 0;
  // The numeric host of the local end, or empty.
  virtual void getLocalAddress(mion::basic_string<char>& text) const = 0;
  // Makes a receive waiting at that moment fail.
  virtual void abort() = 0;
};

}  // namespace Raw
}  // namespace Communication
