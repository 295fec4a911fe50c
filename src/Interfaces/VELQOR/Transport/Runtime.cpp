/*
 * Keeps the cached secure-store lookup consistent as one unit and interprets property texts as
 * booleans.
 */
#include "Interfaces/VELQOR/Transport/Runtime.hpp"

#include <cstring>

namespace VELQOR {

namespace {
mion::allocator& cacheAllocator() noexcept { return mion::allocator::internal_global_allocator(); }
}  // namespace

Runtime::SecureStoreKeyCache::SecureStoreKeyCache()
    : path(cacheAllocator()),
      key(cacheAllocator()),
      environment(cacheAllocator()),
      database(cacheAllocator()),
      user(cacheAllocator()) {}

bool Runtime::SecureStoreKeyCache::set(const char* newPath, const char* newKey, const char* newEnvironment,
                                       const char* newDatabase, const char* newUser, long long& newTime) noexcept {
  // An assignment may throw when it allocates, and the function is noexcept. Clearing all fields
  // on failure prevents a mix of new and old values from looking like a valid lookup.
  try {
    path = newPath != nullptr ? newPath : "";
    key = newKey != nullptr ? newKey : "";
    environment = newEnvironment != nullptr ? newEnvironment : "";
    database = newDatabase != nullptr ? newDatabase : "";
    user = newUser != nullptr ? newUser : "";
    time = newTime;
  } catch (...) {
    clear();
    return false;
  }
  return true;
}

void Runtime::SecureStoreKeyCache::clear() noexcept {
  path.clear();
  key.clear();
  environment.clear();
  database.clear();
  user.clear();
  time = 0;
}

bool Runtime::PropertyMap::get_bool(const char* key, bool defaultValue) const {
  const char* value = getProperty(key);
  if (value == nullptr) return defaultValue;
  auto is = [value](const char* word) {
    std::size_t i = 0;
    for (; word[i] != '\0'; ++i) {
      // Setting bit 0x20 turns an upper-case letter into lower case: 'T' is 0x54 and becomes 0x74,
      // 't'. The words passed in must therefore be lower case. "tru" fails here at its terminator,
      // "trues" at the final check.
      if (value[i] == '\0' || (value[i] | 0x20) != word[i]) return false;
    }
    return value[i] == '\0';
  };
  return std::strcmp(value, "1") == 0 || is("true") || is("yes");
}

}  // namespace VELQOR
