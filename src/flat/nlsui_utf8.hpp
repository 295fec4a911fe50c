// The UTF-8 reader shared by the converters and the invalid-UTF-8 report.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyr_internal {

// Decodes one sequence at s, reading at most `available` bytes ((size_t)-1: up
// to the terminator, which fails as a continuation byte). Returns the sequence
// length, 0 when it is invalid.
std::size_t decodeUtf8(const unsigned char* s, std::size_t available, std::uint32_t& value);

}  // namespace zyr_internal
