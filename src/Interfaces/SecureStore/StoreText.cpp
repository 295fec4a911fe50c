/*
 * Keeps a secret in a heap buffer of its own that is wiped before it is freed.
 */
#include "Interfaces/SecureStore/StoreText.hpp"

#include <cstdlib>
#include <cstring>

#include "mio/base/impl/exception_classes.hpp"

namespace SecureStore {

void SecretText::assignUtf8(const char* text, std::size_t length) {
  auto* fresh = static_cast<char*>(std::malloc(length + 1));
  if (fresh == nullptr) mion::tThrow(mion::bad_alloc(__FILE__, __LINE__));
  std::memcpy(fresh, text, length);
  fresh[length] = '\0';
  // Cleared only after the copy, so a failed allocation keeps the old secret and text may point
  // into it.
  clear();
  data_ = fresh;
  size_ = length;
}

void SecretText::clear() noexcept {
  if (data_ != nullptr) {
    ::explicit_bzero(data_, size_);
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace SecureStore
