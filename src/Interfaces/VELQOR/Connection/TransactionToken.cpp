/*
 * Keeps a token's bytes in a union whose active half is decided by m_length alone: up to 16 bytes
 * in the object, above that a heap block stored with its allocator. Replacing a value therefore
 * follows a fixed order: copy the new bytes, free the old block while the old length still stands,
 * then set storage and length.
 */
#include "Interfaces/VELQOR/Connection/TransactionToken.hpp"

#include <cstring>

#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

TransactionToken::Storage TransactionToken::copyOf(const unsigned char* data, std::size_t length,
                                                   mion::allocator& allocator) {
  Storage storage{};
  if (length <= IN_OBJECT_SIZE) {
    // An empty token may come with a null pointer, which memcpy must not be given.
    if (length != 0) std::memcpy(storage.bytes, data, length);
    return storage;
  }
  // Remembered beside the bytes so that freeHeap() can return the block without being handed an
  // allocator.
  storage.heap.allocator = &allocator;
  storage.heap.bytes = static_cast<unsigned char*>(allocator.allocate(length));
  std::memcpy(storage.heap.bytes, data, length);
  return storage;
}

TransactionToken::TransactionToken(const unsigned char* data, std::size_t length, mion::allocator& allocator)
    : m_length(length), m_storage(copyOf(data, length, allocator)) {}

TransactionToken::TransactionToken(const TransactionToken& other) : m_length(other.m_length) {
  m_storage = other.m_length <= IN_OBJECT_SIZE
                  ? other.m_storage
                  : copyOf(other.m_storage.heap.bytes, other.m_length, *other.m_storage.heap.allocator);
}

TransactionToken& TransactionToken::operator=(const TransactionToken& other) {
  if (this == &other) return *this;
  if (other.m_length <= IN_OBJECT_SIZE) {
    freeHeap();
    m_storage = other.m_storage;
  } else {
    Storage copy = copyOf(other.m_storage.heap.bytes, other.m_length, *other.m_storage.heap.allocator);
    freeHeap();
    m_storage = copy;
  }
  // Set after freeHeap(), which reads the old length: going from 20 bytes to 8, an early 8 would
  // make it skip the block and leak it.
  m_length = other.m_length;
  return *this;
}

TransactionToken::~TransactionToken() { freeHeap(); }

void TransactionToken::setData(const unsigned char* data, std::size_t length, mion::allocator& allocator) {
  Storage copy = copyOf(data, length, allocator);
  freeHeap();
  m_storage = copy;
  m_length = length;
}

void TransactionToken::clear() noexcept {
  freeHeap();
  // Needed for short tokens, which freeHeap() leaves alone.
  m_length = 0;
}

void TransactionToken::freeHeap() noexcept {
  if (m_length > IN_OBJECT_SIZE) {
    m_storage.heap.allocator->deallocate(m_storage.heap.bytes);
    // With the length at 0 a second call does nothing, so the block is not freed twice.
    m_length = 0;
    m_storage = Storage{};
  }
}

ostream& operator<<(ostream& os, const TransactionToken& token) {
  if (token.isEmpty()) return os << "T[NIL]";
  return os << "T[" << tracehex{token.data(), static_cast<std::size_t>(token.length())} << "]";
}

}  // namespace VELQOR
