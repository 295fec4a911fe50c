/*
 * Implements a view that stores a foreign pointer with two sizes and copies no bytes. Construction
 * and assignment from another buffer share its pointer, so the bytes must outlive the view.
 */
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"

#include "Crypto/Shared/Common/impl/BufferErrors.hpp"

#include <cstring>

namespace Crypto {

ReferenceBuffer::ReferenceBuffer(void const* data, std::size_t size)
    : Buffer(size, size), m_Data(static_cast<unsigned char const*>(data)) {}

// The text must be non-null and zero-terminated; the terminator is not counted.
ReferenceBuffer::ReferenceBuffer(char const* text) : ReferenceBuffer(text, std::strlen(text)) {}

ReferenceBuffer::ReferenceBuffer(mion::basic_string<char> const& text) : ReferenceBuffer(text.data(), text.size()) {}

ReferenceBuffer::ReferenceBuffer(Buffer const& other)
    : Buffer(other.size_reserved(), other.size_used()), m_Data(other.get()) {}

ReferenceBuffer::ReferenceBuffer(ReferenceBuffer const& other) : ReferenceBuffer(static_cast<Buffer const&>(other)) {}

ReferenceBuffer& ReferenceBuffer::operator=(Buffer const& other) {
  m_Data = other.get();
  m_SizeReserved = other.size_reserved();
  m_SizeUsed = other.size_used();
  return *this;
}

// The pointer and the reserved size stay, so the view still knows its full extent.
void ReferenceBuffer::_clear(bool) { m_SizeUsed = 0; }

void ReferenceBuffer::_resize(std::size_t size, bool keep, bool) {
  // A view cannot gain memory: 8 reserved bytes accept a resize to 8, while 9 throws.
  if (size > m_SizeReserved) impl::throwReferenceResize(size, m_SizeReserved);
  if (size == 0) return;
  m_SizeUsed = keep ? (m_SizeUsed < size ? m_SizeUsed : size) : 0;
}

}  // namespace Crypto
