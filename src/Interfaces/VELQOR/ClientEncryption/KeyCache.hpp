// The process-wide cache of client key pairs and column keys by UUID, over the
// one local key store of the process. One recursive lock serialises all of it.
// Key pairs are served from memory, and column keys at all, only to callers
// whose key store password equals the one of the last successful open.
// Key store failures become client errors on the caller's item.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/KeyStore/KeyTypes.hpp"
#include "Interfaces/KeyStore/UUID.hpp"

namespace VELQOR {

class ConnectionItem;
class KeyStore;

namespace ClientEncryption {

struct ClientKeypairInfo {
  CipherEnum m_cipherEnum;
  UUIDPtr m_uuid;
  KeyPairPtr m_keypair;  // PEM texts
};

struct ColumnEncryptionKeyInfo {
  CipherEnum m_cipherEnum;
  CipherKeyPtr m_key;
  UUIDPtr m_uuid;
};

using ClientKeypairInfoPtr = std::shared_ptr<ClientKeypairInfo>;
using ColumnEncryptionKeyInfoPtr = std::shared_ptr<ColumnEncryptionKeyInfo>;

class ClientEncryptionKeyCache {
 public:
  static ClientEncryptionKeyCache& getInstance();

  // Null returns to the key store's default file. Process-wide; another file
  // empties the cache.
  void setKeystoreFilename(const char* name);
  // A null password counts as the empty text.
  VELQOR_Retcode checkKeystorePassword(const char* password, ConnectionItem& item);
  VELQOR_Retcode storeClientKeypairInfo(const UUIDPtr& id, const std::string& name, const KeyPairPtr& keyPair,
                                        CipherEnum cipher, const char* databaseName, const char* password,
                                        ConnectionItem& item);
  ClientKeypairInfoPtr getClientKeypairInfo(const UUIDPtr& id, const char* password, ConnectionItem& item);
  VELQOR_Retcode dropClientKeypairInfo(const UUIDPtr& id, const char* password, ConnectionItem& item);
  // Null on failure; an empty store gives an empty list.
  std::shared_ptr<std::vector<UUIDPtr>> getClientKeyPairIDs(const char* password, ConnectionItem& item);
  void storeColumnEncryptionKeyInfo(const UUIDPtr& id, const CipherKeyPtr& key, CipherEnum cipher,
                                    const char* password);
  ColumnEncryptionKeyInfoPtr getColumnEncryptionKeyInfo(const UUIDPtr& id, const char* password);
  VELQOR_Retcode dropColumnEncryptionKeyInfo(const UUIDPtr& id, const char* password, ConnectionItem& item);
  bool cekExistsInCache(const unsigned char* id);
  bool ckpExistsInCache(const unsigned char* id);
  void clearCacheKeyInfo();

  // The client error of a key store code; VELQOR_OK for 0.
  VELQOR_Retcode defaultKSErrorHandler(int code, ConnectionItem& item, const char* text);

 private:
  ClientEncryptionKeyCache();
  // Opens the store (creating it) and remembers the password; reports a failure.
  VELQOR_Retcode openStore(const char* password, ConnectionItem& item);
  bool passwordMatches(const char* password) const;

  std::recursive_mutex m_lock;
  std::unique_ptr<KeyStore> m_keystore;
  std::map<std::string, ColumnEncryptionKeyInfoPtr> m_columnKeys;
  std::map<std::string, ClientKeypairInfoPtr> m_keypairs;
  SecretBytes m_keystorePassword;
  std::string m_keystoreFilename;  // empty: the default file
};

}  // namespace ClientEncryption
}  // namespace VELQOR
