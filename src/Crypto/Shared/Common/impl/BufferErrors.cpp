/*
 * Builds and throws the buffer classes' exceptions out of line, which keeps message formatting out
 * of their headers. Each throwing function creates the exception with a text holding $name$
 * placeholders, attaches arguments of the same names where the text has any, and hands it to
 * tThrow. The functions are declared noreturn, so callers need no code after them. The file and
 * line recorded are those of this file, not of the caller.
 */
#include "Crypto/Shared/Common/impl/BufferErrors.hpp"

#include "Crypto/Shared/Common/FixedSizeBuffer.hpp"
#include "mio/base/impl/exception_classes.hpp"

#include <cstdio>
#include <cstdlib>

namespace Crypto {
namespace impl {

using Size = unsigned long;

// Reports the case offset >= used size; an offset equal to the used size is already outside.
void throwOffsetOutOfRange(std::size_t offset, std::size_t sizeUsed) {
  mion::out_of_range e(__FILE__, __LINE__, "offset ($offset$) >= size_used ($size_used$)");
  e << mion::message_argument<Size>("offset", offset) << mion::message_argument<Size>("size_used", sizeUsed);
  mion::tThrow(e);
}

// The caller must have checked the offset first: remaining is an unsigned difference and would
// wrap if offset exceeded sizeUsed. With size 8, used 10 and offset 4 the text shows 10-4=6.
void throwSizeOutOfRange(std::size_t size, std::size_t sizeUsed, std::size_t offset) {
  mion::out_of_range e(__FILE__, __LINE__, "size ($size$) > size_used-offset ($size_used$-$offset$=$remaining$)");
  e << mion::message_argument<Size>("size", size) << mion::message_argument<Size>("size_used", sizeUsed)
    << mion::message_argument<Size>("offset", offset) << mion::message_argument<Size>("remaining", sizeUsed - offset);
  mion::tThrow(e);
}

// The end shown is the sum of both values, for example 6+5=11 against 8 reserved bytes.
void throwOverwriteBehind(std::size_t offset, std::size_t size, std::size_t sizeReserved) {
  mion::out_of_range e(__FILE__, __LINE__,
                       "overwrite would write behind available buffer ($offset$+$size$=$end$ >= $size_reserved$)");
  e << mion::message_argument<Size>("offset", offset) << mion::message_argument<Size>("size", size)
    << mion::message_argument<Size>("end", offset + size)
    << mion::message_argument<Size>("size_reserved", sizeReserved);
  mion::tThrow(e);
}

void throwCopyToTooSmall(std::size_t sizeUsed, std::size_t outSize) {
  mion::out_of_range e(__FILE__, __LINE__,
                       "outbuffer for copyTo is not big enough to hold the whole Buffer content (size_used: $size$ > "
                       "size: $size2$)");
  // The placeholder size carries the used byte count, and size2 the capacity of the output.
  e << mion::message_argument<Size>("size", sizeUsed) << mion::message_argument<Size>("size2", outSize);
  mion::tThrow(e);
}

// From here on a bad length raises length_error, whereas the offset and range checks above raise
// out_of_range.
void throwTrimTooLong(std::size_t size, std::size_t sizeUsed) {
  mion::length_error e(__FILE__, __LINE__, "size ($size$) > size_used ($size_used$)");
  e << mion::message_argument<Size>("size", size) << mion::message_argument<Size>("size_used", sizeUsed);
  mion::tThrow(e);
}

void throwSizeUsedTooBig(std::size_t sizeUsed, std::size_t sizeReserved) {
  mion::length_error e(__FILE__, __LINE__, "new size ($size_used$) bigger then available size ($size_reserved$)");
  e << mion::message_argument<Size>("size_used", sizeUsed)
    << mion::message_argument<Size>("size_reserved", sizeReserved);
  mion::tThrow(e);
}

void throwReferenceResize(std::size_t size, std::size_t bufferSize) {
  mion::length_error e(__FILE__, __LINE__,
                       "Can't resize ReferenceBuffer to size > BufferSize (size: $size$, BufferSize: $BufferSize$)");
  e << mion::message_argument<Size>("size", size) << mion::message_argument<Size>("BufferSize", bufferSize);
  mion::tThrow(e);
}

// Declared in FixedSizeBuffer.hpp, not in this file's own header. The text labels the value
// BufferSize, but the argument must be named BufSize to match the placeholder.
void throwFixedSizeResize(std::size_t size, std::size_t bufSize) {
  mion::length_error e(__FILE__, __LINE__,
                       "Can't resize FixedSizeBuffer to size > BufSize (size: $size$, BufferSize: $BufSize$)");
  e << mion::message_argument<Size>("size", size) << mion::message_argument<Size>("BufSize", bufSize);
  mion::tThrow(e);
}

void throwReadOnlyBuffer() {
  mion::null_pointer e(__FILE__, __LINE__, "can't write to readonly buffer");
  mion::tThrow(e);
}

// Raises no exception: abort ends the process without unwinding, so handlers and destructors of
// the callers do not run.
void assertionFailed(char const* condition, char const* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace impl
}  // namespace Crypto
