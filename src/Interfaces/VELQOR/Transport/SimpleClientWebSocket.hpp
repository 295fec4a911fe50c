#pragma once
// The byte stream of a physical connection tunnelled through WebSocket binary
// frames (RFC 6455): the upgrade handshake over TCP (through an HTTP proxy when
// one is set), then one receive thread per connection that reads frames,
// answers pings, pings after each quiet ping time-out and queues the payload
// bytes for receive. Frame boundaries carry no meaning. Frames of send and of
// the thread's pings and pongs go out under one lock, never interleaved. The
// queue holds at most the queue limit: a peer that sends more than a reply may
// hold before it is asked for fails the connection (close status 1009).

#include <atomic>
#include <cstdint>

#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "Interfaces/VELQOR/Transport/Address.hpp"
#include "Interfaces/VELQOR/Transport/ClientSocket.hpp"
#include "Interfaces/VELQOR/Transport/ProxyInfo.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/SimpleClientSocket.hpp"
#include "Interfaces/VELQOR/Transport/WebSocketMessages.hpp"
#include "mio/base/impl/auto_ptr.hpp"

namespace Network {

class SimpleClientWebSocket;

class WebSocketRecvThread : public Execution::Thread {
 public:
  WebSocketRecvThread(SimpleClientWebSocket& socket, std::uint64_t bufferSize);
  ~WebSocketRecvThread() override;
  bool run(void*& result) override;

 private:
  SimpleClientWebSocket* m_socket;
  unsigned char* m_frameBuffer;
};

class SimpleClientWebSocket : public Communication::Raw::ClientSocket, public VELQOR::RuntimeItem {
 public:
  using Communication::Raw::ClientSocket::receive;
  using Communication::Raw::ClientSocket::send;

  // url is the request path; host and port name the server (the tunnel's end behind a proxy).
  SimpleClientWebSocket(const VELQOR::RuntimeItem& item, std::uint64_t bufferSize, std::uint64_t queueLimit,
                        std::uint32_t connectTimeout, std::uint32_t pingTimeout, const mion::basic_string<char>& url,
                        const ProxyInfo& proxy, const mion::basic_string<char>& host, std::uint16_t port,
                        Address::Resolve resolve = Address::Default, AbortSignal* abort = nullptr);
  ~SimpleClientWebSocket() override;
  SimpleClientWebSocket(const SimpleClientWebSocket&) = delete;
  SimpleClientWebSocket& operator=(const SimpleClientWebSocket&) = delete;

  std::int64_t send(void const* data, std::size_t length, std::int64_t& sendTime) override;
  std::uint64_t receive(void* buffer, std::uint64_t length, bool allowPartial, std::int64_t& receiveTime) override;
  void setTimeout(unsigned int timeout) override { m_timeout = timeout; }
  void getLocalAddress(mion::basic_string<char>& text) const override;
  void abort() override;
  void resetAbort() override;

  [[nodiscard]] bool isConnected() const noexcept { return m_connected; }
  // Sends the close frame and waits for the receive thread.
  void close();
  // Pings the receive thread sent after quiet ping time-outs.
  [[nodiscard]] std::uint64_t pingCount() const noexcept { return m_pingCount.load(); }

 private:
  friend class WebSocketRecvThread;
  void handshake(const mion::basic_string<char>& url, const mion::basic_string<char>& host, std::uint16_t port);
  void sendFrame(unsigned flags, const void* data, std::uint64_t length, std::int64_t& sendTime);
  // The receive thread's body.
  void receiveFrames(unsigned char* frameBuffer);
  void stopReceiving(bool error, const char* text);
  enum class Queued { Yes, NoMemory, OverLimit };
  // Appends under m_mutex; over the limit the queue is emptied, its bytes are of no use then.
  Queued queue(const unsigned char* data, std::uint64_t length);
  // Ends the receive thread with the error and tells the server why (a close frame with the status).
  void failConnection(unsigned status, const char* text);

  mion::auto_ptr<SimpleClientSocket> m_socket;  // the TCP connection (to the proxy when proxied)
  bool m_connected = false;
  std::atomic<bool> m_aborted{false};
  std::uint32_t m_timeout = NoTimeout;
  std::uint32_t m_pingTimeout;
  std::uint64_t m_bufferSize;
  std::uint64_t m_queueLimit;
  WebSocketMessages m_messages;  // the receive thread's only
  std::atomic<bool> m_closeSent{false};
  // Received bytes not yet taken: [m_head, m_tail) of m_queue (m_capacity bytes).
  unsigned char* m_queue = nullptr;
  std::uint64_t m_head = 0;
  std::uint64_t m_tail = 0;
  std::uint64_t m_capacity = 0;
  WebSocketRecvThread* m_recvThread = nullptr;
  Synchronization::SystemMutex m_mutex;      // the queue, the two flags and the error text
  Synchronization::SystemMutex m_sendMutex;  // one frame at a time on the connection
  Synchronization::SystemTimedSemaphore m_hasData{0};
  bool m_recvError = false;
  bool m_recvStopped = false;
  mion::basic_string<char> m_errorText;
  std::int32_t m_forkCount = 0;
  std::atomic<std::uint64_t> m_pingCount{0};
};

}  // namespace Network
