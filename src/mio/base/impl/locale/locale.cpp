/*
 * Builds locale implementations, each a table of facet pointers indexed by facet id, and the
 * locale objects that point to them. One shared "C" table is made on first use. A named or mixed
 * locale gets its own table, filled by category, either with slots copied from another table or
 * with by-name facets over catalog objects. The insert_ functions pass a hint along and leave each
 * category's resolved name in the caller's cursor, from which the constructors work out the final
 * name. New tables stay under a LocaleGuard until complete, so an exception frees them.
 */
#include "mio/base/impl/locale/locale.hpp"

#include <atomic>
#include <cstring>
#include <new>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/ios.hpp"
#include "mio/base/impl/locale/c_locale.hpp"
#include "mio/base/impl/locale/catalog.hpp"
#include "mio/base/impl/locale/codecvt_byname.hpp"
#include "mio/base/impl/locale/collate_byname.hpp"
#include "mio/base/impl/locale/ctype.hpp"
#include "mio/base/impl/locale/ctype_byname.hpp"
#include "mio/base/impl/locale/messages.hpp"
#include "mio/base/impl/locale/messages_byname.hpp"
#include "mio/base/impl/locale/monetary.hpp"
#include "mio/base/impl/locale/money_get.hpp"
#include "mio/base/impl/locale/money_put.hpp"
#include "mio/base/impl/locale/moneypunct_byname.hpp"
#include "mio/base/impl/locale/num_get.hpp"
#include "mio/base/impl/locale/num_put.hpp"
#include "mio/base/impl/locale/numpunct.hpp"
#include "mio/base/impl/locale/numpunct_byname.hpp"
#include "mio/base/impl/locale/time_byname.hpp"
#include "mio/base/impl/locale/time_get.hpp"
#include "mio/base/impl/locale/time_put.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/mio_error_codes.hpp"

namespace mion {

locale::facet::~facet() = default;

namespace impl {

namespace {

// Indices 0 to 27. Narrow facets take 1 to 13 and their wide counterparts 14 to 26, so a wide
// index is the narrow one plus 13, as with ctype at 2 and 15.
constexpr unsigned long kClassicSlots = 28;

template <class F, class... Args>
locale::facet* makeFacet(allocator& a, Args&&... args) {
  void* mem = a.allocate(sizeof(F));
  return new (mem) F(static_cast<Args&&>(args)...);
}

// The 26 standard facets, by index; slots 0 and 27 stay empty.
Locale* buildClassic() {
  allocator& a = Locale::locale_allocator();
  locale::facet* table[kClassicSlots] = {};
  table[1] = makeFacet<collate<char>>(a, 0UL);
  table[2] = makeFacet<ctype<char>>(a, 0UL);
  table[3] = makeFacet<codecvt<char, char, __mbstate_t>>(a, 0UL);
  table[4] = makeFacet<moneypunct<char, true>>(a, 0UL);
  table[5] = makeFacet<moneypunct<char, false>>(a, 0UL);
  table[6] = makeFacet<numpunct<char>>(a, 0UL);
  table[7] = makeFacet<messages<char>>(a, 1UL, a);
  table[8] = makeFacet<money_get_char>(a, a);
  table[9] = makeFacet<money_put_char>(a, a);
  table[10] = makeFacet<num_get_char>(a, a);
  table[11] = makeFacet<num_put_char>(a, a);
  table[12] = makeFacet<time_get_char>(a, a);
  table[13] = makeFacet<time_put_char>(a, a);
  table[14] = makeFacet<collate<wchar_t>>(a, 0UL);
  table[15] = makeFacet<ctype<wchar_t>>(a, 0UL);
  table[16] = makeFacet<codecvt<wchar_t, char, __mbstate_t>>(a, 0UL);
  table[17] = makeFacet<moneypunct<wchar_t, true>>(a, 0UL);
  table[18] = makeFacet<moneypunct<wchar_t, false>>(a, 0UL);
  table[19] = makeFacet<numpunct<wchar_t>>(a, 0UL);
  table[20] = makeFacet<messages<wchar_t>>(a, 1UL, a);
  table[21] = makeFacet<money_get_wchar>(a, a);
  table[22] = makeFacet<money_put_wchar>(a, a);
  table[23] = makeFacet<num_get_wchar>(a, a);
  table[24] = makeFacet<num_put_wchar>(a, a);
  table[25] = makeFacet<time_get_wchar>(a, a);
  table[26] = makeFacet<time_put_wchar>(a, a);
  Locale* impl = new (a.allocate(sizeof(Locale))) Locale(kClassicSlots, "C", a);
  impl->assign_facets(table, table + kClassicSlots);
  return impl;
}

Locale* mioGetCLocalePtr() {
  // Initialized once, on the first call, even if several threads arrive together. Callers receive
  // the shared pointer and not a copy, so changing a slot would show in every locale that uses
  // this table.
  static Locale* p_locale = buildClassic();
  return p_locale;
}

std::atomic<unsigned long>& localeIndexCounter() {
  // insertFaset_ increments before it reads, so the first new facet type gets s_max_ + 1. The
  // atomic keeps two concurrent requests from drawing the same number.
  static std::atomic<unsigned long> s_index{locale::id::s_max_};
  return s_index;
}

// Slots of each category, in table order.
const unsigned long kCollateIds[] = {1, 14};
// 2 and 3 are the narrow ctype and codecvt, 15 and 16 the wide ones: this category also carries
// character conversion. The numbers must match the slots buildClassic fills.
const unsigned long kCtypeIds[] = {2, 3, 15, 16};
const unsigned long kMonetaryIds[] = {4, 5, 8, 9, 17, 18, 21, 22};
const unsigned long kNumericIds[] = {6, 10, 11, 19, 23, 24};
const unsigned long kTimeIds[] = {12, 13, 25, 26};
const unsigned long kMessagesIds[] = {7, 20};

template <unsigned long N>
void copySlots(Locale* to, Locale* from, const unsigned long (&ids)[N]) {
  // Only pointers are copied, so both tables then share the facets. A slot that is empty in from
  // leaves the one in to as it was, because insert ignores a null facet.
  for (unsigned long i : ids) to->insert(from, locale::id{i});
}

void freeLocale(Locale* l) noexcept {
  allocator& a = Locale::locale_allocator();
  l->~Locale();
  a.deallocate(l);
}

// Frees a half-made implementation when construction leaves by an exception.
class LocaleGuard {
 public:
  explicit LocaleGuard(Locale* l) noexcept : l_(l) {}
  ~LocaleGuard() {
    if (l_ != nullptr) freeLocale(l_);
  }
  Locale* get() const noexcept { return l_; }
  Locale* release() noexcept {
    Locale* l = l_;
    l_ = nullptr;
    return l;
  }

