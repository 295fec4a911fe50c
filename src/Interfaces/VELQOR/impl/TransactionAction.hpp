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

}  // namespace VELQOR
