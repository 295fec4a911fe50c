/*
 * Checks that the registers of two adjacent pieces, each started from all ones, combine into the
 * register of the whole, for both polynomials.
 */
#include "mio/impl/checksum/crc32.hpp"

#include <gtest/gtest.h>

#include "crc_reference.hpp"

namespace {

using qesa_test::crcBitwise;

TEST(Crc32Combine, ZeroLengthKeepsFirst) {
  EXPECT_EQ(mion::crc32_combine(0x12345678u, 0x9ABCDEF0u, 0, qesa_test::kPolyCrc32c), 0x12345678u);
}

TEST(Crc32Combine, JoinsRegistersOfTwoPieces) {
  const auto data = qesa_test::testBytes(3000);
  for (std::uint32_t poly : {qesa_test::kPolyCrc32, qesa_test::kPolyCrc32c}) {
    for (std::size_t total : {1u, 2u, 9u, 64u, 3000u}) {
      // Either piece may be empty: total 1 gives splits 0, 1, 0 and 0, and split 1 combines with a
      // second length of 0.
      for (std::size_t split : {std::size_t{0}, std::size_t{1}, total / 2, total - 1}) {
        const std::uint32_t a = crcBitwise(poly, 0xFFFFFFFFu, data.data(), split);
        const std::uint32_t b = crcBitwise(poly, 0xFFFFFFFFu, data.data() + split, total - split);
        EXPECT_EQ(mion::crc32_combine(a, b, total - split, poly), crcBitwise(poly, 0xFFFFFFFFu, data.data(), total))
            << "poly " << poly << " total " << total << " split " << split;
      }
    }
  }
}

}  // namespace
