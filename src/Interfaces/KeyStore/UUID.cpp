/*
 * Holds a key identifier as 16 raw bytes, converts it to and from text, and offers hex coding,
 * identifier generation and a password check on caller buffers. Both text forms of an identifier
 * come from one formatter and differ only in the digit table: the class prints upper case, the
 * buffer helper lower case. Parsing takes either case, so both canonical forms read back to the
 * same bytes. The converting helpers check pointers and sizes before they write and answer false
 * when they refuse.
 */
#include "Interfaces/KeyStore/UUID.hpp"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "BasisClient/System/GuidGenerator.hpp"

namespace VELQOR {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes 37 characters: 32 digits, 4 dashes and the zero; the caller must provide that room.
// Dashes go before bytes 4, 6, 8 and 10, and a byte such as 0xA7 becomes digits[10] and digits[7].
void formatCanonical(char* out, const unsigned char* bytes, const char* digits) {
  char* p = out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
    *p++ = digits[bytes[i] >> 4];
    *p++ = digits[bytes[i] & 0x0F];
  }
  *p = '\0';
}

constexpr const char* Upper = "0123456789ABCDEF";
constexpr const char* Lower = "0123456789abcdef";

}  // namespace

namespace ClientEncryption {

UUID::UUID(const unsigned char* bytes) { std::memcpy(m_bytes.data(), bytes, m_bytes.size()); }

std::string UUID::getCanonicalString() const {
  char text[37];
  formatCanonical(text, m_bytes.data(), Upper);
  return text;
}

std::string UUID::getHexString() const {
  std::string text = getCanonicalString();
  std::erase(text, '-');
  return text;
}

}  // namespace ClientEncryption

void StUtils::GenerateUUID(unsigned char out[16]) {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  BasisClient::generateGuid(first, second);
  // Most significant byte first: the shift falls from 56 to 0, so the top byte of second lands in
  // out[0] and the top byte of first in out[8].
  for (int i = 0; i < 8; ++i) {
    out[i] = static_cast<unsigned char>(second >> (56 - 8 * i));
    out[8 + i] = static_cast<unsigned char>(first >> (56 - 8 * i));
  }
}

bool StUtils::UUIDToString(char* out, unsigned outSize, const unsigned char* uuid, unsigned uuidSize) {
  if (out == nullptr || uuid == nullptr || outSize < 37 || uuidSize < 16) {
    return false;
  }
  formatCanonical(out, uuid, Lower);
  return true;
}

bool StUtils::StringToUUID(unsigned char* out, unsigned outSize, const char* text, unsigned textLength) {
  if (out == nullptr || text == nullptr || outSize < 16 || textLength != 36) {
    return false;
  }
  int byte = 0;
  for (unsigned i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    // Bytes parsed before a bad digit are already stored, so out holds a partial result on this
    // false.
    if (hi < 0 || lo < 0 || i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23) return false;
    out[byte++] = static_cast<unsigned char>(hi << 4 | lo);
    i += 2;
  }
  return byte == 16;
}

bool StUtils::BinaryToHex(char* out, unsigned outSize, const unsigned char* data, unsigned length) {
  if (out == nullptr || (data == nullptr && length != 0) || outSize < 2 * length + 1) {
    return false;
  }
  for (unsigned i = 0; i < length; ++i) {
    out[2 * i] = Lower[data[i] >> 4];
    out[2 * i + 1] = Lower[data[i] & 0x0F];
  }
  out[2 * length] = '\0';
  return true;
}

bool StUtils::HexToBinary(unsigned char* out, unsigned outSize, const char* text, unsigned textLength) {
  // Empty text is refused here, although BinaryToHex turns zero bytes into an empty string.
  if (out == nullptr || text == nullptr || textLength == 0 || textLength % 2 != 0 || outSize < textLength / 2) {
    return false;
  }
  for (unsigned i = 0; i < textLength; i += 2) {
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  return true;
}

bool StUtils::CheckPasswordAgainstPolicy(const char* password) {
  if (password == nullptr || std::strlen(password) < 8) {
    return false;
  }
  bool upper = false;
  bool lower = false;
  bool digit = false;
  for (const char* p = password; *p != '\0'; ++p) {
    // The character functions are undefined for a negative char, hence the unsigned value.
    const unsigned char c = static_cast<unsigned char>(*p);
    upper = upper || std::isupper(c);
    lower = lower || std::islower(c);
    digit = digit || (c >= '0' && c <= '9');
  }
  return upper && lower && digit;
}

}  // namespace VELQOR
