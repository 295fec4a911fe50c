#pragma once
// The server's token of a distributed transaction: an owned byte string kept
// in the object up to 16 bytes, else in memory of the allocator it was given.

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace mion {
class allocator;
}

namespace VELQOR {

class TransactionToken {
 public:
  static constexpr std::size_t IN_OBJECT_SIZE = 16;

  TransactionToken() noexcept = default;
  TransactionToken(const unsigned char* data, std::size_t length, mion::allocator& allocator);
  // A heap copy comes from the source's allocator.
  TransactionToken(const TransactionToken& other);
  TransactionToken& operator=(const TransactionToken& other);
  ~TransactionToken();

  // Copies first, then frees the old bytes: data may point into this token,
  // and a failed allocation leaves the token as it was.
  void setData(const unsigned char* data, std::size_t length, mion::allocator& allocator);
  void clear() noexcept;

  [[nodiscard]] std::uint64_t length() const noexcept { return m_length; }
  [[nodiscard]] bool isEmpty() const noexcept { return m_length == 0; }
  [[nodiscard]] const unsigned char* data() const noexcept {
    return m_length <= IN_OBJECT_SIZE ? m_storage.bytes : m_storage.heap.bytes;
  }

 private:
  struct HeapBytes {
    mion::allocator* allocator;
    unsigned char* bytes;
  };
  union Storage {
    unsigned char bytes[IN_OBJECT_SIZE];
    HeapBytes heap;
  };

  // Makes a storage holding a copy of data; allocates only above 16 bytes.
  static Storage copyOf(const unsigned char* data, std::size_t length, mion::allocator& allocator);
  void freeHeap() noexcept;

  std::uint64_t m_length = 0;
  Storage m_storage{};
};

ostream& operator<<(ostream& os, const TransactionToken& token);

}  // namespace VELQOR
