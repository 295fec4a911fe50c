/*
 * Computes HMAC tags and PBKDF2 keys on top of haInit, haUpdate and haFinal. haHMACInit stores the
 * block-sized key in the context and absorbs its inner pad, haHMACUpdate adds message bytes, and
 * haHMACFinal runs the outer hash. haHMACAll chains the three, the fixed-algorithm wrappers go
 * through oneShot, and haPBKDF2 uses haHMACInit for the first round of a block and haHMACAll for
 * the later ones. The key block must stay in the context from haHMACInit to haHMACFinal.
 */
#include "krn/ha/haxxhmac.hpp"

#include <cstring>

namespace {

// Fills k0 with exactly one block of key: a key of block length is copied, a shorter one is padded
// with zeros, a longer one is hashed first. For SHA-256, a 100-byte key becomes 32 digest bytes
// and 32 zeros; for SHA-384, with its 128-byte block, it is kept and gets 28 zeros.
int haIHMAC_DetermineKey0(std::uint32_t algorithm, const void* key, std::int32_t keyLength, unsigned char* k0) {
  HA_CONTEXT c;
  int rc = haInit(&c, algorithm);
  if (rc != 0) return rc;
  auto const B = static_cast<std::int32_t>(c.blockLength);
  if (keyLength == B) {
    std::memcpy(k0, key, static_cast<std::size_t>(B));
  } else if (keyLength > B) {
    rc = haUpdate(&c, key, keyLength);
    if (rc == 0) rc = haFinal(&c);
    // Keeps the zero fill below from computing a negative length.
    if (rc == 0 && c.digestLength > c.blockLength) rc = 5;
    if (rc == 0) {
      std::memcpy(k0, c.digest, c.digestLength);
      std::memset(k0 + c.digestLength, 0, static_cast<std::size_t>(B) - c.digestLength);
    }
  } else {
    std::memcpy(k0, key, static_cast<std::size_t>(keyLength));
    std::memset(k0 + keyLength, 0, static_cast<std::size_t>(B - keyLength));
  }
  ::explicit_bzero(&c, sizeof c);
  return rc;
}

// N must equal the algorithm's digest length. out is written on success alone.
template <int N>
int oneShot(std::uint32_t algorithm, const void* data, std::int32_t dataLength, const void* key, std::int32_t keyLength,
            unsigned char* out) {
  HA_CONTEXT c;
  int const rc = haHMACAll(algorithm, data, dataLength, key, keyLength, 0, 0, &c);
  if (rc == 0) std::memcpy(out, c.digest, N);
  ::explicit_bzero(&c, sizeof c);
  return rc;
}

}  // namespace

