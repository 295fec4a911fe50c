#pragma once
// Keys of connect properties and arguments are stored and looked up upper-cased.

#include <cstddef>

namespace VELQOR {

// Upper-casing is ASCII only: the C locale the library runs in maps nothing
// else, and no key depends on the application's locale.
constexpr char foldKeyChar(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

// Upper-cases the first n characters of key in place.
inline void foldKey(char* key, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) key[i] = foldKeyChar(key[i]);
}

}  // namespace VELQOR
