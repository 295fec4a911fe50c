// Shares the C-locale-layer objects among the locales and facets made by name:
// one process-wide map per kind from a resolved name to the object and its use count.
#pragma once

#include "mio/base/impl/locale/c_locale.hpp"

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

}  // namespace impl
}  // namespace mion
