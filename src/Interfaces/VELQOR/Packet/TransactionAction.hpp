#pragma once
// What a reply means for the connection's transaction bookkeeping.

#include <array>

namespace VELQOR {

enum TransactionAction : int {
  TA_NONE = 0,
  TA_WRITETRANS = 1,
  TA_READTRANS = 2,
  TA_COMMIT = 3,
  TA_ROLLBACK = 4,
  TA_CLOSE_SESSION = 5,
  TA_COMMIT_WITH_READTRANS = 6,
  TA_COMMIT_WITH_WRITETRANS = 7,
  TA_ROLLBACK_WITH_READTRANS = 8,
  TA_ROLLBACK_WITH_WRITETRANS = 9
};

// The name the trace prints; "UNKNOWN" outside the enumeration.
inline const char* getTransactionActionName(TransactionAction action) noexcept {
  static const char* const names[] = {"TA_NONE",
                                      "TA_WRITETRANS",
                                      "TA_READTRANS",
                                      "TA_COMMIT",
                                      "TA_ROLLBACK",
                                      "TA_CLOSE_SESSION",
                                      "TA_COMMIT_WITH_READTRANS",
                                      "TA_COMMIT_WITH_WRITETRANS",
                                      "TA_ROLLBACK_WITH_READTRANS",
                                      "TA_ROLLBACK_WITH_WRITETRANS"};
  const int index = static_cast<int>(action);
  return index >= 0 && index < 10 ? names[index] : "UNKNOWN";
}

// The action of a TRANSACTION FLAGS part with the flags rolled back (0),
// committed (1), write transaction (4), read transaction (5) and session
// closed (6) set as bits 0 to 4 of bits.
constexpr TransactionAction transactionActionOfFlags(unsigned bits) noexcept {
  const bool rolledBack = (bits & 1u) != 0;
  const bool committed = (bits & 2u) != 0;
  const bool writeTransaction = (bits & 4u) != 0;
  const bool readTransaction = (bits & 8u) != 0;
  const bool sessionClosed = (bits & 16u) != 0;
  TransactionAction action = TA_NONE;
  if (rolledBack) {
    action = writeTransaction  ? TA_ROLLBACK_WITH_WRITETRANS
             : readTransaction ? TA_ROLLBACK_WITH_READTRANS
                               : TA_ROLLBACK;
  }
  if (committed) {
    action = writeTransaction ? TA_COMMIT_WITH_WRITETRANS : readTransaction ? TA_COMMIT_WITH_READTRANS : TA_COMMIT;
  } else if (action == TA_NONE) {
    action = writeTransaction ? TA_WRITETRANS : readTransaction ? TA_READTRANS : TA_NONE;
  }
  return sessionClosed ? TA_CLOSE_SESSION : action;
}

// Looked up for every reply with flags: each combination's action, made once.
inline constexpr std::array<TransactionAction, 32> TransactionActionOfFlags = [] {
  std::array<TransactionAction, 32> actions{};
  for (unsigned bits = 0; bits < actions.size(); ++bits) actions[bits] = transactionActionOfFlags(bits);
  return actions;
}();

}  // namespace VELQOR
