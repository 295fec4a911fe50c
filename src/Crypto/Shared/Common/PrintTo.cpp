/*
 * Prints the used bytes of a buffer as hex text through a buffering wrapper around the caller's
 * stream. The overloads for derived buffers forward to the one for Buffer.
 */
#include "Crypto/Shared/Common/PrintTo.hpp"

#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"

#include "mio/base/impl/buffered_ostream_wrapper.hpp"

#include <ostream>

namespace Crypto {

void PrintTo(Buffer const& buffer, std::ostream* os) {
  static char const digits[] = "0123456789ABCDEF";
  unsigned char const* p = buffer.get();
  mion::buffered_ostream_wrapper out(*os);
  for (std::size_t i = 0; i < buffer.size_used(); ++i) {
    if (i != 0) out << (i % 8 == 0 ? " - " : " ");
    // High nibble first: 0xAF gives A, then F.
    out << digits[p[i] >> 4] << digits[p[i] & 15];
  }
  out.flush();
}

// The cast selects the Buffer overload; without it this function would call itself without end.
void PrintTo(ReferenceBuffer const& buffer, std::ostream* os) { PrintTo(static_cast<Buffer const&>(buffer), os); }

void PrintTo(DynamicBuffer const& buffer, std::ostream* os) { PrintTo(static_cast<Buffer const&>(buffer), os); }

}  // namespace Crypto
