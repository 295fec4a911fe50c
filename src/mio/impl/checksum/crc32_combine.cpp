#include "mio/impl/checksum/crc32.hpp"

namespace mion {

namespace {

// A 32x32 matrix over GF(2): row n is the image of bit n.
using Gf2Matrix = std::uint32_t[32];

std::uint32_t gf2Times(const Gf2Matrix& mat, std::uint32_t vec) noexcept {
  std::uint32_t sum = 0;
  for (int n = 0; vec != 0; ++n, vec >>= 1)
    if (vec & 1u) sum ^= mat[n];
  return sum;
}

void gf2Square(Gf2Matrix& square, const Gf2Matrix& mat) noexcept {
  for (int n = 0; n < 32; ++n) square[n] = gf2Times(mat, mat[n]);
}

}  // namespace

std::uint32_t crc32_combine(std::uint32_t crc1, std::uint32_t crc2, std::uint64_t len2, std::uint32_t poly) noexcept {
  if (len2 == 0) return crc1;

  Gf2Matrix odd;   // operator for one zero bit, then for 4, 16, ... bits
  Gf2Matrix even;  // for 2, 8, 32, ... bits
  odd[0] = poly;
  for (int n = 1; n < 32; ++n) odd[n] = 1u << (n - 1);
  gf2Square(even, odd);
  gf2Square(odd, even);

  // Registers that started at all ones carry that start through the
  // second piece too; inverting crc1 cancels it.
  std::uint32_t reg = ~crc1;
  for (;;) {
    gf2Square(even, odd);  // first pass: one zero byte
    if (len2 & 1u) reg = gf2Times(even, reg);
    len2 >>= 1;
    if (len2 == 0) break;
    gf2Square(odd, even);
    if (len2 & 1u) reg = gf2Times(odd, reg);
    len2 >>= 1;
    if (len2 == 0) break;
  }
  return reg ^ crc2;
}

}  // namespace mion
