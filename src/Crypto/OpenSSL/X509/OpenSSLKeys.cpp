/*
 * Wraps EVP_PKEY handles as public keys that verify signatures and private keys that create them,
 * with all OpenSSL calls going through the function table of the binding. Verification is a
 * sequence over a caller-held context: verifyInit creates it, verifyUpdate feeds it, verifyFinal
 * gives the verdict and verifyFree releases it. Signing does the same steps in one call over a
 * complete buffer. Both sides pick their digest through digestOf, and both key classes own their
 * handle and free it on destruction.
 */
#include "Crypto/OpenSSL/X509/OpenSSLKeys.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/TraceTopics.hpp"
#include "Crypto/Shared/Common/impl/MakeCounted.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace X509 {
namespace OpenSSL {

namespace {

// Maps the OpenSSL base id to the provider's signature type. A key that is neither RSA nor DSA,
// such as an EC key, ends in a runtime_error carrying unknownText, so callers get no "unknown"
// value back.
int cryptoTypeOf(Provider::OpenSSL const& binding, EVP_PKEY* key, char const* unknownText) {
  int const id = binding.fn().EVP_PKEY_get_base_id(key);
  if (id == EVP_PKEY_RSA) return Provider::SIGN_RSA;
  if (id == EVP_PKEY_DSA) return Provider::SIGN_DSA;
  mion::runtime_error e(__FILE__, __LINE__, unknownText);
  mion::tThrow(e);
}

}  // namespace

// There is no default case, so a value outside the listed ones falls through to the null return.
// Callers have to test for null before starting a digest.
EVP_MD const* digestOf(Provider::OpenSSL const& binding, Provider::HashType hash) {
  auto const& f = binding.fn();
  switch (hash) {
    case Provider::HASH_MD5:
      return f.EVP_md5();
    case Provider::HASH_SHA1:
    case Provider::HASH_DSS1:  // OpenSSL 1.1 and later have no DSS1 digest of its own
      return f.EVP_sha1();
    case Provider::HASH_SHA256:
      return f.EVP_sha256();
    case Provider::HASH_SHA384:
      return f.EVP_sha384();
    case Provider::HASH_SHA512:
      return f.EVP_sha512();
  }
  return nullptr;
}

// Takes over the caller's reference to the key without raising its count, so the caller must not
// free it after a successful construction.
PublicKey::PublicKey(EVP_PKEY* key, Provider::OpenSSL& binding, mion::allocator& allocator)
    : X509::PublicKey(allocator), m_Binding(binding), m_Key(key) {}

PublicKey::~PublicKey() {
  if (m_Key != nullptr) m_Binding.fn().EVP_PKEY_free(m_Key);
}

int PublicKey::getCryptoType() const { return cryptoTypeOf(m_Binding, m_Key, "Crypto Type Not Known"); }
// The size is in bits, for example 2048 for a 2048-bit RSA key; sign asks OpenSSL for the size in
// bytes instead.
int PublicKey::getSize() const { return m_Binding.fn().EVP_PKEY_get_bits(m_Key); }

void PublicKey::verifyInit(void*& context, Provider::HashType hash) {
  // Cleared first so that each failure below leaves a null context, which verifyUpdate and
  // verifyFinal reject and verifyFree accepts.
  context = nullptr;
  EVP_MD const* digest = digestOf(m_Binding, hash);
  if (digest == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Unknown hash type: " << static_cast<int>(hash));
    return;
  }
  EVP_MD_CTX* ctx = m_Binding.fn().EVP_MD_CTX_new();
  if (ctx == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during CTX creation!");
    return;
  }
  // Until the last line the context belongs to this method, so a failed start has to free it here.
  if (m_Binding.fn().EVP_DigestInit_ex(ctx, digest, nullptr) != 1) {
    m_Binding.fn().EVP_MD_CTX_free(ctx);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during CTX initialization!");
    return;
  }
  context = ctx;
}

// May be called repeatedly to feed the data in pieces. An empty piece only gives a warning and
// leaves the digest as it was.
void PublicKey::verifyUpdate(void*& context, void const* data, std::size_t length) {
  if (length == 0 || data == nullptr || context == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Wrong Parameters!");
    return;
  }
  if (m_Binding.fn().EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), data, length) != 1)
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during Update!");
}

// Leaves the context allocated whatever the result, so verifyFree must still follow.
bool PublicKey::verifyFinal(void* context, unsigned char const* signature, unsigned int length) {
  if (context == nullptr || signature == nullptr || length == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Warning, "Wrong Parameters!");
    return false;
  }
  // OpenSSL answers 1 for a match, 0 for a signature that does not match and a negative value when
  // the check itself failed. Only 1 counts as verified.
  int const rc = m_Binding.fn().EVP_VerifyFinal(static_cast<EVP_MD_CTX*>(context), signature, length, m_Key);
  if (rc < 0) {
    m_Binding.fn().ERR_clear_error();
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during validation of signature!");
  }
  // A mismatch is an ordinary outcome, but it can leave entries in the thread's OpenSSL error
  // queue. They are dropped so that a later error report does not pick them up.
  if (rc == 0) m_Binding.fn().ERR_clear_error();
  return rc == 1;
}

