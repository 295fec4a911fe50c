#pragma once
// Element construction and count checks shared by the allocator-bound containers.

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"

namespace mion {
namespace impl {

// Elements that take an allocator themselves (strings, containers) are built
// on the container's allocator, so no element memory ever crosses allocators.
template <class T>
inline constexpr bool takes_allocator_v = std::is_constructible_v<T, const T&, mion::allocator&>;

template <class T>
inline void constructCopy(T* p, const T& value, mion::allocator& alloc) {
  if constexpr (takes_allocator_v<T>)
    ::new (static_cast<void*>(p)) T(value, alloc);
  else
    ::new (static_cast<void*>(p)) T(value);
}

// An rvalue from outside may live on another allocator: allocator-taking
// elements are rebound (moved only when they can take the allocator along).
template <class T>
inline void constructMove(T* p, T&& value, mion::allocator& alloc) {
  if constexpr (std::is_constructible_v<T, T&&, mion::allocator&>)
    ::new (static_cast<void*>(p)) T(std::move(value), alloc);
  else if constexpr (takes_allocator_v<T>)
    ::new (static_cast<void*>(p)) T(static_cast<const T&>(value), alloc);
  else
    ::new (static_cast<void*>(p)) T(std::move(value));
}

template <class T>
inline void constructDefault(T* p, mion::allocator& alloc) {
  if constexpr (std::is_constructible_v<T, mion::allocator&>)
    ::new (static_cast<void*>(p)) T(alloc);
  else
    ::new (static_cast<void*>(p)) T();
}

template <class T>
inline void destroyElement(T* p) noexcept {
  if constexpr (!std::is_trivially_destructible_v<T>) p->~T();
}

template <class T>
inline void destroyRange(T* first, T* last) noexcept {
  if constexpr (!std::is_trivially_destructible_v<T>)
    for (; first != last; ++first) first->~T();
}

// Largest element count whose byte size still fits together with the
// allocator's bookkeeping: (2^64 - 9) / sizeof(T).
template <class T>
constexpr unsigned long maxElements() noexcept {
  return (~0UL - 8UL) / sizeof(T);
}

template <class T>
inline void checkElementCount(unsigned long n) {
  if (n > maxElements<T>()) mion::impl::throwBadAllocation(n);
}

// Moves elements that already live on the container's allocator into new
// storage of the same allocator. Copies when a move could throw, so a failure
// leaves the source intact; on failure the built part is destroyed.
template <class T>
inline T* relocateRange(T* first, T* last, T* dest, mion::allocator& alloc) {
  if constexpr (std::is_trivially_copyable_v<T>) {
    if (first != last)
      std::memcpy(static_cast<void*>(dest), static_cast<const void*>(first),
                  static_cast<unsigned long>(last - first) * sizeof(T));
    return dest + (last - first);
  } else if constexpr (std::is_nothrow_move_constructible_v<T>) {
    for (; first != last; ++first, ++dest) ::new (static_cast<void*>(dest)) T(std::move(*first));
    return dest;
  } else {
    T* built = dest;
    try {
      for (; first != last; ++first, ++built) constructCopy(built, *first, alloc);
    } catch (...) {
      destroyRange(dest, built);
      throw;
    }
    return built;
  }
}

}  // namespace impl
}  // namespace mion
