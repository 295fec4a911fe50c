#pragma once
// The two compressors of table chunks: FillCompress folds runs of words made of
// zeros and UCS-2 blanks (row and box data), UCS2Compress stores 7-bit UCS-2
// characters in one byte. The decoders never read past the source nor write
// past the given capacity; a non-zero code names the check that failed.

#include <cstdint>

class FillCompress {
 public:
  // The target must hold length + 2 + length / 1016 bytes.
  static std::uint64_t compress(const void* source, std::uint64_t length, void* target);
  static std::uint64_t compressLittleEndian(const void* source, std::uint64_t length, void* target);
  // Returns the bytes written, also on failure.
  static std::uint64_t safelyDecompress(const void* source, std::uint64_t sourceLength, void* target,
                                        std::uint64_t capacity, std::int32_t& code);
  static constexpr std::uint64_t maxCompressedLength(std::uint64_t length) { return length + 2 + length / 1016; }
};

class UCS2Compress {
 public:
  // The target must hold length + 2 + length / 508 bytes.
  static std::uint64_t compress(const void* source, std::uint64_t length, void* target);
  static std::uint64_t compressLittleEndian(const void* source, std::uint64_t length, void* target);
  // Returns the bytes written, 0 on any failure.
  static std::uint64_t safelyDecompress(const void* source, std::uint64_t sourceLength, void* target,
                                        std::uint64_t capacity, std::int32_t& code);
  static constexpr std::uint64_t maxCompressedLength(std::uint64_t length) { return length + 2 + length / 508; }
};
