#pragma once
// One operating-system stream socket in non-blocking, close-on-exec mode.
// Sends never raise SIGPIPE; a send that would block answers 0.

#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Transport/SocketDescriptor.hpp"

class NonBlockingSocket : public SocketDescriptor, public VELQOR::RuntimeItem {
 public:
  NonBlockingSocket(const VELQOR::RuntimeItem& item, int family);
  ~NonBlockingSocket() override;
  NonBlockingSocket(const NonBlockingSocket&) = delete;
  NonBlockingSocket& operator=(const NonBlockingSocket&) = delete;

  void setsockopt(int level, int name, const void* value, socklen_t length) override;
  void getsockopt(int level, int name, void* value, socklen_t& length) override;
  void getsockname(sockaddr* address, socklen_t& length) override;
  void bind(const sockaddr* address, socklen_t length) override;
  void connect(const sockaddr* address, socklen_t length) override;
  [[nodiscard]] int poll(short events, std::uint64_t deadline) override;
  [[nodiscard]] int poll(short events, std::uint64_t deadline, const FileDescriptor& abort) override;
  [[nodiscard]] int recv(void* buffer, int length, int flags) override;
  [[nodiscard]] int send(const void* data, int length, int flags) override;
  [[nodiscard]] bool peerEnded() override;

  [[nodiscard]] bool isValid() const noexcept { return m_descriptor != -1; }
  [[nodiscard]] static bool isEINPROGRESS(int error) noexcept;
  [[nodiscard]] int descriptor() const noexcept { return m_descriptor; }

 private:
  // A recv that answered -1: -1 when it would block or a signal came first,
  // else raises. Out of line, and needing nothing of the call: mostly the
  // bytes are there, and the read keeps no registers for this.
  int recvFailed_();
  // A send that answered -1: sends again after a signal, 0 when it would
  // block, else raises. Out of line, as recvFailed_.
  int sendFailed_(const void* data, int length, int flags);

  int m_descriptor = -1;
};
