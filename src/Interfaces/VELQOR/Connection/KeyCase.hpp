#pragma once
// Keys of connect properties and arguments are looked up upper-cased. Most
// lookups already pass an upper-case constant: those need no copy to fold.

#include <cstddef>

namespace VELQOR {

// True when upper-casing the first n characters of key changes none of them
// in any locale: ASCII without lower-case letters.
inline bool isFoldedKey(const char* key, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(key[i]);
    if (c >= 0x80 || (c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

}  // namespace VELQOR
