#pragma once
// The byte stream between a packet transport and the operating system. A TCP
// socket, a tunnel and a secure channel over any of them all speak it, so one
// can wrap another (Filter). Failures raise mion::exception. Time-outs are
// milliseconds, NoTimeout for none; every transfer reports the microseconds it
// spent waiting and transferring in its last argument.
//
// It lives in the basis so that any layer can implement it: the crypto layer's
// secure channel wraps the transport's sockets through it.

#include <sys/uio.h>

#include <cstdint>

namespace Communication {
namespace Raw {

class Stream {
 public:
  enum Mode {
    Blocking = 0,   // wait for data
    Available = 1,  // only what the stream already holds, never wait
  };

  static constexpr std::uint32_t NoTimeout = 0xffffffffu;

  virtual ~Stream() = default;

  // The stream's opening handshake over an already connected transport.
  virtual void connect() {}
  // The server side of connect, given bytes already read; unused by the client.
  virtual void accept(const void* /*data*/, std::uint64_t /*length*/) {}
  // Sends all length bytes.
  virtual std::uint64_t send(const void* data, std::uint64_t length, std::int64_t& sendTime) = 0;
  // Gather send; 0 when the stream does not offer it.
  virtual std::uint64_t send(const iovec* /*iov*/, int /*count*/, std::int64_t& sendTime) {
    sendTime = 0;
    return 0;
  }
  // At most length bytes.
  virtual std::uint64_t receive(void* buffer, std::uint64_t length, std::int64_t& receiveTime) = 0;
  virtual std::uint64_t receive(void* buffer, std::uint64_t length, Mode mode, std::int64_t& receiveTime) {
    if (mode == Available) {
      receiveTime = 0;
      return 0;
    }
    return receive(buffer, length, receiveTime);
  }
  // Orderly end of the stream.
  virtual void shutdown() {}
  [[nodiscard]] virtual Mode getMode() const { return Blocking; }
  [[nodiscard]] virtual bool isEncrypted() const { return false; }
  // A description of the encryption in force, or null.
  [[nodiscard]] virtual const void* getEncryptionInfo() const { return nullptr; }
  virtual void waitMessage(std::uint32_t /*timeout*/) const {}
  // For the following operations.
  virtual void setTimeout(std::uint32_t /*timeout*/) {}
};

// A stream over another stream, which it does not own.
class Filter : public Stream {
 public:
  explicit Filter(Stream& wrapped) noexcept : m_wrapped(&wrapped) {}
  [[nodiscard]] Mode getMode() const override { return m_wrapped->getMode(); }
  [[nodiscard]] const void* getEncryptionInfo() const override { return m_wrapped->getEncryptionInfo(); }

 protected:
  Stream& wrapped() const noexcept { return *m_wrapped; }

 private:
  Stream* m_wrapped;
};

}  // namespace Raw
}  // namespace Communication
