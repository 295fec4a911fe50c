/*
 * Compresses and restores chunk data in two byte formats, one for words of UCS-2 blanks and NULs,
 * one for text made mostly of units below 0x80. Both alternate groups of literals, each behind a
 * count byte, with runs, and share LiteralGroups for writing them. The compressors do not check
 * the target's size, so the caller must provide the worst case. The decompressors check source and
 * capacity before each copy and report the failed check through a code, 0 meaning success.
 */
#include "Interfaces/VELQOR/Tables/PlxCompress.hpp"

#include <cstring>

namespace {

using Byte = unsigned char;

// A count byte of 0 to 254 is a plain count, which leaves 255 free as the mark that another group
// follows without a run between.
constexpr std::uint64_t WordsPerFullGroup = 254;
constexpr std::uint64_t FullGroupBytes = WordsPerFullGroup * 4;      // FillCompress
constexpr std::uint64_t FullUnitGroupBytes = WordsPerFullGroup * 2;  // UCS2Compress
constexpr std::uint64_t MaxFillRun = 255;
constexpr std::uint64_t MaxTextRun = 253;

// Word i of s, its first byte lowest (one load on the hosts we build for).
std::uint32_t wordAt(const Byte* s, std::uint64_t i) {
  const Byte* w = s + 4 * i;
  return std::uint32_t(w[0]) | std::uint32_t(w[1]) << 8 | std::uint32_t(w[2]) << 16 | std::uint32_t(w[3]) << 24;
}

// A word of NULs and blanks as UCS-2 code units (bytes 1 and 3 zero, bytes 0
// and 2 zero or 0x20); its kind, or -1.
int fillKind(std::uint32_t w) {
  // The mask lets only bits 5 and 21 through, the two blank bits. They become bits 0 and 1 of the
  // kind: 0x00200020 gives 3, 0x00200000 gives 2, and 0 gives 0.
  if ((w & 0xFFDFFFDFu) != 0) return -1;
  return int((w >> 5 & 1) | (w >> 20 & 2));
}

unsigned unitAt(const Byte* s, std::uint64_t i) { return unsigned(s[2 * i]) | unsigned(s[2 * i + 1]) << 8; }

// The literal groups of both formats: a count byte reserved in front of the
// literals; 255 marks a full group of 254 that goes on behind a new count byte.
struct LiteralGroups {
  LiteralGroups(Byte* target, std::uint64_t start) : t(target), out(start + 1), countAt(start) {}
  void literal(const Byte* item, unsigned width) {
    // A full group is closed only when one more literal arrives, so exactly 254 literals get the
    // count 254, and 255 literals get 255 followed by a group of 1.
    if (literals == WordsPerFullGroup) {
      t[countAt] = 255;
      countAt = out++;
      literals = 0;
    }
    std::memcpy(t + out, item, width);
    out += width;
    ++literals;
  }
  // count items one behind the other, as that many literal() calls would put them.
  void append(const Byte* items, std::uint64_t count, unsigned width) {
    // 300 items into an empty group: 254 are copied, the count becomes 255, a new count byte is
    // reserved and the other 46 follow it.
    while (count > 0) {
      if (literals == WordsPerFullGroup) {
        t[countAt] = 255;
        countAt = out++;
        literals = 0;
      }
      const std::uint64_t n = count < WordsPerFullGroup - literals ? count : WordsPerFullGroup - literals;
      std::memcpy(t + out, items, n * width);
      out += n * width;
      items += n * width;
      literals += n;
      count -= n;
    }
  }
  // Before a run: the group's count; after it: the next count byte.
  void closeGroup() { t[countAt] = Byte(literals); }
  void openGroup() {
    countAt = out++;
    literals = 0;
  }
  // A reserved count byte with no literal behind it is dropped (it is the last byte).
  void finish() {
    if (literals > 0)
      t[countAt] = Byte(literals);
    else
      --out;
  }
  // out is the next free position in t, countAt the reserved count byte of the open group, and
  // literals the number of items behind that byte.
  Byte* t;
  std::uint64_t out;
  std::uint64_t countAt;
  std::uint64_t literals = 0;
};

}  // namespace

std::uint64_t FillCompress::compress(const void* source, std::uint64_t length, void* target) {
  return compressLittleEndian(source, length, target);
}

