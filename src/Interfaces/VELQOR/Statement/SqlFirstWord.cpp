#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"

#include <initializer_list>

namespace VELQOR {

namespace {

// A byte that continues a word: ASCII letters and digits, '_', and every byte
// of a multibyte character.
bool continuesWord(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
}

// Past keyword when the text goes on with it as a whole word; null otherwise.
const char* afterKeyword(const char* p, const char* end, const char* keyword) {
  for (; *keyword != 0; ++p, ++keyword) {
    if (p == end || sqlUpper(*p) != *keyword) return nullptr;
  }
  return p == end || !continuesWord(*p) ? p : nullptr;
}

// Past blanks and comments (and opening parentheses where asked); null for a
// text that ends inside a comment.
const char* skipFiller(const char* p, const char* end, bool parentheses) {
  while (p != end) {
    if (isSqlBlank(*p) || (parentheses && *p == '(')) {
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

// After ROLLBACK: the transaction ends in the full forms only, ROLLBACK alone
// or with WORK or TRANSACTION, and an end of statement at most. Any other form
// (TO a savepoint, say) is read as going on: a transaction lost with it stays
// lost, the safe side.
bool isFullRollback(const char* p, const char* end) {
  p = skipFiller(p, end, false);
  if (p == nullptr) return false;
  for (const char* word : {"WORK", "TRANSACTION"}) {
    if (const char* after = afterKeyword(p, end, word)) {
      p = skipFiller(after, end, false);
      break;
    }
  }
  if (p != nullptr && p != end && *p == ';') p = skipFiller(p + 1, end, false);
  return p == end;
}

}  // namespace

FirstWordKind firstWordKindOf(const EncodedString& sql) noexcept {
  const char* p = sql.buffer();
  if (p == nullptr) return FirstWordKind::Other;
  const char* const end = p + sql.length();
  p = skipFiller(p, end, true);
  if (p == nullptr) return FirstWordKind::Other;
  if (afterKeyword(p, end, "SELECT") != nullptr || afterKeyword(p, end, "WITH") != nullptr) {
    return FirstWordKind::ReadOnlyQuery;
  }
  // Every form of COMMIT ends the transaction: read as one, it is refused after a
  // loss rather than sent to commit what ran since.
  if (afterKeyword(p, end, "COMMIT") != nullptr) return FirstWordKind::Commit;
  if (const char* rest = afterKeyword(p, end, "ROLLBACK")) {
    return isFullRollback(rest, end) ? FirstWordKind::Rollback : FirstWordKind::Other;
  }
  for (const char* ddl : {"CREATE", "ALTER", "DROP", "RENAME", "TRUNCATE", "GRANT", "REVOKE", "COMMENT"}) {
    if (afterKeyword(p, end, ddl) != nullptr) return FirstWordKind::Ddl;
  }
  return FirstWordKind::Other;
}

}  // namespace VELQOR
