// What the first word of an SQL text tells before the server runs it: a query
// that only reads, or a statement that ends the transaction on the server.
// Direct and prepared execution read a text the same way.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"

namespace VELQOR {

enum class TransactionEnd : std::uint8_t { None, Commit, Rollback };

// The first word alone: COMMIT, ROLLBACK, or a DDL word (committed by the
// server only while the session commits DDL).
enum class FirstWordKind : std::uint8_t { Other, ReadOnlyQuery, Commit, Rollback, Ddl };

[[nodiscard]] FirstWordKind firstWordKindOf(const EncodedString& sql) noexcept;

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
