/*
 * Maps a profile counter's index to its display name through one constant table with internal
 * linkage. The lookup checks the index against the same constant that sizes the table and the
 * counter arrays, so the three agree on the range. Nothing is allocated, and the returned pointers
 * refer to string literals, so callers may keep them for the life of the program and must not free
 * them.
 */
#include "Interfaces/VELQOR/Connection/ProfileCounters.hpp"

namespace VELQOR {

namespace {

// Position is the only link between a name and its counter, so the order must follow the
// enumeration of counter indexes. A new counter needs its name at the matching position and
// PROFILE_COUNTER_COUNT raised with it: a surplus name does not compile, but a missing one does,
// leaving a null pointer in the last slot.
constexpr const char* kNames[PROFILE_COUNTER_COUNT] = {"ALLOCATECOUNT",
                                                       "DEALLOCATECOUNT",
                                                       "CONNECTIONCOUNT",
                                                       "COMMITCOUNT",
                                                       "ROLLBACKCOUNT",
                                                       "SETISOLATIONCOUNT",
                                                       "SENDCOUNT",
                                                       "SENDSIZE",
                                                       "RECEIVESIZE",
                                                       "CANCELCOUNT",
                                                       "STATEMENTCOUNT",
                                                       "PREPAREDSTATEMENTCOUNT",
                                                       "NOTSELECTFETCHOPTIMIZED",
                                                       "DROPPARSEIDCOUNT",
                                                       "DROPCURSORCOUNT",
                                                       "DROPLONGDESCCOUNT",
                                                       "PREPARECOUNT",
                                                       "PARSEINFOHITCOUNT",
                                                       "PARSINFOMISSCOUNT",
                                                       "PARSEAGAINCOUNT",
                                                       "PARSEINFOSQUEEZECOUNT",
                                                       "EXECUTECOUNT",
                                                       "INSERTCOUNT",
                                                       "UPDATECOUNT",
                                                       "SELECTCOUNT",
                                                       "CALLDBPROCEDURECOUNT",
                                                       "DELETECOUNT",
                                                       "FETCHCOUNT",
                                                       "SQLERRORCOUNT",
                                                       "ROWNOTFOUNDCOUNT",
                                                       "FETCHROWCOUNT",
                                                       "DATAREADSIZE",
                                                       "DATAWRITESIZE",
                                                       "LONGDATAREADSIZE",
                                                       "LONGDATAWRITESIZE",
                                                       "DISTRIBUTEDTRANSCOUNT",
                                                       "WIRESENDSIZE",
                                                       "WIRERECEIVESIZE",
                                                       "RECEIVECOUNT",
                                                       "COMMANDINFOPARTCOUNT",
                                                       "SECONDARYFALLBACK"};

}  // namespace

// Accepts any int without failing: 0 gives "ALLOCATECOUNT", 40 gives "SECONDARYFALLBACK", and both
// -1 and 41 give "UNKNOWN". The result is never null as long as the table is filled completely.
const char* getProfileCounterName(int index) noexcept {
  // The sign is tested before the cast, so only non-negative values are compared as unsigned.
  if (index < 0 || static_cast<std::size_t>(index) >= PROFILE_COUNTER_COUNT) {
    return "UNKNOWN";
  }
  return kNames[index];
}

}  // namespace VELQOR
