#pragma once
// What a reply means for the connection's transaction bookkeeping.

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

}  // namespace VELQOR
