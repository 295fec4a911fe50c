// Client-side column encryption end to end through the call interface: a key
// pair and a column key made on the client, a table with encrypted columns
// filled through a prepared statement, the server's database holding only
// cipher text, the values read back in plain, an equality search on a
// deterministic column, a client without the key pair refused, and grants
// of a column key only to public keys the application vouched for.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Crypto/VarbenCrypto/VarbenCryptoTestSupport.hpp"
#include "Interfaces/VELQOR/ClientEncryption/TrustedPublicKeys.hpp"
#include "Interfaces/kintar/impl/KintarTestSession.hpp"
#include "Interfaces/kintar/include/kintar.h"
#include "common/TempDirectory.hpp"
#include "common/TestServer.hpp"

namespace {

using qesa::test::TestServer;

constexpr const char* kKeystorePassword = "Keystore1pw";

using qesa::test::errorText;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TextParameter {
  explicit TextParameter(const char* text) { set(text); }
  void set(const char* text) {
    isNull = text == nullptr ? 1 : 0;
    value = text != nullptr ? text : "";
    length = std::int64_t(value.size());
  }
  kintar_bind_data binding() {
    kintar_bind_data data;
    std::memset(&data, 0, sizeof data);
    data.direction = KINTAR_PARAM_IN;
    data.value.buffer = value.data();
    data.value.buffer_size = value.size();
    data.value.length = &length;
    data.value.type = A_STRING;
    data.value.is_null = &isNull;
    return data;
  }
  std::string value;
  std::int64_t length = 0;
  std::int32_t isNull = 0;
};

class ClientSideEncryptionTest : public ::testing::Test {
 protected:
  static TestServer::Options serverOptions(const std::string& db) {
    TestServer::Options o;
    o.databaseFile = db;
    o.extraArguments = {"--cse-version", "3"};
    return o;
  }
  void SetUp() override {
    ASSERT_EQ(kintar_init(nullptr), 1);
    owner = connect(dir_ + "/owner.dat");
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override {
    if (owner != nullptr) kintar_free_connection(owner);
    kintar_fini();
  }
  kintar_connection* connect(const std::string& keystore, const std::string& extra = "") {
    kintar_connection* c = kintar_new_connection();
    const std::string text = "SERVERNODE=127.0.0.1:" + std::to_string(server.port()) +
                             ";UID=TESTUSER;PWD=Test1234;CLIENTSIDE_ENCRYPTION_KEYSTORE_PASSWORD=" + kKeystorePassword +
                             ";CLIENTSIDE_ENCRYPTION_KEYSTORE_FILENAME=" + keystore + extra;
    EXPECT_EQ(kintar_connect(c, text.c_str()), 1) << errorText(c);
    return c;
  }
  static bool run(kintar_connection* c, const char* sql) {
    kintar_stmt* statement = kintar_execute_direct(c, sql);
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(c);
    if (statement == nullptr) return false;
    kintar_free_stmt(statement);
    return true;
  }
  static std::string column(kintar_connection* c, kintar_stmt* statement, std::size_t index) {
    kintar_data_value value;
    std::memset(&value, 0, sizeof value);
    EXPECT_EQ(kintar_get_column(statement, index, &value), 1) << errorText(c);
    if (value.is_null != nullptr && *value.is_null != 0) return "NULL";
    if (value.type == A_VAL32) return std::to_string(*static_cast<int32_t*>(value.buffer));
    if (value.type == A_VAL64) return std::to_string(*static_cast<int64_t*>(value.buffer));
    return std::string(static_cast<const char*>(value.buffer), std::size_t(*value.length));
  }
  // Rows of a query as "a|b|c" lines.
  static std::vector<std::string> rows(kintar_connection* c, kintar_stmt* statement) {
    std::vector<std::string> out;
    const int columns = kintar_num_cols(statement);
    while (kintar_fetch_next(statement) == 1) {
      std::string line;
      for (int i = 0; i < columns; ++i) line += (i != 0 ? "|" : "") + column(c, statement, std::size_t(i));
      out.push_back(line);
    }
    return out;
  }

  test_support::TempDirectory temp_{"qesa-cse"};
  std::string dir_ = temp_.path();
  TestServer server{serverOptions(dir_ + "/server.db")};
  kintar_connection* owner = nullptr;
};

TEST_F(ClientSideEncryptionTest, EncryptedColumnsStoreCipherTextAndReadBackPlain) {
  // Two key pairs; the column key gets a key copy for the second only.
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP0 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP1 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(
      run(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ALGORITHM 'AES-256-CBC' ENCRYPTED WITH KEYPAIR KP1"));
  ASSERT_TRUE(run(owner,
                  "CREATE TABLE SECRETS (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK1 RANDOM, "
                  "CODE NVARCHAR(20) CLIENTSIDE ENCRYPTION ON WITH CEK1 DETERMINISTIC, PLAIN NVARCHAR(40))"));
  // The key pair's private half is in the local key store, protected.
  const std::string keystore = fileText(dir_ + "/owner.dat");
  ASSERT_FALSE(keystore.empty());
  EXPECT_EQ(keystore.find("PRIVATE"), std::string::npos);

  kintar_stmt* insert = kintar_prepare(owner, "INSERT INTO SECRETS VALUES (?, ?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(owner);
  std::int32_t id = 0;
  std::int64_t idLength = 4;
  std::int32_t idNull = 0;
  kintar_bind_data idBinding;
  std::memset(&idBinding, 0, sizeof idBinding);
  idBinding.direction = KINTAR_PARAM_IN;
  idBinding.value.buffer = &id;
  idBinding.value.buffer_size = sizeof id;
  idBinding.value.length = &idLength;
  idBinding.value.type = A_VAL32;
  idBinding.value.is_null = &idNull;
  TextParameter note("top secret value"), code("CODE-A"), plain("visible marker text");
  struct Row {
    int id;
    const char* note;
    const char* code;
  };
  const Row rowsIn[] = {{1, "top secret value", "CODE-A"}, {2, nullptr, "CODE-B"}, {3, "another hidden one", "CODE-A"}};
  for (const Row& r : rowsIn) {
    id = r.id;
    note.set(r.note);
    code.set(r.code);
    kintar_bind_data bindings[] = {idBinding, note.binding(), code.binding(), plain.binding()};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(kintar_bind_param(insert, i, &bindings[i]), 1) << errorText(owner);
    ASSERT_EQ(kintar_execute(insert), 1) << r.id << ": " << errorText(owner);
  }
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(owner), 1) << errorText(owner);

  // The server's database has the plain column in clear and nothing of the encrypted ones.
  std::string stored;
  for (const char* suffix : {"", "-wal", "-journal"}) stored += fileText(dir_ + "/server.db" + suffix);
  EXPECT_NE(stored.find("visible marker text"), std::string::npos);
  for (const char* secret : {"top secret value", "another hidden one", "CODE-A", "CODE-B"}) {
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  }

  kintar_stmt* query = kintar_execute_direct(owner, "SELECT ID, NOTE, CODE FROM SECRETS ORDER BY ID");
  ASSERT_NE(query, nullptr) << errorText(owner);
  EXPECT_EQ(rows(owner, query),
            (std::vector<std::string>{"1|top secret value|CODE-A", "2|NULL|CODE-B", "3|another hidden one|CODE-A"}));
  kintar_free_stmt(query);

  // Deterministic encryption lets the server compare equal values.
  kintar_stmt* search = kintar_prepare(owner, "SELECT ID FROM SECRETS WHERE CODE = ? ORDER BY ID");
  ASSERT_NE(search, nullptr) << errorText(owner);
  TextParameter wanted("CODE-A");
  kintar_bind_data wantedBinding = wanted.binding();
  ASSERT_EQ(kintar_bind_param(search, 0, &wantedBinding), 1);
  ASSERT_EQ(kintar_execute(search), 1) << errorText(owner);
  EXPECT_EQ(rows(owner, search), (std::vector<std::string>{"1", "3"}));
  kintar_free_stmt(search);

  // A client whose key store holds no key pair with a key copy gets no key, not garbage.
  kintar_connection* stranger = connect(dir_ + "/stranger.dat");
  ASSERT_NE(stranger, nullptr);
  kintar_stmt* refused = kintar_execute_direct(stranger, "SELECT ID, NOTE FROM SECRETS ORDER BY ID");
  if (refused != nullptr) {
    EXPECT_NE(kintar_fetch_next(refused), 1);
    kintar_free_stmt(refused);
  }
  EXPECT_NE(errorText(stranger).find("No local client keypairs have access to this key."), std::string::npos)
      << errorText(stranger);
  kintar_free_connection(stranger);

  // Back on the owner's key store the cache starts empty: the column key comes
  // from the server's key copy, unwrapped with the local key pair that has one.
  kintar_connection* again = connect(dir_ + "/owner.dat");
  ASSERT_NE(again, nullptr);
  kintar_stmt* reread = kintar_execute_direct(again, "SELECT NOTE FROM SECRETS WHERE ID = 3");
  ASSERT_NE(reread, nullptr) << errorText(again);
  EXPECT_EQ(rows(again, reread), std::vector<std::string>{"another hidden one"});
  kintar_free_stmt(reread);
  kintar_free_connection(again);
}

TEST_F(ClientSideEncryptionTest, DroppingAKeyPairRemovesItLocally) {
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP2 ALGORITHM 'RSA-OAEP-2048'"));
  const std::string withPair = fileText(dir_ + "/owner.dat");
  // The application's own DROP: the server names the key pair and the client removes it.
  ASSERT_TRUE(run(owner, "DROP CLIENTSIDE ENCRYPTION KEYPAIR KP2"));
  const std::string without = fileText(dir_ + "/owner.dat");
  EXPECT_NE(without, withPair);
  EXPECT_LT(without.size(), withPair.size() + 1);
  // A column key can no longer be made for it.
  kintar_stmt* refused =
      kintar_execute_direct(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK2 ENCRYPTED WITH KEYPAIR KP2");
  EXPECT_EQ(refused, nullptr);
  if (refused != nullptr) kintar_free_stmt(refused);
}

TEST_F(ClientSideEncryptionTest, GrantsToKeyPairsOfTheLocalKeyStore) {
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP1 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP2 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ENCRYPTED WITH KEYPAIR KP1"));
  ASSERT_TRUE(run(owner, "CREATE TABLE G (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK1 RANDOM)"));
  kintar_stmt* insert = kintar_prepare(owner, "INSERT INTO G VALUES (1, ?)");
  ASSERT_NE(insert, nullptr) << errorText(owner);
  TextParameter note("granted secret");
  kintar_bind_data binding = note.binding();
  ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1) << errorText(owner);
  ASSERT_EQ(kintar_execute(insert), 1) << errorText(owner);
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(owner), 1) << errorText(owner);

  // A key pair the server knows only by a public key that no local key pair has.
  ASSERT_TRUE(
      run(owner,
          "CREATE CLIENTSIDE ENCRYPTION KEYPAIR OUTSIDER ALGORITHM 'RSA-OAEP-2048' ENCODED PUBLIC KEYVALUE "
          "'-----BEGIN PUBLIC KEY-----\nMIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA\n-----END PUBLIC KEY-----' "
          "KEYPAIR ID '00112233445566778899AABBCCDDEEFF'"));
  kintar_stmt* refused = kintar_execute_direct(
      owner, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD KEYCOPY ENCRYPTED WITH KEYPAIR OUTSIDER");
  EXPECT_EQ(refused, nullptr);
  if (refused != nullptr) kintar_free_stmt(refused);
  EXPECT_NE(errorText(owner).find("is not vouched for"), std::string::npos) << errorText(owner);

  // A grant to a local key pair gives it a key copy that alone serves once KP1 is gone.
  ASSERT_TRUE(run(owner, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD KEYCOPY ENCRYPTED WITH KEYPAIR KP2"));
  ASSERT_TRUE(run(owner, "DROP CLIENTSIDE ENCRYPTION KEYPAIR KP1"));
  std::filesystem::copy_file(dir_ + "/owner.dat", dir_ + "/copy.dat");
  kintar_connection* again = connect(dir_ + "/copy.dat");
  ASSERT_NE(again, nullptr);
  kintar_stmt* reread = kintar_execute_direct(again, "SELECT NOTE FROM G WHERE ID = 1");
  ASSERT_NE(reread, nullptr) << errorText(again);
  EXPECT_EQ(rows(again, reread), std::vector<std::string>{"granted secret"});
  kintar_free_stmt(reread);
  kintar_free_connection(again);
}

TEST_F(ClientSideEncryptionTest, KeyVersionRotationAndColumnTransformation) {
  // Batches of two rows: five rows take three committed batches, then the locked pass.
  kintar_connection* c = connect(dir_ + "/owner.dat", ";CLIENTSIDE_ENCRYPTION_ALTER_TABLE_BATCHSIZE=2");
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(run(c, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP1 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(c, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY OLDKEY ENCRYPTED WITH KEYPAIR KP1"));
  ASSERT_TRUE(run(c, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY NEWKEY ENCRYPTED WITH KEYPAIR KP1"));
  ASSERT_TRUE(run(c,
                  "CREATE TABLE R (ID INTEGER PRIMARY KEY, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH OLDKEY "
                  "RANDOM, LABEL NVARCHAR(20))"));
  kintar_stmt* insert = kintar_prepare(c, "INSERT INTO R VALUES (?, ?, ?)");
  ASSERT_NE(insert, nullptr) << errorText(c);
  const char* notes[] = {"first note", nullptr, "third note", "fourth note", "fifth note"};
  const char* labels[] = {"label one", "label two", nullptr, "label four", "label five"};
  for (int i = 0; i < 5; ++i) {
    const std::string id = std::to_string(i + 1);
    TextParameter idText(id.c_str()), note(notes[i]), label(labels[i]);
    kintar_bind_data bindings[] = {idText.binding(), note.binding(), label.binding()};
    for (int p = 0; p < 3; ++p) ASSERT_EQ(kintar_bind_param(insert, p, &bindings[p]), 1) << errorText(c);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(c);
  }
  kintar_free_stmt(insert);
  ASSERT_EQ(kintar_commit(c), 1) << errorText(c);

  // Autocommit on: switched off for the conversion and back on after it.
  ASSERT_EQ(kintar_set_autocommit(c, 1), 1) << errorText(c);
  // A new version of the column key; the column is re-encrypted under it, and a plain one encrypted.
  ASSERT_TRUE(run(c, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY OLDKEY ADD NEW VERSION"));
  ASSERT_TRUE(run(c, "ALTER TABLE R ALTER (NOTE CLIENTSIDE ENCRYPTION ON WITH OLDKEY RANDOM)"));
  ASSERT_TRUE(run(c, "ALTER TABLE R ALTER (LABEL CLIENTSIDE ENCRYPTION ON WITH NEWKEY DETERMINISTIC)"));
  std::string stored;
  for (const char* suffix : {"", "-wal", "-journal"}) stored += fileText(dir_ + "/server.db" + suffix);
  EXPECT_EQ(stored.find("third note"), std::string::npos);

  // An encrypted output parameter: the server echoes the cipher text, the client decrypts it.
  kintar_stmt* echo = kintar_prepare(c, "CALL QESA_CSE_ECHO('R', 'NOTE', ?)");
  ASSERT_NE(echo, nullptr) << errorText(c);
  std::string room = "echoed secret";
  room.resize(64);
  std::int64_t echoLength = 13;
  std::int32_t echoNull = 0;
  kintar_bind_data inout;
  std::memset(&inout, 0, sizeof inout);
  inout.direction = KINTAR_PARAM_INOUT;
  inout.value.buffer = room.data();
  inout.value.buffer_size = room.size();
  inout.value.length = &echoLength;
  inout.value.type = A_STRING;
  inout.value.is_null = &echoNull;
  ASSERT_EQ(kintar_bind_param(echo, 0, &inout), 1) << errorText(c);
  ASSERT_EQ(kintar_execute(echo), 1) << errorText(c);
  EXPECT_EQ(room.substr(0, std::size_t(echoLength)), "echoed secret");
  kintar_free_stmt(echo);

  // A fresh key store copy: both keys come from the server's key copies.
  std::filesystem::copy_file(dir_ + "/owner.dat", dir_ + "/reader.dat");
  kintar_connection* reader = connect(dir_ + "/reader.dat");
  ASSERT_NE(reader, nullptr);
  kintar_stmt* query = kintar_execute_direct(reader, "SELECT ID, NOTE, LABEL FROM R ORDER BY ID");
  ASSERT_NE(query, nullptr) << errorText(reader);
  EXPECT_EQ(rows(reader, query),
            (std::vector<std::string>{"1|first note|label one", "2|NULL|label two", "3|third note|NULL",
                                      "4|fourth note|label four", "5|fifth note|label five"}));
  kintar_free_stmt(query);
  kintar_free_connection(reader);

  // Autocommit is back on: a write is seen by another session without a commit.
  int on = 0;
  ASSERT_EQ(kintar_get_autocommit(c, &on), 1);
  EXPECT_EQ(on, 1);
  ASSERT_TRUE(run(c, "DELETE FROM R WHERE ID = 5"));
  kintar_connection* other = connect(dir_ + "/owner.dat");
  ASSERT_NE(other, nullptr);
  kintar_stmt* count = kintar_execute_direct(other, "SELECT COUNT(*) FROM R");
  ASSERT_NE(count, nullptr) << errorText(other);
  EXPECT_EQ(rows(other, count), std::vector<std::string>{"4"});
  kintar_free_stmt(count);
  kintar_free_connection(other);
  kintar_free_connection(c);
}

// New versions of a client key pair: rows of the server's catalog through SQL.
class KeyPairVersionTest : public ClientSideEncryptionTest {
 protected:
  std::vector<std::string> query(const std::string& sql) {
    kintar_stmt* statement = kintar_execute_direct(owner, sql.c_str());
    EXPECT_NE(statement, nullptr) << sql << ": " << errorText(owner);
    if (statement == nullptr) return {};
    std::vector<std::string> out = rows(owner, statement);
    kintar_free_stmt(statement);
    return out;
  }
  std::vector<std::string> versions(const char* pair) {
    return query(std::string("SELECT HEX(id) FROM qts_cse_keypairs WHERE name = '") + pair + "' ORDER BY rowid");
  }
  // The key pair ids holding a copy of any version of a column key.
  std::vector<std::string> copyHolders(const char* key) {
    return query(std::string("SELECT HEX(c.keypair_id) FROM qts_cse_copies c JOIN qts_cse_keys k ON k.id = c.key_id "
                             "WHERE k.name = '") +
                 key + "' ORDER BY c.rowid");
  }
  void insertNote(const char* table, const char* text) {
    const std::string sql = std::string("INSERT INTO ") + table + " VALUES (1, ?)";
    kintar_stmt* insert = kintar_prepare(owner, sql.c_str());
    ASSERT_NE(insert, nullptr) << errorText(owner);
    TextParameter note(text);
    kintar_bind_data binding = note.binding();
    ASSERT_EQ(kintar_bind_param(insert, 0, &binding), 1) << errorText(owner);
    ASSERT_EQ(kintar_execute(insert), 1) << errorText(owner);
    kintar_free_stmt(insert);
    ASSERT_EQ(kintar_commit(owner), 1) << errorText(owner);
  }
};

TEST_F(KeyPairVersionTest, NewVersionReadsOldDataAndWrapsNewColumnKeys) {
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP1 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ENCRYPTED WITH KEYPAIR KP1"));
  ASSERT_TRUE(
      run(owner, "CREATE TABLE OLDT (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK1 RANDOM)"));
  insertNote("OLDT", "written under version one");
  const std::vector<std::string> first = versions("KP1");
  ASSERT_EQ(first.size(), 1u);

  // While another transaction holds the key pair's lock no version is made.
  kintar_connection* holder = connect(dir_ + "/owner.dat");
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(kintar_set_autocommit(holder, 0), 1) << errorText(holder);
  ASSERT_TRUE(run(holder, "LOCK CLIENTSIDE ENCRYPTION KEYPAIR KP1"));
  EXPECT_EQ(kintar_execute_direct(owner, "ALTER CLIENTSIDE ENCRYPTION KEYPAIR KP1 ADD NEW VERSION"), nullptr);
  EXPECT_NE(
      errorText(owner).find("Failed to create a new Client Keypair version. Failed to lock client keypair \"KP1\""),
      std::string::npos)
      << errorText(owner);
  EXPECT_EQ(versions("KP1"), first);
  ASSERT_EQ(kintar_commit(holder), 1) << errorText(holder);
  kintar_free_connection(holder);

  // Autocommit on: switched off for the new version and back on after it.
  ASSERT_EQ(kintar_set_autocommit(owner, 1), 1) << errorText(owner);
  ASSERT_TRUE(run(owner, "ALTER CLIENTSIDE ENCRYPTION KEYPAIR KP1 ADD NEW VERSION"));
  int on = 0;
  ASSERT_EQ(kintar_get_autocommit(owner, &on), 1);
  EXPECT_EQ(on, 1);
  const std::vector<std::string> both = versions("KP1");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0], first[0]);
  // The old column key got a copy for the new version; the key id table is gone.
  EXPECT_EQ(copyHolders("CEK1"), both);
  EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '__KEYIDS_%'"), std::vector<std::string>{"0"});

  // A column key made now is wrapped with the new version only.
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK2 ENCRYPTED WITH KEYPAIR KP1"));
  EXPECT_EQ(copyHolders("CEK2"), std::vector<std::string>{both[1]});
  ASSERT_TRUE(
      run(owner, "CREATE TABLE NEWT (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK2 RANDOM)"));
  insertNote("NEWT", "written under version two");

  // Without the old version's copies both keys still come from the server,
  // unwrapped with the new version (a fresh key store file starts an empty cache).
  ASSERT_TRUE(run(owner, ("DELETE FROM qts_cse_copies WHERE HEX(keypair_id) = '" + first[0] + "'").c_str()));
  std::filesystem::copy_file(dir_ + "/owner.dat", dir_ + "/reader.dat");
  kintar_connection* reader = connect(dir_ + "/reader.dat");
  ASSERT_NE(reader, nullptr);
  for (const char* table : {"OLDT", "NEWT"}) {
    kintar_stmt* read = kintar_execute_direct(reader, (std::string("SELECT NOTE FROM ") + table).c_str());
    ASSERT_NE(read, nullptr) << errorText(reader);
    EXPECT_EQ(rows(reader, read),
              std::vector<std::string>{std::string("written under version ") + (table[0] == 'O' ? "one" : "two")});
    kintar_free_stmt(read);
  }
  kintar_free_connection(reader);
}

TEST_F(KeyPairVersionTest, VersionsTheLocalKeyStoreCannotServeAreReported) {
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP1 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ENCRYPTED WITH KEYPAIR KP1"));

  // A client without the latest version makes none.
  kintar_connection* stranger = connect(dir_ + "/stranger.dat");
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(kintar_execute_direct(stranger, "ALTER CLIENTSIDE ENCRYPTION KEYPAIR KP1 ADD NEW VERSION"), nullptr);
  EXPECT_NE(errorText(stranger).find("Latest version of the client keypair not found in the local keystore"),
            std::string::npos)
      << errorText(stranger);
  kintar_free_connection(stranger);
  EXPECT_EQ(versions("KP1").size(), 1u);
  // The process has one key store: the owner's again; its DEBUG trace on stdout.
  kintar_free_connection(owner);
  testing::internal::CaptureStdout();
  owner = connect(dir_ + "/owner.dat", ";traceFile=stdout;traceOptions=DEBUG=INFO,API=DEBUG");
  ASSERT_NE(owner, nullptr);

  // An older version held by another client only, with the only copy of CEK9.
  const std::string foreign = "00112233445566778899AABBCCDDEEFF";
  ASSERT_TRUE(run(owner, ("INSERT INTO qts_cse_keypairs (rowid, name, id, algorithm, public_key) VALUES (0, 'KP1', X'" +
                          foreign + "', 'RSA-OAEP-2048', 'elsewhere')")
                             .c_str()));
  ASSERT_TRUE(run(owner,
                  "INSERT INTO qts_cse_keys VALUES ('TESTUSER', 'CEK9', X'AA000000000000000000000000000009', "
                  "'AES-256-CBC')"));
  ASSERT_TRUE(run(owner, ("INSERT INTO qts_cse_copies VALUES (X'AA000000000000000000000000000009', X'" + foreign +
                          "', zeroblob(256))")
                             .c_str()));
  ASSERT_EQ(kintar_commit(owner), 1) << errorText(owner);
  EXPECT_EQ(kintar_execute_direct(owner, "ALTER CLIENTSIDE ENCRYPTION KEYPAIR KP1 ADD NEW VERSION"), nullptr);
  const std::string error = errorText(owner);
  // The trace is complete once its connection is gone.
  kintar_free_connection(owner);
  std::fflush(stdout);
  const std::string trace = testing::internal::GetCapturedStdout();
  owner = connect(dir_ + "/owner.dat");
  ASSERT_NE(owner, nullptr);
  EXPECT_NE(error.find("No keypair version found in the local store to decrypt one of the CEK copies"),
            std::string::npos)
      << error;
  for (const char* line :
       {">Connection::createNewClientKeypairVersion", ">Connection::decryptCek", " as new version of KP1",
        "Number of active older versions of the keypair: 2", "Older version of keypair not found in local key store"}) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  }
  // The version stays, and the column keys the local store can decrypt have their copies.
  const std::vector<std::string> all = versions("KP1");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(copyHolders("CEK1"), (std::vector<std::string>{all[1], all[2]}));
  EXPECT_EQ(copyHolders("CEK9"), std::vector<std::string>{foreign});
}

// Grants to key pairs of other clients. The server names the public key that a
// key copy is made for: a copy goes only to a key the application vouched for
// by its fingerprint, never to one the server puts in the vouched key's place.
class GrantTest : public KeyPairVersionTest {
 protected:
  static constexpr const char* kTrusted = ";CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS=";
  static constexpr const char* kGrant =
      "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD KEYCOPY ENCRYPTED WITH KEYPAIR KP2";

  void SetUp() override {
    KeyPairVersionTest::SetUp();
    ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP1 ALGORITHM 'RSA-OAEP-2048'"));
    ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ENCRYPTED WITH KEYPAIR KP1"));
    ASSERT_TRUE(
        run(owner, "CREATE TABLE V1 (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK1 RANDOM)"));
    insertNote("V1", "first secret");
    // The grantee's key pair and an intruder's, each in a key store of its own.
    makeKeyPair("/grantee.dat", "KP2");
    makeKeyPair("/intruder.dat", "KP3");
    reconnectOwner();
    grantee = fingerprint("KP2");
    intruder = fingerprint("KP3");
    ASSERT_EQ(grantee.size(), 64u);
    ASSERT_NE(grantee, intruder);
  }
  // The process has one key store file: the last connect decides it.
  void makeKeyPair(const std::string& keystore, const char* name) {
    kintar_connection* c = connect(dir_ + keystore);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(
        run(c, (std::string("CREATE CLIENTSIDE ENCRYPTION KEYPAIR ") + name + " ALGORITHM 'RSA-OAEP-2048'").c_str()));
    kintar_free_connection(c);
  }
  void reconnectOwner(const std::string& extra = "") {
    if (owner != nullptr) kintar_free_connection(owner);
    owner = connect(dir_ + "/owner.dat", extra);
    ASSERT_NE(owner, nullptr);
  }
  std::string publicKey(const char* pair) {
    const std::vector<std::string> rows = query(std::string("SELECT public_key FROM qts_cse_keypairs WHERE name = '") +
                                                pair + "' ORDER BY rowid DESC LIMIT 1");
    return rows.empty() ? "" : rows[0];
  }
  // SHA-256 over the DER bytes of the key's PEM text, as the key pair's owner computes it.
  std::string fingerprint(const char* pair) {
    std::string body = publicKey(pair);
    for (const char* armour : {"-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----"}) {
      const std::size_t at = body.find(armour);
      if (at != std::string::npos) body.erase(at, std::strlen(armour));
    }
    std::erase_if(body, [](char c) { return c == '\n' || c == ' '; });
    std::vector<unsigned char> der(Crypto::Primitive::Base64::calculateDecodedSize(body.data(), body.size()));
    Crypto::Primitive::Base64::decodeInternal(body.data(), body.size(), der.data(), der.size(), false);
    return VELQOR::ClientEncryption::publicKeyFingerprint(der.data(), der.size());
  }
  // The server answers with another public key for the key pair's latest version.
  void substitute(const char* pair, const std::string& key) {
    ASSERT_TRUE(run(owner, ("UPDATE qts_cse_keypairs SET public_key = '" + key +
                            "' WHERE rowid = (SELECT MAX(rowid) FROM qts_cse_keypairs WHERE name = '" + pair + "')")
                               .c_str()));
    ASSERT_EQ(kintar_commit(owner), 1) << errorText(owner);
  }
  std::string idOf(const char* pair) { return versions(pair).back(); }
  // A query read by a client that has only this key store; the owner connects again afterwards.
  std::vector<std::string> readAs(const std::string& keystore, const char* sql) {
    kintar_free_connection(owner);
    owner = nullptr;
    std::vector<std::string> out;
    kintar_connection* c = connect(dir_ + keystore);
    if (kintar_stmt* statement = kintar_execute_direct(c, sql)) {
      out = rows(c, statement);
      kintar_free_stmt(statement);
    }
    if (out.empty()) out.push_back(errorText(c));
    kintar_free_connection(c);
    reconnectOwner();
    return out;
  }
  // A statement the client refuses, with the refusal's text.
  std::string refusal(const char* sql) {
    kintar_stmt* statement = kintar_execute_direct(owner, sql);
    EXPECT_EQ(statement, nullptr) << sql;
    if (statement != nullptr) kintar_free_stmt(statement);
    return errorText(owner);
  }
  std::string notVouched(const std::string& fingerprint) {
    return "public key the server gave for key pair \"KP2\" (SHA-256 fingerprint " + fingerprint +
           ") is not vouched for: hold that key pair in the local key store, or check the fingerprint with the key "
           "pair's owner and list it in the connect property CLIENTSIDE_ENCRYPTION_TRUSTED_PUBLIC_KEYS";
  }

  std::string grantee;
  std::string intruder;
};

TEST_F(GrantTest, AKeyCopyGoesOnlyToAVouchedPublicKey) {
  // A column key of one version: the server names the public key in its reply.
  const std::string unvouched = refusal(kGrant);
  EXPECT_NE(
      unvouched.find("Encryption of Column Encryption Key failed: the " + notVouched(grantee) + "; grant refused"),
      std::string::npos)
      << unvouched;

  // Vouched for, but the server offers the intruder's key in its place.
  reconnectOwner(kTrusted + grantee);
  const std::string genuine = publicKey("KP2");
  substitute("KP2", publicKey("KP3"));
  const std::string substituted = refusal(kGrant);
  EXPECT_NE(substituted.find(notVouched(intruder)), std::string::npos) << substituted;
  EXPECT_EQ(copyHolders("CEK1"), std::vector<std::string>{idOf("KP1")});

  // The genuine key: the grantee reads the column with its own key store alone.
  substitute("KP2", genuine);
  ASSERT_TRUE(run(owner, kGrant));
  EXPECT_EQ(copyHolders("CEK1"), (std::vector<std::string>{idOf("KP1"), idOf("KP2")}));
  EXPECT_EQ(readAs("/grantee.dat", "SELECT NOTE FROM V1"), std::vector<std::string>{"first secret"});
}

TEST_F(GrantTest, EveryVersionOfAColumnKeyGoesToAVouchedKeyPair) {
  // Two versions: the server leaves it to the client to find the copies it can read.
  ASSERT_TRUE(run(owner, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD NEW VERSION"));
  ASSERT_TRUE(run(owner, "CREATE TABLE V2 (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK1 RANDOM)"));
  insertNote("V2", "second secret");
  const std::vector<std::string> before = copyHolders("CEK1");
  ASSERT_EQ(before, (std::vector<std::string>{idOf("KP1"), idOf("KP1")}));

  // Autocommit on: back on after the refusal, and no key id table left.
  ASSERT_EQ(kintar_set_autocommit(owner, 1), 1) << errorText(owner);
  const std::string unvouched = refusal(kGrant);
  EXPECT_NE(
      unvouched.find("Encryption of Column Encryption Key failed: the " + notVouched(grantee) + "; grant refused"),
      std::string::npos)
      << unvouched;
  int on = 0;
  ASSERT_EQ(kintar_get_autocommit(owner, &on), 1);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '__KEYIDS_%'"), std::vector<std::string>{"0"});

  reconnectOwner(kTrusted + grantee);
  const std::string genuine = publicKey("KP2");
  substitute("KP2", publicKey("KP3"));
  const std::string substituted = refusal(kGrant);
  EXPECT_NE(substituted.find(notVouched(intruder)), std::string::npos) << substituted;
  EXPECT_EQ(copyHolders("CEK1"), before);

  substitute("KP2", genuine);
  // A second local key pair with copies of both versions (a grant that needs no vouching):
  // each version still gets one copy for the grantee, the second row only traced.
  ASSERT_TRUE(run(owner, "CREATE CLIENTSIDE ENCRYPTION KEYPAIR KP4 ALGORITHM 'RSA-OAEP-2048'"));
  ASSERT_TRUE(run(owner, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD KEYCOPY ENCRYPTED WITH KEYPAIR KP4"));
  kintar_free_connection(owner);
  owner = nullptr;
  testing::internal::CaptureStdout();
  reconnectOwner(kTrusted + grantee + ";traceFile=stdout;traceOptions=DEBUG=DEBUG");
  const bool granted = run(owner, kGrant);
  kintar_free_connection(owner);
  owner = nullptr;
  std::fflush(stdout);
  const std::string trace = testing::internal::GetCapturedStdout();
  reconnectOwner();
  ASSERT_TRUE(granted);
  const std::string kp1 = idOf("KP1");
  const std::string kp2 = idOf("KP2");
  const std::string kp4 = idOf("KP4");
  EXPECT_EQ(copyHolders("CEK1"), (std::vector<std::string>{kp1, kp1, kp4, kp4, kp2, kp2}));
  std::size_t served = 0;
  for (std::size_t at = 0;
       (at = trace.find("  A key copy for this CEK has already been created", at)) != std::string::npos; ++at) {
    ++served;
  }
  EXPECT_EQ(served, 2u) << trace;
  EXPECT_NE(trace.find("Making a list of all the keypairs in the local key store"), std::string::npos) << trace;
  EXPECT_EQ(query("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '__KEYIDS_%'"), std::vector<std::string>{"0"});
  for (const char* table : {"V1", "V2"}) {
    const std::string secret = std::string(table[1] == '1' ? "first" : "second") + " secret";
    EXPECT_EQ(readAs("/grantee.dat", (std::string("SELECT NOTE FROM ") + table).c_str()),
              std::vector<std::string>{secret});
  }
}

TEST_F(GrantTest, NewColumnKeyVersionsReachVouchedHoldersOnly) {
  reconnectOwner(kTrusted + grantee);
  ASSERT_TRUE(run(owner, kGrant));
  const std::string kp1 = idOf("KP1");
  const std::string kp2 = idOf("KP2");

  // Without the fingerprint the new version is made for the local key pair,
  // and the holder left without a copy is named.
  reconnectOwner();
  const std::string error = refusal("ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD NEW VERSION");
  EXPECT_NE(error.find("Failed to create a new Column Encryption Key version. The " + notVouched(grantee) +
                       "; the new version has no key copy for it"),
            std::string::npos)
      << error;
  EXPECT_EQ(copyHolders("CEK1"), (std::vector<std::string>{kp1, kp2, kp1}));

  // With it, the next version reaches the grantee too.
  reconnectOwner(kTrusted + grantee);
  ASSERT_TRUE(run(owner, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY CEK1 ADD NEW VERSION"));
  EXPECT_EQ(copyHolders("CEK1"), (std::vector<std::string>{kp1, kp2, kp1, kp1, kp2}));
  ASSERT_TRUE(run(owner, "CREATE TABLE V3 (ID INTEGER, NOTE NVARCHAR(40) CLIENTSIDE ENCRYPTION ON WITH CEK1 RANDOM)"));
  insertNote("V3", "third secret");
  EXPECT_EQ(readAs("/grantee.dat", "SELECT NOTE FROM V3"), std::vector<std::string>{"third secret"});
}

}  // namespace
