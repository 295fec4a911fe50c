/*
 * Implements character-array stream buffers and the collecting of exception argument text on top
 * of them. Writes fill the put area; when it is full, overflow_ moves a dynamic buffer to an array
 * twice as large, while a fixed one, which has no allocator, reports end of file. The get area
 * trails behind the writes until underflow_, a seek or a growth extends it. strp copies what lies
 * before the put position, and the exception operator passes that copy on.
 */
#include "mio/base/impl/strstream.hpp"

#include <cstring>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace mion {

strstreambuf::strstreambuf(allocator& a) : m_local(), m_alloc(&a), m_flags(0) {
  setg(m_local, m_local, m_local);
  setp(m_local, m_local + sizeof m_local);
}

strstreambuf::strstreambuf(char* buffer, int n, impl::IosOpenmode mode) : m_local(), m_alloc(nullptr), m_flags(0) {
  // The whole array becomes readable at once, whatever has been written.
  long size = n < 0 ? 32767 : n == 0 ? static_cast<long>(std::strlen(buffer)) : n;
  setg(buffer, buffer, buffer + size);
  setp(buffer, buffer + size);
  // Appending starts at the first zero within the array: "ab" in a 10-character array puts the
  // next character at index 2.
  if ((mode & ios_base::app) != 0) pbump_(static_cast<long>(strnlen(buffer, static_cast<std::size_t>(size))));
}

strstreambuf::~strstreambuf() { destroy_(this); }

void strstreambuf::destroy_(strstreambuf* b) noexcept {
  // A frozen array is not freed here and stays with whoever froze it.
  if (b->m_alloc != nullptr && !b->frozen() && b->pbase() != b->m_local && b->pbase() != nullptr)
    b->m_alloc->deallocate(b->pbase());
}

strstreambuf::int_type strstreambuf::overflow_(int_type c) {
  if (c == traits_type::eof()) return 0;
  // The array goes from 16 to 32 to 64 characters. A frozen one must not move, so once full it
  // fails at the second test below.
  if (pptr() == epptr() && m_alloc != nullptr && (m_flags & (kFrozen | kConstant)) == 0) {
    long used = pptr() - pbase();
    long size = 2 * used;
    if (size < 1) size = 1;
    char* fresh = static_cast<char*>(m_alloc->allocate(static_cast<unsigned long>(size)));
    if (used > 0) std::memcpy(fresh, pbase(), static_cast<std::size_t>(used));
    char* old = pbase();
    if (eback() != nullptr) {
      // The read position is carried over as an offset, since the old pointers die with the old
      // array.
      long goff = gptr() - eback();
      setg(fresh, fresh + goff, fresh + (goff > used ? goff : used));
    }
    setp(fresh, fresh + size);
    pbump_(used);
    if (old != m_local) m_alloc->deallocate(old);
  }
  if (pptr() == epptr()) return traits_type::eof();
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

strstreambuf::int_type strstreambuf::underflow_() {
  // After five characters written to a new dynamic buffer the get area is still empty; this makes
  // those five readable.
  if (gptr() == egptr() && pptr() > egptr()) setg(eback(), gptr(), pptr());
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  return traits_type::eof();
}

strstreambuf::int_type strstreambuf::pbackfail_(int_type c) {
  if (gptr() == eback()) return traits_type::eof();
  // End of file as argument means stepping back without storing; 0 signals success.
  if (c == traits_type::eof()) {
    gbump(-1);
    return 0;
  }
  if (gptr()[-1] == traits_type::to_char_type(c)) {
    gbump(-1);
    return c;
  }
  if ((m_flags & kConstant) != 0) return traits_type::eof();
  gbump(-1);
  *gptr() = traits_type::to_char_type(c);
  return c;
}

strstreambuf::pos_type strstreambuf::seekoff_(off_type off, impl::IosSeekdir dir, impl::IosOpenmode which) {
  bool in = (which & ios_base::in) != 0;
  bool out = (which & ios_base::out) != 0;
  // Both positions move together only for seeks from the beginning or end; from the current
  // position with both modes, only the read position moves.
  bool both = in && out && (dir == ios_base::beg || dir == ios_base::end);
  if (both && pptr() == nullptr) return pos_type(-1);
  if (!in && !out) return pos_type(-1);
  if (eback() == nullptr) return pos_type(-1);
  char* base = eback();
  // The end is that of the array, not of the written text: 16 for a new dynamic buffer.
  char* endp = epptr() != nullptr ? epptr() : egptr();
  long endOff = endp - base;
  long cur;
  if (in && !both)
    cur = gptr() - base;
  else if (in)
    cur = gptr() - base;
  else
    cur = pptr() - base;
  long target = off + (dir == ios_base::beg ? 0 : dir == ios_base::cur ? cur : endOff);
  if (dir != ios_base::beg && dir != ios_base::cur && dir != ios_base::end) return pos_type(-1);
  if (target < 0 || target > endOff) return pos_type(-1);
  bool movePut = out && (!in || both);
  bool moveGet = in;
  if (movePut) {
    char* pb = pbase() > base + target ? base : pbase();
    char* pe = epptr();
    setp(pb, pe);
    pbump_(base + target - pb);
  }
  if (moveGet) {
    char* eg = egptr();
    // With five characters written and none read yet, seeking the read position to 3 stretches the
    // get area to the put position, 5. The put position was moved above if both move.
    if (base + target > eg) eg = base + target > pptr() ? epptr() : pptr();
    setg(base, base + target, eg);
  }
  return pos_type(target);
}

string strstreambuf::strp(allocator& a) const {
  if (pptr() == nullptr) return string(a);
  unsigned int n = static_cast<unsigned int>(pptr() - pbase());
  return string(pbase(), n, a);
}

msgarg_stream::msgarg_stream(const char* name) : ostrstream(get_emergency_allocator()), m_name(name) {}

exception& operator<<(exception& e, const msgarg_stream& s) {
  try {
    // The copy supplies the terminating zero that the stream's array lacks.
    string text = s.strp(get_emergency_allocator());
    e << msgarg_text(s.name(), text.c_str());
  } catch (const bad_alloc& b) {
    b.mark_processed();  // the argument is dropped
  }
  return e;
}

}  // namespace mion
