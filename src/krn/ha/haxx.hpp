// The kernel runtime's message digests: MD5, SHA-1, SHA-256, SHA-384,
// SHA-512 and CRC-32 through one caller-owned context, plus the per-algorithm
// entry points. Return codes: 0 success; 1 null pointer, zero length where one
// is required, or a SHA state corrupted by length overflow; 2 PBKDF2 output too
// long; 3 SHA input after the result; 4 unknown algorithm; 5 HMAC key
// preparation failed; 6 Base64 encoding of the digest failed.
#pragma once

#include <cstdint>

extern "C" {

enum : std::uint32_t {
  HA_MD5 = 0xA501,
  HA_SHA1 = 0xA502,
  HA_SHA256 = 0xA503,
  HA_SHA512 = 0xA504,
  HA_SHA384 = 0xA505,
  HA_CRC32 = 0xC320,
};

struct HA_MD5_CONTEXT {
  std::uint32_t state[4];
  std::uint32_t count[2];  // bits, low word first
  unsigned char buffer[64];
};

struct HA_SHA1_CONTEXT {
  std::uint32_t intermediateHash[5];
  std::uint32_t lengthLow;
  std::uint32_t lengthHigh;
  std::int32_t messageBlockIndex;
  unsigned char messageBlock[64];
  std::int32_t computed;
  std::int32_t corrupted;
};

struct HA_SHA256_CONTEXT {
  std::uint32_t intermediateHash[8];
  std::uint32_t lengthLow;
  std::uint32_t lengthHigh;
  std::int32_t messageBlockIndex;
  unsigned char messageBlock[64];
  std::int32_t computed;
  std::int32_t corrupted;
};

// Also the state of SHA-384.
struct HA_SHA512_CONTEXT {
  std::uint64_t intermediateHash[8];
  std::uint64_t lengthLow;
  std::uint64_t lengthHigh;
  std::int32_t messageBlockIndex;
  unsigned char messageBlock[128];
  std::int32_t computed;
  std::int32_t corrupted;
};

struct HA_CRC32_CONTEXT {
  std::uint32_t crc;
  std::uint32_t finished;
};

struct HA_CONTEXT {
  std::uint32_t blockLength;
  std::uint32_t digestLength;
  std::uint32_t algorithm;
  union {
    HA_MD5_CONTEXT md5;
    HA_SHA1_CONTEXT sha1;
    HA_SHA256_CONTEXT sha256;
    HA_SHA512_CONTEXT sha512;
    HA_CRC32_CONTEXT crc32;
  } state;
  unsigned char digest[64];
  char hexDigest[129];
  std::int32_t hexLength;
  unsigned char hmacKeyBlock[128];
  char base64Digest[89];
  std::uint32_t base64Length;
};

// --- generic interface ---
int haInit(HA_CONTEXT* context, std::uint32_t algorithm);
int haUpdate(HA_CONTEXT* context, const void* data, std::int32_t length);
int haFinal(HA_CONTEXT* context);
int haHashAll(HA_CONTEXT* context, const void* data, std::int32_t length, std::uint32_t algorithm,
              unsigned char wantHex, unsigned char wantBase64);
int haHexEncodeDigest(HA_CONTEXT* context);
int haBase64EncodeDigest(HA_CONTEXT* context);
// Upper-case hex, a blank after every groupSize bytes (0: none); no terminator. Returns the characters written.
int haHexEncodeBlob(const void* data, std::int32_t length, char* out, std::int32_t groupSize);
std::uint32_t haGetAlgorithm(const char* name, std::int32_t length);
const char* haGetAlgorithmName(std::uint32_t algorithm);

// --- per algorithm ---
void haMD5Init(HA_MD5_CONTEXT* state);
void haMD5Update(HA_MD5_CONTEXT* state, const void* data, std::uint32_t length);
void haMD5Final(unsigned char digest[16], HA_MD5_CONTEXT* state);

int haSHA1Reset(HA_SHA1_CONTEXT* state);
int haSHA1Input(HA_SHA1_CONTEXT* state, const void* data, std::uint32_t length);
int haSHA1Result(HA_SHA1_CONTEXT* state, unsigned char digest[20]);

int haSHA256Reset(HA_SHA256_CONTEXT* state);
int haSHA256Input(HA_SHA256_CONTEXT* state, const void* data, std::uint32_t length);
int haSHA256Result(HA_SHA256_CONTEXT* state, unsigned char digest[32]);

int haSHA384Reset(HA_SHA512_CONTEXT* state);
int haSHA384Input(HA_SHA512_CONTEXT* state, const void* data, std::uint32_t length);
int haSHA384Result(HA_SHA512_CONTEXT* state, unsigned char digest[48]);

int haSHA512Reset(HA_SHA512_CONTEXT* state);
int haSHA512Input(HA_SHA512_CONTEXT* state, const void* data, std::uint32_t length);
int haSHA512Result(HA_SHA512_CONTEXT* state, unsigned char digest[64]);

void haCRC32Init(HA_CRC32_CONTEXT* state);
void haCRC32Update(HA_CRC32_CONTEXT* state, const void* data, std::uint32_t length);
void haCRC32Final(HA_CRC32_CONTEXT* state, unsigned char digest[4]);

}  // extern "C"
