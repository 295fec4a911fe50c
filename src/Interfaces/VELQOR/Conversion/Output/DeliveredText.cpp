/*
 * Walks character data one sequence at a time and counts read positions, with a surrogate pair as
 * two. The overload for a DatabaseValue picks the value's bytes by type code, moves to the read
 * offset and hands the remainder to the byte walk. Its -1 marks a type code outside the list,
 * while 0 means that nothing was read or fitted.
 */
#include "Interfaces/VELQOR/Conversion/Output/DeliveredText.hpp"

#include "Interfaces/VELQOR/Conversion/Output/CesuText.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConverter.hpp"
#include "Interfaces/VELQOR/Conversion/Output/StringOutputConverter.hpp"

namespace VELQOR {
namespace Conversion {

namespace {

// A surrogate pair at p (two 3-byte sequences, high then low).
bool pairAt(const unsigned char* p, const unsigned char* end) noexcept {
  // The length test comes first, so p[3] to p[5] are read only when six bytes remain.
  return end - p >= 6 && cesu::sequenceLength(p[0]) == 3 && cesu::isHighSurrogate(cesu::decodeSequence(p, 3)) &&
         cesu::sequenceLength(p[3]) == 3 && cesu::isLowSurrogate(cesu::decodeSequence(p + 3, 3));
}

}  // namespace

std::int64_t countDeliveredPositions(const unsigned char* text, std::int64_t length, std::int64_t room,
                                     bool cesu8Target) noexcept {
  const unsigned char* p = text;
  const unsigned char* const end = text + length;
  std::int64_t written = 0;
  std::int64_t positions = 0;
  while (p < end) {
    int size = cesu::sequenceLength(*p);
    // A stray or cut sequence ends the walk uncounted, unlike in countHostPositions, which counts
    // it once.
    if (size == 0 || end - p < size) {
      break;
    }
    int sourceSize = size;
    int outSize = size;
    int advance = 1;
    // With a room of 5, a pair fits a UTF-8 target (4 bytes, two positions) but ends the walk for
    // CESU-8, which needs 6.
    if (pairAt(p, end)) {
      sourceSize = 6;
      outSize = cesu8Target ? 6 : 4;
      advance = 2;
    }
    if (written + outSize > room) {
      break;
    }
    written += outSize;
    positions += advance;
    p += sourceSize;
  }
  return positions;
}

std::int64_t countDeliveredPositions(const DatabaseValue& value, std::int64_t room, bool cesu8Target,
                                     const ConversionOptions& options) {
  ValueBytes text;
  std::uint8_t scratch[TypeCodeTraits<55>::ScratchSize];
  switch (options.typeCode) {
    case 8:
    case 9:
    case 10:
    case 11:
    case 29:
    case 30:
    case 35:
    case 52: {
      HostValue none;
      if (!takeVariableValue(value, none, options, text)) {
        return 0;
      }
      break;
    }
    case 55:
      // Type code 55 takes the common path below format version 4. From 4 on, text.data can point
      // into scratch, so scratch must live until the final count.
      if (options.dataFormatVersion < 4) {
        HostValue none;
        if (!takeVariableValue(value, none, options, text)) {
          return 0;
        }
        break;
      }
      text.data = TypeCodeTraits<55>::getDataAndLength(value, options, text.length, scratch);
      if (text.data == nullptr) {
        return 0;
      }
      break;
    default:
      return -1;
  }
  void* cursor = const_cast<unsigned char*>(text.data);
  if (advanceStringValueToPosition(options.readOffset, cursor, text.length, options) != VELQOR_OK) {
    return 0;
  }
  return countDeliveredPositions(static_cast<const unsigned char*>(cursor), text.length, room, cesu8Target);
}

std::int64_t countHostPositions(const unsigned char* p, std::int64_t n, bool cesu8) noexcept {
  const unsigned char* const end = p + n;
  std::int64_t count = 0;
  while (p < end) {
    const int size = cesu::sequenceLength(*p);
    if (size == 0 || end - p < size) {
      ++count;
      break;
    }
    // Without the cesu8 flag the two halves of a pair count one each, which gives the same total.
    if (cesu8 && pairAt(p, end)) {
      count += 2;
      p += 6;
      continue;
    }
    count += size == 4 ? 2 : 1;  // a UTF-8 supplementary character
    p += size;
  }
  return count;
}

}  // namespace Conversion
}  // namespace VELQOR
