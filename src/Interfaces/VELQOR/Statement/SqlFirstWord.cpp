#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"

#include <cctype>
#include <initializer_list>

namespace VELQOR {

namespace {

bool startsWithKeyword(const char* p, const char* end, const char* keyword) {
  for (; *keyword != 0; ++p, ++keyword) {
    if (p == end || std::toupper(static_cast<unsigned char>(*p)) != *keyword) return false;
  }
  return p == end || !(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_');
}

// The first word of a text, after blanks, comments and opening parentheses;
// null for an empty text or one that ends inside a comment.
const char* firstWord(const EncodedString& sql, const char*& end) {
  const char* p = sql.buffer();
  if (p == nullptr) return nullptr;
  end = p + sql.length();
  while (p != end) {
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == '(') {
      ++p;
    } else if (*p == '-' && p + 1 != end && p[1] == '-') {
      while (p != end && *p != '\n') ++p;
    } else if (*p == '/' && p + 1 != end && p[1] == '*') {
      p += 2;
      while (p != end && !(*p == '*' && p + 1 != end && p[1] == '/')) ++p;
      if (p == end) return nullptr;
      p += 2;
    } else {
      break;
    }
  }
  return p;
}

}  // namespace

FirstWordKind firstWordKindOf(const EncodedString& sql) noexcept {
  const char* end = nullptr;
  const char* p = firstWord(sql, end);
  if (p == nullptr) return FirstWordKind::Other;
  if (startsWithKeyword(p, end, "SELECT") || startsWithKeyword(p, end, "WITH")) return FirstWordKind::ReadOnlyQuery;
  if (startsWithKeyword(p, end, "COMMIT")) return FirstWordKind::Commit;
  if (startsWithKeyword(p, end, "ROLLBACK")) return FirstWordKind::Rollback;
  for (const char* ddl : {"CREATE", "ALTER", "DROP", "RENAME", "TRUNCATE", "GRANT", "REVOKE", "COMMENT"}) {
    if (startsWithKeyword(p, end, ddl)) return FirstWordKind::Ddl;
  }
  return FirstWordKind::Other;
}

}  // namespace VELQOR
