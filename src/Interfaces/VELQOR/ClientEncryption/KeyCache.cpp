/*
 * Keeps client key pairs and column keys in memory for the whole process, in front of a local key
 * store that holds the key pairs; column keys live in memory alone. Both maps are keyed by the
 * canonical text of the UUID and share one mutex, one file name and one remembered password. A
 * successful openStore sets that password, and lookups answer from memory when the caller's
 * password equals it. Otherwise a key pair is read from the store, while a column key counts as
 * absent and the caller has to obtain it another way. Store codes become client errors on the
 * caller's item in defaultKSErrorHandler.
 */
#include "Interfaces/VELQOR/ClientEncryption/KeyCache.hpp"

#include <cstring>

#include "Interfaces/KeyStore/KeyStore.hpp"
#include "Interfaces/KeyStore/ObjectStore.hpp"
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/KeystoreFile.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace {

// Closes the key store on every path once it is open.
struct OpenStore {
  // Borrowed, not owned. Create the object after a successful open; as it is declared after the
  // lock guard, it is destroyed first, so the store is closed while the mutex is still held.
  KeyStore& store;
  ~OpenStore() { store.Close(); }
};

// Makes a null password and an empty one the same thing for opening and for comparing.
const char* orEmpty(const char* password) { return password != nullptr ? password : ""; }

}  // namespace

ClientEncryptionKeyCache::ClientEncryptionKeyCache() : m_keystore(CreateKeyStore()) {}

// The initialisation of a function-local static is thread-safe, so concurrent first calls still
// get one instance.
ClientEncryptionKeyCache& ClientEncryptionKeyCache::getInstance() {
  // Lives until the process ends: connections of any thread may still use it.
  static ClientEncryptionKeyCache* instance = new ClientEncryptionKeyCache();
  return *instance;
}

void useKeystoreFile(const char* name) { ClientEncryptionKeyCache::getInstance().setKeystoreFilename(name); }

void ClientEncryptionKeyCache::setKeystoreFilename(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const std::string next = name != nullptr ? name : "";
  // Setting the same name again keeps the cached keys. A null name compares as the empty name
  // here.
  if (next != m_keystoreFilename) {
    // Keys of one key store are not served to the users of another one that
    // happens to have the same password.
    m_keypairs.clear();
    m_columnKeys.clear();
    // With the remembered password empty, a non-empty one stops matching until openStore has
    // succeeded with it on the newly named store.
    m_keystorePassword = SecretBytes();
    m_keystoreFilename = next;
  }
  (void)m_keystore->SetFilename(name);
}

// Compares with the password of the last successful openStore; the caller holds m_lock.
bool ClientEncryptionKeyCache::passwordMatches(const char* password) const {
  const char* p = orEmpty(password);
  const std::size_t n = std::strlen(p);
  // The sizes are compared first, so memcmp stays inside both buffers: "abc" against a remembered
  // password of 8 bytes fails at 3 != 8. Two empty passwords match without a memcmp call, whose
  // pointer could be null for an empty buffer.
  return n == m_keystorePassword.size() && (n == 0 || std::memcmp(p, m_keystorePassword.data(), n) == 0);
}

// Needs m_lock held. On VELQOR_OK the store is open and the caller must close it, which the
// callers do with OpenStore; on failure there is nothing for them to close.
VELQOR_Retcode ClientEncryptionKeyCache::openStore(const char* password, ConnectionItem& item) {
  const int rc = m_keystore->Open(orEmpty(password), true);
  if (rc != 0) {
    return defaultKSErrorHandler(rc, item, "Opening of the Keystore failed.");
  }
  // Reached only after the store accepted the password, so a rejected one cannot replace the
  // password that guards the cached keys.
  if (!passwordMatches(password)) {
    const char* p = orEmpty(password);
    m_keystorePassword = SecretBytes(p, std::strlen(p));
  }
  return VELQOR_OK;
}

