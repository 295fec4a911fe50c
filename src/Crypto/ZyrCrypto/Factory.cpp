// The crypt factory: hashes, key derivation, ARIA/AES cipher contexts, RSA and
// EC keys, OAEP and signatures, all over the library's OpenSSL context.
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Crypto/ZyrCrypto/Core.hpp"
#include "Crypto/ZyrCrypto/zyrcrypto.h"

namespace {

using zyr::fail;
using zyr::failOpenSSL;
using zyr::libctx;

// Implements the cryptographic operations behind two tables of function pointers, one for the
// factory and one for the objects it makes. Factory calls check that the library is started, build
// a parameter object and then a context from it; the context takes its own references and copies,
// so the parameter can be released or used again. All handles share one table, and an operation
// first checks the object's kind. Ciphers need a key and an IV before data, asymmetric contexts
// need ctxInit, and getDerivedBytes follows deriveKey. Lengths passed by pointer carry the room in
// and the written size out.
enum class Kind {
  HashParam,
  HashCtx,
  KdfParam,
  KdfCtx,
  CipherParam,
  CipherCtx,
  SecretKey,
  KeyPairParam,
  Key,
  AsymParam,
  EncryptionCtx,
  DecryptionCtx,
  SignatureCtx,
  VerificationCtx
};
enum class Kdf { KDF1, KDF2, PBKDF2 };
// The algorithm of a signature parameter (kept in `number`).
constexpr std::size_t SIG_RSA = 1;
// Encryption parameters leave `number` at 0, and ctxInit asks for an EC key only on this value, so
// they end up with RSA.
constexpr std::size_t SIG_ECDSA = 2;

// Declared ahead because Object points its base at the table, while the table needs functions that
// work on Object.
struct Object;
extern AKLObjectOps const s_ops;

// One record for every kind; only the fields of its kind are used.
struct Object {
  // Has to stay the first member: self casts the handle's address straight to Object.
  AKLObject base{&s_ops};
  // Starts at 1, which is the reference of the caller who receives the handle.
  std::atomic<int> refs{1};
  Kind kind;
  EVP_MD* md = nullptr;
  EVP_MD_CTX* mdCtx = nullptr;
  EVP_CIPHER* cipher = nullptr;
  EVP_CIPHER_CTX* cipherCtx = nullptr;
  EVP_PKEY* key = nullptr;
  bool isPrivate = false;
  bool padding = true;
  bool encrypting = true;
  // False means that the next cipherMore or cipherEnd sets the OpenSSL context up again from
  // keyBits and iv.
  bool started = false;
  // Signature objects reuse this flag to choose PSS; signStart reads it for RSA keys only.
  bool oaep = false;
  Kdf kdf = Kdf::KDF1;
  // Holds the output length for key derivation, the modulus bits for a key pair and the SIG_ value
  // for signatures. PBKDF2 iterations are in `rounds`.
  std::size_t number = 0;  // key length, bits or rounds by kind
  std::size_t rounds = 0;
  std::vector<unsigned char> bytes;    // salt, secret key or derived bytes
  // Key derivation objects keep their salt here, and KDF1 and KDF2 append it to the hash input as
  // P.
  std::vector<unsigned char> iv;       // cipher context
  std::vector<unsigned char> keyBits;  // cipher context: the key in use

  explicit Object(Kind k) : kind(k) {}
  // The OpenSSL free functions accept null, so an object can be deleted at any stage of being
  // built. Each non-null pointer must therefore stand for a reference of its own.
  ~Object() {
    EVP_MD_free(md);
    EVP_MD_CTX_free(mdCtx);
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(cipherCtx);
    EVP_PKEY_free(key);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    OPENSSL_cleanse(keyBits.data(), keyBits.size());
  }
};

Object* self(AKLObject* o) { return reinterpret_cast<Object*>(o); }
AKLObject* asObject(Object* o) { return &o->base; }

// Answers null instead of throwing, since the callers are reached through plain function pointers.
// A caller that holds an OpenSSL reference for the new object has to free it when this fails.
Object* make(Kind kind) { return new (std::nothrow) Object(kind); }

int noMemory() { return fail(ZYR_ERR_NO_MEMORY, "out of memory"); }

int wrongKind(char const* op) {
  return fail(ZYR_ERR_UNSUPPORTED, std::string(op) + ": not an operation of this object");
}

// Nearly all operations start with this check, because the shared table lets a caller invoke any
// of them on any kind of object.
bool is(AKLObject* o, Kind kind) { return o != nullptr && self(o)->kind == kind; }

int addRef(AKLObject* o) {
  if (o == nullptr) return ZYR_ERR_ARGUMENT;
  return ++self(o)->refs;
}

// The decrement is atomic, so exactly one thread sees zero and deletes. The answer is the number
// of references left, and null counts as nothing to do.
int release(AKLObject* o) {
  if (o == nullptr) return 0;
  int const left = --self(o)->refs;
  if (left == 0) delete self(o);
  return left;
}

// Hashes.
int hashMore(AKLObject* o, void const* data, std::size_t length) {
  if (!is(o, Kind::HashCtx)) return wrongKind("more");
  // An empty piece may come with a null pointer; it adds nothing to the hash.
  if (length != 0 && data == nullptr) return fail(ZYR_ERR_ARGUMENT, "hash data missing");
  if (EVP_DigestUpdate(self(o)->mdCtx, data, length) != 1) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestUpdate");
  return 0;
}

// Begins a new message with the same algorithm. hashGetValue doesn't do this itself, so without a
// reset further data continues the old message.
int hashReset(AKLObject* o) {
  if (!is(o, Kind::HashCtx)) return wrongKind("reset");
  if (EVP_DigestInit_ex2(self(o)->mdCtx, self(o)->md, nullptr) != 1)
    return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestInit_ex2");
  return 0;
}

int hashGetValue(AKLObject* o, void* out, std::size_t* length) {
  if (!is(o, Kind::HashCtx)) return wrongKind("getValue");
  std::size_t const size = static_cast<std::size_t>(EVP_MD_get_size(self(o)->md));
  // The whole digest must fit, for example 32 bytes for SHA256; a shorter buffer is refused and
  // not filled in part.
  if (out == nullptr || length == nullptr || *length < size) return fail(ZYR_ERR_BUFFER, "digest buffer too small");
  // A copy keeps the running context usable until reset.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned int written = 0;
  // Finalising ends a digest context, so it's done on the copy: the caller can read an
  // intermediate value and go on with hashMore.
  bool const ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, self(o)->mdCtx) == 1 &&
                  EVP_DigestFinal_ex(copy, static_cast<unsigned char*>(out), &written) == 1;
  EVP_MD_CTX_free(copy);
  if (!ok) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestFinal_ex");
  *length = written;
  return 0;
}

