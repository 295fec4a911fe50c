#include "Interfaces/Foundation/Encoding/Ucs2Blocks.hpp"

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define QESA_UCS2_BLOCKS 1
#endif

namespace support {
namespace codec {

namespace {

// Units [i, units) one at a time, their CESU-8 bytes added to n; false with
// the offset of the first unit that is no character.
bool measureUnits(const unsigned char* data, std::size_t i, std::size_t units, bool littleEndian, bool pieceEdges,
                  std::int64_t& n, std::size_t& malformedAt) noexcept {
  for (; i < units; ++i) {
    const std::uint32_t u = load16(data + 2 * i, littleEndian);
    if (u < 0x80) {
      ++n;
      continue;
    }
    n += u < 0x800 ? 2 : 3;
    if (!isSurrogate(u)) continue;
    if (isHighSurrogate(u) && i + 1 < units && isLowSurrogate(load16(data + 2 * i + 2, littleEndian))) {
      n += 3;
      ++i;
      continue;
    }
    // Alone: allowed only where a piece may split a pair.
    if (pieceEdges && (isHighSurrogate(u) ? i + 1 == units : i == 0)) continue;
    malformedAt = 2 * i;
    return false;
  }
  return true;
}

unsigned char* writeUnits(const unsigned char* p, const unsigned char* end, bool littleEndian,
                          unsigned char* out) noexcept {
  for (; p != end; p += 2) {
    const std::uint32_t u = load16(p, littleEndian);
    if (u < 0x80) {
      *out++ = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      out += 2;
    } else {
      out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      out += 3;
    }
  }
  return out;
}

#ifdef QESA_UCS2_BLOCKS

#define QESA_AVX2 __attribute__((target("avx2")))

bool hasBlocks() noexcept {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}

QESA_AVX2 inline __m256i unitsAt(const unsigned char* p, bool littleEndian) noexcept {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if (littleEndian) return v;
  const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9,
                                        8, 11, 10, 13, 12, 15, 14);
  return _mm256_shuffle_epi8(v, swap);
}

QESA_AVX2 std::int64_t laneSum(__m256i counts) noexcept {
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_madd_epi16(counts, _mm256_set1_epi16(1)));
  std::int64_t sum = 0;
  for (const std::int32_t lane : lanes) sum += lane;
  return sum;
}

// Units [i, stop) sixteen at a time while whole blocks remain; i moves to
// where the units must go on (never between the halves of a pair). Each unit
// is 3 bytes less one below U+0800 and one more below U+0080; every low
// surrogate must stand right behind a high one, and nothing else there.
QESA_AVX2 bool measureBlocks(const unsigned char* data, std::size_t& i, std::size_t stop, bool littleEndian,
                             std::int64_t& n) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i above7 = _mm256_set1_epi16(short(0xFF80));
  const __m256i above11 = _mm256_set1_epi16(short(0xF800));
  const __m256i above10 = _mm256_set1_epi16(short(0xFC00));
  const __m256i high = _mm256_set1_epi16(short(0xD800));
  const __m256i low = _mm256_set1_epi16(short(0xDC00));
  __m256i shorter = zero;  // per lane: minus the bytes below 3 (at most 2 a block, added up in time)
  std::int64_t less = 0;
  unsigned pending = 0;
  unsigned carry = 0;  // the last unit was a high surrogate: its partner opens the next block
  const std::size_t start = i;
  bool ok = true;
  for (; i + 16 <= stop; i += 16) {
    const __m256i v = unitsAt(data + 2 * i, littleEndian);
    shorter = _mm256_add_epi16(shorter, _mm256_add_epi16(_mm256_cmpeq_epi16(_mm256_and_si256(v, above7), zero),
                                                         _mm256_cmpeq_epi16(_mm256_and_si256(v, above11), zero)));
    const __m256i top6 = _mm256_and_si256(v, above10);
    const unsigned highs = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(top6, high)));
    const unsigned lows = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi16(top6, low)));
    if (lows != ((highs << 2) | carry)) {
      ok = false;
      break;
    }
    carry = highs >> 30;
    if (++pending == 8192) {
      less += laneSum(shorter);
      shorter = zero;
      pending = 0;
    }
  }
  less += laneSum(shorter);
  n += 3 * std::int64_t(i - start) + less;
  if (ok && carry != 0) {
    // The pair is taken whole by the units.
    --i;
    n -= 3;
  }
  return ok;
}

// The bytes of four units (four lanes of [first, second, third, unused]) put
// together: by whether unit k is below U+0080 (bit 2k) and below U+0800
// (bit 2k + 1), which lane bytes go and how many they are.
struct PackTable {
  alignas(16) unsigned char shuffle[256][16];
  unsigned char length[256];
};

constexpr PackTable makePackTable() {
  PackTable t{};
  for (int index = 0; index < 256; ++index) {
    int k = 0;
    for (int lane = 0; lane < 4; ++lane) {
      const bool one = ((index >> (2 * lane)) & 1) != 0;
      const bool two = ((index >> (2 * lane + 1)) & 1) != 0;
      const int bytes = one ? 1 : two ? 2 : 3;
      for (int b = 0; b < bytes; ++b) t.shuffle[index][k++] = static_cast<unsigned char>(4 * lane + b);
    }
    t.length[index] = static_cast<unsigned char>(k);
    for (; k < 16; ++k) t.shuffle[index][k] = 0x80;
  }
  return t;
}

