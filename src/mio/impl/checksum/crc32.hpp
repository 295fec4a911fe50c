#pragma once

// CRC-32 (Ethernet/zip, reflected polynomial 0xEDB88320) and CRC-32C
// (Castagnoli/iSCSI, reflected polynomial 0x82F63B78).
//
// A "register update" takes and returns the raw shift register: no initial
// and no final inversion. A "standard value" is the published checksum
// (register starts at 0xFFFFFFFF, result inverted).

#include <cstddef>
#include <cstdint>

namespace mion {

// Accumulates the standard CRC-32 of everything fed so far (0 for nothing).
class CRC32 {
 public:
  CRC32() noexcept = default;

  // Continues the checksum over len more bytes.
  void putblock(const void* data, std::size_t len) noexcept;

  std::uint32_t value() const noexcept { return m_value; }

 private:
  std::uint32_t m_value = 0;
};

// Standard CRC-32C continued from a finished value (0 to start). Always the
// table path, so its result never depends on the processor.
std::uint32_t crc32C_iSCSI(std::uint32_t crc, const void* data, std::size_t len) noexcept;

// CRC-32C register update over len bytes, padded with 0xFF bytes up to a
// multiple of four (no padding when len is 0).
std::uint32_t crc32(std::uint32_t reg, const char* data, std::size_t len) noexcept;

// CRC-32C register update over the bytes of n wide characters as stored.
std::uint32_t crc32(std::uint32_t reg, const wchar_t* data, std::size_t n) noexcept;

// CRC-32C register update over one 32-bit word, least significant byte first.
std::uint32_t crc32(std::uint32_t reg, std::uint32_t word) noexcept;

// CRC-32C register update over the words of [first, last).
std::uint32_t crc32_u32(std::uint32_t reg, const std::uint32_t* first, const std::uint32_t* last) noexcept;
std::uint32_t crc32_u64(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last) noexcept;

// Strided CRC-32C register update: from word `offset` on, feeds `take`
// words and passes over `skip`, for every group that starts before the stop
// position (the word count rounded down to whole periods, less `skip`); a
// group that would run past `last` is cut there. Raises mion::runtime_error
// (ERR_MIO_BUF_UNALIGNED) when first is not 8-byte aligned.
std::uint32_t crc32_u64(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last, std::size_t take,
                        std::size_t skip, std::size_t offset);

// True when CRC-32C runs on the processor's crc32 instruction.
bool crc32_supported() noexcept;

// Joins two registers of the reflected polynomial `poly`: for registers of
// two pieces, each fed from 0xFFFFFFFF and not inverted, gives the register
// of the joined data fed from 0xFFFFFFFF (len2 = length of the second piece).
std::uint32_t crc32_combine(std::uint32_t crc1, std::uint32_t crc2, std::uint64_t len2, std::uint32_t poly) noexcept;

namespace impl {
// Chooses the CRC-32C path once per process; every function above calls it,
// so it is safe to run before or after the library's own load-time call.
void initCrcTables() noexcept;
}  // namespace impl

}  // namespace mion
