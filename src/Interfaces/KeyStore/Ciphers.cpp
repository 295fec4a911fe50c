/*
 * Encrypts and decrypts column data with AES-256-CBC or ARIA-256-CBC, handles short inputs with
 * RSA-OAEP, and holds the key bytes these ciphers use. A block cipher is built from a key, which
 * is checked at once, then needs an IV through setIV before execute; generateIV only returns one
 * and does not install it. execute takes its output buffer from startOutput, which may put the IV
 * in front, lets the crypto provider fill the rest and cuts the buffer to the real length.
 * Failures detected here are raised as client error codes. The functions at the end map algorithm
 * names and key store codes to the cipher enum.
 */
#include "Interfaces/KeyStore/Ciphers.hpp"

#include <cstdlib>
#include <cstring>

#include "BasisClient/StringFunctions.hpp"
#include "Crypto/Shared/Ciphers/CipherARIA256.hpp"
#include "Crypto/Shared/Ciphers/CipherRSA.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace {

// File and line are parameters so that the exception records the place of the check and not this
// helper. Being noreturn, it also lets functions with a result end in a call to it.
[[noreturn]] void raise(const char* file, int line, const mion::error_code& code) {
  mion::tThrow(mion::exception(file, line, code));
}

constexpr std::size_t BlockSize = 16;

}  // namespace

// --- key holders ---

SecretBytes::SecretBytes(const void* data, std::size_t size) : m_bytes(size) {
  // The test allows a null data pointer with size 0, which memcpy does not permit.
  if (size != 0) {
    std::memcpy(m_bytes.data(), data, size);
  }
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // The old bytes are zeroed first because the assignment may free their storage or reuse only
    // part of it, leaving key material in memory.
    wipe();
    m_bytes = other.m_bytes;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Moving a vector in can release the old storage, so it is zeroed while still reachable.
    wipe();
    m_bytes = std::move(other.m_bytes);
  }
  return *this;
}

void SecretBytes::resize(std::size_t size) {
  if (size < m_bytes.size()) {
    // Shrinking a vector keeps its storage, so the cut-off tail is zeroed before the size changes.
    // Going from 48 to 20 bytes clears indexes 20 to 47.
    volatile unsigned char* p = m_bytes.data();
    for (std::size_t i = size; i < m_bytes.size(); ++i) p[i] = 0;
    m_bytes.resize(size);
    return;
  }
  // Growing may move the bytes: copy into fresh storage and wipe the old one.
  SecretBytes grown(size);
  if (!m_bytes.empty()) {
    std::memcpy(grown.data(), m_bytes.data(), m_bytes.size());
  }
  *this = std::move(grown);
}

void wipe(std::vector<unsigned char>& bytes) noexcept {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // not read again. The vector keeps its size and holds zeros afterwards.
  volatile unsigned char* p = bytes.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

void SecretBytes::wipe() noexcept {
  volatile unsigned char* p = m_bytes.data();
  for (std::size_t i = 0; i < m_bytes.size(); ++i) p[i] = 0;
}

// Both halves are required here; a pair with only the public half must use the other constructor,
// which leaves m_private as default-constructed.
RSAKeyPair::RSAKeyPair(const char* publicKey, std::size_t publicLength, const char* privateKey,
                       std::size_t privateLength) {
  if (publicKey == nullptr || publicLength == 0 || privateKey == nullptr || privateLength == 0) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_KEY());
  }
  m_public = SecretBytes(publicKey, publicLength);
  m_private = SecretBytes(privateKey, privateLength);
}

RSAKeyPair::RSAKeyPair(const char* publicKey, std::size_t publicLength) {
  if (publicKey == nullptr || publicLength == 0) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_KEY());
  }
  m_public = SecretBytes(publicKey, publicLength);
}

// --- provider ---

Crypto::Provider::Provider& getVarbenCryptoProvider() {
  // Only the presence of SECUDIR is tested here, not its value. Without it the provider stays null
  // and the check below raises the same error as a failed initialize, so callers receive a usable
  // reference or an exception.
  const char* secudir = std::getenv("SECUDIR");
  Crypto::Provider::Provider* provider = nullptr;
  if (secudir != nullptr) {
    provider = Crypto::Provider::Provider::getInstance(Crypto::Provider::VARBENCRYPTO);
  }
  // initialize runs on each call, once per cipher constructed, so it has to tolerate being
  // repeated.
  if (provider == nullptr || !provider->initialize()) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_CRYPTO_PROVIDER_NOT_INITIALIZED());
  }
  return *provider;
}

// --- root and IV ciphers ---

