// Output stream and its inserters. Every output operation follows one rule: a
// mion::exception raised while formatting sets badbit and is rethrown only when
// the exception mask holds badbit; otherwise it is dumped and the stream returned.
#pragma once

#include <cstring>
#include <exception>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/num_put.hpp"
#include "mio/base/impl/string_add.hpp"

namespace mion {

// put and write pass characters on unpadded, insert pads to the width, and putNumber_ leaves the
// formatting to the num_put facet. These four ask sentry first and run their buffer calls inside
// guarded_, so a stream already in error writes nothing. With unitbuf set, put, write and
// putNumber_ then sync the buffer, but only after success. flush, the position calls and do_write
// do not ask sentry.
template <class C, class Traits = char_traits<C>>
class basic_ostream : virtual public basic_ios<C, Traits> {
 public:
  using ios_type = basic_ios<C, Traits>;
  using streambuf_type = basic_streambuf<C, Traits>;
  using iterator_type = ostreambuf_iterator<C, Traits>;
  using pos_type = streampos;
  using off_type = streamoff;

  // The ios base is virtual, so this initialiser runs only when basic_ostream is itself the
  // complete object; a derived stream has to initialise ios_type in its own constructor.
  basic_ostream(streambuf_type* sb, impl::IosIostate exceptionMask) : ios_type(sb, exceptionMask) {}
  ~basic_ostream() override = default;

  // Flushes the tie; on a stream in any error state adds failbit and answers false.
  bool sentry() {
    // Tied output goes out before this stream's own. The tie's flush does not call sentry in turn,
    // so two streams tied to each other do not recurse.
    if (this->m_tie != nullptr && this->m_state == 0) this->m_tie->flush();
    if (this->m_state != 0) {
      this->setstate(ios_base::failbit);
      return false;
    }
    return true;
  }

  basic_ostream& operator<<(bool v) { return putNumber_(v); }
  basic_ostream& operator<<(short v) {
    // Octal and hex show the bit pattern at the width of the argument: going through unsigned
    // short, -1 becomes 65535 and prints as ffff in hex. Widening it directly would extend the
    // sign over the whole long. Decimal keeps -1.
    impl::IosFmtflags base = this->flags() & ios_base::basefield;
    if (base == ios_base::oct || base == ios_base::hex)
      return putNumber_(static_cast<long>(static_cast<unsigned short>(v)));
    return putNumber_(static_cast<long>(v));
  }
  basic_ostream& operator<<(int v) {
    // As for short: where long has 64 bits, -1 in hex becomes 4294967295, eight digits f instead
    // of sixteen.
    impl::IosFmtflags base = this->flags() & ios_base::basefield;
    if (base == ios_base::oct || base == ios_base::hex)
      return putNumber_(static_cast<long>(static_cast<unsigned int>(v)));
    return putNumber_(static_cast<long>(v));
  }
  // Unsigned values widen with zeros, so no base test is needed here.
  basic_ostream& operator<<(unsigned short v) { return putNumber_(static_cast<unsigned long>(v)); }
  basic_ostream& operator<<(unsigned int v) { return putNumber_(static_cast<unsigned long>(v)); }
  basic_ostream& operator<<(long v) { return putNumber_(v); }
  basic_ostream& operator<<(unsigned long v) { return putNumber_(v); }
  basic_ostream& operator<<(long long v) { return putNumber_(v); }
  basic_ostream& operator<<(unsigned long long v) { return putNumber_(v); }
  basic_ostream& operator<<(float v) { return putNumber_(static_cast<double>(v)); }
  basic_ostream& operator<<(double v) { return putNumber_(v); }
  basic_ostream& operator<<(long double v) { return putNumber_(v); }
  basic_ostream& operator<<(const void* v) { return putNumber_(v); }
  basic_ostream& operator<<(streambuf_type* source);
  basic_ostream& operator<<(basic_ostream& (*manip)(basic_ostream&)) { return manip(*this); }
  // The manipulator hands back only an ios_base, so the stream itself is returned to let the chain
  // of inserters go on.
  basic_ostream& operator<<(ios_base& (*manip)(ios_base&)) {
    manip(*this);
    return *this;
  }

  basic_ostream& put(C c) {
    if (!sentry()) return *this;
    // Stays false when the buffer refuses the character or raises, which keeps the unitbuf sync
    // from running after a failed write.
    bool ok = false;
    guarded_([&] {
      if (this->m_buffer->sputc(c) == Traits::eof())
        this->setstate(ios_base::badbit);
      else
        ok = true;
    });
    if (ok) unitsync();
    return *this;
  }

