// The RFC 3174 framing shared by SHA-1, SHA-256, SHA-384 and SHA-512: input
// with a bit-length counter, one-time padding, big-endian result and the
// reference code's return codes. Word is the length-counter type.
#pragma once

#include <cstdint>
#include <cstring>

namespace ha::impl {

// Collects bytes into a block held in the caller's state and hands each full block to Process,
// which updates the running hash. The state must be reset before the first input; result then pads
// once and copies out the hash. Process must set messageBlockIndex back to 0, since both input and
// pad go on filling from there.
template <class State, class Word, int BlockBytes, void (*Process)(State*)>
struct ShaFraming {
  static int input(State* s, const void* data, std::uint32_t length) {
    // Tested before the pointers, so an empty input succeeds even with null arguments or after the
    // result.
    if (length == 0) return 0;
    if (s == nullptr || data == nullptr) return 1;
    if (s->computed) {
      s->corrupted = 3;
      return 3;
    }
    if (s->corrupted) return s->corrupted;
    const auto* p = static_cast<const unsigned char*>(data);
    while (length-- > 0 && !s->corrupted) {
      s->messageBlock[s->messageBlockIndex++] = *p++;
      s->lengthLow += 8;
      // The counter grows in steps of 8, so it wraps to exactly 0; with a 32-bit Word that happens
      // after 2^29 bytes.
      if (s->lengthLow == 0) {
        s->lengthHigh++;
        if (s->lengthHigh == 0) s->corrupted = 1;
      }
      if (s->messageBlockIndex == BlockBytes) Process(s);
    }
    return 0;
  }

  static void pad(State* s) {
    constexpr int lengthBytes = 2 * static_cast<int>(sizeof(Word));
    s->messageBlock[s->messageBlockIndex++] = 0x80;
    // With 64-byte blocks and a 32-bit Word the limit is 56: a 55-byte tail still fits, a 56-byte
    // tail needs a second block.
    if (s->messageBlockIndex > BlockBytes - lengthBytes) {
      while (s->messageBlockIndex < BlockBytes) s->messageBlock[s->messageBlockIndex++] = 0;
      Process(s);
    }
    while (s->messageBlockIndex < BlockBytes - lengthBytes) s->messageBlock[s->messageBlockIndex++] = 0;
    unsigned char* tail = s->messageBlock + BlockBytes - lengthBytes;
    for (int i = 0; i < static_cast<int>(sizeof(Word)); ++i) {
      tail[i] = static_cast<unsigned char>(s->lengthHigh >> (8 * (sizeof(Word) - 1 - i)));
      tail[sizeof(Word) + i] = static_cast<unsigned char>(s->lengthLow >> (8 * (sizeof(Word) - 1 - i)));
    }
    Process(s);
  }

  // Writes the first digestBytes of the big-endian intermediate hash.
  static int result(State* s, unsigned char* digest, int digestBytes) {
    if (s == nullptr || digest == nullptr) return 1;
    if (s->corrupted) return s->corrupted;
    // Repeated calls skip the padding and read the same hash again.
    if (!s->computed) {
      pad(s);
      std::memset(s->messageBlock, 0, sizeof s->messageBlock);
      s->lengthLow = 0;
      s->lengthHigh = 0;
      s->computed = 1;
    }
    constexpr int wordBytes = static_cast<int>(sizeof(s->intermediateHash[0]));
    for (int i = 0; i < digestBytes; ++i) {
      // With 4-byte words, i = 5 takes word 1 shifted right by 16, its second-highest byte.
      digest[i] =
          static_cast<unsigned char>(s->intermediateHash[i / wordBytes] >> (8 * (wordBytes - 1 - i % wordBytes)));
    }
    return 0;
  }
};

inline std::uint32_t load32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint64_t load64(const unsigned char* p) { return (std::uint64_t{load32(p)} << 32) | load32(p + 4); }

// n must lie in 1 to 31, because shifting by the full width is undefined.
inline std::uint32_t rotl32(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline std::uint32_t rotr32(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline std::uint64_t rotr64(std::uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

}  // namespace ha::impl
