#include "mio/impl/checksum/crc32c_routines.hpp"
#include "mio/impl/checksum/crc_tables.hpp"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define QESA_CRC32C_HW 1
#endif

namespace mion::impl {

#ifdef QESA_CRC32C_HW

namespace {

// Only these functions may use the instruction; the rest of the library is
// built for the baseline processor.
#define QESA_SSE42 __attribute__((target("sse4.2")))

QESA_SSE42 std::uint32_t hwBytes(std::uint32_t reg, const unsigned char* p, std::size_t len) noexcept {
  while (len != 0 && (reinterpret_cast<std::uintptr_t>(p) & 7u) != 0) {
    reg = _mm_crc32_u8(reg, *p++);
    --len;
  }
  // The instruction has a latency of several cycles but issues every cycle:
  // four independent lanes keep it busy, joined as on the table path.
  constexpr std::size_t L = kCrcLaneBytes;
  while (len >= 4 * L) {
    std::uint64_t c0 = reg, c1 = 0, c2 = 0, c3 = 0;
    for (std::size_t i = 0; i < L; i += 8) {
      std::uint64_t w[4];
      std::memcpy(&w[0], p + i, 8);
      std::memcpy(&w[1], p + L + i, 8);
      std::memcpy(&w[2], p + 2 * L + i, 8);
      std::memcpy(&w[3], p + 3 * L + i, 8);
      c0 = _mm_crc32_u64(c0, w[0]);
      c1 = _mm_crc32_u64(c1, w[1]);
      c2 = _mm_crc32_u64(c2, w[2]);
      c3 = _mm_crc32_u64(c3, w[3]);
    }
    const auto& t = kCrc32cTables;
    reg = crcTableShiftLane(t, static_cast<std::uint32_t>(c0)) ^ static_cast<std::uint32_t>(c1);
    reg = crcTableShiftLane(t, reg) ^ static_cast<std::uint32_t>(c2);
    reg = crcTableShiftLane(t, reg) ^ static_cast<std::uint32_t>(c3);
    p += 4 * L;
    len -= 4 * L;
  }
  std::uint64_t r = reg;
  while (len >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    r = _mm_crc32_u64(r, w);
    p += 8;
    len -= 8;
  }
  reg = static_cast<std::uint32_t>(r);
  if (len >= 4) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    reg = _mm_crc32_u32(reg, w);
    p += 4;
    len -= 4;
  }
  while (len != 0) {
    reg = _mm_crc32_u8(reg, *p++);
    --len;
  }
  return reg;
}

QESA_SSE42 std::uint32_t hwWord(std::uint32_t reg, std::uint32_t word) noexcept { return _mm_crc32_u32(reg, word); }

QESA_SSE42 std::uint32_t hwWords32(std::uint32_t reg, const std::uint32_t* first, const std::uint32_t* last) noexcept {
  for (; first < last; ++first) reg = _mm_crc32_u32(reg, *first);
  return reg;
}

QESA_SSE42 std::uint32_t hwWords64(std::uint32_t reg, const std::uint64_t* first, const std::uint64_t* last) noexcept {
  std::uint64_t r = reg;
  for (; first < last; ++first) {
    std::uint64_t w;
    std::memcpy(&w, first, sizeof w);
    r = _mm_crc32_u64(r, w);
  }
  return static_cast<std::uint32_t>(r);
}

#undef QESA_SSE42

constexpr Crc32cRoutines kHardware{&hwBytes, &hwWord, &hwWords32, &hwWords64};

bool processorHasCrc32() noexcept {
  // Also safe when called from another load-time initialiser that runs
  // before the compiler runtime has filled in its processor model.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
}

}  // namespace

const Crc32cRoutines* crc32cHardware() noexcept {
  static const bool available = processorHasCrc32();
  return available ? &kHardware : nullptr;
}

#else

const Crc32cRoutines* crc32cHardware() noexcept { return nullptr; }

#endif

}  // namespace mion::impl
