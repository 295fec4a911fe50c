// The local key store over its object store: key records, attribute lists,
// id texts and name patterns.
#include "Interfaces/KeyStore/KeyStore.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/KeyStore/ObjectStore.hpp"
#include "common/TempDirectory.hpp"

namespace {

using namespace VELQOR;
using namespace VELQOR::KeyStoreCode;

constexpr const char* kPassword = "Secret123";
// Both arrays come from string literals, so sizeof counts the closing NUL: kPrivate is stored as
// 18 bytes, kPublic as 17. The round trip below compares with the same sizeof values.
const unsigned char kPrivate[] = "private-key-bytes";
const unsigned char kPublic[] = "public-key-bytes";

// Byte i is seed * 16 + i, so seed 1 gives 0x10 to 0x1f and seed 3 gives 0x30 to 0x3f. Seeds 0 to
// 15 give ids that share no byte; 16 would wrap round to the id of seed 0.
KeyStore::KeyID idOf(unsigned char seed) {
  KeyStore::KeyID id{};
  for (int i = 0; i < 16; ++i) id[i] = static_cast<unsigned char>(seed * 16 + i);
  return id;
}

// Builds the stored form of an attribute list by hand, so tests can also make invalid ones. Names
// and values each follow a 4-byte length, low byte first: {"Value", "v"} becomes 05 00 00 00, the
// five letters, 01 00 00 00 and the letter v, 14 bytes in all.
std::vector<unsigned char> attributes(const std::vector<std::pair<std::string, std::string>>& list, bool terminated) {
  std::vector<unsigned char> out;
  auto put = [&](std::uint32_t n) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(n >> (8 * i)));
  };
  for (const auto& [name, value] : list) {
    put(std::uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    put(std::uint32_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
  }
  // A name length of zero ends the list. Leaving it out gives a list that Key::Load refuses as
  // Malformed.
  if (terminated) put(0);
  return out;
}

class KeyStoreTest : public ::testing::Test {
 protected:
  // Only the file name is set here. Each test opens the store itself, because whether the file
  // exists yet is part of what is tested.
  void SetUp() override { store_.SetFilename(path_.c_str()); }
  void TearDown() override { store_.Close(); }
  int storeKey(unsigned char seed, const char* name, const char* database = nullptr) {
    return store_.StoreKey(idOf(seed), name, database, KeyStore::KeyTypeKeyPair, KeyStore::KeyAlgorithmRSAOAEP2048,
                           kPrivate, sizeof kPrivate, kPublic, sizeof kPublic);
  }

  // The order of these members matters: path_ is built from temp_, and store_ comes last so that
  // it is destroyed before the directory its file lies in.
  test_support::TempDirectory temp_{"qesa-keystore"};
  std::string path_ = temp_.file("keys.dat");
  KeyStoreImpl store_;
};

TEST_F(KeyStoreTest, OpenNeedsAPasswordToCreate) {
  EXPECT_EQ(store_.Open(nullptr, true), PasswordRequired);
  EXPECT_EQ(store_.Open("", true), PasswordRequired);
  EXPECT_EQ(::access(path_.c_str(), F_OK), -1);
  // Without the create flag a missing file is reported before a missing password, so the same null
  // password gives a different code than two lines above.
  EXPECT_EQ(store_.Open(nullptr, false), OpenFailed);
  EXPECT_EQ(store_.Open("weak", true), ObjectStoreCode::WeakPassword);
  ASSERT_EQ(store_.Open(kPassword, true), OK);
  EXPECT_EQ(store_.Open(kPassword, true), AlreadyOpen);
  store_.Close();
  EXPECT_EQ(store_.Open("Other1234", false), ObjectStoreCode::WrongPassword);
}

TEST_F(KeyStoreTest, KeysRoundTripUnderTheirLowerCaseIdText) {
  EXPECT_EQ(storeKey(1, "pair"), NotOpen);
  ASSERT_EQ(store_.Open(kPassword, true), OK);
  ASSERT_EQ(storeKey(1, "pair", "DB1"), OK);
  // The id alone decides about duplicates; the different name does not help.
  EXPECT_EQ(storeKey(1, "again"), Exists);
  EXPECT_EQ(store_.StoreKey(idOf(2), "x", nullptr, KeyStore::KeyTypeUnspecified, KeyStore::KeyAlgorithmRSAOAEP2048,
                            kPrivate, sizeof kPrivate, nullptr, 0),
            InvalidArgument);
  EXPECT_EQ(store_.StoreKey(idOf(2), "x", nullptr, KeyStore::KeyTypeKeyPair, KeyStore::KeyAlgorithmRSAOAEP2048,
                            kPrivate, 0, nullptr, 0),
            InvalidArgument);
  EXPECT_TRUE(store_.KeyExists(idOf(1)));
  std::shared_ptr<KeyStore::Key> key;
  ASSERT_EQ(store_.GetKey(idOf(1), key), OK);
  // The id text is the 16 bytes in order as lower-case hex, with dashes after bytes 4, 6, 8 and
  // 10.
  EXPECT_STREQ(key->GetIDString(), "10111213-1415-1617-1819-1a1b1c1d1e1f");
  EXPECT_EQ(key->m_name, "pair");
  EXPECT_EQ(key->m_databaseName, "DB1");
  EXPECT_EQ(key->m_type, KeyStore::KeyTypeKeyPair);
  EXPECT_EQ(key->m_algorithm, KeyStore::KeyAlgorithmRSAOAEP2048);
  ASSERT_EQ(key->m_privateValue.size(), sizeof kPrivate);
  EXPECT_EQ(std::memcmp(key->m_privateValue.data(), kPrivate, sizeof kPrivate), 0);
  ASSERT_EQ(key->m_publicValue.size(), sizeof kPublic);
  EXPECT_EQ(store_.RemoveKey(idOf(1)), OK);
  EXPECT_EQ(store_.RemoveKey(idOf(1)), NotFound);
  EXPECT_EQ(store_.GetKey(idOf(1), key), NotFound);

  // A file written with upper-case names is still found.
  store_.Close();
  // The record goes in through the object store directly, since StoreKey would write the id in
  // lower case. The key store has to be closed around this and opened again to read the changed
  // file.
  ObjectStoreImpl raw;
  ASSERT_EQ(raw.Open(path_.c_str(), kPassword, false), ObjectStoreCode::OK);
  // Name and the public value are left out on purpose: both are optional, and GetKey must return
  // them empty even though key still holds the values of the earlier lookup's object.
  const auto list = attributes({{"Type", "KeyPair"}, {"Algorithm", "RSA-OAEP-2048"}, {"Value", "v"}}, true);
  ASSERT_EQ(raw.AddObject("30313233-3435-3637-3839-3A3B3C3D3E3F", list.data(), unsigned(list.size()), 1, 0),
            ObjectStoreCode::OK);
  raw.Close();
  ASSERT_EQ(store_.Open(kPassword, false), OK);
  ASSERT_EQ(store_.GetKey(idOf(3), key), OK);
  EXPECT_TRUE(key->m_name.empty());
  EXPECT_TRUE(key->m_publicValue.empty());
}

TEST_F(KeyStoreTest, AttributeListsThatDoNotLoad) {
  struct Case {
    std::vector<unsigned char> data;
    int expected;
    KeyStore::KeyType type;
  };
  // In order: a complete list; attribute names in other letter case with an unknown type text,
  // which loads as unspecified; no terminator; no Value; and a type text of 128 characters, which
  // is over the limit.
  const Case cases[] = {
      {attributes({{"Type", "KeyPair"}, {"Algorithm", "RSA-OAEP-2048"}, {"Value", "v"}}, true), OK,
       KeyStore::KeyTypeKeyPair},
      {attributes({{"type", "Other"}, {"ALGORITHM", "RSA-OAEP-2048"}, {"Value", "v"}}, true), OK,
       KeyStore::KeyTypeUnspecified},
      {attributes({{"Type", "KeyPair"}, {"Algorithm", "RSA-OAEP-2048"}, {"Value", "v"}}, false), Malformed,
       KeyStore::KeyTypeUnspecified},
      {attributes({{"Type", "KeyPair"}, {"Algorithm", "RSA-OAEP-2048"}}, true), AttributeMissing,
       KeyStore::KeyTypeUnspecified},
      {attributes({{"Type", std::string(128, 'K')}, {"Algorithm", "x"}, {"Value", "v"}}, true), TextTooLong,
       KeyStore::KeyTypeUnspecified},
  };
  for (const Case& c : cases) {
    KeyStore::Key key;
    EXPECT_EQ(key.Load(c.data.data(), c.data.size()), c.expected);
    if (c.expected == OK) {
      EXPECT_EQ(key.m_type, c.type);
    }
  }
  // 64 attributes are too many, even with the terminator behind them.
  std::vector<std::pair<std::string, std::string>> many(64, {"Extra", "x"});
  const auto tooMany = attributes(many, true);
  KeyStore::Key key;
  EXPECT_EQ(key.Load(tooMany.data(), tooMany.size()), Malformed);
  // Every cut of a valid list is refused, never read past its end.
  const auto whole = attributes({{"Name", "n"}, {"Type", "KeyPair"}, {"Algorithm", "a"}, {"Value", "v"}}, true);
  // The loop starts at an empty list and ends one byte short of the whole, so it also cuts inside
  // the final four zero bytes. Each cut gets a vector of its own length, which puts a read past
  // the end outside the vector.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
    KeyStore::Key k;
    EXPECT_EQ(k.Load(cut.data(), cut.size()), Malformed) << n;
  }
  EXPECT_FALSE(key.SetID("not-a-uuid"));
  EXPECT_TRUE(key.SetID("00010203-0405-0607-0809-0A0B0C0D0E0F"));
  EXPECT_STREQ(key.GetIDString(), "00010203-0405-0607-0809-0a0b0c0d0e0f");
}

