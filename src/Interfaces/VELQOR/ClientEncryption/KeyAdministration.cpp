/*
 * Carries out the key administration for client-side encryption that a server reply asks for.
 * handleSQLReplyOptions gathers a reply line into a ReplyOptionLine, and dispatch checks it
 * against the KeyAdministrationKind and picks the operation. The operations take keys from the
 * generators, ClientEncryptionKeyCache or the server, wrap column keys with public keys and send
 * the result as SQL on the same connection. Those that copy keys in bulk turn auto-commit off,
 * pass ids through a table, and later drop it and restore auto-commit. Helpers signal trouble by
 * throwing through fail.
 */
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Crypto/Shared/Primitive/Base64.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/ClientEncryption/CipherFactory.hpp"
#include "Interfaces/VELQOR/ClientEncryption/KeyCache.hpp"
#include "Interfaces/VELQOR/ClientEncryption/TrustedPublicKeys.hpp"
#include "Interfaces/VELQOR/ColumnCiphers/ColumnCipherAdapter.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {
namespace ClientEncryption {

namespace P = Communication::Protocol;

namespace {

const char* passwordOf(const Connection& c) { return c.m_keystorePassword.buffer(); }

const char* databaseOf(const Connection& c) {
  // A connection without a database name yields an empty text instead of null, so the result can
  // be used as a C string.
  return c.m_databaseName.buffer() != nullptr ? c.m_databaseName.buffer() : "";
}

UUIDPtr uuidOf(const std::vector<unsigned char>* bytes) {
  // Only the first 16 bytes count: a 20-byte value gives an id from bytes 0 to 15, while null or a
  // 15-byte value gives a null pointer that callers must test.
  return bytes != nullptr && bytes->size() >= 16 ? std::make_shared<UUID>(bytes->data()) : nullptr;
}

// A line of the connection's DEBUG trace when that category is traced at level or finer.
void traceDebug(const ConnectionItem& item, int level, const std::string& text) {
  // The text arrives already built, so a disabled trace saves the writing but not the caller's
  // string work.
  Tracer* tracer = item.getConnectionTracer();
  if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Debug, level)) {
    return;
  }
  if (Tracer::ostream* os = tracer->getStream()) {
    os->write(text.data(), static_cast<long>(text.size()));
    os->put('\n');
    os->flush();
  }
}

// Argument checks of the key administration: a refusal is traced, not recorded.
bool stringParameterIsValid(const ConnectionItem& item, const char* name, const std::string* value) {
  // Only a missing option, a null pointer, is refused; an empty string passes despite the wording
  // of the trace.
  if (value == nullptr) traceDebug(item, Trace::Error, std::string("Property Name: ") + name + " is empty");
  return value != nullptr;
}

// The id of 16 bytes; null (traced when absent) otherwise.
UUIDPtr idParameter(const ConnectionItem& item, const char* name, const std::vector<unsigned char>* bytes) {
  // A value shorter than 16 bytes also comes back as a null id, but without a trace line, so
  // callers test the id and not the bytes.
  if (bytes == nullptr) traceDebug(item, Trace::Error, std::string("Property Name: ") + name + " is NULL");
  return uuidOf(bytes);
}

// Raises the exception the helpers share; the text becomes its reason argument, which
// plainErrorText later puts into a client error. As it does not return, code after a check such as
// "if (!wrap) fail(...)" may use the pointer. A handler for mion::exception is needed further up.
[[noreturn]] void fail(const char* reason) {
  mion::exception e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_CSE_CEK_DECRYPT_FAILED());
  e << mion::msgarg_text("reason", reason);
  mion::tThrow(e);
}

// The encoder writes to an object with write(const char*, long), so a small local type that
// appends to a string will do. Callers put the text between apostrophes in SQL as it is, which
// works because the Base64 alphabet has no apostrophe.
std::string base64(const unsigned char* data, std::size_t length) {
  struct Sink {
    std::string text;
    void write(const char* p, long n) { text.append(p, std::size_t(n)); }
  } sink;
  Crypto::Primitive::Base64::encode(data, length, sink);
  return sink.text;
}

// Column of the current row; text columns as ASCII.
std::vector<unsigned char> readColumn(ResultSet& rs, int column, bool asText, const char* what) {
  std::vector<unsigned char> bytes(8192);
  std::int64_t length = 0;
  const VELQOR_Retcode rc = rs.getRowSet().getObject(column, bytes.data(), std::int64_t(bytes.size()),
                                                     asText ? VELQOR_HOSTTYPE_ASCII : VELQOR_HOSTTYPE_BINARY, &length,
                                                     asText, nullptr, -1, false);
  // A negative length is no byte count and is refused like a failed read, before the cast to an
  // unsigned size would turn it into a huge number.
  if (rc != VELQOR_OK || length < 0) {
    const std::string reason = std::string("Failed to read ") + what;
    fail(reason.c_str());
  }
  // Cuts the 8192-byte buffer to the reported length, for example to 16 for an id. The smaller of
  // the two sizes is taken, so a larger report does not pad the data with zeros.
  bytes.resize(std::size_t(length) < bytes.size() ? std::size_t(length) : bytes.size());
  return bytes;
}

// A 16-byte id column of the current row.
UUIDPtr readUUID(ResultSet& rs, int column, const char* what) {
  const std::vector<unsigned char> bytes = readColumn(rs, column, false, what);
  // Stricter than uuidOf: 15 and 17 bytes both fail here, since an id column of any other size
  // means the row is not what the caller expects.
  if (bytes.size() != 16) fail((std::string("Failed to read ") + what).c_str());
  return std::make_shared<UUID>(bytes.data());
}

// The text ends at the first zero byte. A zero left at the end would go into quoted names and
// would make isTrue, which wants exactly four characters, answer false.
std::string textOf(const std::vector<unsigned char>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find('\0');
  return end == std::string::npos ? text : text.substr(0, end);
}

// The message of the exception's first error, arguments filled in.
std::string expanded(const mion::exception& e) {
  // Zeroed first, so the result is a valid text even if nothing is written to it.
  char text[512] = {};
  (void)plainErrorText(e, text, sizeof text);
  return text;
}

// The plain column key of a key copy under a key pair of the local key store.
CipherKeyPtr unwrapCopy(const ClientKeypairInfo& pair, const std::vector<unsigned char>& copy, const char* noCipher,
                        ConnectionItem& item) {
  // The key pair's own algorithm selects the cipher, not that of the column key. A missing cipher
  // becomes an exception with the caller's wording, so callers do not have to test for a null key.
  const CipherPtr unwrap = CipherFactory::getCipher(pair.m_keypair, pair.m_cipherEnum, CIPHER_MODE_DECRYPT, item);
  if (!unwrap) fail(noCipher);
  // The plain bytes live only to the end of this function, so the CipherKey has to hold its own.
  const SecretBytes plain = unwrap->execute(copy.data(), copy.size());
  return std::make_shared<CipherKey>(plain.data(), plain.size());
}

// Reply option lines must not start key administration of their own.
thread_local bool t_inAdministration = false;

}  // namespace

// Opens the way for work that spans several statements and reports the former settings for
// restoreAutoCommit. With auto-commit already off, pending work is committed first, so the
// administration starts from a fresh transaction. If that commit fails, the function leaves before
// it sets the output flags, so callers must initialise them to false.
VELQOR_Retcode disableAutoCommit(Connection& c, bool& autoCommitWasOn, bool& ddlAutoCommitWasOn) {
  const bool autoCommit = c.getAutoCommit();
  const bool ddlAutoCommit = c.m_ddlAutoCommit;
  if (autoCommit) {
    c.setAutoCommit(false, false);
  } else {
    // A rebuilt session's warning does not stop the administration.
    const VELQOR_Retcode rc = c.commit();
    if (rc != VELQOR_OK && rc != VELQOR_SUCCESS_WITH_INFO) return rc;
  }
  VELQOR_Retcode rc = VELQOR_OK;
  // DDL auto-commit is switched by a statement, and the connection's flag follows only when that
  // succeeded, so the flag keeps matching the session.
  if (ddlAutoCommit) {
    rc = executeStatement(c, "SET TRANSACTION AUTOCOMMIT DDL OFF");
    if (rc == VELQOR_OK) c.m_ddlAutoCommit = false;
  }
  // Set even when the DDL statement failed, so that a later restore knows that auto-commit was on
  // and has been turned off.
  autoCommitWasOn = autoCommit;
  ddlAutoCommitWasOn = ddlAutoCommit;
  return rc;
}

// Counterpart of disableAutoCommit: commits first, then turns on again only what was on before.
// With auto-commit on and DDL auto-commit off, this means a commit and setAutoCommit, but no SQL
// statement. A failed commit returns at once and leaves both settings as they are.
VELQOR_Retcode restoreAutoCommit(Connection& c, bool autoCommitWasOn, bool ddlAutoCommitWasOn) {
  const VELQOR_Retcode committed = c.commit();
  if (committed != VELQOR_OK && committed != VELQOR_SUCCESS_WITH_INFO) return committed;
  if (autoCommitWasOn) c.setAutoCommit(true, false);
  if (!ddlAutoCommitWasOn) return VELQOR_OK;
  const VELQOR_Retcode rc = executeStatement(c, "SET TRANSACTION AUTOCOMMIT DDL ON");
  if (rc == VELQOR_OK) c.m_ddlAutoCommit = true;
  return rc;
}

