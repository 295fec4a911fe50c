// Input stream and its extractors, and the input-output stream. Errors follow
// the output stream's rule, with the input states.
#pragma once

#include <climits>
#include <cstring>
#include <exception>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/num_get.hpp"
#include "mio/base/impl/ostream.hpp"

namespace mion {

// The input operations share one pattern: sentry decides whether to read, guarded_ runs the buffer
// access and collects bits in err, and addState_ then applies them. Applying them after guarded_
// lets a failure demanded by the mask reach the caller instead of being caught as an error of the
// read. The base is virtual so that an input-output stream has a single state and buffer.
template <class C, class Traits = char_traits<C>>
class basic_istream : virtual public basic_ios<C, Traits> {
 public:
  using ios_type = basic_ios<C, Traits>;
  using streambuf_type = basic_streambuf<C, Traits>;
  using int_type = typename Traits::int_type;
  using iterator_type = istreambuf_iterator<C, Traits>;

  basic_istream(streambuf_type* sb, impl::IosIostate exceptionMask) : ios_type(sb, exceptionMask), m_gcount(0) {}
  ~basic_istream() override = default;

  streamsize gcount() const noexcept { return m_gcount; }

  // Flushes the tie, skips white space unless noskipws; false (failbit added) when input may not proceed.
  bool sentry(bool noskipws = false) {
    if (this->m_state == 0) {
      if (this->m_tie != nullptr) this->m_tie->flush();
      if (!noskipws && (this->flags() & ios_base::skipws) != 0) {
        const auto& ct = this->require_ctype_();
        for (;;) {
          // sgetc only looks, so the first character that is not a space stays in the buffer for
          // the extractor.
          int_type c = this->m_buffer->sgetc();
          if (c == Traits::eof()) {
            // Set without a mask check; the setstate below then reports eofbit and failbit
            // together.
            this->m_state |= ios_base::eofbit;
            break;
          }
          if (!ct.is(ctype_base::space, Traits::to_char_type(c))) break;
          this->m_buffer->sbumpc();
        }
      }
    }
    if (this->m_state != 0) {
      this->setstate(ios_base::failbit);
      return false;
    }
    return true;
  }

  basic_istream& operator>>(int& v) {
    // Read as long and then narrowed, so v changes only on success: 3000000000 sets failbit and
    // leaves v as it was.
    long n = 0;
    if (!sentry()) return *this;
    impl::IosIostate err = 0;
    guarded_([&] { err = getNumber_(n); });
    addState_(err);
    if (!this->fail()) {
      if (n < INT_MIN || n > INT_MAX)
        this->setstate(ios_base::failbit);
      else
        v = static_cast<int>(n);
    }
    return *this;
  }
  basic_istream& operator>>(bool& v) { return extract_(v); }
  basic_istream& operator>>(long& v) { return extract_(v); }
  basic_istream& operator>>(unsigned short& v) { return extract_(v); }
  basic_istream& operator>>(unsigned int& v) { return extract_(v); }
  basic_istream& operator>>(unsigned long& v) { return extract_(v); }
  basic_istream& operator>>(long long& v) { return extract_(v); }
  basic_istream& operator>>(unsigned long long& v) { return extract_(v); }
  basic_istream& operator>>(float& v) { return extract_(v); }
  basic_istream& operator>>(double& v) { return extract_(v); }
  basic_istream& operator>>(long double& v) { return extract_(v); }
  basic_istream& operator>>(void*& v) { return extract_(v); }
  basic_istream& operator>>(ios_base& (*manip)(ios_base&)) {
    manip(*this);
    return *this;
  }

  basic_istream& read(C* s, streamsize n) {
    m_gcount = 0;
    if (!sentry(true)) return *this;
    impl::IosIostate err = 0;
    guarded_([&] {
      m_gcount = this->m_buffer->sgetn(s, n);
      // A short read sets both bits, yet the characters are delivered: 3 of 10 wanted gives gcount
      // 3.
      if (m_gcount < n) err = ios_base::eofbit | ios_base::failbit;
    });
    addState_(err);
    return *this;
  }

  basic_istream& getline(C* s, streamsize n, C delim) {
    m_gcount = 0;
    if (!sentry(true)) {
      // The array is terminated even if nothing could be read.
      if (n > 0) s[0] = C();
      return *this;
    }
    impl::IosIostate err = 0;
    streamsize stored = 0;
    guarded_([&] {
      for (;;) {
        int_type c = this->m_buffer->sgetc();
        if (c == Traits::eof()) {
          err |= ios_base::eofbit;
          break;
        }
        // The delimiter is tested before the space left. With n = 4, "abc" and its delimiter fit
        // and gcount is 4; "abcd" stores "abc", sets failbit and leaves 'd' in the buffer.
        if (Traits::to_char_type(c) == delim) {
          this->m_buffer->sbumpc();
          ++m_gcount;
          break;
        }
        if (stored + 1 >= n) {
          err |= ios_base::failbit;
          break;
        }
        s[stored++] = Traits::to_char_type(c);
        this->m_buffer->sbumpc();
        ++m_gcount;
      }
    });
    if (n > 0) s[stored] = C();
    // An empty line has gcount 1 from its delimiter, so only a call that took nothing fails here.
    if (m_gcount == 0) err |= ios_base::failbit;
    addState_(err);
    return *this;
  }
  basic_istream& getline(C* s, streamsize n) { return getline(s, n, this->widen('\n')); }

