#pragma once

#include "Crypto/Shared/Common/Buffer.hpp"

namespace Crypto {

// Owns heap storage from an allocator and, with the wipe flag set, overwrites
// the whole capacity with zeros before the storage goes back.
class DynamicBuffer : public Buffer {
 public:
  DynamicBuffer();
  DynamicBuffer(mion::allocator& allocator, std::size_t capacity);
  explicit DynamicBuffer(std::size_t capacity);
  DynamicBuffer(void const* data, std::size_t size);
  explicit DynamicBuffer(char const* text);
  explicit DynamicBuffer(mion::basic_string<char> const& text);
  explicit DynamicBuffer(Buffer const& other);
  // A copy of the used bytes on the crypto allocator, with the source's wipe flag.
  DynamicBuffer(DynamicBuffer const& other);

  DynamicBuffer& operator=(Buffer const& other) override;
  DynamicBuffer& operator=(DynamicBuffer const& other) { return operator=(static_cast<Buffer const&>(other)); }
  unsigned char const* get() const override { return m_Storage; }
  unsigned char* get_nc() override { return m_Storage; }
  ~DynamicBuffer() override;
  void _clear(bool release) override;
  void _resize(std::size_t size, bool keep, bool shrink) override;

  mion::allocator& getAllocator() const { return *m_Allocator; }
  // Wipes and frees own storage, then adopts the other's (same allocator).
  void takeOwnership(DynamicBuffer& other);
  // Adopts storage of `size` bytes taken from this buffer's allocator.
  void takeOwnership(void* storage, std::size_t size);
  // Hands out the storage unwiped; the caller owns it.
  void* release();
  // Exchanges storage, sizes and allocators; the wipe flags stay.
  void swap(DynamicBuffer& other);

  bool wipes() const { return m_Wipe; }

 private:
  void freeStorage();

  bool m_Wipe;
  unsigned char* m_Storage;
  mion::allocator* m_Allocator;
};

}  // namespace Crypto