// Byte 0 holds the length modulo 4, then come the groups and runs, and last the odd bytes as they
// are. Ten bytes 61 00 62 00 20 00 20 00 63 00 become 02, 01 61 00 62 00, 01 03, 63 00: one
// literal word, a run of one word of kind 3, and two odd bytes.
std::uint64_t FillCompress::compressLittleEndian(const void* source, std::uint64_t length, void* target) {
  const Byte* s = static_cast<const Byte*>(source);
  Byte* t = static_cast<Byte*>(target);
  const std::uint64_t tail = length % 4, words = length / 4;
  t[0] = Byte(tail);
  std::uint64_t out = 1;
  if (words > 0) {
    LiteralGroups groups(t, 1);
    for (std::uint64_t i = 0; i < words;) {
      // The literal words up to the next fill word go in one copy.
      std::uint64_t fill = i;
      while (fill < words && fillKind(wordAt(s, fill)) < 0) ++fill;
      groups.append(s + 4 * i, fill - i, 4);
      // No run follows the last literals, so their group stays open and finish() writes its count.
      if (fill == words) break;
      const std::uint32_t w = wordAt(s, fill);
      groups.closeGroup();
      // A run holds equal words only and at most 255 of them. 600 blank words give runs of 255,
      // 255 and 90, with a count byte of 0 before each.
      std::uint64_t run = 1;
      while (run < MaxFillRun && fill + run < words && wordAt(s, fill + run) == w) ++run;
      t[groups.out++] = Byte(run);
      t[groups.out++] = Byte(fillKind(w));
      groups.openGroup();
      i = fill + run;
    }
    groups.finish();
    out = groups.out;
  }
  if (tail > 0) std::memcpy(t + out, s + 4 * words, tail);
  return out + tail;
}

// The result is the number of bytes written, also when a check fails midway; code then tells which
// check it was.
std::uint64_t FillCompress::safelyDecompress(const void* source, std::uint64_t sourceLength, void* target,
                                             std::uint64_t capacity, std::int32_t& code) {
  const Byte* s = static_cast<const Byte*>(source);
  Byte* t = static_cast<Byte*>(target);
  if (s == nullptr) return code = 626, 0;
  if (sourceLength == 0) return code = 630, 0;
  if (t == nullptr) return code = 634, 0;
  const std::uint64_t tail = s[0];
  if (tail >= 4) return code = 640, 0;
  std::uint64_t out = 0;
  // Without a byte between the first one and the odd bytes there are no groups, as for a source
  // shorter than one word.
  if (sourceLength >= tail + 2) {
    const std::uint64_t end = sourceLength - tail;
    std::uint64_t pos = 1;
    for (;;) {
      std::uint64_t literals = s[pos++];
      while (literals == 255) {
        // The extra byte is the next count byte, which is read right after this full group.
        if (end - pos < FullGroupBytes + 1) return code = 651, out;
        if (capacity - out < FullGroupBytes) return code = 655, out;
        std::memcpy(t + out, s + pos, FullGroupBytes);
        out += FullGroupBytes;
        pos += FullGroupBytes;
        literals = s[pos++];
      }
      if (end - pos < 4 * literals) return code = 665, out;
      if (capacity - out < 4 * literals) return code = 669, out;
      std::memcpy(t + out, s + pos, 4 * literals);
      out += 4 * literals;
      pos += 4 * literals;
      // The data may end behind literals or, further down, behind a run, because the compressor
      // drops a count byte with no literals.
      if (pos == end) break;
      if (end - pos < 2) return code = 678, out;
      const std::uint64_t run = s[pos], kind = s[pos + 1];
      if (run == 0) return code = 683, out;
      if (kind > 3) return code = 700, out;
      // Dividing the room by 4 compares whole words, so a run is refused before any of it is
      // written.
      if ((capacity - out) / 4 < run) return code = 704, out;
      const Byte word[4] = {Byte(kind & 1 ? 0x20 : 0), 0, Byte(kind & 2 ? 0x20 : 0), 0};
      for (std::uint64_t k = 0; k < run; ++k, out += 4) std::memcpy(t + out, word, 4);
      pos += 2;
      if (pos == end) break;
    }
  }
  // Reached with too few bytes only when the groups were skipped: the source is then shorter than
  // the odd bytes it announces.
  if (sourceLength < tail + 1) return code = 719, out;
  if (capacity - out < tail) return code = 723, out;
  if (tail > 0) std::memcpy(t + out, s + (sourceLength - tail), tail);
  out += tail;
  code = 0;
  return out;
}

