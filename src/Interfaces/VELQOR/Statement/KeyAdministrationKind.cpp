/*
 * Classifies an SQL text by its first three blank-separated words, upper-cased, so that case and
 * spacing between them do not matter.
 */
#include "Interfaces/VELQOR/Statement/KeyAdministrationKind.hpp"

#include <string>

#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"

namespace VELQOR {
namespace ClientEncryption {

KeyAdministrationKind keyAdministrationKind(const char* sql, std::size_t length) {
  if (sql == nullptr) return KeyAdministrationKind::None;
  std::string words[3];
  std::size_t at = 0;
  for (std::string& word : words) {
    while (at < length && isSqlBlank(sql[at])) ++at;
    // A word stops at 16 characters, longer than every keyword compared below, so a cut word
    // matches none; its remainder fills the next slot.
    while (at < length && !isSqlBlank(sql[at]) && word.size() < 16) {
      word += sqlUpper(sql[at++]);
    }
  }
  if (words[1] != "CLIENTSIDE" || words[2] != "ENCRYPTION") return KeyAdministrationKind::None;
  if (words[0] == "CREATE" || words[0] == "ALTER") return KeyAdministrationKind::CreateOrAlter;
  if (words[0] == "DROP") return KeyAdministrationKind::Drop;
  return KeyAdministrationKind::None;
}

}  // namespace ClientEncryption
}  // namespace VELQOR
