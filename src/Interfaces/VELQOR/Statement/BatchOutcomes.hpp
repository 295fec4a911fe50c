// What the two roads of a batch (the ordinary batch and the split batch) read
// alike: whether a converted value may be sent, what a reply's row counts
// say of its rows, and which rows a rollback by the server took back.
#pragma once

#include <cstdint>
#include <new>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Connection/Transaction.hpp"
#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

// A batch sends its rows only as they stand: a value cut or converted with a
// warning fails its row. A single row goes with it.
[[nodiscard]] inline bool sendsConvertedValue(VELQOR_Retcode rc, bool batch) noexcept {
  return rc == VELQOR_OK || (!batch && (rc == VELQOR_SUCCESS_WITH_INFO || rc == VELQOR_DATA_TRUNC));
}

enum class RowCounts { PerRow, Deferred, Wrong };

// What a reply's ROWSAFFECTED part of `values` counts in `bytes` bytes says of
// the `rows` rows of its request: a count per row; none from a reply that
// succeeded (the server defers them: the rows ran, what each changed is not
// told); or counts that fit no row and tell nothing about any of them.
[[nodiscard]] inline RowCounts readRowCounts(int values, int bytes, std::uint64_t rows, bool succeeded) noexcept {
  if (values == 0 && rows != 0 && succeeded) return RowCounts::Deferred;
  if (values < 0 || std::uint64_t(values) != rows || bytes < 0 || std::uint64_t(bytes) / 4 < rows) {
    return RowCounts::Wrong;
  }
  return RowCounts::PerRow;
}

// Counts the rollbacks of the connection's transaction from the start of a
// request: one during it (told by a reply, with or without an error) took
// back every row its transaction had written.
// A rollback the server gave no error for, on the road of an execute (a split
// batch names its own).
inline constexpr const char* ExecuteRolledBackSilently = "execute rolled back but server did not set an error";

class RollbackWatch {
 public:
  explicit RollbackWatch(const Transaction& transaction) noexcept : m_before(transaction.getRollbackCounter()) {}
  [[nodiscard]] bool rolledBack(const Transaction& transaction) const noexcept {
    return transaction.getRollbackCounter() != m_before;
  }

 private:
  std::uint64_t m_before;
};

// Every row in [first, end) whose status `ran` says ran now reads `failed`,
// with one shared copy of error in rowErrors (by row from 1); a row that has
// an error keeps it. False when a copy could not be made for lack of memory
// (the rows read failed all the same).
template <class Ran>
[[nodiscard]] bool failRolledBackRows(mion::vector<std::int32_t>& statuses, std::uint64_t first, std::uint64_t end,
                                      Ran ran, std::int32_t failed, const Error& error,
                                      RowStatusCollection::ErrorMap& rowErrors, mion::allocator& allocator) noexcept {
  mion::smart_ptr<Error> shared;
  bool complete = true;
  try {
    new (mion::smartptr_mem_ref(shared), allocator) Error(allocator);
    shared->assign(error);
  } catch (const mion::bad_alloc&) {
    complete = false;
  }
  for (std::uint64_t row = first; row < end && row < statuses.size(); ++row) {
    std::int32_t& status = statuses[row];
    if (!ran(status)) continue;
    status = failed;
    if (!complete) continue;
    try {
      (void)rowErrors.insert(static_cast<long long>(row) + 1, shared);
    } catch (const mion::bad_alloc&) {
      complete = false;
    }
  }
  return complete;
}

}  // namespace VELQOR
