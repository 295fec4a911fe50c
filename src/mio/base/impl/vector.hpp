#pragma once
// Allocator-bound dynamic array.

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/container_memory.hpp"

namespace mion {

template <class T>
using vector_iterator = T*;

template <class T>
class vector {
 public:
  using value_type = T;
  using size_type = unsigned long;
  using difference_type = long;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = vector_iterator<T>;
  using const_iterator = const T*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  explicit vector(mion::allocator& alloc) noexcept
      : m_begin(nullptr), m_end(nullptr), m_endOfStorage(nullptr), m_allocator(&alloc) {}

  vector(size_type n, mion::allocator& alloc) : vector(alloc) { resize(n); }

  vector(size_type n, const T& value, mion::allocator& alloc) : vector(alloc) { assign(n, value); }

  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  vector(It first, It last, mion::allocator& alloc) : vector(alloc) {
    assign(first, last);
  }

  vector(const vector& other, mion::allocator& alloc) : vector(alloc) { assign(other.m_begin, other.m_end); }

  vector(const vector& other) : vector(other, *other.m_allocator) {}

  vector(vector&& other) noexcept : vector(*other.m_allocator) { swapStorage_(other); }

  vector(vector&& other, mion::allocator& alloc) : vector(alloc) {
    if (&alloc == other.m_allocator)
      swapStorage_(other);
    else
      assign(other.m_begin, other.m_end);
  }

  ~vector() {
    impl::destroyRange(m_begin, m_end);
    freeStorage_(m_begin);
  }

  vector& operator=(const vector& other) {
    if (this != &other) assign(other.m_begin, other.m_end);
    return *this;
  }

  vector& operator=(vector&& other) {
    if (this == &other) return *this;
    if (m_allocator == other.m_allocator) {
      vector dropped(std::move(*this));
      swapStorage_(other);
    } else {
      assign(other.m_begin, other.m_end);
    }
    return *this;
  }

  mion::allocator& get_allocator() const noexcept { return *m_allocator; }

  iterator begin() noexcept { return m_begin; }
  iterator end() noexcept { return m_end; }
  const_iterator begin() const noexcept { return m_begin; }
  const_iterator end() const noexcept { return m_end; }
  const_iterator cbegin() const noexcept { return m_begin; }
  const_iterator cend() const noexcept { return m_end; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(m_end); }
  reverse_iterator rend() noexcept { return reverse_iterator(m_begin); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(m_end); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(m_begin); }

  size_type size() const noexcept { return static_cast<size_type>(m_end - m_begin); }
  size_type capacity() const noexcept { return static_cast<size_type>(m_endOfStorage - m_begin); }
  bool empty() const noexcept { return m_begin == m_end; }
  static constexpr size_type max_size() noexcept { return impl::maxElements<T>(); }

  // No index checks: a bad index is the caller's error.
  T& operator[](size_type i) noexcept { return m_begin[i]; }
  const T& operator[](size_type i) const noexcept { return m_begin[i]; }
  T& front() noexcept { return *m_begin; }
  const T& front() const noexcept { return *m_begin; }
  T& back() noexcept { return m_end[-1]; }
  const T& back() const noexcept { return m_end[-1]; }
  T* data() noexcept { return m_begin; }
  const T* data() const noexcept { return m_begin; }

  void push_back(const T& value) {
    if (m_end != m_endOfStorage) {
      impl::constructCopy(m_end, value, *m_allocator);
      ++m_end;
    } else {
      reallocInsert_(size(), 1, [&](T* p) { impl::constructCopy(p, value, *m_allocator); });
    }
  }

  void push_back(T&& value) {
    if (m_end != m_endOfStorage) {
      impl::constructMove(m_end, std::move(value), *m_allocator);
      ++m_end;
    } else {
      reallocInsert_(size(), 1, [&](T* p) { impl::constructMove(p, std::move(value), *m_allocator); });
    }
  }

  void pop_back() noexcept {
    --m_end;
    impl::destroyElement(m_end);
  }

  iterator insert(const_iterator pos, const T& value) { return insert(pos, 1, value); }

  iterator insert(const_iterator pos, size_type n, const T& value) {
    const size_type index = static_cast<size_type>(pos - m_begin);
    if (n != 0) insertRange_(index, n, ValueSource{&value});
    return m_begin + index;
  }

  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  iterator insert(const_iterator pos, It first, It last) {
    const size_type index = static_cast<size_type>(pos - m_begin);
    using Category = typename std::iterator_traits<It>::iterator_category;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, Category>) {
      const size_type n = static_cast<size_type>(std::distance(first, last));
      if (n != 0) insertRange_(index, n, RangeSource<It>{first});
    } else {
      // Single-pass input: collect first, then insert as one range.
      vector buffer(*m_allocator);
      for (; first != last; ++first) buffer.push_back(*first);
      if (!buffer.empty()) insertRange_(index, buffer.size(), RangeSource<T*>{buffer.m_begin});
    }
    return m_begin + index;
  }

