#pragma once
// Pairs held by map nodes: plain, first member on the container's allocator,
// or both members on it.

#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"

namespace mion {

template <class T1, class T2>
struct pair {
  using first_type = T1;
  using second_type = T2;

  T1 first;
  T2 second;

  pair() : first(), second() {}
  pair(const T1& a, const T2& b) : first(a), second(b) {}
  template <class U1, class U2>
  pair(const pair<U1, U2>& other) : first(other.first), second(other.second) {}
  pair(const pair&) = default;
  pair(pair&&) = default;
  pair& operator=(const pair& other) {
    first = other.first;
    second = other.second;
    return *this;
  }
};

// First member (a string key, say) built with the container's allocator; the
// second copied plainly.
template <class T1, class T2>
struct pair1 {
  using first_type = T1;
  using second_type = T2;

  T1 first;
  T2 second;

  pair1(const T1& a, const T2& b, mion::allocator& alloc) : first(a, alloc), second(b) {}
  pair1(const pair1& other, mion::allocator& alloc) : first(other.first, alloc), second(other.second) {}
  pair1(const pair1& other) = default;
  pair1& operator=(const pair1& other) {
    first = other.first;
    second = other.second;
    return *this;
  }
};

namespace impl {

template <class T>
inline constexpr bool member_takes_allocator_v =
    std::is_constructible_v<std::remove_const_t<T>, const std::remove_const_t<T>&, mion::allocator&>;

// A member copy on the allocator when the member takes one, else plain.
template <class T>
inline std::remove_const_t<T> copyMember(const T& value, mion::allocator& alloc) {
  if constexpr (member_takes_allocator_v<T>)
    return std::remove_const_t<T>(value, alloc);
  else
    return std::remove_const_t<T>(value);
}

}  // namespace impl

// Both members built with the container's allocator (a member that takes
// none, such as an integer key, is copied plainly).
template <class T1, class T2>
struct pair3 {
  using first_type = T1;
  using second_type = T2;

  T1 first;
  T2 second;

  pair3(const T1& a, const T2& b, mion::allocator& alloc)
      : first(impl::copyMember(a, alloc)), second(impl::copyMember(b, alloc)) {}
  pair3(const pair3& other, mion::allocator& alloc)
      : first(impl::copyMember(other.first, alloc)), second(impl::copyMember(other.second, alloc)) {}
  pair3(const pair3& other) = default;
  pair3& operator=(const pair3& other) {
    first = other.first;
    second = other.second;
    return *this;
  }
};

template <class T1, class T2>
inline pair<T1, T2> make_pair(const T1& a, const T2& b) {
  return pair<T1, T2>(a, b);
}

template <class T1, class T2>
inline bool operator==(const pair<T1, T2>& a, const pair<T1, T2>& b) {
  return a.first == b.first && a.second == b.second;
}

template <class T1, class T2>
inline bool operator<(const pair<T1, T2>& a, const pair<T1, T2>& b) {
  return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
}

namespace impl {

// The pair a map node holds for key K and mapped type V.
template <class K, class V>
struct map_pair {
  static constexpr bool keyTakes = member_takes_allocator_v<K>;
  static constexpr bool valueTakes = member_takes_allocator_v<V>;
  using type = std::conditional_t<valueTakes, pair3<const K, V>,
                                  std::conditional_t<keyTakes, pair1<const K, V>, pair<const K, V>>>;
};

}  // namespace impl

}  // namespace mion
