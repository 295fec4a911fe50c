/*
 * Turns key pairs into flat attribute lists and back, and keeps each list as one object of an
 * ObjectStore under the key's UUID text. StoreKey builds a list with writeAttribute and hands it
 * to AddObject; GetKey fetches the bytes and lets Key::Load take them apart through
 * parseAttributes. The searches walk the objects with FindNextObject and let checkKey compare
 * names. Open has to succeed first, since it picks the store and the path and sets m_open, which
 * the key operations test.
 */
#include "Interfaces/KeyStore/KeyStore.hpp"

#include <fnmatch.h>
#include <strings.h>

#include <cstdint>
#include <cstring>

#include "Interfaces/KeyStore/ObjectStore.hpp"

namespace VELQOR {

using namespace KeyStoreCode;

namespace {

// An attribute list may hold 63 attributes; a 64th makes parseAttributes return Malformed.
constexpr unsigned MaxAttributes = 63;
constexpr std::size_t MaxEnumText = 127;

// Appends n as four bytes, lowest first, whatever the byte order of the machine: 300 becomes 2C 01
// 00 00.
void putLength(std::vector<unsigned char>& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(n >> (8 * i)));
}

// Appends name length, name, value length and value, and moves used behind them. Type with the
// value KeyPair takes 4 + 4 + 4 + 7 = 19 bytes. The buffer is larger than its content, so used,
// not out.size(), is the length of the list.
void writeAttribute(ClientEncryption::SecretBytes& out, std::size_t& used, const char* name, const void* value,
                    std::size_t length) {
  std::vector<unsigned char> head;
  const std::size_t nameLength = std::strlen(name);
  putLength(head, static_cast<std::uint32_t>(nameLength));
  head.insert(head.end(), name, name + nameLength);
  putLength(head, static_cast<std::uint32_t>(length));
  // The extra 4 bytes keep room for the end mark, which StoreKey writes without growing the buffer
  // again.
  const std::size_t needed = used + head.size() + length + 4;
  if (out.size() < needed) {
    std::size_t size = out.size() == 0 ? 4096 : out.size();
    while (size < needed) size *= 2;
    out.resize(size);
  }
  std::memcpy(out.data() + used, head.data(), head.size());
  used += head.size();
  if (length != 0) std::memcpy(out.data() + used, value, length);
  used += length;
}

std::uint32_t readLength(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// A view into the parsed buffer, without a copy or a terminating zero; it is valid while that
// buffer lives unchanged.
struct Attribute {
  const unsigned char* name;
  std::size_t nameLength;
  const unsigned char* value;
  std::size_t valueLength;
};

// Splits an attribute list; Malformed when cut short or too long.
int parseAttributes(const unsigned char* data, std::size_t length, std::vector<Attribute>& out) {
  std::size_t at = 0;
  for (;;) {
    // at stays at or below length, so the subtraction cannot wrap.
    if (length - at < 4) return Malformed;
    const std::uint32_t nameLength = readLength(data + at);
    at += 4;
    // A name length of zero is the end mark; bytes behind it are ignored.
    if (nameLength == 0) return OK;
    if (out.size() == MaxAttributes) return Malformed;
    // The sum is made in size_t, so on a 64-bit platform a name length near the 32-bit limit
    // cannot wrap and slip through. The 4 covers the value length read next.
    if (length - at < std::size_t(nameLength) + 4) return Malformed;
    Attribute a{data + at, nameLength, nullptr, 0};
    at += nameLength;
    const std::uint32_t valueLength = readLength(data + at);
    at += 4;
    if (length - at < valueLength) return Malformed;
    a.value = data + at;
    a.valueLength = valueLength;
    at += valueLength;
    out.push_back(a);
  }
}

// Attribute names compare without regard to case, and among duplicates the first one counts.
const Attribute* findAttribute(const std::vector<Attribute>& list, const char* name) {
  const std::size_t n = std::strlen(name);
  for (const Attribute& a : list) {
    if (a.nameLength == n && ::strncasecmp(reinterpret_cast<const char*>(a.name), name, n) == 0) return &a;
  }
  return nullptr;
}

std::string text(const Attribute& a) { return std::string(reinterpret_cast<const char*>(a.value), a.valueLength); }

// A null pattern matches even when the attribute is absent, while a given pattern, even *, needs
// the attribute to be there. Case counts: HR* matches HRPROD but not hrprod.
bool matches(const std::vector<Attribute>& list, const char* attribute, const char* pattern) {
  if (pattern == nullptr) return true;
  const Attribute* a = findAttribute(list, attribute);
  return a != nullptr && ::fnmatch(pattern, text(*a).c_str(), 0) == 0;
}

}  // namespace

const char* KeyStore::getKeyTypeString(int type) {
  return type == 0 ? "Unspecified" : type == 1 ? "KeyPair" : "Unknown";
}

const char* KeyStore::getKeyAlgorithmString(int algorithm) {
  return algorithm == 0 ? "Unspecified" : algorithm == 1 ? "RSA-OAEP-2048" : "Unknown";
}

// Keeps id and its text in step; assigning id directly would leave GetIDString with the old text.
void KeyStore::Key::SetID(const KeyID& newId) {
  id = newId;
  StUtils::UUIDToString(m_idText, sizeof m_idText, id.data(), unsigned(id.size()));
}

// Parses into a local first, so a null or unreadable text leaves the key as it was.
bool KeyStore::Key::SetID(const char* textId) {
  KeyID parsed{};
  if (textId == nullptr || !StUtils::StringToUUID(parsed.data(), 16, textId, unsigned(std::strlen(textId)))) {
    return false;
  }
  SetID(parsed);
  return true;
}

void KeyStore::Key::SetPrivateValue(const unsigned char* bytes, std::size_t length) {
  m_privateValue = bytes != nullptr ? ClientEncryption::SecretBytes(bytes, length) : ClientEncryption::SecretBytes();
}

void KeyStore::Key::SetPublicValue(const unsigned char* bytes, std::size_t length) {
  m_publicValue = bytes != nullptr ? ClientEncryption::SecretBytes(bytes, length) : ClientEncryption::SecretBytes();
}

// Copies what it needs, so the caller may wipe data afterwards. Name, DatabaseName and PublicValue
// are optional; without Type, Algorithm or Value the result is AttributeMissing, with the names
// already taken over by then.
int KeyStore::Key::Load(const unsigned char* data, std::size_t length) {
  std::vector<Attribute> list;
  if (const int rc = parseAttributes(data, length, list); rc != OK) return rc;
  if (const Attribute* a = findAttribute(list, "Name")) m_name = text(*a);
  if (const Attribute* a = findAttribute(list, "DatabaseName")) m_databaseName = text(*a);
  const Attribute* type = findAttribute(list, "Type");
  const Attribute* algorithm = findAttribute(list, "Algorithm");
  const Attribute* value = findAttribute(list, "Value");
  if (type == nullptr || algorithm == nullptr || value == nullptr) return AttributeMissing;
  if (type->valueLength > MaxEnumText || algorithm->valueLength > MaxEnumText) return TextTooLong;
  // An unknown text is no error: it becomes Unspecified, which StoreKey would refuse. These values
  // compare with case, unlike the attribute names.
  m_type = text(*type) == "KeyPair" ? KeyTypeKeyPair : KeyTypeUnspecified;
  m_algorithm = text(*algorithm) == "RSA-OAEP-2048" ? KeyAlgorithmRSAOAEP2048 : KeyAlgorithmUnspecified;
  m_privateValue = ClientEncryption::SecretBytes(value->value, value->valueLength);
  if (const Attribute* a = findAttribute(list, "PublicValue")) {
    m_publicValue = ClientEncryption::SecretBytes(a->value, a->valueLength);
  }
  return OK;
}

KeyStoreImpl::KeyStoreImpl() = default;

KeyStoreImpl::~KeyStoreImpl() { Close(); }

std::unique_ptr<KeyStore> CreateKeyStore() { return std::make_unique<KeyStoreImpl>(); }

// Drops a store made by Open and uses the given one, which must outlive its use here. After null,
// the next Open makes its own store again.
void KeyStoreImpl::SetObjectStore(ObjectStore* store) {
  m_ownedStore.reset();
  m_store = store;
}

// m_hasFilename tells null from an empty name: null selects the default path in Open, an empty
// string is passed on as the path.
bool KeyStoreImpl::SetFilename(const char* name) {
  m_hasFilename = name != nullptr;
  m_filename = name != nullptr ? name : "";
  return true;
}

// Creating needs a non-empty password, whereas opening passes even null on and leaves the decision
// to the object store.
int KeyStoreImpl::Open(const char* password, bool create) {
  if (m_open) return AlreadyOpen;
  if (create && (password == nullptr || *password == '\0')) return PasswordRequired;
  if (m_store == nullptr) {
    m_ownedStore = CreateObjectStore();
    m_store = m_ownedStore.get();
  }
  std::string path;
  if (m_hasFilename) {
    path = m_filename;
  } else {
    if (!m_store->BuildPathToDataDir(path, create)) return OpenFailed;
    path += "/";
    path += DefaultFileName;
  }
  const int rc = m_store->Open(path.c_str(), password, create);
  if (rc == OK) {
    m_open = true;
    return OK;
  }
  return rc == ObjectStoreCode::OpenFailed ? OpenFailed : rc;
}

// m_store stays set, so a later Open reuses it and GetSystemErrorMessage still has a source.
void KeyStoreImpl::Close() {
  if (m_open && m_store != nullptr) m_store->Close();
  m_open = false;
}

int KeyStoreImpl::StoreKey(const KeyID& id, const char* name, const char* databaseName, KeyType type,
                           KeyAlgorithm algorithm, const unsigned char* privateValue, std::size_t privateLength,
                           const unsigned char* publicValue, std::size_t publicLength) {
  if (!m_open) return NotOpen;
  if (type == KeyTypeUnspecified || algorithm == KeyAlgorithmUnspecified || privateValue == nullptr ||
      privateLength == 0) {
    return InvalidArgument;
  }
  char idText[37];
  StUtils::UUIDToString(idText, sizeof idText, id.data(), unsigned(id.size()));
  unsigned existing = 0;
  // With a null buffer getObject reports just the size, so this tests for the name without reading
  // the key. It yields this layer's Exists code; AddObject tests again under its own lock.
  if (m_store->getObject(idText, nullptr, &existing) == ObjectStoreCode::OK) return Exists;
  ClientEncryption::SecretBytes list;
  std::size_t used = 0;
  if (name != nullptr && *name != '\0') writeAttribute(list, used, "Name", name, std::strlen(name));
  if (databaseName != nullptr && *databaseName != '\0') {
    writeAttribute(list, used, "DatabaseName", databaseName, std::strlen(databaseName));
  }
  const char* typeText = type == KeyTypeKeyPair ? "KeyPair" : "Unknown";
  const char* algorithmText = algorithm == KeyAlgorithmRSAOAEP2048 ? "RSA-OAEP-2048" : "Unknown";
  writeAttribute(list, used, "Type", typeText, std::strlen(typeText));
  writeAttribute(list, used, "Algorithm", algorithmText, std::strlen(algorithmText));
  writeAttribute(list, used, "Value", privateValue, privateLength);
  if (publicValue != nullptr && publicLength != 0) {
    writeAttribute(list, used, "PublicValue", publicValue, publicLength);
  }
  // Four zero bytes read as a name length of zero and end the list.
  std::memset(list.data() + used, 0, 4);
  used += 4;
  return m_store->AddObject(idText, list.data(), unsigned(used), 1, 0);
}

// Empty values go as null, so a key without a private value ends in InvalidArgument and one
// without a public value is stored without that attribute.
int KeyStoreImpl::StoreKey(const KeyID& id, const Key& key) {
  return StoreKey(id, key.m_name.c_str(), key.m_databaseName.c_str(), key.m_type, key.m_algorithm,
                  key.m_privateValue.empty() ? nullptr : key.m_privateValue.data(), key.m_privateValue.size(),
                  key.m_publicValue.empty() ? nullptr : key.m_publicValue.data(), key.m_publicValue.size());
}

int KeyStoreImpl::RemoveKey(const KeyID& id) {
  if (!m_open) return NotOpen;
  char idText[37];
  StUtils::UUIDToString(idText, sizeof idText, id.data(), unsigned(id.size()));
  const int rc = m_store->RemoveObject(idText);
  return rc == ObjectStoreCode::NotFound ? NotFound : rc;
}

bool KeyStoreImpl::KeyExists(const KeyID& id) {
  if (!m_open) return false;
  char idText[37];
  StUtils::UUIDToString(idText, sizeof idText, id.data(), unsigned(id.size()));
  return m_store->ObjectExists(idText);
}

// Without patterns an object passes unread. Otherwise one that cannot be read or parsed counts as
// no match.
bool KeyStoreImpl::checkKey(int entry, const char* namePattern, const char* databasePattern) {
  if (namePattern == nullptr && databasePattern == nullptr) return true;
  std::vector<unsigned char> data;
  if (m_store->getObject(entry, data) != ObjectStoreCode::OK) return false;
  std::vector<Attribute> list;
  if (parseAttributes(data.data(), data.size(), list) != OK) return false;
  // list points into data, so the comparison has to finish before the wipe.
  const bool match = matches(list, "Name", namePattern) && matches(list, "DatabaseName", databasePattern);
  ClientEncryption::wipe(data);
  return match;
}

int KeyStoreImpl::FindKey(KeyID& id, const char* namePattern, const char* databasePattern) {
  if (!m_open) return NotOpen;
  for (int n = m_store->FindNextObject(-1, 0, 0); n >= 0; n = m_store->FindNextObject(n, 0, 0)) {
    if (!checkKey(n, namePattern, databasePattern)) continue;
    char name[37];
    unsigned length = sizeof name;
    if (m_store->getObjectName(n, name, &length) != ObjectStoreCode::OK) continue;
    if (StUtils::StringToUUID(id.data(), 16, name, length)) return OK;
  }
  return NotFound;
}

// count is the capacity on entry and the number found on return. With ids null the object names
// are not tested for being key ids, so the count can exceed what a second call fills in.
int KeyStoreImpl::FindKeys(KeyID* ids, unsigned* count, const char* namePattern, const char* databasePattern) {
  if (!m_open) return NotOpen;
  if (count == nullptr) return InvalidArgument;
  unsigned found = 0;
  for (int n = m_store->FindNextObject(-1, 0, 0); n >= 0; n = m_store->FindNextObject(n, 0, 0)) {
    if (!checkKey(n, namePattern, databasePattern)) continue;
    if (ids == nullptr) {
      ++found;
      continue;
    }
    // A full array ends the search with OK; further matches are not reported.
    if (found >= *count) break;
    char name[37];
    unsigned length = sizeof name;
    // Objects whose name is not a key id are not keys.
    if (m_store->getObjectName(n, name, &length) == ObjectStoreCode::OK &&
        StUtils::StringToUUID(ids[found].data(), 16, name, length)) {
      ++found;
    }
  }
  *count = found;
  return OK;
}

// Counts, then fills. If three objects match and one has no UUID name, the first call gives 3, the
// second 2, and the vector is cut to 2.
int KeyStoreImpl::FindKeys(std::vector<KeyID>& ids, const char* namePattern, const char* databasePattern) {
  unsigned count = 0;
  if (const int rc = FindKeys(nullptr, &count, namePattern, databasePattern); rc != OK) return rc;
  ids.assign(count, KeyID{});
  if (count == 0) return OK;
  const int rc = FindKeys(ids.data(), &count, namePattern, databasePattern);
  ids.resize(count);
  return rc;
}

int KeyStoreImpl::GetKey(const KeyID& id, std::shared_ptr<Key>& key) {
  if (!m_open) return NotOpen;
  char idText[37];
  StUtils::UUIDToString(idText, sizeof idText, id.data(), unsigned(id.size()));
  std::vector<unsigned char> data;
  const int rc = m_store->getObject(idText, data);
  if (rc != ObjectStoreCode::OK) {
    return rc == ObjectStoreCode::NotFound ? NotFound : rc;
  }
  // key is replaced before Load, so when Load fails it points to a partly filled key; the return
  // code decides whether to use it.
  key = std::make_shared<Key>(id);
  const int loaded = key->Load(data.data(), data.size());
  ClientEncryption::wipe(data);
  return loaded;
}

const char* KeyStoreImpl::GetSystemErrorMessage() {
  return m_store == nullptr ? nullptr : m_store->GetSystemErrorMessage();
}

}  // namespace VELQOR
