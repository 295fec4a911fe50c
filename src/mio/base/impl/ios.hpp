// Stream base: formatting state (flags, width, precision, fill), error state
// with its exception mask, tied stream, stream buffer, imbued locale and the
// three facets cached from it.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/ios_types.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/num_get.hpp"
#include "mio/base/impl/locale/num_put.hpp"
#include "mio/base/impl/refcounted.hpp"
#include "mio/base/impl/streambuf.hpp"

namespace mion {

// The word array obeys one invariant: m_wordCount is at least 8, and m_words points to the heap
// exactly when it is larger. Every path that replaces m_words must keep both in step, because the
// destructor frees whatever is not m_localWords.
class ios_base : public non_copyable {
 public:
  using fmtflags = impl::IosFmtflags;
  using iostate = impl::IosIostate;
  using openmode = impl::IosOpenmode;
  using seekdir = impl::IosSeekdir;

  static constexpr fmtflags boolalpha = 0x0001;
  static constexpr fmtflags dec = 0x0002;
  static constexpr fmtflags fixed = 0x0004;
  static constexpr fmtflags hex = 0x0008;
  static constexpr fmtflags internal = 0x0010;
  static constexpr fmtflags left = 0x0020;
  static constexpr fmtflags oct = 0x0040;
  static constexpr fmtflags right = 0x0080;
  static constexpr fmtflags scientific = 0x0100;
  static constexpr fmtflags showbase = 0x0200;
  static constexpr fmtflags showpoint = 0x0400;
  static constexpr fmtflags showpos = 0x0800;
  static constexpr fmtflags skipws = 0x1000;
  static constexpr fmtflags unitbuf = 0x2000;
  static constexpr fmtflags uppercase = 0x4000;
  // Each field mask is the union of its alternatives, here internal 0x10, left 0x20 and right
  // 0x80. These bits differ from the impl::fmt_ values of the integer formatter, so flags must be
  // translated before they are passed there.
  static constexpr fmtflags adjustfield = 0x00b0;
  static constexpr fmtflags basefield = 0x004a;
  static constexpr fmtflags floatfield = 0x0104;

  // The states are separate bits and combine: end of input during a failed read is eofbit |
  // failbit, that is 6.
  static constexpr iostate goodbit = 0;
  static constexpr iostate badbit = 1;
  static constexpr iostate eofbit = 2;
  static constexpr iostate failbit = 4;

  static constexpr openmode app = 0x01;
  static constexpr openmode ate = 0x02;
  static constexpr openmode binary = 0x04;
  static constexpr openmode in = 0x08;
  static constexpr openmode out = 0x10;
  static constexpr openmode trunc = 0x20;

  static constexpr seekdir beg = 0;
  static constexpr seekdir cur = 1;
  static constexpr seekdir end = 2;

  // Raised when a state change meets the exception mask.
  class failure : public exception {
   public:
    failure() noexcept = default;
    // ERR_MIO_STREAM_FAILURE as defined.
    failure(const char* file, int line) noexcept : exception(file, line, mio__ERR_MIO_STREAM_FAILURE()) {}
    // ERR_MIO_STREAM_FAILURE with the given text.
    failure(const char* file, int line, const char* text) noexcept
        : exception(file, line, mio__ERR_MIO_STREAM_FAILURE().value(), text) {}
    failure(const failure&) noexcept = default;
    failure& operator=(const failure&) noexcept = default;
    ~failure() override = default;
    [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }

    // Serialised type (body with the other exception classes').
    static constexpr unsigned short type_id = 15;
    void store_type(basic_ostream<char, char_traits<char>>& os) const override;
    static auto_ptr<exception, default_deleter> creator(basic_istream<char, char_traits<char>>& is, allocator& alloc);
    struct type_registrator {
      type_registrator() noexcept;
    };
    static bool registered;
  };

  class Init {
   public:
    Init() noexcept {}
    ~Init() {}
  };

  // One index addresses both members, and iword and pword of the same index do not overlap.
  struct PIWords {
    long iword;
    void* pword;
  };

  virtual ~ios_base();