// Runs one statement on a Statement of its own and releases it again. The bulk operations depend
// on this: they read rows from one statement's result set while the ALTER statements for those
// rows go out through here. The return code is passed back unchanged.
VELQOR_Retcode executeStatement(Connection& c, const std::string& sql) {
  Statement* statement = c.createStatement();
  if (statement == nullptr) return VELQOR_NOT_OK;
  const VELQOR_Retcode rc =
      statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false);
  c.releaseStatement(statement);
  return rc;
}

// Doubles each quote character in the text and adds one at both ends: A"B with a double quote
// becomes "A""B", and it's with an apostrophe becomes 'it''s'. Names have to pass through here
// before they enter SQL, or a quote in a name would end the literal early. An empty text gives
// just the two quotes.
std::string quoteIdentifier(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

// Asks the cache first. On a miss it asks the server, one local key pair at a time, for the copy
// of the column key made for that pair, then unwraps the copy locally and caches the result.
// Exceptions raised by fail are caught here and become the reason in the client error, so callers
// only test for null.
CipherKeyPtr retrieveColumnEncryptionKeyAndAlgorithm(Connection& c, const UUIDPtr& id, CipherEnum& algorithm,
                                                     ConnectionItem& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, c.tracer, "Connection::retrieveColumnEncryptionKeyAndAlgorithm");
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  if (ColumnEncryptionKeyInfoPtr cached = cache.getColumnEncryptionKeyInfo(id, passwordOf(c))) {
    algorithm = cached->m_cipherEnum;
    return cached->m_key;
  }
  Statement* statement = nullptr;
  ResultSet* rs = nullptr;
  try {
    const auto pairs = cache.getClientKeyPairIDs(passwordOf(c), item);
    if (!pairs) return nullptr;
    statement = c.createStatement();
    if (statement == nullptr) mion::tThrow(mion::bad_alloc(__FILE__, __LINE__));
    UUIDPtr holder;
    // The first pair for which the server returns a row wins: with pairs P1, P2 and P3 and a copy
    // for P2 only, P3 is not asked. A failed call, a missing result set and an empty one all just
    // lead on to the next pair.
    for (const UUIDPtr& pair : *pairs) {
      const std::string sql = "CALL SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYVALUE_DEV('" + id->getHexString() + "', '" +
                              pair->getHexString() + "', ?)";
      if (statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false) !=
          VELQOR_OK) {
        continue;
      }
      rs = statement->getResultSet();
      if (rs == nullptr) continue;
      if (rs->next() != VELQOR_OK) {
        // Closed and cleared before the next attempt, so the clean-up at the end meets either an
        // open set or null.
        rs->close();
        rs = nullptr;
        continue;
      }
      holder = pair;
      break;
    }
    // A holder is set only together with a current row, so this test must precede the reads below,
    // which dereference rs.
    if (!holder) fail("No local client keypairs have access to this key.");
    const std::vector<unsigned char> name = readColumn(*rs, 1, true, "algorithm name");
    algorithm = getCipherAlgorithmFromString(std::string(name.begin(), name.end()).c_str());
    if (algorithm == CIPHER_UNKNOWN) fail("Unknown CEK cipher algorithm.");
    const std::vector<unsigned char> copy = readColumn(*rs, 2, false, "encrypted CEK bytes");
    // The key copy is accepted only when it unwraps under a key pair of the local store.
    const ClientKeypairInfoPtr pair = cache.getClientKeypairInfo(holder, passwordOf(c), item);
    if (!pair) fail("Unable to get CKP cipher");
    CipherKeyPtr key = unwrapCopy(*pair, copy, "Unable to get CKP cipher", item);
    // Catches a copy that unwraps to a key of another size, which would otherwise be cached and
    // used under this id.
    if (key->getKeyLength() != getCipherKeyLength(algorithm)) fail("The decrypted column key has the wrong length.");
    rs->close();
    c.releaseStatement(statement);
    // Cached only after the unwrapping and the length check, so a later hit can be returned
    // without repeating either.
    cache.storeColumnEncryptionKeyInfo(id, key, algorithm, passwordOf(c));
    return key;
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    item.m_error.setRuntimeError(item, ERR_CEK_NOT_RETRIEVED_REASON, id->getCanonicalString().c_str(),
                                 expanded(e).c_str());
  } catch (...) {
    item.m_error.setRuntimeError(item, ERR_CEK_NOT_RETRIEVED, id->getCanonicalString().c_str());
  }
  if (rs != nullptr) rs->close();
  if (statement != nullptr) c.releaseStatement(statement);
  // The server's value may already be in the output when a later step fails; the reset keeps
  // callers from using an algorithm without its key.
  algorithm = CIPHER_UNKNOWN;
  return nullptr;
}

// Returns null only when no statement can be made and throws when the server gives no readable
// row; copyKeysToNamedKeyPair treats the two cases differently. The result is merely the key the
// server offers: the caller has to pass it to TrustedPublicKeys before wrapping anything with it.
KeyPairPtr retrievePublicKey(Connection& c, const std::string& name, UUIDPtr& id) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, c.tracer, "Connection::retrievePublicKey");
  const std::string sql =
      "CALL SYS.CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV('DUMMY'," + quoteIdentifier(name, '\'') + ", ?)";
  Statement* statement = c.createStatement();
  if (statement == nullptr) return nullptr;
  // Cleans up on return and on the throws below alike, closing the result set before its statement
  // is released. It is built after the null test, so its destructor needs no check of the
  // statement.
  struct Release {
    Connection& c;
    Statement* statement;
    ResultSet* rs = nullptr;
    ~Release() {
      if (rs != nullptr) rs->close();
      c.releaseStatement(statement);
    }
  } release{c, statement};
  // The assignment inside the condition gives the result set to the guard at once, so it is closed
  // even if next finds no row.
  if (statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false) !=
          VELQOR_OK ||
      (release.rs = statement->getResultSet()) == nullptr || release.rs->next() != VELQOR_OK) {
    fail("Failed to retrieve public key from the server");
  }
  std::string publicKey;
  try {
    id = readUUID(*release.rs, 1, "CKP ID");
    publicKey = textOf(readColumn(*release.rs, 2, true, "public key"));
  } catch (const mion::exception& e) {
    e.mark_processed();
    // The first message is kept and the procedure's name added, so the error tells both which
    // column and which call failed.
    fail((expanded(e) + " from CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV").c_str());
  }
  return std::make_shared<RSAKeyPair>(publicKey.data(), publicKey.size());
}

// Needs only the public half of keyPair, which is how a copy can be made for a pair whose private
// key is elsewhere. It does not ask whether that public key was vouched for; callers with a key
// from the server settle that first. A missing cipher throws instead of giving empty bytes.
SecretBytes encryptCek(const CipherKeyPtr& key, const KeyPairPtr& keyPair, CipherEnum keyPairAlgorithm,
                       ConnectionItem& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, item.getConnectionTracer(), "Connection::encryptCek");
  const CipherPtr wrap = CipherFactory::getCipher(keyPair, keyPairAlgorithm, CIPHER_MODE_ENCRYPT, item);
  if (!wrap) fail("Failed to get CKP cipher to reencrypt CEK");
  return wrap->execute(key->getKey(), key->getKeyLength());
}

// Has three outcomes: a key, null with found false when the key pair is not in the local store, or
// an exception when the copy cannot be used. Because the cache comes first, a column key that is
// already known is returned without looking at the copy or the key pair at all.
CipherKeyPtr decryptCek(Connection& c, const UUIDPtr& keyId, const std::vector<unsigned char>& copy,
                        const UUIDPtr& keyPairId, CipherEnum keyPairAlgorithm, bool& found, ConnectionItem& item) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, c.tracer, "Connection::decryptCek");
  found = true;
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  if (ColumnEncryptionKeyInfoPtr cached = cache.getColumnEncryptionKeyInfo(keyId, passwordOf(c))) {
    traceDebug(item, Trace::DebugLevel, "Found decrypted CEK in the cache");
    return cached->m_key;
  }
  const ClientKeypairInfoPtr pair = cache.getClientKeypairInfo(keyPairId, passwordOf(c), item);
  if (!pair) {
    found = false;
    return nullptr;
  }
  // A copy is exactly one cipher block of the key pair's algorithm.
  if (copy.size() != getCipherKeyLength(keyPairAlgorithm)) fail("The key copy has the wrong length.");
  return unwrapCopy(*pair, copy, "Failed to get CKP cipher to decrypt CEK", item);
}

// The name must already be quoted, since it goes into the statement as it is. Both callers turn
// auto-commit off before they take the lock.
VELQOR_Retcode lockClientKeypair(Connection& c, const std::string& quotedName) {
  return executeStatement(c, "LOCK CLIENTSIDE ENCRYPTION KEYPAIR " + quotedName);
}

