/*
 * Provides a buffer whose capacity is the template argument N and whose bytes are a member array,
 * so it needs no allocator. Base-class assign does the copying, while the overrides here supply
 * the storage and keep m_SizeUsed within N.
 */
#pragma once

#include "Crypto/Shared/Common/Buffer.hpp"

namespace Crypto {

namespace impl {
// Defined outside the template, so including this header does not pull in the exception classes.
[[noreturn]] void throwFixedSizeResize(std::size_t size, std::size_t bufSize);
void wipeFixed(void* data, std::size_t size);
}  // namespace impl

// N bytes inside the object. With `secure`, clearing and destruction zero them.
template <std::size_t N, bool secure>
class FixedSizeBuffer : public Buffer {
 public:
  FixedSizeBuffer() : Buffer(N, 0), m_Bytes{} {}
  FixedSizeBuffer(FixedSizeBuffer const& other) : Buffer(N, 0), m_Bytes{} { assign(other.get(), other.size_used()); }

  FixedSizeBuffer& operator=(Buffer const& other) override {
    assign(other.get(), other.size_used());
    return *this;
  }
  // Without this overload, assigning the same type would use the implicit memberwise copy instead
  // of assign.
  FixedSizeBuffer& operator=(FixedSizeBuffer const& other) { return operator=(static_cast<Buffer const&>(other)); }
  unsigned char const* get() const override { return m_Bytes; }
  unsigned char* get_nc() override { return m_Bytes; }
  ~FixedSizeBuffer() override {
    if (secure) {
      impl::wipeFixed(m_Bytes, N);
      m_SizeUsed = 0;
    }
  }
  void _clear(bool) override {
    if (secure) impl::wipeFixed(m_Bytes, N);
    m_SizeUsed = 0;
  }
  void _resize(std::size_t size, bool keep, bool) override {
    // Capacity cannot grow. With keep, 10 used bytes resized to 4 become 4, and resized to 20 stay
    // 10.
    if (size > N) impl::throwFixedSizeResize(size, N);
    if (size == 0) return;
    m_SizeUsed = keep ? (m_SizeUsed < size ? m_SizeUsed : size) : 0;
  }

 private:
  unsigned char m_Bytes[N];
};

}  // namespace Crypto
