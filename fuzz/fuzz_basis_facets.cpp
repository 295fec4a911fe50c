// Arbitrary text through the number, money and time input facets, and values
// taken from the same bytes through the money and time output facets, for both
// character types. The input is: one byte of parameters (number base,
// boolalpha, punctuation, showbase, adjustment), one byte of settings (money
// width, more punctuation, codes above a byte for the wide readers, small or
// any-int fields of the broken-down time), then the text; a zero byte in it
// splits off a second text (the time pattern). Every reader
// gets the text in a buffer of exactly its size, so the address sanitizer sees
// any read past it. Exceptions of the mion tree are results here and are
// marked as looked at; anything else escaping, a sanitizer report or a failed
// check is a finding.

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/locale/monetary.hpp"
#include "mio/base/impl/locale/money_get.hpp"
#include "mio/base/impl/locale/money_put.hpp"
#include "mio/base/impl/locale/num_get.hpp"
#include "mio/base/impl/locale/num_put.hpp"
#include "mio/base/impl/locale/time_get.hpp"
#include "mio/base/impl/locale/time_put.hpp"
#include "mio/base/impl/sstream.hpp"
#include "mio/base/impl/streambuf.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace {

using mion::ios_base;
using State = mion::impl::IosIostate;

constexpr State kEof = ios_base::eofbit;
constexpr State kFail = ios_base::failbit;

void check(bool ok, int line = __builtin_LINE()) {
  if (!ok) {
    std::fprintf(stderr, "check failed at line %d\n", line);
    std::abort();
  }
}

mion::allocator& heap() { return mion::impl::getMallocAllocator(); }

// Runs f; an exception of the mion tree is an expected answer.
template <class F>
bool attempt(F f) {
  try {
    f();
    return true;
  } catch (const mion::exception& e) {
    e.dump();
    return false;
  }
}

template <class C>
using Traits = mion::char_traits<C>;
template <class C>
using InIt = mion::istreambuf_iterator<C, Traits<C>>;
template <class C>
using OutIt = mion::ostreambuf_iterator<C, Traits<C>>;
template <class C>
using Str = mion::basic_string<C, Traits<C>>;

// A character's code, never negative.
unsigned long code(char c) { return static_cast<unsigned char>(c); }
unsigned long code(wchar_t c) { return static_cast<unsigned long>(static_cast<std::uint32_t>(c)); }

// Exactly n characters widened from the bytes (by their unsigned value), in a
// heap block of that size.
template <class C>
class ExactIn : public mion::basic_streambuf<C, Traits<C>> {
 public:
  // With high, a byte 0xF0-0xFF followed by b stands for one wide code b
  // raised by 0x100-0x800 or 0x10000-0x80000: codes that equal a digit, sign
  // or letter in their low bits only.
  ExactIn(const unsigned char* text, std::size_t n, bool high = false) : chars_(new C[n == 0 ? 1 : n]), n_(0) {
    for (std::size_t i = 0; i < n; ++i) {
      unsigned long c = text[i];
      if constexpr (sizeof(C) > 1) {
        if (high && c >= 0xF0 && i + 1 < n) {
          const unsigned shift = (c & 8) != 0 ? 16 : 8;
          c = text[++i] | (((c & 7) + 1) << shift);
        }
      }
      chars_[n_++] = static_cast<C>(c);
    }
    this->setg(chars_.get(), chars_.get(), chars_.get() + n_);
  }
  InIt<C> begin() { return InIt<C>(this); }
  static InIt<C> end() { return InIt<C>(); }
  std::size_t consumed() const { return static_cast<std::size_t>(this->gptr() - this->eback()); }
  std::size_t size() const { return n_; }

 private:
  std::unique_ptr<C[]> chars_;
  std::size_t n_;
};

// Collects what is written, narrowed (every character must fit a byte).
template <class C>
class Collect : public mion::basic_streambuf<C, Traits<C>> {
 public:
  using int_type = typename Traits<C>::int_type;
  OutIt<C> it() { return OutIt<C>(this); }
  std::string text;

 protected:
  int_type overflow(int_type c) override {
    if (c == Traits<C>::eof()) {
      return Traits<C>::not_eof(c);
    }
    const C ch = Traits<C>::to_char_type(c);
    check(code(ch) <= 0xFF);
    text.push_back(static_cast<char>(ch));
    return c;
  }
};

