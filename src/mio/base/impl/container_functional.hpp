#pragma once
// Function objects the associative containers are parameterised with.

#include <cstring>
#include <type_traits>

namespace mion {

template <class T>
struct less {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <class T>
struct equal_to {
  bool operator()(const T& a, const T& b) const { return a == b; }
};

// Key of a set element: the element itself.
template <class T>
struct identity {
  const T& operator()(const T& value) const noexcept { return value; }
};

// Key of a map element: the pair's first member.
template <class Pair>
struct select1st {
  const typename Pair::first_type& operator()(const Pair& value) const noexcept { return value.first; }
};

// Hashes for integral keys; other key types bring their own.
template <class T, class = void>
struct hash;

template <class T>
struct hash<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
  unsigned long operator()(T value) const noexcept { return static_cast<unsigned long>(value); }
};

}  // namespace mion
