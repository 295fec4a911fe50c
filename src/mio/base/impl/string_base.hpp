#pragma once

// Storage of the copy-on-write string: text of up to 39 characters (9 wide) lives in the
// object, longer text in a heap block with a 64-bit reference count in front of it, and a
// capacity of all ones marks a read-only string over text it does not own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/char_traits.hpp"

namespace mion {

template <class C, class T>
class string_base {
 public:
  using value_type = C;
  using traits_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;

  static constexpr size_type npos = static_cast<size_type>(-1);
  static constexpr size_type in_object_capacity = 40 / sizeof(C) - 1;

  size_type size() const noexcept { return m_length; }
  size_type length() const noexcept { return m_length; }
  size_type capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_length == 0; }
  const C* c_str() const noexcept { return chars_(); }
  const C* data() const noexcept { return chars_(); }
  allocator& get_allocator() const noexcept { return *m_allocator; }

 protected:
  static constexpr size_type read_only_capacity = npos;
  // Block overhead in characters: the count in front and the terminator.
  static constexpr size_type count_chars = sizeof(std::int64_t) / sizeof(C);
  static constexpr size_type block_overhead = count_chars + 1;
  static constexpr size_type size_limit = size_type(1) << 63;

  explicit string_base(allocator& a) noexcept : m_capacity(in_object_capacity), m_length(0), m_allocator(&a) {
    m_storage.chars[0] = C();
  }
  ~string_base() { release_(); }

  string_base(const string_base&) = delete;
  string_base& operator=(const string_base&) = delete;

  bool in_object_() const noexcept { return m_capacity == in_object_capacity; }
  bool read_only_() const noexcept { return m_capacity == read_only_capacity; }
  bool on_heap_() const noexcept { return m_capacity != in_object_capacity && m_capacity != read_only_capacity; }
  C* chars_() noexcept { return in_object_() ? m_storage.chars : m_storage.heap; }
  const C* chars_() const noexcept { return in_object_() ? m_storage.chars : m_storage.heap; }

  static std::atomic<std::int64_t>& count_of_(const C* p) noexcept {
    return *std::launder(reinterpret_cast<std::atomic<std::int64_t>*>(
        const_cast<char*>(reinterpret_cast<const char*>(p)) - sizeof(std::int64_t)));
  }
  // A plain read decides sharing: only the holder of the one reference ever writes.
  bool shared_() const noexcept { return on_heap_() && count_of_(m_storage.heap).load(std::memory_order_acquire) >= 2; }
  // Reference count of the heap block, 0 without one.
  std::int64_t ref_count_() const noexcept {
    return on_heap_() ? count_of_(m_storage.heap).load(std::memory_order_acquire) : 0;
  }
  bool points_inside_(const C* p) const noexcept {
    const C* b = chars_();
    const std::less<const C*> lt;
    return p != nullptr && !lt(p, b) && lt(p, b + m_length);
  }

  void check_writable_() const {
    if (read_only_()) raise_read_only_();
  }
  void check_position_(size_type pos, size_type len) const {
    if (pos > len) raise_out_of_range_(pos, len);
  }
  [[noreturn]] void raise_read_only_() const;
  [[noreturn]] static void raise_out_of_range_(size_type index, size_type end);
  [[noreturn]] static void raise_underflow_();
  // Length rule for adding c characters (c read as signed) to a text of length len.
  static void check_length_(size_type len, size_type c);
  // The same for a pure addition: a count of 2^63 or more can only be a caller's wrapped value.
  static void check_add_(size_type len, size_type c);

  static C* new_block_(allocator& a, size_type capacity);
  static void release_block_(allocator& a, C* p) noexcept;
  void release_() noexcept {
    if (on_heap_()) release_block_(*m_allocator, m_storage.heap);
  }
  void set_length_(size_type n) noexcept {
    m_length = n;
    chars_()[n] = C();
  }

  C* grow_(size_type n);
  void enlarge_(size_type capacity);
  void own_cpy_(size_type n);
  void own_cpy_(size_type keep, size_type skip, size_type n);
  void unshare_();
  void assign_(const string_base& other);
  void assign_(const string_base& other, size_type pos, size_type count);
  void append_(const C* p, size_type count);
  void append_(const string_base& other, size_type pos, size_type count);
  void append_(size_type count, C ch);
  void clear_() noexcept;
  // Exchange of the representation (buffer, capacity, length), never of the allocator.
  void swap_rep_(string_base& other) noexcept;
  // Takes over another string's representation and allocator, leaving it empty.
  void take_(string_base& other) noexcept;
  void make_read_only_(const C* text) noexcept;

  union Storage {
    C chars[in_object_capacity + 1];
    C* heap;
  };
  alignas(8) Storage m_storage;
  size_type m_capacity;
  size_type m_length;
  allocator* m_allocator;
};

extern template class string_base<char, char_traits<char>>;
extern template class string_base<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