// Key derivation.
int digest(EVP_MD* md, std::vector<unsigned char> const& parts, unsigned char* out) {
  unsigned int n = 0;
  return EVP_Digest(parts.data(), parts.size(), out, &n, md, nullptr) == 1 ? 0
                                                                           : failOpenSSL(ZYR_ERR_GENERAL, "EVP_Digest");
}

// Computes the key into the object's own buffer, from where getDerivedBytes hands it out. A second
// call with another secret replaces the first result.
int deriveKey(AKLObject* o, void const* secret, std::size_t length) {
  if (!is(o, Kind::KdfCtx)) return wrongKind("deriveKey");
  Object& c = *self(o);
  if (secret == nullptr && length != 0) return fail(ZYR_ERR_ARGUMENT, "secret missing");
  unsigned char const* z = static_cast<unsigned char const*>(secret);
  // Wiped before the assignment, which may give the old memory back to the heap with the earlier
  // key still in it.
  OPENSSL_cleanse(c.bytes.data(), c.bytes.size());
  c.bytes.assign(c.number, 0);
  if (c.kdf == Kdf::PBKDF2) {
    EVP_KDF* kdf = EVP_KDF_fetch(libctx(), "PBKDF2", nullptr);
    EVP_KDF_CTX* kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    // The derivation context holds its own reference to the algorithm, so this one can go at once,
    // also when creating the context failed.
    EVP_KDF_free(kdf);
    if (kctx == nullptr) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_KDF_CTX_new");
    unsigned int iterations = static_cast<unsigned int>(c.rounds);
    int pkcs5 = 1;  // no SP 800-132 lower limits: the caller chooses salt and rounds
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<unsigned char*>(z), length),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, c.iv.data(), c.iv.size()),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(EVP_MD_get0_name(c.md)), 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
        OSSL_PARAM_construct_end()};
    // The output length is taken from the buffer, which was sized to the requested key length
    // above.
    int const ok = EVP_KDF_derive(kctx, c.bytes.data(), c.bytes.size(), params);
    EVP_KDF_CTX_free(kctx);
    if (ok != 1) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_KDF_derive");
    return 0;
  }
  // KDF1 (IEEE 1363a): Hash(Z || P). KDF2: Hash(Z || counter || P), counter from 1.
  std::size_t const hashLength = static_cast<std::size_t>(EVP_MD_get_size(c.md));
  std::vector<unsigned char> input(z, z + length);
  if (c.kdf == Kdf::KDF1) {
    // KDF1 yields exactly one digest. kdfParam set `number` to the digest size for it, so the
    // buffer has just the room the hash writes.
    input.insert(input.end(), c.iv.begin(), c.iv.end());
    int const rc = digest(c.md, input, c.bytes.data());
    OPENSSL_cleanse(input.data(), input.size());
    return rc;
  }
  unsigned char block[EVP_MAX_MD_SIZE];
  std::size_t done = 0;
  // Each round gives one digest. With SHA256 and a key length of 48, counter 1 fills bytes 0 to 31
  // and counter 2 the remaining 16, then done equals 48 and the loop ends.
  for (std::uint32_t counter = 1; done < c.number; ++counter) {
    // Starts from the bare secret each time, because the counter stands between it and the salt
    // and differs per round.
    std::vector<unsigned char> part(input);
    // Most significant byte first, so counter 1 becomes 00 00 00 01. Another byte order would
    // derive different keys from those of the other side.
    unsigned char const c32[4] = {static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
                                  static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
    part.insert(part.end(), c32, c32 + 4);
    part.insert(part.end(), c.iv.begin(), c.iv.end());
    int const rc = digest(c.md, part, block);
    OPENSSL_cleanse(part.data(), part.size());
    if (rc != 0) return rc;
    // The last digest is cut to what is still missing, which keeps the copy inside the buffer when
    // the key length isn't a multiple of the digest size.
    std::size_t const n = c.number - done < hashLength ? c.number - done : hashLength;
    std::memcpy(c.bytes.data() + done, block, n);
    done += n;
  }
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(input.data(), input.size());
  return 0;
}

int getDerivedBytes(AKLObject* o, void* out, std::size_t* length) {
  if (!is(o, Kind::KdfCtx)) return wrongKind("getDerivedBytes");
  Object& c = *self(o);
  // kdfParam refuses a length of zero, so an empty buffer means deriveKey hasn't filled it yet.
  if (c.bytes.empty()) return fail(ZYR_ERR_ARGUMENT, "no key derived");
  if (out == nullptr || length == nullptr || *length < c.bytes.size()) return fail(ZYR_ERR_BUFFER, "buffer too small");
  std::memcpy(out, c.bytes.data(), c.bytes.size());
  *length = c.bytes.size();
  return 0;
}

// Symmetric ciphers.
int cipherStart(Object& c) {
  if (c.keyBits.empty()) return fail(ZYR_ERR_ARGUMENT, "cipher key not set");
  // OpenSSL gets the IV and the key as bare pointers and reads as many bytes as the cipher wants,
  // so both sizes are compared first.
  if (static_cast<int>(c.iv.size()) != EVP_CIPHER_get_iv_length(c.cipher)) return fail(ZYR_ERR_ARGUMENT, "IV not set");
  if (static_cast<int>(c.keyBits.size()) != EVP_CIPHER_get_key_length(c.cipher))
    return fail(ZYR_ERR_ARGUMENT, "key length does not fit the cipher");
  // Padding is set after the init call, which ties the cipher to the context. With padding off,
  // the total input has to be a multiple of the block size.
  if (EVP_CipherInit_ex2(c.cipherCtx, c.cipher, c.keyBits.data(), c.iv.data(), c.encrypting ? 1 : 0, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.cipherCtx, c.padding ? 1 : 0) != 1)
    return failOpenSSL(ZYR_ERR_GENERAL, "EVP_CipherInit_ex2");
  c.started = true;
  return 0;
}

