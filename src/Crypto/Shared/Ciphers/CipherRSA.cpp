/*
 * Passes RSA work on to the cipher object made by the provider and numbers the failures by
 * operation. Apart from getKeySize, the forwarding methods run inside wrapped; the lookup through
 * cipherOf happens in there too, so a missing cipher is reported in the same way. validateKeyPair
 * builds on these methods with two objects of its own and tests a pair by a round trip.
 */
#include "Crypto/Shared/Ciphers/CipherRSA.hpp"

#include <cstring>

#include "Crypto/Shared/Common/DynamicBuffer.hpp"
#include "Crypto/Shared/Common/Exception.hpp"
#include "Crypto/Shared/Common/ReferenceBuffer.hpp"
#include "Crypto/Shared/Provider/Provider.hpp"

namespace Crypto {

namespace {

// Each operation has its own number, so a handler can tell from it which step failed.
constexpr int EncryptFailed = 301141;
constexpr int DecryptFailed = 301142;
constexpr int GenerateFailed = 301170;
constexpr int ExportPublicFailed = 301171;
constexpr int ExportPrivateFailed = 301172;
constexpr int ImportPublicFailed = 301173;
constexpr int ImportPrivateFailed = 301174;
constexpr int ValidationFailed = 301175;
constexpr int SignFailed = 301202;
constexpr int VerifyFailed = 301203;

// Runs the back-end call; its failure comes back as the wrapper's exception with the cause behind it.
template <class Call>
auto wrapped(char const* message, int number, Call&& call) -> decltype(call()) {
  try {
    // Returns whatever the call returns, which lets one template serve the void operations and
    // verify. Exceptions not derived from mion::exception pass through untouched.
    return call();
  } catch (mion::exception const& cause) {
    RsaEncryptionException e(message, __FILE__, __LINE__, number);
    e << cause;
    // The cause has been attached to the new exception, so the caught one counts as dealt with.
    cause.mark_processed();
    mion::tThrow(e);
  }
}

Ciphers::AsymmetricCipher& cipherOf(mion::auto_ptr<Ciphers::AsymmetricCipher> const& owner) {
  // The number is 301170 whichever operation asked. Inside wrapped this exception becomes the
  // cause behind the operation's own number, while getKeySize lets it out directly.
  if (!owner) {
    RsaEncryptionException e("The RSA cipher is not available.", __FILE__, __LINE__, GenerateFailed);
    mion::tThrow(e);
  }
  return *owner;
}

}  // namespace

// An empty result is not refused here but at first use, in cipherOf.
CipherRSA::CipherRSA(Provider::Provider& provider) : m_Cipher(provider.createRsaCipher()) {}

void CipherRSA::generateKeyPair(std::size_t bits) {
  wrapped("The generation of the keypair failed.", GenerateFailed, [&] { cipherOf(m_Cipher).generateKeyPair(bits); });
}

void CipherRSA::importPublicKey(Buffer const& pem) {
  wrapped("Importing the RSA public key failed.", ImportPublicFailed, [&] { cipherOf(m_Cipher).importPublicKey(pem); });
}

void CipherRSA::importPrivateKey(Buffer const& pem) {
  wrapped("Importing the RSA private key failed.", ImportPrivateFailed,
          [&] { cipherOf(m_Cipher).importPrivateKey(pem); });
}

void CipherRSA::exportPublicKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) {
  wrapped("Exporting the RSA public key failed.", ExportPublicFailed,
          [&] { cipherOf(m_Cipher).exportPublicKey(format, out); });
}

void CipherRSA::exportPrivateKey(Provider::RsaKeyEncodeFormat format, DynamicBuffer& out) {
  wrapped("Exporting the RSA private key failed.", ExportPrivateFailed,
          [&] { cipherOf(m_Cipher).exportPrivateKey(format, out); });
}

std::size_t CipherRSA::getKeySize() { return cipherOf(m_Cipher).getKeySize(); }

void CipherRSA::encrypt(Buffer const& in, DynamicBuffer& out) {
  wrapped("The RSA Encryption failed.", EncryptFailed, [&] { cipherOf(m_Cipher).encrypt(in, out); });
}

void CipherRSA::decrypt(Buffer const& in, DynamicBuffer& out) {
  wrapped("The RSA Decryption failed.", DecryptFailed, [&] { cipherOf(m_Cipher).decrypt(in, out); });
}

void CipherRSA::sign(Provider::HashType hash, Buffer const& data, DynamicBuffer& signature) {
  wrapped("The RSA signing failed.", SignFailed, [&] { cipherOf(m_Cipher).sign(hash, data, signature); });
}

// A false from the back-end is returned as it is; only an exception turns into 301203.
bool CipherRSA::verify(Provider::HashType hash, Buffer const& data, Buffer const& signature) {
  return wrapped("The RSA signature verification failed.", VerifyFailed,
                 [&] { return cipherOf(m_Cipher).verify(hash, data, signature); });
}

void CipherRSA::validateKeyPair(Provider::Provider& provider, Buffer const& publicKey, Buffer const& privateKey) {
  static char const testText[] = "The quick brown fox jumps over the lazy dog.";
  static_assert(sizeof(testText) - 1 == 44);
  // Two objects, so that the decryption works from the given private key and takes nothing from
  // the encrypting side.
  CipherRSA encryptor(provider);
  CipherRSA decryptor(provider);
  // The imports and the encryption stay outside the try block, so their failures keep their own
  // numbers, 301173, 301174 and 301141, and are not reported as a mismatch.
  encryptor.importPublicKey(publicKey);
  decryptor.importPrivateKey(privateKey);
  DynamicBuffer encrypted;
  encryptor.encrypt(ReferenceBuffer(testText), encrypted);
  DynamicBuffer decrypted;
  bool valid = false;
  try {
    decryptor.decrypt(encrypted, decrypted);
    // The length is compared first, so memcmp reads 44 bytes only if decrypted holds that many.
    valid = decrypted.size_used() == sizeof(testText) - 1 &&
            std::memcmp(decrypted.get(), testText, sizeof(testText) - 1) == 0;
  } catch (mion::exception const& e) {
    // The wrapped decryption failure: reported as the mismatch it shows.
    e.mark_processed();
  }
  // Reached both after a failed decryption and after one that gave a different text; either way
  // the caller sees 301175.
  if (!valid) {
    RsaEncryptionException e("The validation of the RSA keypair failed.", __FILE__, __LINE__, ValidationFailed);
    mion::tThrow(e);
  }
}

}  // namespace Crypto
