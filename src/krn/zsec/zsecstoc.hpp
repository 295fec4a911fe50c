// Payload cipher of the secure store: three-key triple DES as three whole
// v1 passes, E(K1) D(K2) E(K3); an all-zero key means the built-in default
// payload key. Optional mixing bytes (5) are XORed into the keys.
#pragma once

#include <cstdint>

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// 24 zero bytes; a key equal to them selects the default payload key.
extern const unsigned char* const zsec_null_block;

void ZSecPEncrypt(const unsigned char* key, std::uint16_t keyLength, unsigned char* data, std::uint16_t dataLength,
                  const unsigned char* mixing);
void ZSecPDecrypt(const unsigned char* key, std::uint16_t keyLength, unsigned char* data, std::uint16_t dataLength,
                  const unsigned char* mixing);

}  // extern "C"
#pragma GCC visibility pop