// Makes an id and a key pair, stores the pair locally and then registers it. Only the public key
// and the id enter the statement; the private key stays in the local store. The store's password
// is checked before the generation, so a wrong one costs no key pair.
VELQOR_Retcode createClientKeypair(Connection& c, const std::string* name, const std::string* algorithmName,
                                   ConnectionItem& item) {
  if (!stringParameterIsValid(item, "keypair_name", name) ||
      !stringParameterIsValid(item, "algorithm_name", algorithmName)) {
    return VELQOR_NOT_OK;
  }
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  if (cache.checkKeystorePassword(passwordOf(c), item) != VELQOR_OK) return VELQOR_NOT_OK;
  const UUIDPtr id = UUIDGenerator::generateUUID(item);
  const CipherEnum algorithm = getCipherAlgorithmFromString(algorithmName->c_str());
  // Both generators record their own error, and the pair is not attempted without an id, so the
  // one test below covers both.
  const KeyPairPtr pair = id ? KeyGenerator::generateAsymmetricKeypair(algorithm, item) : nullptr;
  if (!pair) return VELQOR_NOT_OK;
  // Name and algorithm come from outside and are quoted, while a PEM text and a hexadecimal id
  // hold no apostrophe and go in as they are.
  const std::string sql = "CREATE CLIENTSIDE ENCRYPTION KEYPAIR " + quoteIdentifier(*name, '"') + " ALGORITHM " +
                          quoteIdentifier(*algorithmName, '\'') + " ENCODED PUBLIC KEYVALUE '" +
                          std::string(pair->getPublicKey(), pair->getPublicKeyLength()) + "'" + " KEYPAIR ID '" +
                          id->getHexString() + "'";
  // Kept locally first: a key pair the server knows is never lost here.
  const VELQOR_Retcode stored =
      cache.storeClientKeypairInfo(id, *name, pair, algorithm, databaseOf(c), passwordOf(c), item);
  if (stored != VELQOR_OK) return stored;
  const VELQOR_Retcode rc = executeStatement(c, sql);
  // The local entry is taken back, so the store keeps no pair that the server refused. The result
  // of the drop is ignored in favour of the server's code, which tells the cause.
  if (rc != VELQOR_OK) {
    (void)cache.dropClientKeypairInfo(id, passwordOf(c), item);
    return rc;
  }
  return VELQOR_OK;
}

// Makes a random column key, wraps it for a key pair of the local store and sends the wrapped
// copy. With existingKey false it creates a key under a new id; with true it alters the key whose
// id the line gives. The key bytes are new in both cases.
VELQOR_Retcode createColumnEncryptionKey(Connection& c, const ReplyOptionLine& line, bool existingKey,
                                         ConnectionItem& item) {
  // The option number is the index: text 16 is the schema, 2 the column key's name, 5 the key
  // pair's name and 4 the algorithm, while bytes 6 is the key pair's id and bytes 3 the column
  // key's. The other operations read the line by the same numbers.
  const std::string* schema = line.text[16].get();
  const std::string* keyName = line.text[2].get();
  const std::string* pairName = line.text[5].get();
  const std::string* algorithmName = line.text[4].get();
  if (!stringParameterIsValid(item, "schema_name", schema) || !stringParameterIsValid(item, "key_name", keyName) ||
      !stringParameterIsValid(item, "keypair_name", pairName)) {
    return VELQOR_NOT_OK;
  }
  const UUIDPtr pairId = idParameter(item, "ckp_id_bytes", line.bytes[6].get());
  if (!pairId || !stringParameterIsValid(item, "algorithm_name", algorithmName)) return VELQOR_NOT_OK;
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  if (cache.checkKeystorePassword(passwordOf(c), item) != VELQOR_OK) return VELQOR_NOT_OK;
  // The wrapping key is taken from the local store by its id and not from the reply, so the pair
  // must be present there.
  const ClientKeypairInfoPtr pair = cache.getClientKeypairInfo(pairId, passwordOf(c), item);
  if (!pair) return VELQOR_NOT_OK;
  const CipherEnum algorithm = getCipherAlgorithmFromString(algorithmName->c_str());
  const CipherKeyPtr key = KeyGenerator::generateSymmetricKey(algorithm, item);
  if (!key) return VELQOR_NOT_OK;
  std::string text;
  try {
    // Two algorithms meet here: the pair's for the wrapping and the named one for the column key.
    // With RSA-OAEP-2048 around a 32-byte AES key, the copy has 256 bytes and its Base64 text 344
    // characters.
    const SecretBytes copy = encryptCek(key, pair->m_keypair, pair->m_cipherEnum, item);
    text = base64(copy.data(), copy.size());
  } catch (const mion::exception& e) {
    e.mark_processed();
    char reason[512];
    (void)plainErrorText(e, reason, sizeof reason);
    item.m_error.setRuntimeError(item, ERR_CEK_ENCRYPTION_FAILED_REASON, reason);
    return VELQOR_NOT_OK;
  }
  UUIDPtr id;
  std::string sql;
  if (existingKey) {
    // The id has to be the one the server knows, as the key is cached under it further down; the
    // ALTER itself addresses the key by name only.
    id = idParameter(item, "cek_id_bytes", line.bytes[3].get());
    if (!id) return VELQOR_NOT_OK;
    sql = "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY " + quoteIdentifier(*schema, '"') + "." +
          quoteIdentifier(*keyName, '"') + " ENCRYPTED WITH KEYPAIR " + quoteIdentifier(*pairName, '"') +
          " ENCRYPTED COLUMN KEYVALUE '" + text + "'";
  } else {
    id = UUIDGenerator::generateUUID(item);
    if (!id) return VELQOR_NOT_OK;
    sql = "CREATE CLIENTSIDE ENCRYPTION COLUMN KEY " + quoteIdentifier(*schema, '"') + "." +
          quoteIdentifier(*keyName, '"') + " ALGORITHM " + quoteIdentifier(*algorithmName, '\'') +
          " ENCRYPTED WITH KEYPAIR " + quoteIdentifier(*pairName, '"') + " ENCRYPTED COLUMN KEYVALUE '" + text + "'" +
          " COLUMN KEY ID '" + id->getHexString() + "'";
  }
  const VELQOR_Retcode rc = executeStatement(c, sql);
  // Cached once the server has accepted the statement, so a refusal leaves the cache unchanged.
  if (rc == VELQOR_OK) cache.storeColumnEncryptionKeyInfo(id, key, algorithm, passwordOf(c));
  return rc;
}

// Works on the local key store alone and sends no statement to the server.
VELQOR_Retcode dropClientKeypair(Connection& c, const std::vector<unsigned char>* id, ConnectionItem& item) {
  const UUIDPtr uuid = idParameter(item, "ckp_id_bytes", id);
  if (!uuid) return VELQOR_NOT_OK;
  return ClientEncryptionKeyCache::getInstance().dropClientKeypairInfo(uuid, passwordOf(c), item);
}

VELQOR_Retcode dropClientKeypairMultiple(Connection& c, const std::string* name, ConnectionItem& item) {
  if (!stringParameterIsValid(item, "keypair_name", name)) return VELQOR_NOT_OK;
  // The ids were put into m_cseKeyIDs while the reply line was read; the name serves only the
  // trace. The first failure ends the loop and earlier drops stay: with ids A, B and C and a
  // failure at B, A is gone and C untouched.
  for (const UUIDPtr& id : c.m_cseKeyIDs) {
    traceDebug(item, Trace::Info, "Dropped keypair with ID '" + id->getHexString() + "' (Name: '" + *name + "')");
    const VELQOR_Retcode rc = ClientEncryptionKeyCache::getInstance().dropClientKeypairInfo(id, passwordOf(c), item);
    if (rc != VELQOR_OK) return rc;
  }
  return VELQOR_OK;
}

// The column key's counterpart of dropClientKeypair, again without a statement to the server.
VELQOR_Retcode dropColumnEncryptionKey(Connection& c, const std::vector<unsigned char>* id, ConnectionItem& item) {
  const UUIDPtr uuid = idParameter(item, "cek_id_bytes", id);
  if (!uuid) return VELQOR_NOT_OK;
  return ClientEncryptionKeyCache::getInstance().dropColumnEncryptionKeyInfo(uuid, passwordOf(c), item);
}

// Walks the same m_cseKeyIDs list as dropClientKeypairMultiple. It holds column key ids here,
// because a line of statement type 18 clears the list and refills it from option 3.
VELQOR_Retcode dropColumnEncryptionKeyMultiple(Connection& c, const std::string* name, ConnectionItem& item) {
  if (!stringParameterIsValid(item, "cek_name", name)) return VELQOR_NOT_OK;
  for (const UUIDPtr& id : c.m_cseKeyIDs) {
    traceDebug(item, Trace::Info, "Dropped CEK with ID '" + id->getHexString() + "' (Name: '" + *name + "')");
    const VELQOR_Retcode rc =
        ClientEncryptionKeyCache::getInstance().dropColumnEncryptionKeyInfo(id, passwordOf(c), item);
    if (rc != VELQOR_OK) return rc;
  }
  return VELQOR_OK;
}

namespace {

// The refusal of a key copy for a public key the application did not vouch for.
VELQOR_Retcode refuseGrant(ConnectionItem& item, const std::string& pairName, const TrustedPublicKeys::Check& check) {
  const std::string reason = TrustedPublicKeys::notVouchedFor(pairName, check) + "; grant refused";
  item.m_error.setRuntimeError(item, ERR_CEK_ENCRYPTION_FAILED_REASON, reason.c_str());
  return VELQOR_NOT_OK;
}

}  // namespace

