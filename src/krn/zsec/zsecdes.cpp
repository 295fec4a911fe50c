/*
 * Implements DES on 8-byte blocks with lookup tables, builds chained single and two-key triple
 * encryption on it, and adds base64 coding. The tables are derived from the standard's bit lists
 * by encode_init, which has to run before a block is permuted. Keys become round keys in a
 * Schedule, v1 and outerChained walk the data, and zsec_des_block transforms one block at a time.
 * Ciphertext replaces the plaintext in the caller's buffer at the same length, because a tail
 * shorter than a block is XORed with an encrypted chain value instead of being padded.
 */
#include "krn/zsec/zsecdes.hpp"

#include <atomic>
#include <cstring>

#include "krn/zsec/zsecdefaults.hpp"

namespace {

// FIPS 46-3 tables, 1-based bit numbers.
constexpr unsigned char ip[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
constexpr unsigned char fp[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                  38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                  36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                  34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
constexpr unsigned char pc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                   35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                   46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr unsigned char pc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Total left rotation of the key halves up to each round, not the step from the round before, so
// each round key is taken straight from the PC-1 result.
constexpr unsigned char totrot[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
constexpr unsigned char p32i[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr unsigned char s_box[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};
constexpr unsigned char bytebit[8] = {0200, 0100, 040, 020, 010, 04, 02, 01};
constexpr unsigned char nibblebit[4] = {010, 04, 02, 01};

// sp[s][x] is the output of S-box s for the six input bits x, with its four bits already moved to
// their places after the P permutation.
std::uint32_t sp[8][64];
// Indexed by nibble position, then nibble value; the 8 bytes are the output bits which that nibble
// contributes.
unsigned char iperm[16][16][8];
unsigned char fperm[16][16][8];
std::atomic<bool> spBuilt{false};
std::atomic<bool> permBuilt{false};

// Splits a 64-bit permutation into one table per input nibble. For ip[0] = 58 the zero-based input
// bit is 57, which is nibble 14, bit 1 (value 4), so perm[14][j] gets 0x80 in byte 0 for each j
// that contains 4.
void perminit(unsigned char perm[16][16][8], const unsigned char p[64]) {
  std::memset(perm, 0, 16 * 16 * 8);
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      for (int k = 0; k < 64; ++k) {
        int const l = p[k] - 1;
        if ((l >> 2) != i || (j & nibblebit[l & 3]) == 0) continue;
        perm[i][j][k >> 3] |= bytebit[k & 7];
      }
    }
  }
}

void spinit() {
  // The inverse of p32i, zero-based: p32i[16] is 2, so pbox[1] is 16, the place where S-box output
  // bit 1 ends up.
  int pbox[32];
  for (int p = 0; p < 32; ++p) {
    for (int i = 0; i < 32; ++i) {
      if (p32i[i] - 1 == p) {
        pbox[p] = i;
        break;
      }
    }
  }
  for (int s = 0; s < 8; ++s) {
    for (int i = 0; i < 64; ++i) {
      std::uint32_t val = 0;
      // The outer two input bits select the row and the middle four the column. For i = 27
      // (011011) the row is 1 and the column 13, so rowcol is 29 and s_box[0][29] is 5; its bits 1
      // and 3 go to places 16 and 30, which makes sp[0][27] 0x8002.
      int const rowcol = (i & 32) | ((i & 1) ? 16 : 0) | ((i >> 1) & 0xf);
      for (int j = 0; j < 4; ++j) {
        if (s_box[s][rowcol] & (8 >> j)) val |= 1u << (31 - pbox[4 * s + j]);
      }
      sp[s][i] = val;
    }
  }
}

// Built once; a concurrent first use writes the same values.
void encode_init() {
  if (!spBuilt.load(std::memory_order_acquire)) {
    spinit();
    spBuilt.store(true, std::memory_order_release);
  }
  if (!permBuilt.load(std::memory_order_acquire)) {
    perminit(iperm, ip);
    perminit(fperm, fp);
    permBuilt.store(true, std::memory_order_release);
  }
}

void permute(const unsigned char in[8], const unsigned char perm[16][16][8], unsigned char out[8]) {
  // The result is collected with OR, so out has to start at zero. Clearing it before in is read
  // also means that in and out must be different buffers.
  std::memset(out, 0, 8);
  for (int j = 0; j < 16; j += 2) {
    const unsigned char* p = perm[j][(in[j >> 1] >> 4) & 0xf];
    const unsigned char* q = perm[j + 1][in[j >> 1] & 0xf];
    for (int k = 0; k < 8; ++k) out[k] |= p[k] | q[k];
  }
}

// The DES round function without a separate expansion step. Rotating r right by one puts its last
// bit before its first, so the overlapping six-bit groups for the first seven S-boxes lie at
// shifts 26, 22 and so on down to 2. The eighth group wraps round the other end and needs the left
// rotation. The table entries occupy separate bits, so OR joins them.
std::uint32_t f(std::uint32_t r, const unsigned char k[8]) {
  std::uint32_t rt = (r >> 1) | ((r & 1) ? 0x80000000u : 0);
  std::uint32_t v = sp[0][((rt >> 26) ^ k[0]) & 0x3f] | sp[1][((rt >> 22) ^ k[1]) & 0x3f] |
                    sp[2][((rt >> 18) ^ k[2]) & 0x3f] | sp[3][((rt >> 14) ^ k[3]) & 0x3f] |
                    sp[4][((rt >> 10) ^ k[4]) & 0x3f] | sp[5][((rt >> 6) ^ k[5]) & 0x3f] |
                    sp[6][((rt >> 2) ^ k[6]) & 0x3f];
  rt = (r << 1) | ((r & 0x80000000u) ? 1 : 0);
  return v | sp[7][(rt ^ k[7]) & 0x3f];
}

// Big-endian, so that bit 1 in the numbering of the tables is the top bit of the word on any host.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

void putBe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Round keys of a key of any length: the first 8 bytes, zero-padded.
struct Schedule {
  unsigned char ks[16][8];
  // The local copy gives zsec_setkey the full 8 bytes it reads: a 5-byte key leaves k[5] to k[7]
  // at zero, and a null key counts as eight zero bytes whatever its length.
  Schedule(const unsigned char* key, std::uint32_t keyLength) {
    unsigned char k[8] = {};
    if (key != nullptr) std::memcpy(k, key, keyLength < 8 ? keyLength : 8);
    zsec_setkey(k, ks);
    ::explicit_bzero(k, sizeof k);
  }
  ~Schedule() { ::explicit_bzero(ks, sizeof ks); }
  // With copying deleted, the round keys of an object exist only in its own ks, which the
  // destructor wipes.
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;
};

// Cipher block chaining from a zero start value, in place. The caller keeps no chain between
// calls, so data encrypted in one call has to be decrypted in one call with the same length.
void v1(const Schedule& s, unsigned char* data, std::uint32_t length, bool decrypt) {
  unsigned char chain[8] = {};
  std::uint32_t const full = length & ~7u;
  for (std::uint32_t off = 0; off < full; off += 8) {
    unsigned char* b = data + off;
    if (decrypt) {
      // Decrypting overwrites the ciphertext block, but the next block is chained to that
      // ciphertext, so it is saved first.
      unsigned char kept[8];
      std::memcpy(kept, b, 8);
      zsec_des_block(s.ks, b, 1);
      for (int i = 0; i < 8; ++i) b[i] ^= chain[i];
      std::memcpy(chain, kept, 8);
    } else {
      for (int i = 0; i < 8; ++i) b[i] ^= chain[i];
      zsec_des_block(s.ks, b, 0);
      std::memcpy(chain, b, 8);
    }
  }
  if (full < length) {
    // chain holds the last full ciphertext block, or zeros when there is none.
    zsec_des_block(s.ks, chain, 0);
    // For a length of 20, full is 16 and bytes 16 to 19 are XORed with chain[0] to chain[3]. Both
    // directions encrypt the same ciphertext block for this, so the same XOR also undoes the tail.
    for (std::uint32_t i = full; i < length; ++i) data[i] ^= chain[i - full];
  }
  ::explicit_bzero(chain, sizeof chain);
}

// K1 and K2 of a two-key triple-DES key, each taken as far as the key reaches.
struct TwoKeys {
  Schedule k1;
  Schedule k2;
  // A 12-byte key gives K2 four key bytes and four zeros. Bytes past the sixteenth have no effect,
  // because each Schedule takes at most eight.
  TwoKeys(const unsigned char* key, std::uint32_t keyLength)
      : k1(key, keyLength), k2(keyLength > 8 ? key + 8 : nullptr, keyLength > 8 ? keyLength - 8 : 0) {}
};

// Encrypt with K1, decrypt with K2, encrypt with K1; decryption runs the opposite operations in
// the same key order, which is symmetric. If K1 equals K2 the first two steps cancel and plain DES
// remains.
void ede(const TwoKeys& k, unsigned char b[8], bool decrypt) {
  zsec_des_block(k.k1.ks, b, decrypt ? 1 : 0);
  zsec_des_block(k.k2.ks, b, decrypt ? 0 : 1);
  zsec_des_block(k.k1.ks, b, decrypt ? 1 : 0);
}

// Chains once around the whole triple operation, where the functions that call v1 three times
// chain inside each pass. The tail is handled as in v1, with the chain value encrypted by all
// three steps in both directions.
void outerChained(const unsigned char* key, std::uint32_t keyLength, unsigned char* data, std::uint32_t length,
                  bool decrypt) {
  encode_init();
  TwoKeys const k(key, keyLength);
  unsigned char chain[8] = {};
  std::uint32_t const full = length & ~7u;
  for (std::uint32_t off = 0; off < full; off += 8) {
    unsigned char* b = data + off;
    if (decrypt) {
      unsigned char kept[8];
      std::memcpy(kept, b, 8);
      ede(k, b, true);
      for (int i = 0; i < 8; ++i) b[i] ^= chain[i];
      std::memcpy(chain, kept, 8);
    } else {
      for (int i = 0; i < 8; ++i) b[i] ^= chain[i];
      ede(k, b, false);
      std::memcpy(chain, b, 8);
    }
  }
  if (full < length) {
    ede(k, chain, false);
    for (std::uint32_t i = full; i < length; ++i) data[i] ^= chain[i - full];
  }
  ::explicit_bzero(chain, sizeof chain);
}

// Unlike the coders that take a key, this refuses data shorter than one block with 1 and leaves it
// unchanged. The block key is derived anew for each call and wiped before returning; deriving it
// calls zsecdbv1__decode_block_v1, so that function must not come to depend on this one.
int defaultCoder(unsigned char* data, std::uint32_t length, bool decrypt) {
  if (length < 8) return 1;
  unsigned char key[8];
  zsec::defaults::defaultBlockKey(key);
  if (decrypt) {
    zsecdbv1__decode_block_v1(key, 8, data, length);
  } else {
    zsecebv1__encode_block_v1(key, 8, data, length);
  }
  ::explicit_bzero(key, sizeof key);
  return 0;
}

constexpr char tbl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

extern "C" {

// Spreads the key into one byte per bit, then picks 48 of them for each round. PC-1 leaves out
// bits 8, 16 and so on to 64, so the lowest bit of each key byte has no influence on the round
// keys.
void zsec_setkey(const unsigned char key[8], unsigned char ks[16][8]) {
  encode_init();
  unsigned char pc1m[56];
  unsigned char pcr[56];
  for (int j = 0; j < 56; ++j) {
    int const l = pc1[j] - 1;
    pc1m[j] = (key[l >> 3] & bytebit[l & 7]) ? 1 : 0;
  }
  for (int i = 0; i < 16; ++i) {
    std::memset(ks[i], 0, 8);
    for (int j = 0; j < 56; ++j) {
      int const l = j + totrot[i];
      // The two 28-bit halves rotate separately. In round 0, j = 27 gives l = 28 and wraps to 0,
      // while j = 55 gives l = 56 and wraps to 28, the start of the second half.
      pcr[j] = pc1m[j < 28 ? (l < 28 ? l : l - 28) : (l < 56 ? l : l - 28)];
    }
    for (int j = 0; j < 48; ++j) {
      // Each of the eight bytes carries six key bits in its low end, in the form f XORs with a
      // table index: j = 6 sets 0x20 in byte 1.
      if (pcr[pc2[j] - 1]) ks[i][j / 6] |= bytebit[j % 6] >> 2;
    }
  }
  ::explicit_bzero(pc1m, sizeof pc1m);
  ::explicit_bzero(pcr, sizeof pcr);
}

// Encrypts or decrypts one block in place. Both directions run the same sixteen rounds; decryption
// only takes the round keys from last to first.
void zsec_des_block(const unsigned char ks[16][8], unsigned char block[8], int decrypt) {
  encode_init();
  unsigned char work[8];
  permute(block, iperm, work);
  std::uint32_t left = be32(work);
  std::uint32_t right = be32(work + 4);
  for (int i = 0; i < 16; ++i) {
    std::uint32_t const t = left ^ f(right, ks[decrypt ? 15 - i : i]);
    left = right;
    right = t;
  }
  // The halves are written back in swapped order, undoing the exchange of the last round. Without
  // this, running the rounds with reversed keys would not restore the block.
  putBe32(work, right);
  putBe32(work + 4, left);
  permute(work, fperm, block);
  ::explicit_bzero(work, sizeof work);
}

void zsecebv1__encode_block_v1(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                               std::uint32_t dataLength) {
  encode_init();
  Schedule const s(key, keyLength);
  v1(s, data, dataLength, false);
}

void zsecdbv1__decode_block_v1(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                               std::uint32_t dataLength) {
  encode_init();
  Schedule const s(key, keyLength);
  v1(s, data, dataLength, true);
}

// Three complete chained passes over the data, each starting from a zero chain. For a single
// 8-byte block the result equals that of zsecte__t_encryptoC; from the second block on the two
// differ, so data must be decrypted by the matching function.
void zsecte__t_encryptiC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength) {
  encode_init();
  TwoKeys const k(key, keyLength);
  v1(k.k1, data, dataLength, false);
  v1(k.k2, data, dataLength, true);
  v1(k.k1, data, dataLength, false);
}

void zsectd__t_decryptiC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength) {
  encode_init();
  TwoKeys const k(key, keyLength);
  // Each pass undoes one encryption pass, last one first. The middle pass encrypts because the
  // middle pass of zsecte__t_encryptiC decrypts.
  v1(k.k1, data, dataLength, true);
  v1(k.k2, data, dataLength, false);
  v1(k.k1, data, dataLength, true);
}

void zsecte__t_encryptoC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength) {
  outerChained(key, keyLength, data, dataLength, false);
}

void zsectd__t_decryptoC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength) {
  outerChained(key, keyLength, data, dataLength, true);
}