extern "C" {

int haHMACInit(std::uint32_t algorithm, const void* key, std::int32_t keyLength, HA_CONTEXT* c) {
  if (keyLength <= 0 || key == nullptr || c == nullptr) return 1;
  int rc = haInit(c, algorithm);
  if (rc != 0) return rc;
  // Must follow haInit, which clears the whole context and with it hmacKeyBlock.
  rc = haIHMAC_DetermineKey0(algorithm, key, keyLength, c->hmacKeyBlock);
  if (rc != 0) return rc;
  unsigned char pad[128];
  for (std::uint32_t i = 0; i < c->blockLength; ++i) pad[i] = c->hmacKeyBlock[i] ^ 0x36;
  rc = haUpdate(c, pad, static_cast<std::int32_t>(c->blockLength));
  ::explicit_bzero(pad, sizeof pad);
  return rc;
}

int haHMACUpdate(const void* data, std::int32_t length, HA_CONTEXT* c) {
  // Empty data is refused with 1; for an empty message, haHMACFinal can follow haHMACInit
  // directly.
  if (length <= 0 || data == nullptr || c == nullptr) return 1;
  return haUpdate(c, data, length);
}

int haHMACFinal(unsigned char wantHex, unsigned char wantBase64, HA_CONTEXT* c) {
  if (c == nullptr) return 1;
  int rc = haFinal(c);
  if (rc != 0) return rc;
  unsigned char inner[64];
  unsigned char pad[128];
  std::uint32_t const L = c->digestLength;
  std::uint32_t const B = c->blockLength;
  // The inner digest and the outer pad are taken out before haInit, because it clears the digest
  // and the key block. A further tag therefore needs a new haHMACInit.
  std::memcpy(inner, c->digest, L);
  for (std::uint32_t i = 0; i < B; ++i) pad[i] = c->hmacKeyBlock[i] ^ 0x5C;
  rc = haInit(c, c->algorithm);
  if (rc == 0) rc = haUpdate(c, pad, static_cast<std::int32_t>(B));
  if (rc == 0) rc = haUpdate(c, inner, static_cast<std::int32_t>(L));
  if (rc == 0) rc = haFinal(c);
  if (rc == 0 && wantHex == 1) rc = haHexEncodeDigest(c);
  if (rc == 0 && wantBase64 == 1) rc = haBase64EncodeDigest(c);
  ::explicit_bzero(inner, sizeof inner);
  ::explicit_bzero(pad, sizeof pad);
  if (rc == 0) ::explicit_bzero(c->hmacKeyBlock, sizeof c->hmacKeyBlock);
  return rc;
}

int haHMACAll(std::uint32_t algorithm, const void* data, std::int32_t dataLength, const void* key,
              std::int32_t keyLength, unsigned char wantHex, unsigned char wantBase64, HA_CONTEXT* c) {
  if (data == nullptr || key == nullptr || c == nullptr || dataLength <= 0 || keyLength <= 0) return 1;
  int rc = haHMACInit(algorithm, key, keyLength, c);
  if (rc == 0) rc = haHMACUpdate(data, dataLength, c);
  if (rc == 0) rc = haHMACFinal(wantHex, wantBase64, c);
  return rc;
}

int haHMACAll_MD5(const void* d, std::int32_t dl, const void* k, std::int32_t kl, unsigned char out[16]) {
  return oneShot<16>(HA_MD5, d, dl, k, kl, out);
}
int haHMACAll_SHA1(const void* d, std::int32_t dl, const void* k, std::int32_t kl, unsigned char out[20]) {
  return oneShot<20>(HA_SHA1, d, dl, k, kl, out);
}
int haHMACAll_SHA256(const void* d, std::int32_t dl, const void* k, std::int32_t kl, unsigned char out[32]) {
  return oneShot<32>(HA_SHA256, d, dl, k, kl, out);
}
int haHMACAll_SHA384(const void* d, std::int32_t dl, const void* k, std::int32_t kl, unsigned char out[48]) {
  return oneShot<48>(HA_SHA384, d, dl, k, kl, out);
}
int haHMACAll_SHA512(const void* d, std::int32_t dl, const void* k, std::int32_t kl, unsigned char out[64]) {
  return oneShot<64>(HA_SHA512, d, dl, k, kl, out);
}

int haPBKDF2(std::uint32_t algorithm, const void* password, std::int32_t passwordLength, const void* salt,
             std::int32_t saltLength, std::uint32_t iterations, std::uint32_t derivedLength, void* derivedKey) {
  HA_CONTEXT c;
  int rc = haInit(&c, algorithm);
  if (rc != 0) return rc;
  std::uint32_t const hLen = c.digestLength;
  // Rounds up: 80 bytes with SHA-256 give l = 79 / 32 + 1 = 3 blocks, the last supplying r = 80 -
  // 64 = 16 bytes.
  std::uint32_t const l = (derivedLength - 1) / hLen + 1;
  // A derivedLength of 0 wraps in the subtraction above; the second test catches it.
  if (l > 65535 || derivedLength == 0) return 2;
  std::uint32_t const r = derivedLength - (l - 1) * hLen;
  auto* out = static_cast<unsigned char*>(derivedKey);
  unsigned char T[64];
  unsigned char U[64];
  for (std::uint32_t i = 1; i <= l && rc == 0; ++i) {
    if (password == nullptr || passwordLength <= 0) {
      rc = 1;
      break;
    }
    rc = haHMACInit(algorithm, password, passwordLength, &c);
    if (rc != 0) break;
    if (salt == nullptr || saltLength <= 0) {
      rc = 1;
      break;
    }
    // The block number goes in big-endian, after the salt: 258 is 00 00 01 02.
    unsigned char const counter[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                      static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    rc = haHMACUpdate(salt, saltLength, &c);
    if (rc == 0) rc = haHMACUpdate(counter, 4, &c);
    if (rc == 0) rc = haHMACFinal(0, 0, &c);
    if (rc != 0) break;
    std::memcpy(U, c.digest, hLen);
    std::memcpy(T, U, hLen);
    // Starts at 2 because the salted call above was iteration 1.
    for (std::uint32_t j = 2; j <= iterations && rc == 0; ++j) {
      // U is a separate copy since haHMACAll clears c, digest included, before it reads its data.
      rc = haHMACAll(algorithm, U, static_cast<std::int32_t>(hLen), password, passwordLength, 0, 0, &c);
      if (rc != 0) break;
      std::memcpy(U, c.digest, hLen);
      for (std::uint32_t k = 0; k < hLen; ++k) T[k] ^= U[k];
    }
    if (rc != 0) break;
    // Blocks are stored as they finish, so a later failure leaves earlier ones in derivedKey.
    std::memcpy(out + (i - 1) * hLen, T, i == l ? r : hLen);
  }
  ::explicit_bzero(T, sizeof T);
  ::explicit_bzero(U, sizeof U);
  ::explicit_bzero(&c, sizeof c);
  return rc;
}

}  // extern "C"
