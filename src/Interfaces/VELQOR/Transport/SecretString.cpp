/*
 * Keeps a replaceable secret whose old buffer is overwritten with zeros before each new value or
 * clearing.
 */
#include "Interfaces/VELQOR/Transport/SecretString.hpp"

#include "Crypto/Shared/Common/CryptoUtil.hpp"

namespace VELQOR {

void SecretString::wipe() noexcept {
  // The whole buffer: an earlier, longer secret may lie beyond the length.
  if (m_text.capacity() > 0) {
    Crypto::CryptoUtil::secureZero(const_cast<char*>(m_text.buffer()), m_text.capacity());
  }
}

void SecretString::set(const void* text, std::int64_t length, Encoding encoding) {
  // Wiped first, as the new text may be shorter or move to another buffer; text must not point
  // into this string's own buffer.
  wipe();
  m_text.set(text, length, encoding);
}

void SecretString::set(const EncodedString& other) {
  wipe();
  if (other.isNull()) {
    m_text.set(nullptr, 0, other.getEncoding());
  } else {
    m_text.set(other.buffer(), static_cast<std::int64_t>(other.length()), other.getEncoding());
  }
}

void SecretString::clear() {
  wipe();
  m_text.set("", 0, VELQOR_StringEncodingType::Ascii);
}

}  // namespace VELQOR
