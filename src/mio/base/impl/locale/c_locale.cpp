/*
 * Supplies a C-style locale interface that supports a single locale, the classic "C" one. Creation
 * checks the name and returns a non-null marker rather than an object, so the other functions
 * ignore their locale argument, the destroy functions have nothing to release, and names and texts
 * come from static constants. The state that changes is the narrow classification table, which
 * MioLocale_init() fills and which reads as "no class" for each character until then. Narrow and
 * wide classification, conversion, collation and formatting queries work independently of each
 * other, apart from shared helpers and mask bits.
 */
#include "mio/base/impl/locale/c_locale.hpp"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <cwctype>

namespace {

// Marker object of a successful creation; never read through.
template <class T>
T* marker() noexcept {
  // The value 1 merely differs from null, which is how callers tell success from failure. No
  // object exists at that address, so code added here must not dereference a locale pointer.
  return reinterpret_cast<T*>(1);
}

// Matches the exact one-letter name. "C.UTF-8" fails at the second character, and a null name is
// rejected before it is read.
bool isClassic(const char* name) noexcept { return name != nullptr && name[0] == 'C' && name[1] == '\0'; }

// Common body of the creation functions. On failure it returns null and stores the error code if
// the caller passed a place for it; on success *err is left untouched, so callers should test the
// pointer and not the code.
template <class T>
T* create(const char* name, int* err) noexcept {
  if (isClassic(name)) return marker<T>();
  if (err != nullptr) *err = MIOLOC_NO_PLATFORM_SUPPORT;
  return nullptr;
}

// Turns a requested name into one that create() accepts. Unlike create(), it also takes an empty
// name and maps it to "C"; null and other names fail with the same error code. The result is a
// static string and does not point into the argument.
const char* extract(const char* name, int* err) noexcept {
  if (name != nullptr && (name[0] == '\0' || isClassic(name))) return "C";
  if (err != nullptr) *err = MIOLOC_NO_PLATFORM_SUPPORT;
  return nullptr;
}

// Mask bits of the classification classes.
enum : unsigned short {
  // Each class has its own bit so that they can be combined: in the table '7' is kPrint + kDigit +
  // kXdigit = 2 + 64 + 256 = 322.
  kSpace = 1,
  kPrint = 2,
  kCntrl = 4,
  kUpper = 8,
  kLower = 16,
  kAlpha = 32,
  kDigit = 64,
  kPunct = 128,
  kXdigit = 256
};

// Indexed by byte value 0 to 255 and shared by every ctype locale. Static storage makes it zero
// before initialisation.
unsigned short ctable[256];

// Name tables are indexed from zero: January is 0 and December 11, Sunday is 0 and Saturday 6. The
// narrow and wide versions must keep the same order.
const char* const fullMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
const char* const abbrevMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const fullDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", nullptr};
const char* const abbrevDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", nullptr};
const wchar_t* const wFullMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                      L"July",    L"August",   L"September", L"October", L"November", L"December"};
const wchar_t* const wAbbrevMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                        L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};
const wchar_t* const wFullDays[] = {L"Sunday",   L"Monday", L"Tuesday",  L"Wednesday",
                                    L"Thursday", L"Friday", L"Saturday", nullptr};
