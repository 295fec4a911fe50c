#pragma once
// A socket as the TCP client socket uses it. Every failing system call raises
// ERR_NETWORK_SYSTEM_CALL_FAILED naming the call. Waits end at a deadline on
// the monotonic clock in milliseconds (NoDeadline: none), however many signals
// come meanwhile; events are poll bits (1 readable, 4 writable).

#include <sys/socket.h>

#include <cstdint>

class FileDescriptor;

class SocketDescriptor {
 public:
  virtual ~SocketDescriptor() = default;

  virtual void setsockopt(int level, int name, const void* value, socklen_t length) = 0;
  virtual void getsockopt(int level, int name, void* value, socklen_t& length) = 0;
  virtual void getsockname(sockaddr* address, socklen_t& length) = 0;
  virtual void bind(const sockaddr* address, socklen_t length) = 0;
  // Returns also while the connect is in progress.
  virtual void connect(const sockaddr* address, socklen_t length) = 0;
  // Ready descriptors, 0 once the deadline has passed.
  [[nodiscard]] virtual int poll(short events, std::uint64_t deadline) = 0;
  // As above, polled together with the abort descriptor; raises
  // ERR_NETWORK_SOCKET_ABORTED when that became readable.
  [[nodiscard]] virtual int poll(short events, std::uint64_t deadline, const FileDescriptor& abort) = 0;
  // Bytes received; 0: the peer closed; -1: nothing there yet (it would
  // block, or a signal came first): wait and read again.
  [[nodiscard]] virtual int recv(void* buffer, int length, int flags) = 0;
  // Bytes sent; 0 when the socket would block.
  [[nodiscard]] virtual int send(const void* data, int length, int flags) = 0;
  // Without waiting or reading: the peer ended its side of the stream (also
  // behind bytes that wait unread), or reset it.
  [[nodiscard]] virtual bool peerEnded() = 0;
};
