/*
 * Answers classification and case mapping for a named locale through an object acquired from the
 * catalog, which the destructor gives back. The narrow facet copies 256 masks into itself when it
 * is made, so the inherited non-virtual lookups work on that copy and only case mapping still goes
 * to the object. The wide facet keeps no table and asks the object about each character. The range
 * functions loop over the same single-character queries.
 */
#include "mio/base/impl/locale/ctype_byname.hpp"

#include <cstdint>
#include <cstring>

#include "mio/base/impl/locale/catalog.hpp"

namespace mion {

namespace {

// The layer's narrow table stays empty until its init has run once; a by-name
// facet copying it before that would classify no character at all.
void fillLayerTableOnce() noexcept {
  static const bool filled = (MioLocale_init(), true);
  (void)filled;
}

}  // namespace

// ---------------- ctype_byname<char> ----------------

ctype_byname<char>::ctype_byname(MioLocale_ctype* object) : ctype<char>(0), m_object(object) { copyTable_(); }

ctype_byname<char>::ctype_byname(const char* name, unsigned long)
    : ctype<char>(0), m_object(impl::acquireForFacet(name, impl::acquireCtype, "ctype", __FILE__, __LINE__)) {
  copyTable_();
}

ctype_byname<char>::~ctype_byname() { impl::releaseCtype(m_object); }

void ctype_byname<char>::copyTable_() noexcept {
  // Has to come before the copy: the table is copied once and not refreshed, so masks filled in
  // later would not reach this facet.
  fillLayerTableOnce();
  std::memcpy(m_ownTable, MioLocale_ctype_table(m_object), sizeof m_ownTable);
  // Redirects the base class, whose is, scan_is and scan_not read m_table directly and cannot be
  // overridden.
  m_table = m_ownTable;
}

char ctype_byname<char>::do_toupper(char c) const {
  // The argument goes in as 0..255, so the byte 0xE9 is passed as 233 and not as -23; the mask
  // keeps the low byte of the int that comes back.
  return static_cast<char>(MioLocale_toupper(m_object, static_cast<unsigned char>(c)) & 0xFF);
}
char ctype_byname<char>::do_tolower(char c) const {
  return static_cast<char>(MioLocale_tolower(m_object, static_cast<unsigned char>(c)) & 0xFF);
}
const char* ctype_byname<char>::do_toupper(char* first, const char* last) const {
  for (; first != last; ++first) *first = do_toupper(*first);
  return last;
}
const char* ctype_byname<char>::do_tolower(char* first, const char* last) const {
  for (; first != last; ++first) *first = do_tolower(*first);
  return last;
}

// ---------------- ctype_byname<wchar_t> ----------------

namespace {
// 511 = 1 + 2 + 4 + ... + 256, the nine class bits of ctype_base together, so the range form of
// do_is asks for every class at once.
constexpr ctype_base::mask kAllClasses = 511;
inline std::wint_t code(wchar_t c) noexcept { return static_cast<std::wint_t>(static_cast<std::uint32_t>(c)); }
}  // namespace

ctype_byname<wchar_t>::ctype_byname(const char* name, unsigned long)
    : m_object(impl::acquireForFacet(name, impl::acquireCtype, "ctype", __FILE__, __LINE__)) {}

ctype_byname<wchar_t>::~ctype_byname() { impl::releaseCtype(m_object); }

ctype_base::mask ctype_byname<wchar_t>::classes_(wchar_t c, mask wanted) const noexcept {
  return MioWLocale_ctype(m_object, code(c), wanted);
}

bool ctype_byname<wchar_t>::do_is(mask m, wchar_t c) const { return classes_(c, m) != 0; }

const wchar_t* ctype_byname<wchar_t>::do_is(const wchar_t* first, const wchar_t* last, mask* out) const {
  for (; first != last; ++first, ++out) *out = classes_(*first, kAllClasses);
  return last;
}

const wchar_t* ctype_byname<wchar_t>::do_scan_is(mask m, const wchar_t* first, const wchar_t* last) const {
  while (first != last && classes_(*first, m) == 0) ++first;
  return first;
}

const wchar_t* ctype_byname<wchar_t>::do_scan_not(mask m, const wchar_t* first, const wchar_t* last) const {
  while (first != last && classes_(*first, m) != 0) ++first;
  return first;
}

wchar_t ctype_byname<wchar_t>::do_toupper(wchar_t c) const {
  return static_cast<wchar_t>(MioWLocale_toupper(m_object, code(c)));
}
wchar_t ctype_byname<wchar_t>::do_tolower(wchar_t c) const {
  return static_cast<wchar_t>(MioWLocale_tolower(m_object, code(c)));
}
wchar_t* ctype_byname<wchar_t>::do_toupper(wchar_t* first, const wchar_t* last) const {
  for (; first != last; ++first) *first = do_toupper(*first);
  // first equals last here, but unlike last it is not const, which the return type needs.
  return first;
}
wchar_t* ctype_byname<wchar_t>::do_tolower(wchar_t* first, const wchar_t* last) const {
  for (; first != last; ++first) *first = do_tolower(*first);
  return first;
}

}  // namespace mion