// The characters as bytes; a code above a byte as "\u{hex}".
template <class C>
std::string narrow(const Str<C>& s) {
  std::string out;
  for (C c : s) {
    if (code(c) <= 0xFF) {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "\\u{%lx}", code(c));
      out += buf;
    }
  }
  return out;
}

// Whether wide readers see codes above a byte (set per input).
bool highCodes = false;

// Reading back what a facet wrote: its bytes as they are.
struct ByteText {
  ByteText() : saved(highCodes) { highCodes = false; }
  ~ByteText() { highCodes = saved; }
  ByteText(const ByteText&) = delete;
  ByteText& operator=(const ByteText&) = delete;
  bool saved;
};

// What one reading did: the state, how much it took, and a value as text.
struct Outcome {
  State state = 0;
  std::size_t consumed = 0;
  std::string value;
  bool operator==(const Outcome& o) const { return state == o.state && consumed == o.consumed && value == o.value; }
};

// A reader sets eofbit only where it stopped at the end of the text.
template <class C>
void checkEofSet(State err, const ExactIn<C>& b) {
  if ((err & kEof) != 0) {
    check(b.consumed() == b.size());
  }
}

// Where a reader must also set it whenever it stopped at the end.
template <class C>
void checkEofExact(State err, const ExactIn<C>& b) {
  check(((err & kEof) != 0) == (b.consumed() == b.size()));
}

bool ascii(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x80) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- numbers

template <class C>
struct NumOf;
template <>
struct NumOf<char> {
  using get = mion::num_get_char;
  using put = mion::num_put_char;
};
template <>
struct NumOf<wchar_t> {
  using get = mion::num_get_wchar;
  using put = mion::num_put_wchar;
};

template <class V>
std::string show(const V& v) {
  if constexpr (std::is_floating_point_v<V>) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", static_cast<double>(v));
    return buf;
  } else if constexpr (std::is_pointer_v<V>) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(v));
  } else {
    return std::to_string(v);
  }
}

template <class C, class V>
Outcome readNumber(const unsigned char* text, std::size_t n, ios_base& s, V& v) {
  ExactIn<C> b(text, n, highCodes);
  State err = 0;
  mion::use_facet<typename NumOf<C>::get>(s.getloc()).get(b.begin(), b.end(), s, err, v);
  checkEofExact(err, b);
  check((err & ~(kEof | kFail)) == 0);
  return Outcome{err, b.consumed(), show(v)};
}

template <class C, class V>
Outcome number(const unsigned char* text, std::size_t n, ios_base& s, V start) {
  V v = start;
  Outcome o;
  attempt([&] { o = readNumber<C>(text, n, s, v); });
  return o;
}

// A decimal long read back from what the output facet writes of it.
template <class C>
void longRoundTrip(const unsigned char* text, std::size_t n, ios_base& s) {
  long v = 0;
  Outcome o = readNumber<C>(text, n, s, v);
  if ((o.state & kFail) != 0) {
    return;
  }
  Collect<C> out;
  const long width = s.width(0);
  mion::use_facet<typename NumOf<C>::put>(s.getloc()).put(out.it(), s, C(' '), v);
  s.width(width);
  long back = ~v;
  const ByteText bytes;
  const Outcome again =
      readNumber<C>(reinterpret_cast<const unsigned char*>(out.text.data()), out.text.size(), s, back);
  check((again.state & kFail) == 0 && back == v && again.consumed == out.text.size());
}

// Decimal integers and floating-point numbers that were read agree with the C
// library on the characters taken.
void reference(const unsigned char* text, std::size_t n, ios_base::fmtflags f, ios_base& s) {
  auto taken = [&](std::size_t consumed) { return std::string(reinterpret_cast<const char*>(text), consumed); };
  if ((f & ios_base::basefield) == ios_base::dec) {
    long l = 0;
    Outcome o = readNumber<char>(text, n, s, l);
    if ((o.state & kFail) == 0) {
      check(std::strtol(taken(o.consumed).c_str(), nullptr, 10) == l);
    }
    unsigned long u = 0;
    o = readNumber<char>(text, n, s, u);
    if ((o.state & kFail) == 0) {
      check(std::strtoul(taken(o.consumed).c_str(), nullptr, 10) == u);
    }
    long long ll = 0;
    o = readNumber<char>(text, n, s, ll);
    if ((o.state & kFail) == 0) {
      check(std::strtoll(taken(o.consumed).c_str(), nullptr, 10) == ll);
    }
  }
  double d = 0;
  const Outcome o = readNumber<char>(text, n, s, d);
  if ((o.state & kFail) == 0) {
    const std::string t = taken(o.consumed);
    char* end = nullptr;
    const double expected = std::strtod(t.c_str(), &end);
    check(*end == '\0');  // the taken text is a whole number
    const double magnitude = std::fabs(expected);
    if (magnitude == 0.0) {
      check(d == 0.0);
    } else if (magnitude >= 1e-300 && magnitude <= 1e300) {
      check(std::fabs(d - expected) <= 1e-9 * magnitude);
    }
  }
}