 private:
  Locale* l_;
};

bool isClassicName(const char* n) noexcept { return n[0] == 'C' && n[1] == '\0'; }

}  // namespace

allocator& Locale::locale_allocator() noexcept { return getMallocAllocator(); }

Locale::Locale(const char* name, allocator& a)
    : m_alloc(&a), m_facets(nullptr), m_size(0), m_name(name != nullptr ? name : "", a) {
  m_facets = static_cast<locale::facet**>(a.allocate(locale::id::s_max_ * sizeof(locale::facet*)));
  std::memset(m_facets, 0, locale::id::s_max_ * sizeof(locale::facet*));
}

Locale::Locale(unsigned long n, const char* name, allocator& a)
    : m_alloc(&a), m_facets(nullptr), m_size(0), m_name(name != nullptr ? name : "", a) {
  resize_(n);
}

// Copies the table but not the facets: both implementations then point to the same ones.
Locale::Locale(const Locale& other, allocator& a) : m_alloc(&a), m_facets(nullptr), m_size(0), m_name(other.m_name, a) {
  resize_(other.m_size);
  for (unsigned long i = 0; i < m_size; ++i) m_facets[i] = other.m_facets[i];
}

// Frees the array only. The facets may also stand in other tables, since copying a Locale and
// copySlots share pointers, so destroying them here could leave those tables dangling.
Locale::~Locale() {
  if (m_facets != nullptr) m_alloc->deallocate(m_facets);
}

// Grows only, and to exactly n slots. The new array is allocated before the old one is freed, so
// the table is unchanged if the allocation throws. Old slots keep their index and added ones are
// null: going from 28 to 30 slots copies 0 to 27 and clears 28 and 29.
void Locale::resize_(unsigned long n) {
  if (n <= m_size) return;
  locale::facet** fresh = static_cast<locale::facet**>(m_alloc->allocate(n * sizeof(locale::facet*)));
  for (unsigned long i = 0; i < n; ++i) fresh[i] = i < m_size ? m_facets[i] : nullptr;
  if (m_facets != nullptr) m_alloc->deallocate(m_facets);
  m_facets = fresh;
  m_size = n;
}

// Index 0 means an id without a slot, so it is refused, as is a null facet; both give null and
// change nothing. With 28 slots, index 30 makes the table grow to 31. A facet already in the slot
// is replaced without being destroyed.
locale::facet* Locale::insert(locale::facet* f, const locale::id& n) {
  if (f == nullptr || n.m_index == 0) return nullptr;
  if (n.m_index >= m_size) resize_(n.m_index + 1);
  m_facets[n.m_index] = f;
  return f;
}

void Locale::insert(Locale* from, const locale::id& n) {
  if (n.m_index != 0 && n.m_index < from->m_size) insert(from->m_facets[n.m_index], n);
}

void Locale::assign_facets(locale::facet** first, locale::facet** last) {
  unsigned long n = static_cast<unsigned long>(last - first);
  if (n > m_size) resize_(n);
  for (unsigned long i = 0; i < n; ++i) m_facets[i] = first[i];
  m_size = n;
}

namespace {

// The by-name facets one category makes. Those not inserted by the time the
// category is done, or when an exception leaves it, are destroyed, which hands
// their objects back to the catalog.
class MadeFacets {
 public:
  explicit MadeFacets(allocator& a) noexcept : m_alloc(a) {}
  ~MadeFacets() {
    for (unsigned long i = 0; i < m_count; ++i) {
      if (m_facets[i] == nullptr) continue;
      m_facets[i]->~facet();
      m_alloc.deallocate(m_memory[i]);
    }
  }
  MadeFacets(const MadeFacets&) = delete;
  MadeFacets& operator=(const MadeFacets&) = delete;

