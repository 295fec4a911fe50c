/*
 * Keeps one block from the given allocator, which resize replaces by a larger one when needed;
 * pointers taken from data() before that are then no longer valid.
 */
#include "Interfaces/VELQOR/Transport/CompressionBuffer.hpp"

#include <cstring>

namespace VELQOR {

CompressionBuffer::~CompressionBuffer() {
  if (m_data != nullptr) {
    m_allocator->deallocate(m_data);
  }
}

void CompressionBuffer::resize(unsigned long size) {
  if (size > m_capacity) {
    // Going from 100 to 130 bytes allocates 200, from 100 to 300 exactly 300.
    const unsigned long grown = m_size + (m_size > size - m_size ? m_size : size - m_size);
    auto* bigger = static_cast<unsigned char*>(m_allocator->allocate(grown));
    if (m_data != nullptr) {
      std::memcpy(bigger, m_data, m_size);
      m_allocator->deallocate(m_data);
    }
    m_data = bigger;
    m_capacity = grown;
  }
  if (size > m_size) {
    // Needed within the old capacity too, where bytes from before a shrink may remain.
    std::memset(m_data + m_size, 0, size - m_size);
  }
  m_size = size;
}

}  // namespace VELQOR
