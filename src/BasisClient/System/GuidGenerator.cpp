/*
 * Produces 128-bit identifiers from a high half computed once and an atomic counter. The start
 * time in milliseconds is split between them: bits 36 to 51 go into the high half, the lower 36
 * bits start the counter.
 */
#include "BasisClient/System/GuidGenerator.hpp"

#include <atomic>

#include "BasisClient/System/Environment.hpp"
#include "BasisClient/System/MACAddress.hpp"
#include "BasisClient/System/SystemTime.hpp"
#include "mio/impl/checksum/crc32.hpp"

namespace BasisClient {

namespace impl {

std::uint64_t guidHighHalf(std::uint32_t part32, std::uint16_t part16, std::uint32_t processID,
                           std::uint64_t timeMillis) noexcept {
  const std::uint32_t a0 = part16 & 0xFF;
  const std::uint32_t a1 = part16 >> 8;
  const std::uint32_t a5 = part32 >> 24;
  // A1 A2 A3 A4 as one word, A1 lowest.
  const std::uint32_t word = a1 | ((part32 & 0xFFFFFF) << 8);
  // For part32 0x805fff05 and part16 0xa100, a0 is 0x00, a1 is 0xa1, a5 is 0x80 and word is
  // 0x5fff05a1. Only a0 and a5 appear directly in the result.
  const std::uint32_t crc = mion::crc32(processID, word);
  return (static_cast<std::uint64_t>(crc) << 32) | (static_cast<std::uint64_t>(a0) << 24) |
         (static_cast<std::uint64_t>(a5) << 16) | ((timeMillis >> 36) & 0xFFFF);
}

}  // namespace impl

namespace {

class GuidCalculator {
 public:
  GuidCalculator() {
    std::uint32_t part32 = 0;
    std::uint16_t part16 = 0;
    if (!System::getMACAddress(part32, part16)) {
      // Bytes 00 a1 05 ff 5f 80.
      part32 = 0x805fff05;
      part16 = 0xa100;
    }
    const std::uint32_t pid = static_cast<std::uint32_t>(System::ProcessInformation::getProcessID());
    const std::uint64_t now = System::getSystemMilliTimeUTC();
    m_high = impl::guidHighHalf(part32, part16, pid, now);
    // The shift leaves 28 bits for counting: about 268 million identifiers fit between the
    // starting values of two neighbouring milliseconds.
    m_counter.store((now & ((std::uint64_t(1) << 36) - 1)) << 28, std::memory_order_release);
  }

  void next(std::uint64_t& low, std::uint64_t& high) noexcept {
    high = m_high;
    // fetch_add returns the old value, so adding 1 yields the number this call reserved.
    low = m_counter.fetch_add(1, std::memory_order_acq_rel) + 1;
  }

 private:
  std::uint64_t m_high;
  std::atomic<std::uint64_t> m_counter;
};

}  // namespace

void generateGuid(std::uint64_t& low, std::uint64_t& high) {
  static GuidCalculator s_calculator;
  s_calculator.next(low, high);
}

}  // namespace BasisClient
