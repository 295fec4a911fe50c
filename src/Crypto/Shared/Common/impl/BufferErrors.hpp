#pragma once

#include <cstddef>

// The exceptions every buffer class raises, with their exact texts.
namespace Crypto {
namespace impl {

[[noreturn]] void throwOffsetOutOfRange(std::size_t offset, std::size_t sizeUsed);
[[noreturn]] void throwSizeOutOfRange(std::size_t size, std::size_t sizeUsed, std::size_t offset);
[[noreturn]] void throwOverwriteBehind(std::size_t offset, std::size_t size, std::size_t sizeReserved);
[[noreturn]] void throwCopyToTooSmall(std::size_t sizeUsed, std::size_t outSize);
[[noreturn]] void throwTrimTooLong(std::size_t size, std::size_t sizeUsed);
[[noreturn]] void throwSizeUsedTooBig(std::size_t sizeUsed, std::size_t sizeReserved);
[[noreturn]] void throwReferenceResize(std::size_t size, std::size_t bufferSize);
[[noreturn]] void throwReadOnlyBuffer();
// A broken precondition: ends the process.
[[noreturn]] void assertionFailed(char const* condition, char const* file, int line);

}  // namespace impl
}  // namespace Crypto