// Tries the password and leaves the remembered one as it was, so a successful check alone does not
// make cached keys available under that password.
VELQOR_Retcode ClientEncryptionKeyCache::checkKeystorePassword(const char* password, ConnectionItem& item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const int rc = m_keystore->Open(orEmpty(password), true);
  if (rc != 0) {
    return defaultKSErrorHandler(rc, item, "Opening of the Keystore failed.");
  }
  m_keystore->Close();
  return VELQOR_OK;
}

VELQOR_Retcode ClientEncryptionKeyCache::storeClientKeypairInfo(const UUIDPtr& id, const std::string& name,
                                                                const KeyPairPtr& keyPair, CipherEnum cipher,
                                                                const char* databaseName, const char* password,
                                                                ConnectionItem& item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (openStore(password, item) != VELQOR_OK) return VELQOR_NOT_OK;
  OpenStore open{*m_keystore};
  const std::string idText = id->getCanonicalString();
  m_keypairs.emplace(idText, std::make_shared<ClientKeypairInfo>(ClientKeypairInfo{cipher, id, keyPair}));
  // The pair carries PEM text but the store takes raw key bytes; getClientKeypairInfo does the
  // reverse conversion. Both halves are converted before StoreKey, so a failed conversion writes
  // nothing to the store.
  const SecretBytes publicKey = KeyGenerator::getRawKeyBytesFromPemEncodedKey(
      cipher, keyPair->getPublicKey(), keyPair->getPublicKeyLength(), item, KeyGenerator::PEM_PUBLIC_KEY);
  if (publicKey.empty()) {
    item.m_error.setRuntimeError(item, ERR_KEY_STORE_STORE_FAILED, idText.c_str());
    return VELQOR_NOT_OK;
  }
  const SecretBytes privateKey = KeyGenerator::getRawKeyBytesFromPemEncodedKey(
      cipher, keyPair->getPrivateKey(), keyPair->getPrivateKeyLength(), item, KeyGenerator::PEM_PRIVATE_KEY);
  if (privateKey.empty()) {
    item.m_error.setRuntimeError(item, ERR_KEY_STORE_STORE_FAILED, idText.c_str());
    return VELQOR_NOT_OK;
  }
  const int rc = m_keystore->StoreKey(id->getBinaryRepresentation(), name.c_str(),
                                      databaseName != nullptr ? databaseName : "", KeyStore::KeyTypeKeyPair,
                                      static_cast<KeyStore::KeyAlgorithm>(getKeyStoreAlgorithmFromCipher(cipher)),
                                      privateKey.data(), privateKey.size(), publicKey.data(), publicKey.size());
  if (rc == 0) return VELQOR_OK;
  // Handled here because defaultKSErrorHandler has no case for this code and would report it as
  // unexpected.
  if (rc == KeyStoreCode::Exists) {
    item.m_error.setRuntimeError(item, ERR_KEY_STORE_KEY_EXISTS, idText.c_str());
    return VELQOR_NOT_OK;
  }
  const std::string text = "Storing of key with UUID '" + idText + "' in the key store failed.";
  (void)defaultKSErrorHandler(rc, item, text.c_str());
  return VELQOR_NOT_OK;
}