// Gives one column key to a further key pair whose public key comes with the reply line. The steps
// are: check the public key, get the plain column key from the cache or the server, wrap it and
// send it as an additional key copy. Exceptions from the wrapping end here as client errors.
VELQOR_Retcode grantAccessColumnEncryptionKey(Connection& c, const ReplyOptionLine& line, ConnectionItem& item) {
  const std::string* pairName = line.text[5].get();
  const std::string* schema = line.text[16].get();
  const std::string* keyName = line.text[2].get();
  const std::string* publicKey = line.text[7].get();
  const std::string* algorithmName = line.text[4].get();
  if (!stringParameterIsValid(item, "keypair_name", pairName)) return VELQOR_NOT_OK;
  const UUIDPtr keyId = idParameter(item, "key_id_bytes", line.bytes[3].get());
  if (!keyId || !stringParameterIsValid(item, "schema_name", schema) ||
      !stringParameterIsValid(item, "key_name", keyName) ||
      !stringParameterIsValid(item, "pem_encoded_publickey", publicKey) ||
      !stringParameterIsValid(item, "algorithm_name", algorithmName)) {
    return VELQOR_NOT_OK;
  }
  // The server names the public key: checked before the column key is even fetched.
  TrustedPublicKeys trusted(c, item);
  const TrustedPublicKeys::Check target = trusted.check(publicKey->data(), publicKey->size());
  if (!target.key) return refuseGrant(item, *pairName, target);
  try {
    CipherEnum keyAlgorithm = CIPHER_UNKNOWN;
    const CipherKeyPtr key = retrieveColumnEncryptionKeyAndAlgorithm(c, keyId, keyAlgorithm, item);
    if (!key) return VELQOR_NOT_OK;
    const CipherEnum pairAlgorithm = getCipherAlgorithmFromString(algorithmName->c_str());
    // Uses target.key, which the check returned, and not the text of the line, so the key that was
    // checked is also the one that wraps.
    const CipherPtr wrap = CipherFactory::getCipher(target.key, pairAlgorithm, CIPHER_MODE_ENCRYPT, item);
    if (!wrap) return VELQOR_NOT_OK;
    const SecretBytes copy = wrap->execute(key->getKey(), key->getKeyLength());
    return executeStatement(c, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY " + quoteIdentifier(*schema, '"') + "." +
                                   quoteIdentifier(*keyName, '"') + " ADD KEYCOPY ENCRYPTED WITH KEYPAIR " +
                                   quoteIdentifier(*pairName, '"') + " ENCRYPTED COLUMN KEYVALUE '" +
                                   base64(copy.data(), copy.size()) + "'");
  } catch (const mion::bad_alloc& e) {
    // Handled apart from std::bad_alloc because an exception of this library also has to be marked
    // as processed.
    e.mark_processed();
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
  } catch (const mion::exception& e) {
    e.mark_processed();
    char reason[512];
    (void)plainErrorText(e, reason, sizeof reason);
    item.m_error.setRuntimeError(item, ERR_CEK_ENCRYPTION_FAILED_REASON, reason);
  } catch (...) {
    // Anything else that is thrown has no text to pass on, so the error without a reason is used.
    item.m_error.setRuntimeError(item, ERR_CEK_ENCRYPTION_FAILED);
  }
  return VELQOR_NOT_OK;
}

namespace {

// A table of the caller's own, listing ids for a server procedure; committed before use.
VELQOR_Retcode createKeyIdTable(Connection& c, std::string& name, const std::vector<UUIDPtr>& ids, bool keyPairIds) {
  mion::string user(*c.allocator);
  const VELQOR_Retcode rc = c.getCurrentUserFromServer(user);
  if (rc != VELQOR_OK) return rc;
  // The random part keeps the tables of parallel sessions of one user apart.
  unsigned char random[16];
  StUtils::GenerateUUID(random);
  std::string upper(user.c_str());
  // Only a to z are raised, independent of the locale: user app_1 gives APP_1.__KEYIDS_ followed
  // by 32 hexadecimal digits.
  for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
  // The caller's string is set before the table is created, so that the caller's DROP also covers
  // a failure while the rows are inserted.
  name = upper + ".__KEYIDS_" + UUID(random).getHexString();
  const VELQOR_Retcode created = executeStatement(
      c, "CREATE ROW TABLE " + name + " (" + (keyPairIds ? "ENCRYPTED_WITH_KEYPAIR_ID" : "COLUMN_ENCRYPTION_KEY_ID") +
             " varchar(32))");
  if (created != VELQOR_OK) return created;
  PreparedStatement* insert = c.createPreparedStatement();
  if (insert == nullptr) return VELQOR_NOT_OK;
  const std::string sql = "INSERT INTO " + name + " VALUES( ? )";
  VELQOR_Retcode result = insert->prepare(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii);
  constexpr std::size_t Slots = 10000;
  std::vector<char> slots;
  // Sends the ids in blocks of up to 10000: 25000 ids take three rounds of 10000, 10000 and 5000.
  // An empty list takes none and leaves an empty table. The test of result ends the loop after the
  // first block that fails.
  for (std::size_t first = 0; result == VELQOR_OK && first < ids.size(); first += Slots) {
    const std::size_t count = std::min(Slots, ids.size() - first);
    // One cell of 32 characters per id, without terminators, to match varchar(32); the id of row i
    // starts at i * 32. The buffer is filled and bound anew in each round, as the last block may
    // have fewer rows, and it must stay in place until the batch has run.
    slots.assign(count * 32, ' ');
    for (std::size_t i = 0; i < count; ++i) std::memcpy(&slots[i * 32], ids[first + i]->getHexString().data(), 32);
    result = insert->setRowArraySize(count);
    if (result == VELQOR_OK) {
      result = insert->bindParameter(1, VELQOR_HOSTTYPE_ASCII, slots.data(), nullptr, 32, 38, 32767, false);
    }
    if (result == VELQOR_OK) result = insert->executeBatchSelector();
  }
  c.releaseStatement(insert);
  return result;
}

// Gives the ids of the column key and of the key pair beside their names, because either name can
// stand for several versions and the copy belongs to exactly one of each.
VELQOR_Retcode sendAddKeyCopyStatement(Connection& c, const std::string& schema, const std::string& keyName,
                                       const UUID& keyId, const std::string& pairName, const UUID& pairId,
                                       const SecretBytes& copy) {
  return executeStatement(c, "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY " + quoteIdentifier(schema, '"') + "." +
                                 quoteIdentifier(keyName, '"') + " ADD KEYCOPY ENCRYPTED WITH KEYPAIR " +
                                 quoteIdentifier(pairName, '"') + " KEYPAIR ID '" + pairId.getHexString() + "'" +
                                 " ENCRYPTED COLUMN KEYVALUE '" + base64(copy.data(), copy.size()) + "'" +
                                 " COLUMN KEY ID '" + keyId.getHexString() + "'");
}

// Accepts exactly four letters in any case: "true" and "True" pass, while "T", "1" and "TRUE" with
// a trailing blank do not. The casts are needed because toupper is undefined for negative char
// values.
bool isTrue(const std::string& flag) {
  return flag.size() == 4 && std::toupper(static_cast<unsigned char>(flag[0])) == 'T' &&
         std::toupper(static_cast<unsigned char>(flag[1])) == 'R' &&
         std::toupper(static_cast<unsigned char>(flag[2])) == 'U' &&
         std::toupper(static_cast<unsigned char>(flag[3])) == 'E';
}

// A new key copy of a column key for another key pair: the plain key from the
// cache or from the copy of a local key pair, encrypted with the other one.
// Empty with found false when the local key pair is not in the key store.
SecretBytes reencryptCek(Connection& c, const UUIDPtr& keyId, const std::vector<unsigned char>& copy,
                         const UUIDPtr& pairId, const KeyPairPtr& newPair, CipherEnum algorithm, bool& found,
                         ConnectionItem& item) {
  // With found false, plain is null and must not reach encryptCek. The one algorithm both sets the
  // expected length of the old copy and wraps the new one, so the two key pairs have to share it.
  const CipherKeyPtr plain = decryptCek(c, keyId, copy, pairId, algorithm, found, item);
  return found ? encryptCek(plain, newPair, algorithm, item) : SecretBytes();
}

bool listed(const std::vector<UUIDPtr>& ids, const UUID& id) {
  // Compares the ids themselves: each row yields a fresh UUID object, so comparing pointers would
  // find nothing.
  return std::any_of(ids.begin(), ids.end(), [&](const UUIDPtr& entry) { return *entry == id; });
}

// Key copies for a new key pair version of every column key that a local older
// version (olderIds) can decrypt; the statement runs the CALL.
VELQOR_Retcode copyKeysToNewVersion(Connection& c, Statement& statement, const std::string& name, const UUIDPtr& newId,
                                    const KeyPairPtr& newPair, CipherEnum algorithm,
                                    const std::vector<UUIDPtr>& olderIds, std::string& table, ConnectionItem& item) {
  // Records the error and hands the code back. Before the loop this allows a direct return; inside
  // it the code goes into result, and a break leads to the closing of the result set.
  auto failed = [&](const std::string& why, VELQOR_Retcode rc) {
    item.m_error.setRuntimeError(item, ERR_CLIENT_KEYPAIR_VERSION_FAILED, why.c_str());
    return rc;
  };
  traceDebug(item, Trace::Info, "Number of active older versions of the keypair: " + std::to_string(olderIds.size()));
  // The name lands in a string of the caller, who drops the table after the early returns below as
  // well.
  VELQOR_Retcode rc = createKeyIdTable(c, table, olderIds, true);
  if (rc != VELQOR_OK) return failed("Failed to create temporary Key ID table.", rc);
  (void)c.commit();
  const std::string sql = "CALL SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV( '" + table + "','','',?)\n";
  rc = statement.execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false);
  if (rc != VELQOR_OK) return failed("Call to SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV failed.", rc);
  ResultSet* rs = statement.getResultSet();
  // No result set means no column key to copy, which counts as success.
  if (rs == nullptr) return VELQOR_OK;
  std::vector<UUIDPtr> done;
  std::vector<UUIDPtr> skipped;
  VELQOR_Retcode result = VELQOR_OK;
  // A column key can come up in several rows, one for each older version that holds a copy. done
  // lists the keys that have their new copy, skipped those that no local version could open so
  // far.
  while (rs->next() == VELQOR_OK) {
    std::string schema;
    std::string keyName;
    UUIDPtr keyId;
    std::vector<unsigned char> copy;
    UUIDPtr pairId;
    traceDebug(item, Trace::Info, "Processing next row from CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV");
    try {
      schema = textOf(readColumn(*rs, 1, true, "Schema Name"));
      keyName = textOf(readColumn(*rs, 2, true, "CEK Name"));
      keyId = readUUID(*rs, 3, "CEK ID");
      copy = readColumn(*rs, 4, false, "encrypted CEK");
      pairId = readUUID(*rs, 5, "CKP ID");
    } catch (const mion::exception& e) {
      e.mark_processed();
      result = failed(expanded(e) + " from CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV", VELQOR_NOT_OK);
      break;
    }
    // One copy per column key, from the first version the local store holds.
    if (listed(done, *keyId)) {
      traceDebug(item, Trace::Info, "A key copy for this CEK has already been created");
      continue;
    }
    bool found = false;
    SecretBytes newCopy;
    try {
      newCopy = reencryptCek(c, keyId, copy, pairId, newPair, algorithm, found, item);
    } catch (const mion::exception& e) {
      e.mark_processed();
      result = failed(expanded(e), VELQOR_NOT_OK);
      break;
    }
    // A miss is not final. If key K comes first under version V1, which is not local, and then
    // under V2, which is, K enters skipped, gets its copy from the second row and is then erased
    // from the list. In the opposite order the second row already stops at the test of done.
    if (!found) {
      traceDebug(item, Trace::Info, "Older version of keypair not found in local key store");
      if (!listed(skipped, *keyId)) skipped.push_back(keyId);
      item.clearError();  // the failed look-up of the older version
      continue;
    }
    rc = sendAddKeyCopyStatement(c, schema, keyName, *keyId, name, *newId, newCopy);
    // Ends the run at the first refused statement, since going on would leave a gap among the
    // copies that only the trace could show.
    if (rc != VELQOR_OK) {
      result = failed("ADD KEY COPY statement failed", rc);
      break;
    }
    done.push_back(keyId);
    if (listed(skipped, *keyId)) {
      traceDebug(item, Trace::Info,
                 "Removing CEK with UUID " + keyId->getHexString() + " from the list of skipped CEKs");
    }
    skipped.erase(std::remove_if(skipped.begin(), skipped.end(), [&](const UUIDPtr& id) { return *id == *keyId; }),
                  skipped.end());
  }
  // A column key still listed here could not be read through the new key pair version, so the
  // whole operation is reported as failed even if other keys were copied.
  if (!skipped.empty()) {
    result = failed("No keypair version found in the local store to decrypt one of the CEK copies", VELQOR_NOT_OK);
  }
  rs->close();
  if (result == VELQOR_OK) (void)c.commit();
  return result;
}

}  // namespace

