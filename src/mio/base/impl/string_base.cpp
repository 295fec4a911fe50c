/*
 * Does the buffer work of the copy-on-write string: growing, sharing, copying and releasing its
 * text. Appending routines ask grow_ for a buffer that belongs to this string alone, write through
 * the returned pointer and finish with set_length_, which also places the terminator. The capacity
 * tells which member of the storage union is live, so a heap pointer is saved before characters
 * overwrite it, and release_ runs before the capacity changes. grow_, clear_ and the append_
 * routines do not test for a read-only string, so check_writable_ has to come before them.
 */
#include "mio/base/impl/string_base.hpp"

#include <cstring>
#include <new>
#include <type_traits>

#include "mio/base/impl/exception_classes.hpp"

namespace mion {

namespace {
// Longest text quoted in the error for a change of a read-only string.
constexpr std::size_t kQuotedChars = 127;
}  // namespace

template <class C, class T>
void string_base<C, T>::raise_read_only_() const {
  // The text as it stands, up to its first zero; wide characters beyond Latin-1 become '?'.
  char text[kQuotedChars + 1];
  const C* s = chars_();
  std::size_t i = 0;
  for (; i < kQuotedChars && s[i] != C(); ++i) {
    // Read as unsigned, a char of -28 counts as 228 and is kept.
    const auto u = static_cast<std::make_unsigned_t<C>>(s[i]);
    text[i] = u > 255 ? '?' : static_cast<char>(u);
  }
  text[i] = '\0';
  rvalue_error e(__FILE__, __LINE__, text);
  tThrow(e);
}

template <class C, class T>
void string_base<C, T>::raise_out_of_range_(size_type index, size_type end) {
  throwOutOfRange(__FILE__, __LINE__, static_cast<long>(index), 0, static_cast<long>(end));
}

template <class C, class T>
void string_base<C, T>::raise_underflow_() {
  underflow_error e(__FILE__, __LINE__, "mio::string integer underflow");
  tThrow(e);
}

template <class C, class T>
void string_base<C, T>::check_length_(size_type len, size_type c) {
  // A negative c must not take the length below zero: len 5 with c -7 gives -2 and raises, with c
  // -3 it gives 2 and passes. For other values, a sum smaller than c has wrapped around.
  if (static_cast<std::int64_t>(c) < 0) {
    if (static_cast<std::int64_t>(len + c) < 0) raise_underflow_();
  } else if (len + c + block_overhead < c) {
    overflow_error e(__FILE__, __LINE__, "mio::string integer overflow");
    tThrow(e);
  }
}

template <class C, class T>
void string_base<C, T>::check_add_(size_type len, size_type c) {
  if (c >= size_limit) raise_underflow_();
  check_length_(len, c);
}

template <class C, class T>
C* string_base<C, T>::new_block_(allocator& a, size_type capacity) {
  if (capacity >= size_limit) raise_underflow_();
  // With 4-byte characters the request is (capacity + 3) * 4 bytes, and this bound keeps that
  // product from wrapping to a small block.
  if constexpr (sizeof(C) > 1) {
    if (capacity + 2 > 0x3FFFFFFFFFFFFFFCull) impl::throwBadAllocation(capacity + 3);
  }
  // A capacity of 40 narrow characters takes 8 + 41 = 49 bytes. The count starts at 1 for the
  // caller, who gets a pointer to the characters behind it.
  void* raw = a.allocate(sizeof(std::int64_t) + (capacity + 1) * sizeof(C));
  ::new (raw) std::atomic<std::int64_t>(1);
  return reinterpret_cast<C*>(static_cast<char*>(raw) + sizeof(std::int64_t));
}

template <class C, class T>
void string_base<C, T>::release_block_(allocator& a, C* p) noexcept {
  std::atomic<std::int64_t>& count = count_of_(p);
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder.
  if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    count.~atomic();
    a.deallocate(reinterpret_cast<char*>(p) - sizeof(std::int64_t));
  }
}

