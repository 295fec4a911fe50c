// The statement's error after a batch of parameter rows, whichever road the
// batch took: one entry per row whose status reads failed (-2), in row
// order, so that the k-th entry belongs to the k-th failed row. A row gives
// the first entry of the error recorded for it, or 146 "Row not processed
// due to previous error" when none was (it was never sent, or a request
// before it failed). A batch without a failed row reports what its replies
// said without naming a row: the warnings, as a single execute does.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class ConnectionItem;

// statuses: the statement's row status array; rowErrors: by row from 1.
// outOfMemory: some row errors were lost, so failed rows count lost entries.
// notes: the entries that named no row; rc: the batch's result so far.
// Returns NOT_OK when a row failed (target then holds the list). Otherwise
// rc, or SUCCESS_WITH_INFO for a success with notes (then in target); a
// failure without a failed row keeps the error target holds, else the notes.
VELQOR_Retcode writeBatchErrorList(const mion::vector<std::int32_t>& statuses,
                                   const RowStatusCollection::ErrorMap& rowErrors, bool outOfMemory, const Error& notes,
                                   VELQOR_Retcode rc, Error& target, ConnectionItem& item);

}  // namespace VELQOR
