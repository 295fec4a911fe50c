/*
 * Turns a misaligned word buffer into a thrown runtime_error.
 */
#include "mio/impl/checksum/crc32c_errors.hpp"

#include "mio/base/impl/exception_classes.hpp"

namespace mion::impl {

void raiseBufferUnaligned(const char* file, int line, unsigned misalignment) {
  runtime_error e(file, line, mio__ERR_MIO_BUF_UNALIGNED().value(), "Invalid alignment $ALM$ (8 expected)");
  // The strided crc32_u64 passes 1 to 7, so the cast keeps the value.
  e << message_argument<int>("ALM", static_cast<int>(misalignment));
  tThrow(e);
}

}  // namespace mion::impl
