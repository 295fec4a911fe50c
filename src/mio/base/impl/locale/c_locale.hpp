// The lowest level of the locale: plain exported functions over opaque
// per-category objects. Exactly one locale exists, "C"; any other name
// fails with error kind 3 (no platform localization support).
#pragma once

#include <cstddef>
#include <cwchar>

// Each kind of object is declared without a body, so code above the layer can hold pointers but
// cannot take a size, copy or delete one. An object goes back through the destroy function of its
// own kind.
struct MioLocale_ctype;
struct MioLocale_codecvt;
struct MioLocale_numeric;
struct MioLocale_time;
struct MioLocale_collate;
struct MioLocale_monetary;
struct MioLocale_messages;
// An extra argument of creation and name resolution, which the sharing catalog passes through
// untouched. By-name facets pass null for it.
struct MioLocale_name_hint;

// Error kinds written by creation and name resolution.
enum {
  // The catalog stores 0 in *err before it resolves a name, so a kind left over from an earlier
  // call cannot be taken for a new failure.
  MIOLOC_ERR_NONE = 0,
  MIOLOC_UNSUPPORTED_FACET_CATEGORY = 1,
  MIOLOC_UNKNOWN_NAME = 2,
  MIOLOC_NO_PLATFORM_SUPPORT = 3,
  // The catalog also writes this kind itself, when its map or a map entry cannot be allocated.
  MIOLOC_NO_MEMORY = 4
};