// Adds a version to a key pair: generate, lock, store locally, register with the server, then wrap
// the column keys again for the new public key. Each step runs only if the one before succeeded,
// while dropping the table, restoring auto-commit and releasing the statement follow in either
// case.
VELQOR_Retcode createNewClientKeypairVersion(Connection& c, const std::string* name,
                                             const std::vector<unsigned char>* latestId,
                                             const std::string* algorithmName, ConnectionItem& item) {
  if (!stringParameterIsValid(item, "keypair_name", name)) return VELQOR_NOT_OK;
  const UUIDPtr latest = idParameter(item, "latest_ckp_id_bytes", latestId);
  if (!latest || !stringParameterIsValid(item, "algorithm_name", algorithmName)) return VELQOR_NOT_OK;
  const CipherEnum algorithm = getCipherAlgorithmFromString(algorithmName->c_str());
  const std::string quoted = quoteIdentifier(*name, '"');
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  if (cache.checkKeystorePassword(passwordOf(c), item) != VELQOR_OK) return VELQOR_NOT_OK;
  auto failed = [&](const std::string& why, VELQOR_Retcode rc) {
    item.m_error.setRuntimeError(item, ERR_CLIENT_KEYPAIR_VERSION_FAILED, why.c_str());
    return rc;
  };
  // Looked up before anything is generated or changed: without the latest version in the local
  // store, the column key copies made for it could not be opened and wrapped again.
  if (!cache.getClientKeypairInfo(latest, passwordOf(c), item)) {
    item.clearError();  // the look-up's own error says less than this one
    return failed("Latest version of the client keypair not found in the local keystore", VELQOR_NOT_OK);
  }
  const UUIDPtr newId = UUIDGenerator::generateUUID(item);
  const KeyPairPtr pair = newId ? KeyGenerator::generateAsymmetricKeypair(algorithm, item) : nullptr;
  if (!pair) return VELQOR_NOT_OK;
  traceDebug(item, Trace::Info, "Creating keypair with ID " + newId->getHexString() + " as new version of " + *name);
  // The ids of the older versions came with the same reply; later statements must not change them.
  const std::vector<UUIDPtr> olderIds = c.m_cseKeyIDs;
  bool autoCommit = false;
  bool ddlAutoCommit = false;
  std::string table;
  Statement* statement = nullptr;
  VELQOR_Retcode result = disableAutoCommit(c, autoCommit, ddlAutoCommit);
  // failed is called for the error it records; result already holds the code.
  if (result != VELQOR_OK) {
    failed("Failed to disable auto-commit", result);
  } else if ((result = lockClientKeypair(c, quoted)) != VELQOR_OK) {
    failed("Failed to lock client keypair " + quoted, result);
  } else if ((result = cache.storeClientKeypairInfo(newId, *name, pair, algorithm, databaseOf(c), passwordOf(c),
                                                    item)) == VELQOR_OK) {
    const std::string sql = "ALTER CLIENTSIDE ENCRYPTION KEYPAIR " + quoted + " ADD NEW VERSION" +
                            " ENCODED PUBLIC KEYVALUE '" +
                            std::string(pair->getPublicKey(), pair->getPublicKeyLength()) + "'" + " KEYPAIR ID '" +
                            newId->getHexString() + "'";
    // Kept beyond this ALTER, because copyKeysToNewVersion runs its CALL on the same statement and
    // reads the rows there.
    statement = c.createStatement();
    result = statement == nullptr ? VELQOR_NOT_OK
                                  : statement->execute(sql.c_str(), Statement::NullTerminated,
                                                       VELQOR_StringEncodingType::Ascii, true, false);
    if (result != VELQOR_OK) {
      // Not registered: the local copy would be a version nobody knows.
      (void)cache.dropClientKeypairInfo(newId, passwordOf(c), item);
    } else {
      result = copyKeysToNewVersion(c, *statement, *name, newId, pair, algorithm, olderIds, table, item);
    }
  }
  // Dropped while auto-commit is still off, so that the commit in restoreAutoCommit makes the drop
  // final. An empty name means that no table was attempted.
  if (!table.empty()) (void)executeStatement(c, "DROP TABLE " + table);
  const VELQOR_Retcode restored = restoreAutoCommit(c, autoCommit, ddlAutoCommit);
  // An earlier failure keeps its code and message; a failed restore counts only if all went well
  // before.
  if (restored != VELQOR_OK && result == VELQOR_OK) result = failed("Failed to restore auto-commit setting", restored);
  if (statement != nullptr) c.releaseStatement(statement);
  return result;
}