  basic_istream& ignore() { return ignore(1); }
  basic_istream& ignore(streamsize n) { return ignore(n, Traits::eof()); }
  basic_istream& ignore(streamsize n, int_type delim) {
    m_gcount = 0;
    if (n <= 0) return *this;
    if (!sentry(true)) return *this;
    impl::IosIostate err = 0;
    // LONG_MAX means no limit; the count then stops at LONG_MAX instead of overflowing.
    const bool unlimited = n == LONG_MAX;
    guarded_([&] {
      while (unlimited || m_gcount < n) {
        int_type c = this->m_buffer->sbumpc();
        if (c == Traits::eof()) {
          err |= ios_base::eofbit;
          break;
        }
        if (m_gcount < LONG_MAX) ++m_gcount;
        // An eof delimiter stands for none. A real one is taken and counted, and running out of
        // input sets only eofbit.
        if (delim != Traits::eof() && c == delim) break;
      }
    });
    addState_(err);
    return *this;
  }

  int_type get() {
    m_gcount = 0;
    int_type c = Traits::eof();
    if (!sentry(true)) return c;
    impl::IosIostate err = 0;
    guarded_([&] {
      c = this->m_buffer->sbumpc();
      // Taking a character at the end of input is a failure, whereas peek reports the same
      // situation with eofbit alone.
      if (c == Traits::eof())
        err = ios_base::eofbit | ios_base::failbit;
      else
        m_gcount = 1;
    });
    addState_(err);
    return c;
  }
  int_type peek() {
    m_gcount = 0;
    int_type c = Traits::eof();
    if (!sentry(true)) return c;
    impl::IosIostate err = 0;
    guarded_([&] {
      c = this->m_buffer->sgetc();
      if (c == Traits::eof()) err = ios_base::eofbit;
    });
    addState_(err);
    return c;
  }

  // Exception rule of the input operations; true when nothing was raised.
  template <class F>
  bool guarded_(F&& body) {
    // Exceptions from the buffer, a facet or a sink become badbit. If the mask holds badbit, the
    // original exception is rethrown, not a failure. Types outside the two handlers pass through
    // with the state unchanged.
    try {
      body();
      return true;
    } catch (const exception& e) {
      if (this->set_badbit()) throw;
      e.dump();
    } catch (const std::exception&) {
      if (this->set_badbit()) throw;
    }
    return false;
  }
  void addState_(impl::IosIostate err) {
    // Skipping zero avoids testing bits that are already set against the mask again.
    if (err != 0) this->setstate(err);
  }

 protected:
  basic_istream() : ios_type(), m_gcount(0) {}

  template <class V>
  impl::IosIostate getNumber_(V& v) {
    // Callers run this inside guarded_, so the check belongs here and not before it.
    if (this->m_numGet == nullptr) ios_base::throwNullFacetPointer(__FILE__, __LINE__);
    impl::IosIostate err = 0;
    // The default-constructed iterator marks the end of input.
    this->m_numGet->do_get(iterator_type(this->m_buffer), iterator_type(), *this, err, v);
    return err;
  }

  template <class V>
  basic_istream& extract_(V& v) {
    // When the sentry refuses, v is not touched.
    if (!sentry()) return *this;
    impl::IosIostate err = 0;
    guarded_([&] { err = getNumber_(v); });
    addState_(err);
    return *this;
  }

  streamsize m_gcount;
};

// Both halves work on one virtual basic_ios, which the most derived class constructs. That is why
// the buffer goes to ios_type here and the halves use their default constructors.
template <class C, class Traits = char_traits<C>>
class basic_iostream : public basic_istream<C, Traits>, public basic_ostream<C, Traits> {
 public:
  using ios_type = basic_ios<C, Traits>;
  basic_iostream(basic_streambuf<C, Traits>* sb, impl::IosIostate exceptionMask)
      : ios_type(sb, exceptionMask), basic_istream<C, Traits>(), basic_ostream<C, Traits>() {}
  ~basic_iostream() override = default;