// Copies the key bytes, so the secret key object can be released or changed afterwards without
// touching this context. A message in progress is dropped; the IV stays.
int cipherSetKey(AKLObject* o, AKLObject* key) {
  if (!is(o, Kind::CipherCtx) || !is(key, Kind::SecretKey)) return wrongKind("setKey");
  Object& c = *self(o);
  OPENSSL_cleanse(c.keyBits.data(), c.keyBits.size());
  c.keyBits = self(key)->bytes;
  c.started = false;
  return 0;
}

int cipherSetIV(AKLObject* o, void const* iv, std::size_t length) {
  if (!is(o, Kind::CipherCtx)) return wrongKind("setIV");
  // Both AES and ARIA work on 16-byte blocks, and in CBC mode the IV is one block.
  if (iv == nullptr || length != 16) return fail(ZYR_ERR_ARGUMENT, "IV must be 16 bytes");
  Object& c = *self(o);
  c.iv.assign(static_cast<unsigned char const*>(iv), static_cast<unsigned char const*>(iv) + length);
  c.started = false;
  return 0;
}

// Update output never exceeds input + one block; checked against the room given.
int cipherMore(AKLObject* o, void const* in, std::size_t length, void* out, std::size_t* outLength) {
  if (!is(o, Kind::CipherCtx)) return wrongKind("more");
  Object& c = *self(o);
  if (outLength == nullptr || (length != 0 && (in == nullptr || out == nullptr)))
    return fail(ZYR_ERR_ARGUMENT, "cipher arguments missing");
  // Starting is put off until the first data, so the key and the IV can be set in either order.
  if (!c.started) {
    int const rc = cipherStart(c);
    if (rc != 0) return rc;
  }
  std::size_t done = 0;
  unsigned char const* src = static_cast<unsigned char const*>(in);
  unsigned char* dst = static_cast<unsigned char*>(out);
  // Read before the loop because the same variable carries the written size back at the end.
  std::size_t const room = *outLength;
  std::vector<unsigned char> scratch;
  while (done < length) {
    // EVP_CipherUpdate takes its length as an int, so larger input goes in pieces of 0x40000000
    // bytes.
    std::size_t const chunk = length - done > 0x40000000 ? 0x40000000 : length - done;
    std::size_t const left = room - static_cast<std::size_t>(dst - static_cast<unsigned char*>(out));
    // One update writes at most the chunk plus one held-back block; with less
    // room it goes through a scratch buffer so that nothing is written past the room.
    bool const direct = left >= chunk + 16;
    // With 20 bytes of input and 32 of room, 36 would be needed for a direct write, so the scratch
    // buffer is used. A padded encryption then writes only 16 bytes, which do fit.
    if (!direct) scratch.resize(chunk + 16);
    int written = 0;
    if (EVP_CipherUpdate(c.cipherCtx, direct ? dst : scratch.data(), &written, src + done, static_cast<int>(chunk)) !=
        1) {
      OPENSSL_cleanse(scratch.data(), scratch.size());
      return failOpenSSL(ZYR_ERR_GENERAL, "EVP_CipherUpdate");
    }
    if (!direct) {
      bool const fits = static_cast<std::size_t>(written) <= left;
      if (fits) std::memcpy(dst, scratch.data(), static_cast<std::size_t>(written));
      // The scratch may hold decrypted text, so it's wiped on the good path as well as on the
      // failing one.
      OPENSSL_cleanse(scratch.data(), scratch.size());
      if (!fits) return fail(ZYR_ERR_BUFFER, "cipher output buffer too small");
    }
    // Output moves by what was written and input by the whole chunk; the two differ when OpenSSL
    // holds back part of a block.
    dst += written;
    done += chunk;
  }
  *outLength = static_cast<std::size_t>(dst - static_cast<unsigned char*>(out));
  return 0;
}

// Writes what OpenSSL still holds back and ends the message. Key and IV stay set, so the next
// message begins with the same pair unless the caller changes them.
int cipherEnd(AKLObject* o, void* out, std::size_t* outLength) {
  if (!is(o, Kind::CipherCtx)) return wrongKind("end");
  Object& c = *self(o);
  if (outLength == nullptr || out == nullptr) return fail(ZYR_ERR_ARGUMENT, "cipher arguments missing");
  if (!c.started) {
    int const rc = cipherStart(c);
    if (rc != 0) return rc;
  }
  // A padded encryption always ends with one full block of 16 bytes. Checking before the final
  // call keeps the message open, so the caller can repeat the end with a larger buffer.
  if (*outLength < 16 && c.encrypting && c.padding) return fail(ZYR_ERR_BUFFER, "cipher output buffer too small");
  // The last block goes through a local buffer, because the size of decrypted text is known only
  // after its padding has been removed.
  unsigned char block[32];
  int written = 0;
  int const ok = EVP_CipherFinal_ex(c.cipherCtx, block, &written);
  c.started = false;  // the next message starts again from key and IV
  if (ok != 1) {
    OPENSSL_cleanse(block, sizeof block);
    // In a padded decryption the final step fails when the last block doesn't end in valid padding
    // or is incomplete, so that case gets its own code.
    return failOpenSSL(c.padding && !c.encrypting ? ZYR_ERR_PADDING : ZYR_ERR_GENERAL, "EVP_CipherFinal_ex");
  }
  if (static_cast<std::size_t>(written) > *outLength) {
    OPENSSL_cleanse(block, sizeof block);
    return fail(ZYR_ERR_BUFFER, "cipher output buffer too small");
  }
  std::memcpy(out, block, static_cast<std::size_t>(written));
  OPENSSL_cleanse(block, sizeof block);
  *outLength = static_cast<std::size_t>(written);
  return 0;
}

// Runs cipherMore and cipherEnd as one message. Encrypting 20 bytes with padding into 32 bytes of
// room gives first = 16 and rest = 16; the end writes 16 more, and the answer is 32.
int cipherAll(AKLObject* o, void const* in, std::size_t length, void* out, std::size_t* outLength) {
  if (!is(o, Kind::CipherCtx)) return wrongKind("all");
  if (outLength == nullptr) return fail(ZYR_ERR_ARGUMENT, "cipher arguments missing");
  // Abandons an unfinished message, so that the data is handled from the key and the IV and not as
  // its continuation.
  self(o)->started = false;
  std::size_t const room = *outLength;
  std::size_t first = room;
  int rc = cipherMore(o, in, length, out, &first);
  if (rc != 0) return rc;
  // The end may only use the room the first part left; the sum of both sizes then stays within the
  // caller's buffer.
  std::size_t rest = room - first;
  rc = cipherEnd(o, static_cast<unsigned char*>(out) + first, &rest);
  if (rc != 0) return rc;
  *outLength = first + rest;
  return 0;
}

