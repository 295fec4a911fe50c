/*
 * Runs a payload through three whole-buffer v1 passes, each under its own 8-byte key, so chaining
 * starts afresh in each pass and the length never changes. Both entry points first build a
 * PayloadKeys, which derives the three keys and wipes them when it leaves scope. Decryption
 * applies the inverse passes in reverse key order, so it needs the same key, length and mixing
 * bytes as encryption.
 */
#include "krn/zsec/zsecstoc.hpp"

#include <cstring>

#include "krn/zsec/zsecdefaults.hpp"
#include "krn/zsec/zsecdes.hpp"

namespace {

constexpr unsigned char kNullBlock[24] = {};

// K1, K2, K3 taken as far as the key reaches, zero-padded, with the mixing bytes applied.
struct PayloadKeys {
  unsigned char k[3][8] = {};

  PayloadKeys(const unsigned char* key, std::uint16_t keyLength, const unsigned char* mixing) {
    unsigned char full[24] = {};
    std::uint16_t length = keyLength;
    if (key != nullptr && keyLength >= 24 && std::memcmp(key, zsec_null_block, 24) == 0) {
      zsec::defaults::defaultPayloadKey(full);
      length = 24;
    } else if (key != nullptr) {
      std::memcpy(full, key, length < 24 ? length : 24);
    }
    for (int i = 0; i < 3; ++i) {
      // With length 20, the step i = 2 copies 20 - 16 = 4 bytes and the other four of k[2] stay
      // zero; a key part that starts at or past length is skipped, which keeps the copy size
      // positive.
      if (length > 8 * i) std::memcpy(k[i], full + 8 * i, length - 8 * i < 8 ? length - 8 * i : 8);
    }
    ::explicit_bzero(full, sizeof full);
    // A non-null pointer must reach at least five bytes, since mixing[4] is read.
    if (mixing != nullptr) {
      k[0][1] ^= mixing[0] & 0xF0;
      k[0][6] ^= mixing[0] & 0x0F;
      k[1][2] ^= mixing[1] & 0xF0;
      k[1][5] ^= mixing[1] & 0x0F;
      k[2][3] ^= mixing[2] & 0xF0;
      k[2][4] ^= mixing[2] & 0x0F;
      k[0][7] ^= mixing[3] & 0xF0;
      k[2][0] ^= mixing[4] & 0x0F;
    }
  }
  ~PayloadKeys() { ::explicit_bzero(k, sizeof k); }
  PayloadKeys(const PayloadKeys&) = delete;
  PayloadKeys& operator=(const PayloadKeys&) = delete;
};

}  // namespace

extern "C" {

const unsigned char* const zsec_null_block = kNullBlock;

void ZSecPEncrypt(const unsigned char* key, std::uint16_t keyLength, unsigned char* data, std::uint16_t dataLength,
                  const unsigned char* mixing) {
  PayloadKeys const keys(key, keyLength, mixing);
  zsecebv1__encode_block_v1(keys.k[0], 8, data, dataLength);
  zsecdbv1__decode_block_v1(keys.k[1], 8, data, dataLength);
  zsecebv1__encode_block_v1(keys.k[2], 8, data, dataLength);
}

void ZSecPDecrypt(const unsigned char* key, std::uint16_t keyLength, unsigned char* data, std::uint16_t dataLength,
                  const unsigned char* mixing) {
  PayloadKeys const keys(key, keyLength, mixing);
  zsecdbv1__decode_block_v1(keys.k[2], 8, data, dataLength);
  zsecebv1__encode_block_v1(keys.k[1], 8, data, dataLength);
  zsecdbv1__decode_block_v1(keys.k[0], 8, data, dataLength);
}

}  // extern "C"
