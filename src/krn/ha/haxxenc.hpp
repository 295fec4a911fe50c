// Base64 (RFC 4648 section 4), Base64url (section 5) and Base16 codecs. The
// SB forms take 7-bit or UTF-8 text, the UC forms the runtime's own character
// unit, which is one byte here. Return codes: 0 success; -1 null input with a
// nonzero length or a line length without separator; -2 kind not accepted;
// -3 output too small; -4 a character that may not be skipped, or characters
// after the padding; -5 incomplete final group.
#pragma once

#include <cstdint>

extern "C" {

enum : std::int32_t {
  HA_ENC_B64_B7 = 1,
  HA_ENC_B64URL_B7 = 2,
  HA_ENC_B64_UTF8 = 3,
  HA_ENC_B64URL_UTF8 = 4,
  HA_ENC_B64_UC = 5,
  HA_ENC_B64URL_UC = 6,
  HA_ENC_B16_B7 = 7,
  HA_ENC_B16_UTF8 = 8,
  HA_ENC_B16_UC = 9,
};

enum : std::int32_t {
  HA_DEC_SKIP_WHITESPACE = 1,
  HA_DEC_SKIP_INVALID = 2,
  HA_DEC_PAD_OPTIONAL = 4,
};

int haEncBase64SB(const void* data, std::uint64_t length, std::int32_t kind, std::uint64_t lineLength,
                  const char* separator, char* out, std::uint64_t outSize, std::uint64_t* outLength);
int haEncBase64UC(const void* data, std::uint64_t length, std::int32_t kind, std::uint64_t lineLength,
                  const char* separator, char* out, std::uint64_t outSize, std::uint64_t* outLength);

int haDecBase64SB(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop);
int haDecBase64UC(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop);
int haDecBase16SB(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop);
int haDecBase16UC(const char* text, std::int64_t length, std::int32_t kind, std::int32_t flags, void* out,
                  std::uint64_t outSize, std::uint64_t* outLength, const char** stop);

void ha_initialize_rtables();

}  // extern "C"
