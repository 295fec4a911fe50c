#include "Crypto/OpenSSL/Ciphers/OpenSSLAsymmetricCipher.hpp"

#include <cstring>

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/CryptoAllocator.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace Ciphers {
namespace OpenSSL {

namespace {

char const* const RSA_PUBLIC_BEGIN = "-----BEGIN RSA PUBLIC KEY-----";
char const* const RSA_PRIVATE_BEGIN = "-----BEGIN RSA PRIVATE KEY-----";

[[noreturn]] void runtimeError(char const* text) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  mion::tThrow(e);
}

bool contains(Buffer const& pem, char const* marker) {
  std::size_t const n = std::strlen(marker);
  std::size_t const size = pem.size_used();
  if (size < n) return false;
  unsigned char const* data = pem.get();
  for (std::size_t i = 0; i + n <= size; ++i)
    if (std::memcmp(data + i, marker, n) == 0) return true;
  return false;
}

}  // namespace

AsymmetricCipher::AsymmetricCipher(Provider::OpenSSL& binding)
    : Ciphers::AsymmetricCipher(RSA),
      m_Binding(binding),
      m_Key(nullptr),
      m_HasPrivateKey(false),
      m_HasPublicKey(false) {}

AsymmetricCipher::~AsymmetricCipher() { cleanup(); }

void AsymmetricCipher::cleanup() {
  if (m_Key != nullptr) m_Binding.fn().EVP_PKEY_free(m_Key);
  m_Key = nullptr;
  m_HasPrivateKey = false;
  m_HasPublicKey = false;
}

void AsymmetricCipher::replaceKey(EVP_PKEY* key, bool hasPrivateKey) {
  cleanup();
  m_Key = key;
  m_HasPublicKey = true;
  m_HasPrivateKey = hasPrivateKey;
}

void AsymmetricCipher::requirePublicKey() const {
  if (m_Key == nullptr || !m_HasPublicKey) runtimeError("No public key loaded");
}

void AsymmetricCipher::requirePrivateKey() const {
  if (m_Key == nullptr || !m_HasPrivateKey) runtimeError("No private key loaded");
}

void AsymmetricCipher::generateKeyPair(std::size_t bits) {
  auto const& f = m_Binding.fn();
  EVP_PKEY_CTX* ctx = f.EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
  EVP_PKEY* key = nullptr;
  bool const ok = ctx != nullptr && f.EVP_PKEY_keygen_init(ctx) == 1 &&
                  f.EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(bits)) == 1 &&
                  f.EVP_PKEY_keygen(ctx, &key) == 1;
  if (ctx != nullptr) f.EVP_PKEY_CTX_free(ctx);
  if (!ok) m_Binding.throwLibError("EVP_PKEY_keygen", __FILE__, __LINE__);
  replaceKey(key, true);
}

void AsymmetricCipher::importPublicKey(Buffer const& pem) {
  auto const& f = m_Binding.fn();
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createReadBIO(pem), m_Binding);
  EVP_PKEY* key = nullptr;
  if (contains(pem, RSA_PUBLIC_BEGIN)) {
    ::RSA* rsa = f.PEM_read_bio_RSAPublicKey(bio.get(), nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
    if (rsa == nullptr) m_Binding.throwLibError("PEM_read_bio_RSAPublicKey", __FILE__, __LINE__);
    key = f.EVP_PKEY_new();
    if (key == nullptr || f.EVP_PKEY_set1_RSA(key, rsa) != 1) {
      f.RSA_free(rsa);
      if (key != nullptr) f.EVP_PKEY_free(key);
      m_Binding.throwLibError("EVP_PKEY_set1_RSA", __FILE__, __LINE__);
    }
    f.RSA_free(rsa);
  } else {
    key = f.PEM_read_bio_PUBKEY(bio.get(), nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
    if (key == nullptr) m_Binding.throwLibError("PEM_read_bio_PUBKEY", __FILE__, __LINE__);
    if (f.EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
      f.EVP_PKEY_free(key);
      runtimeError("Error occurred in EVP_PKEY_get1_RSA: not an RSA key");
    }
  }
  replaceKey(key, false);
}

void AsymmetricCipher::importPrivateKey(Buffer const& pem) {
  auto const& f = m_Binding.fn();
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createReadBIO(pem), m_Binding);
  // OpenSSL's generic reader takes the PKCS#1 and the PKCS#8 form alike.
  EVP_PKEY* key = f.PEM_read_bio_PrivateKey(bio.get(), nullptr, &Provider::OpenSSL::noPassphrase, nullptr);
  if (key == nullptr)
    m_Binding.throwLibError(contains(pem, RSA_PRIVATE_BEGIN) ? "PEM_read_bio_RSAPrivateKey" : "PEM_read_bio_PrivateKey",
                            __FILE__, __LINE__);
  if (f.EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    f.EVP_PKEY_free(key);
    runtimeError("Error occurred in EVP_PKEY_get1_RSA: not an RSA key");
  }
  replaceKey(key, true);
}