// Returns an unshared buffer with room for n characters and the present text, which it keeps; the
// length stays as it was.
template <class C, class T>
C* string_base<C, T>::grow_(size_type n) {
  // Never less than the current length, because callers with an overlapping source read the old
  // text after the growth.
  const size_type needed = n > m_length ? n : m_length;
  if (in_object_()) {
    if (needed <= in_object_capacity) return m_storage.chars;
  } else if (m_capacity >= needed) {
    // A shared block is left to its other holders even when it is large enough; the text moves to
    // a new block or, if short, back into the object.
    if (!shared_()) return m_storage.heap;
    if (needed > in_object_capacity) {
      enlarge_(needed);
      return m_storage.heap;
    }
    C* old = m_storage.heap;
    T::copy(m_storage.chars, old, m_length);
    release_block_(*m_allocator, old);
    m_capacity = in_object_capacity;
    m_storage.chars[m_length] = C();
    return m_storage.chars;
  }
  if (needed >= size_limit) raise_underflow_();
  // Half again plus one keeps repeated appends amortised.
  const size_type capacity = 2 * needed <= 3 * m_capacity ? m_capacity + m_capacity / 2 + 1 : needed;
  // From the in-object capacity of 39, a need of 40 gives 39 + 19 + 1 = 59, while a need of 100 is
  // past the half-again step and gets exactly 100.
  enlarge_(capacity);
  return m_storage.heap;
}

template <class C, class T>
void string_base<C, T>::enlarge_(size_type capacity) {
  // Allocating first leaves the string intact if the allocation throws.
  C* block = new_block_(*m_allocator, capacity);
  T::copy(block, chars_(), m_length);
  release_();
  m_storage.heap = block;
  m_capacity = capacity;
  block[m_length] = C();
}

template <class C, class T>
void string_base<C, T>::own_cpy_(size_type n) {
  own_cpy_(n, 0, n);
}

// Builds a text of n characters from the first keep characters and those after a gap of skip: on
// "abcdefgh", keep 3, skip 2 and n 6 give "abcfgh". The caller sets m_length afterwards. The
// string must not be read-only, since the short path would take it for text in the object.
template <class C, class T>
void string_base<C, T>::own_cpy_(size_type keep, size_type skip, size_type n) {
  const C* src = chars_();
  if (n > in_object_capacity) {
    C* block = new_block_(*m_allocator, n);
    T::copy(block, src, keep);
    T::copy(block + keep, src + keep + skip, n - keep);
    release_();
    m_storage.heap = block;
    m_capacity = n;
    block[n] = C();
    return;
  }
  if (!on_heap_()) {  // already in the object: close the gap in place
    T::move(m_storage.chars + keep, m_storage.chars + keep + skip, n - keep);
    m_storage.chars[n] = C();
    return;
  }
  C* old = m_storage.heap;
  T::copy(m_storage.chars, old, keep);
  T::copy(m_storage.chars + keep, old + keep + skip, n - keep);
  release_block_(*m_allocator, old);
  m_capacity = in_object_capacity;
  m_storage.chars[n] = C();
}

template <class C, class T>
void string_base<C, T>::unshare_() {
  if (shared_()) own_cpy_(m_length);
}

template <class C, class T>
void string_base<C, T>::assign_(const string_base& other) {
  const size_type length = other.m_length;
  if (length > in_object_capacity) {
    const bool same_allocator = other.m_allocator == m_allocator;
    // A text this long cannot be in the object, so other has a heap block here. Sharing needs
    // equal allocators because the last holder frees the block through its own.
    if (same_allocator && !other.read_only_()) {
      check_writable_();
      // Count up before releasing: both may already share this block.
      count_of_(other.m_storage.heap).fetch_add(1, std::memory_order_relaxed);
      release_();
      m_storage.heap = other.m_storage.heap;
      m_capacity = other.m_capacity;
      m_length = length;
      return;
    }
    if (same_allocator && read_only_()) {  // a read-only target follows a read-only source
      m_storage.heap = other.m_storage.heap;
      m_length = length;
      return;
    }
    check_writable_();
    assign_(other, 0, length);
    return;
  }
  check_writable_();
  // Kept aside because the copy overwrites the pointer, and released only after it because other
  // may be this very string.
  C* old = on_heap_() ? m_storage.heap : nullptr;
  // Only length characters are read from foreign text, which may end before the 40 bytes that the
  // other branch copies whole.
  if (other.read_only_())
    T::copy(m_storage.chars, other.m_storage.heap, length);
  else
    std::memcpy(m_storage.chars, other.chars_(), sizeof(m_storage.chars));
  if (old != nullptr) release_block_(*m_allocator, old);
  m_capacity = in_object_capacity;
  m_length = length;
  m_storage.chars[length] = C();
}

