/*
 * Turns the final row statuses of a batch and the errors recorded by row into the statement's
 * error and return code. A first pass counts the failed rows, and without one only the notes and
 * the result so far matter. Otherwise the entries are gathered in a second pass and replace the
 * target's content at the end; when memory runs out, the count from the first pass stands in for
 * them.
 */
#include "Interfaces/VELQOR/Statement/BatchErrorList.hpp"

#include <cstring>

#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

constexpr std::int32_t FailedStatus = -2;

bool isSuccess(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

}  // namespace

VELQOR_Retcode writeBatchErrorList(const mion::vector<std::int32_t>& statuses,
                                   const RowStatusCollection::ErrorMap& rowErrors, bool outOfMemory, const Error& notes,
                                   VELQOR_Retcode rc, Error& target, ConnectionItem& item) {
  std::uint64_t failed = 0;
  for (const std::int32_t status : statuses) failed += status == FailedStatus ? 1 : 0;
  if (failed == 0) {
    if (notes.getErrorCount() == 0 || (!isSuccess(rc) && target)) return rc;
    target.assign(notes);
    return isSuccess(rc) ? VELQOR_SUCCESS_WITH_INFO : rc;
  }
  mion::allocator& allocator = item.getAllocator();
  // Without memory every failed row still counts one (lost) entry.
  auto lost = [&target, failed]() {
    target.clear();
    target.addMemoryAllocationFailed(failed);
  };
  if (outOfMemory) {
    lost();
    return VELQOR_NOT_OK;
  }
  try {
    Error notProcessed(allocator);
    notProcessed.setRuntimeError(item, ERR_ROW_NOT_PROCESSED);
    const ErrorDetailsHandle notProcessedDetails = notProcessed.getErrorDetails();
    // Rows without a recorded error copy entry 0 of this list, so an empty one must leave here.
    if (notProcessedDetails.size() == 0) {
      lost();
      return VELQOR_NOT_OK;
    }
    mion::vector<ErrorDetails> entries(allocator);
    entries.reserve(failed);
    for (std::size_t r = 0; r < statuses.size(); ++r) {
      if (statuses[r] != FailedStatus) continue;
      // Statuses count from 0, the map from 1: with statuses 1, -2, -2 and an error under key 2
      // only, r = 1 takes that error's first entry and r = 2 the not-processed one.
      const auto found = rowErrors.find(static_cast<long long>(r) + 1);
      if (found == rowErrors.end() || found->second->getErrorCount() == 0) {
        entries.push_back((*notProcessedDetails.get())[0]);
        continue;
      }
      const ErrorDetailsHandle details = found->second->getErrorDetails();
      if (details.size() != 0) {
        entries.push_back((*details.get())[0]);
      } else {
        // The row's error was lost for lack of memory: so is its entry.
        const char* text = Error::MEMORY_ALLOCATION_FAILED_MESSAGE;
        entries.push_back(ErrorDetails(Error::MEMORY_ALLOCATION_FAILED_CODE, SeverityConnectionRelease, 0, "HY001",
                                       text, std::strlen(text), allocator));
      }
    }
    // Still inside the try: if adding the entries throws, lost() clears the target again, so no
    // partial list remains.
    target.clear();
    target.addErrorCollection(entries);
  } catch (const mion::bad_alloc&) {
    lost();
  }
  return VELQOR_NOT_OK;
}

}  // namespace VELQOR
