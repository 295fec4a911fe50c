#pragma once
// Scratch space of request compression and reply decompression. Grows to old
// size + max(old size, missing bytes), keeps its content, zero-fills new bytes
// and never shrinks, so that no packet allocates once it is large enough.

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

class CompressionBuffer {
 public:
  explicit CompressionBuffer(mion::allocator& allocator) noexcept : m_allocator(&allocator) {}
  ~CompressionBuffer();
  CompressionBuffer(const CompressionBuffer&) = delete;
  CompressionBuffer& operator=(const CompressionBuffer&) = delete;

  void resize(unsigned long size);
  [[nodiscard]] unsigned char* data() noexcept { return m_data; }
  [[nodiscard]] unsigned long size() const noexcept { return m_size; }

 private:
  mion::allocator* m_allocator;
  unsigned char* m_data = nullptr;
  unsigned long m_size = 0;
  unsigned long m_capacity = 0;
};

}  // namespace VELQOR
