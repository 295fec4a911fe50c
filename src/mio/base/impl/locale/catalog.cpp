/*
 * Lets all requests for the same resolved name and kind share one C-layer object and frees it with
 * the last release. An acquire resolves the name first, then takes the kind's lock, finds or
 * inserts the entry, creates the object if the entry is new and raises the count. A release asks
 * the object for its name, finds the entry under the same lock and lowers the count. A table with
 * one row of layer functions per kind lets one acquire and one release serve every kind, and thin
 * typed wrappers at the end supply the kind number.
 */
#include "mio/base/impl/locale/catalog.hpp"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/container_functional.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/hashtable.hpp"
#include "mio/base/impl/locale/locale.hpp"
#include "mio/base/impl/pair.hpp"

namespace mion {
namespace impl {

namespace {

// Bucket of a name: times five plus each byte, unsigned.
struct LocStringHash {
  // For "ab" the steps are 97, then 97 * 5 + 98 = 583.
  unsigned long operator()(const string& s) const noexcept {
    unsigned long h = 0;
    const char* p = s.c_str();
    // The cast keeps a byte such as 0xE9 at 233 where char is signed; without it the value would
    // be sign-extended.
    for (string::size_type i = 0; i < s.size(); ++i) h = h * 5 + static_cast<unsigned char>(p[i]);
    return h;
  }
};

// {object, use count}
using Mapped = pair<void*, unsigned long>;
using Value = pair1<const string, Mapped>;
using Map = hashtable<Value, string, LocStringHash, select1st<Value>, equal_to<string>>;

// One kind's map and its lock word; the map exists while it has entries.
struct KindHash {
  Map* map = nullptr;
  std::atomic<std::int64_t> lock{0};
};

// Kinds in the order ctype, codecvt, numeric, time, collate, monetary, messages;
// any other kind number shares the messages map.
KindHash& kindHash(int kind) noexcept {
  // Built on the first call, which C++ makes thread-safe, so use during static initialization of
  // other code finds it ready.
  static KindHash s_hashes[7];
  // Kind 9 and kind -1 both land on index 6. The table kOps is indexed without this mapping, so
  // acquire and release need a kind from 0 to 6.
  return s_hashes[kind >= 0 && kind < 6 ? kind : 6];
}

// Exclusive hold of a map's lock word (0 free, -1 held). Creation and
// destruction of layer objects run under it, so a waiter gives up its time
// slice now and then instead of burning it.
class SpinLockScope {
 public:
  explicit SpinLockScope(std::atomic<std::int64_t>& word) noexcept : m_word(word) {
    for (unsigned long retries = 0;; ++retries) {
      // Must be reset on each pass: a failed exchange overwrites it with the value it saw. Left at
      // -1, it would match a held word and the next exchange would seem to take the lock.
      std::int64_t expected = 0;
      // The weak form may fail even on a free word, which the loop absorbs. Acquire order pairs
      // with the release store in the destructor, so the new holder sees the map as the previous
      // one left it.
      if (m_word.compare_exchange_weak(expected, -1, std::memory_order_acquire, std::memory_order_relaxed)) return;
      // True at retry 0 as well, so the first failure yields at once, and then one in every 1024
      // does.
      if (retries % 1024 == 0) yield_task();
    }
  }
  ~SpinLockScope() { m_word.store(0, std::memory_order_release); }
  SpinLockScope(const SpinLockScope&) = delete;
  SpinLockScope& operator=(const SpinLockScope&) = delete;

  static void yield_task() noexcept {
    struct timespec zero = {0, 0};
    ::nanosleep(&zero, nullptr);
  }

