#include "mio/base/impl/locale/catalog.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/locale/locale.hpp"

namespace mion {
namespace impl {

namespace {

struct Entry {
  Entry* next;
  string key;
  void* object;
  unsigned long uses;
  Entry(const char* name, allocator& a) : next(nullptr), key(name, a), object(nullptr), uses(0) {}
};

// One kind's map: entries by resolved name; the map exists while it has entries.
struct Map {
  Entry* first = nullptr;
};

struct KindHash {
  Map* map = nullptr;
  std::atomic<std::int64_t> lock{0};
};

KindHash& kindHash(int kind) noexcept {
  static KindHash hashes[7];
  return hashes[kind];
}

class LockScope {
 public:
  explicit LockScope(std::atomic<std::int64_t>& word) noexcept : word_(word) {
    unsigned long retries = 0;
    for (;;) {
      std::int64_t expected = 0;
      if (word_.compare_exchange_weak(expected, -1, std::memory_order_acquire)) return;
      if (retries % 1024 == 0) std::this_thread::yield();
      ++retries;
    }
  }
  ~LockScope() { word_.store(0, std::memory_order_release); }

 private:
  std::atomic<std::int64_t>& word_;
};

struct KindOps {
  const char* (*extract)(const char*, char*, MioLocale_name_hint*, int*);
  const char* (*dflt)(char*);
  void* (*create)(const char*, MioLocale_name_hint*, int*);
  const char* (*name)(const void*, char*);
  void (*destroy)(void*);
};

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

const KindOps kOps[7] = {
    {MioLocale_extract_ctype_name, MioLocale_ctype_default, createAs<MioLocale_ctype, MioLocale_ctype_create>,
     nameAs<MioLocale_ctype, MioLocale_ctype_name>, destroyAs<MioLocale_ctype, MioLocale_ctype_destroy>},
    {MioLocale_extract_ctype_name, MioLocale_ctype_default, createAs<MioLocale_codecvt, MioLocale_codecvt_create>,
     nameAs<MioLocale_codecvt, MioLocale_codecvt_name>, destroyAs<MioLocale_codecvt, MioLocale_codecvt_destroy>},
    {MioLocale_extract_numeric_name, MioLocale_numeric_default,
     createAs<MioLocale_numeric, MioLocale_numeric_create>, nameAs<MioLocale_numeric, MioLocale_numeric_name>,
     destroyAs<MioLocale_numeric, MioLocale_numeric_destroy>},
    {MioLocale_extract_time_name, MioLocale_time_default, createAs<MioLocale_time, MioLocale_time_create>,
     nameAs<MioLocale_time, MioLocale_time_name>, destroyAs<MioLocale_time, MioLocale_time_destroy>},
    {MioLocale_extract_collate_name, MioLocale_collate_default,
     createAs<MioLocale_collate, MioLocale_collate_create>, nameAs<MioLocale_collate, MioLocale_collate_name>,
     destroyAs<MioLocale_collate, MioLocale_collate_destroy>},
    {MioLocale_extract_monetary_name, MioLocale_monetary_default,
     createAs<MioLocale_monetary, MioLocale_monetary_create>, nameAs<MioLocale_monetary, MioLocale_monetary_name>,
     destroyAs<MioLocale_monetary, MioLocale_monetary_destroy>},
    {MioLocale_extract_messages_name, MioLocale_messages_default,
     createAs<MioLocale_messages, MioLocale_messages_create>, nameAs<MioLocale_messages, MioLocale_messages_name>,
     destroyAs<MioLocale_messages, MioLocale_messages_destroy>},
};

void destroyEntry(allocator& a, Entry* e) noexcept {
  e->~Entry();
  a.deallocate(e);
}

void dropMapIfEmpty(allocator& a, KindHash& h) noexcept {
  if (h.map != nullptr && h.map->first == nullptr) {
    h.map->~Map();
    a.deallocate(h.map);
    h.map = nullptr;
  }
}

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
  KindHash& h = kindHash(kind);
  LockScope lock(h.lock);
  if (h.map == nullptr) h.map = new (a.allocate(sizeof(Map))) Map();
  Entry* e = h.map->first;
  while (e != nullptr && std::strcmp(e->key.c_str(), name) != 0) e = e->next;
  if (e == nullptr) {
    void* mem = a.allocateNoThrow(sizeof(Entry));
    if (mem == nullptr) {
      dropMapIfEmpty(a, h);
      *err = MIOLOC_NO_MEMORY;
      return nullptr;
    }
    e = new (mem) Entry(name, a);
    e->object = ops.create(name, hint, err);
    if (e->object == nullptr) {
      destroyEntry(a, e);
      dropMapIfEmpty(a, h);
      return nullptr;
    }
    e->next = h.map->first;
    h.map->first = e;
  }
  ++e->uses;
  return e->object;
}

void release(int kind, void* object) {
  if (object == nullptr) return;
  KindHash& h = kindHash(kind);
  if (h.map == nullptr) return;
  char buf[256];
  const char* name = kOps[kind].name(object, buf);
  if (name == nullptr) return;
  allocator& a = Locale::locale_allocator();
  LockScope lock(h.lock);
  if (h.map == nullptr) return;
  Entry** link = &h.map->first;
  while (*link != nullptr && std::strcmp((*link)->key.c_str(), name) != 0) link = &(*link)->next;
  Entry* e = *link;
  if (e == nullptr) return;
  if (--e->uses != 0) return;
  kOps[kind].destroy(e->object);
  *link = e->next;
  destroyEntry(a, e);
  dropMapIfEmpty(a, h);
}

}  // namespace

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

void releaseCtype(MioLocale_ctype* o) { release(0, o); }
void releaseCodecvt(MioLocale_codecvt* o) { release(1, o); }
void releaseNumeric(MioLocale_numeric* o) { release(2, o); }
void releaseTime(MioLocale_time* o) { release(3, o); }
void releaseCollate(MioLocale_collate* o) { release(4, o); }
void releaseMonetary(MioLocale_monetary* o) { release(5, o); }
void releaseMessages(MioLocale_messages* o) { release(6, o); }

unsigned long catalogEntries(int kind) noexcept {
  KindHash& h = kindHash(kind);
  LockScope lock(h.lock);
  if (h.map == nullptr) return 0;
  unsigned long n = 0;
  for (Entry* e = h.map->first; e != nullptr; e = e->next) ++n;
  return n;
}

unsigned long catalogUseCount(int kind, const char* name) noexcept {
  KindHash& h = kindHash(kind);
  LockScope lock(h.lock);
  if (h.map == nullptr) return 0;
  for (Entry* e = h.map->first; e != nullptr; e = e->next)
    if (std::strcmp(e->key.c_str(), name) == 0) return e->uses;
  return 0;
}

}  // namespace impl
}  // namespace mion
