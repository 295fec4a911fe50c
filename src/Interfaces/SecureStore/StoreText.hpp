// Where the store wrapper delivers a record's text. The text is UTF-8; a
// caller with strings of its own encoding (the connection's encoded strings)
// adapts them to this interface, which the store layer owns so that it needs
// nothing from the layers above it.
#pragma once

#include <cstddef>

#include "mio/base/impl/basic_string.hpp"

namespace SecureStore {

class TextTarget {
 public:
  virtual ~TextTarget() = default;
  // Replaces the content by the text (not null, not necessarily terminated at length).
  virtual void assignUtf8(const char* text, std::size_t length) = 0;
};

// Into an in-house string; for texts that are no secret.
class StringTarget : public TextTarget {
 public:
  explicit StringTarget(mion::string& target) noexcept : target_(target) {}
  void assignUtf8(const char* text, std::size_t length) override { target_.assign(text, length); }

 private:
  mion::string& target_;
};

// A secret: its buffer is wiped whenever it is replaced and when it goes.
class SecretText : public TextTarget {
 public:
  SecretText() noexcept = default;
  ~SecretText() override { clear(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  void assignUtf8(const char* text, std::size_t length) override;
  void clear() noexcept;
  // Zero-terminated; empty while nothing is held.
  [[nodiscard]] const char* c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool isSet() const noexcept { return data_ != nullptr; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace SecureStore