void numbers(const unsigned char* text, std::size_t n, unsigned param, ios_base& s) {
  const ios_base::fmtflags bases[] = {ios_base::dec, ios_base::hex, ios_base::oct, 0};
  ios_base::fmtflags f = bases[param & 3];
  if ((param & 4) != 0) {
    f |= ios_base::boolalpha;
  }
  s.flags(f);
  const bool compare = !highCodes && ascii(text, n);
  auto both = [&](auto start) {
    const Outcome narrowRead = number<char>(text, n, s, start);
    const Outcome wideRead = number<wchar_t>(text, n, s, start);
    if (compare) {
      check(narrowRead == wideRead);
    }
  };
  both(static_cast<long>(-7));
  both(static_cast<unsigned long>(7));
  both(static_cast<long long>(-7));
  both(-7.5);
  attempt([&] { reference(text, n, f, s); });
  both(false);
  both(static_cast<void*>(nullptr));
  if ((f & ios_base::basefield) == ios_base::dec) {
    attempt([&] { longRoundTrip<char>(text, n, s); });
    attempt([&] { longRoundTrip<wchar_t>(text, n, s); });
  }
}

// ---------------------------------------------------------------- money

struct Punct {
  char decimalPoint;
  char thousandsSep;
  std::string_view grouping;
  const char* symbol;
  const char* positiveSign;
  const char* negativeSign;
  int fracDigits;
  mion::money_base::pattern format;
  // False where what is written may honestly read back otherwise: the
  // symbol equals a sign, or the separator equals the decimal point.
  bool roundTrip;
};

template <class C, bool Intl>
class FuzzPunct : public mion::moneypunct<C, Intl> {
 public:
  using string_type = typename mion::moneypunct<C, Intl>::string_type;
  explicit FuzzPunct(const Punct& p) : p_(p) {
    this->posFormat = p.format;
    this->negFormat = p.format;
  }

 protected:
  C do_decimal_point() const override { return static_cast<C>(p_.decimalPoint); }
  C do_thousands_sep() const override { return static_cast<C>(p_.thousandsSep); }
  void do_grouping(mion::string& out) const override { out.assign(p_.grouping.data(), p_.grouping.size()); }
  void do_curr_symbol(string_type& out) const override { assign(out, p_.symbol); }
  void do_positive_sign(string_type& out) const override { assign(out, p_.positiveSign); }
  void do_negative_sign(string_type& out) const override { assign(out, p_.negativeSign); }
  int do_frac_digits() const override { return p_.fracDigits; }

 private:
  static void assign(string_type& out, const char* s) {
    out.clear();
    for (; *s != '\0'; ++s) {
      out.push_back(static_cast<C>(static_cast<unsigned char>(*s)));
    }
  }
  Punct p_;
};

using mion::money_base;

constexpr money_base::part kSymbol = money_base::symbol;
constexpr money_base::part kSign = money_base::sign;
constexpr money_base::part kNone = money_base::none;
constexpr money_base::part kSpace = money_base::space;
constexpr money_base::part kValue = money_base::value;

