// The rows of the requests of one batch stream with their outcome, kept in
// the server's convention (-3 failed or not executed, -2 executed without a
// count, n rows otherwise), and the error of every failed row, until the
// split batch collects them. Rows are numbered from 1. Not shared between
// threads.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Communication::Protocol {
class RowsAffectedPart;
}

namespace VELQOR {

class ConnectionItem;
class Runtime;

class RowStatusCollection {
 public:
  static constexpr std::int32_t Failed = -3;
  static constexpr std::int32_t NoCount = -2;
  static constexpr std::int32_t Ignored = 0;

  using StatusMap = mion::map<long long, int, mion::less<long long>, mion::rb_tree_balancier>;
  using ErrorMap = mion::map<long long, mion::smart_ptr<Error>, mion::less<long long>, mion::rb_tree_balancier>;

  struct Entry {
    std::int64_t row;
    std::int32_t status;
  };

  RowStatusCollection(Runtime* runtime, mion::allocator& allocator);

  // Room for rows entries without growing (a request's rows are known in advance).
  void reserve(std::uint64_t rows) { m_entries.reserve(rows); }
  // The row counts as failed until a reply says otherwise.
  void addRow(long long row);
  // The request's conversion failed: every row reads 0 (never sent).
  void setIgnoreRowStatus();
  // The whole request failed: the first row gets a copy of error, the others one shared ErrorCode 146.
  void expand(const Error& error, ConnectionItem& item);
  // Statuses from the part, 0 for the rows it does not hold.
  void updateRowsAffected(const Communication::Protocol::RowsAffectedPart& part);
  // The same, and the k-th failed row gets the k-th entry of error (ErrorCode 114 when there is none).
  void updateRowsAffected(const Communication::Protocol::RowsAffectedPart& part, Error& error, ConnectionItem& item);
  // Appends the other's entries and errors; a row keeps an error it already has.
  void merge(const RowStatusCollection& other);
  // Into the caller's maps, keeping what they hold; outOfMemory set when a copy failed.
  void collect(StatusMap& statuses, ErrorMap& errors, bool& outOfMemory);

  [[nodiscard]] const mion::vector<Entry>& entries() const noexcept { return m_entries; }
  [[nodiscard]] const ErrorMap& rowErrors() const noexcept { return m_rowErrors; }
  // For an owner that gives rows errors of its own; a row keeps the first it got.
  [[nodiscard]] ErrorMap& rowErrors() noexcept { return m_rowErrors; }
  [[nodiscard]] std::uint64_t getRowCount() const noexcept { return m_rowCount; }
  // The batch stream moved the rows away.
  void resetRowCount() noexcept { m_rowCount = 0; }
  // Entries, row errors and row count go (the rows moved to another collection).
  // Every execute clears the batch's collection, mostly empty: inline.
  void clear() noexcept {
    if (!m_entries.empty() || !m_rowErrors.empty()) clearEntries_();
    m_rowCount = 0;
  }
  // As new for the next batch: cleared, the out-of-memory mark gone, the capacity kept.
  void reset() noexcept;
  // The entries' memory goes back to the allocator.
  void releaseMemory() noexcept;
  [[nodiscard]] bool isOutOfMemory() const noexcept { return m_outOfMemory; }
  // An owner that could not record a row for lack of memory says so here.
  void setOutOfMemory() noexcept { m_outOfMemory = true; }

 private:
  [[nodiscard]] mion::smart_ptr<Error> newError();
  void clearEntries_() noexcept;

  Runtime* m_runtime;
  mion::allocator& m_allocator;
  mion::vector<Entry> m_entries;
  std::uint64_t m_rowCount = 0;
  ErrorMap m_rowErrors;
  bool m_outOfMemory = false;
};

}  // namespace VELQOR
