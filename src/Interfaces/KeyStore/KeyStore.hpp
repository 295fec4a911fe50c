// The local key store: the client's key pairs, one object per key in the
// user's object store file, filed under the key's lower-case UUID text and
// serialised as a key attribute list. Results are the codes below, or the
// object store's codes passed through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/KeyStore/KeyTypes.hpp"
#include "Interfaces/KeyStore/UUID.hpp"

namespace VELQOR {

class ObjectStore;

namespace KeyStoreCode {
enum : int {
  OK = 0,
  InvalidArgument = 2000,
  TextTooLong = 2001,
  NotOpen = 2002,
  NotFound = 2003,
  Exists = 2004,
  Malformed = 2005,
  AttributeMissing = 2006,
  OpenFailed = 2007,
  AlreadyOpen = 2008,
  PasswordRequired = 2009,
};
}

class KeyStore {
 public:
  using KeyID = ClientEncryption::KeyID;
  enum KeyType : int { KeyTypeUnspecified = 0, KeyTypeKeyPair = 1 };
  enum KeyAlgorithm : int { KeyAlgorithmUnspecified = 0, KeyAlgorithmRSAOAEP2048 = 1 };
  static const char* getKeyTypeString(int type);
  static const char* getKeyAlgorithmString(int algorithm);

  // One stored key.
  class Key {
   public:
    Key() = default;
    explicit Key(const KeyID& id) { SetID(id); }
    // Parses a key attribute list.
    int Load(const unsigned char* data, std::size_t length);
    [[nodiscard]] const char* GetIDString() const noexcept { return m_idText[0] != '\0' ? m_idText : nullptr; }
    void SetID(const KeyID& id);
    bool SetID(const char* text);
    void SetName(const char* name) { m_name = name != nullptr ? name : ""; }
    void SetDatabaseName(const char* name) { m_databaseName = name != nullptr ? name : ""; }
    void SetType(KeyType type) { m_type = type; }
    void SetAlgorithm(KeyAlgorithm algorithm) { m_algorithm = algorithm; }
    void SetPrivateValue(const unsigned char* bytes, std::size_t length);
    void SetPublicValue(const unsigned char* bytes, std::size_t length);

    KeyID id{};
    char m_idText[37] = {};
    std::string m_name;
    std::string m_databaseName;
    KeyType m_type = KeyTypeUnspecified;
    KeyAlgorithm m_algorithm = KeyAlgorithmUnspecified;
    ClientEncryption::SecretBytes m_privateValue;
    ClientEncryption::SecretBytes m_publicValue;
  };

  virtual ~KeyStore() = default;
  virtual int Open(const char* password, bool create) = 0;
  virtual void Close() = 0;
  virtual int StoreKey(const KeyID& id, const char* name, const char* databaseName, KeyType type,
                       KeyAlgorithm algorithm, const unsigned char* privateValue, std::size_t privateLength,
                       const unsigned char* publicValue, std::size_t publicLength) = 0;
  virtual int StoreKey(const KeyID& id, const Key& key) = 0;
  virtual int RemoveKey(const KeyID& id) = 0;
  virtual bool KeyExists(const KeyID& id) = 0;
  // The first key matching both shell patterns (null matches all).
  virtual int FindKey(KeyID& id, const char* namePattern, const char* databasePattern) = 0;
  // Every match; ids null counts them.
  virtual int FindKeys(KeyID* ids, unsigned* count, const char* namePattern, const char* databasePattern) = 0;
  virtual int FindKeys(std::vector<KeyID>& ids, const char* namePattern, const char* databasePattern) = 0;
  virtual int GetKey(const KeyID& id, std::shared_ptr<Key>& key) = 0;
  // The file; null returns to the default in the user's key store directory.
  virtual bool SetFilename(const char* name) = 0;
  virtual const char* GetSystemErrorMessage() = 0;
};

class KeyStoreImpl : public KeyStore {
 public:
  static constexpr const char* DefaultFileName = "qdxkeystore.dat";
  KeyStoreImpl();
  ~KeyStoreImpl() override;
  int Open(const char* password, bool create) override;
  void Close() override;
  int StoreKey(const KeyID& id, const char* name, const char* databaseName, KeyType type, KeyAlgorithm algorithm,
               const unsigned char* privateValue, std::size_t privateLength, const unsigned char* publicValue,
               std::size_t publicLength) override;
  int StoreKey(const KeyID& id, const Key& key) override;
  int RemoveKey(const KeyID& id) override;
  bool KeyExists(const KeyID& id) override;
  int FindKey(KeyID& id, const char* namePattern, const char* databasePattern) override;
  int FindKeys(KeyID* ids, unsigned* count, const char* namePattern, const char* databasePattern) override;
  int FindKeys(std::vector<KeyID>& ids, const char* namePattern, const char* databasePattern) override;
  int GetKey(const KeyID& id, std::shared_ptr<Key>& key) override;
  bool SetFilename(const char* name) override;
  const char* GetSystemErrorMessage() override;
  // Replaces the object store; the new one is not owned.
  void SetObjectStore(ObjectStore* store);

 private:
  bool checkKey(int entry, const char* namePattern, const char* databasePattern);
  ObjectStore* m_store = nullptr;
  std::unique_ptr<ObjectStore> m_ownedStore;
  bool m_open = false;
  std::string m_filename;
  bool m_hasFilename = false;
};

std::unique_ptr<KeyStore> CreateKeyStore();

}  // namespace VELQOR