std::size_t Cipher::getIVLength() const {
  // The IV functions of the root class all raise, so a cipher that does not override them reports
  // IV use as an error instead of ignoring it.
  raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED());
}
CipherIVPtr Cipher::generateIV(const unsigned char*, std::size_t) {
  raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED());
}
void Cipher::setIV(const unsigned char*, std::size_t) {
  raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED());
}
void Cipher::setIV(const CipherIVPtr&) {
  raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED());
}
void Cipher::prependIVToOutput(bool) {
  raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED());
}
bool Cipher::shouldPrependIVToOutput() const {
  raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_IV_NOT_SUPPORTED());
}

// The length must match exactly; a longer IV is refused, not truncated.
void IVCipher::assertValidIV(const unsigned char* bytes, std::size_t length) const {
  if (bytes == nullptr || length != getIVLength()) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_IV());
  }
}

void IVCipher::setIV(const unsigned char* bytes, std::size_t length) {
  // Checking before the assignment means that a refused IV leaves the previous one in place.
  assertValidIV(bytes, length);
  m_iv = std::make_shared<CipherIV>(bytes, length);
}

void IVCipher::setIV(const CipherIVPtr& iv) {
  // The pointer is tested first because the next check dereferences it. An accepted IV object is
  // shared with the caller, not copied.
  if (!iv) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_IV());
  }
  assertValidIV(iv->getIV(), iv->getIVLength());
  m_iv = iv;
}

BlockIVCipher::BlockIVCipher(CipherKeyPtr key, CipherModeEnum mode, EncryptionTypeEnum type)
    : IVCipher(mode), m_key(std::move(key)), m_type(type) {}

// The concrete constructors call this before they ask for the provider, so a bad key is reported
// first. Later code reads m_key without testing it again.
void BlockIVCipher::assertValidKey() const {
  if (!m_key || m_key->getKey() == nullptr || m_key->getKeyLength() != getKeyLength()) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_KEY());
  }
}

// The deterministic IV is derived from the key followed by the data, so encrypting the same value
// again gives the same result. In the other mode the data is ignored and the IV is random.
CipherIVPtr BlockIVCipher::generateIV(const unsigned char* data, std::size_t length) {
  unsigned char iv[BlockSize];
  if (m_type == ENCRYPTION_DETERMINISTIC) {
    // Equal plain texts under one key give equal IVs, so equality search works.
    Crypto::Primitive::SHA256 hash;
    hash.initialize();
    hash.update(m_key->getKey(), m_key->getKeyLength());
    // Empty data is valid: the hash then covers the key alone, and a null pointer is not passed
    // on.
    if (length != 0) {
      hash.update(data, length);
    }
    unsigned char digest[Crypto::Primitive::SHA256::DIGEST_LENGTH];
    hash.final(digest, sizeof digest);
    // The digest has 32 bytes and an IV 16, so only the first half is used.
    std::memcpy(iv, digest, sizeof iv);
  } else {
    m_provider->getRandomBytes(iv, sizeof iv);
  }
  return std::make_shared<CipherIV>(iv, sizeof iv);
}

// execute calls this first, so a missing IV is raised before startOutput dereferences the pointer
// to copy it.
const CipherIV& BlockIVCipher::currentIV() const {
  const CipherIVPtr& iv = getCipherIV();
  if (!iv) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_IV());
  }
  assertValidIV(iv->getIV(), iv->getIVLength());
  return *iv;
}

SecretBytes BlockIVCipher::startOutput(std::size_t length, std::size_t& offset) const {
  // Rounds up to the next multiple of 16 strictly above length: 0 gives 16, 20 gives 32, and 16
  // also gives 32 because full blocks still get a padding block.
  const std::size_t capacity = BlockSize * (length / BlockSize + 1);
  // offset tells the caller where cipher output begins: 0, or just behind the IV. The returned
  // size covers both parts.
  offset = shouldPrependIVToOutput() ? getIVLength() : 0;
  SecretBytes out(capacity + offset);
  if (offset != 0) {
    std::memcpy(out.data(), getCipherIV()->getIV(), offset);
  }
  return out;
}

// --- AES-256-CBC ---

CipherAES256CBC::CipherAES256CBC(CipherKeyPtr key, CipherModeEnum mode, EncryptionTypeEnum type)
    : BlockIVCipher(std::move(key), mode, type) {
  // The key is checked before the provider is fetched, so an invalid key raises even if the
  // provider is unavailable.
  assertValidKey();
  m_provider = &getVarbenCryptoProvider();
}

CipherAES256CBC::~CipherAES256CBC() { cleanup(); }