  // Wraps an acquired object; the object goes back to the catalog when the
  // facet cannot be made.
  template <class F, class Obj, class... Args>
  locale::facet* wrap(Obj* object, void (*release)(Obj*), Args&... args) {
    // No facet owns the object yet at this point, so a failed allocation has to give it back here.
    void* mem = nullptr;
    try {
      mem = m_alloc.allocate(sizeof(F));
    } catch (...) {
      release(object);
      throw;
    }
    return construct_<F>(mem, object, args...);
  }

  template <class F, class... Args>
  locale::facet* make(Args&&... args) {
    return construct_<F>(m_alloc.allocate(sizeof(F)), static_cast<Args&&>(args)...);
  }

  // Clearing the entry hands the facet over to the locale. The insert comes first: it may have to
  // grow the table and throw, and then the facet is still listed here and gets destroyed.
  void insertInto(Locale* l, locale::facet* f, unsigned long index) {
    l->insert(f, locale::id{index});
    for (unsigned long i = 0; i < m_count; ++i)
      if (m_facets[i] == f) m_facets[i] = nullptr;
  }

 private:
  template <class F, class... Args>
  locale::facet* construct_(void* mem, Args&&... args) {
    F* f = nullptr;
    try {
      f = new (mem) F(static_cast<Args&&>(args)...);
    } catch (...) {
      m_alloc.deallocate(mem);
      throw;
    }
    // Recorded only once the constructor has succeeded, so the destructor never meets a half-made
    // facet. There is no bounds check; a category makes at most four facets, within the eight
    // entries.
    m_facets[m_count] = f;
    m_memory[m_count] = mem;
    ++m_count;
    return f;
  }

