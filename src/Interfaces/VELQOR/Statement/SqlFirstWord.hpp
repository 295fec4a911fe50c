// What the first words of an SQL text tell before the server runs it: a query
// that only reads, or a statement that ends the transaction on the server.
// Direct and prepared execution read a text the same way. SQL words are
// ASCII: they are read the same under every locale of the application.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"

namespace VELQOR {

enum class TransactionEnd : std::uint8_t { None, Commit, Rollback };

// COMMIT in every form ends the transaction, ROLLBACK only as ROLLBACK [WORK |
// TRANSACTION] alone (not TO a savepoint, nor a form unknown here); a DDL word
// is committed by the server only while the session commits DDL.
enum class FirstWordKind : std::uint8_t { Other, ReadOnlyQuery, Commit, Rollback, Ddl };

[[nodiscard]] FirstWordKind firstWordKindOf(const EncodedString& sql) noexcept;

// ASCII letters upper-cased, every other byte kept, whatever the locale.
[[nodiscard]] constexpr char sqlUpper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

// Blank between SQL words: space, tab, line and page breaks.
[[nodiscard]] constexpr bool isSqlBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[nodiscard]] inline TransactionEnd transactionEndOf(FirstWordKind kind, bool ddlAutoCommit) noexcept {
  switch (kind) {
    case FirstWordKind::Commit:
      return TransactionEnd::Commit;
    case FirstWordKind::Rollback:
      return TransactionEnd::Rollback;
    case FirstWordKind::Ddl:
      return ddlAutoCommit ? TransactionEnd::Commit : TransactionEnd::None;
    default:
      return TransactionEnd::None;
  }
}

}  // namespace VELQOR
