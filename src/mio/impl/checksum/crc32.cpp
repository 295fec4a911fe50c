/*
 * Wraps the table-driven register update so that callers hold finished checksums and can continue
 * them piece by piece.
 */
#include "mio/impl/checksum/crc32.hpp"
#include "mio/impl/checksum/crc_tables.hpp"

namespace mion {

void CRC32::putblock(const void* data, std::size_t len) noexcept {
  // Inverting the initial 0 gives the 0xFFFFFFFF starting register.
  m_value = ~impl::crcTableBytes(impl::kCrc32Tables, ~m_value, static_cast<const unsigned char*>(data), len);
}

std::uint32_t crc32C_iSCSI(std::uint32_t crc, const void* data, std::size_t len) noexcept {
  return ~impl::crcTableBytes(impl::kCrc32cTables, ~crc, static_cast<const unsigned char*>(data), len);
}

}  // namespace mion
