#pragma once
// The client socket of a plain TCP connection. The constructor tries the
// resolved candidates one after the other within one overall connect time-out
// and leaves the object connected or raises the last attempt's error. Deadlines
// and elapsed times run on the monotonic clock.

#include <cstdint>

#include "Interfaces/VELQOR/Transport/AbortSignal.hpp"
#include "Interfaces/VELQOR/Transport/Address.hpp"
#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/SocketDescriptor.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace mion {
class exception;
}

namespace Network {

// Only the idle time (seconds) is applied to the socket; count and interval are carried.
struct KeepAliveSettings {
  std::uint32_t count = 5;
  std::uint32_t idle = 200;
  std::uint32_t interval = 4;
};

class SimpleClientSocket : public Communication::Raw::ClientSocket, public VELQOR::RuntimeItem {
 public:
  using Communication::Raw::ClientSocket::receive;
  using Communication::Raw::ClientSocket::send;

  // Takes the remote address; the bind address (may be null) is only read.
  // abort, when given, is the owner's and outlives the socket: an abort there
  // also ends the connect itself; without it the socket has one of its own.
  SimpleClientSocket(const VELQOR::RuntimeItem& item, mion::auto_ptr<Address>&& remote, const Address* bindAddress,
                     std::uint32_t connectTimeout, const KeepAliveSettings& keepAlive, AbortSignal* abort = nullptr);
  ~SimpleClientSocket() override = default;

  std::int64_t send(void const* data, std::size_t length, std::int64_t& sendTime) override {
    return sendWithin(data, length, m_timeout, sendTime);
  }
  // One pass, the time-out taken as given: the socket's own is not touched.
  std::int64_t sendWithin(void const* data, std::size_t length, std::uint32_t timeout, std::int64_t& sendTime) override;
  std::uint64_t receive(void* buffer, std::uint64_t length, bool allowPartial, std::int64_t& receiveTime) override;
  // What has arrived, at least one byte: the reply reader's read, without a
  // second virtual step.
  std::int64_t receive(void* buffer, std::size_t length, std::int64_t& receiveTime) override;
  void setTimeout(unsigned int timeout) override { m_timeout = timeout; }
  void getLocalAddress(mion::basic_string<char>& text) const override;
  void abort() override;

  // While held, every send and receive also ends where the connect time-out,
  // counted from the start of the connect, ends: a proxy or handshake peer that
  // answers a byte at a time cannot stretch the connect.
  void holdToConnectTimeout(bool held) noexcept { m_heldToConnect = held; }

  // Empties the abort pipe (unless held): an abort counts from then on.
  void resetAbort() override;
  // Without reading: the peer's end of the stream (also behind bytes that
  // wait unread), or a reset.
  [[nodiscard]] bool peerClosed() noexcept override;
  // Adds " {server:port}" and " {ClientPort:n}" as `host` to a system-call error without one.
  void addHostToException(mion::exception& e) const;

 private:
  // deadline: the connect's end in monotonic ms (NoDeadline: none); attemptTime names it in a time-out.
  mion::auto_ptr<SocketDescriptor> connectOnce(std::uint32_t attemptTime, std::uint64_t deadline,
                                               const Address* bindAddress, const KeepAliveSettings& keepAlive);
  // The time-out of one send or receive (0: none) and its deadline in monotonic ms.
  struct WaitBound {
    std::uint32_t timeout;
    std::uint64_t deadline;
    [[nodiscard]] std::uint64_t end() const noexcept;
  };
  // nowMs: the monotonic clock in milliseconds, as the caller read it; timeout: the call's own (NoTimeout: none).
  [[nodiscard]] WaitBound waitBound(std::uint64_t nowMs, std::uint32_t timeout) const noexcept;
  [[nodiscard]] WaitBound waitBound(std::uint64_t nowMs) const noexcept { return waitBound(nowMs, m_timeout); }
  std::uint64_t receive_(void* buffer, std::uint64_t length, bool allowPartial, std::int64_t& receiveTime);
  // A read that would block: waits within the receive's bound (first: its
  // first clock read, in microseconds), then reads; -1 when nothing came yet.
  // Out of line: mostly the bytes are there.
  int awaitReadable_(std::int64_t first, unsigned char* data, int length);
  // A send that would block, or an abort that came: waits within the send's
  // bound until the socket takes more (first: the send's first clock read, in
  // microseconds); raises the time-out or the abort. Out of line: mostly the
  // socket takes the whole request at once.
  void awaitWritable_(std::int64_t first, std::uint32_t timeout);

  // Destroyed in reverse: abort signal, local address, remote address, socket.
  mion::auto_ptr<SocketDescriptor> m_socket;
  mion::auto_ptr<Address> m_remote;
  mion::auto_ptr<Address> m_local;
  std::uint32_t m_timeout = NoTimeout;
  std::uint32_t m_connectTimeout = 0;  // 0: none
  std::uint64_t m_connectDeadline = 0;
  bool m_heldToConnect = false;
  mion::auto_ptr<AbortSignal> m_ownAbort;  // when the owner gave none
  AbortSignal* m_abort;
};

}  // namespace Network
