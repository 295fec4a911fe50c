/*
 * Manages the heap block behind a Buffer. Constructors that take content go through the inherited
 * assign, while _resize is the one place here that allocates. The pointer and both sizes change
 * together, and m_Allocator has to be the allocator the block came from, because the block is
 * handed back there.
 */
#include "Crypto/Shared/Common/DynamicBuffer.hpp"

#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/CryptoUtil.hpp"
#include "mio/base/impl/allocator.hpp"

#include <cstring>
#include <utility>

namespace Crypto {

DynamicBuffer::DynamicBuffer() : m_Wipe(true), m_Storage(nullptr), m_Allocator(&Crypto::getAllocator()) {}

DynamicBuffer::DynamicBuffer(mion::allocator& allocator, std::size_t capacity)
    : m_Wipe(true), m_Storage(nullptr), m_Allocator(&allocator) {
  _resize(capacity, false, false);
}

DynamicBuffer::DynamicBuffer(std::size_t capacity) : DynamicBuffer(Crypto::getAllocator(), capacity) {}

DynamicBuffer::DynamicBuffer(void const* data, std::size_t size) : DynamicBuffer() { assign(data, size); }

DynamicBuffer::DynamicBuffer(char const* text) : DynamicBuffer() { assign(text, std::strlen(text)); }

DynamicBuffer::DynamicBuffer(mion::basic_string<char> const& text) : DynamicBuffer() {
  assign(text.data(), text.size());
}

DynamicBuffer::DynamicBuffer(Buffer const& other) : DynamicBuffer() { assign(other.get(), other.size_used()); }

DynamicBuffer::DynamicBuffer(DynamicBuffer const& other) : DynamicBuffer() {
  // Set before the copy, so the source's wipe rule already holds if assign replaces storage or
  // throws; the destructor runs then, as the delegated constructor has finished.
  m_Wipe = other.m_Wipe;
  assign(other.get(), other.size_used());
}

DynamicBuffer& DynamicBuffer::operator=(Buffer const& other) {
  assign(other.get(), other.size_used());
  return *this;
}

DynamicBuffer::~DynamicBuffer() { freeStorage(); }

void DynamicBuffer::freeStorage() {
  if (m_Storage == nullptr) return;
  // Covers the reserved size, since _clear without release only lowers the used count and leaves
  // old bytes behind it.
  if (m_Wipe) CryptoUtil::secureZero(m_Storage, m_SizeReserved);
  m_Allocator->deallocate(m_Storage);
  m_Storage = nullptr;
  m_SizeReserved = 0;
  m_SizeUsed = 0;
}

void DynamicBuffer::_clear(bool release) {
  if (m_Storage == nullptr) return;
  if (release)
    freeStorage();
  else
    m_SizeUsed = 0;
}

void DynamicBuffer::_resize(std::size_t size, bool keep, bool shrink) {
  // With 64 bytes reserved, a request for 32 keeps the block unless shrink is set; size 0 with
  // shrink ends with no block.
  bool const needNew = size > m_SizeReserved || (size < m_SizeReserved && shrink);
  if (needNew) {
    unsigned char* fresh = nullptr;
    std::size_t used = m_SizeUsed;
    if (size > 0) {
      // A failed allocation leaves everything as it was.
      fresh = static_cast<unsigned char*>(m_Allocator->allocate(size));
      if (keep && m_Storage != nullptr && m_SizeUsed > 0) {
        // A smaller block truncates: 50 used bytes moved into 32 leave 32.
        used = m_SizeUsed < size ? m_SizeUsed : size;
        std::memcpy(fresh, m_Storage, used);
      }
    } else {
      used = 0;
    }
    if (m_Storage != nullptr) {
      if (m_Wipe) CryptoUtil::secureZero(m_Storage, m_SizeReserved);
      m_Allocator->deallocate(m_Storage);
    }
    m_Storage = fresh;
    m_SizeReserved = size;
    m_SizeUsed = keep ? used : 0;
  } else if (!keep) {
    m_SizeUsed = 0;
  }
}

void DynamicBuffer::takeOwnership(DynamicBuffer& other) {
  if (&other == this) return;
  _clear(true);
  m_Storage = other.m_Storage;
  m_SizeReserved = other.m_SizeReserved;
  m_SizeUsed = other.m_SizeUsed;
  other.m_Storage = nullptr;
  other.m_SizeReserved = 0;
  other.m_SizeUsed = 0;
}

void DynamicBuffer::takeOwnership(void* storage, std::size_t size) {
  _clear(true);
  m_Storage = static_cast<unsigned char*>(storage);
  m_SizeReserved = size;
  m_SizeUsed = size;
}

void* DynamicBuffer::release() {
  void* p = m_Storage;
  // Forgetting the block keeps the destructor from freeing what the caller now owns.
  m_Storage = nullptr;
  m_SizeReserved = 0;
  m_SizeUsed = 0;
  return p;
}

void DynamicBuffer::swap(DynamicBuffer& other) {
  std::swap(m_SizeReserved, other.m_SizeReserved);
  std::swap(m_SizeUsed, other.m_SizeUsed);
  std::swap(m_Storage, other.m_Storage);
  // The allocators travel with the blocks, so each block still goes back where it came from.
  std::swap(m_Allocator, other.m_Allocator);
}

}  // namespace Crypto