int getKeyBits(AKLObject* o, void* out, std::size_t* length) {
  if (!is(o, Kind::SecretKey)) return wrongKind("getKeyBits");
  Object& k = *self(o);
  if (out == nullptr || length == nullptr || *length < k.bytes.size()) return fail(ZYR_ERR_BUFFER, "buffer too small");
  std::memcpy(out, k.bytes.data(), k.bytes.size());
  *length = k.bytes.size();
  return 0;
}

int setKeyBits(AKLObject* o, void const* bits, std::size_t length) {
  if (!is(o, Kind::SecretKey)) return wrongKind("setKeyBits");
  // The length was fixed when the key was created for its cipher and can't change here. Contexts
  // hold copies, so they keep the old bits until cipherSetKey is called again.
  if (bits == nullptr || length != self(o)->bytes.size()) return fail(ZYR_ERR_ARGUMENT, "key length does not fit");
  std::memcpy(self(o)->bytes.data(), bits, length);
  return 0;
}

// Asymmetric keys.
int getKeySize(AKLObject* o, std::size_t* bits) {
  if (!is(o, Kind::Key) || bits == nullptr) return wrongKind("getKeySize");
  *bits = static_cast<std::size_t>(EVP_PKEY_get_bits(self(o)->key));
  return 0;
}

// Serialises the key without encrypting it: a private key object gives the private form, a public
// one only the public form. The caller's length is changed on success only.
int exportToBlob(AKLObject* o, int encoding, void* out, std::size_t* length) {
  if (!is(o, Kind::Key)) return wrongKind("exportToBlob");
  if (out == nullptr || length == nullptr) return fail(ZYR_ERR_ARGUMENT, "export target missing");
  Object& k = *self(o);
  char const* type = nullptr;
  char const* structure = nullptr;
  switch (encoding) {
    case ZYR_KEY_PEM_PKCS1:
      type = "PEM";
      // Asks for the layout belonging to the key's own algorithm, which for RSA is PKCS#1.
      structure = "type-specific";
      break;
    case ZYR_KEY_PEM:
      type = "PEM";
      structure = k.isPrivate ? "PrivateKeyInfo" : "SubjectPublicKeyInfo";
      break;
    case ZYR_KEY_DER:
      type = "DER";
      structure = k.isPrivate ? "PrivateKeyInfo" : "SubjectPublicKeyInfo";
      break;
    default:
      return fail(ZYR_ERR_UNSUPPORTED, "unknown key encoding " + std::to_string(encoding));
  }
  int const selection = k.isPrivate ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
  OSSL_ENCODER_CTX* ectx = OSSL_ENCODER_CTX_new_for_pkey(k.key, selection, type, structure, nullptr);
  unsigned char* data = nullptr;
  std::size_t size = 0;
  // An encoder context can be created even when no encoder fits the wanted format, so the number
  // of encoders is checked as well.
  int const ok =
      ectx != nullptr && OSSL_ENCODER_CTX_get_num_encoders(ectx) > 0 && OSSL_ENCODER_to_data(ectx, &data, &size) == 1;
  OSSL_ENCODER_CTX_free(ectx);
  if (!ok) return failOpenSSL(ZYR_ERR_GENERAL, "OSSL_ENCODER_to_data");
  int rc = 0;
  if (size > *length) {
    rc = fail(ZYR_ERR_BUFFER, "key buffer too small");
  } else {
    std::memcpy(out, data, size);
    *length = size;
  }
  // The buffer was allocated by OpenSSL and may hold a private key, so it's wiped before it's
  // freed, also when the caller's buffer was too small.
  OPENSSL_clear_free(data, size);
  return rc;
}

// Binds a key to an encryption or signature context and can be called again to change it. The
// context shares the OpenSSL key by reference, so the key object may be released afterwards.
int ctxInit(AKLObject* o, AKLObject* key) {
  if (o == nullptr || !is(key, Kind::Key)) return wrongKind("init");
  Object& c = *self(o);
  // Decrypting and signing need the private half. The other two contexts accept a private key
  // object as well, as it contains the public values.
  bool const needPrivate = c.kind == Kind::DecryptionCtx || c.kind == Kind::SignatureCtx;
  if (c.kind != Kind::EncryptionCtx && c.kind != Kind::DecryptionCtx && c.kind != Kind::SignatureCtx &&
      c.kind != Kind::VerificationCtx)
    return wrongKind("init");
  if (needPrivate && !self(key)->isPrivate) return fail(ZYR_ERR_ARGUMENT, "a private key is needed");
  // The key must be of the algorithm the context was made for.
  bool const wantsEc = c.number == SIG_ECDSA;
  if (EVP_PKEY_is_a(self(key)->key, wantsEc ? "EC" : "RSA") != 1)
    return fail(ZYR_ERR_ARGUMENT, wantsEc ? "an EC key is needed" : "an RSA key is needed");
  // The new reference is taken before the old one is dropped; with the same key set twice, the
  // reverse order could free it in between.
  if (EVP_PKEY_up_ref(self(key)->key) != 1) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_PKEY_up_ref");
  EVP_PKEY_free(c.key);
  c.key = self(key)->key;
  return 0;
}

// Common path for both directions. The kind passed in states which context the caller must have,
// so an encryption context can't be used to decrypt.
int rsaCrypt(AKLObject* o, Kind kind, void const* in, std::size_t length, void* out, std::size_t* outLength) {
  if (!is(o, kind)) return wrongKind(kind == Kind::EncryptionCtx ? "encrypt" : "decrypt");
  Object& c = *self(o);
  if (c.key == nullptr) return fail(ZYR_ERR_ARGUMENT, "no key");
  if (in == nullptr || out == nullptr || outLength == nullptr) return fail(ZYR_ERR_ARGUMENT, "arguments missing");
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(libctx(), c.key, nullptr);
  bool const enc = kind == Kind::EncryptionCtx;
  std::size_t size = *outLength;
  // No digest is set for OAEP, so OpenSSL's default applies, and the other side has to use the
  // same one.
  int ok = pctx != nullptr && (enc ? EVP_PKEY_encrypt_init(pctx) : EVP_PKEY_decrypt_init(pctx)) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING) == 1;
  if (ok) {
    std::size_t need = 0;
    // The first call without an output buffer only asks for the size. For decryption this is an
    // upper limit: with a 2048-bit key the caller must offer 256 bytes even if the text is
    // shorter.
    ok = (enc ? EVP_PKEY_encrypt(pctx, nullptr, &need, static_cast<unsigned char const*>(in), length)
              : EVP_PKEY_decrypt(pctx, nullptr, &need, static_cast<unsigned char const*>(in), length)) == 1;
    if (ok && need > size) {
      EVP_PKEY_CTX_free(pctx);
      return fail(ZYR_ERR_BUFFER, "output buffer too small");
    }
  }
  ok = ok && (enc ? EVP_PKEY_encrypt(pctx, static_cast<unsigned char*>(out), &size,
                                     static_cast<unsigned char const*>(in), length)
                  : EVP_PKEY_decrypt(pctx, static_cast<unsigned char*>(out), &size,
                                     static_cast<unsigned char const*>(in), length)) == 1;
  EVP_PKEY_CTX_free(pctx);
  if (!ok) return failOpenSSL(ZYR_ERR_GENERAL, enc ? "EVP_PKEY_encrypt" : "EVP_PKEY_decrypt");
  *outLength = size;
  return 0;
}