const wchar_t* const wAbbrevDays[] = {L"Sun", L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", nullptr};

// Class query of one wide code: the platform's classification.
bool wideIs(std::wint_t c, unsigned short cls) noexcept {
  // Expects exactly one class bit, not a combination. A combined mask, or the digit classes that
  // MioWLocale_ctype handles itself, would end in the default and give false.
  switch (cls) {
    case kSpace:
      return std::iswspace(c) != 0;
    case kPrint:
      return std::iswprint(c) != 0;
    case kCntrl:
      return std::iswcntrl(c) != 0;
    case kUpper:
      return std::iswupper(c) != 0;
    case kLower:
      return std::iswlower(c) != 0;
    case kAlpha:
      return std::iswalpha(c) != 0;
    case kPunct:
      return std::iswpunct(c) != 0;
    default:
      return false;
  }
}

// Orders two counted strings by code value and returns -1, 0 or 1. The inputs need no terminator:
// pieces of up to 63 characters are copied into local buffers and terminated there. A string of
// 100 characters is handled as 63 and then 37.
template <class C>
int chunkedCompare(const C* s1, std::size_t n1, const C* s2, std::size_t n2) noexcept {
  C b1[64];
  C b2[64];
  // Runs until both inputs are used up. Once one is exhausted, its piece is just the terminator,
  // so any non-zero character left in the other makes the exhausted one the lesser.
  while (n1 > 0 || n2 > 0) {
    std::size_t c1 = n1 < 63 ? n1 : 63;
    std::size_t c2 = n2 < 63 ? n2 : 63;
    for (std::size_t i = 0; i < c1; ++i) b1[i] = s1[i];
    for (std::size_t i = 0; i < c2; ++i) b2[i] = s2[i];
    // The terminator bounds the scan below, at index 63 at the latest, and orders a prefix first:
    // for "ab" and "abc" the third step compares 0 with 'c' and gives -1.
    b1[c1] = 0;
    b2[c2] = 0;
    int r = 0;
    for (std::size_t i = 0;; ++i) {
      if (b1[i] != b2[i]) {
        // Plain char may be signed. Comparing as unsigned puts byte 0xE9 (233) after 'z' (122)
        // instead of before it. Wide characters are compared as they are.
        if constexpr (sizeof(C) == 1)
          r = static_cast<unsigned char>(b1[i]) < static_cast<unsigned char>(b2[i]) ? -1 : 1;
        else
          r = b1[i] < b2[i] ? -1 : 1;
        break;
      }
      if (b1[i] == 0) break;
    }
    if (r != 0) return r;
    // Reached just when the pieces compared equal; the first difference decides the result and
    // later pieces are not looked at.
    s1 += c1;
    n1 -= c1;
    s2 += c2;
    n2 -= c2;
  }
  return 0;
}

// Produces a collation key. Since ordering here is by code value, the key is the text itself, cut
// or zero-padded to fill the destination.
template <class C>
std::size_t boundedTransform(C* dst, std::size_t dstSize, const C* src, std::size_t n) noexcept {
  // A null or zero-sized destination is a pure length query; the size check also keeps dstSize - 1
  // from wrapping around.
  if (dst != nullptr && dstSize > 0) {
    std::size_t i = 0;
    // The count is tested before src[i] is read, so the source needs no terminator. One slot stays
    // reserved for the final zero: with dstSize 3 and "abcdef", "ab" and a zero are written.
    for (; i < dstSize - 1 && i < n && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < dstSize - 1; ++i) dst[i] = 0;
    dst[dstSize - 1] = 0;
  }
  // Returns the source length, not the number of characters written. In the case of "abcdef" with
  // dstSize 3 the result is 6, and a result not below dstSize tells the caller that the key was
  // cut.
  return n;
}

}  // namespace

extern "C" {

// Must run before the table is used for classification. It asks the platform's narrow functions
// about the codes 0 to 127 and stores the answers as mask bits.
void MioLocale_init() {
  for (int c = 0; c < 128; ++c) {
    unsigned short m = 0;
    if (std::isalpha(c)) m |= kAlpha;
    if (std::iscntrl(c)) m |= kCntrl;
    if (std::isdigit(c)) m |= kDigit;
    if (std::isprint(c)) m |= kPrint;
    if (std::ispunct(c)) m |= kPunct;
    if (std::isspace(c)) m |= kSpace;
    if (std::isxdigit(c)) m |= kXdigit;
    if (std::isupper(c)) m |= kUpper;
    if (std::islower(c)) m |= kLower;
    // Bits are added to what is there, so a repeated call keeps the earlier ones.
    ctable[c] |= m;
  }
  // Bytes from 128 up belong to no class in the narrow table, whatever the platform would say
  // about them.
  for (int c = 128; c < 256; ++c) ctable[c] = 0;
}

void MioLocale_final() {}

// The creation functions differ in the pointer type they return. The name hint is ignored, and the
// results need no memory, so creation cannot fail for lack of it.
void* MioLocale_create(const char* name, int* err) { return create<void>(name, err); }

MioLocale_ctype* MioLocale_ctype_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_ctype>(name, err);
}
MioLocale_codecvt* MioLocale_codecvt_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_codecvt>(name, err);
}
MioLocale_numeric* MioLocale_numeric_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_numeric>(name, err);
}
MioLocale_time* MioLocale_time_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_time>(name, err);
}
MioLocale_collate* MioLocale_collate_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_collate>(name, err);
}
MioLocale_monetary* MioLocale_monetary_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_monetary>(name, err);
}
MioLocale_messages* MioLocale_messages_create(const char* name, MioLocale_name_hint*, int* err) {
  return create<MioLocale_messages>(name, err);
}

// Nothing to free, as the pointers are markers. Passing one to delete or free would be an error.
void MioLocale_ctype_destroy(MioLocale_ctype*) {}
void MioLocale_codecvt_destroy(MioLocale_codecvt*) {}
void MioLocale_numeric_destroy(MioLocale_numeric*) {}
void MioLocale_time_destroy(MioLocale_time*) {}
void MioLocale_collate_destroy(MioLocale_collate*) {}
void MioLocale_monetary_destroy(MioLocale_monetary*) {}
void MioLocale_messages_destroy(MioLocale_messages*) {}

