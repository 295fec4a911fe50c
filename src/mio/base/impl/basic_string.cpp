/*
 * Implements a string whose long text may sit in a counted block shared by several strings, while
 * short text lies in the object itself. Public methods first check that the string is writable,
 * then positions and lengths, and hand the work to unchecked workers. Inserts and most replaces
 * end in replace_core_, and erases in erase_. Before a write, shared text is turned into an own
 * copy. A source that lies in the string's own text is handled as an offset, since growing may
 * move the characters. A null text pointer counts as empty text.
 */
#include "mio/base/impl/basic_string.hpp"

#include <cstdint>
#include <cstring>

namespace mion {

// ---- construction ---------------------------------------------------------------------------

template <class C, class T>
basic_string<C, T>::basic_string(const C* s, allocator& a) : base(a) {
  if (s == nullptr) return;
  const size_type n = T::length(s);
  T::copy(this->grow_(n), s, n);
  this->set_length_(n);
}

template <class C, class T>
basic_string<C, T>::basic_string(const C* s, size_type n, allocator& a) : base(a) {
  // Null text drops the count as well, so the copy below never reads through the pointer.
  if (s == nullptr) n = 0;
  if (n >= base::size_limit) base::raise_underflow_();
  if (n > base::in_object_capacity) this->enlarge_(n);  // exactly the count
  T::copy(this->chars_(), s, n);
  this->set_length_(n);
}

template <class C, class T>
basic_string<C, T>::basic_string(size_type n, C ch, allocator& a) : base(a) {
  if (n >= base::size_limit) base::raise_underflow_();
  if (n > base::in_object_capacity) this->enlarge_(n);
  T::assign(this->chars_(), n, ch);
  this->set_length_(n);
}

template <class C, class T>
basic_string<C, T>::basic_string(const basic_string& other, allocator& a) : base(a) {
  // Sharing needs the same allocator on both sides, and a read-only source owns no counted block,
  // so both cases go through assign_.
  if (other.m_allocator != &a || other.read_only_()) {
    this->assign_(other, 0, other.m_length);
    return;
  }
  if (other.m_length > base::in_object_capacity) {
    // Relaxed order is enough for taking a reference: other already holds one, so the block can't
    // go away meanwhile.
    base::count_of_(other.m_storage.heap).fetch_add(1, std::memory_order_relaxed);
    this->m_storage.heap = other.m_storage.heap;
    this->m_capacity = other.m_capacity;
    this->m_length = other.m_length;
    return;
  }
  // The test above is on length, so a short text is copied even where other still keeps it in a
  // heap block. The size is fixed and covers the whole in-object array, whatever the length.
  std::memcpy(this->m_storage.chars, other.chars_(), sizeof(this->m_storage.chars));
  this->set_length_(other.m_length);
}

template <class C, class T>
basic_string<C, T>::basic_string(const basic_string& other, size_type pos, size_type n, allocator& a) : base(a) {
  this->check_position_(pos, other.m_length);
  this->assign_(other, pos, n);
}

template <class C, class T>
basic_string<C, T>::basic_string(const impl::StringAdd<C, T>& expr, allocator& a) : base(a) {
  // Room for the whole result is made once, before the parts of the expression are added one after
  // another.
  const size_type n = expr.size();
  if (n > base::in_object_capacity) this->enlarge_(n);
  expr.append_to(*this);
}

// ---- assignment -----------------------------------------------------------------------------

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::operator=(C ch) {
  this->check_writable_();
  // ch came by value, so it stays valid even if it was read from the text released here. The
  // capacity has to be reset before the in-object array is used as storage.
  this->release_();
  this->m_capacity = base::in_object_capacity;
  this->m_storage.chars[0] = ch;
  this->set_length_(1);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::operator=(const impl::StringAdd<C, T>& expr) {
  this->check_writable_();
  // Built aside, so the expression may refer to this very string.
  basic_string result(*this->m_allocator);
  result.grow_(expr.size());
  expr.append_to(result);
  // The old text moves into result and goes out of scope with it. If building the new text throws,
  // this string has not been touched.
  this->swap_rep_(result);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(const basic_string& other, size_type pos, size_type n) {
  this->check_writable_();
  this->check_position_(pos, other.m_length);
  if (&other != this) {
    this->assign_(other, pos, n);
    return *this;
  }
  // Assigning a part of itself: "abcdef" with pos 2 and n 3 becomes "cde". Shared text can't be
  // shifted in place, because the other holders still read it, so the kept part is copied out.
  const size_type rest = this->m_length - pos;
  if (n > rest) n = rest;
  if (this->shared_()) {
    this->own_cpy_(0, pos, n);
    this->m_length = n;
  } else {
    C* p = this->chars_();
    T::move(p, p + pos, n);
    this->set_length_(n);
  }
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(const C* s, size_type n) {
  this->check_writable_();
  if (s == nullptr) n = 0;
  // This has to come before grow_, which could move or overwrite the very characters s points at.
  if (n > 0 && this->points_inside_(s)) {
    // Keeps that substring of the own text, moved to the front.
    const auto pos = static_cast<size_type>(s - this->chars_());
    const size_type rest = this->m_length - pos;
    if (n > rest) n = rest;
    if (this->shared_()) {
      this->own_cpy_(0, pos, n);
      this->m_length = n;
    } else {
      C* p = this->chars_();
      T::move(p, p + pos, n);
      this->set_length_(n);
    }
    return *this;
  }
  if (n == 0) {
    this->clear_();
    return *this;
  }
  T::copy(this->grow_(n), s, n);
  this->set_length_(n);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(const C* s) {
  this->check_writable_();
  if (s == nullptr) {
    this->clear_();
    return *this;
  }
  // s may point into the own text; the two-argument form detects that.
  return assign(s, T::length(s));
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::assign(size_type n, C ch) {
  this->check_writable_();
  if (n == 0) {
    this->clear_();
    return *this;
  }
  T::assign(this->grow_(n), n, ch);
  this->set_length_(n);
  return *this;
}

// ---- appending ------------------------------------------------------------------------------

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(const basic_string& other) {
  this->check_writable_();
  if (this->m_length == 0) {
    // Nothing has to be kept in front, so a long text can be shared instead of copied. Appending
    // an empty string to itself changes nothing.
    if (&other != this) this->assign_(other);  // shares under the sharing rule
    return *this;
  }
  this->check_add_(this->m_length, other.m_length);
  this->append_(other, 0, other.m_length);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(const basic_string& other, size_type pos, size_type n) {
  this->check_writable_();
  this->check_position_(pos, other.m_length);
  // The rule applies to what is really added: a count of npos means "to the end".
  const size_type rest = other.m_length - pos;
  // With other of length 10, pos 7 and n npos, this leaves 3, and only those 3 count in the length
  // check.
  if (n > rest) n = rest;
  this->check_add_(this->m_length, n);
  this->append_(other, pos, n);
  return *this;
}

// The slow way of append(s, n), taken when its inline test fails: null text, too large a count,
// too little room, shared or read-only text, or a source inside the own text.
template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append_checked_(const C* s, size_type n) {
  this->check_writable_();
  if (s == nullptr) n = 0;
  this->check_add_(this->m_length, n);
  this->append_(s, n);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(const C* s) {
  this->check_writable_();
  if (s == nullptr) return *this;
  return append(s, T::length(s));
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::append(size_type n, C ch) {
  this->check_writable_();
  this->check_add_(this->m_length, n);
  this->append_(n, ch);
  return *this;
}

template <class C, class T>
void basic_string<C, T>::push_back_checked_(C ch) {
  this->check_writable_();
  this->check_add_(this->m_length, 1);
  // Reached when append_in_place_ refused, which may be for shared text as well as for lack of
  // room.
  this->unshare_();
  this->append_(1, ch);
}

// ---- inserting ------------------------------------------------------------------------------

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_type pos, const basic_string& other, size_type subpos,
                                               size_type n) {
  this->check_writable_();
  this->check_position_(pos, this->m_length);
  this->check_position_(subpos, other.m_length);
  const size_type rest = other.m_length - subpos;
  if (n > rest) n = rest;
  this->check_add_(this->m_length, n);
  // For the string itself an offset is passed instead of a pointer, as growing may move the text
  // between here and the copy.
  if (&other == this)
    insert_(pos, subpos, n);
  else
    insert_(pos, other.chars_() + subpos, n);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_type pos, const C* s, size_type n) {
  this->check_writable_();
  this->check_position_(pos, this->m_length);
  if (s == nullptr) n = 0;
  this->check_add_(this->m_length, n);
  insert_(pos, s, n);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_type pos, const C* s) {
  return insert(pos, s, s == nullptr ? 0 : T::length(s));
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::insert(size_type pos, size_type n, C ch) {
  this->check_writable_();
  this->check_position_(pos, this->m_length);
  // An empty insert still has its position checked, but leaves shared text shared.
  if (n == 0) return *this;
  this->check_add_(this->m_length, n);
  replace(pos, 0, n, ch);
  return *this;
}

template <class C, class T>
typename basic_string<C, T>::iterator basic_string<C, T>::insert_at_(const_iterator it, C ch) {
  this->check_writable_();
  // The iterator is turned into an offset before the change, because replace may move the text.
  // The returned iterator is built from the new start.
  const size_type pos = offset_of_(it);
  this->check_add_(this->m_length, 1);
  replace(pos, 0, 1, ch);
  return this->chars_() + pos;
}

template <class C, class T>
typename basic_string<C, T>::iterator basic_string<C, T>::insert_at_(const_iterator it, size_type n, C ch) {
  this->check_writable_();
  const size_type pos = offset_of_(it);
  if (n > 0) {
    this->check_add_(this->m_length, n);
    replace(pos, 0, n, ch);
  }
  // The result is a writable iterator, so the string needs its own text even when n was 0 and
  // nothing was inserted.
  this->unshare_();
  return this->chars_() + pos;
}

template <class C, class T>
void basic_string<C, T>::insert_(size_type pos, const C* s, size_type n) {
  replace_(pos, 0, s, n);
}

template <class C, class T>
void basic_string<C, T>::insert_(size_type pos, size_type subpos, size_type n) {
  const size_type rest = this->m_length - subpos;
  if (n > rest) n = rest;
  // Replacing zero characters at pos is an insert; the flag marks the source as an offset into the
  // own text.
  replace_core_(pos, 0, nullptr, subpos, n, true);
}

// ---- erasing --------------------------------------------------------------------------------

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::erase(size_type pos, size_type n) {
  this->check_writable_();
  this->check_position_(pos, this->m_length);
  erase_(pos, n);
  return *this;
}

template <class C, class T>
typename basic_string<C, T>::iterator basic_string<C, T>::erase_at_(const_iterator it) {
  this->check_writable_();
  const size_type pos = offset_of_(it);
  erase_(pos, 1);
  this->unshare_();
  return this->chars_() + pos;
}

template <class C, class T>
typename basic_string<C, T>::iterator basic_string<C, T>::erase_range_(const_iterator first, const_iterator last) {
  this->check_writable_();
  const size_type pos = offset_of_(first);
  const size_type end = offset_of_(last);
  erase_(pos, end - pos);
  this->unshare_();
  return this->chars_() + pos;
}

// Expects a writable string and pos within the text; n may be too large.
template <class C, class T>
void basic_string<C, T>::erase_(size_type pos, size_type n) {
  const size_type len = this->m_length;
  const size_type rest = len - pos;
  // Comparing with the rest instead of adding pos and n keeps npos from overflowing. Everything
  // from pos on goes, so shared text needs only its first pos characters copied.
  if (n >= rest) {
    if (this->shared_()) {
      this->own_cpy_(pos);
      this->m_length = pos;
    } else {
      this->set_length_(pos);
    }
    return;
  }
  if (this->shared_()) {
    this->own_cpy_(pos, n, len - n);  // the own copy leaves the removed part out
    this->m_length = len - n;
    return;
  }
  C* p = this->chars_();
  // Erasing 2 at pos 1 of "abcdef" shifts "def" from offset 3 to 1 and leaves "adef". The two
  // ranges may overlap, hence move and not copy.
  T::move(p + pos, p + pos + n, rest - n);
  this->set_length_(len - n);
}

// ---- replacing ------------------------------------------------------------------------------

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_type pos, size_type n, const basic_string& other, size_type subpos,
                                                size_type n2) {
  this->check_writable_();
  this->check_position_(pos, this->m_length);
  this->check_position_(subpos, other.m_length);
  const size_type rest = other.m_length - subpos;
  if (n2 > rest) n2 = rest;
  if (&other == this)
    replace_core_(pos, n, nullptr, subpos, n2, true);
  else
    replace_(pos, n, other.chars_() + subpos, n2);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_type pos, size_type n, const C* s, size_type n2) {
  this->check_writable_();
  this->check_position_(pos, this->m_length);
  if (s == nullptr) n2 = 0;
  replace_(pos, n, s, n2);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_type pos, size_type n, const C* s) {
  return replace(pos, n, s, s == nullptr ? 0 : T::length(s));
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace(size_type pos, size_type n, size_type n2, C ch) {
  this->check_writable_();
  const size_type len = this->m_length;
  this->check_position_(pos, len);
  if (n > len - pos) n = len - pos;
  if (n2 >= base::size_limit) base::raise_underflow_();
  this->check_length_(len, n2 - n);
  const size_type new_length = len - n + n2;
  C* d = this->grow_(new_length) + pos;
  const size_type tail = len - pos - n;
  // The tail goes first, since the fill may run over its old place. Replacing 2 at pos 1 of
  // "abcdef" by three x moves "def" from offset 3 to 4 and gives "axxxdef". With equal counts it
  // already lies right.
  if (tail != 0 && n != n2) T::move(d + n2, d + n, tail);
  T::assign(d, n2, ch);
  this->set_length_(new_length);
  return *this;
}

template <class C, class T>
basic_string<C, T>& basic_string<C, T>::replace_range_(const_iterator first, const_iterator last, const C* first2,
                                                       const C* last2) {
  this->check_writable_();
  const size_type pos = offset_of_(first);
  const auto n = static_cast<size_type>(last - first);
  // n is held only against the whole length here; the workers cut it to what follows pos.
  this->check_position_(n, this->m_length);
  const auto n2 = static_cast<size_type>(last2 - first2);
  // An empty replacement is a plain erase, which copies only the remaining characters when the
  // text is shared.
  if (n2 == 0) {
    erase_(pos, n);
    return *this;
  }
  replace_(pos, n, first2, n2);
  return *this;
}

template <class C, class T>
void basic_string<C, T>::replace_(size_type pos, size_type n1, const C* s, size_type n2) {
  if (this->points_inside_(s)) {
    // The offset outlives a move of the text, unlike s. The count is cut so that the source ends
    // with the own text.
    const auto off = static_cast<size_type>(s - this->chars_());
    const size_type rest = this->m_length - off;
    if (n2 > rest) n2 = rest;
    replace_core_(pos, n1, nullptr, off, n2, true);
  } else {
    replace_core_(pos, n1, s, 0, n2, false);
  }
}

// Callers have already checked that the string is writable and that pos lies within it. With self
// set, off gives the source and s is not used; without it, s must lie outside the own text.
template <class C, class T>
void basic_string<C, T>::replace_core_(size_type pos, size_type n1, const C* s, size_type off, size_type n2,
                                       bool self) {
  const size_type len = this->m_length;
  if (n1 > len - pos) n1 = len - pos;
  if (n2 >= base::size_limit) base::raise_underflow_();
  this->check_length_(len, n2 - n1);
  const size_type new_length = len - n1 + n2;
  // Taken before any character moves; all pointers below are built from its result, because the
  // old start may no longer hold.
  C* p = this->grow_(new_length);
  C* d = p + pos;
  const size_type tail = len - pos - n1;
  if (!self) {
    // Makes the gap fit n2 before filling it. An outside source isn't disturbed by this.
    if (tail != 0 && n1 != n2) T::move(d + n2, d + n1, tail);
    T::copy(d, s, n2);
    this->set_length_(new_length);
    return;
  }
  // The source lies in the own text (possibly moved by the growth, same offsets). The result
  // equals inserting a copy of it taken before the change.
  const C* src = p + off;
  if (n2 <= n1) {
    // The new part fits into the replaced range, so it is written first: it can't touch the tail,
    // while moving the tail first could overwrite the source.
    T::move(d, src, n2);
    if (tail != 0 && n1 != n2) T::move(d + n2, d + n1, tail);
  } else {
    // Here the new part is longer than the range it replaces and would run over the tail, so the
    // tail has to leave first.
    if (tail != 0) T::move(d + n2, d + n1, tail);
    if (src + n2 <= d + n1) {
      T::move(d, src, n2);  // wholly before the moved tail
    } else if (src >= d + n1) {
      // The tail moved by n2 - n1, and the source with it. In "abcdef", replacing 1 at 0 by the 3
      // from offset 3 shifts "bcdef" by 2, so "def" is read at offset 5.
      T::copy(d, src + (n2 - n1), n2);  // wholly inside the moved tail: read from its new place
    } else {
      // Straddles: the part before the tail is still in place, the rest has moved.
      const auto left = static_cast<size_type>((d + n1) - src);
      // Replacing 1 at pos 1 of "abcdef" by its own first 3 first gives "abcdcdef". left is 2, so
      // "ab" comes from the old place and "c" from offset 4, where the tail now starts, giving
      // "aabccdef".
      T::move(d, src, left);
      T::copy(d + left, d + n2, n2 - left);
    }
  }
  this->set_length_(new_length);
}

// ---- length and exchange --------------------------------------------------------------------

template <class C, class T>
void basic_string<C, T>::resize(size_type n, C ch) {
  this->check_writable_();
  if (n >= base::size_limit) base::raise_underflow_();
  if (n > this->m_length) {
    // append also makes shared text the string's own and checks the new length.
    append(n - this->m_length, ch);
    return;
  }
  if (this->shared_()) {
    // Copies only the n characters that stay, and does so even if the length is unchanged.
    this->own_cpy_(n);
    this->m_length = n;
  } else {
    this->set_length_(n);
  }
}

template <class C, class T>
void basic_string<C, T>::raw_resize(size_type n, bool shrink) {
  this->check_writable_();
  if (n >= base::size_limit) base::raise_underflow_();
  // With shrink set, a short result goes back into the object and its heap block is given up.
  // Shared text skips this and is handled below.
  if (shrink && n <= base::in_object_capacity && !this->shared_()) {
    if (this->on_heap_()) {
      // The pointer is saved first because the characters and the heap pointer use the same
      // storage, so the copy overwrites it. The capacity changes only once the block is released.
      C* old = this->m_storage.heap;
      T::copy(this->m_storage.chars, old, n);
      base::release_block_(*this->m_allocator, old);
      this->m_capacity = base::in_object_capacity;
    }
    this->set_length_(n);
    return;
  }
  if (n > this->m_length) {
    this->grow_(n);
    this->set_length_(n);
  } else if (this->shared_()) {
    this->own_cpy_(n);
    this->m_length = n;
  } else {
    this->set_length_(n);
  }
}

template <class C, class T>
void basic_string<C, T>::swap(basic_string& other) {
  if (other.m_allocator == this->m_allocator) {
    this->swap_rep_(other);
    return;
  }
  // Each string keeps its allocator: exchange copies made on the other side's allocator.
  this->check_writable_();
  other.check_writable_();
  // Both copies exist before either string changes, so a failed allocation leaves the two as they
  // were.
  basic_string mine(other, *this->m_allocator);
  basic_string theirs(*this, *other.m_allocator);
  this->swap_rep_(mine);
  other.swap_rep_(theirs);
}

// Source of every writable reference and iterator from operator[], begin and end. Use the pointer
// only until the string is next changed or copied, as a copy on the same allocator may share the
// block behind it.
template <class C, class T>
C* basic_string<C, T>::mutable_chars_() {
  this->check_writable_();
  this->unshare_();
  return this->chars_();
}

template <class C, class T>
typename basic_string<C, T>::size_type basic_string<C, T>::raw_offset_(const_iterator it) const noexcept {
  // Integer arithmetic: an iterator of another string must fail the position test, not trap.
  return static_cast<size_type>(
      (reinterpret_cast<std::uintptr_t>(it) - reinterpret_cast<std::uintptr_t>(this->chars_())) / sizeof(C));
}

// Common entry check of the iterator forms: the offset is tested before anything is changed.
template <class C, class T>
typename basic_string<C, T>::size_type basic_string<C, T>::offset_of_(const_iterator it) const {
  const size_type off = raw_offset_(it);
  this->check_position_(off, this->m_length);
  return off;
}

// ---- comparison and search ------------------------------------------------------------------

template <class C, class T>
int basic_string<C, T>::compare_(const C* a, size_type na, const C* b, size_type nb) noexcept {
  // Only the common length is compared, and a tie goes to the shorter text: "ab" against "abc"
  // ties on 2 characters and yields -1. A null pointer with count 0 therefore acts as empty text.
  const int r = T::compare(a, b, na < nb ? na : nb);
  if (r != 0) return r;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

template <class C, class T>
int basic_string<C, T>::compare(size_type pos, size_type n, const basic_string& other) const {
  this->check_position_(pos, this->m_length);
  // Cuts n to the text that follows pos, so npos means "to the end".
  if (n > this->m_length - pos) n = this->m_length - pos;
  return compare_(this->chars_() + pos, n, other.chars_(), other.m_length);
}

template <class C, class T>
int basic_string<C, T>::compare(size_type pos, size_type n, const basic_string& other, size_type subpos,
                                size_type n2) const {
  this->check_position_(pos, this->m_length);
  this->check_position_(subpos, other.m_length);
  if (n > this->m_length - pos) n = this->m_length - pos;
  if (n2 > other.m_length - subpos) n2 = other.m_length - subpos;
  return compare_(this->chars_() + pos, n, other.chars_() + subpos, n2);
}

template <class C, class T>
int basic_string<C, T>::compare(const C* s) const noexcept {
  return compare_(this->chars_(), this->m_length, s, s == nullptr ? 0 : T::length(s));
}

template <class C, class T>
int basic_string<C, T>::compare(size_type pos, size_type n, const C* s) const {
  return compare(pos, n, s, s == nullptr ? 0 : T::length(s));
}

template <class C, class T>
int basic_string<C, T>::compare(size_type pos, size_type n, const C* s, size_type n2) const {
  this->check_position_(pos, this->m_length);
  if (n > this->m_length - pos) n = this->m_length - pos;
  if (s == nullptr) n2 = 0;
  return compare_(this->chars_() + pos, n, s, n2);
}

template <class C, class T>
typename basic_string<C, T>::size_type basic_string<C, T>::find(const C* s, size_type pos, size_type n) const noexcept {
  const size_type len = this->m_length;
  if (s == nullptr) n = 0;
  // Empty text is found at pos itself, up to and including the end of the string.
  if (n == 0) return pos <= len ? pos : npos;
  // Testing pos first keeps the subtraction from wrapping around.
  if (pos >= len || len - pos < n) return npos;
  const C* b = this->chars_();
  if (n == 1) {
    const C* f = T::find(b + pos, len - pos, s[0]);
    return f == nullptr ? npos : static_cast<size_type>(f - b);
  }
  const C* last = b + (len - n);  // last possible start
  for (const C* cur = b + pos; cur <= last; ++cur) {
    // Looks for the first character only among starts that leave room for n, so the compare can't
    // run past the text. For "ab" in "aaab" the last start is 2; starts 0 and 1 fail on the second
    // character and 2 matches.
    cur = T::find(cur, static_cast<size_type>(last - cur) + 1, s[0]);
    if (cur == nullptr) return npos;
    if (T::compare(cur + 1, s + 1, n - 1) == 0) return static_cast<size_type>(cur - b);
  }
  return npos;
}

template <class C, class T>
typename basic_string<C, T>::size_type basic_string<C, T>::find(const C* s, size_type pos) const noexcept {
  return find(s, pos, s == nullptr ? 0 : T::length(s));
}

template <class C, class T>
typename basic_string<C, T>::size_type basic_string<C, T>::find(C ch, size_type pos) const noexcept {
  const size_type len = this->m_length;
  // An empty string ends here too, so the search below has at least one character.
  if (pos >= len) return npos;
  const C* b = this->chars_();
  const C* f = T::find(b + pos, len - pos, ch);
  return f == nullptr ? npos : static_cast<size_type>(f - b);
}

// The header declares these two as extern templates and relies on the code generated here. Another
// character type needs its own line, as the bodies above are visible only in this source.
template class basic_string<char, char_traits<char>>;
template class basic_string<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