int zsecedv1_encode_default_v1(unsigned char* data, std::uint32_t dataLength) {
  return defaultCoder(data, dataLength, false);
}

int zsecddv1_decode_default_v1(unsigned char* data, std::uint32_t dataLength) {
  return defaultCoder(data, dataLength, true);
}

// Each started group of three bytes takes four characters, so 4 bytes need 8. No room for a
// terminating zero is included.
int zseceb64l_encbase64_length(std::uint32_t n, std::uint32_t* result) {
  if (n == 0) return 1;
  if (result == nullptr) return 2;
  *result = 4 * ((n + 2) / 3);
  return 0;
}

int zsecdb64l_decbase64_length(std::uint32_t n, const char* text, std::uint32_t* result) {
  // This test comes first because the padding checks below read the last two characters.
  if (n < 4) return 1;
  if (text == nullptr) return 2;
  if (result == nullptr) return 3;
  // Three bytes for each four characters, less one for each trailing "=": 8 characters ending in
  // "==" give 8 - 2 - 2 = 4.
  std::uint32_t r = n - n / 4;
  if (text[n - 1] == '=') {
    --r;
    if (text[n - 2] == '=') --r;
  }
  *result = r;
  return 0;
}

// Encodes in place: buffer holds dataLength bytes on entry and the text on return. capacity is the
// size of the whole buffer, and all of it may be overwritten, even past the end of the text. The
// checks come before the move, so a refused call leaves the buffer as it was.
int zseceb64_encode_base64(char* buffer, std::uint32_t dataLength, std::uint32_t capacity, std::uint32_t* result) {
  if (buffer == nullptr || capacity < 4) return 1;
  if (dataLength == 0 || dataLength > capacity) return 2;
  std::uint32_t const needed = 4 * ((dataLength + 2) / 3);
  if (needed > capacity) return 3;
  // Move the data to the end so the growing output never overtakes unread input.
  std::uint32_t const start = capacity - dataLength;
  std::memmove(buffer + start, buffer, dataLength);
  const auto* in = reinterpret_cast<const unsigned char*>(buffer + start);
  std::uint32_t w = 0;
  for (std::uint32_t i = 0; i < dataLength; i += 3) {
    std::uint32_t const n = dataLength - i < 3 ? dataLength - i : 3;
    // The whole group is read into v before its four characters are written, since they may land
    // on these bytes. With 6 bytes in a capacity of 8 the data starts at 2, and the first group
    // reads 2 to 4 and then writes 0 to 3.
    std::uint32_t const v = (std::uint32_t{in[i]} << 16) | (n > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                            (n > 2 ? std::uint32_t{in[i + 2]} : 0);
    buffer[w++] = tbl[(v >> 18) & 63];
    buffer[w++] = tbl[(v >> 12) & 63];
    // Missing input bytes count as zero bits in v and show up as "=": the single byte 0x41 gives
    // "QQ==".
    buffer[w++] = n > 1 ? tbl[(v >> 6) & 63] : '=';
    buffer[w++] = n > 2 ? tbl[v & 63] : '=';
  }
  if (result != nullptr) *result = w;
  return 0;
}

// Decodes in place from the front; three bytes are written only after four characters have been
// read, so output stays behind input. On return code 3 the groups before the bad character have
// already been overwritten and *result is not set.
int zsecdb64_decode_base64(char* buffer, std::uint32_t textLength, std::uint32_t* result) {
  if (buffer == nullptr || textLength < 4) return 1;
  if (result == nullptr) return 2;
  std::uint32_t expected = 0;
  zsecdb64l_decbase64_length(textLength, buffer, &expected);
  auto* out = reinterpret_cast<unsigned char*>(buffer);
  std::uint32_t w = 0;
  std::uint32_t group = 0;
  int count = 0;
  for (std::uint32_t i = 0; i < textLength; ++i) {
    char const c = buffer[i];
    if (c == '=') break;
    // strchr also finds the terminating zero of tbl, which would pass as the value 64, so a zero
    // byte is ruled out beforehand. Line breaks and blanks are not in the alphabet and are refused
    // too.
    const char* hit = c != '\0' ? std::strchr(tbl, c) : nullptr;
    if (hit == nullptr) return 3;
    group = (group << 6) | static_cast<std::uint32_t>(hit - tbl);
    if (++count == 4) {
      out[w++] = static_cast<unsigned char>(group >> 16);
      out[w++] = static_cast<unsigned char>(group >> 8);
      out[w++] = static_cast<unsigned char>(group);
      group = 0;
      count = 0;
    }
  }
  if (count >= 2) {
    // Moves a short group to where a full one would have its first bytes. For "QQ==" the group is
    // 1040 after two characters, and shifted by 12 it is 0x410000, giving the byte 0x41. A single
    // leftover character holds only six bits and yields nothing.
    group <<= 6 * (4 - count);
    out[w++] = static_cast<unsigned char>(group >> 16);
    if (count == 3) out[w++] = static_cast<unsigned char>(group >> 8);
  }
  *result = expected;
  return 0;
}

}  // extern "C"
