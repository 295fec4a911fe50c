#pragma once

#include <array>
#include <cstddef>

namespace Crypto {
class Buffer;

namespace Primitive {

// Base64 (RFC 4648): the standard alphabet with '=' padding, and the URL-safe
// alphabet of section 5. Errors are mion::invalid_argument for bad input shape,
// mion::runtime_error for characters outside the alphabet.
class Base64 {
 public:
  static char const ENCODE[65];
  static char const URLENCODE[65];
  // 6-bit values; 0 for '=', 0xFF for any other byte outside the alphabet.
  static std::array<unsigned char, 256> const DECODE;
  static std::array<unsigned char, 256> const URLDECODE;

  static void validateInput(void const* data, std::size_t length, bool strict);
  static std::size_t calculateDecodedSize(void const* text, std::size_t length);
  // Decodes a positive multiple of 4 characters into exactly outLength bytes.
  static void decodeInternal(void const* text, std::size_t length, unsigned char* out, std::size_t outLength, bool url);

  // Standard Base64 to a stream with write(pointer, length).
  template <class Stream>
  static void decode(void const* text, std::size_t length, Stream& out);
  // Standard Base64 with CR and LF between groups, into a string.
  template <class String>
  static void decodeMime(void const* text, std::size_t length, String& out);
  // URL-safe Base64 whose padding may be missing or written as %3D; with
  // `terminate` a zero byte follows the decoded bytes, outside the used size.
  static void decodeUrl(void const* text, std::size_t length, Buffer& out, bool terminate);

  // Replaces the string's content: standard with padding, or URL-safe without.
  template <class String>
  static void encodeInternal(void const* data, std::size_t length, String& out, bool url);
  // Standard, padded Base64 to a stream, 64 characters at a time.
  template <class Stream>
  static void encode(void const* data, std::size_t length, Stream& out);

 private:
  // Four characters of a group to their values; throws on a character outside the table.
  static void lookupGroup(unsigned char const* group, std::array<unsigned char, 256> const& table,
                          unsigned char values[4]);
  // Encodes length bytes into (length + 2) / 3 * 4 characters with padding.
  static void encodeBlock(unsigned char const* data, std::size_t length, char* out, char const* alphabet);
  [[noreturn]] static void throwFailedToDecode();
  static std::size_t countLineBreaks(unsigned char const* text, std::size_t length);
};

template <class Stream>
void Base64::decode(void const* text, std::size_t length, Stream& out) {
  validateInput(text, length, true);
  unsigned char const* p = static_cast<unsigned char const*>(text);
  unsigned char v[4];
  char bytes[3];
  for (std::size_t off = 0; off + 4 < length; off += 4) {
    lookupGroup(p + off, DECODE, v);
    bytes[0] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
    bytes[1] = static_cast<char>((v[1] << 4) | (v[2] >> 2));
    bytes[2] = static_cast<char>((v[2] << 6) | v[3]);
    out.write(bytes, 3);
  }
  unsigned char const* last = p + length - 4;
  if (DECODE[last[0]] == 0xFF || DECODE[last[1]] == 0xFF) throwFailedToDecode();
  v[0] = DECODE[last[0]];
  v[1] = DECODE[last[1]];
  bytes[0] = static_cast<char>((v[0] << 2) | (v[1] >> 4));
  if (last[2] == '=') {
    out.write(bytes, 1);
    return;
  }
  if (DECODE[last[2]] == 0xFF) throwFailedToDecode();
  v[2] = DECODE[last[2]];
  bytes[1] = static_cast<char>((v[1] << 4) | (v[2] >> 2));
  if (last[3] == '=') {
    out.write(bytes, 2);
    return;
  }
  if (DECODE[last[3]] == 0xFF) throwFailedToDecode();
  v[3] = DECODE[last[3]];
  bytes[2] = static_cast<char>((v[2] << 6) | v[3]);
  out.write(bytes, 3);
}

template <class String>
void Base64::decodeMime(void const* text, std::size_t length, String& out) {
  validateInput(text, length, false);
  unsigned char const* p = static_cast<unsigned char const*>(text);
  std::size_t const dataLength = length - countLineBreaks(p, length);
  validateInput(text, dataLength, true);
  out.resize(dataLength / 4 * 3);
  std::size_t produced = 0;
  unsigned char v[4];
  std::size_t pos = 0;
  while (pos < length) {
    if (p[pos] == '\r' || p[pos] == '\n') {
      ++pos;
      continue;
    }
    if (p[pos] == '=') break;
    if (length - pos < 4) throwFailedToDecode();
    lookupGroup(p + pos, DECODE, v);
    std::size_t const n = p[pos + 2] == '=' ? 1 : (p[pos + 3] == '=' ? 2 : 3);
    unsigned char const bytes[3] = {static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
                                    static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
                                    static_cast<unsigned char>((v[2] << 6) | v[3])};
    for (std::size_t i = 0; i < n; ++i) out[produced++] = static_cast<char>(bytes[i]);
    pos += 4;
  }
  out.resize(produced);
}

template <class String>
void Base64::encodeInternal(void const* data, std::size_t length, String& out, bool url) {
  validateInput(data, length, false);
  std::size_t const full = (length + 2) / 3 * 4;
  out.resize(full);
  encodeBlock(static_cast<unsigned char const*>(data), length, &out[0], url ? URLENCODE : ENCODE);
  if (url) {
    std::size_t const rest = length % 3;
    out.resize(rest == 0 ? full : full - (3 - rest));
  }
}

template <class Stream>
void Base64::encode(void const* data, std::size_t length, Stream& out) {
  validateInput(data, length, false);
  unsigned char const* p = static_cast<unsigned char const*>(data);
  char block[64];
  for (; length >= 48; p += 48, length -= 48) {
    encodeBlock(p, 48, block, ENCODE);
    out.write(block, 64);
  }
  if (length != 0) {
    encodeBlock(p, length, block, ENCODE);
    out.write(block, static_cast<long>((length + 2) / 3 * 4));
  }
}

}  // namespace Primitive
}  // namespace Crypto
