#pragma once

namespace mion::impl {

// Raises mion::runtime_error ERR_MIO_BUF_UNALIGNED for a word buffer whose
// address is `misalignment` bytes past an 8-byte boundary.
[[noreturn]] void raiseBufferUnaligned(const char* file, int line, unsigned misalignment);

}  // namespace mion::impl
