#include "Interfaces/Foundation/Encoding/Utf8Scan.hpp"

#include <cstring>

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define QESA_UTF8_BLOCKS 1
#endif

namespace support {
namespace codec {

namespace {

// Character by character, for processors without the block check and for short texts.
bool scanCharacters(const unsigned char* p, const unsigned char* end, std::size_t& fourByte) noexcept {
  while (p != end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    Char c{0, 1};
    if (decodeSequence(p, end, false, c) != Decode::ok) return false;
    fourByte += c.length == 4 ? 1 : 0;
    p += c.length;
  }
  return true;
}

// The surrogate pair of the four-byte character at p, two three-byte sequences.
unsigned char* writePair(const unsigned char* p, unsigned char* out) noexcept {
  const std::uint32_t u = ((std::uint32_t(p[0] & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
                           (std::uint32_t(p[2] & 0x3F) << 6) | std::uint32_t(p[3] & 0x3F)) -
                          0x10000;
  out[0] = 0xED;
  out[1] = static_cast<unsigned char>(0xA0 | (u >> 16));
  out[2] = static_cast<unsigned char>(0x80 | ((u >> 10) & 0x3F));
  out[3] = 0xED;
  out[4] = static_cast<unsigned char>(0xB0 | ((u >> 6) & 0x0F));
  out[5] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return out + 6;
}

#ifdef QESA_UTF8_BLOCKS

constexpr std::size_t Block = 16;

// Sixteen bytes at a time: every byte is classed by its high nibble, the
// byte before it by both nibbles; a pair of classes that share a bit is an
// error (a lead without its continuation, a continuation without a lead, an
// overlong form, a surrogate, a value above U+10FFFF). Continuations that
// must follow a three- or four-byte lead two or three bytes back are
// checked apart: the pair classes let any continuation follow another.
constexpr char TooShort = 1 << 0;   // a lead, then no continuation
constexpr char TooLong = 1 << 1;    // seven-bit, then a continuation
constexpr char Overlong3 = 1 << 2;  // E0, then 80-9F
constexpr char TooLarge = 1 << 3;   // F4, then 90-BF; F5-FF
constexpr char Surrogate = 1 << 4;  // ED, then A0-BF
constexpr char Overlong2 = 1 << 5;  // C0 or C1
constexpr char TooLarge1000 = 1 << 6;
constexpr char Overlong4 = 1 << 6;                             // F0, then 80-8F
constexpr char TwoContinuations = char(1u << 7);               // allowed only where a longer character goes on
constexpr char Carry = TooShort | TooLong | TwoContinuations;  // decided by the high nibble alone

#define QESA_SSSE3 __attribute__((target("ssse3")))

// The state of the check between blocks: the block before, the errors and the four-byte leads found.
struct BlockCheck {
  __m128i previous;
  __m128i error;
  __m128i leads;  // per lane, at most 255 blocks before they are added up
  std::uint64_t found = 0;
  unsigned pending = 0;

  QESA_SSSE3 BlockCheck() : previous(_mm_setzero_si128()), error(_mm_setzero_si128()), leads(_mm_setzero_si128()) {}

  QESA_SSSE3 void addLeads() noexcept {
    const __m128i sums = _mm_sad_epu8(leads, _mm_setzero_si128());
    found += std::uint64_t(_mm_cvtsi128_si64(sums)) + std::uint64_t(_mm_extract_epi16(sums, 4));
    leads = _mm_setzero_si128();
    pending = 0;
  }

  QESA_SSSE3 inline void check(const __m128i input) noexcept {
    const __m128i firstHigh =
        _mm_setr_epi8(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoContinuations,
                      TwoContinuations, TwoContinuations, TwoContinuations, TooShort | Overlong2, TooShort,
                      TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4);
    const __m128i firstLow = _mm_setr_epi8(
        Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry, Carry | TooLarge,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000 | Surrogate,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000);
    const __m128i secondHigh = _mm_setr_epi8(
        TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
        TooLong | Overlong2 | TwoContinuations | Overlong3 | TooLarge1000 | Overlong4,
        TooLong | Overlong2 | TwoContinuations | Overlong3 | TooLarge,
        TooLong | Overlong2 | TwoContinuations | Surrogate | TooLarge,
        TooLong | Overlong2 | TwoContinuations | Surrogate | TooLarge, TooShort, TooShort, TooShort, TooShort);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i before1 = _mm_alignr_epi8(input, previous, 15);
    const __m128i before2 = _mm_alignr_epi8(input, previous, 14);
    const __m128i before3 = _mm_alignr_epi8(input, previous, 13);
    const __m128i pair =
        _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(firstHigh, _mm_and_si128(_mm_srli_epi16(before1, 4), nibble)),
                                    _mm_shuffle_epi8(firstLow, _mm_and_si128(before1, nibble))),
                      _mm_shuffle_epi8(secondHigh, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
    const __m128i continued = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(before2, _mm_set1_epi8(char(0xE0 - 0x80))),
                                                         _mm_subs_epu8(before3, _mm_set1_epi8(char(0xF0 - 0x80)))),
                                            _mm_set1_epi8(char(0x80)));
    error = _mm_or_si128(error, _mm_xor_si128(continued, pair));
    const __m128i fourByteLead = _mm_set1_epi8(char(0xF0));
    leads = _mm_sub_epi8(leads, _mm_cmpeq_epi8(_mm_max_epu8(input, fourByteLead), input));
    previous = input;
    if (++pending == 255) addLeads();
  }
};

#define QESA_AVX2 __attribute__((target("avx2")))

// The same check 32 bytes at a time (each 16-byte half looks its bytes up alone).
struct WideBlockCheck {
  __m256i previous;
  __m256i error;
  __m256i leads;
  std::uint64_t found = 0;
  unsigned pending = 0;