// Punctuation 1 to 7, local and international (0 is the classic locale's):
// grouping ends (0, CHAR_MAX, 255), a negative and a large fraction count,
// signs of two characters, every field order.
const Punct kPunct[7][2] = {
    {{'.', ',', "\3", "$", "", "-", 2, {{kSymbol, kSign, kNone, kValue}}, true},
     {'.', ',', "\3", "USD ", "", "-", 2, {{kSymbol, kSign, kNone, kValue}}, true}},
    {{',', '.', "\1\2", "EUR", "", "()", 3, {{kSign, kValue, kSpace, kSymbol}}, true},
     {'.', '\'', "\2", "CHF", "+", "--", 1, {{kSymbol, kSpace, kSign, kValue}}, true}},
    {{'.', ' ', "", "", "+", "-", 0, {{kValue, kNone, kSign, kSymbol}}, true},
     {':', ',', "\3\1", "XX", "", "-", 4, {{kSign, kSymbol, kValue, kNone}}, true}},
    {{'.', ',', "\x7f", "-", "", "-", -1, {{kSign, kSymbol, kValue, kNone}}, false},
     {'.', ',', "\x7f\x01", "-", "", "-", -3, {{kSymbol, kSign, kValue, kNone}}, false}},
    {{',', '.', std::string_view("\0\2", 2), "kr", "", "-", 20, {{kSymbol, kNone, kSign, kValue}}, true},
     {',', '.', "\x80\x01", "SEK", "", "-", 2, {{kSymbol, kNone, kSign, kValue}}, true}},
    {{'.', '.', "\1", "$", "", "-", 2, {{kSymbol, kSign, kNone, kValue}}, false},
     {'.', ',', "\1", "$", "", "-", 2, {{kSymbol, kSign, kNone, kValue}}, true}},
    {{'.', ',', "\xff\x01", "", "+", "-+", 0, {{kValue, kSpace, kSymbol, kSign}}, true},
     {'.', ',', "\x03\xff", "", "+", "-+", 9, {{kValue, kSpace, kSymbol, kSign}}, true}},
};

// The classic locale (0), or one with punctuation 1 to 7. Made once and kept
// for the process.
const mion::locale& moneyLocale(unsigned which) {
  static const mion::locale* made[8] = {};
  if (made[which] != nullptr) {
    return *made[which];
  }
  if (which == 0) {
    made[0] = &mion::locale::classic();
    return *made[0];
  }
  const Punct& p = kPunct[which - 1][0];
  const Punct& i = kPunct[which - 1][1];
  auto* loc = new mion::locale(mion::locale::copyNameLessLocale_(mion::locale::classic().impl_()));
  loc->insertFaset_(new FuzzPunct<char, false>(p), mion::moneypunct<char, false>::id);
  loc->insertFaset_(new FuzzPunct<char, true>(i), mion::moneypunct<char, true>::id);
  loc->insertFaset_(new FuzzPunct<wchar_t, false>(p), mion::moneypunct<wchar_t, false>::id);
  loc->insertFaset_(new FuzzPunct<wchar_t, true>(i), mion::moneypunct<wchar_t, true>::id);
  made[which] = loc;
  return *loc;
}

template <class C>
struct MoneyOf;
template <>
struct MoneyOf<char> {
  using get = mion::money_get_char;
  using put = mion::money_put_char;
};
template <>
struct MoneyOf<wchar_t> {
  using get = mion::money_get_wchar;
  using put = mion::money_put_wchar;
};

template <class C>
Outcome readMoney(const unsigned char* text, std::size_t n, bool intl, ios_base& s, Str<C>& digits) {
  ExactIn<C> b(text, n, highCodes);
  State err = 0;
  mion::use_facet<typename MoneyOf<C>::get>(s.getloc()).get(b.begin(), b.end(), intl, s, err, digits);
  checkEofSet(err, b);
  if ((err & kFail) == 0 && n != 0) {
    checkEofExact(err, b);
  }
  return Outcome{err, b.consumed(), narrow(digits)};
}

template <class C>
Outcome readMoney(const unsigned char* text, std::size_t n, bool intl, ios_base& s, long double& v) {
  ExactIn<C> b(text, n, highCodes);
  State err = 0;
  mion::use_facet<typename MoneyOf<C>::get>(s.getloc()).get(b.begin(), b.end(), intl, s, err, v);
  checkEofSet(err, b);
  if ((err & kFail) == 0 && n != 0) {
    checkEofExact(err, b);
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return Outcome{err, b.consumed(), buf};
}

template <class C, class V>
std::string writeMoney(bool intl, ios_base& s, long width, const V& v) {
  Collect<C> out;
  s.width(width);
  const OutIt<C> end = mion::use_facet<typename MoneyOf<C>::put>(s.getloc()).put(out.it(), intl, s, C('*'), v);
  s.width(0);
  check(!end.failed());
  return out.text;
}

// A digit string as a number: sign, then the digits without leading zeros.
std::string amount(const std::string& digits) {
  std::size_t i = 0;
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) {
    ++i;
  }
  while (i < digits.size() && digits[i] == '0') {
    ++i;
  }
  const std::string rest = digits.substr(i);
  return rest.empty() ? "0" : (negative ? "-" : "") + rest;
}

