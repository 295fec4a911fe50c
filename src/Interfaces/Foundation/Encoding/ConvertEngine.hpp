// The one conversion loop behind the routines of every pair of encodings: a
// source reads one character (CodecCore.hpp), a target writes it whole or not
// at all. The loop stops at the first character that is cut, malformed,
// unwritable or does not fit, so consumed and written always count exactly
// the converted characters and a character is never split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"
#include "Interfaces/Foundation/Encoding/LegacyUCS2.hpp"

namespace support {
namespace codec {

// Same numbers as the conversion results 0 to 3.
enum Status : int { done = 0, cut = 1, invalid = 2, full = 3 };

// Outcome of one put: full means the whole character does not fit in the room left, invalid that
// the target has no form for it. convert turns them into the Status of the same name.
enum class Put : std::uint8_t { ok, full, invalid };

// Each byte is one character, so get cannot report a cut or malformed text. A code page may map
// even bytes below 80 to other characters, which is why plainBelow80 is false with one and the
// shortcuts in convert stay off.
struct AsciiSource {
  const legacy::tsp81_CodePage* codePage = nullptr;
  static constexpr bool byteSource = true;
  bool plainBelow80() const noexcept { return codePage == nullptr; }
  Decode get(const unsigned char* p, const unsigned char*, Char& c) const noexcept {
    c = {codePage != nullptr ? codePage->map[*p] : std::uint32_t{*p}, 1};
    return Decode::ok;
  }
};

struct UTF8Source {
  static constexpr bool byteSource = true;
  static bool plainBelow80() noexcept { return true; }
  static Decode get(const unsigned char* p, const unsigned char* end, Char& c) noexcept {
    return decodeUTF8(p, end, c);
  }
};

struct CESU8Source {
  static constexpr bool byteSource = true;
  static bool plainBelow80() noexcept { return true; }
  static Decode get(const unsigned char* p, const unsigned char* end, Char& c) noexcept {
    return decodeCESU8(p, end, c);
  }
};

// byteSource is false because a byte below 80 here is half of a unit, not a character; the ASCII
// shortcuts in convert must not look at it.
struct UCS2Source {
  bool littleEndian;
  static constexpr bool byteSource = false;
  static bool plainBelow80() noexcept { return false; }
  Decode get(const unsigned char* p, const unsigned char* end, Char& c) const noexcept {
    return decodeUCS2(p, end, littleEndian, c);
  }
};

struct UCS4Source {
  bool littleEndian;
  static constexpr bool byteSource = false;
  static bool plainBelow80() noexcept { return false; }
  Decode get(const unsigned char* p, const unsigned char* end, Char& c) const noexcept {
    return decodeUCS4(p, end, littleEndian, c);
  }
};

// Single bytes: ISO-8859-1 or a code page; other characters become the
// replacement byte (counted), or are unwritable without one.
struct AsciiTarget {
  // Zero means no replacement: an unmappable character then ends the conversion as invalid.
  char replacement = '?';
  std::size_t* replaced = nullptr;
  const legacy::tsp81_CodePage* codePage = nullptr;
  static constexpr bool copiesBelow80 = true;
  bool plainBelow80() const noexcept { return codePage == nullptr; }
  // U+20AC without a code page is above FF, so byte stays -1, '?' is written with the default
  // replacement, n is 1 and the counter goes up by one. The room is tested first, so a character
  // that does not fit is not counted as replaced.
  Put put(std::uint32_t v, unsigned char* out, std::size_t room, std::size_t& n) const noexcept {
    if (room < 1) return Put::full;
    int byte = -1;
    if (codePage == nullptr) {
      if (v <= 0xFF) byte = static_cast<int>(v);
    } else {
      // Reverse lookup through the page; where two bytes map to the same character, the lower one
      // wins.
      for (int i = 0; i < 256; ++i) {
        if (codePage->map[i] == v) {
          byte = i;
          break;
        }
      }
    }
    if (byte < 0) {
      // The page's own replacement byte goes before the target's.
      const char r =
          codePage != nullptr && codePage->replacement != 0 ? static_cast<char>(codePage->replacement) : replacement;
      if (r == 0) return Put::invalid;
      byte = static_cast<unsigned char>(r);
      if (replaced != nullptr) ++*replaced;
    }
    *out = static_cast<unsigned char>(byte);
    n = 1;
    return Put::ok;
  }
};

struct UTF8Target {
  static constexpr bool copiesBelow80 = true;
  static bool plainBelow80() noexcept { return true; }
  static Put put(std::uint32_t v, unsigned char* out, std::size_t room, std::size_t& n) noexcept {
    n = utf8Length(v);
    if (room < n) return Put::full;
    encodeUTF8(v, out);
    return Put::ok;
  }
};

struct CESU8Target {
  static constexpr bool copiesBelow80 = true;
  static bool plainBelow80() noexcept { return true; }
  static Put put(std::uint32_t v, unsigned char* out, std::size_t room, std::size_t& n) noexcept {
    n = cesu8Length(v);
    if (room < n) return Put::full;
    encodeCESU8(v, out);
    return Put::ok;
  }
};

struct UCS2Target {
  bool littleEndian;
  static constexpr bool copiesBelow80 = false;
  static bool plainBelow80() noexcept { return false; }
  Put put(std::uint32_t v, unsigned char* out, std::size_t room, std::size_t& n) const noexcept {
    if (v < 0x10000) {
      n = 2;
      if (room < 2) return Put::full;
      store16(out, v, littleEndian);
      return Put::ok;
    }
    // The high unit comes first in both byte orders; littleEndian swaps the bytes inside a unit
    // only. U+1F600 becomes D83D, then DE00.
    n = 4;
    if (room < 4) return Put::full;
    store16(out, highSurrogateOf(v), littleEndian);
    store16(out + 2, lowSurrogateOf(v), littleEndian);
    return Put::ok;
  }
};

struct UCS4Target {
  bool littleEndian;
  static constexpr bool copiesBelow80 = false;
  static bool plainBelow80() noexcept { return false; }
  Put put(std::uint32_t v, unsigned char* out, std::size_t room, std::size_t& n) const noexcept {
    n = 4;
    if (room < 4) return Put::full;
    store32(out, v, littleEndian);
    return Put::ok;
  }
};

// p and o move only after both get and put have succeeded, so at any stop they stand at the start
// of the first unconverted character and just behind the last written one. An empty source gives
// done with both counts zero.
template <class Source, class Target>
Status convert(const unsigned char* src, std::size_t srcLength, std::size_t& consumed, unsigned char* dst,
               std::size_t dstSize, std::size_t& written, const Source& source, const Target& target) noexcept {
  const unsigned char* p = src;
  const unsigned char* const end = src + srcLength;
  unsigned char* o = dst;
  unsigned char* const oend = dst + dstSize;
  Status status = done;
  const bool plainBytes = Source::byteSource && source.plainBelow80();
  // Copying bytes unchanged needs both sides to agree that a byte below 80 is the same character;
  // a code page on either side rules it out.
  const bool blockCopy = plainBytes && Target::copiesBelow80 && target.plainBelow80();
  while (p < end) {
    if (blockCopy) {
      // Runs of ASCII go over eight bytes at a time.
      while (end - p >= 8 && oend - o >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        // The mask tests the top bit of all eight bytes at once, whatever the machine's byte
        // order. A mixed word goes to the step for single characters below, and the next round
        // tries a block again.
        if ((word & 0x8080808080808080ull) != 0) break;
        std::memcpy(o, p, 8);
        p += 8;
        o += 8;
      }
      // The run may have ended exactly at the end of the source, where *p below must not be read.
      if (p == end) break;
    }
    if constexpr (std::is_same_v<Target, UCS2Target>) {
      // Runs of ASCII widen eight bytes at a time.
      if (plainBytes) {
        // Eight source bytes become sixteen, so both limits are tested; a shorter rest goes
        // character by character.
        while (end - p >= 8 && oend - o >= 16) {
          std::uint64_t word;
          std::memcpy(&word, p, 8);
          if ((word & 0x8080808080808080ull) != 0) break;
          for (int i = 0; i < 8; ++i) store16(o + 2 * i, p[i], target.littleEndian);
          p += 8;
          o += 16;
        }
        if (p == end) break;
      }
    }
    Char c;
    // Spares the decoder for a lone ASCII byte; plainBytes guarantees that get would give the same
    // value and length.
    if (plainBytes && *p < 0x80) {
      c = {*p, 1};
    } else {
      const Decode d = source.get(p, end, c);
      if (d != Decode::ok) {
        status = d == Decode::cut ? cut : invalid;
        break;
      }
    }
    std::size_t n = 0;
    const Put r = target.put(c.value, o, static_cast<std::size_t>(oend - o), n);
    if (r != Put::ok) {
      status = r == Put::full ? full : invalid;
      break;
    }
    p += c.length;
    o += n;
  }
  consumed = static_cast<std::size_t>(p - src);
  written = static_cast<std::size_t>(o - dst);
  return status;
}

}  // namespace codec
}  // namespace support