  QESA_AVX2 WideBlockCheck()
      : previous(_mm256_setzero_si256()), error(_mm256_setzero_si256()), leads(_mm256_setzero_si256()) {}

  QESA_AVX2 void addLeads() noexcept {
    const __m256i sums = _mm256_sad_epu8(leads, _mm256_setzero_si256());
    found += std::uint64_t(_mm256_extract_epi64(sums, 0)) + std::uint64_t(_mm256_extract_epi64(sums, 1)) +
             std::uint64_t(_mm256_extract_epi64(sums, 2)) + std::uint64_t(_mm256_extract_epi64(sums, 3));
    leads = _mm256_setzero_si256();
    pending = 0;
  }

  QESA_AVX2 inline void check(const __m256i input) noexcept {
#define QESA_TWICE(...) __VA_ARGS__, __VA_ARGS__
    const __m256i firstHigh = _mm256_setr_epi8(
        QESA_TWICE(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoContinuations,
                   TwoContinuations, TwoContinuations, TwoContinuations, TooShort | Overlong2, TooShort,
                   TooShort | Overlong3 | Surrogate, TooShort | TooLarge | TooLarge1000 | Overlong4));
    const __m256i firstLow = _mm256_setr_epi8(QESA_TWICE(
        Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry, Carry | TooLarge,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000 | Surrogate,
        Carry | TooLarge | TooLarge1000, Carry | TooLarge | TooLarge1000));
    const __m256i secondHigh = _mm256_setr_epi8(QESA_TWICE(
        TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
        TooLong | Overlong2 | TwoContinuations | Overlong3 | TooLarge1000 | Overlong4,
        TooLong | Overlong2 | TwoContinuations | Overlong3 | TooLarge,
        TooLong | Overlong2 | TwoContinuations | Surrogate | TooLarge,
        TooLong | Overlong2 | TwoContinuations | Surrogate | TooLarge, TooShort, TooShort, TooShort, TooShort));
#undef QESA_TWICE
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The 16 bytes before each half: the previous block's upper half, then this block's lower one.
    const __m256i shifted = _mm256_permute2x128_si256(previous, input, 0x21);
    const __m256i before1 = _mm256_alignr_epi8(input, shifted, 15);
    const __m256i before2 = _mm256_alignr_epi8(input, shifted, 14);
    const __m256i before3 = _mm256_alignr_epi8(input, shifted, 13);
    const __m256i pair = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, _mm256_and_si256(_mm256_srli_epi16(before1, 4), nibble)),
                         _mm256_shuffle_epi8(firstLow, _mm256_and_si256(before1, nibble))),
        _mm256_shuffle_epi8(secondHigh, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
    const __m256i continued =
        _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(before2, _mm256_set1_epi8(char(0xE0 - 0x80))),
                                         _mm256_subs_epu8(before3, _mm256_set1_epi8(char(0xF0 - 0x80)))),
                         _mm256_set1_epi8(char(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(continued, pair));
    const __m256i fourByteLead = _mm256_set1_epi8(char(0xF0));
    leads = _mm256_sub_epi8(leads, _mm256_cmpeq_epi8(_mm256_max_epu8(input, fourByteLead), input));
    previous = input;
    if (++pending == 255) addLeads();
  }
};

QESA_AVX2 bool scanWideBlocks(const unsigned char* data, std::size_t length, std::size_t& fourByte) noexcept {
  constexpr std::size_t Wide = 32;
  WideBlockCheck blocks;
  std::size_t at = 0;
  for (; at + Wide <= length; at += Wide) {
    blocks.check(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at)));
  }
  alignas(32) unsigned char tail[Wide] = {};
  if (at < length) std::memcpy(tail, data + at, length - at);
  blocks.check(_mm256_load_si256(reinterpret_cast<const __m256i*>(tail)));
  blocks.check(_mm256_setzero_si256());
  blocks.addLeads();
  fourByte = std::size_t(blocks.found);
  return _mm256_testz_si256(blocks.error, blocks.error) != 0;
}

