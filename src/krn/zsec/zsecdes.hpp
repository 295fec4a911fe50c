// DES (FIPS 46-3) in the chained "v1" mode, two-key triple DES with inner or
// outer chaining, the default-key block coder and in-place Base64 helpers.
// v1 mode: CBC with an all-zero start value over the full 8-byte blocks; a
// last partial block is XORed with the encryption of the last ciphertext
// block (or of the zero block), so lengths never change. Keys shorter than
// the cipher needs are padded with zeros, longer ones cut. All work in place.
#pragma once

#include <cstdint>

// Exported from libkintar.so under their own names (its linker map lists them).
#pragma GCC visibility push(default)
extern "C" {

// The 16 round keys of one DES key, one 6-bit value per byte.
void zsec_setkey(const unsigned char key[8], unsigned char roundKeys[16][8]);
// One block under prepared round keys.
void zsec_des_block(const unsigned char roundKeys[16][8], unsigned char block[8], int decrypt);

void zsecebv1__encode_block_v1(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                               std::uint32_t dataLength);
void zsecdbv1__decode_block_v1(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                               std::uint32_t dataLength);

// Three whole v1 passes: E(K1), D(K2), E(K1); and the inverse.
void zsecte__t_encryptiC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength);
void zsectd__t_decryptiC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength);
// CBC over the block triple E(K1) D(K2) E(K1) with a zero start value; and the inverse.
void zsecte__t_encryptoC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength);
void zsectd__t_decryptoC(const unsigned char* key, std::uint32_t keyLength, unsigned char* data,
                         std::uint32_t dataLength);

// v1 under the built-in default block key; 1 without change when the length is below 8, else 0.
int zsecedv1_encode_default_v1(unsigned char* data, std::uint32_t dataLength);
int zsecddv1_decode_default_v1(unsigned char* data, std::uint32_t dataLength);

// In-place Base64 of the standard alphabet, no line breaks.
int zseceb64l_encbase64_length(std::uint32_t n, std::uint32_t* result);
int zsecdb64l_decbase64_length(std::uint32_t n, const char* text, std::uint32_t* result);
int zseceb64_encode_base64(char* buffer, std::uint32_t dataLength, std::uint32_t capacity, std::uint32_t* result);
int zsecdb64_decode_base64(char* buffer, std::uint32_t textLength, std::uint32_t* result);

}  // extern "C"
#pragma GCC visibility pop