template <class C>
void moneyOne(const unsigned char* text, std::size_t n, bool intl, const Punct* punct, ios_base& s, long width,
              Outcome& asDigits, Outcome& asValue) {
  Str<C> digits(heap());
  asDigits = readMoney<C>(text, n, intl, s, digits);
  long double v = -7.0L;
  asValue = readMoney<C>(text, n, intl, s, v);
  // Both forms read the same text the same way.
  check(asValue.consumed == asDigits.consumed);
  if ((asDigits.state & kFail) != 0) {
    check(digits.size() == 0);  // left as it was (empty)
    return;
  }
  if (n == 0) {
    // Nothing to read: the end alone, the digits untouched.
    check(asDigits.state == kEof && digits.size() == 0 && asValue.state == kEof && v == -7.0L);
    return;
  }
  // Written and read again, the digits keep their amount, and the whole of
  // what was written is read.
  const std::string plain = writeMoney<C>(intl, s, 0, digits);
  check(!plain.empty());
  Str<C> back(heap());
  const ByteText bytes;
  const Outcome again = readMoney<C>(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), intl, s, back);
  // More than 127 separators in the integer part may fail on reading (the
  // group record is bounded); such amounts are not compared.
  const bool grouped = punct != nullptr && !punct->grouping.empty();
  const bool comparable = punct == nullptr || punct->roundTrip;
  if (comparable && (!grouped || asDigits.value.size() < 128)) {
    check((again.state & kFail) == 0 && again.consumed == plain.size());
    check(amount(again.value) == amount(asDigits.value));
  }
  // A width only adds fill up to it.
  const std::string padded = writeMoney<C>(intl, s, width, digits);
  check(padded.size() ==
        (plain.size() < static_cast<std::size_t>(width) ? static_cast<std::size_t>(width) : plain.size()));
  // The value form: the same amount when it fits a long double.
  if (comparable && (asValue.state & kFail) == 0 && v != -7.0L) {
    check(std::isfinite(v));
    const std::string written = writeMoney<C>(intl, s, 0, v);
    long double w = -7.0L;
    const Outcome valueAgain =
        readMoney<C>(reinterpret_cast<const unsigned char*>(written.data()), written.size(), intl, s, w);
    check((valueAgain.state & kFail) == 0 && valueAgain.consumed == written.size());
    check(w == v || (w == 0 && v == 0));
  }
}

void money(const unsigned char* text, std::size_t n, unsigned param, unsigned settings, ios_base& s) {
  const unsigned config = ((param >> 3) & 3) + ((settings & 0x20) != 0 ? 4 : 0);
  s.imbue(moneyLocale(config));
  const ios_base::fmtflags adjust[] = {0, ios_base::left, ios_base::internal, ios_base::right};
  s.flags(((param & 0x20) != 0 ? ios_base::showbase : 0) | adjust[(param >> 6) & 3]);
  const long width = settings & 0x1F;
  const bool compare = !highCodes && ascii(text, n);
  for (bool intl : {false, true}) {
    const Punct* punct = config == 0 ? nullptr : &kPunct[config - 1][intl ? 1 : 0];
    Outcome narrowDigits;
    Outcome narrowValue;
    Outcome wideDigits;
    Outcome wideValue;
    const bool a = attempt([&] { moneyOne<char>(text, n, intl, punct, s, width, narrowDigits, narrowValue); });
    const bool b = attempt([&] { moneyOne<wchar_t>(text, n, intl, punct, s, width, wideDigits, wideValue); });
    if (compare && a && b) {
      check(narrowDigits == wideDigits);
      check(narrowValue == wideValue);
    }
    // Any long double from the bytes, infinities and not-a-numbers too,
    // is written without fault.
    long double raw = 0;
    std::memcpy(&raw, text, n < 10 ? n : 10);
    attempt([&] { writeMoney<char>(intl, s, width, raw); });
    attempt([&] { writeMoney<wchar_t>(intl, s, width, raw); });
  }
  s.imbue(mion::locale::classic());
  s.flags(0);
}

// ---------------------------------------------------------------- time