void CipherAES256CBC::cleanup() noexcept {
  if (m_context != nullptr) {
    // This runs from destructors, possibly while another exception is unwinding, so nothing may
    // escape. The pointer is cleared even after a failure, which makes a second call do nothing.
    try {
      m_provider->cleanupCipher(m_context);
    } catch (...) {
    }
    m_context = nullptr;
  }
}

SecretBytes CipherAES256CBC::padData(const unsigned char* input, std::size_t length) {
  const std::size_t padded = BlockSize * (length / BlockSize + 1);
  SecretBytes out(padded);
  if (length != 0) {
    std::memcpy(out.data(), input, length);
  }
  // Each padding byte holds the number of padding bytes. For 20 bytes of input, padded is 32 and
  // twelve bytes of value 12 follow; for 16 bytes a whole block of value 16 is added, so the last
  // byte can be read as a count when decrypting.
  const unsigned char p = static_cast<unsigned char>(padded - length);
  std::memset(out.data() + length, p, p);
  return out;
}

std::size_t CipherAES256CBC::getFinalUnpaddedLength(const unsigned char* plain, std::size_t length) {
  // Only the last byte is looked at; the other padding bytes are not examined.
  if (length == 0 || plain[length - 1] > BlockSize || plain[length - 1] > length) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_DECRYPTION_FAILED_BAD_PADDING());
  }
  return length - plain[length - 1];
}

SecretBytes CipherAES256CBC::execute(const unsigned char* input, std::size_t length) {
  const CipherIV& iv = currentIV();
  const bool decrypt = getCipherMode() == CIPHER_MODE_DECRYPT;
  // CBC cipher text consists of whole blocks, so a decrypt input of 33 bytes is refused before the
  // provider is used.
  if (decrypt && length % BlockSize != 0) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_DECRYPTION_FAILED_BAD_PADDING());
  }
  struct Fresh {
    CipherAES256CBC& c;
    // As a destructor it also runs when a provider call throws, so a half-used context does not
    // survive into the next execute.
    ~Fresh() { c.cleanup(); }  // every execute starts from a new context
  } fresh{*this};
  m_provider->initCipher(m_context);
  if (decrypt) {
    m_provider->decryptInit(m_context, "aes-256-cbc", getCipherKey()->getKey(), iv.getIV(), false);
  } else {
    m_provider->encryptInit(m_context, "aes-256-cbc", getCipherKey()->getKey(), iv.getIV(), false);
  }
  std::size_t offset = 0;
  SecretBytes out = startOutput(length, offset);
  // The provider's lengths are capacities on the way in.
  const auto capacity = static_cast<std::uint32_t>(out.size() - offset);
  std::uint32_t produced = capacity;
  std::uint32_t more = 0;
  if (decrypt) {
    m_provider->decryptUpdate(m_context, input, static_cast<std::uint32_t>(length), out.data() + offset, produced);
    // The final call gets only what the update left. If 32 bytes of capacity are used up by 32
    // bytes produced, it is told 0.
    more = capacity - produced;
    m_provider->decryptFinal(m_context, out.data() + offset + produced, more);
  } else {
    const SecretBytes padded = padData(input, length);
    m_provider->encryptUpdate(m_context, padded.data(), static_cast<std::uint32_t>(padded.size()), out.data() + offset,
                              produced);
    more = capacity - produced;
    m_provider->encryptFinal(m_context, out.data() + offset + produced, more);
  }
  std::size_t total = std::size_t(produced) + more;
  if (decrypt) {
    // The padding is removed from the decrypted part alone, so offset is added back only in the
    // resize below.
    total = getFinalUnpaddedLength(out.data() + offset, total);
  }
  // Shrinking through SecretBytes::resize also zeroes the unused end, which after a decrypt
  // includes the padding bytes.
  out.resize(offset + total);
  return out;
}

// --- ARIA-256-CBC ---

CipherARIA256CBC::CipherARIA256CBC(CipherKeyPtr key, CipherModeEnum mode, EncryptionTypeEnum type)
    : BlockIVCipher(std::move(key), mode, type) {
  assertValidKey();
  m_provider = &getVarbenCryptoProvider();
}

// The cipher object is local to each call, so no context has to be cleaned up as in the AES class.
// Padding is not handled in this function: the input goes to doAll unchanged, and produced gives
// the length to keep.
SecretBytes CipherARIA256CBC::execute(const unsigned char* input, std::size_t length) {
  const CipherIV& iv = currentIV();
  std::size_t offset = 0;
  SecretBytes out = startOutput(length, offset);
  std::size_t produced = 0;
  const auto* key = getCipherKey()->getKey();
  const auto* in = reinterpret_cast<const char*>(input);
  auto* target = reinterpret_cast<char*>(out.data() + offset);
  // The IV area is left out, as target already points behind it.
  const std::size_t capacity = out.size() - offset;
  if (getCipherMode() == CIPHER_MODE_DECRYPT) {
    Crypto::Ciphers::CipherARIA256Decrypt c(*m_provider, key, 32, iv.getIV(), 16, true);
    c.doAll(in, length, target, capacity, produced);
  } else {
    Crypto::Ciphers::CipherARIA256Encrypt c(*m_provider, key, 32, iv.getIV(), 16, true);
    c.doAll(in, length, target, capacity, produced);
  }
  out.resize(offset + produced);
  return out;
}

