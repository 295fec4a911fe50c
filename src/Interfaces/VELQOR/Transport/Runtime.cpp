#include "Interfaces/VELQOR/Transport/Runtime.hpp"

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

}  // namespace VELQOR