template <class C, class T>
void string_base<C, T>::assign_(const string_base& other, size_type pos, size_type count) {
  // pos must not exceed the other length, or the subtraction wraps.
  size_type n = other.m_length - pos;
  if (count < n) n = count;
  if (n == 0) {
    clear_();
    return;
  }
  C* p = grow_(n);
  T::move(p, other.chars_() + pos, n);  // read after the growth
  set_length_(n);
}

template <class C, class T>
void string_base<C, T>::append_(const C* p, size_type count) {
  // grow_ may free the block p points into, so such a pointer becomes an offset first: with "abc"
  // and p at 'b', count 2 becomes position 1 and the result is "abcbc".
  if (points_inside_(p)) {
    append_(*this, static_cast<size_type>(p - chars_()), count);
    return;
  }
  const size_type len = m_length;
  C* d = grow_(len + count);
  T::copy(d + len, p, count);
  set_length_(len + count);
}

template <class C, class T>
void string_base<C, T>::append_(const string_base& other, size_type pos, size_type count) {
  size_type n = other.m_length - pos;
  if (count < n) n = count;
  const size_type len = m_length;
  C* d = grow_(len + n);
  T::copy(d + len, other.chars_() + pos, n);  // read after the growth: other may be this
  set_length_(len + n);
}

template <class C, class T>
void string_base<C, T>::append_(size_type count, C ch) {
  const size_type len = m_length;
  C* d = grow_(len + count);
  T::assign(d + len, count, ch);
  set_length_(len + count);
}

template <class C, class T>
void string_base<C, T>::clear_() noexcept {
  // Writing a terminator into a shared block would cut the text of its other holders, so the
  // reference is dropped instead. An unshared block is kept for reuse.
  if (shared_()) {
    release_();
    m_capacity = in_object_capacity;
    m_storage.chars[0] = C();
    m_length = 0;
    return;
  }
  set_length_(0);
}

// Both strings need the same allocator, since each later frees the swapped block through its own.
template <class C, class T>
void string_base<C, T>::swap_rep_(string_base& other) noexcept {
  const Storage storage = m_storage;
  const size_type capacity = m_capacity;
  const size_type length = m_length;
  m_storage = other.m_storage;
  m_capacity = other.m_capacity;
  m_length = other.m_length;
  other.m_storage = storage;
  other.m_capacity = capacity;
  other.m_length = length;
}

// The previous contents of this string are not released, so it must not hold a heap block when
// called.
template <class C, class T>
void string_base<C, T>::take_(string_base& other) noexcept {
  m_storage = other.m_storage;
  m_capacity = other.m_capacity;
  m_length = other.m_length;
  m_allocator = other.m_allocator;
  other.m_capacity = in_object_capacity;
  other.m_length = 0;
  other.m_storage.chars[0] = C();
}

// The text is not copied and has to outlive the string; its length is measured once, here. A null
// text becomes an empty one.
template <class C, class T>
void string_base<C, T>::make_read_only_(const C* text) noexcept {
  static const C empty[1] = {C()};
  if (text == nullptr) text = empty;
  m_storage.heap = const_cast<C*>(text);
  m_capacity = read_only_capacity;
  m_length = T::length(text);
}

// The header declares these two instantiations extern, so they must be emitted here, where the
// member definitions are visible.
template class string_base<char, char_traits<char>>;
template class string_base<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
