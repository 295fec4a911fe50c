#pragma once

#include "Authentication/Shared/Common/CodecParameter.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"

namespace Authentication {

// A parameter as a view on bytes somebody else owns: a value to send, or one
// parameter of a received message.
class CodecParameterReference : public CodecParameter, public Crypto::ReferenceBuffer {
 public:
  CodecParameterReference() = default;
  CodecParameterReference(void const* data, std::size_t length) : Crypto::ReferenceBuffer(data, length) {}
  explicit CodecParameterReference(Crypto::Buffer const& buffer) : Crypto::ReferenceBuffer(buffer) {}
  CodecParameterReference(CodecParameterReference const& other)
      : CodecParameter(other), Crypto::ReferenceBuffer(other) {}
  CodecParameterReference& operator=(CodecParameterReference const& other) {
    Crypto::ReferenceBuffer::operator=(other);
    return *this;
  }

  std::size_t calculateSizeForWriting() const override;
  void writeTo(Crypto::Buffer& out) const override;
};

// At most the first 16 bytes: "0x" and hex digits when the stream is in hex
// mode, else the bytes as characters. The stream's format is kept.
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               CodecParameterReference const& parameter);

}  // namespace Authentication
