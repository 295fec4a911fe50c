/*
 * Generates, imports and exports RSA keys and uses them to encrypt, decrypt, sign and verify
 * through objects made by the library's factory. Each operation builds its context from the loaded
 * key on first use and keeps it for later calls. Loading or generating a key drops the old keys
 * together with these contexts, so no context stays tied to a replaced key. Failures go to helpers
 * that do not return, so a local object must be released before they are called.
 */
#include "Crypto/VarbenCrypto/Ciphers/VarbenCryptoAsymmetricCipher.hpp"

#include "Crypto/Shared/Common/Buffer.hpp"
#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/VarbenCrypto/Provider/VarbenCryptoProvider.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoLib.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace Crypto {
namespace Ciphers {
namespace VarbenCrypto {

namespace {

constexpr std::size_t RSA_BLOCK_ROOM = 512;  // one block of a 4096-bit key
// As an int this code is negative, so verify has to test for it before it treats negative codes as
// errors.
constexpr int SIGNATURE_MISMATCH = static_cast<int>(0xa0100202);

[[noreturn]] void runtimeError(char const* text) {
  mion::runtime_error e(__FILE__, __LINE__, text);
  mion::tThrow(e);
}

[[noreturn]] void factoryError(int rc, char const* method) {
  Provider::VarbenCryptoProvider::handleAKLFactoryError(rc, method, __FILE__, __LINE__);
}

// Takes the pointer by reference and clears it, so a second release does nothing and the null
// tests elsewhere see that the object is gone.
void releaseObject(AKLObject*& object) {
  if (object != nullptr) object->ops->release(object);
  object = nullptr;
}

}  // namespace

// The factory is not released by cleanup, so it must stay valid for as long as keys or contexts
// are made through it.
AsymmetricCipher::AsymmetricCipher(AKLCryptFactory* factory) : Ciphers::AsymmetricCipher(RSA), m_Factory(factory) {}

AsymmetricCipher::~AsymmetricCipher() { cleanup(); }

// The contexts must go with the keys: the operations build a context only when theirs is null, and
// would otherwise go on with the old key. The remembered hash types can stay, as they count only
// while a context exists.
void AsymmetricCipher::cleanup() {
  releaseObject(m_PrivateKey);
  releaseObject(m_PublicKey);
  releaseObject(m_Encryption);
  releaseObject(m_Decryption);
  releaseObject(m_Signature);
  releaseObject(m_Verification);
}

int AsymmetricCipher::getAKLKeyEncodedFormat(Provider::RsaKeyEncodeFormat format) {
  switch (static_cast<int>(format)) {
    case 1:
      return ZYR_KEY_PEM_PKCS1;
    case 2:
      return ZYR_KEY_PEM;
    case 3:
      return ZYR_KEY_DER;
    default:
      return -1;
  }
}

char const* AsymmetricCipher::getAKLHashAlgorithm(int hashType) {
  char const* name = Provider::VarbenCryptoLib::hashName(hashType);
  if (name == nullptr) runtimeError("Unsupported hash algorithm");
  return name;
}

void AsymmetricCipher::generateKeyPair(std::size_t bits) {
  // The old keys are dropped first, so they are lost even when generation fails, unlike in the
  // imports.
  cleanup();
  AKLObject* param = nullptr;
  int rc = m_Factory->createAlgParamKeyPairRSA(m_Factory, bits, &param);
  if (rc < 0 || param == nullptr) factoryError(rc, "AKLCryptFactory_createAlgParamKeyPairRSA");
  rc = m_Factory->createKeyPair(m_Factory, param, &m_PrivateKey, &m_PublicKey);
  // Released before the result is tested, because factoryError does not return.
  releaseObject(param);
  if (rc < 0) factoryError(rc, "AKLCryptFactory_createKeyPair");
}

void AsymmetricCipher::importPublicKey(Buffer const& key) {
  AKLObject* made = nullptr;
  int const rc = m_Factory->importPublicKey(m_Factory, key.get(), key.size_used(), &made);
  if (rc < 0 || made == nullptr) factoryError(rc, "AKLCryptFactory_importPublicKey");
  // The old state goes only after the library has accepted the new key, so a refused import
  // changes nothing. On success a loaded private key is dropped too; a pair comes from
  // generateKeyPair.
  cleanup();
  m_PublicKey = made;
}

void AsymmetricCipher::importPrivateKey(Buffer const& key) {
  AKLObject* made = nullptr;
  int const rc = m_Factory->importPrivateKey(m_Factory, key.get(), key.size_used(), &made);
  if (rc < 0 || made == nullptr) factoryError(rc, "AKLCryptFactory_importPrivateKey");
  cleanup();
  m_PrivateKey = made;
}

void AsymmetricCipher::exportKey(AKLObject* key, Provider::RsaKeyEncodeFormat format, DynamicBuffer& out,
                                 char const* method) {
  // The number from getKeySize serves as the room in bytes, so 2048 gives a buffer of 2048 bytes.
  // The same variable is passed to the export by address and then read as the length used.
  std::size_t size = getKeySize();
  out._resize(size, false, false);
  int const rc = key->ops->exportToBlob(key, getAKLKeyEncodedFormat(format), out.get_nc(), &size);
  if (rc < 0) factoryError(rc, method);
  out.size_used(size);
  // A zero at the end lets the text be read as a C string; it counts in the size.
  unsigned char const zero = 0;
  out.append(&zero, 1);
}

void AsymmetricCipher::exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) {
  if (m_PublicKey == nullptr) runtimeError("No public key loaded");
  exportKey(m_PublicKey, format, out, "AKLPublicKey_exportToBlob");
}

void AsymmetricCipher::exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) {
  // exportKey uses the key without a test, so a missing one has to be stopped here.
  if (m_PrivateKey == nullptr) runtimeError("No private key loaded");
  exportKey(m_PrivateKey, format, out, "AKLPrivateKey_exportToBlob");
}

