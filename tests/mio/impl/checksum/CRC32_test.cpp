/*
 * Compares the running CRC-32 with its well-known check value and with the bitwise reference,
 * feeding bytes whole, in two pieces and from shifted starts.
 */
#include "mio/impl/checksum/crc32.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "crc_reference.hpp"

namespace {

using qesa_test::crcBitwise;
using qesa_test::kPolyCrc32;

TEST(CRC32, CheckValueWholeAndInPieces) {
  const char* digits = "123456789";
  mion::CRC32 whole;
  EXPECT_EQ(whole.value(), 0u);
  whole.putblock(digits, 9);
  EXPECT_EQ(whole.value(), 0xCBF43926u);

  // Splits 0 and 9 make one of the two calls empty, so a zero-length block must leave the value
  // unchanged.
  for (std::size_t split = 0; split <= 9; ++split) {
    mion::CRC32 pieces;
    pieces.putblock(digits, split);
    pieces.putblock(digits + split, 9 - split);
    EXPECT_EQ(pieces.value(), 0xCBF43926u) << "split at " << split;
  }
}

TEST(CRC32, MatchesBitwiseForAllShortLengthsAndStarts) {
  const auto data = qesa_test::testBytes(64 + 8 + 4200);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 64; ++n) lengths.push_back(n);
  lengths.insert(lengths.end(), {127, 511, 512, 1000, 4099});  // through the four-lane loop
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t len : lengths) {
      mion::CRC32 c;
      c.putblock(data.data() + start, len);
      // The reference returns the raw register, hence the complement; for length 0 that is
      // ~0xFFFFFFFF = 0.
      EXPECT_EQ(c.value(), ~crcBitwise(kPolyCrc32, 0xFFFFFFFFu, data.data() + start, len))
          << "start " << start << " length " << len;
    }
  }
}

}  // namespace