  fmtflags flags() const noexcept { return m_flags; }
  fmtflags flags(fmtflags f) noexcept {
    fmtflags old = m_flags;
    m_flags = f;
    return old;
  }
  fmtflags setf(fmtflags f) noexcept {
    fmtflags old = m_flags;
    m_flags |= f;
    return old;
  }
  // Clears the whole field before setting the new bits. From skipws | dec (0x1002), setf(hex,
  // basefield) gives 0x1008, while the one-argument setf(hex) would leave dec set as well
  // (0x100a).
  fmtflags setf(fmtflags f, fmtflags mask) noexcept {
    fmtflags old = m_flags;
    m_flags = (m_flags & ~mask) | (f & mask);
    return old;
  }
  void unsetf(fmtflags mask) noexcept { m_flags &= ~mask; }
  long precision() const noexcept { return m_precision; }
  long precision(long p) noexcept {
    long old = m_precision;
    m_precision = p;
    return old;
  }
  long width() const noexcept { return m_width; }
  long width(long w) noexcept {
    long old = m_width;
    m_width = w;
    return old;
  }
  locale getloc() const noexcept { return m_locale; }
  // Stores the locale only. basic_ios hides this with its own imbue, which also renews the cached
  // facets and informs the buffer.
  locale imbue(const locale& loc) noexcept {
    locale old = m_locale;
    m_locale = loc;
    return old;
  }

  static int xalloc() noexcept;
  // The reference lasts only until the word array is replaced, by a higher index, copyfmt or
  // swap_. After a failed growth it refers to m_failWords, so a value stored there is not kept
  // under the index.
  long& iword(int index) { return grow_words_(index, false).iword; }
  void*& pword(int index) { return grow_words_(index, true).pword; }

  [[noreturn]] static void throwIOSFailure(const char* file, int line, const char* text);
  [[noreturn]] static void throwNullFacetPointer(const char* file, int line);

  int word_count_() const noexcept { return m_wordCount; }
  bool words_on_heap_() const noexcept { return m_words != m_localWords; }

 protected:
  ios_base() noexcept;
  void init_() noexcept;

  static PIWords* allocate_words_(int n) noexcept;
  static void deallocate_words_(PIWords* p) noexcept;
  void deallocate_words_() noexcept;
  PIWords& grow_words_(int index, bool isPointer);
  // State bits set by grow_words_ failures; the derived stream applies its mask.
  virtual void words_failed_(const char* text);

  long m_precision;
  long m_width;
  fmtflags m_flags;
  iostate m_exceptionMask;
  iostate m_state;
  PIWords m_failWords;
  PIWords m_localWords[8];
  int m_wordCount;
  PIWords* m_words;
  locale m_locale;
};

namespace impl {
// Makes a stream testable in a condition: true while neither badbit nor failbit is set.
class boolean_check {};
}  // namespace impl

template <class C, class Traits>
class basic_ostream;

// Adds to ios_base what depends on the character type: buffer, tie, fill and cached facets. Buffer
// and tie are plain pointers that the destructor leaves alone, so their owner must keep them alive
// while the stream uses them. State changes normally pass through clear, the place where the
// exception mask is tested.
template <class C, class Traits = char_traits<C>>
class basic_ios : public impl::boolean_check, public ios_base {
 public:
  using char_type = C;
  using traits_type = Traits;
  using ostream_type = basic_ostream<C, Traits>;
  using streambuf_type = basic_streambuf<C, Traits>;
  using ctype_type = ::mion::ctype<C>;
  using num_put_type = num_put<C, ostreambuf_iterator<C, Traits>>;
  using num_get_type = num_get<C, istreambuf_iterator<C, Traits>>;

  basic_ios(streambuf_type* sb, iostate exceptionMask) : ios_base() { init(sb, exceptionMask); }
  ~basic_ios() override = default;

  // Mask and buffer are stored before the null check, so the members are consistent even when it
  // raises. With a null buffer any non-zero mask raises, whichever bits it holds.
  void init(streambuf_type* sb, iostate exceptionMask) {
    init_();
    cache_locale_(m_locale);
    m_fillSet = false;
    m_tie = nullptr;
    m_exceptionMask = exceptionMask;
    m_buffer = sb;
    if (sb == nullptr) {
      m_state = badbit;
      if (exceptionMask != 0) throwIOSFailure(__FILE__, __LINE__, "mio::basic_ios<Char,Traits>::init invalid buffer");
    } else {
      m_state = goodbit;
    }
  }

  // eofbit alone still counts as valid, so a last word that ended at the end of input tests true.
  explicit operator bool() const noexcept { return is_valid(); }
  bool operator!() const noexcept { return !is_valid(); }

  iostate rdstate() const noexcept { return m_state; }
  bool good() const noexcept { return m_state == 0; }
  bool eof() const noexcept { return (m_state & eofbit) != 0; }
  bool fail() const noexcept { return (m_state & (badbit | failbit)) != 0; }
  bool bad() const noexcept { return (m_state & badbit) != 0; }
  bool is_valid() const noexcept { return (m_state & (badbit | failbit)) == 0; }
  iostate exceptions() const noexcept { return m_exceptionMask; }