  basic_ostream& write(const C* s, streamsize n) {
    if (!sentry()) return *this;
    bool ok = false;
    guarded_([&] {
      // A short count is an error even though the characters the buffer already took are not
      // withdrawn. With n equal to 0 the counts match and the operation succeeds.
      if (this->m_buffer->sputn(s, n) != n)
        this->setstate(ios_base::badbit);
      else
        ok = true;
    });
    if (ok) unitsync();
    return *this;
  }

  // Padded text: fills to the width (left adjustment after the text, else before), width reset.
  basic_ostream& insert(const C* s, streamsize n) {
    if (!sentry()) return *this;
    bool raised = true;
    guarded_([&] {
      // With width 6 and a text of 3 characters, 3 fill characters are added; a text of 6 or more
      // goes out whole, never cut. Internal adjustment is treated like right, since only left is
      // tested for.
      streamsize w = this->width();
      if (n < w) {
        C f = this->fill();
        bool left = (this->flags() & ios_base::adjustfield) == ios_base::left;
        if (left) {
          if (this->m_buffer->sputn(s, n) != n)
            this->setstate(ios_base::badbit);
          else
            putFill_(f, w - n);
        } else if (putFill_(f, w - n) && this->m_buffer->sputn(s, n) != n) {
          this->setstate(ios_base::badbit);
        }
      } else if (this->m_buffer->sputn(s, n) != n) {
        this->setstate(ios_base::badbit);
      }
      // Also reached after a short write that only set badbit, so the width of a failed insertion
      // does not carry over to the next one.
      this->width(0);
      // The raw form is enough, as this body already runs inside guarded_.
      unitsyncRaw_();
      raised = false;
    });
    (void)raised;
    return *this;
  }

  basic_ostream& flush() {
    // Only a missing buffer stops a flush; a stream in an error state still syncs what it holds.
    if (this->m_buffer == nullptr) return *this;
    guarded_([&] {
      if (this->m_buffer->pubsync() == -1) this->setstate(ios_base::badbit);
    });
    return *this;
  }

  pos_type tellp() {
    if (this->fail()) return pos_type(-1);
    // This value stands if the seek raises and the exception is swallowed, so the caller sees -1
    // for that failure too.
    pos_type r(-1);
    guarded_([&] { r = this->m_buffer->pubseekoff(0, ios_base::cur, ios_base::out); });
    return r;
  }
  basic_ostream& seekp(pos_type pos) {
    if (this->fail()) return *this;
    guarded_([&] {
      // A refused position sets failbit, not badbit as the writing operations do.
      if (static_cast<streamoff>(this->m_buffer->pubseekpos(pos, ios_base::out)) == -1)
        this->setstate(ios_base::failbit);
    });
    return *this;
  }
  basic_ostream& seekp(off_type off, impl::IosSeekdir dir) {
    if (this->fail()) return *this;
    guarded_([&] {
      if (static_cast<streamoff>(this->m_buffer->pubseekoff(off, dir, ios_base::out)) == -1)
        this->setstate(ios_base::failbit);
    });
    return *this;
  }

  bool do_write(const C* s, streamsize n) {
    // Neither sentry nor guarded_ is used, so an exception from the buffer goes straight to the
    // caller, and unitbuf is not acted on.
    if (this->m_buffer != nullptr && this->m_buffer->sputn(s, n) == n) return true;
    this->setstate(ios_base::badbit);
    return false;
  }

  // The unitbuf step of an operation, alone.
  void unitsync() {
    guarded_([&] { unitsyncRaw_(); });
  }

  const typename ios_type::num_put_type& get_num_type() const {
    // putNumber_ calls this inside guarded_, which puts a missing facet under the exception rule
    // instead of dereferencing null.
    if (this->m_numPut == nullptr) ios_base::throwNullFacetPointer(__FILE__, __LINE__);
    return *this->m_numPut;
  }

  // One character, no padding, no width reset.
  basic_ostream& putChar_(C c) { return put(c); }

 protected:
  basic_ostream() : ios_type() {}

  // Runs body under the exception rule; true when nothing was raised.
  template <class F>
  bool guarded_(F&& body) {
    // The body may set state bits without raising, so a true result does not mean that the output
    // succeeded; callers keep their own ok flag for that.
    try {
      body();
      return true;
    } catch (const exception& e) {
      if (this->set_badbit()) throw;
      e.dump();
    } catch (const std::exception&) {
      // A standard exception sets badbit in the same way but is not dumped. Exceptions of other
      // types are not caught here and leave the stream operation.
      if (this->set_badbit()) throw;
    }
    return false;
  }