// Resets the caller's pointer as well, so a second call does nothing.
void PublicKey::verifyFree(void*& context) {
  if (context != nullptr) m_Binding.fn().EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
  context = nullptr;
}

PrivateKey::PrivateKey(EVP_PKEY* key, Provider::OpenSSL& binding, mion::allocator& allocator)
    : X509::Key(allocator), m_Binding(binding), m_Key(key) {}

PrivateKey::~PrivateKey() {
  if (m_Key != nullptr) m_Binding.fn().EVP_PKEY_free(m_Key);
}

int PrivateKey::getCryptoType() const { return cryptoTypeOf(m_Binding, m_Key, "Crypto type not known"); }
int PrivateKey::getSize() const { return m_Binding.fn().EVP_PKEY_get_bits(m_Key); }

// Hashes and signs the whole of data in one go. Bad input and OpenSSL failures are traced and give
// false, while a signature buffer without writable memory or a failed context allocation throws.
bool PrivateKey::sign(Provider::HashType hash, Crypto::Buffer const& data, Crypto::Buffer& signature) const {
  auto const& f = m_Binding.fn();
  if (m_Key == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "no private key loaded");
    return false;
  }
  if (data.get() == nullptr || data.size_used() == 0) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "nothing to sign");
    return false;
  }
  // digestOf does know MD5 and DSS1, so both have to be turned away here, before the lookup, to
  // keep them out of new signatures while verifyInit still takes them.
  if (hash == Provider::HASH_MD5) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Unsupported hash type MD5");
    return false;
  }
  if (hash == Provider::HASH_DSS1) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Unsupported hash type DSS1");
    return false;
  }
  EVP_MD const* digest = digestOf(m_Binding, hash);
  if (digest == nullptr) {
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Unknown hash type: " << static_cast<int>(hash));
    return false;
  }
  // EVP_PKEY_get_size gives the largest signature in bytes, 256 for a 2048-bit RSA key.
  // EVP_SignFinal writes into this space without being told its length, so the resize must come
  // first.
  signature._resize(static_cast<std::size_t>(f.EVP_PKEY_get_size(m_Key)), false, false);
  if (signature.get_nc() == nullptr) {
    mion::null_pointer e(__FILE__, __LINE__, "can't write to readonly buffer");
    mion::tThrow(e);
  }
  EVP_MD_CTX* ctx = f.EVP_MD_CTX_new();
  if (ctx == nullptr) {
    mion::bad_alloc e(__FILE__, __LINE__);
    mion::tThrow(e);
  }
  // The chain stops at the first failing step and remembers its message, so the context is freed
  // at a single place for success and failure alike.
  char const* failure = nullptr;
  unsigned int length = 0;
  if (f.EVP_DigestInit_ex(ctx, digest, nullptr) != 1)
    failure = "Error during CTX initialization: ";
  else if (f.EVP_DigestUpdate(ctx, data.get(), data.size_used()) != 1)
    failure = "Error during CTX update: ";
  else if (f.EVP_SignFinal(ctx, signature.get_nc(), &length, m_Key) != 1)
    failure = "Error during signature creation: ";
  f.EVP_MD_CTX_free(ctx);
  if (failure == nullptr) {
    // The real length can be below the reserved maximum, as with DER-encoded DSA signatures, so
    // the used size is cut to what was written.
    signature.size_used(length);
    return true;
  }
  mion::basic_string<char> text(get_allocator());
  unsigned long const code = m_Binding.getErrorDescription(text);
  m_Binding.throwForBadAlloc(code, __FILE__, __LINE__);
  CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, failure << text.c_str());
  return false;
}

mion::smartptr_handle<PrivateKey> PrivateKey::createPrivateKeyFromPEM(char const* text, std::size_t length,
                                                                      Provider::OpenSSL& binding,
                                                                      mion::allocator& allocator) {
  mion::smartptr_handle<PrivateKey> result;
  if (text == nullptr || length == 0) return result;
  Provider::OpenSSL::BIOWrapper bio(binding.createReadBIO(text, length), binding);
  // With a null callback OpenSSL would fall back to its default one, which can prompt on the
  // terminal for an encrypted key.
  EVP_PKEY* key = binding.fn().PEM_read_bio_PrivateKey(bio.get(), nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
  if (key == nullptr) {
    mion::basic_string<char> description(allocator);
    unsigned long const code = binding.getErrorDescription(description);
    binding.throwForBadAlloc(code, __FILE__, __LINE__);
    CRYPTO_TRACE(TRACE_CRYPTO, Diagnose::Error, "Error during key parsing: " << description.c_str());
    return result;
  }
  // The new object owns the key only once it is constructed. If creating it throws, no destructor
  // will release the key, so it is freed here before the exception moves on.
  try {
    result = impl::makeCounted<PrivateKey, PrivateKey>(allocator, key, binding, allocator);
  } catch (...) {
    binding.fn().EVP_PKEY_free(key);
    throw;
  }
  return result;
}

}  // namespace OpenSSL
}  // namespace X509
}  // namespace Crypto
