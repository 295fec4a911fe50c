/*
 * Checks the layout and uniqueness of 128-bit identifiers, which come as two 64-bit halves. The
 * high half joins a checksum over process number and address bytes, two more address bytes and 16
 * upper time bits; the low half holds the 36 lower time bits above 28 bits that count up. One test
 * feeds fixed inputs to the packing functions, while the others draw from the shared generator and
 * so can compare only relations between results.
 */
#include "BasisClient/System/GuidGenerator.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "BasisClient/System/MACAddress.hpp"
#include "BasisClient/System/SystemTime.hpp"
#include "mio/base/impl/guid.hpp"
#include "mio/impl/checksum/crc32.hpp"

namespace {

TEST(GuidGenerator, ConsecutiveIdentifiersDifferByOneInTheLowHalf) {
  std::uint64_t low1, high1, low2, high2;
  BasisClient::generateGuid(low1, high1);
  BasisClient::generateGuid(low2, high2);
  EXPECT_EQ(high1, high2);
  EXPECT_EQ(low2, low1 + 1);
}

TEST(GuidGenerator, HighHalfCarriesAddressProcessAndTime) {
  // The fixed address 00 a1 05 ff 5f 80: A5 = 0x80 in bits 16-23, A0 = 0x00 in bits 24-31.
  const std::uint64_t time = 0xABCDE123456789ULL;
  // The time shifted right by 36 is 0xABCDE, and the 16-bit mask leaves 0xBCDE in the lowest bits
  // of the half.
  const std::uint64_t high = BasisClient::impl::guidHighHalf(0x805fff05, 0xa100, 4242, time);
  EXPECT_EQ((high >> 16) & 0xFF, 0x80u);
  EXPECT_EQ((high >> 24) & 0xFF, 0x00u);
  EXPECT_EQ(high & 0xFFFF, (time >> 36) & 0xFFFF);
  // Word = A1 A2 A3 A4, A1 lowest.
  EXPECT_EQ(high >> 32, mion::crc32(4242u, 0x5fff05a1u));

  std::uint32_t part32 = 0;
  std::uint16_t part16 = 0;
  const unsigned char bytes[6] = {0x02, 0x42, 0xac, 0x11, 0x00, 0x07};
  // Bytes 0 and 1 fill part16 and bytes 2 to 5 fill part32, earlier bytes lower: 02 42 becomes
  // 0x4202.
  System::impl::packMACAddress(bytes, part32, part16);
  EXPECT_EQ(part16, 0x4202);
  EXPECT_EQ(part32, 0x070011acu);
}

TEST(GuidGenerator, IdentifierPrintsItsCreationTime) {
  std::uint64_t low, high;
  BasisClient::generateGuid(low, high);
  const std::uint64_t after = System::getSystemMilliTimeUTC();
  // Dropping the 28 counting bits and putting the 16 upper bits back above the other 36 restores
  // the milliseconds.
  const std::uint64_t t = (low >> 28) | ((high & 0xFFFF) << 36);
  // The generator takes its time on first use, which may be this very call.
  EXPECT_LE(t, after);
  char buf[48];
  mion::guid(low, high).c_str(buf);
  const std::time_t seconds = static_cast<std::time_t>(t / 1000);
  struct tm utc;
  gmtime_r(&seconds, &utc);
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  // Fatal on purpose: the next check reads 15 characters starting at position 14.
  ASSERT_EQ(std::strlen(buf), 40u) << buf;
  EXPECT_EQ(std::string(buf + 14, 15), date) << buf;

  std::uint32_t part32;
  std::uint16_t part16;
  if (System::getMACAddress(part32, part16)) {
    EXPECT_EQ((high >> 24) & 0xFF, part16 & 0xFFu);
    EXPECT_EQ((high >> 16) & 0xFF, part32 >> 24);
  } else {
    EXPECT_EQ((high >> 16) & 0xFFFF, 0x0080u);
  }
}

TEST(GuidGenerator, ConcurrentCallersGetDistinctIdentifiers) {
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<std::uint64_t>> lows(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&lows, t] {
      for (int i = 0; i < kEach; ++i) {
        std::uint64_t low, high;
        BasisClient::generateGuid(low, high);
        // Each thread appends to its own vector and the outer one keeps its size, so no lock is
        // needed.
        lows[t].push_back(low);
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> all;
  for (auto& v : lows) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
