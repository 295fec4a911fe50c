// Batches of SQL texts on a plain statement. The wire has no batch request
// for them: each text runs as its own direct execution and the outcomes are
// folded into the row statuses, the rows affected, the server statistics, the
// workload replay context and the error object.
#include <algorithm>
#include <cstring>

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Statement/SqlFirstWord.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

// Row status of a text that failed or has not run yet. executeBatch answers NOT_OK when every row
// still holds it at the end.
constexpr std::int32_t FailedRow = -2;
// Row status of a text that ran but whose count is negative or does not fit the 32-bit status.
constexpr std::int32_t NoCountRow = -3;
constexpr int RolledBackCode = -10806;

bool isLeadingFiller(std::uint32_t c) { return (c >= 9 && c <= 13) || c == ' ' || c == '('; }

// Counterpart of the placement new in addBatch: the destructor runs first, then the raw memory
// goes back. The allocator must be the one the text came from, here the statement's own.
void deleteText(EncodedString* text, mion::allocator& allocator) noexcept {
  text->~EncodedString();
  allocator.deallocate(text);
}

}  // namespace

// Keeps m_rowStatus and m_rowArraySize in step: the size is taken over only after the resize
// succeeded, so a memory failure leaves the old size valid. Growing from 1 to 3 keeps entry 0 and
// sets entries 1 and 2 to -2.
VELQOR_Retcode Statement::setRowArraySize(std::uint64_t rows) {
  if (rows == 0 || rows > 0xFFFFFFFFull) {
    m_error.setRuntimeError(*this, ERR_ROW_ARRAY_SIZE_ZERO);
    return VELQOR_NOT_OK;
  }
  clearError();
  try {
    // Entries gained read as not executed; kept ones keep their values.
    m_rowStatus.resize(rows, FailedRow);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  m_rowArraySize = rows;
  return VELQOR_OK;
}

// Walks the stored bytes in code units of one or two bytes, so the text needs no conversion before
// the test. A text without a buffer, or one that ends before the sixth letter, is no query.
bool Statement::isQuery(const EncodedString& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.buffer());
  if (p == nullptr) return false;
  std::size_t unit = 1;
  bool bigEndian = false;
  switch (text.getEncoding()) {
    case VELQOR_StringEncodingType::Ascii:
    case VELQOR_StringEncodingType::UTF8:
    case VELQOR_StringEncodingType::CESU8:
      // A non-ASCII lead byte is neither filler nor letter: it ends the test.
      break;
    case VELQOR_StringEncodingType::UCS2:
      unit = 2;
      bigEndian = true;
      break;
    case VELQOR_StringEncodingType::UCS2Swapped:
      unit = 2;
      break;
    default:
      return false;
  }
  const std::size_t n = text.length();
  // Reads the unit at byte offset i. With two-byte units it also reads i + 1, so callers check i +
  // unit <= n first. The bytes 00 53 in UCS2 and 53 00 in UCS2Swapped both give 0x53, the letter
  // S.
  const auto at = [&](std::size_t i) -> std::uint32_t {
    if (unit == 1) return p[i];
    return bigEndian ? std::uint32_t(p[i]) << 8 | p[i + 1] : std::uint32_t(p[i + 1]) << 8 | p[i];
  };
  std::size_t i = 0;
  while (i + unit <= n && isLeadingFiller(at(i))) i += unit;
  for (const char letter : {'S', 'E', 'L', 'E', 'C', 'T'}) {
    if (i + unit > n) return false;
    std::uint32_t c = at(i);
    // Folds ASCII lower case only: 's' is 115, less 32 gives 83, 'S'.
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    if (c != std::uint32_t(letter)) return false;
    i += unit;
  }
  return true;
}

// The new text belongs to this method until push_back succeeds. Until then each way out has to
// delete it, the catch blocks included.
VELQOR_Retcode Statement::addBatch(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding) {
  refreshTraceOptions();
  clearError();
  mion::allocator& allocator = getAllocator();
  EncodedString* text = nullptr;
  try {
    const auto wire = connection().m_cesu8Sql ? VELQOR_StringEncodingType::CESU8 : VELQOR_StringEncodingType::UTF8;
    void* memory = allocator.allocate(sizeof(EncodedString));
    text = new (memory) EncodedString(wire, allocator, false);
    // A null sql skips the conversion and joins the batch as an empty text, which execute later
    // fails with ERR_SQL_EMPTY.
    if (sql != nullptr && !convertSqlText(sql, length, encoding, *text, false)) {
      deleteText(text, allocator);
      return VELQOR_NOT_OK;
    }
    if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
      *os << "\n::ADD BATCH STATEMENT " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
          << "SQL COMMAND: ";
      printText(*os, *text) << "\n";
    }
    // Tested before m_hasBatch and m_batch are touched, so a refused query leaves no trace in the
    // batch.
    if (isQuery(*text)) {
      deleteText(text, allocator);
      m_error.setRuntimeError(*this, ERR_SQL_GENERATES_RESULTSET);
      return VELQOR_NOT_OK;
    }
    m_hasBatch = true;
    m_batch.push_back(text);
    // The batch owns the text from here on; the null pointer keeps the catch blocks from deleting
    // it a second time.
    text = nullptr;
  } catch (const mion::bad_alloc&) {
    if (text != nullptr) deleteText(text, allocator);
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  } catch (const mion::invalid_argument&) {
    if (text != nullptr) deleteText(text, allocator);
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  return setRowArraySize(m_batch.size());
}