// Makes a new random version of a column key in two passes over the key pairs that hold the
// present versions. While pending, it looks for a key admin's pair and creates the version with a
// copy for it; then the query starts again and the other pairs get theirs. With rows A (no admin)
// and B (admin), A is passed over, B creates the version, and after the restart A gets a copy
// while B is recognised through served.
VELQOR_Retcode createNewColumnEncryptionKeyVersion(Connection& c, const std::string* schema, const std::string* keyName,
                                                   const std::string* algorithmName, ConnectionItem& item) {
  if (!stringParameterIsValid(item, "schema_name", schema) || !stringParameterIsValid(item, "cek_name", keyName)) {
    return VELQOR_NOT_OK;
  }
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  if (cache.checkKeystorePassword(passwordOf(c), item) != VELQOR_OK) return VELQOR_NOT_OK;
  Statement* statement = c.createStatement();
  if (statement == nullptr) return VELQOR_NOT_OK;
  auto failed = [&](const std::string& why) {
    item.m_error.setRuntimeError(item, ERR_CEK_VERSION_FAILED, why.c_str());
    return VELQOR_NOT_OK;
  };
  // The calls share one Statement, so a result set is closed before the next call is made on it.
  auto call = [&](const std::string& sql) {
    return statement->execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false);
  };
  bool autoCommit = false;
  bool ddlAutoCommit = false;
  std::string table;
  VELQOR_Retcode result = VELQOR_OK;
  UUIDPtr newId;
  CipherKeyPtr newKey;
  CipherEnum algorithm = CIPHER_UNKNOWN;
  bool pending = true;
  if (disableAutoCommit(c, autoCommit, ddlAutoCommit) != VELQOR_OK) {
    result = failed("Failed to disable auto-commit");
  } else {
    newId = UUIDGenerator::generateUUID(item);
    algorithm = getCipherAlgorithmFromString(algorithmName != nullptr ? algorithmName->c_str() : "");
    newKey = newId ? KeyGenerator::generateSymmetricKey(algorithm, item) : nullptr;
    // Only the code is set, because both generators have recorded their own error.
    if (!newKey) result = VELQOR_NOT_OK;
  }
  std::vector<UUIDPtr> versions;
  if (result == VELQOR_OK) {
    if (call("CALL SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV( 'DUMMY'," + quoteIdentifier(*schema, '\'') + "," +
             quoteIdentifier(*keyName, '\'') + ",?)") != VELQOR_OK) {
      result = failed("Call to SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV failed.");
    } else if (ResultSet* rs = statement->getResultSet()) {
      try {
        while (rs->next() == VELQOR_OK) {
          traceDebug(item, Trace::Info, "Processing next row from CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV");
          const UUIDPtr version = readUUID(*rs, 3, "CEK ID");
          traceDebug(item, Trace::Info, "  CEK ID: " + version->getHexString());
          // A version can appear in several rows, for instance one for each of its copies, but
          // should enter the id table once.
          if (listed(versions, *version)) {
            traceDebug(item, Trace::Info, "  Already seen this CEK ID");
          } else {
            versions.push_back(version);
          }
        }
      } catch (const mion::exception& e) {
        e.mark_processed();
        result = failed("Failed to read CEK ID from CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV");
      }
      rs->close();
      traceDebug(item, Trace::Info, "Number of active versions of the CEK: " + std::to_string(versions.size()));
    }
  }
  if (result == VELQOR_OK) {
    // The false selects the column for column key ids; copyKeysToNewVersion fills the same kind of
    // table with key pair ids instead.
    if (createKeyIdTable(c, table, versions, false) != VELQOR_OK) {
      result = failed("Failed to create temporary Key ID table.");
    } else {
      (void)c.commit();
    }
  }
  std::vector<KeyID> served;
  TrustedPublicKeys trusted(c, item);
  std::vector<UUIDPtr> refusedIds;
  std::vector<std::string> refusals;
  // Formed after the table's name is known and used twice, for the first pass and for the restart.
  const std::string procedure = "CALL SYS.CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV( '" + table + "','',?)";
  if (result == VELQOR_OK && call(procedure) != VELQOR_OK) {
    result = failed("Call to SYS.CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV failed.");
  }
  ResultSet* rs = result == VELQOR_OK ? statement->getResultSet() : nullptr;
  while (result == VELQOR_OK && rs != nullptr && rs->next() == VELQOR_OK) {
    std::string pairName;
    UUIDPtr pairId;
    std::string publicKey;
    std::string admin;
    std::string pairAlgorithm;
    traceDebug(item, Trace::Info, "Processing next row from CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV");
    try {
      const UUIDPtr cekId = readUUID(*rs, 1, "CEK ID");
      pairName = textOf(readColumn(*rs, 2, true, "CKP Name"));
      pairId = readUUID(*rs, 3, "CKP ID");
      pairAlgorithm = textOf(readColumn(*rs, 4, true, "Algorithm Name"));
      traceDebug(item, Trace::Info, "  CEK ID: " + cekId->getHexString());
      traceDebug(item, Trace::Info, "  CKP Name: " + pairName);
      traceDebug(item, Trace::Info, "  CKP ID: " + pairId->getHexString());
      traceDebug(item, Trace::Info, "  Algorithm: " + pairAlgorithm);
      // An unknown algorithm ends the run instead of skipping the row, as the pair would otherwise
      // be left without a copy and nobody told.
      if (getCipherAlgorithmFromString(pairAlgorithm.c_str()) == CIPHER_UNKNOWN) {
        result =
            failed("Read unrecognized Algorithm Name from CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV: " + pairAlgorithm);
        break;
      }
      publicKey = textOf(readColumn(*rs, 5, true, "public key value"));
      admin = textOf(readColumn(*rs, 6, true, "key admin bit"));
    } catch (const mion::exception& e) {
      e.mark_processed();
      result = failed(expanded(e) + " from CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV");
      break;
    }
    traceDebug(item, Trace::Info, "  Key Admin: " + admin);
    // Until the version exists, only the rows of key admins count, because the first copy has to
    // be theirs. Once pending is false, the flag no longer matters.
    if (pending && !isTrue(admin)) {
      traceDebug(item, Trace::Info, "Not a key admin, moving to next row");
      continue;
    }
    // Keeps the admin's pair, which comes up again after the restart, from a second copy, and
    // likewise a pair that holds several of the older versions.
    if (!pending && std::find(served.begin(), served.end(), pairId->getBinaryRepresentation()) != served.end()) {
      traceDebug(item, Trace::Info, "A key copy for this keypair has already been created");
      continue;
    }
    // The new key goes only to public keys the application vouched for; the others are reported at the end.
    const TrustedPublicKeys::Check target = trusted.check(publicKey.data(), publicKey.size());
    if (!target.key) {
      // The same pair can be refused in both passes, so its id is noted and gives one message
      // only.
      if (!listed(refusedIds, *pairId)) {
        refusedIds.push_back(pairId);
        refusals.push_back(TrustedPublicKeys::notVouchedFor(pairName, target));
      }
      continue;
    }
    SecretBytes copy;
    try {
      // Wraps for the algorithm of this row's pair; algorithm, in contrast, belongs to the new
      // column key itself.
      copy = encryptCek(newKey, target.key, getCipherAlgorithmFromString(pairAlgorithm.c_str()), item);
    } catch (const mion::exception& e) {
      e.mark_processed();
      result = failed(expanded(e));
      break;
    }
    if (pending) {
      traceDebug(
          item, Trace::Info,
          "Creating new version of CEK '" + *keyName + "' using keypair with ID '" + pairId->getHexString() + "'");
      // Version and first copy go out in one statement, so the new version does not exist without
      // a copy. Further copies use sendAddKeyCopyStatement with the same newId.
      const std::string sql = "ALTER CLIENTSIDE ENCRYPTION COLUMN KEY " + quoteIdentifier(*schema, '"') + "." +
                              quoteIdentifier(*keyName, '"') + " ADD NEW VERSION" + " ENCRYPTED WITH KEYPAIR " +
                              quoteIdentifier(pairName, '"') + " KEYPAIR ID '" + pairId->getHexString() + "'" +
                              " ENCRYPTED COLUMN KEYVALUE '" + base64(copy.data(), copy.size()) + "'" +
                              " COLUMN KEY ID '" + newId->getHexString() + "'";
      if (executeStatement(c, sql) != VELQOR_OK) {
        result = failed("Internal ALTER statement failed");
        break;
      }
      served.push_back(pairId->getBinaryRepresentation());
      pending = false;
      // Rows passed over while no version existed get their copies now.
      traceDebug(item, Trace::Info, "Restarting CLIENTSIDE_ENCRYPTION_PUBLIC_KEYVALUE_DEV query");
      // Closed before the statement runs the same call again. The continue then goes back to the
      // loop condition, which fetches the first row of the new result set.
      rs->close();
      rs = nullptr;
      const VELQOR_Retcode again = call(procedure);
      if (again != VELQOR_OK) result = again;
      rs = result == VELQOR_OK ? statement->getResultSet() : nullptr;
      continue;
    }
    traceDebug(item, Trace::Info, "Creating key copy for keypair with ID '" + pairId->getHexString() + "'");
    const VELQOR_Retcode sent = sendAddKeyCopyStatement(c, *schema, *keyName, *newId, pairName, *pairId, copy);
    if (sent != VELQOR_OK) {
      // Called for its error only; the server's own code then takes the place of the general one.
      failed("ADD KEY COPY statement failed");
      result = sent;
      break;
    }
    served.push_back(pairId->getBinaryRepresentation());
  }
  if (rs != nullptr) rs->close();
  if (result == VELQOR_OK) {
    // With no refusals, no row of a key admin came up at all, and this message says so. If admins
    // were refused, the loop below names them instead.
    if (pending && refusals.empty()) {
      result = failed("Did not receive a public key from any key admin");
    } else if (!pending) {
      // Cached as soon as the version exists, even when some pairs were refused, because the
      // server already knows the key.
      cache.storeColumnEncryptionKeyInfo(newId, newKey, algorithm, passwordOf(c));
    }
    // The version stays; each key pair left without a copy is named with the way to vouch for it.
    for (std::string& refusal : refusals) {
      refusal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refusal[0])));
      // Each refusal makes the result a failure, though the version may be in place: with the
      // admin served and two pairs refused, the caller gets VELQOR_NOT_OK while the new version
      // stays and lacks those two copies.
      result = failed(refusal + (pending ? "; no new version was made" : "; the new version has no key copy for it"));
    }
  }
  if (!table.empty()) (void)executeStatement(c, "DROP TABLE " + table);
  const VELQOR_Retcode restored = restoreAutoCommit(c, autoCommit, ddlAutoCommit);
  if (restored != VELQOR_OK && result == VELQOR_OK) result = failed("Failed to restore auto-commit setting");
  c.releaseStatement(statement);
  return result;
}

