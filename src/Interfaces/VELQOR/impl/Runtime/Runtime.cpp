/*
 * Holds one set of six strings and a time that change together: set either stores the whole set or
 * leaves the cache empty and rethrows.
 */
#include "Interfaces/VELQOR/impl/Runtime/Runtime.hpp"

namespace VELQOR {

namespace {
mion::allocator& cacheAllocator() noexcept { return mion::allocator::internal_global_allocator(); }
}  // namespace

Runtime::SecureStoreKeyCache::SecureStoreKeyCache()
    : path(cacheAllocator()),
      key(cacheAllocator()),
      environment(cacheAllocator()),
      database(cacheAllocator()),
      user(cacheAllocator()),
      password(cacheAllocator()) {}

void Runtime::SecureStoreKeyCache::set(const char* newPath, const char* newKey, const char* newEnvironment,
                                       const char* newDatabase, const char* newUser, const char* newPassword,
                                       long long& newTime) {
  try {
    // A null argument is stored as an empty string, so a reader can't tell the two apart.
    path = newPath != nullptr ? newPath : "";
    key = newKey != nullptr ? newKey : "";
    environment = newEnvironment != nullptr ? newEnvironment : "";
    database = newDatabase != nullptr ? newDatabase : "";
    user = newUser != nullptr ? newUser : "";
    password = newPassword != nullptr ? newPassword : "";
    time = newTime;
  } catch (...) {
    // An assignment may throw halfway, for instance with the new path beside the old key; emptying
    // everything keeps such a mixed set from being used.
    clear();
    throw;
  }
}

void Runtime::SecureStoreKeyCache::clear() noexcept {
  path.clear();
  key.clear();
  environment.clear();
  database.clear();
  user.clear();
  password.clear();
  time = 0;
}

}  // namespace VELQOR
