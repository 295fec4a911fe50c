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

// Upper-cases the first n characters of key in place. ASCII only: the C
// locale the library runs in maps nothing else, and no key depends on the
// application's locale.
inline void foldKey(char* key, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    if (key[i] >= 'a' && key[i] <= 'z') key[i] = static_cast<char>(key[i] - ('a' - 'A'));
  }
}

}  // namespace VELQOR