// The default and name queries return a literal and leave the caller's buffer unwritten. Callers
// must use the returned pointer and must not free it.
const char* MioLocale_ctype_default(char*) { return "C"; }
const char* MioLocale_numeric_default(char*) { return "C"; }
const char* MioLocale_time_default(char*) { return "C"; }
const char* MioLocale_collate_default(char*) { return "C"; }
const char* MioLocale_monetary_default(char*) { return "C"; }
const char* MioLocale_messages_default(char*) { return "C"; }

const char* MioLocale_ctype_name(const MioLocale_ctype*, char*) { return "C"; }
const char* MioLocale_codecvt_name(const MioLocale_codecvt*, char*) { return "C"; }
const char* MioLocale_numeric_name(const MioLocale_numeric*, char*) { return "C"; }
const char* MioLocale_time_name(const MioLocale_time*, char*) { return "C"; }
const char* MioLocale_collate_name(const MioLocale_collate*, char*) { return "C"; }
const char* MioLocale_monetary_name(const MioLocale_monetary*, char*) { return "C"; }
const char* MioLocale_messages_name(const MioLocale_messages*, char*) { return "C"; }

// The buffer and hint are unused here too; the outcome depends on the name alone.
const char* MioLocale_extract_ctype_name(const char* name, char*, MioLocale_name_hint*, int* err) {
  return extract(name, err);
}
const char* MioLocale_extract_numeric_name(const char* name, char*, MioLocale_name_hint*, int* err) {
  return extract(name, err);
}
const char* MioLocale_extract_time_name(const char* name, char*, MioLocale_name_hint*, int* err) {
  return extract(name, err);
}
const char* MioLocale_extract_collate_name(const char* name, char*, MioLocale_name_hint*, int* err) {
  return extract(name, err);
}
const char* MioLocale_extract_monetary_name(const char* name, char*, MioLocale_name_hint*, int* err) {
  return extract(name, err);
}
const char* MioLocale_extract_messages_name(const char* name, char*, MioLocale_name_hint*, int* err) {
  return extract(name, err);
}

MioLocale_name_hint* MioLocale_get_ctype_hint(MioLocale_ctype*) { return nullptr; }
MioLocale_name_hint* MioLocale_get_numeric_hint(MioLocale_numeric*) { return nullptr; }
MioLocale_name_hint* MioLocale_get_time_hint(MioLocale_time*) { return nullptr; }
MioLocale_name_hint* MioLocale_get_collate_hint(MioLocale_collate*) { return nullptr; }
MioLocale_name_hint* MioLocale_get_monetary_hint(MioLocale_monetary*) { return nullptr; }
MioLocale_name_hint* MioLocale_get_messages_hint(MioLocale_messages*) { return nullptr; }

// Hands out the shared table itself, not a copy. Valid indexes are 0 to 255, so a signed char has
// to be converted to unsigned char first.
const unsigned short* MioLocale_ctype_table(MioLocale_ctype*) { return ctable; }

// The platform function is defined for unsigned char values and EOF, here -1 to 255. Other codes
// come back unchanged instead of being passed on, as in the lowercase version.
int MioLocale_toupper(MioLocale_ctype*, int c) { return c >= -1 && c <= 255 ? std::toupper(c) : c; }
int MioLocale_tolower(MioLocale_ctype*, int c) { return c >= -1 && c <= 255 ? std::tolower(c) : c; }

// Returns the subset of the requested classes that c belongs to. For 'a' with kUpper + kAlpha +
// kXdigit (8 + 32 + 256 = 296) the result is kAlpha + kXdigit = 288.
unsigned short MioWLocale_ctype(MioLocale_ctype*, std::wint_t c, unsigned short which) {
  unsigned short r = 0;
  static const unsigned short tableClasses[] = {kSpace, kPrint, kCntrl, kUpper, kLower, kAlpha, kPunct};
  for (unsigned short cls : tableClasses) {
    if ((which & cls) == 0) continue;
    // Codes below 128 go to the narrow functions and the rest to the wide ones. The lambda's
    // default stands for kPunct, the last class in the list; a class added to the list needs its
    // own case here and in wideIs().
    bool in = c < 128 ? [&] {
      int b = static_cast<int>(c);
      switch (cls) {
        case kSpace: return std::isspace(b) != 0;
        case kPrint: return std::isprint(b) != 0;
        case kCntrl: return std::iscntrl(b) != 0;
        case kUpper: return std::isupper(b) != 0;
        case kLower: return std::islower(b) != 0;
        case kAlpha: return std::isalpha(b) != 0;
        default: return std::ispunct(b) != 0;
      }
    }()
                      : wideIs(c, cls);
    if (in) r |= cls;
  }
  // Digits only from the narrow table range; never above 255.
  if ((which & kDigit) != 0 && c < 256 && std::isdigit(static_cast<int>(c))) r |= kDigit;
  // The range test comes first because the narrow function must not be given codes beyond a byte.
  if ((which & kXdigit) != 0 && c < 256 && std::isxdigit(static_cast<int>(c))) r |= kXdigit;
  return r;
}

