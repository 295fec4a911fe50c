/*
 * Checks a signature in one pass over the init, update and final steps that a back-end's key
 * supplies.
 */
#include "Crypto/Shared/X509/Key.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"

namespace Crypto {
namespace X509 {

bool PublicKey::verify(Provider::HashType hash, Buffer const& data, Buffer const& signature) {
  if (data.get() == nullptr || data.size_used() == 0) return false;
  if (signature.get() == nullptr || signature.size_used() == 0) return false;
  void* context = nullptr;
  // This stands outside the try, so a verifyInit that throws must itself release what it has made.
  verifyInit(context, hash);
  bool valid = false;
  try {
    verifyUpdate(context, data.get(), data.size_used());
    valid = verifyFinal(context, signature.get(), static_cast<unsigned int>(signature.size_used()));
  } catch (...) {
    verifyFree(context);
    throw;
  }
  verifyFree(context);
  return valid;
}

}  // namespace X509
}  // namespace Crypto
