/*
 * Keeps two stores side by side: a vector of row outcomes in request order and a map of errors
 * keyed by row number. A row enters as failed through addRow; then either a reply overwrites the
 * statuses by position, or expand and setIgnoreRowStatus settle all rows at once. merge and
 * collect copy both stores onward, and a lack of memory there is noted in a flag instead of
 * thrown.
 */
#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

RowStatusCollection::RowStatusCollection(Runtime* runtime, mion::allocator& allocator)
    : m_runtime(runtime), m_allocator(allocator), m_entries(allocator), m_rowErrors(allocator) {}

// The Error is built in place in memory tied to the smart pointer and taken from m_allocator,
// which also serves the Error's own contents.
mion::smart_ptr<Error> RowStatusCollection::newError() {
  mion::smart_ptr<Error> made;
  new (mion::smartptr_mem_ref(made), m_allocator) Error(m_allocator);
  return made;
}

void RowStatusCollection::addRow(long long row) {
  m_entries.push_back(Entry{row, Failed});
  ++m_rowCount;
}

void RowStatusCollection::clearEntries_() noexcept {
  m_entries.clear();
  m_rowErrors.clear();
}

void RowStatusCollection::reset() noexcept {
  clear();
  m_outOfMemory = false;
}

void RowStatusCollection::releaseMemory() noexcept {
  // Clearing would keep the buffer. Swapped into this local vector, it is freed when the function
  // returns.
  mion::vector<Entry> none(m_allocator);
  m_entries.swap(none);
}

void RowStatusCollection::setIgnoreRowStatus() {
  for (Entry& entry : m_entries) entry.status = Ignored;
  // The entries stay, so from here on getRowCount and the size of entries() differ.
  m_rowCount = 0;
}

void RowStatusCollection::expand(const Error& error, ConnectionItem& item) {
  if (m_entries.empty()) return;
  // The rows after the first share one error: a request of thousands of rows
  // that failed as a whole (an abort, a lost session) would otherwise record
  // and trace one error per row before the call could end.
  mion::smart_ptr<Error> notProcessed;
  for (Entry& entry : m_entries) {
    entry.status = Failed;
    // The address tells the first entry apart, whatever its row number is.
    if (&entry == &m_entries.front()) {
      mion::smart_ptr<Error> rowError = newError();
      rowError->assign(error);
      (void)m_rowErrors.insert(entry.row, rowError);
      continue;
    }
    // Built on the second entry only, so a request of one row makes no shared error.
    if (!notProcessed) {
      notProcessed = newError();
      notProcessed->setRuntimeError(item, ERR_ROW_NOT_PROCESSED);
    }
    (void)m_rowErrors.insert(entry.row, notProcessed);
  }
}

void RowStatusCollection::updateRowsAffected(const Communication::Protocol::RowsAffectedPart& part) {
  // A part shorter than it claims reads 0 for the rows it does not hold.
  const std::size_t held = std::size_t(part.rowsHeld());
  const std::size_t rows = m_entries.size();
  // Matched by position, not by row number: entry i takes count i. With three entries and a part
  // holding 1 and -3, the statuses become 1, -3, 0.
  for (std::size_t i = 0; i < rows; ++i) m_entries[i].status = i < held ? part.rowsAffectedAt(int(i)) : 0;
}

void RowStatusCollection::updateRowsAffected(const Communication::Protocol::RowsAffectedPart& part, Error& error,
                                             ConnectionItem& item) {
  // Has to come first: the loop below finds the failed rows by the statuses written here.
  updateRowsAffected(part);
  const ErrorDetailsHandle details = error.getErrorDetails();
  std::uint64_t k = 0;
  // k advances on failed rows only. Statuses 1, -3, 1, -3 give the second entry error 0 and the
  // fourth error 1.
  for (const Entry& entry : m_entries) {
    if (entry.status != Failed) continue;
    mion::smart_ptr<Error> rowError = newError();
    if (k < error.getErrorCount()) {
      if (k < details.size()) {
        const ErrorDetails& d = (*details.get())[k];
        rowError->addSQLError(d.errorCode, Communication::Protocol::ErrorLevelEnum(d.severity), d.position, d.sqlState,
                              d.message.c_str(), d.message.size(), VELQOR_StringEncodingType::UTF8);
      } else {
        // An entry the error lost for lack of memory.
        rowError->addSQLError(Error::MEMORY_ALLOCATION_FAILED_CODE, Communication::Protocol::ErrorLevelEnum::FatalError,
                              1, "HY001", Error::MEMORY_ALLOCATION_FAILED_MESSAGE,
                              std::strlen(Error::MEMORY_ALLOCATION_FAILED_MESSAGE), VELQOR_StringEncodingType::UTF8);
      }
    } else {
      rowError->setRuntimeError(item, ERR_NO_ERROR_FOR_ROW);
    }
    ++k;
    // insert keeps an error the row already has, so the old one must go first for the new one to
    // count.
    m_rowErrors.erase(entry.row);
    (void)m_rowErrors.insert(entry.row, rowError);
  }
}

void RowStatusCollection::merge(const RowStatusCollection& other) {
  try {
    for (const Entry& entry : other.m_entries) m_entries.push_back(entry);
    for (const auto& rowError : other.m_rowErrors) (void)m_rowErrors.insert(rowError.first, rowError.second);
  } catch (const mion::bad_alloc&) {
    m_outOfMemory = true;
  }
}

// outOfMemory is only ever raised, never lowered, so one flag can gather the result of several
// collections; the caller sets it to false beforehand.
void RowStatusCollection::collect(StatusMap& statuses, ErrorMap& errors, bool& outOfMemory) {
  try {
    for (const Entry& entry : m_entries) (void)statuses.insert(entry.row, entry.status);
    for (const auto& rowError : m_rowErrors) (void)errors.insert(rowError.first, rowError.second);
  } catch (const mion::bad_alloc&) {
    m_outOfMemory = true;
  }
  if (m_outOfMemory) outOfMemory = true;
}

}  // namespace VELQOR
