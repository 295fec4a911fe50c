// Which public keys may receive a column key. The server names the public key
// of a key pair, and a key of its own making would hand it the column key, so
// a key copy goes only to a key the application vouched for: one of a key
// pair in the local key store, or one whose SHA-256 fingerprint (over the DER
// bytes of the public key, as `openssl pkey -pubin -outform DER | sha256sum`
// gives it) the connect property CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Interfaces/KeyStore/KeyTypes.hpp"

namespace VELQOR {

class Connection;
class ConnectionItem;

namespace ClientEncryption {

// 64 lower-case hex digits.
std::string publicKeyFingerprint(const unsigned char* der, std::size_t length);

class TrustedPublicKeys {
 public:
  // The key store is read only when a key is not listed in the connect property.
  TrustedPublicKeys(Connection& connection, ConnectionItem& item);

  struct Check {
    // Made from the very bytes that were fingerprinted; null unless vouched for.
    KeyPairPtr key;
    // Empty when the text holds no public key.
    std::string fingerprint;
  };
  Check check(const char* pem, std::size_t length);

  // Why a key copy for the named key pair's key is refused, and how to vouch for it.
  static std::string notVouchedFor(const std::string& pairName, const Check& check);

 private:
  bool heldLocally(const std::string& fingerprint);

  Connection& m_connection;
  ConnectionItem& m_item;
  std::vector<std::string> m_listed;
  std::vector<std::string> m_local;
  bool m_localRead = false;
};

}  // namespace ClientEncryption
}  // namespace VELQOR