QESA_SSSE3 bool scanBlocks(const unsigned char* data, std::size_t length, std::size_t& fourByte) noexcept {
  BlockCheck blocks;
  std::size_t at = 0;
  for (; at + Block <= length; at += Block) {
    blocks.check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
  }
  // The rest behind zeros, and a block of zeros: a character cut by the end meets seven-bit bytes.
  alignas(16) unsigned char tail[Block] = {};
  if (at < length) std::memcpy(tail, data + at, length - at);
  blocks.check(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
  blocks.check(_mm_setzero_si128());
  blocks.addLeads();
  fourByte = std::size_t(blocks.found);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(blocks.error, _mm_setzero_si128())) == 0xFFFF;
}

ScanPath widestPath() noexcept {
  static const ScanPath widest = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return ScanPath::Blocks32;
    return __builtin_cpu_supports("ssse3") ? ScanPath::Blocks16 : ScanPath::Characters;
  }();
  return widest;
}

#endif

}  // namespace

bool scanUTF8(const unsigned char* data, std::size_t length, std::size_t& fourByte) noexcept {
  return scanUTF8(length >= 64 ? fastestScanPath() : ScanPath::Characters, data, length, fourByte);
}

std::size_t malformedUTF8Offset(const unsigned char* data, std::size_t length) noexcept {
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
  while (p != end) {
    Char c{0, 1};
    if (*p >= 0x80 && decodeSequence(p, end, false, c) != Decode::ok) break;
    p += c.length;
  }
  return std::size_t(p - data);
}

ScanPath fastestScanPath() noexcept {
#ifdef QESA_UTF8_BLOCKS
  return widestPath();
#else
  return ScanPath::Characters;
#endif
}

bool scanUTF8(ScanPath path, const unsigned char* data, std::size_t length, std::size_t& fourByte) noexcept {
  fourByte = 0;
#ifdef QESA_UTF8_BLOCKS
  // A path the processor lacks is never taken.
  if (path == ScanPath::Blocks32 && widestPath() == ScanPath::Blocks32) return scanWideBlocks(data, length, fourByte);
  if (path != ScanPath::Characters && widestPath() != ScanPath::Characters) return scanBlocks(data, length, fourByte);
#endif
  (void)path;
  return scanCharacters(data, data + length, fourByte);
}

#ifdef QESA_UTF8_BLOCKS
namespace {

// writeCESU8FromUTF8's blocks, 32 bytes at a time; the end of what was written, p moved along.
QESA_AVX2 unsigned char* writeWideBlocks(const unsigned char*& p, const unsigned char* end,
                                         unsigned char* out) noexcept {
  const __m256i fourByteLead = _mm256_set1_epi8(char(0xF0));
  while (end - p >= 32) {
    const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), input);
    const unsigned mask =
        unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(input, fourByteLead), input)));
    if (mask == 0) {
      p += 32;
      out += 32;
      continue;
    }
    const unsigned k = unsigned(__builtin_ctz(mask));
    out = writePair(p + k, out + k);
    p += k + 4;
  }
  return out;
}

}  // namespace
#endif

unsigned char* writeCESU8FromUTF8(const unsigned char* data, std::size_t length, unsigned char* out) noexcept {
  const unsigned char* p = data;
  const unsigned char* const end = data + length;
#ifdef QESA_UTF8_BLOCKS
  if (widestPath() == ScanPath::Blocks32) out = writeWideBlocks(p, end, out);
  // Sixteen bytes go as they are until a four-byte lead (F0-F4): the output
  // is never shorter than the input, so the whole block fits behind out.
  const __m128i fourByteLead = _mm_set1_epi8(char(0xF0));
  while (end - p >= 16) {
    const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), input);
    const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(input, fourByteLead), input)));
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const unsigned k = unsigned(__builtin_ctz(mask));
    out = writePair(p + k, out + k);
    p += k + 4;
  }
#endif
  while (p != end) {
    if (*p >= 0xF0) {
      out = writePair(p, out);
      p += 4;
    } else {
      *out++ = *p++;
    }
  }
  return out;
}

}  // namespace codec
}  // namespace support
