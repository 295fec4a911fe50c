// Wrapper in which exceptions hand out source file names.
#pragma once

#include <cstring>

namespace mion {

class faultprot_cstring {
 public:
  explicit faultprot_cstring(const char* p) noexcept : p_(p) {}
  unsigned long len() const noexcept { return p_ ? std::strlen(p_) : 0; }
  // Like strncpy: a text that fills the destination is not terminated.
  char* ncpy(char* dest, unsigned long size) const noexcept { return std::strncpy(dest, p_ ? p_ : "", size); }
  const char* get() const noexcept { return p_; }
  // Writes the text with the stream's inserter for zero-terminated text.
  template <class Stream>
  Stream& print(Stream& os) const {
    os << p_;
    return os;
  }

 private:
  const char* p_;
};

}  // namespace mion
