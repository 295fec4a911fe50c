// Client-side encryption work of a connection: column key retrieval for the
// translators, the key administration the server asks for in the SQL REPLY
// OPTIONS of an application's client-side-encryption DDL, and the column
// cipher handed to translators. Identifiers put into SQL are quoted; key
// material never reaches traces or error texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/KeyStore/Ciphers.hpp"
#include "Interfaces/KeyStore/UUID.hpp"
#include "Interfaces/VELQOR/Statement/KeyAdministrationKind.hpp"

namespace Communication::Protocol {
class SQLReplyOptionsPart;
}

namespace VELQOR {

class Connection;
class ConnectionItem;

namespace Conversion {
class ColumnCipher;
}

namespace ClientEncryption {

// The text in the quote character, quote characters in it doubled.
std::string quoteIdentifier(const std::string& text, char quote);

// The plain column key and its algorithm: from the key cache, else from the
// server's key copy of a local key pair. Null with client error 181/182 recorded.
CipherKeyPtr retrieveColumnEncryptionKeyAndAlgorithm(Connection& connection, const UUIDPtr& id, CipherEnum& algorithm,
                                                     ConnectionItem& item);

// A column whose encryption changes: read from source, written to target, flagged converted.
struct ColumnReencryptInfo {
  std::string source;
  std::string target;
  std::string flag;
};

// The id and public key of the latest version of a named key pair, from the
// server. Raises ERR_VELQOR_CSE_CEK_DECRYPT_FAILED when it has none; null
// when no statement could be made.
KeyPairPtr retrievePublicKey(Connection& connection, const std::string& name, UUIDPtr& id);

// A key copy: the plain column key encrypted with a key pair's public key.
// Raises ERR_VELQOR_CSE_CEK_DECRYPT_FAILED without a cipher.
SecretBytes encryptCek(const CipherKeyPtr& key, const KeyPairPtr& keyPair, CipherEnum keyPairAlgorithm,
                       ConnectionItem& item);

// The plain column key of a key copy: from the key cache, else unwrapped with
// the key pair of the local key store that encrypted it (not cached). Null
// with found false when that key pair is not in the local key store; raises
// on a copy that cannot be unwrapped.
CipherKeyPtr decryptCek(Connection& connection, const UUIDPtr& keyId, const std::vector<unsigned char>& copy,
                        const UUIDPtr& keyPairId, CipherEnum keyPairAlgorithm, bool& found, ConnectionItem& item);

// Locks a key pair at the server for the open transaction; the name comes quoted.
VELQOR_Retcode lockClientKeypair(Connection& connection, const std::string& quotedName);

// One line of reply options, as read from the part: texts and byte values by option id.
struct ReplyOptionLine {
  int statementType = 0;
  std::unique_ptr<std::string> text[18];
  std::unique_ptr<std::vector<unsigned char>> bytes[18];
  std::vector<ColumnReencryptInfo> columns;
  std::vector<std::string> primaryKeys;
};

// One administrative statement on a statement of its own, released afterwards.
VELQOR_Retcode executeStatement(Connection& connection, const std::string& sql);

// Autocommit and DDL autocommit off for a multi-statement operation, and back.
VELQOR_Retcode disableAutoCommit(Connection& connection, bool& autoCommitWasOn, bool& ddlAutoCommitWasOn);
VELQOR_Retcode restoreAutoCommit(Connection& connection, bool autoCommitWasOn, bool ddlAutoCommitWasOn);

// Converts the existing rows of columns whose encryption changed (client error 202 on failure).
VELQOR_Retcode transformColumns(Connection& connection, const std::string* schema, const std::string* table,
                                const std::vector<ColumnReencryptInfo>& columns,
                                const std::vector<std::string>& primaryKeys, ConnectionItem& item);

VELQOR_Retcode createClientKeypair(Connection& connection, const std::string* name, const std::string* algorithm,
                                   ConnectionItem& item);
// A new version of a key pair: locked, generated and stored locally, registered,
// then given a key copy of every column key that a local older version (the
// ids of the connection's key id list) can decrypt. Client error 209 on failure.
VELQOR_Retcode createNewClientKeypairVersion(Connection& connection, const std::string* name,
                                             const std::vector<unsigned char>* latestId, const std::string* algorithm,
                                             ConnectionItem& item);
VELQOR_Retcode createColumnEncryptionKey(Connection& connection, const ReplyOptionLine& line, bool existingKey,
                                         ConnectionItem& item);
// A key copy of a column key for the public key the server names; refused
// (client error 180) unless the application vouched for that key (TrustedPublicKeys).
VELQOR_Retcode grantAccessColumnEncryptionKey(Connection& connection, const ReplyOptionLine& line,
                                              ConnectionItem& item);
// A new version of a column key: created through a key administrator key pair,
// with key copies for the other holders. Only vouched-for public keys receive
// copies; the others are named in client error 210 after the walk.
VELQOR_Retcode createNewColumnEncryptionKeyVersion(Connection& connection, const std::string* schema,
                                                   const std::string* keyName, const std::string* algorithmName,
                                                   ConnectionItem& item);
// A key copy of every version of a column key that a local key pair can
// decrypt, for the latest version of a named key pair, when the application
// vouched for its public key. Client error 180 on failure.
VELQOR_Retcode grantAccessColumnEncryptionKeyMultiple(Connection& connection, const std::string* schema,
                                                      const std::string* keyName, const std::string* pairName,
                                                      const std::string* algorithmName, ConnectionItem& item);
VELQOR_Retcode dropClientKeypair(Connection& connection, const std::vector<unsigned char>* id, ConnectionItem& item);
VELQOR_Retcode dropClientKeypairMultiple(Connection& connection, const std::string* name, ConnectionItem& item);
VELQOR_Retcode dropColumnEncryptionKey(Connection& connection, const std::vector<unsigned char>* id,
                                       ConnectionItem& item);
VELQOR_Retcode dropColumnEncryptionKeyMultiple(Connection& connection, const std::string* name, ConnectionItem& item);

// Runs the key administration of every line; kind is what the application's
// statement allowed. A line of another kind is refused.
VELQOR_Retcode handleSQLReplyOptions(Connection& connection, Communication::Protocol::SQLReplyOptionsPart& part,
                                     KeyAdministrationKind kind, ConnectionItem& item);

// The cipher of an encrypted column (flag byte, 16-byte key id); null with the reason recorded.
std::shared_ptr<Conversion::ColumnCipher> makeColumnCipher(ConnectionItem& item, const unsigned char* encryptionInfo);

}  // namespace ClientEncryption
}  // namespace VELQOR