  void unitsyncRaw_() {
    if ((this->flags() & ios_base::unitbuf) != 0 && this->m_buffer != nullptr && this->m_buffer->pubsync() == -1)
      this->setstate(ios_base::badbit);
  }

  bool putFill_(C f, streamsize n) {
    // Stops at the first refused character with badbit set; the false result tells insert not to
    // write the text after an incomplete fill. A count of zero writes nothing and succeeds.
    for (streamsize i = 0; i < n; ++i) {
      if (this->m_buffer->sputc(f) == Traits::eof()) {
        this->setstate(ios_base::badbit);
        return false;
      }
    }
    return true;
  }

  template <class V>
  basic_ostream& putNumber_(V v) {
    if (!sentry()) return *this;
    bool ok = false;
    guarded_([&] {
      // The facet is fetched inside the guarded body because the lookup itself may raise.
      const auto& np = get_num_type();
      iterator_type r = np.do_put(iterator_type(this->m_buffer), *this, this->fill(), v);
      // Writing goes through an iterator, which has no count to compare, so a refusal by the
      // buffer has to be read from the returned iterator.
      if (r.failed())
        this->setstate(ios_base::badbit);
      else
        ok = true;
    });
    if (ok) unitsync();
    return *this;
  }
};

template <class C, class Traits>
basic_ostream<C, Traits>& basic_ostream<C, Traits>::operator<<(streambuf_type* source) {
  if (source == nullptr) {
    this->setstate(ios_base::badbit);
    return *this;
  }
  if (!sentry()) return *this;
  bool ok = false;
  guarded_([&] {
    streamsize copied = 0;
    // sgetc looks at a character without consuming it, and snextc moves on only after sputc has
    // accepted it. A character this stream refuses therefore stays in the source for a later read.
    auto c = source->sgetc();
    if (c == Traits::eof()) {
      // Copying nothing counts as a failure, and the early return leaves ok false, so no sync
      // follows.
      this->setstate(ios_base::failbit);
      return;
    }
    while (c != Traits::eof()) {
      if (this->m_buffer->sputc(Traits::to_char_type(c)) == Traits::eof()) {
        // Once at least one character has been copied, a refusal merely ends the copy and sets no
        // bit.
        if (copied == 0) this->setstate(ios_base::failbit);
        break;
      }
      ++copied;
      c = source->snextc();
    }
    ok = true;
  });
  if (ok) unitsync();
  return *this;
}

using ostream = basic_ostream<char, char_traits<char>>;
using wostream = basic_ostream<wchar_t, char_traits<wchar_t>>;

// Padded text of strlen(s) characters; a null text adds badbit.
template <class C, class Traits>
basic_ostream<C, Traits>& operator<<(basic_ostream<C, Traits>& os, const C* s) {
  if (s == nullptr) {
    os.setstate(ios_base::badbit);
    return os;
  }
  return os.insert(s, static_cast<streamsize>(Traits::length(s)));
}

// One character, padded like a text.
template <class C, class Traits>
basic_ostream<C, Traits>& operator<<(basic_ostream<C, Traits>& os, C c) {
  return os.insert(&c, 1);
}

// Narrow text on a wide stream: each byte widened through the stream's ctype facet, then padded.
template <class Traits>
basic_ostream<wchar_t, Traits>& operator<<(basic_ostream<wchar_t, Traits>& os, char c) {
  wchar_t w = L' ';
  // Widening happens before insert and so outside its guarded_ call; the exception rule has to be
  // repeated here.
  try {
    w = os.widen(c);
  } catch (const exception& e) {
    if (os.set_badbit()) throw;
    e.dump();
    return os;
  }
  return os.insert(&w, 1);
}
template <class Traits>
basic_ostream<wchar_t, Traits>& operator<<(basic_ostream<wchar_t, Traits>& os, const char* s) {
  if (s == nullptr) {
    os.setstate(ios_base::badbit);
    return os;
  }
  const std::size_t n = std::strlen(s);
  // Texts of up to 128 characters are widened on the stack; one of 129 takes a block from the
  // global allocator.
  wchar_t local[128];
  wchar_t* wide = local;
  allocator* heap = nullptr;
  if (n > sizeof local / sizeof local[0]) {
    heap = &allocator::global_allocator();
    // The non-raising form lets a lack of memory end in badbit, with nothing written.
    wide = static_cast<wchar_t*>(heap->allocateNoThrow(n * sizeof(wchar_t)));
    if (wide == nullptr) {
      os.setstate(ios_base::badbit);
      return os;
    }
  }
  try {
    // The whole text is widened before any of it is inserted, so a failing facet leaves no partial
    // output and the padding is worked out on the full length.
    for (std::size_t i = 0; i < n; ++i) wide[i] = os.widen(s[i]);
  } catch (const exception& e) {
    // A missing ctype facet: the stream's exception rule.
    if (heap != nullptr) heap->deallocate(wide);
    // The heap block has to be given back before this point, since the rethrow leaves the
    // function.
    if (os.set_badbit()) throw;
    e.dump();
    return os;
  }
  os.insert(wide, static_cast<streamsize>(n));
  if (heap != nullptr) heap->deallocate(wide);
  return os;
}

// The string as it is: no padding, the width neither used nor reset.
template <class C, class Traits>
basic_ostream<C, Traits>& operator<<(basic_ostream<C, Traits>& os, const basic_string<C, Traits>& s) {
  // The length is passed explicitly, so null characters inside the string are written too.
  return os.write(s.data(), static_cast<streamsize>(s.size()));
}

// These are plain functions because template deduction would not match them: here the stream and
// the string differ in character type, and a concatenation is not converted to a string during
// deduction.
ostream& operator<<(ostream& os, const wstring& s);
ostream& operator<<(ostream& os, const impl::StringAdd<char, char_traits<char>>& s);
ostream& operator<<(ostream& os, const impl::StringAdd<wchar_t, char_traits<wchar_t>>& s);

template <class C, class Traits>
basic_ostream<C, Traits>& endl(basic_ostream<C, Traits>& os) {
  // The line end goes through put, so a pending width is left for the next padded insertion.
  os.put(os.widen('\n'));
  return os.flush();
}

template <class C, class Traits>
basic_ostream<C, Traits>& flush(basic_ostream<C, Traits>& os) {
  return os.flush();
}

template <class C, class Traits>
basic_ostream<C, Traits>& ends(basic_ostream<C, Traits>& os) {
  // The null character is really written to the buffer, and nothing is flushed.
  return os.put(C());
}

inline ios_base& dec(ios_base& s) {
  // The mask clears the other base bits first. Exactly one base is then set, which the short and
  // int inserters rely on when they compare the whole field.
  s.setf(ios_base::dec, ios_base::basefield);
  return s;
}
inline ios_base& hex(ios_base& s) {
  s.setf(ios_base::hex, ios_base::basefield);
  return s;
}
inline ios_base& oct(ios_base& s) {
  s.setf(ios_base::oct, ios_base::basefield);
  return s;
}
inline ios_base& fixed(ios_base& s) {
  // fixed and scientific share one field, so setting either replaces the other.
  s.setf(ios_base::fixed, ios_base::floatfield);
  return s;
}
inline ios_base& scientific(ios_base& s) {
  s.setf(ios_base::scientific, ios_base::floatfield);
  return s;
}
inline ios_base& left(ios_base& s) {
  s.setf(ios_base::left, ios_base::adjustfield);
  return s;
}
inline ios_base& right(ios_base& s) {
  s.setf(ios_base::right, ios_base::adjustfield);
  return s;
}
inline ios_base& internal(ios_base& s) {
  s.setf(ios_base::internal, ios_base::adjustfield);
  return s;
}
inline ios_base& showbase(ios_base& s) {
  // A flag of its own, set without a mask; the other flags stay as they are.
  s.setf(ios_base::showbase);
  return s;
}
inline ios_base& uppercase(ios_base& s) {
  s.setf(ios_base::uppercase);
  return s;
}
inline ios_base& boolalpha(ios_base& s) {
  s.setf(ios_base::boolalpha);
  return s;
}

namespace impl {

// The inserters the rest of the system compiles inline.
template <class C, class Traits, class V>
basic_ostream<C, Traits>& ostreamInsert(basic_ostream<C, Traits>& os, V v) {
  return os << v;
}
template <class C, class Traits>
basic_ostream<C, Traits>& ostreamInsert(basic_ostream<C, Traits>& os, const C* text, streamsize n) {
  // The text needs no terminating null, as the length comes from the caller.
  return os.insert(text, n);
}
template <class C, class Traits>
basic_ostream<C, Traits>& ostreamPut(basic_ostream<C, Traits>& os, C c) {
  return os.put(c);
}
template <class C, class Traits>
basic_ostream<C, Traits>& ostreamFlush(basic_ostream<C, Traits>& os) {
  return os.flush();
}

}  // namespace impl

// Users of these two streams rely on the instantiations in ostream.cpp; a stream with other traits
// is still instantiated where it is used.
extern template class basic_ostream<char, char_traits<char>>;
extern template class basic_ostream<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
