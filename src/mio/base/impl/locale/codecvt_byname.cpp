/*
 * Converts between wide characters and the bytes of a named locale, passing each character and the
 * caller's shift state to the C layer. The wide facet takes its layer object from the catalog on
 * construction and returns it on destruction, and every conversion call goes through that object.
 * The layer's two special size values are turned into the results partial and error before any
 * pointer moves.
 */
#include "mio/base/impl/locale/codecvt_byname.hpp"

#include "mio/base/impl/locale/catalog.hpp"

namespace mion {

namespace {
// These match the results of mbrtowc in the C library: -2 for an incomplete character, -1 for an
// invalid one.
constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);
constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);
}  // namespace

// Rejects a null name and keeps nothing of it; conversion is inherited from the plain narrow
// facet.
codecvt_byname<char, char, __mbstate_t>::codecvt_byname(const char* name, unsigned long) {
  if (name == nullptr) locale::throwOnNullName(__FILE__, __LINE__);
}

codecvt_byname<char, char, __mbstate_t>::~codecvt_byname() = default;

using wide_byname = codecvt_byname<wchar_t, char, __mbstate_t>;

// Wide names resolve by the ctype rules.
wide_byname::codecvt_byname(const char* name, unsigned long)
    : m_object(impl::acquireForFacet(name, impl::acquireCodecvt, "ctype", __FILE__, __LINE__)) {}

wide_byname::~codecvt_byname() { impl::releaseCodecvt(m_object); }

codecvt_base::result wide_byname::do_out(__mbstate_t& st, const wchar_t* from, const wchar_t* fromEnd,
                                         const wchar_t*& fromNext, char* to, char* toEnd, char*& toNext) const {
  fromNext = from;
  toNext = to;
  while (fromNext != fromEnd && toNext != toEnd) {
    const std::size_t r = MioWLocale_wctomb(m_object, toNext, static_cast<std::size_t>(toEnd - toNext), *fromNext, &st);
    // fromNext still points at the character that did not fit, so the caller can go on from there
    // with more room.
    if (r == kIncomplete) return partial;
    if (r == kInvalid) return error;
    toNext += r;
    ++fromNext;
  }
  return ok;
}

codecvt_base::result wide_byname::do_in(__mbstate_t& st, const char* from, const char* fromEnd, const char*& fromNext,
                                        wchar_t* to, wchar_t* toEnd, wchar_t*& toNext) const {
  fromNext = from;
  toNext = to;
  while (fromNext != fromEnd && toNext != toEnd) {
    const std::size_t r =
        MioWLocale_mbtowc(m_object, toNext, fromNext, static_cast<std::size_t>(fromEnd - fromNext), &st);
    if (r == kIncomplete) return partial;
    if (r == kInvalid) return error;
    fromNext += r;
    ++toNext;
  }
  return ok;
}

codecvt_base::result wide_byname::do_unshift(__mbstate_t& st, char* to, char* toEnd, char*& toNext) const {
  toNext = to;
  const std::size_t r = MioWLocale_unshift(m_object, &st, to, static_cast<std::size_t>(toEnd - to), &toNext);
  if (r == kInvalid) return error;
  if (r == kIncomplete) return partial;
  // noconv tells the caller that no bytes were needed to return to the initial state.
  return toNext == to ? noconv : ok;
}

int wide_byname::do_encoding() const noexcept {
  // The result is -1 for a state-dependent encoding, the byte count for a fixed width and 0 for a
  // varying one: limits 2 and 2 give 2, limits 4 and 1 give 0.
  if (MioWLocale_is_stateless(m_object) == 0) return -1;
  const int most = MioWLocale_mb_cur_max(m_object);
  return most == MioWLocale_mb_cur_min(m_object) ? most : 0;
}

bool wide_byname::do_always_noconv() const noexcept { return false; }

// Returns bytes, not characters: with max 2, a two-byte character followed by a one-byte one gives
// 3. The decoded characters are thrown away, but st advances.
int wide_byname::do_length(__mbstate_t& st, const char* from, const char* end, unsigned long max) const {
  const char* p = from;
  wchar_t ignored;
  for (unsigned long chars = 0; chars < max && p != end; ++chars) {
    const std::size_t r = MioWLocale_mbtowc(m_object, &ignored, p, static_cast<std::size_t>(end - p), &st);
    // The bytes of an unfinished or invalid character are left out of the count.
    if (r == kIncomplete || r == kInvalid) break;
    p += r;
  }
  return static_cast<int>(p - from);
}

int wide_byname::do_max_length() const noexcept { return MioWLocale_mb_cur_max(m_object); }

}  // namespace mion
