// Shares the C-locale-layer objects among the locales and facets made by name:
// one process-wide map per kind from a resolved name to the object and its use count.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {
namespace impl {

MioLocale_ctype* acquireCtype(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);
MioLocale_codecvt* acquireCodecvt(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);
MioLocale_numeric* acquireNumeric(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);
MioLocale_time* acquireTime(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);
MioLocale_collate* acquireCollate(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);
MioLocale_monetary* acquireMonetary(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);
MioLocale_messages* acquireMessages(const char*& name, char* buf, MioLocale_name_hint* hint, int* err);

void releaseCtype(MioLocale_ctype* o);
void releaseCodecvt(MioLocale_codecvt* o);
void releaseNumeric(MioLocale_numeric* o);
void releaseTime(MioLocale_time* o);
void releaseCollate(MioLocale_collate* o);
void releaseMonetary(MioLocale_monetary* o);
void releaseMessages(MioLocale_messages* o);

// Entries of one kind's map (tests and diagnostics); 0 when the map does not exist.
// kind: 0 ctype, 1 codecvt, 2 numeric, 3 time, 4 collate, 5 monetary, 6 messages.
unsigned long catalogEntries(int kind) noexcept;
// Use count of the entry of that name, 0 when absent.
unsigned long catalogUseCount(int kind, const char* name) noexcept;
// Whether the kind's map exists (it goes with its last entry).
bool catalogMapExists(int kind) noexcept;

// The acquisition of a by-name facet's constructor: a null name and a failed
// acquisition raise the locale errors with the facet's word.
template <class Obj>
Obj* acquireForFacet(const char* name, Obj* (*acquire)(const char*&, char*, MioLocale_name_hint*, int*),
                     const char* facet, const char* file, int line) {
  if (name == nullptr) locale::throwOnNullName(file, line);
  char buf[256];
  int err = 0;
  const char* cursor = name;
  Obj* o = acquire(cursor, buf, nullptr, &err);
  if (o == nullptr) locale::throwOnCreationFailure(file, line, err, name, facet);
  return o;
}

}  // namespace impl
}  // namespace mion