// Returns the key pair from memory or loads it from the store and caches it. Null means that it
// could not be delivered.
ClientKeypairInfoPtr ClientEncryptionKeyCache::getClientKeypairInfo(const UUIDPtr& id, const char* password,
                                                                    ConnectionItem& item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  const std::string idText = id->getCanonicalString();
  // A cached pair is handed out directly only under the remembered password. With any other
  // password the store has to accept it first, even when the pair is already in memory.
  if (passwordMatches(password)) {
    if (auto it = m_keypairs.find(idText); it != m_keypairs.end()) return it->second;
  }
  // When memory runs out, unwinding closes the store if it was open, and the handler then turns
  // the exception into a client error and a null result.
  try {
    if (openStore(password, item) != VELQOR_OK) return nullptr;
    OpenStore open{*m_keystore};
    std::shared_ptr<KeyStore::Key> key;
    if (const int rc = m_keystore->GetKey(id->getBinaryRepresentation(), key); rc != 0) {
      const std::string text = "Failed to retrive a key with UUID '" + idText + "' from the keystore.";
      (void)defaultKSErrorHandler(rc, item, text.c_str());
      return nullptr;
    }
    const CipherEnum cipher = getCipherAlgorithmFromKeyStoreCode(key->m_algorithm);
    const SecretBytes publicText = KeyGenerator::createEncodedKey(
        cipher, key->m_publicValue.data(), key->m_publicValue.size(), item, KeyGenerator::PEM_PUBLIC_KEY);
    const SecretBytes privateText = KeyGenerator::createEncodedKey(
        cipher, key->m_privateValue.data(), key->m_privateValue.size(), item, KeyGenerator::PEM_PRIVATE_KEY);
    if (publicText.empty() || privateText.empty()) return nullptr;
    auto pair = std::make_shared<RSAKeyPair>(reinterpret_cast<const char*>(publicText.data()), publicText.size(),
                                             reinterpret_cast<const char*>(privateText.data()), privateText.size());
    auto record = std::make_shared<ClientKeypairInfo>(ClientKeypairInfo{cipher, id, pair});
    // emplace does not overwrite: if the id was cached already, for instance when the call came
    // with a different password, the existing record is returned and the new one is discarded.
    return m_keypairs.emplace(idText, record).first->second;
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
    return nullptr;
  }
}

VELQOR_Retcode ClientEncryptionKeyCache::dropClientKeypairInfo(const UUIDPtr& id, const char* password,
                                                               ConnectionItem& item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (openStore(password, item) != VELQOR_OK) return VELQOR_NOT_OK;
  OpenStore open{*m_keystore};
  const std::string idText = id->getCanonicalString();
  m_keypairs.erase(idText);
  const int rc = m_keystore->RemoveKey(id->getBinaryRepresentation());
  // A key pair that is not in the store counts as dropped, so repeating the call succeeds.
  if (rc == 0 || rc == KeyStoreCode::NotFound) return VELQOR_OK;
  const std::string text = "Removal of key with UUID '" + idText + "' from the key store failed.";
  (void)defaultKSErrorHandler(rc, item, text.c_str());
  return VELQOR_NOT_OK;
}

// Lists the ids found in the store, not those in memory. An empty vector means that the search
// succeeded without a hit; null means that it failed.
std::shared_ptr<std::vector<UUIDPtr>> ClientEncryptionKeyCache::getClientKeyPairIDs(const char* password,
                                                                                    ConnectionItem& item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  try {
    if (openStore(password, item) != VELQOR_OK) return nullptr;
    OpenStore open{*m_keystore};
    std::vector<KeyStore::KeyID> ids;
    if (m_keystore->FindKeys(ids, nullptr, nullptr) != 0) return nullptr;
    auto out = std::make_shared<std::vector<UUIDPtr>>();
    for (const auto& id : ids) out->push_back(std::make_shared<UUID>(id));
    return out;
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
    return nullptr;
  }
}

// Under a password other than the remembered one the key is silently not cached. For an id that is
// already present the first entry stays.
void ClientEncryptionKeyCache::storeColumnEncryptionKeyInfo(const UUIDPtr& id, const CipherKeyPtr& key,
                                                            CipherEnum cipher, const char* password) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!passwordMatches(password)) return;
  m_columnKeys.emplace(id->getCanonicalString(),
                       std::make_shared<ColumnEncryptionKeyInfo>(ColumnEncryptionKeyInfo{cipher, key, id}));
}

// Null covers both a password mismatch and an unknown id; no error is recorded for either.
ColumnEncryptionKeyInfoPtr ClientEncryptionKeyCache::getColumnEncryptionKeyInfo(const UUIDPtr& id,
                                                                                const char* password) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (!passwordMatches(password)) return nullptr;
  auto it = m_columnKeys.find(id->getCanonicalString());
  return it != m_columnKeys.end() ? it->second : nullptr;
}