int rsaEncrypt(AKLObject* o, void const* in, std::size_t n, void* out, std::size_t* outLength) {
  return rsaCrypt(o, Kind::EncryptionCtx, in, n, out, outLength);
}
int rsaDecrypt(AKLObject* o, void const* in, std::size_t n, void* out, std::size_t* outLength) {
  return rsaCrypt(o, Kind::DecryptionCtx, in, n, out, outLength);
}

// Prepares a one-shot signature or verification and answers a digest context the caller has to
// free, or null. On null the OpenSSL error is still queued for failOpenSSL.
EVP_MD_CTX* signStart(Object& c, bool signing) {
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  if (mctx == nullptr) return nullptr;
  // Belongs to the digest context once the init call has set it, so it's not freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  char const* mdName = EVP_MD_get0_name(c.md);
  int const ok = signing ? EVP_DigestSignInit_ex(mctx, &pctx, mdName, libctx(), nullptr, c.key, nullptr)
                         : EVP_DigestVerifyInit_ex(mctx, &pctx, mdName, libctx(), nullptr, c.key, nullptr);
  // The padding choice exists for RSA only; setting it on an EC key would fail, so the key type is
  // tested first.
  if (ok != 1 || (EVP_PKEY_is_a(c.key, "RSA") &&
                  EVP_PKEY_CTX_set_rsa_padding(pctx, c.oaep ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) != 1)) {
    EVP_MD_CTX_free(mctx);
    return nullptr;
  }
  return mctx;
}

// Takes the message itself, not its digest: EVP_DigestSign hashes and signs in one step with the
// hash of the signature parameter.
int sign(AKLObject* o, int, void const* data, std::size_t length, void* out, std::size_t* outLength) {
  if (!is(o, Kind::SignatureCtx)) return wrongKind("sign");
  Object& c = *self(o);
  if (c.key == nullptr) return fail(ZYR_ERR_ARGUMENT, "no key");
  if ((data == nullptr && length != 0) || out == nullptr || outLength == nullptr)
    return fail(ZYR_ERR_ARGUMENT, "arguments missing");
  EVP_MD_CTX* mctx = signStart(c, true);
  if (mctx == nullptr) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestSignInit_ex");
  std::size_t need = 0;
  int ok = EVP_DigestSign(mctx, nullptr, &need, static_cast<unsigned char const*>(data), length) == 1;
  // The size asked for is a maximum. An ECDSA signature on a 256-bit curve can take up to 72 bytes
  // and often comes out shorter, so the real size is taken from the second call.
  if (ok && need > *outLength) {
    EVP_MD_CTX_free(mctx);
    return fail(ZYR_ERR_BUFFER, "signature buffer too small");
  }
  std::size_t size = *outLength;
  ok = ok && EVP_DigestSign(mctx, static_cast<unsigned char*>(out), &size, static_cast<unsigned char const*>(data),
                            length) == 1;
  EVP_MD_CTX_free(mctx);
  if (!ok) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestSign");
  *outLength = size;
  return 0;
}

int verify(AKLObject* o, int, void const* data, std::size_t length, void const* signature, std::size_t sigLength) {
  if (!is(o, Kind::VerificationCtx)) return wrongKind("verify");
  Object& c = *self(o);
  if (c.key == nullptr) return fail(ZYR_ERR_ARGUMENT, "no key");
  if ((data == nullptr && length != 0) || signature == nullptr) return fail(ZYR_ERR_ARGUMENT, "arguments missing");
  EVP_MD_CTX* mctx = signStart(c, false);
  if (mctx == nullptr) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestVerifyInit_ex");
  int const rc = EVP_DigestVerify(mctx, static_cast<unsigned char const*>(signature), sigLength,
                                  static_cast<unsigned char const*>(data), length);
  EVP_MD_CTX_free(mctx);
  // A failed check may leave entries in the OpenSSL queue; without clearing, the next failOpenSSL
  // would report them as its own cause.
  ERR_clear_error();
  // A signature that does not decode is a mismatch too, not a library failure.
  return rc == 1 ? 0 : ZYR_ERR_SIGNATURE;
}

// Filled by position, so the order must match the members of AKLObjectOps exactly; two entries of
// the same signature could be swapped without any message from the compiler.
AKLObjectOps const s_ops = {&addRef,          &release,      &hashMore,    &hashGetValue, &hashReset, &deriveKey,
                            &getDerivedBytes, &cipherSetKey, &cipherSetIV, &cipherMore,   &cipherEnd, &cipherAll,
                            &getKeyBits,      &setKeyBits,   &getKeySize,  &exportToBlob, &ctxInit,   &rsaEncrypt,
                            &rsaDecrypt,      &sign,         &verify};

// Factory operations.
int out(Object* made, AKLObject** target) {
  // Accepts the null of a failed make, so a caller with nothing else to free can pass the result
  // straight on.
  if (made == nullptr) return noMemory();
  *target = asObject(made);
  return 0;
}

int checkStarted(void const* target) {
  // Comes first because libctx is null before start-up, and OpenSSL takes a null context to mean
  // the default one of the process.
  if (!zyr::started()) return fail(ZYR_ERR_NOT_STARTED, "library not started");
  if (target == nullptr) return fail(ZYR_ERR_ARGUMENT, "target missing");
  return 0;
}