template <class C>
struct TimeOf;
template <>
struct TimeOf<char> {
  using get = mion::time_get_char;
  using put = mion::time_put_char;
};
template <>
struct TimeOf<wchar_t> {
  using get = mion::time_get_wchar;
  using put = mion::time_put_wchar;
};

std::string showTm(const tm& t) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d %d %d %d", t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon,
                t.tm_year, t.tm_wday, t.tm_yday);
  return buf;
}

enum TimeOp { kTime, kDate, kWeekday, kMonth, kYear, kPattern };

template <class C>
Outcome readTime(TimeOp op, const unsigned char* text, std::size_t n, const char* pattern, std::size_t patternLength,
                 ios_base& s, tm& t) {
  ExactIn<C> b(text, n, highCodes);
  State err = 0;
  const auto& g = mion::use_facet<typename TimeOf<C>::get>(s.getloc());
  InIt<C> in = b.begin();
  InIt<C> end = b.end();
  switch (op) {
    case kTime:
      g.get_time(in, end, s, err, &t);
      break;
    case kDate:
      g.get_date(in, end, s, err, &t);
      break;
    case kWeekday:
      g.get_weekday(in, end, s, err, &t);
      break;
    case kMonth:
      g.get_monthname(in, end, s, err, &t);
      break;
    case kYear:
      g.get_year(in, end, s, err, &t);
      break;
    case kPattern: {
      const char* stop = mion::impl::getFormattedTime(heap(), in, end, pattern, pattern + patternLength,
                                                      static_cast<const C*>(nullptr), g.timeInfo(), s, err, &t);
      check(stop >= pattern && stop <= pattern + patternLength);
      err |= stop == pattern + patternLength ? 0 : kFail;
      break;
    }
  }
  checkEofSet(err, b);
  check((err & ~(kEof | kFail)) == 0);
  const bool failed = (err & kFail) != 0;
  switch (op) {
    case kTime:
    case kYear:
      checkEofExact(err, b);
      break;
    case kDate:
    case kWeekday:
    case kMonth:
      // Success is goodbit alone, even at the end.
      if (failed) {
        checkEofExact(err, b);
      } else {
        check(err == 0);
      }
      break;
    case kPattern:
      break;
  }
  return Outcome{err, b.consumed(), showTm(t)};
}

// The plain decimal conversions computed in long arithmetic; empty for the
// other letters.
std::string plainExpected(char letter, const tm& t) {
  const long year = static_cast<long>(t.tm_year) + 1900;
  const long wday = t.tm_wday;
  const long yday = t.tm_yday;
  switch (letter) {
    case 'Y':
      return std::to_string(year);
    case 'y':
      return std::to_string(year % 100);
    case 'j':
      return std::to_string(yday + 1);
    case 'w':
      return std::to_string(wday);
    case 'u':
      return std::to_string((wday + 6) % 7 + 1);
    case 'U':
      return std::to_string((yday + 7 - wday) / 7);
    case 'W':
      return std::to_string((yday + 7 - (wday + 6) % 7) / 7);
    default:
      return std::string();
  }
}

// One conversion (or literal) at a time, as a caller of the facet does.
template <class C>
std::string writeTime(const char* pattern, std::size_t n, ios_base& s, const tm& t) {
  const auto& p = mion::use_facet<typename TimeOf<C>::put>(s.getloc());
  Collect<C> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (pattern[i] != '%') {
      out.text.push_back(pattern[i]);
      continue;
    }
    char modifier = 0;
    if (i + 1 < n && pattern[i + 1] == '#') {
      modifier = '#';
      ++i;
    }
    if (++i >= n) {
      break;
    }
    const char letter = pattern[i];
    const std::size_t before = out.text.size();
    const OutIt<C> end = p.put(out.it(), s, C(' '), &t, letter, modifier);
    check(!end.failed());
    const std::size_t written = out.text.size() - before;
    check(written <= 400);
    // Two-digit fields stay two characters whatever the value.
    if (letter != '\0' && std::strchr("dHImMSCekl", letter) != nullptr) {
      check(written <= 2);
    }
    const std::string expected = plainExpected(letter, t);
    if (!expected.empty()) {
      check(out.text.compare(before, std::string::npos, expected) == 0);
    }
  }
  return out.text;
}

int field(const unsigned char* bytes, std::size_t n, std::size_t i, bool wide) {
  if (wide) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t at = 4 * i + k;
      v |= static_cast<std::uint32_t>(at < n ? bytes[at] : 0) << (8 * k);
    }
    return static_cast<int>(v);
  }
  return i < n ? static_cast<signed char>(bytes[i]) : 0;
}