  iterator erase(const_iterator pos) { return erase_(const_cast<T*>(pos)); }

  iterator erase(const_iterator first, const_iterator last) {
    T* f = const_cast<T*>(first);
    T* l = const_cast<T*>(last);
    if (f == l) return f;
    T* newEnd = f;
    for (T* src = l; src != m_end; ++src, ++newEnd) *newEnd = std::move(*src);
    impl::destroyRange(newEnd, m_end);
    m_end = newEnd;
    return f;
  }

  void clear() noexcept {
    impl::destroyRange(m_begin, m_end);
    m_end = m_begin;
  }

  void reserve(size_type n) {
    if (n > capacity()) reserve_(n);
  }

  void resize(size_type n) {
    resizeWith_(n, [&](T* p) { impl::constructDefault(p, *m_allocator); });
  }

  void resize(size_type n, const T& value) {
    resizeWith_(n, [&](T* p) { impl::constructCopy(p, value, *m_allocator); });
  }

  void assign(size_type n, const T& value) {
    if (n > capacity()) {
      vector fresh(*m_allocator);
      fresh.allocateExact_(n);
      for (; fresh.size() != n; ++fresh.m_end) impl::constructCopy(fresh.m_end, value, *m_allocator);
      swapStorage_(fresh);
      return;
    }
    const size_type common = n < size() ? n : size();
    for (size_type i = 0; i != common; ++i) m_begin[i] = value;
    if (n < size()) {
      impl::destroyRange(m_begin + n, m_end);
      m_end = m_begin + n;
    } else {
      for (; size() != n; ++m_end) impl::constructCopy(m_end, value, *m_allocator);
    }
  }

  template <class It, class = std::enable_if_t<!std::is_integral_v<It>>>
  void assign(It first, It last) {
    using Category = typename std::iterator_traits<It>::iterator_category;
    if constexpr (std::is_base_of_v<std::forward_iterator_tag, Category>) {
      assignForward_(first, last, static_cast<size_type>(std::distance(first, last)));
    } else {
      clear();
      for (; first != last; ++first) push_back(*first);
    }
  }

  void swap(vector& other) {
    if (this == &other) return;
    if (m_allocator == other.m_allocator) {
      swapStorage_(other);
      return;
    }
    // Storage never crosses allocators: each side gets a copy on the
    // other's allocator, and the old blocks go back where they came from.
    vector mineOnTheirs(*this, *other.m_allocator);
    vector theirsOnMine(other, *m_allocator);
    swapStorage_(theirsOnMine);
    other.swapStorage_(mineOnTheirs);
  }

 private:
  // Sources read by the in-place insertion after the tail moved up by
  // `by`: one inside [low, high) is read at its shifted place.
  struct ValueSource {
    const T* value;
    const T& get(const T* low, const T* high, size_type by) const noexcept {
      std::less<const T*> before;
      if (!before(value, low) && before(value, high)) return *(value + by);
      return *value;
    }
    void next() noexcept {}
  };

  template <class It>
  struct RangeSource {
    It it;
    const T& get(const T* low, const T* high, size_type by) const noexcept {
      if constexpr (std::is_pointer_v<It>) {
        const T* p = it;
        std::less<const T*> before;
        if (!before(p, low) && before(p, high)) return *(p + by);
      }
      return *it;
    }
    void next() { ++it; }
  };

  void swapStorage_(vector& other) noexcept {
    std::swap(m_begin, other.m_begin);
    std::swap(m_end, other.m_end);
    std::swap(m_endOfStorage, other.m_endOfStorage);
  }

  T* allocateStorage_(size_type n) {
    impl::checkElementCount<T>(n);
    return static_cast<T*>(m_allocator->allocate(n * sizeof(T)));
  }

  void freeStorage_(T* p) noexcept {
    if (p) m_allocator->deallocate(p);
  }

  // Only on an empty vector without storage.
  void allocateExact_(size_type n) {
    m_begin = m_end = allocateStorage_(n);
    m_endOfStorage = m_begin + n;
  }

  size_type grownCapacity_(size_type added) const {
    const size_type old = size();
    const size_type step = old > added ? old : added;
    if (step > ~0UL - old) mion::impl::throwBadAllocation(~0UL);
    return old + step;
  }

  void reserve_(size_type n) {
    T* fresh = allocateStorage_(n);
    T* freshEnd;
    try {
      freshEnd = impl::relocateRange(m_begin, m_end, fresh, *m_allocator);
    } catch (...) {
      m_allocator->deallocate(fresh);
      throw;
    }
    impl::destroyRange(m_begin, m_end);
    freeStorage_(m_begin);
    m_begin = fresh;
    m_end = freshEnd;
    m_endOfStorage = fresh + n;
  }