namespace {

// The grant to a named key pair once auto-commit is off: a copy of every
// version of the column key that a local key pair can decrypt, wrapped with
// the named key pair's public key when the application vouched for it. The
// statement runs the CALL; table receives the key id table's name once made.
VELQOR_Retcode copyKeysToNamedKeyPair(Connection& c, Statement& statement, const std::string& schema,
                                      const std::string& keyName, const std::string& pairName, CipherEnum algorithm,
                                      std::string& table, ConnectionItem& item) {
  auto failed = [&](const std::string& why, VELQOR_Retcode rc) {
    item.m_error.setRuntimeError(item, ERR_CEK_ENCRYPTION_FAILED_REASON, why.c_str());
    return rc;
  };
  const std::string quoted = quoteIdentifier(pairName, '"');
  // Comes before the public key is fetched, so the key that is read belongs to a pair already
  // locked.
  VELQOR_Retcode rc = lockClientKeypair(c, quoted);
  if (rc != VELQOR_OK) return failed("Failed to lock client keypair " + quoted, rc);
  UUIDPtr pairId;
  KeyPairPtr offered;
  try {
    offered = retrievePublicKey(c, pairName, pairId);
  } catch (const mion::exception& e) {
    e.mark_processed();
    return failed(expanded(e), VELQOR_NOT_OK);
  }
  if (!offered) return VELQOR_NOT_OK;  // no statement: its memory error is recorded
  TrustedPublicKeys trusted(c, item);
  const TrustedPublicKeys::Check target = trusted.check(offered->getPublicKey(), offered->getPublicKeyLength());
  // Decided before a table is made or a column key opened; table is still empty, so the caller has
  // nothing to drop.
  if (!target.key) return refuseGrant(item, pairName, target);
  traceDebug(item, Trace::DebugLevel, "Making a list of all the keypairs in the local key store");
  ClientEncryptionKeyCache& cache = ClientEncryptionKeyCache::getInstance();
  const auto local = cache.getClientKeyPairIDs(passwordOf(c), item);
  if (!local) return failed("Failed to load keypair list from key store.", VELQOR_NOT_OK);
  // Hands the ids of the local key pairs to the server, so that the call below can pick copies
  // this client is able to open.
  rc = createKeyIdTable(c, table, *local, true);
  if (rc != VELQOR_OK) return failed("Failed to create temporary Key ID table.", rc);
  (void)c.commit();
  const std::string sql = "CALL SYS.CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV( '" + table + "'," +
                          quoteIdentifier(schema, '\'') + "," + quoteIdentifier(keyName, '\'') + ",?)\n";
  rc = statement.execute(sql.c_str(), Statement::NullTerminated, VELQOR_StringEncodingType::Ascii, true, false);
  if (rc != VELQOR_OK) return failed("Failed to get list of CEK IDs from the server.", rc);
  ResultSet* rs = statement.getResultSet();
  if (rs == nullptr) return VELQOR_OK;
  std::vector<UUIDPtr> served;
  VELQOR_Retcode result = VELQOR_OK;
  while (rs->next() == VELQOR_OK) {
    traceDebug(item, Trace::DebugLevel, "Processing next result row from CLIENTSIDE_ENCRYPTION_COLUMN_KEYS_DEV");
    std::string rowSchema;
    UUIDPtr keyId;
    std::vector<unsigned char> copy;
    UUIDPtr holder;
    try {
      rowSchema = textOf(readColumn(*rs, 1, true, "Schema Name"));
      keyId = readUUID(*rs, 2, "CEK ID");
      copy = readColumn(*rs, 3, false, "encrypted CEK");
      holder = readUUID(*rs, 4, "CKP ID");
    } catch (const mion::exception& e) {
      e.mark_processed();
      result = failed(expanded(e) + " from CLIENTSIDE_ENCRYPTION_KEYS_DEV", VELQOR_NOT_OK);
      break;
    }
    // Two local pairs can hold the same version of the column key; the first row that succeeds is
    // enough.
    if (listed(served, *keyId)) {
      traceDebug(item, Trace::DebugLevel, "  A key copy for this CEK has already been created");
      continue;
    }
    bool found = false;
    SecretBytes newCopy;
    try {
      newCopy = reencryptCek(c, keyId, copy, holder, target.key, algorithm, found, item);
    } catch (const mion::exception& e) {
      e.mark_processed();
      result = failed(expanded(e), VELQOR_NOT_OK);
      break;
    }
    // Other than in copyKeysToNewVersion, a missing pair ends the run: the ids given to the server
    // came from the local store, so a holder that is not there contradicts that list.
    if (!found) {
      item.clearError();  // the key cache's own "not found" says less than this one
      result = failed("Key pair with ID '" + holder->getHexString() + "' not found in local keystore", VELQOR_NOT_OK);
      break;
    }
    rc = sendAddKeyCopyStatement(c, rowSchema, keyName, *keyId, pairName, *pairId, newCopy);
    if (rc != VELQOR_OK) {
      result = failed("ADD KEY COPY statement failed", rc);
      break;
    }
    served.push_back(keyId);
  }
  // The new copies are not committed here; the commit in restoreAutoCommit, which the caller runs
  // next, takes care of them.
  rs->close();
  return result;
}

}  // namespace

// The frame around copyKeysToNamedKeyPair: it checks the arguments and the store's password, makes
// the statement and turns auto-commit off. After the inner function it drops the table, restores
// auto-commit and releases the statement whatever the result, so the inner function may return
// early at any step after its start.
VELQOR_Retcode grantAccessColumnEncryptionKeyMultiple(Connection& c, const std::string* schema,
                                                      const std::string* keyName, const std::string* pairName,
                                                      const std::string* algorithmName, ConnectionItem& item) {
  if (!stringParameterIsValid(item, "schema_name", schema) || !stringParameterIsValid(item, "cek_name", keyName) ||
      !stringParameterIsValid(item, "keypair_name", pairName) ||
      !stringParameterIsValid(item, "algorithm_name", algorithmName)) {
    return VELQOR_NOT_OK;
  }
  const CipherEnum algorithm = getCipherAlgorithmFromString(algorithmName->c_str());
  if (ClientEncryptionKeyCache::getInstance().checkKeystorePassword(passwordOf(c), item) != VELQOR_OK) {
    return VELQOR_NOT_OK;
  }
  Statement* statement = c.createStatement();
  if (statement == nullptr) return VELQOR_NOT_OK;
  auto failed = [&](const char* why, VELQOR_Retcode rc) {
    item.m_error.setRuntimeError(item, ERR_CEK_ENCRYPTION_FAILED_REASON, why);
    return rc;
  };
  bool autoCommit = false;
  bool ddlAutoCommit = false;
  VELQOR_Retcode result = disableAutoCommit(c, autoCommit, ddlAutoCommit);
  if (result != VELQOR_OK) {
    c.releaseStatement(statement);
    return failed("Failed to disable auto-commit", result);
  }
  std::string table;
  result = copyKeysToNamedKeyPair(c, *statement, *schema, *keyName, *pairName, algorithm, table, item);
  if (!table.empty()) (void)executeStatement(c, "DROP TABLE " + table);
  const VELQOR_Retcode restored = restoreAutoCommit(c, autoCommit, ddlAutoCommit);
  if (restored != VELQOR_OK && result == VELQOR_OK) result = failed("Failed to restore auto-commit setting", restored);
  c.releaseStatement(statement);
  return result;
}

