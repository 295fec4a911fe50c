#pragma once

#include <cstddef>

namespace Authentication {
namespace impl {

// The writer's limit errors, each with its exact text.
[[noreturn]] void throwEmptyParameterPointer();
[[noreturn]] void throwParameterTooBig();
[[noreturn]] void throwNoParameters();
[[noreturn]] void throwTooManyParametersForSize();
[[noreturn]] void throwTooManyParametersToWrite(std::size_t count);
[[noreturn]] void throwSizeOverflow(std::size_t index);
[[noreturn]] void throwCodecTooBig(std::size_t size, std::size_t max);

}  // namespace impl
}  // namespace Authentication
