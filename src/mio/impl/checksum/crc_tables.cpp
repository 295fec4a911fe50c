#include "mio/impl/checksum/crc_tables.hpp"

#include <bit>
#include <cstring>

namespace mion::impl {

static_assert(std::endian::native == std::endian::little, "the slicing loops load words in little-endian byte order");

namespace {

inline std::uint32_t feedByte(const CrcTables& t, std::uint32_t reg, unsigned char b) noexcept {
  return (reg >> 8) ^ t.slice[0][(reg ^ b) & 0xFFu];
}

inline std::uint64_t load64(const unsigned char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

std::uint32_t crcTableBytes(const CrcTables& t, std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept {
  while (len != 0 && (reinterpret_cast<std::uintptr_t>(p) & 7u) != 0) {
    reg = feedByte(t, reg, *p++);
    --len;
  }
  // Lane 0 continues the register, lanes 1 to 3 start from zero; since a
  // register update is linear, lane k's result joins after being carried
  // through the zero bytes of the lanes that follow it.
  constexpr std::size_t L = kCrcLaneBytes;
  while (len >= 4 * L) {
    std::uint32_t c0 = reg, c1 = 0, c2 = 0, c3 = 0;
    for (std::size_t i = 0; i < L; i += 8) {
      c0 = crcTableWord64(t, c0, load64(p + i));
      c1 = crcTableWord64(t, c1, load64(p + L + i));
      c2 = crcTableWord64(t, c2, load64(p + 2 * L + i));
      c3 = crcTableWord64(t, c3, load64(p + 3 * L + i));
    }
    reg = crcTableShiftLane(t, crcTableShiftLane(t, crcTableShiftLane(t, c0) ^ c1) ^ c2) ^ c3;
    p += 4 * L;
    len -= 4 * L;
  }
  while (len >= 8) {
    reg = crcTableWord64(t, reg, load64(p));
    p += 8;
    len -= 8;
  }
  while (len != 0) {
    reg = feedByte(t, reg, *p++);
    --len;
  }
  return reg;
}

}  // namespace mion::impl
