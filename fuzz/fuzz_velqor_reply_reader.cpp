// Arbitrary bytes as what a server sends after the initialization exchange:
// the reply reader takes header, lengths and LZ4 body from them, reply after
// reply, until it refuses one or the bytes run out.

#include <cstdlib>
#include <cstring>

#include "Crypto/Shared/SSL/RawStream.hpp"
#include "Interfaces/VELQOR/Transport/CompressionBuffer.hpp"
#include "Interfaces/VELQOR/Transport/NetworkRaise.hpp"
#include "Interfaces/VELQOR/Transport/ReplyReader.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

// Hands out the input in pieces of varying size; its end is a closed peer.
class BufferStream : public Communication::Raw::Stream {
 public:
  BufferStream(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  using Stream::receive;
  using Stream::send;
  std::int64_t send(void const*, std::size_t length, std::int64_t& sendTime) override {
    sendTime = 0;
    return static_cast<std::int64_t>(length);
  }
  bool waitMessage(unsigned long) const override { return true; }
  void setTimeout(unsigned int) override {}
  std::int64_t receive(void* buffer, std::size_t length, std::int64_t& receiveTime) override {
    receiveTime = 0;
    if (pos_ == size_) {
      Network::raise(__FILE__, __LINE__, Network__ERR_NETWORK_SOCKET_SHUTDOWN());
    }
    std::uint64_t n = size_ - pos_;
    n = n < length ? n : length;
    n = n > 1 + (pos_ % 977) ? 1 + (pos_ % 977) : n;
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  mion::allocator& a = mion::allocator::global_allocator();
  BufferStream stream(data, size);
  VELQOR::CompressionBuffer scratch(a);
  VELQOR::ReplyReader reader(scratch);
  unsigned char small[512];
  // A small limit keeps the fuzzer from asking for gigabytes the reader would rightly allow.
  const std::uint64_t limit = 1u << 20;
  for (int reply = 0; reply < 8; ++reply) {
    void* buffer = small;
    unsigned long length = 0;
    try {
      (void)reader.receive(stream, &buffer, sizeof small, length, 0xffffffffu, a, limit);
    } catch (const mion::exception&) {
      if (buffer != small) {
        a.deallocate(buffer);
      }
      break;
    }
    if (length < 56 || length > limit) {
      std::abort();  // a reply the reader should have refused
    }
    volatile unsigned char last = static_cast<unsigned char*>(buffer)[length - 1];
    (void)last;
    if (buffer != small) {
      a.deallocate(buffer);
    }
  }
  return 0;
}
