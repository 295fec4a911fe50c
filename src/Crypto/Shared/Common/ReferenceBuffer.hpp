/*
 * Declares a buffer that gives read access to foreign memory through the common Buffer interface.
 * Its state is a pointer plus the two sizes in the base class.
 */
#pragma once

#include "Crypto/Shared/Common/Buffer.hpp"

namespace Crypto {

// A read-only view on bytes someone else owns; never allocates or frees.
class ReferenceBuffer : public Buffer {
 public:
  ReferenceBuffer() : m_Data(nullptr) {}
  ReferenceBuffer(void const* data, std::size_t size);
  explicit ReferenceBuffer(char const* text);
  explicit ReferenceBuffer(mion::basic_string<char> const& text);
  ReferenceBuffer(Buffer const& other);
  ReferenceBuffer(ReferenceBuffer const& other);

  ReferenceBuffer& operator=(Buffer const& other) override;
  ReferenceBuffer& operator=(ReferenceBuffer const& other) { return operator=(static_cast<Buffer const&>(other)); }
  unsigned char const* get() const override { return m_Data; }
  // Null tells callers that there is no writable memory behind this buffer.
  unsigned char* get_nc() override { return nullptr; }
  ~ReferenceBuffer() override = default;
  void _clear(bool release) override;
  void _resize(std::size_t size, bool keep, bool shrink) override;

 private:
  // Not owned, hence the defaulted destructor.
  unsigned char const* m_Data;
};

}  // namespace Crypto
