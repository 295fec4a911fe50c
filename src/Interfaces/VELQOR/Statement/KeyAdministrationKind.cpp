#include "Interfaces/VELQOR/Statement/KeyAdministrationKind.hpp"

#include <cctype>
#include <string>

namespace VELQOR {
namespace ClientEncryption {

KeyAdministrationKind keyAdministrationKind(const char* sql, std::size_t length) {
  if (sql == nullptr) return KeyAdministrationKind::None;
  std::string words[3];
  std::size_t at = 0;
  for (std::string& word : words) {
    while (at < length && std::isspace(static_cast<unsigned char>(sql[at]))) ++at;
    while (at < length && !std::isspace(static_cast<unsigned char>(sql[at])) && word.size() < 16) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at++])));
    }
  }
  if (words[1] != "CLIENTSIDE" || words[2] != "ENCRYPTION") return KeyAdministrationKind::None;
  if (words[0] == "CREATE" || words[0] == "ALTER") return KeyAdministrationKind::CreateOrAlter;
  if (words[0] == "DROP") return KeyAdministrationKind::Drop;
  return KeyAdministrationKind::None;
}

}  // namespace ClientEncryption
}  // namespace VELQOR