EVP_MD* fetchHash(char const* name) {
  if (name == nullptr) return nullptr;
  // Names must match exactly, including case: "SHA256" is found, "sha256" or "SHA-256" is not. The
  // loaded provider must offer the hash too, otherwise the fetch answers null.
  static char const* const allowed[] = {"MD5", "SHA1", "SHA256", "SHA384", "SHA512"};
  for (char const* a : allowed)
    if (std::strcmp(a, name) == 0) return EVP_MD_fetch(libctx(), name, nullptr);
  return nullptr;
}

int fRandom(AKLCryptFactory*, void* target, std::size_t length) {
  // A request for zero bytes succeeds whatever the target, as there is nothing to write.
  if (int rc = checkStarted(target); rc != 0 && length != 0) return rc;
  if (length != 0 && RAND_bytes_ex(libctx(), static_cast<unsigned char*>(target), length, 0) != 1)
    return failOpenSSL(ZYR_ERR_GENERAL, "RAND_bytes_ex");
  return 0;
}

int fHashParam(AKLCryptFactory*, char const* name, AKLObject** param) {
  if (int rc = checkStarted(param); rc != 0) return rc;
  EVP_MD* md = fetchHash(name);
  if (md == nullptr) return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown hash ") + (name ? name : "(null)"));
  Object* p = make(Kind::HashParam);
  // Until it's stored in the object, the fetched hash belongs to this function, so it has to be
  // freed here.
  if (p == nullptr) {
    EVP_MD_free(md);
    return noMemory();
  }
  p->md = md;
  return out(p, param);
}

int fHashCtx(AKLCryptFactory*, AKLObject* param, AKLObject** ctx) {
  if (int rc = checkStarted(ctx); rc != 0) return rc;
  if (!is(param, Kind::HashParam)) return wrongKind("createHashCtx");
  Object* c = make(Kind::HashCtx);
  if (c == nullptr) return noMemory();
  // Parameter and context each free the hash in their destructor, so each needs a reference of its
  // own.
  EVP_MD_up_ref(self(param)->md);
  c->md = self(param)->md;
  c->mdCtx = EVP_MD_CTX_new();
  if (c->mdCtx == nullptr || EVP_DigestInit_ex2(c->mdCtx, c->md, nullptr) != 1) {
    // Deleting the object frees the digest context and the hash reference together.
    delete c;
    return failOpenSSL(ZYR_ERR_GENERAL, "EVP_DigestInit_ex2");
  }
  return out(c, ctx);
}

// Builds the parameter for all three derivations; the wrappers below pass 0 for the values their
// method doesn't use.
int kdfParam(Kdf kdf, char const* hash, std::size_t keyLength, std::size_t rounds, void const* salt,
             std::size_t saltLength, AKLObject** param) {
  if (int rc = checkStarted(param); rc != 0) return rc;
  if (salt == nullptr && saltLength != 0) return fail(ZYR_ERR_ARGUMENT, "salt missing");
  EVP_MD* md = fetchHash(hash);
  if (md == nullptr) return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown hash ") + (hash ? hash : "(null)"));
  Object* p = make(Kind::KdfParam);
  if (p == nullptr) {
    EVP_MD_free(md);
    return noMemory();
  }
  p->md = md;
  p->kdf = kdf;
  // KDF1 can't give more than one digest, so its length comes from the hash: 20 bytes for SHA1, 32
  // for SHA256.
  p->number = kdf == Kdf::KDF1 ? static_cast<std::size_t>(EVP_MD_get_size(md)) : keyLength;
  p->rounds = rounds;
  p->iv.assign(static_cast<unsigned char const*>(salt), static_cast<unsigned char const*>(salt) + saltLength);
  // Checked once the object owns the hash, so deleting the object is enough to clean up. Rounds
  // matter only for PBKDF2, as the other two always pass 0.
  if (p->number == 0 || (kdf == Kdf::PBKDF2 && rounds == 0)) {
    delete p;
    return fail(ZYR_ERR_ARGUMENT, "key length or rounds missing");
  }
  return out(p, param);
}

int fKDF1(AKLCryptFactory*, char const* hash, void const* salt, std::size_t n, AKLObject** param) {
  return kdfParam(Kdf::KDF1, hash, 0, 0, salt, n, param);
}
int fKDF2(AKLCryptFactory*, std::size_t keyLength, char const* hash, void const* salt, std::size_t n,
          AKLObject** param) {
  return kdfParam(Kdf::KDF2, hash, keyLength, 0, salt, n, param);
}
int fPBKDF2(AKLCryptFactory*, std::size_t keyLength, char const* mac, std::size_t rounds, void const* salt,
            std::size_t n, AKLObject** param) {
  // The name is a prefix plus a hash name: "HMAC-SHA256" passes, and the text after its first 5
  // characters, "SHA256", goes to fetchHash.
  if (mac == nullptr || std::strncmp(mac, "HMAC-", 5) != 0)
    return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown MAC ") + (mac ? mac : "(null)"));
  return kdfParam(Kdf::PBKDF2, mac + 5, keyLength, rounds, salt, n, param);
}

// Copies the salt and the settings into the context, so several contexts can be made from one
// parameter and derive independently.
int fKDFCtx(AKLCryptFactory*, AKLObject* param, AKLObject** ctx) {
  if (int rc = checkStarted(ctx); rc != 0) return rc;
  if (!is(param, Kind::KdfParam)) return wrongKind("createKDFCtx");
  Object* c = make(Kind::KdfCtx);
  if (c == nullptr) return noMemory();
  Object& p = *self(param);
  EVP_MD_up_ref(p.md);
  c->md = p.md;
  c->kdf = p.kdf;
  c->number = p.number;
  c->rounds = p.rounds;
  c->iv = p.iv;
  return out(c, ctx);
}

int fCipherParam(AKLCryptFactory*, char const* name, AKLObject** param) {
  if (int rc = checkStarted(param); rc != 0) return rc;
  std::string const n = name != nullptr ? name : "";
  char const* algorithm = nullptr;
  bool padding = true;
  if (n == "ARIA256;CBC;PEM" || n == "ARIA256;CBC;RAW")
    algorithm = "ARIA-256-CBC";
  else if (n == "AES256;CBC;PEM" || n == "AES256;CBC;RAW")
    algorithm = "AES-256-CBC";
  else
    return fail(ZYR_ERR_UNSUPPORTED, "unknown cipher " + n);
  // Only the four names above get here, so there are always 3 characters to compare.
  // "AES256;CBC;PEM" turns padding on and "AES256;CBC;RAW" turns it off.
  padding = n.compare(n.size() - 3, 3, "PEM") == 0;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(libctx(), algorithm, nullptr);
  // The loaded provider may not offer the cipher, so this is reported as unsupported and not as a
  // general failure.
  if (cipher == nullptr) return failOpenSSL(ZYR_ERR_UNSUPPORTED, algorithm);
  Object* p = make(Kind::CipherParam);
  if (p == nullptr) {
    EVP_CIPHER_free(cipher);
    return noMemory();
  }
  p->cipher = cipher;
  p->padding = padding;
  return out(p, param);
}