TEST_F(KeyStoreTest, NamePatternsSelectKeys) {
  ASSERT_EQ(store_.Open(kPassword, true), OK);
  ASSERT_EQ(storeKey(1, "alpha", "DB1"), OK);
  ASSERT_EQ(storeKey(2, "alpine", "DB2"), OK);
  ASSERT_EQ(storeKey(3, "beta", "DB1"), OK);
  // A key without a name is counted when no pattern is given, but not by "*", which needs a name
  // to match.
  ASSERT_EQ(storeKey(4, nullptr), OK);  // no name
  // An object that is not a key id is never a key.
  store_.Close();
  {
    ObjectStoreImpl raw;
    ASSERT_EQ(raw.Open(path_.c_str(), kPassword, false), ObjectStoreCode::OK);
    const auto list = attributes({{"Name", "alpha2"}, {"Type", "KeyPair"}, {"Algorithm", "x"}, {"Value", "v"}}, true);
    ASSERT_EQ(raw.AddObject("not-a-key", list.data(), unsigned(list.size()), 1, 0), ObjectStoreCode::OK);
  }
  ASSERT_EQ(store_.Open(kPassword, false), OK);
  struct Case {
    const char* name;
    const char* database;
    unsigned count;
  };
  // Counting includes "not-a-key", so no pattern gives 5 for four keys. "*" gives 4, losing the
  // unnamed key, and "alp*" gives 3: alpha, alpine and alpha2. With DB1 only alpha is left, as
  // alpine is in DB2 and alpha2 has no database. No match is still OK with a count of 0.
  const Case cases[] = {{nullptr, nullptr, 5}, {"*", nullptr, 4},    {"alp*", nullptr, 3},
                        {"alp*", "DB1", 1},    {"beta", nullptr, 1}, {"gamma", nullptr, 0}};
  for (const Case& c : cases) {
    unsigned count = 0;
    // A null id array asks for the count alone. The count can be higher than the number of ids the
    // vector form returns, because it includes objects whose names are not ids.
    ASSERT_EQ(store_.FindKeys(nullptr, &count, c.name, c.database), OK);
    EXPECT_EQ(count, c.count) << (c.name ? c.name : "null") << " / " << (c.database ? c.database : "null");
  }
  std::vector<KeyStore::KeyID> ids;
  ASSERT_EQ(store_.FindKeys(ids, "alp*", nullptr), OK);
  ASSERT_EQ(ids.size(), 2u);  // "not-a-key" matched but is skipped
  EXPECT_EQ(ids[0], idOf(1));
  EXPECT_EQ(ids[1], idOf(2));
  KeyStore::KeyID found{};
  ASSERT_EQ(store_.FindKey(found, "be*", nullptr), OK);
  EXPECT_EQ(found, idOf(3));
  // The pattern matches the foreign object's Name, but its object name cannot be turned into an
  // id, so there is no key to return.
  EXPECT_EQ(store_.FindKey(found, "alpha2", nullptr), NotFound);
  EXPECT_EQ(store_.FindKeys(nullptr, nullptr, nullptr, nullptr), InvalidArgument);
}

}  // namespace