std::uint64_t UCS2Compress::compress(const void* source, std::uint64_t length, void* target) {
  return compressLittleEndian(source, length, target);
}

// Runs store units below 0x80 as one byte each, literals keep both bytes. An odd last byte of the
// source is ignored, and fewer than two bytes give no output.
std::uint64_t UCS2Compress::compressLittleEndian(const void* source, std::uint64_t length, void* target) {
  const Byte* s = static_cast<const Byte*>(source);
  Byte* t = static_cast<Byte*>(target);
  const std::uint64_t units = length / 2;
  if (units == 0) return 0;
  // A single unit goes out without a count byte; the decoder takes two remaining bytes as a plain
  // unit.
  if (units == 1) {
    std::memcpy(t, s, 2);
    return 2;
  }
  LiteralGroups groups(t, 0);
  std::uint64_t i = 0;
  while (units - i >= 2) {
    // A run needs two neighbours below 0x80; a lone one stays a literal.
    if (unitAt(s, i) >= 0x80 || unitAt(s, i + 1) >= 0x80) {
      groups.literal(s + 2 * i, 2);
      ++i;
      continue;
    }
    // The last unit joins a run only as the second of its first pair.
    std::uint64_t run = 2;
    while (run < MaxTextRun && i + run < units - 1 && unitAt(s, i + run) < 0x80) ++run;
    // For the units of "abc" the run stops at 2 and c is left over, giving 00, 02 61 62, 63 00. A
    // run thus takes at least three bytes, which sets it apart from a final plain unit of two.
    groups.closeGroup();
    t[groups.out++] = Byte(run);
    for (std::uint64_t k = 0; k < run; ++k) t[groups.out++] = s[2 * (i + k)];
    groups.openGroup();
    i += run;
  }
  // The group must be finished before the last unit is added, since that unit is not part of its
  // count.
  groups.finish();
  std::uint64_t out = groups.out;
  if (i < units) {
    std::memcpy(t + out, s + 2 * i, 2);
    out += 2;
  }
  return out;
}

// Unlike FillCompress, a failure here returns 0 even when units were already written.
std::uint64_t UCS2Compress::safelyDecompress(const void* source, std::uint64_t sourceLength, void* target,
                                             std::uint64_t capacity, std::int32_t& code) {
  const Byte* s = static_cast<const Byte*>(source);
  Byte* t = static_cast<Byte*>(target);
  if (s == nullptr) return code = 202, 0;
  if (sourceLength < 2) return code = 203, 0;
  if (t == nullptr) return code = 204, 0;
  std::uint64_t pos = 0, out = 0;
  // Fewer than three bytes cannot hold a count byte with a unit or a run, so they are left for the
  // end.
  while (sourceLength - pos >= 3) {
    std::uint64_t literals = s[pos++];
    while (literals == 255) {
      if (sourceLength - pos < FullUnitGroupBytes + 1) return code = 208, 0;
      if (capacity - out < FullUnitGroupBytes) return code = 209, 0;
      std::memcpy(t + out, s + pos, FullUnitGroupBytes);
      out += FullUnitGroupBytes;
      pos += FullUnitGroupBytes;
      literals = s[pos++];
    }
    if (sourceLength - pos < 2 * literals) return code = 215, 0;
    if (capacity - out < 2 * literals) return code = 216, 0;
    std::memcpy(t + out, s + pos, 2 * literals);
    out += 2 * literals;
    pos += 2 * literals;
    if (sourceLength - pos < 3) break;
    // The compressor never writes an empty run: one is a malformed source.
    const std::uint64_t run = s[pos];
    if (run == 0 || sourceLength - pos - 1 < run) return code = 228, 0;
    // Each source byte of a run becomes two in the target, its zero high byte being put back.
    if ((capacity - out) / 2 < run) return code = 229, 0;
    for (std::uint64_t k = 0; k < run; ++k) {
      t[out++] = s[pos + 1 + k];
      t[out++] = 0;
    }
    pos += 1 + run;
  }
  // At most two bytes remain: none, the plain last unit, or a single byte that cannot be a unit
  // and is refused.
  const std::uint64_t left = sourceLength - pos;
  if (left == 1) return code = 243, 0;
  if (left == 2) {
    if (capacity - out < 2) return code = 244, 0;
    std::memcpy(t + out, s + pos, 2);
    out += 2;
  }
  code = 0;
  return out;
}
