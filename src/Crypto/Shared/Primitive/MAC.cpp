/*
 * Creates the digest object for a type value and provides the trace record that the hashes share.
 */
#include "Crypto/Shared/Primitive/MAC.hpp"

#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Primitive/MD5.hpp"
#include "Crypto/Shared/Primitive/SHA1.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"

namespace Crypto {
namespace Primitive {

// Logs the pointer value and the length, not the data; being static, it cannot alter a running
// digest.
void MAC::traceNullParameters(void const* data, std::size_t length) {
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Debug, "Null parameters! input=" << data << ", length=" << length);
}

mion::auto_ptr<MAC> MAC::create(Type type, mion::allocator& allocator) {
  switch (type) {
    case TYPE_MD5:
      return Crypto::impl::makeOwned<MAC, MD5>(allocator);
    case TYPE_SHA1:
      return Crypto::impl::makeOwned<MAC, SHA1>(allocator);
    case TYPE_SHA256:
      return Crypto::impl::makeOwned<MAC, SHA256>(allocator);
  }
  // A value matching no case ends here, so the result needs a test before use.
  return mion::auto_ptr<MAC>();
}

}  // namespace Primitive
}  // namespace Crypto
