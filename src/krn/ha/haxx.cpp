/*
 * Dispatches message digests over one HA_CONTEXT: a table gives the digest and block length for an
 * id, and a switch picks that algorithm's own state inside the context. A caller runs haInit, then
 * haUpdate as often as needed, then haFinal, which fills the digest that the hex and Base64
 * encoders read. haHashAll does the whole chain in one call. Return code 1 stands for a null
 * pointer, 4 for an unknown algorithm and 6 for a failed Base64 encoding; codes from the SHA
 * routines pass through.
 */
#include "krn/ha/haxx.hpp"

#include <cctype>
#include <cstring>

#include "krn/ha/haxxenc.hpp"

namespace {

struct AlgorithmInfo {
  std::uint32_t id;
  std::uint32_t digestLength;
  std::uint32_t blockLength;
  const char* name;
};

// The largest digest is 64 bytes and the largest block 128. Fixed buffers in haBase64EncodeDigest
// and in the HMAC and PBKDF2 code are sized to these, so a larger entry means enlarging them too.
constexpr AlgorithmInfo kAlgorithms[] = {
    {HA_MD5, 16, 64, "MD5"},        {HA_SHA1, 20, 64, "SHA1"},      {HA_SHA256, 32, 64, "SHA256"},
    {HA_SHA512, 64, 128, "SHA512"}, {HA_SHA384, 48, 128, "SHA384"}, {HA_CRC32, 4, 4, "CRC32"},
};

const AlgorithmInfo* find(std::uint32_t id) {
  for (const auto& a : kAlgorithms) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

constexpr char hex_nibble[] = "0123456789ABCDEF";

// Matches `want` (digits) as exactly the rest of the name.
bool restIs(const char* p, std::int32_t remaining, const char* want) {
  auto const n = static_cast<std::int32_t>(std::strlen(want));
  return remaining == n && std::memcmp(p, want, static_cast<std::size_t>(n)) == 0;
}

}  // namespace

extern "C" {

int haInit(HA_CONTEXT* c, std::uint32_t algorithm) {
  if (c == nullptr) return 1;
  // Clearing first means a failed call leaves algorithm at zero, since the id is stored just after
  // the reset has succeeded.
  std::memset(c, 0, sizeof *c);
  const AlgorithmInfo* info = find(algorithm);
  if (info == nullptr) return 4;
  c->blockLength = info->blockLength;
  c->digestLength = info->digestLength;
  int rc = 0;
  switch (algorithm) {
    case HA_MD5:
      haMD5Init(&c->state.md5);
      break;
    case HA_SHA1:
      rc = haSHA1Reset(&c->state.sha1);
      break;
    case HA_SHA256:
      rc = haSHA256Reset(&c->state.sha256);
      break;
    case HA_SHA384:
      // SHA-384 runs in the SHA-512 state; the two differ in starting values and digest length.
      rc = haSHA384Reset(&c->state.sha512);
      break;
    case HA_SHA512:
      rc = haSHA512Reset(&c->state.sha512);
      break;
    default:
      // HA_CRC32 lands here, because find has already turned away ids outside the table.
      haCRC32Init(&c->state.crc32);
      break;
  }
  if (rc != 0) return rc;
  c->algorithm = algorithm;
  return 0;
}

int haUpdate(HA_CONTEXT* c, const void* data, std::int32_t length) {
  // Tested before the pointers, so an empty update succeeds even with a null context or null data.
  if (length == 0) return 0;
  if (c == nullptr || data == nullptr) return 1;
  auto const n = static_cast<std::uint32_t>(length);
  switch (c->algorithm) {
    case HA_MD5:
      haMD5Update(&c->state.md5, data, n);
      return 0;
    case HA_SHA1:
      return haSHA1Input(&c->state.sha1, data, n);
    case HA_SHA256:
      return haSHA256Input(&c->state.sha256, data, n);
    case HA_SHA384:
      return haSHA384Input(&c->state.sha512, data, n);
    case HA_SHA512:
      return haSHA512Input(&c->state.sha512, data, n);
    case HA_CRC32:
      haCRC32Update(&c->state.crc32, data, n);
      return 0;
    default:
      return 4;
  }
}

int haFinal(HA_CONTEXT* c) {
  if (c == nullptr) return 1;
  int rc = 0;
  switch (c->algorithm) {
    case HA_MD5:
      haMD5Final(c->digest, &c->state.md5);
      break;
    case HA_SHA1:
      rc = haSHA1Result(&c->state.sha1, c->digest);
      break;
    case HA_SHA256:
      rc = haSHA256Result(&c->state.sha256, c->digest);
      break;
    case HA_SHA384:
      rc = haSHA384Result(&c->state.sha512, c->digest);
      break;
    case HA_SHA512:
      rc = haSHA512Result(&c->state.sha512, c->digest);
      break;
    case HA_CRC32:
      haCRC32Final(&c->state.crc32, c->digest);
      break;
    default:
      return 4;
  }
  // Cannot be null here: the switch returned 4 for ids other than the six in the table.
  const AlgorithmInfo* info = find(c->algorithm);
  c->blockLength = info->blockLength;
  c->digestLength = info->digestLength;
  return rc;
}

int haHashAll(HA_CONTEXT* c, const void* data, std::int32_t length, std::uint32_t algorithm, unsigned char wantHex,
              unsigned char wantBase64) {
  int rc = haInit(c, algorithm);
  if (rc == 0) rc = haUpdate(c, data, length);
  if (rc == 0) rc = haFinal(c);
  // The flags count as set just when they equal 1; another nonzero value skips the encoding.
  if (rc == 0 && wantHex == 1) rc = haHexEncodeDigest(c);
  if (rc == 0 && wantBase64 == 1) rc = haBase64EncodeDigest(c);
  return rc;
}

int haHexEncodeDigest(HA_CONTEXT* c) {
  if (c == nullptr) return 1;
  const AlgorithmInfo* info = find(c->algorithm);
  if (info == nullptr) return 4;
  c->blockLength = info->blockLength;
  c->digestLength = info->digestLength;
  for (std::uint32_t i = 0; i < c->digestLength; ++i) {
    c->hexDigest[2 * i] = hex_nibble[c->digest[i] >> 4];
    c->hexDigest[2 * i + 1] = hex_nibble[c->digest[i] & 0x0F];
  }
  // A 20-byte SHA-1 digest gives 40 characters, so the terminator goes to index 40.
  c->hexDigest[2 * c->digestLength] = '\0';
  c->hexLength = static_cast<std::int32_t>(2 * c->digestLength);
  return 0;
}

int haBase64EncodeDigest(HA_CONTEXT* c) {
  if (c == nullptr) return 1;
  std::memset(c->base64Digest, 0, sizeof c->base64Digest);
  c->base64Length = 0;
  std::uint64_t produced = 0;
  std::uint32_t const n = c->digestLength <= sizeof c->digest ? c->digestLength : sizeof c->digest;
  // A 64-byte digest needs 4 * ((64 + 2) / 3) = 88 characters; the memset above supplies the
  // terminator.
  if (haEncBase64UC(c->digest, n, HA_ENC_B64_UC, 0, nullptr, c->base64Digest, 89, &produced) != 0) return 6;
  c->base64Length = static_cast<std::uint32_t>(produced);
  return 0;
}

// Writes no terminator and returns the number of characters written. A space follows each full
// group, the last one too: 4 bytes with groupSize 2 give 4 + 1 + 4 + 1 = 10 characters, so out
// needs room for the trailing space.
int haHexEncodeBlob(const void* data, std::int32_t length, char* out, std::int32_t groupSize) {
  const auto* p = static_cast<const unsigned char*>(data);
  int w = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    out[w++] = hex_nibble[p[i] >> 4];
    out[w++] = hex_nibble[p[i] & 0x0F];
    if (groupSize != 0 && (i + 1) % groupSize == 0) out[w++] = ' ';
  }
  return w;
}

std::uint32_t haGetAlgorithm(const char* name, std::int32_t length) {
  // Three characters is the shortest name, MD5, and lets upper(1) and upper(2) read without a
  // further bound check.
  if (name == nullptr || length < 3 || name[0] == '\0') return 0;
  auto upper = [&](std::int32_t i) { return std::toupper(static_cast<unsigned char>(name[i])); };
  std::int32_t pos;
  switch (upper(0)) {
    case 'M':
      if (upper(1) != 'D') return 0;
      pos = 2;
      if (pos < length && name[pos] == '-') ++pos;
      // MD5 has length 3 and pos 2; MD-5 has length 4 and pos 3. Trailing text fails the length
      // test.
      return pos == length - 1 && name[pos] == '5' ? std::uint32_t{HA_MD5} : 0u;
    case 'S':
      if (upper(1) != 'H' || upper(2) != 'A') return 0;
      pos = 3;
      if (pos < length && name[pos] == '-') ++pos;
      for (; pos < length; ++pos) {
        std::int32_t const remaining = length - pos;
        if (name[pos] == '1' && remaining == 1) return HA_SHA1;
        if (restIs(name + pos, remaining, "256")) return HA_SHA256;
        if (restIs(name + pos, remaining, "384")) return HA_SHA384;
        if (restIs(name + pos, remaining, "512")) return HA_SHA512;
        // strchr also finds the terminating zero of its string, so a zero byte in the name needs
        // its own test.
        if (std::strchr("1235", name[pos]) == nullptr || name[pos] == '\0') return 0;
      }
      return 0;
    case 'C':
      if (upper(1) != 'R' || upper(2) != 'C') return 0;
      pos = 3;
      if (pos < length && name[pos] == '-') ++pos;
      for (; pos < length; ++pos) {
        if (restIs(name + pos, length - pos, "32")) return HA_CRC32;
        if (name[pos] != '3') return 0;
      }
      return 0;
    default:
      return 0;
  }
}

const char* haGetAlgorithmName(std::uint32_t algorithm) {
  const AlgorithmInfo* info = find(algorithm);
  return info != nullptr ? info->name : nullptr;
}

}  // extern "C"