  void clear(iostate s = goodbit) {
    // A stream without a buffer can never become good. The state is stored before the mask is
    // tested, so a handler that catches the failure sees the new bits in rdstate().
    m_state = m_buffer == nullptr ? (s | badbit) : s;
    if ((m_state & m_exceptionMask) != 0) throwIOSFailure(__FILE__, __LINE__, "basic_ios::clear");
  }
  // Adds to the bits already there, and the mask is tested against the union, so an old bit can
  // raise as well.
  void setstate(iostate s) { clear(m_state | s); }
  void exceptions(iostate m) {
    m_exceptionMask = m;
    // Passing the current state through clear makes a bit that is already set raise at once under
    // the new mask.
    clear(m_state);
  }
  // Replaces the mask without the state check (restoring a saved mask).
  void set_exceptions_(iostate m) noexcept { m_exceptionMask = m; }
  // Sets badbit without a check; tells whether the mask holds badbit.
  bool set_badbit() noexcept {
    // Meant for catch blocks: going through clear could raise a failure in place of the exception
    // being handled. The result tells the caller whether to rethrow that one.
    m_state |= badbit;
    return (m_exceptionMask & badbit) != 0;
  }

  ostream_type* tie() const noexcept { return m_tie; }
  ostream_type* tie(ostream_type* os) noexcept {
    ostream_type* old = m_tie;
    m_tie = os;
    return old;
  }
  streambuf_type* rdbuf() const noexcept { return m_buffer; }
  streambuf_type* rdbuf(streambuf_type* sb) {
    streambuf_type* old = m_buffer;
    m_buffer = sb;
    // Drops old error bits, except that a null buffer yields badbit. Should this raise, the new
    // buffer is already installed.
    clear(goodbit);
    return old;
  }

  C fill() {
    // The fill is decided on first use instead of in init, so a locale without a ctype facet
    // raises only when a fill, widen or narrow is asked for.
    decide_fill_();
    return m_fill;
  }
  C fill(C ch) {
    decide_fill_();
    C old = m_fill;
    m_fill = ch;
    return old;
  }
  C widen(char c) const { return require_ctype_().widen(c); }
  char narrow(C c, char dflt) const { return require_ctype_().narrow(c, dflt); }

  locale imbue(const locale& loc) {
    locale old = ios_base::imbue(loc);
    // The cached pointers belong to the old locale and must be renewed together with it; m_locale
    // is what holds the locale they come from.
    cache_locale_(loc);
    if (m_buffer != nullptr) m_buffer->pubimbue(loc);
    return old;
  }

  basic_ios& copyfmt(const basic_ios& other);
  void swap_(basic_ios& other) noexcept;

  const ctype_type* ctype_facet_() const noexcept { return m_ctype; }
  const num_put_type* num_put_facet_() const noexcept { return m_numPut; }
  const num_get_type* num_get_facet_() const noexcept { return m_numGet; }
  bool fill_set_() const noexcept { return m_fillSet; }

  // Owns a word array until released.
  class WordAllocator {
   public:
    // Raises before anything is owned, so a constructed object holds an array to be freed or
    // released.
    explicit WordAllocator(int n) : m_words(allocate_words_(n)) {
      if (m_words == nullptr)
        throwIOSFailure(__FILE__, __LINE__, "WordAllocator: mio::ios_base::grow_words_ allocation failed");
    }
    ~WordAllocator() {
      if (m_words != nullptr) deallocate_words_(m_words);
    }
    PIWords* release() noexcept {
      PIWords* p = m_words;
      // Clearing the pointer keeps the destructor from freeing an array that now belongs to the
      // caller.
      m_words = nullptr;
      return p;
    }
    WordAllocator(const WordAllocator&) = delete;
    WordAllocator& operator=(const WordAllocator&) = delete;

   private:
    PIWords* m_words;
  };

  // Saves the formatting state and installs a mask; puts it all back on exit.
  class stream_guard {
   public:
    // Reading the fill through fill() settles it first, so the saved character is the real one and
    // not the initial C(). Installing the mask raises at once if the current state already meets
    // it.
    stream_guard(basic_ios& s, iostate mask)
        : m_s(s),
          m_fill(s.fill()),
          m_width(s.m_width),
          m_precision(s.m_precision),
          m_flags(s.m_flags),
          m_mask(s.m_exceptionMask) {
      s.exceptions(mask);
    }
    ~stream_guard() {
      m_s.m_fill = m_fill;
      m_s.m_width = m_width;
      m_s.m_precision = m_precision;
      m_s.m_flags = m_flags;
      // Written directly and not through exceptions(), whose check could throw out of a destructor
      // and end the process.
      m_s.m_exceptionMask = m_mask;
    }
    stream_guard(const stream_guard&) = delete;
    stream_guard& operator=(const stream_guard&) = delete;

   private:
    basic_ios& m_s;
    C m_fill;
    long m_width;
    long m_precision;
    fmtflags m_flags;
    iostate m_mask;
  };