VELQOR_Retcode ClientEncryptionKeyCache::dropColumnEncryptionKeyInfo(const UUIDPtr& id, const char* password,
                                                                     ConnectionItem& item) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Only the cached entry is removed, yet the store is opened first: that proves the password, and
  // a rejected one leaves the entry in place. An id that is not cached still gives VELQOR_OK.
  if (openStore(password, item) != VELQOR_OK) return VELQOR_NOT_OK;
  OpenStore open{*m_keystore};
  m_columnKeys.erase(id->getCanonicalString());
  return VELQOR_OK;
}

// Looks in memory only and asks for no password, so true does not mean that
// getColumnEncryptionKeyInfo will return the key. The pointer must refer to a complete binary
// UUID.
bool ClientEncryptionKeyCache::cekExistsInCache(const unsigned char* id) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_columnKeys.count(UUID(id).getCanonicalString()) != 0;
}

bool ClientEncryptionKeyCache::ckpExistsInCache(const unsigned char* id) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_keypairs.count(UUID(id).getCanonicalString()) != 0;
}

// Keeps the file name and the remembered password, unlike a change of file in setKeystoreFilename.
// Key pairs can be loaded from the store again; column keys have to be supplied anew.
void ClientEncryptionKeyCache::clearCacheKeyInfo() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_keypairs.clear();
  m_columnKeys.clear();
}

// Records one client error for a store code and returns VELQOR_NOT_OK; code 0 leaves the item
// untouched.
VELQOR_Retcode ClientEncryptionKeyCache::defaultKSErrorHandler(int code, ConnectionItem& item, const char* text) {
  if (code == 0) return VELQOR_OK;
  const char* t = text != nullptr ? text : "";
  // Codes of the object store and of the key store share this switch, so their values must stay
  // distinct; equal case labels would not compile.
  switch (code) {
    case ObjectStoreCode::NotFound:
    case KeyStoreCode::NotFound:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_KEY_NOT_FOUND, t);
      break;
    case ObjectStoreCode::ReadFailed:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_READ_FAILED, t);
      break;
    case ObjectStoreCode::WriteFailed:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_WRITE_FAILED, t);
      break;
    case ObjectStoreCode::OpenFailed:
    case KeyStoreCode::OpenFailed: {
      // The system's message goes in front of the caller's text, with an empty string when there
      // is none.
      const char* system = m_keystore->GetSystemErrorMessage();
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_OPEN_FAILED, system != nullptr ? system : "", t);
      break;
    }
    case ObjectStoreCode::Corrupt:
    case ObjectStoreCode::HmacMismatch:
    case KeyStoreCode::Malformed:
    case KeyStoreCode::AttributeMissing:
      // Several codes end in this error, so the number is passed along to tell them apart.
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_CORRUPT, code, t);
      break;
    case ObjectStoreCode::WrongPassword:
    case ObjectStoreCode::NotProtected:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_WRONG_PASSWORD, t);
      break;
    case ObjectStoreCode::PasswordRequired:
    case KeyStoreCode::PasswordRequired:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_PASSWORD_REQUIRED, t);
      break;
    case ObjectStoreCode::NoProvider:
      item.m_error.setRuntimeError(item, ERR_CRYPTO_PROVIDER_LOAD_FAILED);
      break;
    case ObjectStoreCode::UnknownVersion:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_UNKNOWN_VERSION, t);
      break;
    case ObjectStoreCode::WeakPassword:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_WEAK_PASSWORD, t);
      break;
    case ObjectStoreCode::NotOwner:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_NOT_OWNER, t);
      break;
    // Codes without a case of their own keep their number in the error.
    default:
      item.m_error.setRuntimeError(item, ERR_KEY_STORE_UNEXPECTED, code, t);
      break;
  }
  return VELQOR_NOT_OK;
}

}  // namespace ClientEncryption
}  // namespace VELQOR