extern "C" {

void MioLocale_init();
void MioLocale_final();
void* MioLocale_create(const char* name, int* err);

// A null result means failure, with the reason in *err. The catalog calls these on the first use
// of a resolved name and hands later users the same object, so one object may serve several facets
// at once.
MioLocale_ctype* MioLocale_ctype_create(const char* name, MioLocale_name_hint* hint, int* err);
MioLocale_codecvt* MioLocale_codecvt_create(const char* name, MioLocale_name_hint* hint, int* err);
MioLocale_numeric* MioLocale_numeric_create(const char* name, MioLocale_name_hint* hint, int* err);
MioLocale_time* MioLocale_time_create(const char* name, MioLocale_name_hint* hint, int* err);
MioLocale_collate* MioLocale_collate_create(const char* name, MioLocale_name_hint* hint, int* err);
MioLocale_monetary* MioLocale_monetary_create(const char* name, MioLocale_name_hint* hint, int* err);
MioLocale_messages* MioLocale_messages_create(const char* name, MioLocale_name_hint* hint, int* err);

// For a shared object the catalog makes this call when the last use is released. Facets therefore
// go through the catalog's release functions; a direct call would free an object that others still
// hold.
void MioLocale_ctype_destroy(MioLocale_ctype*);
void MioLocale_codecvt_destroy(MioLocale_codecvt*);
void MioLocale_numeric_destroy(MioLocale_numeric*);
void MioLocale_time_destroy(MioLocale_time*);
void MioLocale_collate_destroy(MioLocale_collate*);
void MioLocale_monetary_destroy(MioLocale_monetary*);
void MioLocale_messages_destroy(MioLocale_messages*);

// Asked when a request carries a null or empty name. buf is room for the answer, and the catalog
// takes a null or empty answer as "C". Codecvt has no version of its own and borrows the ctype
// one.
const char* MioLocale_ctype_default(char* buf);
const char* MioLocale_numeric_default(char* buf);
const char* MioLocale_time_default(char* buf);
const char* MioLocale_collate_default(char* buf);
const char* MioLocale_monetary_default(char* buf);
const char* MioLocale_messages_default(char* buf);

// On release the catalog finds an object's entry by this name, so it has to equal the resolved
// name the object was stored under; otherwise the use count would not go down.
const char* MioLocale_ctype_name(const MioLocale_ctype*, char* buf);
const char* MioLocale_codecvt_name(const MioLocale_codecvt*, char* buf);
const char* MioLocale_numeric_name(const MioLocale_numeric*, char* buf);
const char* MioLocale_time_name(const MioLocale_time*, char* buf);
const char* MioLocale_collate_name(const MioLocale_collate*, char* buf);
const char* MioLocale_monetary_name(const MioLocale_monetary*, char* buf);
const char* MioLocale_messages_name(const MioLocale_messages*, char* buf);

// Turns a requested name into the name for one category. Null means failure, with the reason in
// *err. The result may lie in buf, so buf must outlive it; by-name facets supply 256 bytes.
// Codecvt names go through the ctype version.
const char* MioLocale_extract_ctype_name(const char* name, char* buf, MioLocale_name_hint* hint, int* err);
const char* MioLocale_extract_numeric_name(const char* name, char* buf, MioLocale_name_hint* hint, int* err);
const char* MioLocale_extract_time_name(const char* name, char* buf, MioLocale_name_hint* hint, int* err);
const char* MioLocale_extract_collate_name(const char* name, char* buf, MioLocale_name_hint* hint, int* err);
const char* MioLocale_extract_monetary_name(const char* name, char* buf, MioLocale_name_hint* hint, int* err);
const char* MioLocale_extract_messages_name(const char* name, char* buf, MioLocale_name_hint* hint, int* err);

// The result has the type that the create and extract functions accept as their hint argument.
MioLocale_name_hint* MioLocale_get_ctype_hint(MioLocale_ctype*);
MioLocale_name_hint* MioLocale_get_numeric_hint(MioLocale_numeric*);
MioLocale_name_hint* MioLocale_get_time_hint(MioLocale_time*);
MioLocale_name_hint* MioLocale_get_collate_hint(MioLocale_collate*);
MioLocale_name_hint* MioLocale_get_monetary_hint(MioLocale_monetary*);
MioLocale_name_hint* MioLocale_get_messages_hint(MioLocale_messages*);

const unsigned short* MioLocale_ctype_table(MioLocale_ctype*);
int MioLocale_toupper(MioLocale_ctype*, int c);
int MioLocale_tolower(MioLocale_ctype*, int c);
unsigned short MioWLocale_ctype(MioLocale_ctype*, std::wint_t c, unsigned short which);
std::wint_t MioWLocale_toupper(MioLocale_ctype*, std::wint_t c);
std::wint_t MioWLocale_tolower(MioLocale_ctype*, std::wint_t c);

// The most and the fewest bytes one character can take. The wide facet reports the number as a
// fixed width when both agree; 4 and 1, for instance, make it report 0, a varying width.
int MioWLocale_mb_cur_max(MioLocale_codecvt*);
int MioWLocale_mb_cur_min(MioLocale_codecvt*);
// Zero means the encoding depends on shift state; the wide facet then reports -1 as its encoding.
int MioWLocale_is_stateless(MioLocale_codecvt*);
// Returns the bytes used for one character, (size_t)-2 for an incomplete sequence or (size_t)-1
// for an invalid one. Both are huge unsigned values, so they must be tested before the result is
// added to a pointer.
std::size_t MioWLocale_mbtowc(MioLocale_codecvt*, wchar_t* to, const char* from, std::size_t n, __mbstate_t* st);
// Writes one character into at most n bytes and returns the number written, with the same two
// special values as the reading direction.
std::size_t MioWLocale_wctomb(MioLocale_codecvt*, char* to, std::size_t n, wchar_t c, __mbstate_t* st);
// *next receives the end of what was written; the facet compares it with buf to see whether any
// bytes were needed.
std::size_t MioWLocale_unshift(MioLocale_codecvt*, __mbstate_t* st, char* buf, std::size_t n, char** next);

// Lengths are explicit because the facets pass plain ranges, which need not end in a zero. The
// facet returns the result unchanged.
int MioLocale_strcmp(MioLocale_collate*, const char* s1, std::size_t n1, const char* s2, std::size_t n2);
int MioWLocale_strcmp(MioLocale_collate*, const wchar_t* s1, std::size_t n1, const wchar_t* s2, std::size_t n2);
// With a null dst and size 0 the call only measures and returns the key's length without its
// terminating zero. The second call gets that length plus one: a key of 5 characters needs room
// for 6. (size_t)-1 means failure.
std::size_t MioLocale_strxfrm(MioLocale_collate*, char* dst, std::size_t dstSize, const char* src, std::size_t n);
std::size_t MioWLocale_strxfrm(MioLocale_collate*, wchar_t* dst, std::size_t dstSize, const wchar_t* src,
                               std::size_t n);

char MioLocale_decimal_point(MioLocale_numeric*);
char MioLocale_thousands_sep(MioLocale_numeric*);
const char* MioLocale_grouping(MioLocale_numeric*);
const char* MioLocale_true(MioLocale_numeric*);
const char* MioLocale_false(MioLocale_numeric*);
wchar_t MioWLocale_decimal_point(MioLocale_numeric*);
wchar_t MioWLocale_thousands_sep(MioLocale_numeric*);
// The wide strings take a caller's buffer and its length n, unlike their narrow counterparts.
const wchar_t* MioWLocale_true(MioLocale_numeric*, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_false(MioLocale_numeric*, wchar_t* buf, std::size_t n);

const char* MioLocale_int_curr_symbol(MioLocale_monetary*);
const char* MioLocale_currency_symbol(MioLocale_monetary*);
const char* MioLocale_mon_grouping(MioLocale_monetary*);
const char* MioLocale_positive_sign(MioLocale_monetary*);
const char* MioLocale_negative_sign(MioLocale_monetary*);
const wchar_t* MioWLocale_int_curr_symbol(MioLocale_monetary*, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_currency_symbol(MioLocale_monetary*, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_positive_sign(MioLocale_monetary*, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_negative_sign(MioLocale_monetary*, wchar_t* buf, std::size_t n);
char MioLocale_mon_decimal_point(MioLocale_monetary*);
char MioLocale_mon_thousands_sep(MioLocale_monetary*);
wchar_t MioWLocale_mon_decimal_point(MioLocale_monetary*);
wchar_t MioWLocale_mon_thousands_sep(MioLocale_monetary*);
// These getters carry the names of lconv members from <locale.h>, where such chars hold small
// numbers and not text characters.
char MioLocale_int_frac_digits(MioLocale_monetary*);
char MioLocale_frac_digits(MioLocale_monetary*);
char MioLocale_p_cs_precedes(MioLocale_monetary*);
char MioLocale_p_sep_by_space(MioLocale_monetary*);
char MioLocale_p_sign_posn(MioLocale_monetary*);
char MioLocale_n_cs_precedes(MioLocale_monetary*);
char MioLocale_n_sep_by_space(MioLocale_monetary*);
char MioLocale_n_sign_posn(MioLocale_monetary*);

const char* MioLocale_full_monthname(MioLocale_time*, int m);
const char* MioLocale_abbrev_monthname(MioLocale_time*, int m);
const char* MioLocale_full_dayofweek(MioLocale_time*, int d);
const char* MioLocale_abbrev_dayofweek(MioLocale_time*, int d);
const wchar_t* MioWLocale_full_monthname(MioLocale_time*, int m, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_abbrev_monthname(MioLocale_time*, int m, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_full_dayofweek(MioLocale_time*, int d, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_abbrev_dayofweek(MioLocale_time*, int d, wchar_t* buf, std::size_t n);
const char* MioLocale_d_t_fmt(MioLocale_time*);
const char* MioLocale_d_fmt(MioLocale_time*);
const char* MioLocale_t_fmt(MioLocale_time*);
const char* MioLocale_long_d_t_fmt(MioLocale_time*);
const char* MioLocale_long_d_fmt(MioLocale_time*);
const char* MioLocale_am_str(MioLocale_time*);
const char* MioLocale_pm_str(MioLocale_time*);
const wchar_t* MioWLocale_am_str(MioLocale_time*, wchar_t* buf, std::size_t n);
const wchar_t* MioWLocale_pm_str(MioLocale_time*, wchar_t* buf, std::size_t n);

// The int result names the opened catalog in the get and close calls.
int MioLocale_catopen(MioLocale_messages*, const char* name);
void MioLocale_catclose(MioLocale_messages*, int catalog);
const char* MioLocale_catgets(MioLocale_messages*, int catalog, int set, int msg, const char* dflt);

}  // extern "C"
