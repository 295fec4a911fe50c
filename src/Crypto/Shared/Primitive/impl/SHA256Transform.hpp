#pragma once

#include <cstddef>
#include <cstdint>

namespace Crypto {
namespace Primitive {
namespace impl {

// Compresses `blocks` consecutive 64-byte blocks into the eight state words.
using SHA256TransformFunction = void (*)(std::uint32_t state[8], unsigned char const* data, std::size_t blocks);

void sha256TransformPortable(std::uint32_t state[8], unsigned char const* data, std::size_t blocks);

// Uses the processor's SHA extensions; call only when sha256HasShaNi() is true.
void sha256TransformShaNi(std::uint32_t state[8], unsigned char const* data, std::size_t blocks);

bool sha256HasShaNi();

// The fastest transform this processor runs, chosen once.
SHA256TransformFunction sha256Transform();

extern std::uint32_t const SHA256InitialState[8];

}  // namespace impl
}  // namespace Primitive
}  // namespace Crypto