namespace {

bool isTextOption(int key) {
  return key == 2 || key == 4 || key == 5 || key == 7 || key == 10 || key == 11 || key == 12 || key == 13 ||
         key == 15 || key == 16;
}

// The connection's operation for a reply line's statement type, as its trace names it.
const char* operationName(int type) {
  switch (type) {
    case 1:
    case 3:
      return "Connection::createColumnEncryptionKey";
    case 2:
      return "Connection::createClientKeypair";
    case 4:
      return "Connection::grantAccessColumnEncryptionKey";
    case 5:
    case 6:
    case 7:
    case 16:
      return "Connection::transformColumns";
    case 8:
      return "Connection::dropClientKeypair";
    case 9:
    case 10:
      return "Connection::dropColumnEncryptionKey";
    case 11:
      return "Connection::createNewClientKeypairVersion";
    case 13:
      return "Connection::grantAccessColumnEncryptionKeyMultiple";
    case 14:
      return "Connection::createNewColumnEncryptionKeyVersion";
    case 17:
      return "Connection::dropClientKeypairMultiple";
    case 18:
      return "Connection::dropColumnEncryptionKeyMultiple";
    default:
      // Null tells the caller to open no method trace, as for types 12 and 15 and for unknown
      // ones.
      return nullptr;
  }
}

// Checks the line against what the application's statement asked for, then calls the operation.
// Types 8, 9, 10, 17 and 18 need the kind Drop, and 1, 2, 3, 4, 11, 13 and 14 need CreateOrAlter.
// A line of type 17 in reply to a CREATE, for example, is refused before any operation runs. A new
// type that touches the key store has to be added to one of the two lists.
VELQOR_Retcode dispatch(Connection& c, const ReplyOptionLine& line, KeyAdministrationKind kind, ConnectionItem& item) {
  const int type = line.statementType;
  const bool dropping = type == 8 || type == 9 || type == 10 || type == 17 || type == 18;
  const bool creating = type == 1 || type == 2 || type == 3 || type == 4 || type == 11 || type == 13 || type == 14;
  // The server may change the local key store only for the application's own administration.
  if ((dropping && kind != KeyAdministrationKind::Drop) || (creating && kind != KeyAdministrationKind::CreateOrAlter)) {
    item.m_error.setRuntimeError(item, ERR_KEY_STORE_UNEXPECTED, type,
                                 "Key administration that the statement did not ask for was refused.");
    return VELQOR_NOT_OK;
  }
  switch (type) {
    case 1:
    case 3:
      // Type 3 selects the form for an existing key, which takes the key's id from the line; type
      // 1 makes a new id.
      return createColumnEncryptionKey(c, line, type == 3, item);
    case 2:
      return createClientKeypair(c, line.text[5].get(), line.text[4].get(), item);
    case 4:
      return grantAccessColumnEncryptionKey(c, line, item);
    case 13:
      return grantAccessColumnEncryptionKeyMultiple(c, line.text[16].get(), line.text[2].get(), line.text[5].get(),
                                                    line.text[4].get(), item);
    case 8:
      return dropClientKeypair(c, line.bytes[6].get(), item);
    case 9:
    case 10:
      return dropColumnEncryptionKey(c, line.bytes[3].get(), item);
    case 5:
    case 6:
    case 7:
    case 16:
      // The only operation that uses the gathered column groups and primary key names.
      return transformColumns(c, line.text[16].get(), line.text[10].get(), line.columns, line.primaryKeys, item);
    case 11:
      return createNewClientKeypairVersion(c, line.text[5].get(), line.bytes[6].get(), line.text[4].get(), item);
    case 14:
      return createNewColumnEncryptionKeyVersion(c, line.text[16].get(), line.text[2].get(), line.text[4].get(), item);
    case 12:
      // The work was done while the line was read: its ids went into m_cseKeyIDs, where
      // createNewClientKeypairVersion takes them up as the older versions.
      return VELQOR_OK;
    case 17:
      return dropClientKeypairMultiple(c, line.text[5].get(), item);
    case 18:
      return dropColumnEncryptionKeyMultiple(c, line.text[2].get(), item);
    case 15:
      item.m_error.setRuntimeError(item, ERR_NOT_IMPLEMENTED, "CEK ROTATION", __FILE__, __LINE__);
      return VELQOR_NOT_OK;
    default:
      // A line of a type this client does not know selects no operation.
      traceDebug(item, Trace::Warning, "Unknown SQLStatementType option: " + std::to_string(type));
      return VELQOR_OK;
  }
}

}  // namespace

// Reads the reply one line at a time: the options of a line are gathered first, then dispatch runs
// its operation. The first operation that fails ends the run, and the lines after it are not read.
// An empty part is a success.
VELQOR_Retcode handleSQLReplyOptions(Connection& c, P::SQLReplyOptionsPart& part, KeyAdministrationKind kind,
                                     ConnectionItem& item) {
  // A nested call on the same thread leaves here, before the flag is set, so no inner Reset can
  // clear it while the outer call is still at work.
  if (t_inAdministration || part.isEmpty() || part.getArgumentCount() <= 0) return VELQOR_OK;
  t_inAdministration = true;
  // Clears the flag on each way out, including an exception; a flag left set would make this
  // thread ignore later replies.
  struct Reset {
    ~Reset() { t_inAdministration = false; }
  } reset;
  try {
    do {
      // Made anew for each line, so no option of one line reaches the operation of the next. Only
      // the id list on the connection outlives a line.
      ReplyOptionLine line;
      std::string column[3];
      for (;;) {
        if (!part.hasCurrent()) {
          traceDebug(item, Trace::Warning, "Unknown SQLReplyOptions option: 0");
        } else {
          const int key = part.getCurrentKey();
          if (key < 1 || key > 17)
            traceDebug(item, Trace::Warning, "Unknown SQLReplyOptions option: " + std::to_string(key));
          if (key == 1) {
            int type = 0;
            if (part.getCurrentInt4(type)) line.statementType = type;
            // These three types announce a list of ids, so the former list goes. It is kept on the
            // connection because the ids of a type 12 line serve another line's operation. The
            // statement type has to come before the ids in its line, as they are added to the list
            // only once the type is known.
            if (type == 12 || type == 17 || type == 18) c.m_cseKeyIDs.clear();
          } else if (key > 0 && key < 18) {
            unsigned length = 0;
            const unsigned char* value = part.getCurrentString(length);
            if (key >= 11 && key <= 13) {
              // One column description per group, complete with its flag column.
              column[key - 11].assign(reinterpret_cast<const char*>(value), value != nullptr ? length : 0);
              if (key == 13) line.columns.push_back({column[0], column[1], column[2]});
            } else if (key == 15) {
              line.primaryKeys.emplace_back(reinterpret_cast<const char*>(value), value != nullptr ? length : 0);
            } else if (isTextOption(key)) {
              // Created only when the option appears, so the operations can tell a missing option,
              // a null pointer, from an empty text. A repeated option continues the text: "AB" and
              // then "CD" give "ABCD".
              if (!line.text[key]) line.text[key] = std::make_unique<std::string>();
              if (value != nullptr) line.text[key]->append(reinterpret_cast<const char*>(value), length);
            } else if (key == 3 || key == 6 || key == 17) {
              // Replaces an earlier value, unlike the texts. A null value gives an empty vector,
              // which idParameter later turns into a null id.
              line.bytes[key] = std::make_unique<std::vector<unsigned char>>(value, value + (value ? length : 0));
              // Option 3 lists column key ids for type 18, and option 6 lists key pair ids for
              // types 17 and 12. With other types the value stays in the line alone.
              const bool listed = (key == 3 && line.statementType == 18) ||
                                  (key == 6 && (line.statementType == 17 || line.statementType == 12));
              // A value below 16 bytes is left out of the list, since a UUID is read from 16
              // bytes.
              if (listed && length >= 16) c.m_cseKeyIDs.push_back(std::make_shared<UUID>(value));
            }
          }
        }
        if (part.nextOption() != P::PI_OK) break;
      }
      CallStackInfo frame;
      if (const char* name = operationName(line.statementType)) VELQOR_TRACE_METHOD(frame, c.tracer, name);
      const VELQOR_Retcode rc = trace_return_1(dispatch(c, line, kind, item), frame);
      if (rc != VELQOR_OK) return rc;
    } while (part.nextLine() == P::PI_OK);
  } catch (const std::bad_alloc&) {
    item.m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  return VELQOR_OK;
}

// Turns a column's encryption info into a cipher. The info must have at least 17 bytes: byte 0
// carries flags and bytes 1 to 16 the column key's id. The key may come from the cache or need
// calls to the server. Null means that there was no connection, no info or no usable key.
std::shared_ptr<Conversion::ColumnCipher> makeColumnCipher(ConnectionItem& item, const unsigned char* info) {
  Connection* c = item.getConnection();
  if (c == nullptr || info == nullptr) return nullptr;
  const auto id = std::make_shared<UUID>(info + 1);
  CipherEnum algorithm = CIPHER_UNKNOWN;
  const CipherKeyPtr key = retrieveColumnEncryptionKeyAndAlgorithm(*c, id, algorithm, item);
  if (!key) return nullptr;
  // Bit 0x02 of the first byte decides: 0x03 has it set and gives deterministic encryption, 0x01
  // gives random.
  const EncryptionTypeEnum type = (info[0] & 0x02) != 0 ? ENCRYPTION_DETERMINISTIC : ENCRYPTION_RANDOM;
  // Made once here, so a missing provider shows as the factory's error.
  if (!CipherFactory::getCipher(key, algorithm, CIPHER_MODE_ENCRYPT, type, item)) return nullptr;
  return std::make_shared<ColumnCipherAdapter>(key, algorithm, type);
}

}  // namespace ClientEncryption
}  // namespace VELQOR