// The new context has neither key nor IV; cipherStart refuses to run until cipherSetKey and
// cipherSetIV have supplied them.
int cipherCtx(AKLObject* param, AKLObject** ctx, bool encrypting) {
  if (int rc = checkStarted(ctx); rc != 0) return rc;
  if (!is(param, Kind::CipherParam)) return wrongKind("createCipherCtx");
  Object* c = make(Kind::CipherCtx);
  if (c == nullptr) return noMemory();
  // The cipher is shared by reference, while the running state sits in the context's own
  // EVP_CIPHER_CTX, so contexts from one parameter don't disturb each other.
  EVP_CIPHER_up_ref(self(param)->cipher);
  c->cipher = self(param)->cipher;
  c->padding = self(param)->padding;
  c->encrypting = encrypting;
  c->cipherCtx = EVP_CIPHER_CTX_new();
  if (c->cipherCtx == nullptr) {
    delete c;
    return noMemory();
  }
  return out(c, ctx);
}
int fCipherEnc(AKLCryptFactory*, AKLObject* param, AKLObject** ctx) { return cipherCtx(param, ctx, true); }
int fCipherDec(AKLCryptFactory*, AKLObject* param, AKLObject** ctx) { return cipherCtx(param, ctx, false); }

// The parameter serves only to check the length, 32 bytes for the 256-bit ciphers; the key object
// keeps a copy of the bytes and no link to the parameter.
int fSecretKey(AKLCryptFactory*, AKLObject* param, void const* key, std::size_t length, AKLObject** made) {
  if (int rc = checkStarted(made); rc != 0) return rc;
  if (!is(param, Kind::CipherParam)) return wrongKind("createSecretKeyByBlob");
  if (key == nullptr || static_cast<int>(length) != EVP_CIPHER_get_key_length(self(param)->cipher))
    return fail(ZYR_ERR_ARGUMENT, "key length does not fit the cipher");
  Object* k = make(Kind::SecretKey);
  if (k == nullptr) return noMemory();
  k->bytes.assign(static_cast<unsigned char const*>(key), static_cast<unsigned char const*>(key) + length);
  return out(k, made);
}

int fKeyPairParam(AKLCryptFactory*, std::size_t bits, AKLObject** param) {
  if (int rc = checkStarted(param); rc != 0) return rc;
  if (bits < 1024 || bits > 16384) return fail(ZYR_ERR_ARGUMENT, "RSA key size out of range");
  Object* p = make(Kind::KeyPairParam);
  if (p == nullptr) return noMemory();
  p->number = bits;
  return out(p, param);
}

// Takes over the caller's reference in every case: on failure the key is freed here, so the caller
// must not free it again.
Object* keyObject(EVP_PKEY* key, bool isPrivate) {
  Object* k = make(Kind::Key);
  if (k == nullptr) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  k->key = key;
  k->isPrivate = isPrivate;
  return k;
}

int fKeyPair(AKLCryptFactory*, AKLObject* param, AKLObject** privateKey, AKLObject** publicKey) {
  if (int rc = checkStarted(privateKey); rc != 0) return rc;
  if (publicKey == nullptr) return fail(ZYR_ERR_ARGUMENT, "target missing");
  if (!is(param, Kind::KeyPairParam)) return wrongKind("createKeyPair");
  // The bit count is read as a size_t from a variable argument list, which `number` matches; an
  // int passed here would not be converted.
  EVP_PKEY* key = EVP_PKEY_Q_keygen(libctx(), nullptr, "RSA", self(param)->number);
  if (key == nullptr) return failOpenSSL(ZYR_ERR_GENERAL, "EVP_PKEY_Q_keygen");
  // The public half carries no private parts, so that it can be given away.
  unsigned char* der = nullptr;
  // With a null target pointer, OpenSSL allocates the buffer itself, hence OPENSSL_free below.
  int const n = i2d_PUBKEY(key, &der);
  // Decoding moves the pointer it's given, so a second one is used and der still points to the
  // start when it's freed.
  unsigned char const* p = der;
  EVP_PKEY* pub = n > 0 ? d2i_PUBKEY_ex(nullptr, &p, n, libctx(), nullptr) : nullptr;
  OPENSSL_free(der);
  if (pub == nullptr) {
    EVP_PKEY_free(key);
    return failOpenSSL(ZYR_ERR_GENERAL, "i2d_PUBKEY");
  }
  Object* priv = keyObject(key, true);
  Object* pubObj = keyObject(pub, false);
  // keyObject has already freed the key of the half that failed, and deleting the other object
  // frees its key; deleting null does nothing.
  if (priv == nullptr || pubObj == nullptr) {
    delete priv;
    delete pubObj;
    return noMemory();
  }
  *privateKey = asObject(priv);
  *publicKey = asObject(pubObj);
  return 0;
}

int importKey(void const* data, std::size_t length, AKLObject** made, bool isPrivate) {
  if (int rc = checkStarted(made); rc != 0) return rc;
  if (data == nullptr || length == 0) return fail(ZYR_ERR_ARGUMENT, "key data missing");
  // PEM texts often arrive with their terminating zero counted; DER bytes are taken as they are.
  unsigned char const* bytes = static_cast<unsigned char const*>(data);
  // Only text that begins with five dashes is trimmed, because a zero at the end of DER data may
  // be part of the key.
  if (length >= 5 && std::memcmp(bytes, "-----", 5) == 0)
    while (length > 0 && bytes[length - 1] == 0) --length;
  EVP_PKEY* key = nullptr;
  int const selection = isPrivate ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
  // Format, structure and key type are left open, so the decoder finds out by itself whether it
  // has PEM or DER, RSA or EC. The selection states which half must be present.
  OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, nullptr, nullptr, nullptr, selection, libctx(), nullptr);
  // The decoder moves the pointer and the length as it reads; both are local copies, so the
  // caller's values stay.
  int const ok = dctx != nullptr && OSSL_DECODER_from_data(dctx, &bytes, &length) == 1 && key != nullptr;
  OSSL_DECODER_CTX_free(dctx);
  if (!ok) {
    EVP_PKEY_free(key);
    return failOpenSSL(ZYR_ERR_DECODE, isPrivate ? "private key does not decode" : "public key does not decode");
  }
  // A failed keyObject has freed the key already, and out turns the null into the out-of-memory
  // error.
  Object* k = keyObject(key, isPrivate);
  return out(k, made);
}
int fImportPublic(AKLCryptFactory*, void const* d, std::size_t n, AKLObject** k) { return importKey(d, n, k, false); }
int fImportPrivate(AKLCryptFactory*, void const* d, std::size_t n, AKLObject** k) { return importKey(d, n, k, true); }