std::wint_t MioWLocale_toupper(MioLocale_ctype*, std::wint_t c) { return std::towupper(c); }
std::wint_t MioWLocale_tolower(MioLocale_ctype*, std::wint_t c) { return std::towlower(c); }

// One byte is one character in both directions, with no shift state. The conversion functions
// below rely on this and ignore the state argument.
int MioWLocale_mb_cur_max(MioLocale_codecvt*) { return 1; }
int MioWLocale_mb_cur_min(MioLocale_codecvt*) { return 1; }
int MioWLocale_is_stateless(MioLocale_codecvt*) { return 1; }

// Widens one byte. Going through unsigned char keeps 0xE9 at 233 where plain char is signed. The
// length is not consulted, so from must have a readable byte; a zero byte also counts as one
// consumed.
std::size_t MioWLocale_mbtowc(MioLocale_codecvt*, wchar_t* to, const char* from, std::size_t, __mbstate_t*) {
  *to = static_cast<wchar_t>(static_cast<unsigned char>(*from));
  return 1;
}

// A code above 255 has no byte in this locale.
std::size_t MioWLocale_wctomb(MioLocale_codecvt*, char* to, std::size_t, wchar_t c, __mbstate_t*) {
  // The unsigned cast lets one comparison also reject negative codes. On failure nothing is
  // written. Code 0xE9 is stored as one byte, while 0x20AC gives (size_t)-1.
  if (static_cast<std::uint32_t>(c) > 0xFF) return static_cast<std::size_t>(-1);
  *to = static_cast<char>(c);
  return 1;
}

// Without a shift state there is no closing sequence to write, so the output position stays at the
// start of the buffer.
std::size_t MioWLocale_unshift(MioLocale_codecvt*, __mbstate_t*, char* buf, std::size_t, char** next) {
  *next = buf;
  return 0;
}

// Lengths are counted in characters, not bytes, which matters for the wide version that shares the
// helper.
int MioLocale_strcmp(MioLocale_collate*, const char* s1, std::size_t n1, const char* s2, std::size_t n2) {
  return chunkedCompare(s1, n1, s2, n2);
}
int MioWLocale_strcmp(MioLocale_collate*, const wchar_t* s1, std::size_t n1, const wchar_t* s2, std::size_t n2) {
  return chunkedCompare(s1, n1, s2, n2);
}
std::size_t MioLocale_strxfrm(MioLocale_collate*, char* dst, std::size_t dstSize, const char* src, std::size_t n) {
  return boundedTransform(dst, dstSize, src, n);
}
std::size_t MioWLocale_strxfrm(MioLocale_collate*, wchar_t* dst, std::size_t dstSize, const wchar_t* src,
                               std::size_t n) {
  return boundedTransform(dst, dstSize, src, n);
}

// The locale argument is not read in these queries. Narrow and wide versions of a value are
// separate constants and must be changed together.
char MioLocale_decimal_point(MioLocale_numeric*) { return '.'; }
char MioLocale_thousands_sep(MioLocale_numeric*) { return ','; }
const char* MioLocale_grouping(MioLocale_numeric*) { return ""; }
const char* MioLocale_true(MioLocale_numeric*) { return "true"; }
const char* MioLocale_false(MioLocale_numeric*) { return "false"; }
wchar_t MioWLocale_decimal_point(MioLocale_numeric*) { return L'.'; }
wchar_t MioWLocale_thousands_sep(MioLocale_numeric*) { return L','; }
// The wide text queries return static literals and leave the supplied buffer untouched, so its
// size does not matter.
const wchar_t* MioWLocale_true(MioLocale_numeric*, wchar_t*, std::size_t) { return L"true"; }
const wchar_t* MioWLocale_false(MioLocale_numeric*, wchar_t*, std::size_t) { return L"false"; }

