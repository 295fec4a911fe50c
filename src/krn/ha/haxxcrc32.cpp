/*
 * Keeps a running CRC-32 in a small state and writes it out as four bytes, so it fits the same
 * start, update and finish calls as the other digests.
 */
#include "krn/ha/haxx.hpp"
#include "mio/impl/checksum/crc_tables.hpp"

extern "C" {

void haCRC32Init(HA_CRC32_CONTEXT* s) {
  if (s != nullptr) *s = HA_CRC32_CONTEXT{0, 0};
}

// The state keeps the finished CRC, so updates chain.
void haCRC32Update(HA_CRC32_CONTEXT* s, const void* data, std::uint32_t length) {
  if (s == nullptr || data == nullptr || length == 0) return;
  s->crc =
      ~mion::impl::crcTableBytes(mion::impl::kCrc32Tables, ~s->crc, static_cast<const unsigned char*>(data), length);
}

void haCRC32Final(HA_CRC32_CONTEXT* s, unsigned char digest[4]) {
  if (s == nullptr || digest == nullptr) return;
  s->finished = 1;
  // Most significant byte first: 0x01020304 becomes 01 02 03 04.
  for (int i = 0; i < 4; ++i) digest[i] = static_cast<unsigned char>(s->crc >> (24 - 8 * i));
}

}  // extern "C"