 private:
  std::atomic<std::int64_t>& m_word;
};

// The layer functions of one kind, with object pointers reduced to void* so that all kinds fit one
// table.
struct KindOps {
  const char* (*extract)(const char*, char*, MioLocale_name_hint*, int*);
  const char* (*dflt)(char*);
  void* (*create)(const char*, MioLocale_name_hint*, int*);
  const char* (*name)(const void*, char*);
  void (*destroy)(void*);
};

// A real function is needed here: calling the typed layer function through a pointer type that
// returns void* would be undefined behavior. The wrapper converts the object pointer instead.
template <class T, T* (*Create)(const char*, MioLocale_name_hint*, int*)>
void* createAs(const char* n, MioLocale_name_hint* h, int* e) {
  return Create(n, h, e);
}
template <class T, const char* (*Name)(const T*, char*)>
const char* nameAs(const void* o, char* b) {
  return Name(static_cast<const T*>(o), b);
}
template <class T, void (*Destroy)(T*)>
void destroyAs(void* o) {
  Destroy(static_cast<T*>(o));
}

// Row order is the kind number and must match kindHash and the wrappers below. The codecvt row
// uses ctype's extract and default functions because the layer declares none for codecvt.
const KindOps kOps[7] = {
    {MioLocale_extract_ctype_name, MioLocale_ctype_default, createAs<MioLocale_ctype, MioLocale_ctype_create>,
     nameAs<MioLocale_ctype, MioLocale_ctype_name>, destroyAs<MioLocale_ctype, MioLocale_ctype_destroy>},
    {MioLocale_extract_ctype_name, MioLocale_ctype_default, createAs<MioLocale_codecvt, MioLocale_codecvt_create>,
     nameAs<MioLocale_codecvt, MioLocale_codecvt_name>, destroyAs<MioLocale_codecvt, MioLocale_codecvt_destroy>},
    {MioLocale_extract_numeric_name, MioLocale_numeric_default, createAs<MioLocale_numeric, MioLocale_numeric_create>,
     nameAs<MioLocale_numeric, MioLocale_numeric_name>, destroyAs<MioLocale_numeric, MioLocale_numeric_destroy>},
    {MioLocale_extract_time_name, MioLocale_time_default, createAs<MioLocale_time, MioLocale_time_create>,
     nameAs<MioLocale_time, MioLocale_time_name>, destroyAs<MioLocale_time, MioLocale_time_destroy>},
    {MioLocale_extract_collate_name, MioLocale_collate_default, createAs<MioLocale_collate, MioLocale_collate_create>,
     nameAs<MioLocale_collate, MioLocale_collate_name>, destroyAs<MioLocale_collate, MioLocale_collate_destroy>},
    {MioLocale_extract_monetary_name, MioLocale_monetary_default,
     createAs<MioLocale_monetary, MioLocale_monetary_create>, nameAs<MioLocale_monetary, MioLocale_monetary_name>,
     destroyAs<MioLocale_monetary, MioLocale_monetary_destroy>},
    {MioLocale_extract_messages_name, MioLocale_messages_default,
     createAs<MioLocale_messages, MioLocale_messages_create>, nameAs<MioLocale_messages, MioLocale_messages_name>,
     destroyAs<MioLocale_messages, MioLocale_messages_destroy>},
};

// Caller holds the lock.
void dropMapIfEmpty(KindHash& h) noexcept {
  // The map can still be null here, when allocating the map itself was what failed.
  if (h.map != nullptr && h.map->empty()) {
    // Fetched before the destructor runs, since the map cannot be asked for it afterwards.
    allocator& a = h.map->get_allocator();
    h.map->~Map();
    a.deallocate(h.map);
    h.map = nullptr;
  }
}

// Returns the shared object with its count raised by one, or null with the reason in *err. name is
// also an output: it is set to the resolved name, which may lie in buf, so the caller keeps buf
// while it uses name. Each success needs one matching release.
void* acquire(int kind, const char*& name, char* buf, MioLocale_name_hint* hint, int* err) {
  const KindOps& ops = kOps[kind];
  *err = 0;
  if (name != nullptr && name[0] != '\0') {
    const char* resolved = ops.extract(name, buf, hint, err);
    if (resolved == nullptr) return nullptr;
    name = resolved;
  } else {
    const char* d = ops.dflt(buf);
    name = (d == nullptr || d[0] == '\0') ? "C" : d;
  }
  allocator& a = Locale::locale_allocator();
  // Built before the lock is taken, so copying the name does not lengthen the hold.
  const string key(name, a);
  KindHash& h = kindHash(kind);
  SpinLockScope lock(h.lock);
  Map::iterator it;
  bool inserted = false;
  try {
    // Placement new on the locale allocator's memory; dropMapIfEmpty undoes it with an explicit
    // destructor call and deallocate.
    if (h.map == nullptr) h.map = new (a.allocate(sizeof(Map))) Map(a);
    auto r =
        h.map->insert_unique_(key, [&](Value* p) { ::new (static_cast<void*>(p)) Value(key, Mapped(nullptr, 0), a); });
    it = r.first;
    inserted = r.second;
  } catch (const bad_alloc& e) {
    e.dump();
    // If the map was made just now and the insertion failed, it is empty and must go, to keep the
    // rule that a map exists only while it has entries.
    dropMapIfEmpty(h);
    *err = MIOLOC_NO_MEMORY;
    return nullptr;
  }
  if (inserted) {
    // Still under the lock, so two threads asking for the same new name cannot both create an
    // object: the second one finds the finished entry.
    void* object = ops.create(name, hint, err);
    if (object == nullptr) {
      // Takes out the placeholder with its null object, which a later acquire would otherwise find
      // and return as if it had been created.
      h.map->erase(Map::const_iterator(it));
      dropMapIfEmpty(h);
      return nullptr;
    }
    it->second.first = object;
  }
  // The entry starts at 0, so the creating call brings it to 1 and a second user to 2.
  ++it->second.second;
  return it->second.first;
}

// Gives back one use. A null object, an object without a name and a name with no entry are
// ignored.
void release(int kind, void* object) {
  if (object == nullptr) return;
  KindHash& h = kindHash(kind);
  char buf[256];
  const char* name = kOps[kind].name(object, buf);
  if (name == nullptr) return;
  const string key(name, Locale::locale_allocator());
  SpinLockScope lock(h.lock);
  // The map is read under the lock only: another thread may be dropping it.
  if (h.map == nullptr) return;
  Map::iterator it = h.map->find(key);
  if (it == h.map->end()) return;
  // With a count of 2 the first release stops here at 1; the second reaches 0 and goes on to
  // destroy.
  if (--it->second.second != 0) return;
  // Comes before the erase because the pointer is read from the entry.
  kOps[kind].destroy(it->second.first);
  h.map->erase(Map::const_iterator(it));
  dropMapIfEmpty(h);
}

}  // namespace

// The kind number and the cast type must agree in each of these wrappers; the cast from void* is
// unchecked, so a wrong number would hand out an object of another type.
MioLocale_ctype* acquireCtype(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_ctype*>(acquire(0, n, b, h, e));
}
MioLocale_codecvt* acquireCodecvt(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_codecvt*>(acquire(1, n, b, h, e));
}
MioLocale_numeric* acquireNumeric(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_numeric*>(acquire(2, n, b, h, e));
}
MioLocale_time* acquireTime(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_time*>(acquire(3, n, b, h, e));
}
MioLocale_collate* acquireCollate(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_collate*>(acquire(4, n, b, h, e));
}
MioLocale_monetary* acquireMonetary(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_monetary*>(acquire(5, n, b, h, e));
}
MioLocale_messages* acquireMessages(const char*& n, char* b, MioLocale_name_hint* h, int* e) {
  return static_cast<MioLocale_messages*>(acquire(6, n, b, h, e));
}

// Each number must be the one used by the acquire wrapper of the same type, or the name would be
// asked and the count sought in another kind's table row and map.
void releaseCtype(MioLocale_ctype* o) { release(0, o); }
void releaseCodecvt(MioLocale_codecvt* o) { release(1, o); }
void releaseNumeric(MioLocale_numeric* o) { release(2, o); }
void releaseTime(MioLocale_time* o) { release(3, o); }
void releaseCollate(MioLocale_collate* o) { release(4, o); }
void releaseMonetary(MioLocale_monetary* o) { release(5, o); }
void releaseMessages(MioLocale_messages* o) { release(6, o); }

unsigned long catalogEntries(int kind) noexcept {
  KindHash& h = kindHash(kind);
  SpinLockScope lock(h.lock);
  return h.map == nullptr ? 0 : h.map->size();
}

bool catalogMapExists(int kind) noexcept {
  KindHash& h = kindHash(kind);
  SpinLockScope lock(h.lock);
  return h.map != nullptr;
}

unsigned long catalogUseCount(int kind, const char* name) noexcept {
  KindHash& h = kindHash(kind);
  SpinLockScope lock(h.lock);
  if (h.map == nullptr) return 0;
  // Walks the entries and compares each name directly, which avoids building a key string for find
  // in a noexcept function.
  for (Map::const_iterator it = h.map->begin(); it != h.map->end(); ++it)
    if (it->first == name) return it->second.second;
  return 0;
}

}  // namespace impl
}  // namespace mion