const char* MioLocale_int_curr_symbol(MioLocale_monetary*) { return ""; }
const char* MioLocale_currency_symbol(MioLocale_monetary*) { return ""; }
const char* MioLocale_mon_grouping(MioLocale_monetary*) { return ""; }
const char* MioLocale_positive_sign(MioLocale_monetary*) { return ""; }
const char* MioLocale_negative_sign(MioLocale_monetary*) { return ""; }
const wchar_t* MioWLocale_int_curr_symbol(MioLocale_monetary*, wchar_t*, std::size_t) { return L""; }
const wchar_t* MioWLocale_currency_symbol(MioLocale_monetary*, wchar_t*, std::size_t) { return L""; }
const wchar_t* MioWLocale_positive_sign(MioLocale_monetary*, wchar_t*, std::size_t) { return L""; }
const wchar_t* MioWLocale_negative_sign(MioLocale_monetary*, wchar_t*, std::size_t) { return L""; }
char MioLocale_mon_decimal_point(MioLocale_monetary*) { return '.'; }
char MioLocale_mon_thousands_sep(MioLocale_monetary*) { return ','; }
wchar_t MioWLocale_mon_decimal_point(MioLocale_monetary*) { return L'.'; }
wchar_t MioWLocale_mon_thousands_sep(MioLocale_monetary*) { return L','; }
char MioLocale_int_frac_digits(MioLocale_monetary*) { return 0; }
char MioLocale_frac_digits(MioLocale_monetary*) { return 0; }
// 255: the "not available" value of these fields.
char MioLocale_p_cs_precedes(MioLocale_monetary*) { return static_cast<char>(255); }
char MioLocale_p_sep_by_space(MioLocale_monetary*) { return static_cast<char>(255); }
char MioLocale_p_sign_posn(MioLocale_monetary*) { return static_cast<char>(255); }
char MioLocale_n_cs_precedes(MioLocale_monetary*) { return static_cast<char>(255); }
char MioLocale_n_sep_by_space(MioLocale_monetary*) { return static_cast<char>(255); }
char MioLocale_n_sign_posn(MioLocale_monetary*) { return static_cast<char>(255); }

// The index is not checked: months must be 0 to 11, as in tm_mon.
const char* MioLocale_full_monthname(MioLocale_time*, int m) { return fullMonths[m]; }
const char* MioLocale_abbrev_monthname(MioLocale_time*, int m) { return abbrevMonths[m]; }
// Days must be 0 to 6, counted from Sunday as in tm_wday. Index 7 reaches the table's closing null
// pointer.
const char* MioLocale_full_dayofweek(MioLocale_time*, int d) { return fullDays[d]; }
const char* MioLocale_abbrev_dayofweek(MioLocale_time*, int d) { return abbrevDays[d]; }
const wchar_t* MioWLocale_full_monthname(MioLocale_time*, int m, wchar_t*, std::size_t) { return wFullMonths[m]; }
const wchar_t* MioWLocale_abbrev_monthname(MioLocale_time*, int m, wchar_t*, std::size_t) { return wAbbrevMonths[m]; }
const wchar_t* MioWLocale_full_dayofweek(MioLocale_time*, int d, wchar_t*, std::size_t) { return wFullDays[d]; }
const wchar_t* MioWLocale_abbrev_dayofweek(MioLocale_time*, int d, wchar_t*, std::size_t) { return wAbbrevDays[d]; }
const char* MioLocale_d_t_fmt(MioLocale_time*) { return "%m/%d/%y"; }
const char* MioLocale_d_fmt(MioLocale_time*) { return "%m/%d/%y"; }
const char* MioLocale_t_fmt(MioLocale_time*) { return "%H:%M:%S"; }
const char* MioLocale_long_d_t_fmt(MioLocale_time*) { return ""; }
const char* MioLocale_long_d_fmt(MioLocale_time*) { return ""; }
const char* MioLocale_am_str(MioLocale_time*) { return "AM"; }
const char* MioLocale_pm_str(MioLocale_time*) { return "PM"; }
const wchar_t* MioWLocale_am_str(MioLocale_time*, wchar_t*, std::size_t) { return L"AM"; }
const wchar_t* MioWLocale_pm_str(MioLocale_time*, wchar_t*, std::size_t) { return L"PM"; }

// No message catalogue can be opened, so the result is always the failure value and closing has
// nothing to do.
int MioLocale_catopen(MioLocale_messages*, const char*) { return -1; }
void MioLocale_catclose(MioLocale_messages*, int) {}
// Lookup yields the caller's own default text, as the same pointer; its lifetime remains the
// caller's concern.
const char* MioLocale_catgets(MioLocale_messages*, int, int, int, const char* dflt) { return dflt; }

}  // extern "C"
