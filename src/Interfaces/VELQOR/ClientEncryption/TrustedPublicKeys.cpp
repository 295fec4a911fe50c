/*
 * Decides whether a public key named by the server may be used, by comparing SHA-256 fingerprints.
 * The constructor loads the fingerprints from the connect property; check() decodes the PEM text,
 * looks in that list and then, through heldLocally(), among the key pairs of the process-wide key
 * cache. A match comes back as a key rebuilt from the decoded bytes. Otherwise the result has no
 * key, and notVouchedFor() turns it into the refusal text.
 */
#include "Interfaces/VELQOR/ClientEncryption/TrustedPublicKeys.hpp"

#include <algorithm>

#include "Crypto/Shared/Primitive/SHA256.hpp"
#include "Interfaces/KeyStore/UUID.hpp"
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyCache.hpp"
#include "Interfaces/VELQOR/Connection/ConnectPropertyKeys.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace {

constexpr const char* TrustedKeysProperty = "CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS";

SecretBytes derOf(const char* pem, std::size_t length, ConnectionItem& item) {
  return KeyGenerator::getRawKeyBytesFromPemEncodedKey(CIPHER_RSAOAEP2048, pem, length, item,
                                                       KeyGenerator::PEM_PUBLIC_KEY);
}

}  // namespace

std::string publicKeyFingerprint(const unsigned char* der, std::size_t length) {
  Crypto::Primitive::SHA256 sha;
  sha.initialize();
  sha.update(der, length);
  unsigned char digest[Crypto::Primitive::SHA256::DIGEST_LENGTH];
  sha.final(digest, sizeof digest);
  // Two hex digits for each digest byte and one terminating null: 32 bytes need 65 characters.
  char text[2 * sizeof digest + 1];
  (void)StUtils::BinaryToHex(text, sizeof text, digest, sizeof digest);
  return text;
}

TrustedPublicKeys::TrustedPublicKeys(Connection& connection, ConnectionItem& item)
    : m_connection(connection), m_item(item) {
  // Checked at connect: a value that is no list of fingerprints never gets here.
  if (const char* listed = connection.getConnectProperties().getProperty(TrustedKeysProperty, nullptr)) {
    (void)readFingerprints(listed, &m_listed);
  }
}

TrustedPublicKeys::Check TrustedPublicKeys::check(const char* pem, std::size_t length) {
  Check result;
  const SecretBytes der = derOf(pem, length, m_item);
  if (der.empty()) return result;
  result.fingerprint = publicKeyFingerprint(der.data(), der.size());
  const bool listed = std::find(m_listed.begin(), m_listed.end(), result.fingerprint) != m_listed.end();
  if (!listed && !heldLocally(result.fingerprint)) return result;
  const SecretBytes text =
      KeyGenerator::createEncodedKey(CIPHER_RSAOAEP2048, der.data(), der.size(), m_item, KeyGenerator::PEM_PUBLIC_KEY);
  // If the encoding fails, the key stays null although the fingerprint is set, so callers have to
  // test the key and not the fingerprint.
  if (!text.empty()) {
    result.key = std::make_shared<RSAKeyPair>(reinterpret_cast<const char*>(text.data()), text.size());
  }
  return result;
}

bool TrustedPublicKeys::heldLocally(const std::string& fingerprint) {
  if (!m_localRead) {
    // Set before the read, so the key store is asked once per object, even if that attempt fails.
    // A refused password then leaves the local list empty for the object's lifetime, and key pairs
    // stored later are not noticed.
    m_localRead = true;
    ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
    const char* password = m_connection.m_keystorePassword.buffer();
    if (const auto ids = cache.getClientKeyPairIDs(password, m_item)) {
      for (const UUIDPtr& id : *ids) {
        const ClientKeypairInfoPtr info = cache.getClientKeypairInfo(id, password, m_item);
        // A pair that cannot be loaded is passed over, so the others can still match.
        if (!info || !info->m_keypair) continue;
        const SecretBytes der = derOf(info->m_keypair->getPublicKey(), info->m_keypair->getPublicKeyLength(), m_item);
        if (!der.empty()) m_local.push_back(publicKeyFingerprint(der.data(), der.size()));
      }
    }
  }
  return std::find(m_local.begin(), m_local.end(), fingerprint) != m_local.end();
}

std::string TrustedPublicKeys::notVouchedFor(const std::string& pairName, const Check& check) {
  const std::string quoted = quoteIdentifier(pairName, '"');
  if (check.fingerprint.empty()) return "the public key the server gave for key pair " + quoted + " cannot be read";
  return "the public key the server gave for key pair " + quoted + " (SHA-256 fingerprint " + check.fingerprint +
         ") is not vouched for: hold that key pair in the local key store, or check the fingerprint with the key "
         "pair's owner and list it in the connect property " +
         TrustedKeysProperty;
}

}  // namespace ClientEncryption
}  // namespace VELQOR