void AsymmetricCipher::exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) {
  requirePublicKey();
  if (format != Provider::RSA_KEY_FORMAT_1 && format != Provider::RSA_KEY_FORMAT_2) runtimeError("not implemented");
  auto const& f = m_Binding.fn();
  out._clear(false);
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createWriteBIO(), m_Binding);
  if (format == Provider::RSA_KEY_FORMAT_1) {
    ::RSA* rsa = f.EVP_PKEY_get1_RSA(m_Key);
    if (rsa == nullptr) m_Binding.throwLibError("EVP_PKEY_get1_RSA", __FILE__, __LINE__);
    int const written = f.PEM_write_bio_RSAPublicKey(bio.get(), rsa);
    f.RSA_free(rsa);
    if (written == 0) m_Binding.throwLibError("PEM_write_bio_RSAPublicKey", __FILE__, __LINE__);
  } else if (f.PEM_write_bio_PUBKEY(bio.get(), m_Key) == 0) {
    m_Binding.throwLibError("PEM_write_bio_PUBKEY", __FILE__, __LINE__);
  }
  bio.readPending(out);
}

void AsymmetricCipher::exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) {
  requirePrivateKey();
  if (format != Provider::RSA_KEY_FORMAT_1 && format != Provider::RSA_KEY_FORMAT_2) runtimeError("not implemented");
  auto const& f = m_Binding.fn();
  out._clear(false);
  Provider::OpenSSL::BIOWrapper bio(m_Binding.createWriteBIO(), m_Binding);
  if (format == Provider::RSA_KEY_FORMAT_1) {
    ::RSA* rsa = f.EVP_PKEY_get1_RSA(m_Key);
    if (rsa == nullptr) m_Binding.throwLibError("EVP_PKEY_get1_RSA", __FILE__, __LINE__);
    int const written = f.PEM_write_bio_RSAPrivateKey(bio.get(), rsa, nullptr, nullptr, 0, nullptr, nullptr);
    f.RSA_free(rsa);
    if (written == 0) m_Binding.throwLibError("PEM_write_bio_RSAPrivateKey", __FILE__, __LINE__);
  } else if (f.PEM_write_bio_PrivateKey(bio.get(), m_Key, nullptr, nullptr, 0, nullptr, nullptr) == 0) {
    m_Binding.throwLibError("PEM_write_bio_PrivateKey", __FILE__, __LINE__);
  }
  bio.readPending(out);
}

std::size_t AsymmetricCipher::getKeySize() {
  if (m_Key == nullptr) return 0;
  int const bits = m_Binding.fn().EVP_PKEY_get_bits(m_Key);
  if (bits <= 0) m_Binding.throwLibError("EVP_PKEY_get_bits", __FILE__, __LINE__);
  return static_cast<std::size_t>(bits);
}

void AsymmetricCipher::oaep(Buffer const& in, DynamicBuffer& out, bool encrypting) {
  auto const& f = m_Binding.fn();
  char const* method = encrypting ? "EVP_PKEY_encrypt" : "EVP_PKEY_decrypt";
  EVP_PKEY_CTX* ctx = f.EVP_PKEY_CTX_new(m_Key, nullptr);
  if (ctx == nullptr) m_Binding.throwLibError("EVP_PKEY_CTX_new", __FILE__, __LINE__);
  bool ok = (encrypting ? f.EVP_PKEY_encrypt_init(ctx) : f.EVP_PKEY_decrypt_init(ctx)) == 1 &&
            f.EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1;
  // Output room is the key's size, never less: OpenSSL writes at most that much.
  std::size_t length = static_cast<std::size_t>(f.EVP_PKEY_get_size(m_Key));
  if (ok) {
    out._resize(length, false, false);
    ok = (encrypting ? f.EVP_PKEY_encrypt(ctx, out.get_nc(), &length, in.get(), in.size_used())
                     : f.EVP_PKEY_decrypt(ctx, out.get_nc(), &length, in.get(), in.size_used())) == 1;
  }
  f.EVP_PKEY_CTX_free(ctx);
  if (!ok) {
    out._clear(false);
    m_Binding.throwLibError(method, __FILE__, __LINE__);
  }
  out.size_used(length);
}

void AsymmetricCipher::encrypt(Buffer const& in, DynamicBuffer& out) {
  requirePublicKey();
  oaep(in, out, true);
}

void AsymmetricCipher::decrypt(Buffer const& in, DynamicBuffer& out) {
  requirePrivateKey();
  oaep(in, out, false);
}

void AsymmetricCipher::sign(Provider::HashType, Buffer const&, DynamicBuffer&) { runtimeError("not implemented"); }

bool AsymmetricCipher::verify(Provider::HashType, Buffer const&, Buffer const&) { runtimeError("not implemented"); }

}  // namespace OpenSSL
}  // namespace Ciphers
}  // namespace Crypto
