// The statement's part in client-side encryption: the key administration a
// reply asks for, and the column ciphers of its translators.
#include "Interfaces/VELQOR/ClientEncryption/KeyAdministration.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ColumnCipher.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "api/Communication/Protocol/MultiLineOptionParts.hpp"

namespace VELQOR {

VELQOR_Retcode Statement::handleSQLReplyOptions(Communication::Protocol::SQLReplyOptionsPart& part) {
  return ClientEncryption::handleSQLReplyOptions(
      connection(), part, static_cast<ClientEncryption::KeyAdministrationKind>(m_keyAdministration), *this);
}

std::shared_ptr<Conversion::ColumnCipher> Statement::getColumnCipher(const unsigned char* encryptionInfo) {
  return ClientEncryption::makeColumnCipher(*this, encryptionInfo);
}

}  // namespace VELQOR
