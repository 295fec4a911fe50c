#pragma once
// Keys of connect properties and arguments are looked up upper-cased. Most
// lookups already pass an upper-case constant: those need no copy to fold.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace VELQOR {

// True when upper-casing the first n characters of key changes none of them
// in any locale: ASCII without lower-case letters.
inline bool isFoldedKey(const char* key, std::size_t n) noexcept {
  // Eight characters a step: a high bit, or a byte that adding (0x80 - 'a')
  // lifts to the high bit while adding (0x80 - 'z' - 1) does not (no carry
  // crosses a byte below 0x80), marks a character that folding changes.
  constexpr std::uint64_t Ones = 0x0101010101010101ULL;
  constexpr std::uint64_t High = Ones * 0x80;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, key + i, sizeof x);
    if ((x & High) != 0) return false;
    if (((x + Ones * (0x80 - 'a')) & ~(x + Ones * (0x80 - 'z' - 1)) & High) != 0) return false;
  }
  for (; i < n; ++i) {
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
