// The secure user store's files as another program may have left them: the
// data file and the key file read by a login lookup and a key lookup.
// Input: two bytes (little-endian) giving the key file's length (0: no key
// file), the key file, and the rest as the data file.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Interfaces/SecureStore/SecureStore.hpp"
#include "Interfaces/SecureStore/StoreText.hpp"
#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"

namespace {

char g_directory[] = "/tmp/qesa-fuzz-store-XXXXXX";

void removeStore() {
  for (const char* file : {"/VKST_QDX.KEY", "/VKST_QDX.DAT", "/VKST_QDX.LOC"}) {
    ::unlink((std::string(g_directory) + file).c_str());
  }
  ::rmdir(g_directory);
}

// A directory of its own for the whole run, removed at exit.
const std::string& directory() {
  static const std::string path = [] {
    if (::mkdtemp(g_directory) == nullptr) ::abort();
    ::setenv("QDX_USE_STORE_PATH", g_directory, 1);
    ::unsetenv("QDX_USE_IDENT");
    std::atexit(removeStore);
    return std::string(g_directory);
  }();
  return path;
}

void writeFile(const std::string& path, const unsigned char* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) ::abort();
  if (size != 0 && std::fwrite(data, 1, size, file) != size) ::abort();
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > 65536) return 0;
  std::size_t keyLength = data[0] | data[1] << 8;
  if (keyLength > size - 2) keyLength = size - 2;
  const std::string& dir = directory();
  const std::string key = dir + "/VKST_QDX.KEY";
  if (keyLength != 0) {
    writeFile(key, data + 2, keyLength);
  } else {
    ::unlink(key.c_str());
  }
  writeFile(dir + "/VKST_QDX.DAT", data + 2 + keyLength, size - 2 - keyLength);
  mion::allocator& a = mion::allocator::global_allocator();
  mion::string environment(a), user(a), database(a);
  SecureStore::StringTarget environmentTarget(environment), userTarget(user), databaseTarget(database);
  SecureStore::SecretText password;
  try {
    (void)SecureStore::getLoginInformation("golden", "fuzz", environmentTarget, userTarget, password, databaseTarget,
                                           false, false);
  } catch (const mion::exception& e) {
    e.mark_processed();
  }
  try {
    (void)SecureStore::getKeyInformation("golden", "fuzz", nullptr, environmentTarget, userTarget, databaseTarget,
                                         false);
  } catch (const mion::exception& e) {
    e.mark_processed();
  }
  return 0;
}