constexpr PackTable Pack = makePackTable();

QESA_AVX2 inline __m256i packControl(unsigned high, unsigned low) noexcept {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Pack.shuffle[low]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(Pack.shuffle[high])), 1);
}

QESA_AVX2 inline unsigned char* store(unsigned char* out, __m128i bytes, unsigned index) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  return out + Pack.length[index];
}

// Sixteen units at a time. A block stores up to 12 bytes behind its own
// output, which the next units overwrite: a block goes only when at least
// sixteen units (sixteen bytes or more) follow it.
QESA_AVX2 unsigned char* writeBlocks(const unsigned char*& from, const unsigned char* end, bool littleEndian,
                                     unsigned char* out) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i above7 = _mm256_set1_epi16(short(0xFF80));
  const __m256i above11 = _mm256_set1_epi16(short(0xF800));
  const __m256i bits6 = _mm256_set1_epi16(0x3F);
  const __m256i continuation = _mm256_set1_epi16(0x80);
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const unsigned char* p = from;
  while (end - p >= 64) {
    const __m256i v = unitsAt(p, littleEndian);
    const __m256i one = _mm256_cmpeq_epi16(_mm256_and_si256(v, above7), zero);
    if (_mm256_movemask_epi8(one) == -1) {
      // Seven-bit: the low bytes, in order.
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
      out += 16;
      p += 32;
      continue;
    }
    const __m256i two = _mm256_cmpeq_epi16(_mm256_and_si256(v, above11), zero);
    const __m256i last = _mm256_or_si256(_mm256_and_si256(v, bits6), continuation);
    const __m256i shifted = _mm256_srli_epi16(v, 6);
    const __m256i middle = _mm256_or_si256(_mm256_and_si256(shifted, bits6), continuation);
    const __m256i lead2 = _mm256_or_si256(shifted, _mm256_set1_epi16(0xC0));
    const __m256i lead3 = _mm256_or_si256(_mm256_srli_epi16(v, 12), _mm256_set1_epi16(0xE0));
    const __m256i first = _mm256_blendv_epi8(_mm256_blendv_epi8(lead3, lead2, two), v, one);
    const __m256i second = _mm256_blendv_epi8(middle, last, two);
    const __m256i leading = _mm256_or_si256(first, _mm256_slli_epi16(second, 8));
    // Lanes of units 0-3 and 8-11, and of 4-7 and 12-15.
    const __m256i lanesA = _mm256_unpacklo_epi16(leading, last);
    const __m256i lanesB = _mm256_unpackhi_epi16(leading, last);
    // Bits 2k and 2k + 1: unit k below U+0080, below U+0800.
    const unsigned m = unsigned(_mm256_movemask_epi8(_mm256_blendv_epi8(two, one, lowBytes)));
    const unsigned a = m & 0xFF;
    const unsigned b = (m >> 8) & 0xFF;
    const unsigned c = (m >> 16) & 0xFF;
    const unsigned d = m >> 24;
    const __m256i bytesA = _mm256_shuffle_epi8(lanesA, packControl(c, a));
    const __m256i bytesB = _mm256_shuffle_epi8(lanesB, packControl(d, b));
    out = store(out, _mm256_castsi256_si128(bytesA), a);
    out = store(out, _mm256_castsi256_si128(bytesB), b);
    out = store(out, _mm256_extracti128_si256(bytesA, 1), c);
    out = store(out, _mm256_extracti128_si256(bytesB, 1), d);
    p += 32;
  }
  from = p;
  return out;
}

#endif

}  // namespace

Ucs2Path fastestUcs2Path() noexcept {
#ifdef QESA_UCS2_BLOCKS
  return hasBlocks() ? Ucs2Path::Blocks : Ucs2Path::Units;
#else
  return Ucs2Path::Units;
#endif
}

std::int64_t measureCESU8FromUCS2(Ucs2Path path, const unsigned char* data, std::size_t length, bool littleEndian,
                                  bool pieceEdges, bool& sevenBit, std::size_t& malformedAt) noexcept {
  const std::size_t units = length / 2;
  std::int64_t n = 0;
  std::size_t i = 0;
#ifdef QESA_UCS2_BLOCKS
  if (path == Ucs2Path::Blocks && hasBlocks()) {
    if (pieceEdges && units > 0 && isLowSurrogate(load16(data, littleEndian))) {
      n = 3;
      i = 1;
    }
    if (!measureBlocks(data, i, units, littleEndian, n)) {
      // The units tell where.
      n = 0;
      i = 0;
    }
  }
#endif
  (void)path;
  if (!measureUnits(data, i, units, littleEndian, pieceEdges, n, malformedAt)) return -1;
  if (length % 2 != 0) {
    malformedAt = length - 1;
    return -1;
  }
  // One byte each only when every unit is below U+0080.
  sevenBit = n == std::int64_t(units);
  return n;
}

unsigned char* writeCESU8FromUCS2(Ucs2Path path, const unsigned char* data, std::size_t length, bool littleEndian,
                                  unsigned char* out) noexcept {
  const unsigned char* p = data;
  const unsigned char* const end = data + (length & ~std::size_t(1));
#ifdef QESA_UCS2_BLOCKS
  if (path == Ucs2Path::Blocks && hasBlocks()) out = writeBlocks(p, end, littleEndian, out);
#endif
  (void)path;
  return writeUnits(p, end, littleEndian, out);
}

}  // namespace codec
}  // namespace support