 protected:
  // Leaves the buffer and the facets null; a derived class must call init before the stream is
  // used.
  basic_ios() noexcept : ios_base() {}

  // The casts rely on each id being registered for exactly that facet type. Code that uses a
  // cached pointer tests it for null first.
  void cache_locale_(const locale& loc) noexcept {
    m_ctype = static_cast<const ctype_type*>(loc.getFacet_(ctype_type::id));
    m_numPut = static_cast<const num_put_type*>(loc.getFacet_(num_put_type::id));
    m_numGet = static_cast<const num_get_type*>(loc.getFacet_(num_get_type::id));
  }
  // Badbit, and the failure when the mask says so.
  void words_failed_(const char* text) override {
    // Reached from grow_words_ in place of the base version. If the mask lacks badbit it returns,
    // and grow_words_ goes on to hand out the spare slot.
    m_state |= badbit;
    if ((m_exceptionMask & badbit) != 0) throwIOSFailure(__FILE__, __LINE__, text);
  }
  const ctype_type& require_ctype_() const {
    if (m_ctype == nullptr) throwNullFacetPointer(__FILE__, __LINE__);
    return *m_ctype;
  }
  void decide_fill_() {
    if (m_fillSet) return;
    m_fill = require_ctype_().widen(' ');
    m_fillSet = true;
  }

  ostream_type* m_tie = nullptr;
  C m_fill = C();
  bool m_fillSet = false;
  streambuf_type* m_buffer = nullptr;
  const ctype_type* m_ctype = nullptr;
  const num_put_type* m_numPut = nullptr;
  const num_get_type* m_numGet = nullptr;
};

// Copies format, words, tie, locale and mask, but neither the buffer nor the error state. The mask
// comes first, so if the current state meets it, the failure leaves everything else as it was.
template <class C, class Traits>
basic_ios<C, Traits>& basic_ios<C, Traits>::copyfmt(const basic_ios& other) {
  if (&other == this) return *this;
  exceptions(other.m_exceptionMask);
  PIWords* heap = nullptr;
  if (other.m_wordCount > 8) {
    // The new array is obtained before the old one is freed; a failed allocation therefore leaves
    // the present words intact.
    WordAllocator words(other.m_wordCount);
    heap = words.release();
  }
  deallocate_words_();
  if (heap != nullptr) {
    m_words = heap;
  } else {
    m_words = m_localWords;
  }
  // Eight or fewer words go into the built-in array, 12 into the heap array of 12 made above.
  for (int i = 0; i < other.m_wordCount; ++i) m_words[i] = other.m_words[i];
  m_wordCount = other.m_wordCount < 8 ? 8 : other.m_wordCount;
  m_flags = other.m_flags;
  m_width = other.m_width;
  m_precision = other.m_precision;
  m_tie = other.m_tie;
  m_fill = other.m_fill;
  m_fillSet = other.m_fillSet;
  m_locale = other.m_locale;
  cache_locale_(m_locale);
  return *this;
}

// Exchanges everything but the buffer, the error state and the spare slot, so each stream keeps
// its own characters and condition.
template <class C, class Traits>
void basic_ios<C, Traits>::swap_(basic_ios& o) noexcept {
  if (&o == this) return;
  std::swap(m_locale, o.m_locale);
  // Both answers are taken before any pointer changes, since the test compares m_words with the
  // object's own array.
  bool mineHeap = words_on_heap_();
  bool theirsHeap = o.words_on_heap_();
  for (int i = 0; i < 8; ++i) std::swap(m_localWords[i], o.m_localWords[i]);
  PIWords* mine = m_words;
  // Heap arrays change owner by pointer, but built-in words were swapped by value, so a stream
  // must never point into the other's array. If only this one has a heap array of 12, o receives
  // it and this returns to its own m_localWords.
  m_words = theirsHeap ? o.m_words : m_localWords;
  o.m_words = mineHeap ? mine : o.m_localWords;
  std::swap(m_wordCount, o.m_wordCount);
  std::swap(m_precision, o.m_precision);
  std::swap(m_width, o.m_width);
  std::swap(m_flags, o.m_flags);
  std::swap(m_exceptionMask, o.m_exceptionMask);
  std::swap(m_tie, o.m_tie);
  std::swap(m_fill, o.m_fill);
  std::swap(m_fillSet, o.m_fillSet);
  std::swap(m_ctype, o.m_ctype);
  std::swap(m_numPut, o.m_numPut);
  std::swap(m_numGet, o.m_numGet);
}

using ios = basic_ios<char, char_traits<char>>;
using wios = basic_ios<wchar_t, char_traits<wchar_t>>;

}  // namespace mion
