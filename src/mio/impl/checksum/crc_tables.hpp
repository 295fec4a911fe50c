#pragma once

// Lookup tables of the reflected CRCs, computed by the compiler so that no
// load-time initialiser has to run before the first checksum.

#include <array>
#include <cstddef>
#include <cstdint>

namespace mion::impl {

inline constexpr std::uint32_t kCrc32Poly = 0xEDB88320u;   // CRC-32
inline constexpr std::uint32_t kCrc32cPoly = 0x82F63B78u;  // CRC-32C

// Bytes per lane of the four-lane loop: four lanes of this length are run
// side by side and then joined, which hides the latency of the table chain.
inline constexpr std::size_t kCrcLaneBytes = 128;

struct CrcTables {
  // slice[0][i]: register after feeding byte i into a zero register;
  // slice[k][i]: the same followed by k zero bytes.
  std::array<std::array<std::uint32_t, 256>, 8> slice;
  // Register after kCrcLaneBytes zero bytes, by the byte values of the
  // register it starts from: shift[k][b] for start register b << 8k.
  std::array<std::array<std::uint32_t, 256>, 4> shift;
};

constexpr CrcTables makeCrcTables(std::uint32_t poly) {
  CrcTables t{};
  auto& s = t.slice;
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1u) ? poly : 0u);
    s[0][i] = r;
  }
  for (std::size_t k = 1; k < s.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) s[k][i] = (s[k - 1][i] >> 8) ^ s[0][s[k - 1][i] & 0xFFu];

  // Feeding zeros is linear in the start register: shift each bit alone.
  std::uint32_t bitShifted[32] = {};
  for (int j = 0; j < 32; ++j) {
    std::uint32_t r = std::uint32_t{1} << j;
    for (std::size_t n = 0; n < kCrcLaneBytes; ++n) r = (r >> 8) ^ s[0][r & 0xFFu];
    bitShifted[j] = r;
  }
  for (int k = 0; k < 4; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t r = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (b & (1u << bit)) r ^= bitShifted[8 * k + bit];
      t.shift[k][b] = r;
    }
  return t;
}

inline constexpr CrcTables kCrc32Tables = makeCrcTables(kCrc32Poly);
inline constexpr CrcTables kCrc32cTables = makeCrcTables(kCrc32cPoly);

static_assert(kCrc32Tables.slice[0][128] == kCrc32Poly);
static_assert(kCrc32cTables.slice[0][128] == kCrc32cPoly);

// Register update over bytes: single bytes up to 8-byte alignment, then
// four lanes side by side while they fill, slicing-by-8, then the tail.
std::uint32_t crcTableBytes(const CrcTables& t, std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept;

// Register update over one 32-bit word, least significant byte first (slicing-by-4).
constexpr std::uint32_t crcTableWord(const CrcTables& t, std::uint32_t reg, std::uint32_t word) noexcept {
  reg ^= word;
  const auto& s = t.slice;
  return s[3][reg & 0xFFu] ^ s[2][(reg >> 8) & 0xFFu] ^ s[1][(reg >> 16) & 0xFFu] ^ s[0][reg >> 24];
}

// Register update over one 64-bit word, least significant byte first (slicing-by-8).
constexpr std::uint32_t crcTableWord64(const CrcTables& t, std::uint32_t reg, std::uint64_t word) noexcept {
  word ^= reg;
  const auto& s = t.slice;
  return s[7][word & 0xFFu] ^ s[6][(word >> 8) & 0xFFu] ^ s[5][(word >> 16) & 0xFFu] ^ s[4][(word >> 24) & 0xFFu] ^
         s[3][(word >> 32) & 0xFFu] ^ s[2][(word >> 40) & 0xFFu] ^ s[1][(word >> 48) & 0xFFu] ^ s[0][word >> 56];
}

// Register after kCrcLaneBytes zero bytes.
constexpr std::uint32_t crcTableShiftLane(const CrcTables& t, std::uint32_t reg) noexcept {
  return t.shift[0][reg & 0xFFu] ^ t.shift[1][(reg >> 8) & 0xFFu] ^ t.shift[2][(reg >> 16) & 0xFFu] ^
         t.shift[3][reg >> 24];
}

}  // namespace mion::impl
