// The bulk UTF-8 check and CESU-8 writer against the character decoder: the
// same texts accepted and refused (every lead with second bytes of each
// range and further bytes inside and outside the continuation range, placed
// at the start, across a 16-byte block edge and cut by the end), the same
// count of four-byte characters, and the same CESU-8 bytes.

#include "Interfaces/Foundation/Encoding/Utf8Scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Encoding/CodecCore.hpp"

namespace {

namespace codec = support::codec;
using ScanBytes = std::vector<unsigned char>;

// What the character decoder says of the text: well-formed or not, its
// four-byte characters and its CESU-8 form.
struct DecodedText {
  bool valid = true;
  std::size_t fourByte = 0;
  ScanBytes cesu8;
};

DecodedText decodeEachCharacter(const ScanBytes& text) {
  DecodedText r;
  const unsigned char* p = text.data();
  const unsigned char* const end = p + text.size();
  while (p != end) {
    codec::Char c{0, 1};
    if (codec::decodeSequence(p, end, false, c) != codec::Decode::ok) {
      r.valid = false;
      return r;
    }
    r.fourByte += c.length == 4 ? 1 : 0;
    unsigned char out[6];
    r.cesu8.insert(r.cesu8.end(), out, codec::encodeCESU8(c.value, out));
    p += c.length;
  }
  return r;
}

std::string scanHex(const ScanBytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
    out += ' ';
  }
  return out;
}

// Empty when the bulk check and writer agree with the decoder, else what differs.
std::string differenceFromDecoder(const ScanBytes& text) {
  const DecodedText expected = decodeEachCharacter(text);
  // Every way this processor has: character by character, 16 and 32 bytes at a time.
  for (const codec::ScanPath path :
       {codec::ScanPath::Characters, codec::ScanPath::Blocks16, codec::ScanPath::Blocks32}) {
    if (path > codec::fastestScanPath()) break;
    const std::string way = " (path " + std::to_string(int(path)) + ")";
    std::size_t fourByte = 99;
    if (codec::scanUTF8(path, text.data(), text.size(), fourByte) != expected.valid) {
      return (expected.valid ? "refused a well-formed text" : "accepted a malformed text") + way;
    }
    if (expected.valid && fourByte != expected.fourByte)
      return "four-byte characters " + std::to_string(fourByte) + way;
  }
  if (!expected.valid) return "";
  ScanBytes written(expected.cesu8.size() + 16, 0xEE);
  const unsigned char* end = codec::writeCESU8FromUTF8(text.data(), text.size(), written.data());
  written.resize(std::size_t(end - written.data()));
  return written == expected.cesu8 ? "" : "wrote " + scanHex(written);
}

TEST(Utf8Scan, EverySequenceShapeAsTheDecoderSeesIt) {
  const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
  const unsigned char further[] = {0x41, 0x80, 0xBF, 0xC3};
  // At the start, across the first block edge, and cut by the end of the text.
  const std::size_t texts = 70;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned char second : seconds) {
      for (unsigned char third : further) {
        for (unsigned char fourth : further) {
          const ScanBytes sequence{static_cast<unsigned char>(lead), second, third, fourth};
          for (const std::size_t at : {std::size_t(0), std::size_t(14), std::size_t(31), texts - 2, texts - 3}) {
            ScanBytes text(texts, 'x');
            for (std::size_t i = 0; i < sequence.size() && at + i < text.size(); ++i) text[at + i] = sequence[i];
            const std::string difference = differenceFromDecoder(text);
            ASSERT_EQ(difference, "") << scanHex(sequence) << "at " << at;
          }
        }
      }
    }
  }
}

// Texts of characters of every length, long enough for many blocks, some of
// them with a byte changed.
TEST(Utf8Scan, MixedTextsAndDamagedOnes) {
  std::mt19937 random(20261217);
  const char32_t characters[] = {'a',    ' ',    0x7F,   0x80,    0x7FF,   0x800,    0xE9,   0x20AC, 0xD7FF,
                                 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF, 0x0900, 0xD55C, 0x4E2D};
  for (int round = 0; round < 3000; ++round) {
    ScanBytes text;
    const std::size_t size = 1 + random() % 600;
    while (text.size() < size) {
      unsigned char out[4];
      const char32_t c = characters[random() % (sizeof characters / sizeof characters[0])];
      text.insert(text.end(), out, codec::encodeUTF8(c, out));
    }
    if (round % 3 == 1) text[random() % text.size()] = static_cast<unsigned char>(random());
    if (round % 7 == 2) text.resize(text.size() - 1 - random() % std::min<std::size_t>(text.size(), 3));
    const std::string difference = differenceFromDecoder(text);
    ASSERT_EQ(difference, "") << scanHex(text);
  }
}

}  // namespace
