#pragma once

// The byte stream the TLS filter wraps and itself is. The transport's sockets
// implement it; the crypto layer owns the interface so that the filter needs
// nothing from the layers above. The last argument of send and receive is the
// microseconds the call spent (set, not added); the byte count is the result.

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace Communication {
namespace Raw {

class Stream {
 public:
  // 0 waits for data from the network; 1 delivers only what is already buffered.
  enum Mode : int { WAIT = 0, BUFFERED_ONLY = 1 };

  virtual ~Stream() = default;
  // Bytes written (may be fewer than asked).
  virtual std::int64_t send(void const* data, std::size_t length, std::int64_t& elapsed) = 0;
  virtual std::int64_t send(iovec const* vector, int count, std::int64_t& elapsed);
  // Bytes read; 0 when the peer closed, -1 for an invalid state.
  virtual std::int64_t receive(void* buffer, std::size_t length, std::int64_t& elapsed) = 0;
  virtual std::int64_t receive(void* buffer, std::size_t length, Mode mode, std::int64_t& elapsed);
  virtual void shutdown() {}
  virtual int getMode() const { return 0; }
  virtual bool isEncrypted() const { return false; }
  // Text describing the stream's encryption; null for none.
  virtual char const* getEncryptionInfo() const { return nullptr; }
  virtual bool waitMessage(unsigned long milliseconds) const = 0;
  // Time-out of the following receives; all ones: none.
  virtual void setTimeout(unsigned int milliseconds) = 0;
};

// A stream that wraps another one (not owned).
class Filter : public Stream {
 public:
  explicit Filter(Stream* stream) : m_Stream(stream) {}
  int getMode() const override { return m_Stream != nullptr ? m_Stream->getMode() : 0; }
  char const* getEncryptionInfo() const override {
    return m_Stream != nullptr ? m_Stream->getEncryptionInfo() : nullptr;
  }

 protected:
  Stream* m_Stream;
};

}  // namespace Raw
}  // namespace Communication