  // Grows by the growth rule and builds `count` new elements at `index`
  // with `build`. The new elements are built first, while the old block is
  // intact, so sources inside this vector are read before anything moves.
  template <class Build>
  void reallocInsert_(size_type index, size_type count, Build&& build) {
    const size_type newCapacity = grownCapacity_(count);
    T* fresh = allocateStorage_(newCapacity);
    T* gap = fresh + index;
    T* built = gap;
    try {
      for (; built != gap + count; ++built) build(built);
    } catch (...) {
      impl::destroyRange(gap, built);
      m_allocator->deallocate(fresh);
      throw;
    }
    try {
      impl::relocateRange(m_begin, m_begin + index, fresh, *m_allocator);
    } catch (...) {
      impl::destroyRange(gap, gap + count);
      m_allocator->deallocate(fresh);
      throw;
    }
    try {
      impl::relocateRange(m_begin + index, m_end, gap + count, *m_allocator);
    } catch (...) {
      impl::destroyRange(fresh, gap + count);
      m_allocator->deallocate(fresh);
      throw;
    }
    const size_type newSize = size() + count;
    impl::destroyRange(m_begin, m_end);
    freeStorage_(m_begin);
    m_begin = fresh;
    m_end = fresh + newSize;
    m_endOfStorage = fresh + newCapacity;
  }

  template <class Source>
  void insertRange_(size_type index, size_type n, Source source) {
    if (n > static_cast<size_type>(m_endOfStorage - m_end)) {
      Source s = source;
      reallocInsert_(index, n, [&](T* p) {
        impl::constructCopy(p, s.get(nullptr, nullptr, 0), *m_allocator);
        s.next();
      });
      return;
    }
    T* pos = m_begin + index;
    T* oldEnd = m_end;
    const size_type tail = static_cast<size_type>(oldEnd - pos);
    // Open the gap: the tail moves up by n. A source element at or behind
    // pos is read afterwards at its shifted place.
    if (tail > n) {
      impl::relocateRange(oldEnd - n, oldEnd, oldEnd, *m_allocator);
      m_end = oldEnd + n;
      std::move_backward(pos, oldEnd - n, oldEnd);
    } else {
      impl::relocateRange(pos, oldEnd, pos + n, *m_allocator);
      // [oldEnd, pos + n) is raw until filled; keep the count honest.
      if constexpr (!std::is_trivially_copyable_v<T>) {
        T* built = oldEnd;
        try {
          Source s = source;
          for (size_type j = 0; j != n; ++j, s.next()) {
            T* dest = pos + j;
            const T& value = s.get(pos, oldEnd, n);
            if (dest < oldEnd) {
              *dest = value;
            } else {
              impl::constructCopy(dest, value, *m_allocator);
              ++built;
            }
          }
        } catch (...) {
          impl::destroyRange(oldEnd, built);
          impl::destroyRange(pos + n, oldEnd + n);
          m_end = oldEnd;
          throw;
        }
        m_end = oldEnd + n;
        return;
      }
      m_end = oldEnd + n;
    }
    Source s = source;
    for (size_type j = 0; j != n; ++j, s.next()) {
      T* dest = pos + j;
      const T& value = s.get(pos, oldEnd, n);
      if constexpr (std::is_trivially_copyable_v<T>)
        std::memcpy(static_cast<void*>(dest), static_cast<const void*>(&value), sizeof(T));
      else
        *dest = value;
    }
  }

  template <class It>
  void assignForward_(It first, It last, size_type n) {
    if (n > capacity()) {
      vector fresh(*m_allocator);
      fresh.allocateExact_(n);
      for (; first != last; ++first, ++fresh.m_end) impl::constructCopy(fresh.m_end, *first, *m_allocator);
      swapStorage_(fresh);
      return;
    }
    // Forward element-wise assignment also handles a sub-range of this
    // vector: every target lies at or before its source.
    T* dest = m_begin;
    for (; dest != m_end && first != last; ++dest, ++first) *dest = *first;
    if (first == last) {
      impl::destroyRange(dest, m_end);
      m_end = dest;
    } else {
      for (; first != last; ++first, ++m_end) impl::constructCopy(m_end, *first, *m_allocator);
    }
  }

  template <class Build>
  void resizeWith_(size_type n, Build&& build) {
    const size_type old = size();
    if (n <= old) {
      impl::destroyRange(m_begin + n, m_end);
      m_end = m_begin + n;
      return;
    }
    if (n > capacity()) {
      reallocInsert_(old, n - old, build);
      return;
    }
    for (; m_end != m_begin + n; ++m_end) build(m_end);
  }

  T* erase_(T* pos) {
    for (T* p = pos + 1; p != m_end; ++p) p[-1] = std::move(*p);
    --m_end;
    impl::destroyElement(m_end);
    return pos;
  }

  T* m_begin;
  T* m_end;
  T* m_endOfStorage;
  mion::allocator* m_allocator;
};

template <class T>
inline void swap(vector<T>& a, vector<T>& b) {
  a.swap(b);
}

template <class T>
inline bool operator==(const vector<T>& a, const vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (unsigned long i = 0; i != a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

template <class T>
inline bool operator!=(const vector<T>& a, const vector<T>& b) {
  return !(a == b);
}

}  // namespace mion
