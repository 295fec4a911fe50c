#pragma once
// A secret text (password, key-store or proxy password) in an encoded string
// whose bytes are wiped whenever it is replaced, cleared or destroyed. Never
// print it; traces show "***".

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"

namespace VELQOR {

class SecretString {
 public:
  using Encoding = VELQOR_StringEncodingType::Encoding;

  explicit SecretString(mion::allocator& allocator) : m_text(allocator, true) {}
  ~SecretString() { wipe(); }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;

  // length in bytes or EncodedString::NullTerminated; a null text makes it null.
  void set(const void* text, std::int64_t length, Encoding encoding);
  void set(const EncodedString& other);
  void clear();

  [[nodiscard]] const EncodedString& get() const noexcept { return m_text; }
  [[nodiscard]] const char* buffer() const noexcept { return m_text.buffer(); }
  [[nodiscard]] std::size_t length() const noexcept { return m_text.length(); }
  [[nodiscard]] bool isEmpty() const noexcept { return m_text.length() == 0; }
  [[nodiscard]] Encoding getEncoding() const noexcept { return m_text.getEncoding(); }

 private:
  void wipe() noexcept;
  EncodedString m_text;
};

}  // namespace VELQOR