std::size_t AsymmetricCipher::getKeySize() {
  // Either half will do, as both keys of an RSA pair share one modulus; without a key the result
  // is 0.
  AKLObject* key = m_PublicKey != nullptr ? m_PublicKey : m_PrivateKey;
  std::size_t bits = 0;
  if (key != nullptr && key->ops->getKeySize(key, &bits) < 0) return 0;
  return bits;
}

// Builds an OAEP context in three steps: parameter object, context, then init with the key. The
// flag selects the kind of context and the error texts.
void AsymmetricCipher::makeOaepContext(AKLObject*& context, AKLObject* key, bool encrypting) {
  if (key == nullptr) runtimeError(encrypting ? "No public key loaded" : "No private key loaded");
  AKLObject* param = nullptr;
  int rc = m_Factory->createAlgParamEncryptionByParams(m_Factory, "RSA", "PKCS_EME_OAEP", &param);
  if (rc < 0 || param == nullptr) factoryError(rc, "AKLCryptFactory_createAlgParamEncryptionByParams");
  AKLObject* made = nullptr;
  rc = encrypting ? m_Factory->createEncryptionCtx(m_Factory, param, &made)
                  : m_Factory->createDecryptionCtx(m_Factory, param, &made);
  releaseObject(param);
  if (rc < 0 || made == nullptr)
    factoryError(rc, encrypting ? "AKLCryptFactory_createEncryptionCtx" : "AKLCryptFactory_createDecryptionCtx");
  rc = made->ops->init(made, key);
  if (rc < 0) {
    // Only the local pointer holds the new context here, so it would leak if the error were raised
    // first.
    releaseObject(made);
    factoryError(rc, encrypting ? "AKLEncryptionCtx_init" : "AKLDecryptionCtx_init");
  }
  // Set only after init has succeeded; after a failure the member is still null and the next call
  // tries again.
  context = made;
}

void AsymmetricCipher::encrypt(Buffer const& in, DynamicBuffer& out) {
  if (m_Encryption == nullptr) makeOaepContext(m_Encryption, m_PublicKey, true);
  out._resize(RSA_BLOCK_ROOM, false, false);
  // Goes in as the room and comes back as the length used: a 2048-bit key yields 256 of the 512
  // bytes. The input is not split, so it must fit into one RSA block.
  std::size_t length = RSA_BLOCK_ROOM;
  int const rc = m_Encryption->ops->encrypt(m_Encryption, in.get(), in.size_used(), out.get_nc(), &length);
  if (rc < 0) factoryError(rc, "AKLEncryptionCtx_encrypt");
  out.size_used(length);
}

