#pragma once

// The two CRC-32C paths behind the public functions. Both give identical
// registers; the hardware one exists only where the processor has SSE4.2.

#include <cstddef>
#include <cstdint>

namespace mion::impl {

struct Crc32cRoutines {
  std::uint32_t (*bytes)(std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept;
  std::uint32_t (*word)(std::uint32_t reg, std::uint32_t word) noexcept;
  std::uint32_t (*words32)(std::uint32_t reg, const std::uint32_t* first, const std::uint32_t* last) noexcept;
  std::uint32_t (*words64)(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last) noexcept;
};

const Crc32cRoutines& crc32cSoftware() noexcept;

// Null when the processor lacks the crc32 instruction.
const Crc32cRoutines* crc32cHardware() noexcept;

// The path chosen for this process.
const Crc32cRoutines& crc32cActive() noexcept;

// The text form over either path: len bytes, then 0xFF bytes up to a
// multiple of four.
std::uint32_t crc32cText(const Crc32cRoutines& r, std::uint32_t reg, const char* data, std::size_t len) noexcept;

// The strided word form over either path; first must be 8-byte aligned
// (checked by the caller).
std::uint32_t crc32cStrided(const Crc32cRoutines& r, std::uint32_t reg, const std::uint64_t* first,
                            const std::uint64_t* last, std::size_t take, std::size_t skip, std::size_t offset) noexcept;

}  // namespace mion::impl
