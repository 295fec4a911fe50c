// HMAC (RFC 2104) and PBKDF2 (RFC 8018 section 5.2) over the generic hash
// interface; every algorithm of haxx.hpp serves, CRC-32 included. Return
// codes as in haxx.hpp. Secrets on the stack are wiped before return.
#pragma once

#include "krn/ha/haxx.hpp"

extern "C" {

int haHMACInit(std::uint32_t algorithm, const void* key, std::int32_t keyLength, HA_CONTEXT* context);
// A zero length is an error here, unlike haUpdate.
int haHMACUpdate(const void* data, std::int32_t length, HA_CONTEXT* context);
int haHMACFinal(unsigned char wantHex, unsigned char wantBase64, HA_CONTEXT* context);
int haHMACAll(std::uint32_t algorithm, const void* data, std::int32_t dataLength, const void* key,
              std::int32_t keyLength, unsigned char wantHex, unsigned char wantBase64, HA_CONTEXT* context);

int haHMACAll_MD5(const void* data, std::int32_t dataLength, const void* key, std::int32_t keyLength,
                  unsigned char out[16]);
int haHMACAll_SHA1(const void* data, std::int32_t dataLength, const void* key, std::int32_t keyLength,
                   unsigned char out[20]);
int haHMACAll_SHA256(const void* data, std::int32_t dataLength, const void* key, std::int32_t keyLength,
                     unsigned char out[32]);
int haHMACAll_SHA384(const void* data, std::int32_t dataLength, const void* key, std::int32_t keyLength,
                     unsigned char out[48]);
int haHMACAll_SHA512(const void* data, std::int32_t dataLength, const void* key, std::int32_t keyLength,
                     unsigned char out[64]);

// At most 65535 blocks of the digest length.
int haPBKDF2(std::uint32_t algorithm, const void* password, std::int32_t passwordLength, const void* salt,
             std::int32_t saltLength, std::uint32_t iterations, std::uint32_t derivedLength, void* derivedKey);

}  // extern "C"