// Runs the texts in order and goes on after a failure. Since each execute overwrites the error,
// count and statistics of the one before, they are gathered in locals and written back after the
// loop.
VELQOR_Retcode Statement::executeBatch() {
  refreshTraceOptions();
  Connection& c = connection();
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << "\n::EXECUTE BATCH DIRECT ";
    printText(*os, m_cursorName) << " " << currenttime << " [" << static_cast<const void*>(this) << "]\n"
                                 << "AUTCOMMIT   : " << (c.m_autoCommit ? "TRUE" : "FALSE") << "\n";
  }
  resetServerStat();
  clearReconnectState();
  // Returns before resetResults, so the results of the previous execution stay as they were.
  if (!m_hasBatch) return VELQOR_NO_DATA_FOUND;
  try {
    Error collected(getAllocator());
    resetResults(true);
    if (setRowArraySize(m_batch.size()) != VELQOR_OK) return VELQOR_NOT_OK;
    WorkloadReplayContext replay;
    replay.clear();
    ServerStat total;
    std::int64_t rows = 0;
    // The rows of the transaction open in this batch: from transactionStart
    // on, with transactionRows of the rows affected.
    std::size_t transactionStart = 0;
    std::int64_t transactionRows = 0;
    for (std::size_t i = 0; i < m_batch.size(); ++i) {
      const TransactionEnd ends = transactionEndOf(firstWordKindOf(*m_batch[i]), c.m_ddlAutoCommit);
      const VELQOR_Retcode rc = execute(*m_batch[i], false, false, false);
      if (rc != VELQOR_OK && rc != VELQOR_NO_DATA_FOUND) {
        // Failed as the commit of a lost transaction, or as one whose send
        // failed, it says the transaction was rolled back, with the rows of
        // this batch that ran in it: none of them is stored.
        const bool rolledBack = ends == TransactionEnd::Commit && m_error.getErrorCode() == RolledBackCode;
        // The error must be copied before clearError below empties it.
        collected.add(m_error);
        m_rowStatus[i] = FailedRow;
        clearError();
        if (rolledBack) {
          // Example without auto-commit: two texts change 2 and 3 rows, then a COMMIT at index 2
          // fails with -10806. Rows 0 and 1 turn from 2 and 3 into -2, rows drops from 5 to 0, and
          // the next transaction starts at index 3.
          std::fill(m_rowStatus.begin() + std::ptrdiff_t(transactionStart), m_rowStatus.begin() + std::ptrdiff_t(i),
                    FailedRow);
          rows -= transactionRows;
          transactionStart = i + 1;
          transactionRows = 0;
        }
      } else {
        const std::int64_t r = m_rowsAffected;
        if (r < 0) {
          m_rowStatus[i] = NoCountRow;
        } else {
          // A count above 0x7FFFFFFF shows as -3 in its row, yet still goes into the total in
          // full.
          m_rowStatus[i] = r <= 0x7FFFFFFF ? static_cast<std::int32_t>(r) : NoCountRow;
          rows += r;
          transactionRows += r;
        }
        // The transaction of these rows is over, so a later failed commit must not take back their
        // statuses or counts.
        if (ends != TransactionEnd::None || c.m_autoCommit) {
          transactionStart = i + 1;
          transactionRows = 0;
        }
      }
      // Read after every text, failed ones too, because the next execute resets it. Times add up,
      // while memory keeps the highest value.
      const ServerStat stat = getServerStat();
      total.processingTime += stat.processingTime;
      total.cpuTime += stat.cpuTime;
      total.memoryUsage = std::max(total.memoryUsage, stat.memoryUsage);
      replay += c.m_workloadReplayContext;
    }
    // Replaces what the last text left behind with the values of the whole batch.
    setServerStat(total);
    c.m_workloadReplayContext = replay;
    m_rowsAffected = rows;
    if (collected.getErrorCount() != 0) m_error.assign(collected);
    const bool executed =
        std::any_of(m_rowStatus.begin(), m_rowStatus.end(), [](std::int32_t status) { return status != FailedRow; });
    return executed ? VELQOR_OK : VELQOR_NOT_OK;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

// The vector holds bare pointers, so the texts are deleted before it is emptied. The row array
// then returns to its single row.
VELQOR_Retcode Statement::clearBatch() {
  clearError();
  for (EncodedString* text : m_batch) deleteText(text, getAllocator());
  m_batch.clear();
  m_hasBatch = false;
  (void)setRowArraySize(1);
  return VELQOR_OK;
}

}  // namespace VELQOR