void times(const unsigned char* text, std::size_t n, const char* pattern, std::size_t patternLength, unsigned settings,
           ios_base& s) {
  // A broken-down time from the text's bytes: small signed values, or any int.
  const bool wide = (settings & 0x80) != 0;
  tm start;
  std::memset(&start, 0, sizeof start);
  start.tm_sec = field(text, n, 0, wide);
  start.tm_min = field(text, n, 1, wide);
  start.tm_hour = field(text, n, 2, wide);
  start.tm_mday = field(text, n, 3, wide);
  start.tm_mon = field(text, n, 4, wide);
  start.tm_year = field(text, n, 5, wide);
  start.tm_wday = field(text, n, 6, wide);
  start.tm_yday = field(text, n, 7, wide);
  start.tm_isdst = -1;

  const bool compare = !highCodes && ascii(text, n);
  for (TimeOp op : {kTime, kDate, kWeekday, kMonth, kYear, kPattern}) {
    tm narrowTm = start;
    tm wideTm = start;
    Outcome a;
    Outcome b;
    const bool ra = attempt([&] { a = readTime<char>(op, text, n, pattern, patternLength, s, narrowTm); });
    const bool rb = attempt([&] { b = readTime<wchar_t>(op, text, n, pattern, patternLength, s, wideTm); });
    if (compare && ra && rb) {
      check(a == b);
    }
    if (!ra || (a.state & kFail) != 0) {
      continue;
    }
    switch (op) {
      case kDate:
        check(narrowTm.tm_mday >= 1 && narrowTm.tm_mday <= 31 && narrowTm.tm_mon >= 0 && narrowTm.tm_mon <= 11);
        break;
      case kWeekday: {
        check(narrowTm.tm_wday >= 0 && narrowTm.tm_wday <= 6);
        // The full name written reads back as the same day.
        const std::string name = writeTime<char>("%A", 2, s, narrowTm);
        const ByteText bytes;
        tm back = start;
        const Outcome o = readTime<char>(kWeekday, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                                         nullptr, 0, s, back);
        check((o.state & kFail) == 0 && back.tm_wday == narrowTm.tm_wday && o.consumed == name.size());
        break;
      }
      case kMonth: {
        check(narrowTm.tm_mon >= 0 && narrowTm.tm_mon <= 11);
        const std::string name = writeTime<char>("%B", 2, s, narrowTm);
        const ByteText bytes;
        tm back = start;
        const Outcome o = readTime<char>(kMonth, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                                         nullptr, 0, s, back);
        check((o.state & kFail) == 0 && back.tm_mon == narrowTm.tm_mon && o.consumed == name.size());
        break;
      }
      default:
        break;
    }
  }

  // Output: the pattern of the second text with the time from the bytes,
  // the same for both character types.
  std::string narrowText;
  std::string wideText;
  const bool wa = attempt([&] { narrowText = writeTime<char>(pattern, patternLength, s, start); });
  const bool wb = attempt([&] { wideText = writeTime<wchar_t>(pattern, patternLength, s, start); });
  if (wa && wb) {
    check(narrowText == wideText);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > 8192) {
    return 0;
  }
  const unsigned param = data[0];
  const unsigned settings = data[1];
  const unsigned char* text = data + 2;
  const std::size_t total = size - 2;
  const auto* zero = static_cast<const unsigned char*>(std::memchr(text, 0, total));
  const std::size_t n = zero != nullptr ? static_cast<std::size_t>(zero - text) : total;
  // The pattern in a block of exactly its size.
  const std::size_t patternLength = zero != nullptr ? total - n - 1 : 0;
  std::unique_ptr<char[]> pattern(new char[patternLength == 0 ? 1 : patternLength]);
  if (patternLength != 0) {
    std::memcpy(pattern.get(), zero + 1, patternLength);
  }

  highCodes = (settings & 0x40) != 0;
  static mion::ostringstream* stream = new mion::ostringstream(heap());
  stream->imbue(mion::locale::classic());
  stream->flags(0);
  stream->width(0);
  numbers(text, n, param, *stream);
  money(text, n, param, settings, *stream);
  stream->flags(0);
  times(text, n, pattern.get(), patternLength, settings, *stream);
  return 0;
}