// --- RSA-OAEP-2048 ---

CipherRSAOAEP2048::CipherRSAOAEP2048(const KeyPair* keyPair, CipherModeEnum mode) : StreamCipher(mode) {
  if (keyPair == nullptr) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_KEY());
  }
  m_rsa = std::make_unique<Crypto::CipherRSA>(getVarbenCryptoProvider());
  // A missing half is not reported here: execute fails in the provider.
  if (mode == CIPHER_MODE_ENCRYPT && keyPair->getPublicKey() != nullptr) {
    m_rsa->importPublicKey(Crypto::ReferenceBuffer(keyPair->getPublicKey(), keyPair->getPublicKeyLength()));
  } else if (mode == CIPHER_MODE_DECRYPT && keyPair->getPrivateKey() != nullptr) {
    m_rsa->importPrivateKey(Crypto::ReferenceBuffer(keyPair->getPrivateKey(), keyPair->getPrivateKeyLength()));
  }
}

CipherRSAOAEP2048::~CipherRSAOAEP2048() = default;

// The key size is in bits and the result in bytes: 2048 / 8 = 256.
std::size_t CipherRSAOAEP2048::getEncryptedOutputSize() const { return m_rsa->getKeySize() / 8; }

SecretBytes CipherRSAOAEP2048::execute(const unsigned char* input, std::size_t length) {
  const bool decrypt = getCipherMode() == CIPHER_MODE_DECRYPT;
  // RSA handles one message per call, so the input is bounded: by the key size in bytes when
  // decrypting, by the smaller message limit when encrypting. Empty input is an error here, unlike
  // in the block ciphers.
  if (input == nullptr || length == 0 || length > (decrypt ? getEncryptedOutputSize() : getMaximumInputMessageSize())) {
    raise(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_DATA_ENCRYPTION_DECRYPTION_FAILED_INVALID_INPUT());
  }
  Crypto::DynamicBuffer result;
  if (decrypt) {
    m_rsa->decrypt(Crypto::ReferenceBuffer(input, length), result);
  } else {
    m_rsa->encrypt(Crypto::ReferenceBuffer(input, length), result);
  }
  // The copy must come before the clear, and it takes size_used so that only bytes written by the
  // provider are returned.
  SecretBytes out(result.get(), result.size_used());
  result._clear(true);
  return out;
}

// --- mappings ---

CipherEnum getCipherAlgorithmFromString(const char* name) {
  if (name == nullptr) {
    return CIPHER_UNKNOWN;
  }
  static const struct {
    const char* name;
    CipherEnum cipher;
  } names[] = {
      {"AES-256-CBC", CIPHER_AES256CBC}, {"RSA-OAEP-2048", CIPHER_RSAOAEP2048}, {"ARIA-256-CBC", CIPHER_ARIA256CBC}};
  for (const auto& n : names) {
    // Names of the algorithms are ASCII: read the same under every locale.
    if (BasisClient::strcasecmp(name, n.name) == 0) {
      return n.cipher;
    }
  }
  return CIPHER_UNKNOWN;
}

CipherEnum getCipherAlgorithmFromKeyStoreCode(int keyStoreAlgorithm) {
  return keyStoreAlgorithm == 1 ? CIPHER_RSAOAEP2048 : CIPHER_UNKNOWN;
}

// Reverses the mapping above for RSA only. Both block ciphers give 0, which maps back to
// CIPHER_UNKNOWN, so a round trip loses them.
int getKeyStoreAlgorithmFromCipher(CipherEnum cipher) { return cipher == CIPHER_RSAOAEP2048 ? 1 : 0; }

// Lengths are in bytes: 32 is a 256-bit key and 256 a 2048-bit RSA modulus, not the size of a
// stored key text. An unknown cipher gives 0 and raises nothing, so callers must test for it.
std::size_t getCipherKeyLength(CipherEnum cipher) {
  switch (cipher) {
    case CIPHER_AES256CBC:
    case CIPHER_ARIA256CBC:
      return 32;
    case CIPHER_RSAOAEP2048:
      return 256;
    default:
      return 0;
  }
}

}  // namespace ClientEncryption
}  // namespace VELQOR
