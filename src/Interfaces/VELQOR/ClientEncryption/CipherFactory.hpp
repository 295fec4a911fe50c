// Ciphers, identifiers and keys for a connection: failures are recorded on
// the given item as client errors and answered with an empty result.
#pragma once

#include <cstddef>
#include <string>

#include "Interfaces/KeyStore/Ciphers.hpp"
#include "Interfaces/KeyStore/UUID.hpp"

namespace VELQOR {

class ConnectionItem;

namespace ClientEncryption {

class CipherFactory {
 public:
  // A column cipher: 1 AES-256-CBC, 3 ARIA-256-CBC; empty for other algorithms.
  static CipherPtr getCipher(const CipherKeyPtr& key, CipherEnum algorithm, CipherModeEnum mode,
                             EncryptionTypeEnum type, ConnectionItem& item);
  // The key-wrapping cipher: 2 RSA-OAEP-2048; empty for other algorithms.
  static CipherPtr getCipher(const KeyPairPtr& keyPair, CipherEnum algorithm, CipherModeEnum mode,
                             ConnectionItem& item);
};

class UUIDGenerator {
 public:
  static UUIDPtr generateUUID(ConnectionItem& item);
};

class KeyGenerator {
 public:
  enum PEMEncodedKeyEnum : int { PEM_NONE = 0, PEM_PRIVATE_KEY = 1, PEM_PUBLIC_KEY = 2 };
  static CipherKeyPtr generateSymmetricKey(CipherEnum algorithm, ConnectionItem& item);
  // The pair as PEM texts.
  static KeyPairPtr generateAsymmetricKeypair(CipherEnum algorithm, ConnectionItem& item);
  // Base64 for the symmetric algorithms; for RSA a three-line PEM text
  // (begin line, one Base64 line, end line). Empty on failure.
  static SecretBytes createEncodedKey(CipherEnum algorithm, const unsigned char* key, std::size_t length,
                                      ConnectionItem& item, PEMEncodedKeyEnum kind);
  // The DER bytes of an RSA key's PEM text; armour lines, line ends, tabs and blanks removed.
  static SecretBytes getRawKeyBytesFromPemEncodedKey(CipherEnum algorithm, const char* text, std::size_t length,
                                                     ConnectionItem& item, PEMEncodedKeyEnum kind);
};

}  // namespace ClientEncryption
}  // namespace VELQOR