int fEncParam(AKLCryptFactory*, char const* algorithm, char const* padding, AKLObject** param) {
  if (int rc = checkStarted(param); rc != 0) return rc;
  if (algorithm == nullptr || padding == nullptr || std::strcmp(algorithm, "RSA") != 0 ||
      std::strcmp(padding, "PKCS_EME_OAEP") != 0)
    return fail(ZYR_ERR_UNSUPPORTED, "only RSA with PKCS_EME_OAEP");
  Object* p = make(Kind::AsymParam);
  if (p == nullptr) return noMemory();
  // No hash is set here, and asymCtx uses just that to tell an encryption parameter from a
  // signature parameter.
  p->oaep = true;
  return out(p, param);
}

int fSigParam(AKLCryptFactory*, char const* algorithm, char const* hash, char const* padding, AKLObject** param) {
  if (int rc = checkStarted(param); rc != 0) return rc;
  bool const rsa = algorithm != nullptr && std::strcmp(algorithm, "RSA") == 0;
  bool const ecdsa = algorithm != nullptr && std::strcmp(algorithm, "ECDSA") == 0;
  bool const pss = padding != nullptr && std::strcmp(padding, "PSS") == 0;
  // RSA needs one of the two padding names, and a null padding is refused. For ECDSA the padding
  // argument isn't checked, as the method has none.
  if (!(rsa || ecdsa) || (rsa && !pss && (padding == nullptr || std::strcmp(padding, "PKCS_BT_01") != 0)))
    return fail(ZYR_ERR_UNSUPPORTED, "unknown signature algorithm");
  EVP_MD* md = fetchHash(hash);
  if (md == nullptr) return fail(ZYR_ERR_UNSUPPORTED, std::string("unknown hash ") + (hash ? hash : "(null)"));
  Object* p = make(Kind::AsymParam);
  if (p == nullptr) {
    EVP_MD_free(md);
    return noMemory();
  }
  p->md = md;
  p->oaep = pss;  // for signatures: PSS in place of PKCS#1 v1.5
  p->number = ecdsa ? SIG_ECDSA : SIG_RSA;
  return out(p, param);
}

int asymCtx(AKLObject* param, AKLObject** ctx, Kind kind) {
  if (int rc = checkStarted(ctx); rc != 0) return rc;
  if (!is(param, Kind::AsymParam)) return wrongKind("create context");
  bool const forSignature = kind == Kind::SignatureCtx || kind == Kind::VerificationCtx;
  // Signature parameters have a hash and encryption parameters don't. Asking for a signature
  // context with an OAEP parameter gives true against false and is refused, and so is the reverse.
  if (forSignature != (self(param)->md != nullptr)) return wrongKind("create context");
  Object* c = make(kind);
  if (c == nullptr) return noMemory();
  if (self(param)->md != nullptr) {
    EVP_MD_up_ref(self(param)->md);
    c->md = self(param)->md;
  }
  c->oaep = self(param)->oaep;
  // Carries the algorithm over, so that ctxInit can refuse an RSA key for an ECDSA context and the
  // other way round.
  c->number = self(param)->number;
  return out(c, ctx);
}
int fEncCtx(AKLCryptFactory*, AKLObject* p, AKLObject** c) { return asymCtx(p, c, Kind::EncryptionCtx); }
int fDecCtx(AKLCryptFactory*, AKLObject* p, AKLObject** c) { return asymCtx(p, c, Kind::DecryptionCtx); }
int fSigCtx(AKLCryptFactory*, AKLObject* p, AKLObject** c) { return asymCtx(p, c, Kind::SignatureCtx); }
int fVerCtx(AKLCryptFactory*, AKLObject* p, AKLObject** c) { return asymCtx(p, c, Kind::VerificationCtx); }

// A copy of the function table with its own count. The table must stay first, since callers hold
// its address and factoryAddRef and factoryRelease cast it back.
struct Factory {
  AKLCryptFactory api;
  std::atomic<int> refs{1};
};

int factoryAddRef(AKLCryptFactory* f) { return ++reinterpret_cast<Factory*>(f)->refs; }
// Objects keep no link to their factory, so releasing it leaves the keys and contexts it made
// usable.
int factoryRelease(AKLCryptFactory* f) {
  if (f == nullptr) return 0;
  int const left = --reinterpret_cast<Factory*>(f)->refs;
  if (left == 0) delete reinterpret_cast<Factory*>(f);
  return left;
}

// Filled by position like the object table. Several neighbours, such as fEncCtx and fDecCtx, have
// the same signature, so a wrong order would compile and call the wrong one.
AKLCryptFactory const s_factory = {
    &factoryAddRef,  &factoryRelease, &fRandom,    &fHashParam, &fHashCtx,   &fKDF1,         &fKDF2,    &fPBKDF2,
    &fKDFCtx,        &fCipherParam,   &fCipherEnc, &fCipherDec, &fSecretKey, &fKeyPairParam, &fKeyPair, &fImportPublic,
    &fImportPrivate, &fEncParam,      &fEncCtx,    &fDecCtx,    &fSigParam,  &fSigCtx,       &fVerCtx};

}  // namespace

extern "C" int zyr_create_crypt_factory(AKLCryptFactory** factory, void*, void*) {
  if (factory == nullptr) return fail(ZYR_ERR_ARGUMENT, "factory target missing");
  if (!zyr::started()) return fail(ZYR_ERR_NOT_STARTED, "library not started");
  // Each call makes a new factory from the constant table with a count of 1; the caller ends it
  // through factoryRelease.
  Factory* made = new (std::nothrow) Factory{s_factory};
  if (made == nullptr) return noMemory();
  *factory = &made->api;
  return 0;
}
