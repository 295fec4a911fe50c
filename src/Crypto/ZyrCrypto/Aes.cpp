// AES-256-CBC over whole blocks: the caller keeps partial blocks, chaining
// value and padding. The context lives in the caller's area, so nothing is
// allocated that the caller would have to give back.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace {

// Written by aes_crypt_init2 and tested first in crypt, so a handle to an area that was never set
// up is refused.
constexpr std::uint32_t AES_MAGIC = 0x5a414553;  // "ZAES"
constexpr int AES_MODE_CBC = 12;

// All the state kept between calls. The chaining value comes with each call and the OpenSSL
// context lives only inside crypt, so there is nothing to release.
struct AesArea {
  std::uint32_t magic;
  int direction;  // 0 encrypt, 1 decrypt
  unsigned char key[32];
};
static_assert(sizeof(AesArea) <= 528, "fits the caller's area");

// Shared body of aes_encrypt and aes_decrypt. chain is only read: to continue a message, the
// caller passes the last ciphertext block as the chain of the next call.
int crypt(void* handle, ZyrAesData const* chain, ZyrAesData const* in, ZyrAesData* out, int direction) {
  AesArea* area = static_cast<AesArea*>(handle);
  if (area == nullptr || area->magic != AES_MAGIC) return zyr::fail(ZYR_ERR_ARGUMENT, "AES context not set up");
  if (area->direction != direction) return zyr::fail(ZYR_ERR_ARGUMENT, "AES context set up for the other direction");
  if (chain == nullptr || chain->length != 16 || chain->data == nullptr || in == nullptr || out == nullptr)
    return zyr::fail(ZYR_ERR_ARGUMENT, "AES arguments missing");
  if (in->length % 16 != 0) return zyr::fail(ZYR_ERR_ARGUMENT, "AES input is not whole blocks");
  // out->length is the capacity on entry and the number of bytes written on return, so it must be
  // set again before the struct is reused.
  if (out->length < in->length || (in->length != 0 && (in->data == nullptr || out->data == nullptr)))
    return zyr::fail(ZYR_ERR_BUFFER, "AES output buffer too small");
  // Empty input succeeds with null data pointers and never reaches OpenSSL.
  if (in->length == 0) {
    out->length = 0;
    return 0;
  }
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(zyr::libctx(), "AES-256-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int written = 0;
  // Padding must be off before the update. Otherwise decryption would hold back the last block;
  // with it off, 32 bytes in give 32 bytes out and no final call is needed.
  bool const ok = cipher != nullptr && ctx != nullptr &&
                  EVP_CipherInit_ex2(ctx, cipher, area->key, chain->data, direction == 0 ? 1 : 0, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out->data, &written, in->data, static_cast<int>(in->length)) == 1;
  // Both free functions accept null, so this also cleans up after a failed fetch or allocation.
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) return zyr::failOpenSSL(ZYR_ERR_GENERAL, direction == 0 ? "aes_encrypt" : "aes_decrypt");
  out->length = static_cast<unsigned int>(written);
  return 0;
}

}  // namespace

ZYR_API int aes_crypt_init2(void* area, unsigned int* areaSize, ZYRCRYPTOLIB_BitString const* key, int mode, int, int,
                            int direction, void** handle) {
  if (!zyr::started()) return zyr::fail(ZYR_ERR_NOT_STARTED, "library not started");
  // *areaSize is the space offered on entry and the space used on return.
  if (area == nullptr || areaSize == nullptr || *areaSize < sizeof(AesArea) || handle == nullptr)
    return zyr::fail(ZYR_ERR_ARGUMENT, "AES context area missing or too small");
  if (key == nullptr || key->nbits != 256 || key->bits == nullptr)
    return zyr::fail(ZYR_ERR_ARGUMENT, "AES key must have 256 bits");
  if (mode != AES_MODE_CBC) return zyr::fail(ZYR_ERR_UNSUPPORTED, "AES mode not supported");
  if (direction != 0 && direction != 1) return zyr::fail(ZYR_ERR_ARGUMENT, "AES direction unknown");
  AesArea* a = static_cast<AesArea*>(area);
  a->magic = AES_MAGIC;
  a->direction = direction;
  // The key is copied, so the caller's bit string need not outlive this call.
  std::memcpy(a->key, key->bits, sizeof a->key);
  *areaSize = sizeof(AesArea);
  *handle = a;
  return 0;
}

ZYR_API int aes_encrypt(void* handle, ZyrAesData const* chain, ZyrAesData const* in, ZyrAesData* out) {
  return crypt(handle, chain, in, out, 0);
}

ZYR_API int aes_decrypt(void* handle, ZyrAesData const* chain, ZyrAesData const* in, ZyrAesData* out) {
  return crypt(handle, chain, in, out, 1);
}