 protected:
  // A class using this constructor must call init itself before any input or output.
  basic_iostream() : ios_type(), basic_istream<C, Traits>(), basic_ostream<C, Traits>() {}
};

using istream = basic_istream<char, char_traits<char>>;
using iostream = basic_iostream<char, char_traits<char>>;
using wistream = basic_istream<wchar_t, char_traits<wchar_t>>;
using wiostream = basic_iostream<wchar_t, char_traits<wchar_t>>;

namespace impl {

// Appends characters to out until white space, the end of input or limit (0: none).
template <class C, class Traits, class Sink>
void getWord_(basic_istream<C, Traits>& is, streamsize limit, Sink&& sink) {
  // Expects the caller to have run sentry: leading white space would end the word at once and set
  // failbit.
  const ctype<C>& ct = use_facet<ctype<C>>(is.getloc());
  streamsize taken = 0;
  impl::IosIostate err = 0;
  auto* buf = is.rdbuf();
  for (;;) {
    // Tested before looking at the buffer, so a word that just fills the limit neither waits for
    // more input nor sets eofbit.
    if (limit > 0 && taken >= limit) break;
    auto c = buf->sgetc();
    if (c == Traits::eof()) {
      err |= ios_base::eofbit;
      break;
    }
    C ch = Traits::to_char_type(c);
    if (ct.is(ctype_base::space, ch)) break;
    // The sink runs before the character is taken; if it throws, the character is still in the
    // buffer.
    sink(ch);
    buf->sbumpc();
    ++taken;
  }
  if (taken == 0) err |= ios_base::failbit;
  is.addState_(err);
}

}  // namespace impl

// One word into s (the string extractor); the width, when positive, limits it and is reset.
template <class C, class Traits>
basic_istream<C, Traits>& getstring(basic_istream<C, Traits>& is, basic_string<C, Traits>& s) {
  // The sentry comes before clear, so a refused read keeps the old string.
  if (!is.sentry()) return is;
  is.guarded_([&] {
    s.clear();
    streamsize w = is.width();
    impl::getWord_(is, w > 0 ? w : 0, [&](C ch) { s.push_back(ch); });
    is.width(0);
  });
  return is;
}

// One word into an array of size characters (at most size - 1 and a terminating zero).
template <class C, class Traits>
basic_istream<C, Traits>& getstring(basic_istream<C, Traits>& is, C* s, streamsize size) {
  if (size <= 0) {
    is.setstate(ios_base::failbit);
    return is;
  }
  // Terminated first, so the array holds an empty string if the sentry refuses.
  s[0] = C();
  if (!is.sentry()) return is;
  streamsize n = 0;
  is.guarded_([&] {
    streamsize w = is.width();
    streamsize limit = size - 1;
    // Width counts the terminating zero, as size does: size 10 and width 5 allow 4 characters.
    if (w > 0 && w - 1 < limit) limit = w - 1;
    // Zero must not reach getWord_, where it means no limit and would write past the array.
    if (limit <= 0) {
      is.setstate(ios_base::failbit);
    } else {
      impl::getWord_(is, limit, [&](C ch) { s[n++] = ch; });
    }
    is.width(0);
  });
  s[n] = C();
  return is;
}

// The array extractor writes only within a bound: the stream's width must be set.
template <class C, class Traits>
basic_istream<C, Traits>& getstring(basic_istream<C, Traits>& is, C* s) {
  streamsize w = is.width();
  if (w <= 0) {
    is.setstate(ios_base::failbit);
    return is;
  }
  // The width serves as the array size, so width 8 stores at most 7 characters and the zero.
  return getstring(is, s, w);
}

template <class C, class Traits>
basic_istream<C, Traits>& operator>>(basic_istream<C, Traits>& is, basic_string<C, Traits>& s) {
  return getstring(is, s);
}

template <class C, class Traits>
basic_istream<C, Traits>& operator>>(basic_istream<C, Traits>& is, C* s) {
  return getstring(is, s);
}

// Appends up to delim (taken, not stored) or the end of input.
template <class C, class Traits>
basic_istream<C, Traits>& getline(basic_istream<C, Traits>& is, basic_string<C, Traits>& s, C delim) {
  if (!is.sentry(true)) return is;
  impl::IosIostate err = 0;
  is.guarded_([&] {
    // Earlier contents are dropped, so s ends up holding this line alone.
    s.clear();
    streamsize taken = 0;
    auto* buf = is.rdbuf();
    for (;;) {
      auto c = buf->sbumpc();
      if (c == Traits::eof()) {
        err |= ios_base::eofbit;
        break;
      }
      // Counted before the delimiter test, so an empty line succeeds. A last line without
      // delimiter sets only eofbit; the next call then fails in sentry.
      ++taken;
      if (Traits::to_char_type(c) == delim) break;
      s.push_back(Traits::to_char_type(c));
    }
    if (taken == 0) err |= ios_base::failbit;
  });
  is.addState_(err);
  return is;
}

template <class C, class Traits>
basic_istream<C, Traits>& getline(basic_istream<C, Traits>& is, basic_string<C, Traits>& s) {
  return getline(is, s, is.widen('\n'));
}

// Users of these four types link to the explicit instantiations instead of generating their own;
// other character types are still instantiated where used.
extern template class basic_istream<char, char_traits<char>>;
extern template class basic_iostream<char, char_traits<char>>;
extern template class basic_istream<wchar_t, char_traits<wchar_t>>;
extern template class basic_iostream<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