  allocator& m_alloc;
  locale::facet* m_facets[8] = {};
  void* m_memory[8] = {};
  unsigned long m_count = 0;
};

}  // namespace

// Names other than "C" get by-name facets over the catalog's objects; the
// C-locale layer of this system knows no other name, so there the first
// acquisition fails.
MioLocale_name_hint* Locale::insert_ctype_facets(const char*& name, char* buf, MioLocale_name_hint* hint) {
  // An empty name asks for the default. The result may lie in buf, so buf must live as long as
  // name is used. A default of "C" then takes the shared classic facets.
  if (name[0] == '\0') name = MioLocale_ctype_default(buf);
  if (isClassicName(name)) {
    copySlots(this, mioGetCLocalePtr(), kCtypeIds);
    return hint;
  }
  // acquireCtype takes name by reference and may change it, so the name asked for is kept for the
  // error text.
  const char* requested = name;
  int err = 0;
  MioLocale_ctype* narrowObject = acquireCtype(name, buf, hint, &err);
  if (narrowObject == nullptr) locale::throwOnCreationFailure(__FILE__, __LINE__, err, requested, "ctype");
  // The first category to acquire an object supplies the hint for later acquisitions, here and in
  // the categories that run afterwards.
  if (hint == nullptr) hint = MioLocale_get_ctype_hint(narrowObject);
  MadeFacets made(locale_allocator());
  locale::facet* narrow = made.wrap<ctype_byname<char>>(narrowObject, releaseCtype);
  locale::facet* narrowCvt = made.make<codecvt_byname<char, char, __mbstate_t>>(name, 0UL);
  char more[256];
  // A copy of name goes with the local buffer: if name itself were redirected into more, the
  // caller's cursor would dangle on return.
  const char* cursor = name;
  MioLocale_ctype* wideObject = acquireCtype(cursor, more, hint, &err);
  if (wideObject == nullptr) locale::throwOnCreationFailure(__FILE__, __LINE__, err, name, "ctype");
  locale::facet* wide = made.wrap<ctype_byname<wchar_t>>(wideObject, releaseCtype);
  cursor = name;
  MioLocale_codecvt* cvtObject = acquireCodecvt(cursor, more, hint, &err);
  // A missing wide conversion object is tolerated, unlike the two ctype objects. Slot 16 then
  // stays as it was: null in a new table, the base's facet in a copied one.
  locale::facet* wideCvt =
      cvtObject != nullptr ? made.wrap<codecvt_byname<wchar_t, char, __mbstate_t>>(cvtObject, releaseCodecvt) : nullptr;
  // Insertion waits until the objects are acquired and wrapped, so an exception raised above
  // leaves all four slots unchanged.
  made.insertInto(this, narrow, 2);
  made.insertInto(this, narrowCvt, 3);
  made.insertInto(this, wide, 15);
  if (wideCvt != nullptr) made.insertInto(this, wideCvt, 16);
  return hint;
}

MioLocale_name_hint* Locale::insert_numeric_facets(const char*& name, char* buf, MioLocale_name_hint* hint) {
  Locale* classic = mioGetCLocalePtr();
  // num_get and num_put, narrow and wide, come from the classic table whatever the name is; only
  // numpunct in slots 6 and 19 depends on it.
  for (unsigned long i : {10UL, 11UL, 23UL, 24UL}) insert(classic, locale::id{i});
  if (name[0] == '\0') name = MioLocale_numeric_default(buf);
  if (isClassicName(name)) {
    copySlots(this, classic, kNumericIds);
    return hint;
  }
  const char* requested = name;
  int err = 0;
  MioLocale_numeric* narrowObject = acquireNumeric(name, buf, hint, &err);
  if (narrowObject == nullptr) locale::throwOnCreationFailure(__FILE__, __LINE__, err, requested, "numpunct");
  if (hint == nullptr) hint = MioLocale_get_numeric_hint(narrowObject);
  MadeFacets made(locale_allocator());
  locale::facet* narrow = made.wrap<numpunct_byname<char>>(narrowObject, releaseNumeric);
  char more[256];
  const char* cursor = name;
  MioLocale_numeric* wideObject = acquireNumeric(cursor, more, hint, &err);
  if (wideObject == nullptr) locale::throwOnCreationFailure(__FILE__, __LINE__, err, name, "numpunct");
  locale::facet* wide = made.wrap<numpunct_byname<wchar_t>>(wideObject, releaseNumeric);
  made.insertInto(this, narrow, 6);
  made.insertInto(this, wide, 19);
  return hint;
}

MioLocale_name_hint* Locale::insert_time_facets(const char*& name, char* buf, MioLocale_name_hint* hint) {
  if (name == nullptr || name[0] == '\0') name = MioLocale_time_default(buf);
  if (isClassicName(name)) {
    copySlots(this, mioGetCLocalePtr(), kTimeIds);
    return hint;
  }
  int err = 0;
  MioLocale_time* object = acquireTime(name, buf, hint, &err);
  // Unlike in ctype and numeric, failing to get an object is not an error here unless memory ran
  // out: the four slots just stay as they were.
  if (object == nullptr) {
    if (err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
    return hint;
  }
  if (hint == nullptr) hint = MioLocale_get_time_hint(object);
  // The four facets copy what they need; the object goes back afterwards.
  try {
    allocator& a = locale_allocator();
    // Declared inside the try block so that on an exception its facets are destroyed before the
    // handler releases object.
    MadeFacets made(a);
    locale::facet* getNarrow = made.make<time_get_byname<char>>(object, a);
    locale::facet* putNarrow = made.make<time_put_byname<char>>(object, a);
    locale::facet* getWide = made.make<time_get_byname<wchar_t>>(object, a);
    locale::facet* putWide = made.make<time_put_byname<wchar_t>>(object, a);
    made.insertInto(this, getNarrow, 12);
    made.insertInto(this, putNarrow, 13);
    made.insertInto(this, getWide, 25);
    made.insertInto(this, putWide, 26);
  } catch (...) {
    releaseTime(object);
    throw;
  }
  releaseTime(object);
  return hint;
}
MioLocale_name_hint* Locale::insert_collate_facets(const char*& name, char* buf, MioLocale_name_hint* hint) {
  if (name[0] == '\0') name = MioLocale_collate_default(buf);
  if (isClassicName(name)) {
    copySlots(this, mioGetCLocalePtr(), kCollateIds);
    return hint;
  }
  int err = 0;
  MioLocale_collate* narrowObject = acquireCollate(name, buf, hint, &err);
  if (narrowObject == nullptr) {
    if (err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
    return hint;
  }
  if (hint == nullptr) hint = MioLocale_get_collate_hint(narrowObject);
  MadeFacets made(locale_allocator());
  locale::facet* narrow = made.wrap<collate_byname<char>>(narrowObject, releaseCollate, *m_alloc);
  char more[256];
  const char* cursor = name;
  MioLocale_collate* wideObject = acquireCollate(cursor, more, hint, &err);
  if (wideObject == nullptr && err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
  if (wideObject != nullptr)
    made.insertInto(this, made.wrap<collate_byname<wchar_t>>(wideObject, releaseCollate, *m_alloc), 14);
  made.insertInto(this, narrow, 1);
  return hint;
}
MioLocale_name_hint* Locale::insert_monetary_facets(const char*& name, char* buf, MioLocale_name_hint* hint) {
  Locale* classic = mioGetCLocalePtr();
  for (unsigned long i : {8UL, 9UL, 21UL, 22UL}) insert(classic, locale::id{i});
  if (name == nullptr || name[0] == '\0') name = MioLocale_monetary_default(buf);
  if (isClassicName(name)) {
    copySlots(this, classic, kMonetaryIds);
    return hint;
  }
  int err = 0;
  MioLocale_monetary* object = acquireMonetary(name, buf, hint, &err);
  if (object == nullptr) {
    if (err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
    return hint;
  }
  if (hint == nullptr) hint = MioLocale_get_monetary_hint(object);
  char more[256];
  // One object per facet; a pair goes in only when both its objects were had.
  auto acquireMore = [&]() -> MioLocale_monetary* {
    const char* cursor = name;
    MioLocale_monetary* o = acquireMonetary(cursor, more, hint, &err);
    if (o == nullptr && err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
    return o;
  };
  MadeFacets made(locale_allocator());
  locale::facet* localNarrow = made.wrap<moneypunct_byname<char, false>>(object, releaseMonetary);
  // Returning early lets made destroy localNarrow, so slot 5 is not changed without slot 4. If the
  // third or fourth object is missing instead, the narrow pair is already in and only 17 and 18
  // stay unchanged.
  if ((object = acquireMore()) == nullptr) return hint;
  locale::facet* intlNarrow = made.wrap<moneypunct_byname<char, true>>(object, releaseMonetary);
  made.insertInto(this, localNarrow, 5);
  made.insertInto(this, intlNarrow, 4);
  if ((object = acquireMore()) == nullptr) return hint;
  locale::facet* localWide = made.wrap<moneypunct_byname<wchar_t, false>>(object, releaseMonetary);
  if ((object = acquireMore()) == nullptr) return hint;
  locale::facet* intlWide = made.wrap<moneypunct_byname<wchar_t, true>>(object, releaseMonetary);
  made.insertInto(this, localWide, 18);
  made.insertInto(this, intlWide, 17);
  return hint;
}
// The messages category hands its hint on unchanged.
MioLocale_name_hint* Locale::insert_messages_facets(const char*& name, char* buf, MioLocale_name_hint* hint) {
  if (name[0] == '\0') name = MioLocale_messages_default(buf);
  if (isClassicName(name)) {
    copySlots(this, mioGetCLocalePtr(), kMessagesIds);
    return hint;
  }
  int err = 0;
  MioLocale_messages* narrowObject = acquireMessages(name, buf, hint, &err);
  if (narrowObject == nullptr) {
    if (err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
    return hint;
  }
  allocator& a = locale_allocator();
  MadeFacets made(a);
  locale::facet* narrow = made.wrap<messages_byname<char>>(narrowObject, releaseMessages, a);
  char more[256];
  const char* cursor = name;
  MioLocale_messages* wideObject = acquireMessages(cursor, more, hint, &err);
  // Other failures only leave slot 20 unchanged, and the narrow facet goes in alone.
  if (wideObject == nullptr && err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(__FILE__, __LINE__));
  if (wideObject != nullptr)
    made.insertInto(this, made.wrap<messages_byname<wchar_t>>(wideObject, releaseMessages, a), 20);
  made.insertInto(this, narrow, 7);
  return hint;
}

void Locale::throwBadCast(const char* file, int line) {
  tThrow(runtime_error(file, line, mio__ERR_MIO_LOCALE_ERROR().value(), "Bad cast"));
}

const locale& getClassicLocale() {
  // A function-local static, so an initializer in another source file that asks for the locale
  // early still gets a finished one.
  static const locale MioCLASSIC_LOCALE(mioGetCLocalePtr());
  return MioCLASSIC_LOCALE;
}

locale& getGlobalLocale() {
  static locale MioGLOBAL_LOCALE(mioGetCLocalePtr());
  return MioGLOBAL_LOCALE;
}

// A lone "*" marks a locale without a name. operator== does not accept it as a match, and the
// constructor that takes a base and a name refuses it.
void set_nameless(string& s) {
  s.clear();
  s.push_back('*');
}

Locale* copy_nameless_Locale(Locale* i, allocator& a) {
  if (i == nullptr) throwNullPointer(__FILE__, __LINE__);
  // Working on a copy lets a facet be added without touching the source table, which other locales
  // may share.
  Locale* l = new (a.allocate(sizeof(Locale))) Locale(*i, a);
  set_nameless(l->name());
  return l;
}

namespace {

// Both locales exist before any stream is made.
[[maybe_unused]] const bool localesMade = (getClassicLocale(), getGlobalLocale(), true);
// Objects at namespace scope in one source file are initialized in the order they are defined, so
// this must stay below localesMade.
[[maybe_unused]] const ios_base::Init Ios_Init;

// "LC_CTYPE=..;LC_TIME=..;..." from the base name and the categories' own names.
void combineNames(Locale* impl, const char* base, const char* const names[6], int mask) {
  // The arrays here and names share one order: ctype, time, numeric, collate, monetary, messages.
  // Changing it in one means changing it in all.
  static const char* const labels[6] = {
      "LC_CTYPE=", "LC_TIME=", "LC_NUMERIC=", "LC_COLLATE=", "LC_MONETARY=", "LC_MESSAGES="};
  static const int cats[6] = {locale::ctype,   locale::time,     locale::numeric,
                              locale::collate, locale::monetary, locale::messages};
  using Extract = const char* (*)(const char*, char*, MioLocale_name_hint*, int*);
  static const Extract extract[6] = {MioLocale_extract_ctype_name,    MioLocale_extract_time_name,
                                     MioLocale_extract_numeric_name,  MioLocale_extract_collate_name,
                                     MioLocale_extract_monetary_name, MioLocale_extract_messages_name};
  string combined(Locale::locale_allocator());
  for (int i = 0; i < 6; ++i) {
    // A category in mask takes its own name, the others the base's. With base "C", "en_US" for
    // ctype alone and names extracted unchanged, the text begins
    // LC_CTYPE=en_US;LC_TIME=C;LC_NUMERIC=C.
    const char* n = (mask & cats[i]) != 0 ? names[i] : base;
    char buf[256];
    int err = 0;
    const char* resolved = extract[i](n, buf, nullptr, &err);
    if (i != 0) combined.append(";");
    combined.append(labels[i]);
    if (resolved != nullptr) combined.append(resolved);
  }
  impl->name() = combined;
}

}  // namespace
}  // namespace impl

// Takes the global locale's pointer as it is now; a later call of global does not affect this
// object.
locale::locale() noexcept : m_impl(impl::getGlobalLocale().m_impl) {}

locale::locale(const char* name) : m_impl(nullptr) {
  if (name == nullptr) throwOnNullName(__FILE__, __LINE__);
  if (name[0] == 'C' && name[1] == '\0') {
    m_impl = impl::mioGetCLocalePtr();
    return;
  }
  allocator& a = impl::Locale::locale_allocator();
  impl::LocaleGuard guard(new (a.allocate(sizeof(impl::Locale))) impl::Locale(id::s_max_, name, a));
  impl::Locale* l = guard.get();
  // One buffer per category: the cursors may end up pointing into them and are compared further
  // down, so they must not share storage.
  char bufs[6][256];
  const char* cursors[6] = {name, name, name, name, name, name};
  MioLocale_name_hint* hint = nullptr;
  hint = l->insert_ctype_facets(cursors[0], bufs[0], hint);
  hint = l->insert_numeric_facets(cursors[1], bufs[1], hint);
  hint = l->insert_time_facets(cursors[2], bufs[2], hint);
  hint = l->insert_collate_facets(cursors[3], bufs[3], hint);
  hint = l->insert_monetary_facets(cursors[4], bufs[4], hint);
  l->insert_messages_facets(cursors[5], bufs[5], hint);
  bool same = true;
  // The locale takes the resolved name only if all six categories agree; otherwise it keeps the
  // name passed in.
  for (int i = 1; i < 6; ++i) same = same && std::strcmp(cursors[i], cursors[0]) == 0;
  if (same) l->name().assign(cursors[0]);
  m_impl = guard.release();
}

locale::locale(const locale& base, const char* name, category cat) : m_impl(nullptr) {
  // A lone "*" is refused like null because it marks a nameless locale and names no real one.
  if (name == nullptr || (name[0] == '*' && name[1] == '\0')) throwOnNullName(__FILE__, __LINE__);
  allocator& a = impl::Locale::locale_allocator();
  // Starting from a copy of base means that categories outside cat, and slots a category cannot
  // fill, keep base's facets.
  impl::LocaleGuard guard(new (a.allocate(sizeof(impl::Locale))) impl::Locale(*base.m_impl, a));
  impl::Locale* l = guard.get();
  char bufs[6][256];
  // Cursor order: ctype, numeric, time, collate, monetary, messages.
  const char* cursors[6] = {name, name, name, name, name, name};
  MioLocale_name_hint* hint = nullptr;
  if ((cat & ctype) != 0) hint = l->insert_ctype_facets(cursors[0], bufs[0], hint);
  if ((cat & numeric) != 0) hint = l->insert_numeric_facets(cursors[1], bufs[1], hint);
  if ((cat & time) != 0) hint = l->insert_time_facets(cursors[2], bufs[2], hint);
  if ((cat & collate) != 0) hint = l->insert_collate_facets(cursors[3], bufs[3], hint);
  if ((cat & monetary) != 0) hint = l->insert_monetary_facets(cursors[4], bufs[4], hint);
  if ((cat & messages) != 0) l->insert_messages_facets(cursors[5], bufs[5], hint);
  const char* baseName = base.m_impl->name().c_str();
  bool allBase = true;
  bool allCtype = true;
  // All six cursors are tested, including those of categories not in cat, which still hold name.
  // So base "C" with name "C" stays "C" for any cat.
  for (int i = 0; i < 6; ++i) {
    allBase = allBase && std::strcmp(cursors[i], baseName) == 0;
    allCtype = allCtype && std::strcmp(cursors[i], cursors[0]) == 0;
  }
  if ((cat & all) == 0 || allBase) {
    l->name().assign(baseName);
  } else if (cat == all && allCtype) {
    l->name().assign(cursors[0]);
  } else {
    // Names in the order ctype, time, numeric, collate, monetary, messages.
    const char* names[6] = {cursors[0], cursors[2], cursors[1], cursors[3], cursors[4], cursors[5]};
    // cursors holds numeric before time while combineNames wants time first, hence the swap of
    // entries 1 and 2 above.
    impl::combineNames(l, baseName, names, cat);
  }
  m_impl = guard.release();
}

locale::locale(const locale& base, const locale& other, category cat) : m_impl(nullptr) {
  allocator& a = impl::Locale::locale_allocator();
  impl::LocaleGuard guard(new (a.allocate(sizeof(impl::Locale))) impl::Locale(*base.m_impl, a));
  impl::Locale* l = guard.get();
  const string& bn = base.m_impl->name();
  const string& on = other.m_impl->name();
  if (bn == "*" || on == "*") {
    impl::set_nameless(l->name());
  } else if ((cat & all) == 0 || bn == on) {
    // keeps base's name
  } else if (cat == all) {
    l->name() = on;
  } else {
    const char* o = on.c_str();
    // One name serves all six entries because combineNames extracts each category's own part from
    // it.
    const char* names[6] = {o, o, o, o, o, o};
    impl::combineNames(l, bn.c_str(), names, cat);
  }
  impl::Locale* from = other.m_impl;
  // Only the standard slots are copied. A facet that insertFaset_ added to other is left behind,
  // while one in base is already in the copy.
  if ((cat & collate) != 0) impl::copySlots(l, from, impl::kCollateIds);
  if ((cat & ctype) != 0) impl::copySlots(l, from, impl::kCtypeIds);
  if ((cat & monetary) != 0) impl::copySlots(l, from, impl::kMonetaryIds);
  if ((cat & numeric) != 0) impl::copySlots(l, from, impl::kNumericIds);
  if ((cat & time) != 0) impl::copySlots(l, from, impl::kTimeIds);
  if ((cat & messages) != 0) impl::copySlots(l, from, impl::kMessagesIds);
  m_impl = guard.release();
}

const locale& locale::classic() { return impl::getClassicLocale(); }

// The library's locales are its own: the C run time's locale is never changed here.
locale locale::global(const locale& loc) {
  locale& g = impl::getGlobalLocale();
  // Copied before the pointer changes, so the caller gets the old setting back. Other locales
  // already made keep their pointer; those default-constructed later take the new one.
  locale previous = g;
  if (loc.m_impl != g.m_impl) g.m_impl = loc.m_impl;
  return previous;
}

const string& locale::name() const noexcept { return m_impl->name(); }

void locale::get_name(string& out) const {
  if (&out == &m_impl->name()) return;
  out = m_impl->name();
}

// Locales are equal when they share an implementation or have the same name. The exception is "*":
// nameless locales with separate tables may hold different facets, so the shared mark proves
// nothing. Sizes are compared first so that memcmp does not read past the shorter string.
bool locale::operator==(const locale& other) const noexcept {
  if (m_impl == other.m_impl) return true;
  const string& a = m_impl->name();
  const string& b = other.m_impl->name();
  if (a.size() != b.size() || std::memcmp(a.c_str(), b.c_str(), a.size()) != 0) return false;
  return !(a.size() == 1 && a[0] == '*');
}

// May give null, which the caller has to check; useFacet_ is the form that throws instead.
locale::facet* locale::getFacet_(const id& n) const noexcept { return m_impl->slot(n.m_index); }

locale::facet* locale::useFacet_(const id& n) const {
  facet* f = m_impl->slot(n.m_index);
  if (f == nullptr) impl::Locale::throwBadCast(__FILE__, __LINE__);
  return f;
}

void locale::insertFaset_(facet* f, id& n) {
  if (f == nullptr) return;
  // An index of 0 means this facet type has no slot yet. The number is written back into n, so
  // later calls with the same id use the same slot. A null facet has already returned and uses up
  // no index.
  if (n.m_index == 0) n.m_index = ++impl::localeIndexCounter();
  m_impl->insert(f, n);
}

impl::Locale* locale::copyNameLessLocale_(impl::Locale* i) {
  return impl::copy_nameless_Locale(i, impl::Locale::locale_allocator());
}

void locale::throwOnNullName(const char* file, int line) {
  tThrow(runtime_error(file, line, mio__ERR_MIO_NULL_POINTER().value(), "Invalid null locale name"));
}

void locale::throwOnCombineError(const char* file, int line, const locale& loc) {
  string text("Unable to find facet in ", impl::Locale::locale_allocator());
  text.append(loc.name().empty() ? "system" : loc.name().c_str());
  text.append(" locale");
  runtime_error e(file, line, mio__ERR_MIO_LOCALE_ERROR());
  e << msgarg_text("DESRC", text.c_str());
  tThrow(e);
}

void locale::throwOnCreationFailure(const char* file, int line, int err, const char* name, const char* facet) {
  // Memory shortage is reported before any text is built, since building it may need memory
  // itself.
  if (err == MIOLOC_NO_MEMORY) tThrow(bad_alloc(file, line));
  if (name == nullptr) name = "";
  const char* shown = name[0] == '\0' ? "system" : name;
  string text(impl::Locale::locale_allocator());
  if (err == MIOLOC_NO_PLATFORM_SUPPORT) {
    text.append("No platform localization support, unable to create ");
    text.append(shown);
    text.append(" locale");
  } else if (err == MIOLOC_UNSUPPORTED_FACET_CATEGORY) {
    text.append("No platform localization support for ");
    text.append(facet);
    text.append(" facet category, unable to create facet for ");
    text.append(shown);
    text.append(" locale");
  } else {
    // This branch quotes name and not shown, so an empty name appears as ''. For "xx" and "ctype"
    // the text is: Unable to create facet ctype from name 'xx'.
    text.append("Unable to create facet ");
    text.append(facet);
    text.append(" from name '");
    text.append(name);
    text.append("'");
  }
  runtime_error e(file, line, mio__ERR_MIO_LOCALE_ERROR());
  e << msgarg_text("DESRC", text.c_str());
  tThrow(e);
}

}  // namespace mion