void AsymmetricCipher::decrypt(Buffer const& in, DynamicBuffer& out) {
  if (m_Decryption == nullptr) makeOaepContext(m_Decryption, m_PrivateKey, false);
  out._resize(RSA_BLOCK_ROOM, false, false);
  // The plain text is shorter than the RSA block it came from, so room for one block is enough.
  std::size_t length = RSA_BLOCK_ROOM;
  int const rc = m_Decryption->ops->decrypt(m_Decryption, in.get(), in.size_used(), out.get_nc(), &length);
  if (rc < 0) factoryError(rc, "AKLDecryptionCtx_decrypt");
  out.size_used(length);
}

void AsymmetricCipher::makeSignatureContext(AKLObject*& context, AKLObject* key, int hashType, bool signing) {
  if (key == nullptr) runtimeError(signing ? "No private key loaded" : "No public key loaded");
  // Looked up before any library object exists, so an unsupported hash throws with nothing to
  // release.
  char const* hash = getAKLHashAlgorithm(hashType);
  AKLObject* param = nullptr;
  int rc = m_Factory->createAlgParamSignatureByParams(m_Factory, "RSA", hash, "PKCS_BT_01", &param);
  if (rc < 0 || param == nullptr) factoryError(rc, "AKLCryptFactory_createAlgParamSignatureByParams");
  AKLObject* made = nullptr;
  rc = signing ? m_Factory->createSignatureCtx(m_Factory, param, &made)
               : m_Factory->createVerificationCtx(m_Factory, param, &made);
  releaseObject(param);
  if (rc < 0 || made == nullptr)
    factoryError(rc, signing ? "AKLCryptFactory_createSignatureCtx" : "AKLCryptFactory_createVerificationCtx");
  rc = made->ops->init(made, key);
  if (rc < 0) {
    releaseObject(made);
    factoryError(rc, signing ? "AKLSignatureCtx_init" : "AKLVerificationCtx_init");
  }
  context = made;
}

void AsymmetricCipher::sign(Provider::HashType hash, Buffer const& data, DynamicBuffer& signature) {
  int const type = static_cast<int>(hash);
  // The hash is fixed when the context is made, so another hash needs a new context, while
  // repeated calls with the same one reuse it.
  if (m_Signature != nullptr && m_SignHashType != type) releaseObject(m_Signature);
  if (m_Signature == nullptr) {
    makeSignatureContext(m_Signature, m_PrivateKey, type, true);
    // Recorded only once the context exists; if making it throws, the old value does no harm
    // because the context is null.
    m_SignHashType = type;
  }
  signature._resize(RSA_BLOCK_ROOM, false, false);
  std::size_t length = RSA_BLOCK_ROOM;
  int const rc = m_Signature->ops->sign(m_Signature, 0, data.get(), data.size_used(), signature.get_nc(), &length);
  if (rc < 0) factoryError(rc, "AKLSignatureCtx_sign");
  signature.size_used(length);
}

bool AsymmetricCipher::verify(Provider::HashType hash, Buffer const& data, Buffer const& signature) {
  int const type = static_cast<int>(hash);
  // Signing and verifying keep separate contexts and hash types, so alternating between them does
  // not force a rebuild.
  if (m_Verification != nullptr && m_VerifyHashType != type) releaseObject(m_Verification);
  if (m_Verification == nullptr) {
    makeSignatureContext(m_Verification, m_PublicKey, type, false);
    m_VerifyHashType = type;
  }
  int const rc = m_Verification->ops->verify(m_Verification, 0, data.get(), data.size_used(), signature.get(),
                                             signature.size_used());
  if (rc == 0) return true;
  // A signature that does not match is an ordinary false; the remaining negative codes mean the
  // check itself failed and are raised as errors.
  if (rc == SIGNATURE_MISMATCH || rc > 0) return false;
  factoryError(rc, "AKLVerificationCtx_verify");
}

}  // namespace VarbenCrypto
}  // namespace Ciphers
}  // namespace Crypto
