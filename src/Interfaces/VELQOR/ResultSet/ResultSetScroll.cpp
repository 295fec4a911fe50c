// The scrollable moves of a result set: to an absolute row, by a relative
// distance, back by one row set, to the first or the last row set. A move is
// served from the current chunk when it holds the target row, else by a
// FETCHABSOLUTE or FETCHFIRST whose reply becomes the current chunk.
#include <algorithm>
#include <limits>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

bool isSuccess(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

}  // namespace

// Shared start of absolute, first, last, previous and relative. It runs before their checks, so
// the error of an earlier call is gone even when the new move is refused at once. The argument
// goes to the trace only when withArgument is set; first, last and previous pass a dummy 0.
void ResultSet::beginMove(const char* what, std::int64_t argument, bool withArgument) {
  if (ostream* os = statementSqlTrace(tracer(), 4)) {
    *os << "\n::FETCH " << what;
    if (withArgument) {
      *os << "(" << static_cast<long long>(argument) << ")";
    }
    traceTitle(*os, " ");
    *os << " " << currenttime << "\n";
  }
  clearError();
  m_resume = FillResume{};
  if (m_concurrency == ReadOnly) {
    m_rowSet.resetReadPosition();
  }
  m_bindings.rememberRowSetSize();
}

// Start row plus index gives the absolute row: a chunk from row 11 at index 3 stands on row 14. A
// chunk counted from the end has a negative start, so -5 and index 2 give -3. Without a chunk the
// old position stays.
void ResultSet::takeChunkPosition() noexcept {
  if (m_chunk) {
    m_currentRowPosition = m_chunk->getStartRow() + m_chunk->getCurrentIndex();
  }
}

// VELQOR_NO_DATA_FOUND means here that the current chunk cannot serve the row, not that the result
// has ended. Callers answer it with a fetch, and the position state changes only on a hit.
VELQOR_Retcode ResultSet::moveInsideChunk(std::int64_t row) {
  if (!m_chunkUsable || !m_chunk) {
    return VELQOR_NO_DATA_FOUND;
  }
  bool protocolError = false;
  if (m_chunk->setRow(row, protocolError)) {
    m_positionstate = OnRow;
    return VELQOR_OK;
  }
  // Damaged data must not look like a row outside the chunk, or the caller would go on to fetch
  // and the error would be lost.
  if (protocolError) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_PROTOCOL_ERROR);
    return VELQOR_NOT_OK;
  }
  return VELQOR_NO_DATA_FOUND;
}

VELQOR_Retcode ResultSet::assertPositionInside() const {
  if (m_positionstate == OnRow) {
    return VELQOR_OK;
  }
  m_error.setRuntimeError(*this,
                          m_positionstate == BeforeFirst ? ERR_RESULTSET_BEFORE_FIRST : ERR_RESULTSET_AFTER_LAST);
  return VELQOR_NOT_OK;
}

VELQOR_Retcode ResultSet::beforeFirst() {
  VELQOR_Retcode rc = assertNotForwardOnly();
  if (rc == VELQOR_OK) {
    rc = assertNotClosed();
  }
  if (rc == VELQOR_OK) {
    // Only the state changes. The chunk and m_currentRowPosition are kept, so code that reads the
    // position must look at the state as well.
    m_positionstate = BeforeFirst;
  }
  return rc;
}

// --- moves without bookkeeping ----------------------------------------------

VELQOR_Retcode ResultSet::executeFetchAbsolute(std::int64_t row) {
  // A positive row counts from the first row, a negative one from the end, with -1 as the last
  // row. The known bounds are tried first, then the current chunk, and only then is a request
  // sent.
  VELQOR_Retcode rc = assertValid();
  if (rc == VELQOR_OK) {
    rc = assertNotForwardOnly();
  }
  if (rc != VELQOR_OK) {
    return rc;
  }
  // Row 0 is no row in either direction; the position state stays as it was.
  if (row == 0) {
    return VELQOR_NO_DATA_FOUND;
  }
  // With m_rowNotFound set nothing is searched or fetched; the sign of the row alone decides on
  // which side the cursor ends.
  if (m_rowNotFound) {
    m_positionstate = row > 0 ? AfterLast : BeforeFirst;
    return VELQOR_NO_DATA_FOUND;
  }
  if (row < 0) {
    if (isRowsInResultSetKnown()) {
      // With 10 known rows, -3 becomes 10 + 1 - 3 = 8, while -11 becomes 0 and ends before the
      // first row. The recursion is one level deep, because t is at least 1 and takes the positive
      // branch.
      const std::int64_t t = m_rowsInResultSet + 1 + row;
      if (t < 1) {
        m_positionstate = BeforeFirst;
        return VELQOR_NO_DATA_FOUND;
      }
      return executeFetchAbsolute(t);
    }
    // -row > M written so that row = INT64_MIN cannot overflow.
    if (m_maxRows != 0 && row < -m_maxRows) {
      m_positionstate = BeforeFirst;
      return VELQOR_NO_DATA_FOUND;
    }
  } else {
    // Going past the row limit is an error, whereas going past the known end below is plain
    // VELQOR_NO_DATA_FOUND. The limit is tested first, so it wins when the row is beyond both.
    if (m_maxRows != 0 && row > m_maxRows) {
      m_positionstate = AfterLast;
      m_error.setRuntimeError(*this, ERR_RESULTSET_AFTER_LAST);
      return VELQOR_NOT_OK;
    }
    if (isRowsInResultSetKnown() && row > m_rowsInResultSet) {
      m_positionstate = AfterLast;
      return VELQOR_NO_DATA_FOUND;
    }
  }
  // A hit and a protocol error both end the move here; only a row the chunk cannot serve leads to
  // a fetch.
  rc = moveInsideChunk(row);
  if (rc != VELQOR_NO_DATA_FOUND) {
    return rc;
  }
  return fetchAbsolute(row);
}

// Fetches a chunk that should hold the row, makes it the current one and stands on the row. The
// request may start before the row, in which case a second step inside the new chunk is needed.
VELQOR_Retcode ResultSet::fetchAbsolute(std::int64_t row) {
  if (Tracer* t = tracer(); t != nullptr && TraceFlags::isTraceFlagEnabled(t->getTraceLevelWord(), Trace::Sql)) {
    if (auto* os = t->getStream()) {
      *os << "ResultSet::fetchAbsoluteForward\n";
    }
  }
  // The largest value stands for an unknown end and switches off the alignment to the end below.
  constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();
  std::int64_t end = isRowsInResultSetKnown() ? m_rowsInResultSet : unlimited;
  std::int64_t size = m_fetchsize;
  // The row limit cuts both values: 500 known rows, a fetch size of 100 and a limit of 30 give end
  // 30 and size 30.
  if (m_maxRows != 0) {
    end = std::min(end, m_maxRows);
    size = std::min(size, m_maxRows);
  }
  std::int64_t start = row;
  // Near the known end the chunk is made to end on it, so that moves back
  // from there are served from it as well.
  if (row > 0 && end != unlimited && row > end - size && size <= m_largestChunkSize) {
    // With end 100, size 10 and row 95 the chunk starts at 91 and covers 91 to 100. With end 5 and
    // size 10 the sum would be -4, so the start is held at 1.
    start = std::max<std::int64_t>(1, end + 1 - size);
  }
  if (assertNotReconnected() != VELQOR_OK) {
    return failFetch();
  }
  // A FETCHNEXT reply kept for another try holds rows the cursor no longer goes on with.
  if (m_prefetch.holdsAnything()) m_prefetch.discardPrefetchReply();
  ReplyPacket reply;
  const VELQOR_Retcode rc = m_fetchInfo->executeFetchAbsolute(start, size, reply);
  // The server statistics are taken before the result is judged, so a reply that carries an error
  // is counted too.
  if (!reply.isEmpty()) {
    updateServerStat(reply);
  }
  // The fetch reports into its own error object; callers look in m_error. On this path no reply is
  // installed.
  if (m_fetchInfo->m_error || !isSuccess(rc)) {
    m_error.assign(m_fetchInfo->m_error);
    return VELQOR_NOT_OK;
  }
  // The chunk kind follows the sign of the requested row. When the request started on that very
  // row, no further move is needed.
  const VELQOR_Retcode installed =
      installFetchReply(reply, rc, row > 0 ? FetchChunk::Absolute : FetchChunk::AbsoluteFromEnd, start, row);
  if (!isSuccess(installed) || start == row) {
    return installed;
  }
  const VELQOR_Retcode moved = moveInsideChunk(row);
  if (moved == VELQOR_NO_DATA_FOUND) {
    // The reply ended before the row: the result is shorter than it seemed.
    m_positionstate = AfterLast;
  }
  // After a good move the code of the installation is returned, so a success with info is not
  // flattened to VELQOR_OK.
  return moved == VELQOR_OK ? installed : moved;
}

VELQOR_Retcode ResultSet::executeFetchRelative(std::int64_t relativePos) {
  VELQOR_Retcode rc = assertValid();
  if (rc != VELQOR_OK) {
    return rc;
  }
  if (m_rowNotFound) {
    m_positionstate = AfterLast;
    return VELQOR_NO_DATA_FOUND;
  }
  // After the last row the base is 0, so a relative -2 becomes absolute row -2, counted from the
  // end. Moves further away from the rows are refused by the two checks below.
  const std::int64_t i = m_positionstate == AfterLast ? 0 : getInternalRowNumber();
  if (relativePos < 0 && m_positionstate == BeforeFirst) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_BEFORE_FIRST);
    return VELQOR_NOT_OK;
  }
  if (relativePos > 0 && m_positionstate == AfterLast) {
    m_error.setRuntimeError(*this, ERR_RESULTSET_AFTER_LAST);
    return VELQOR_NOT_OK;
  }
  if (i >= 1) {
    // From row 5 a step of -2 asks for row 3. A step of -5 gives 0 and must stop here, as a sum
    // below 0 would be taken as a count from the end.
    const std::int64_t t = i + relativePos;
    if (t <= 0) {
      m_positionstate = BeforeFirst;
      return VELQOR_NO_DATA_FOUND;
    }
    return executeFetchAbsolute(t);
  }
  if (i == 0) {
    return executeFetchAbsolute(relativePos);
  }
  // The current row is counted from the end: from -3 a step of 2 gives -1, the last row, and a
  // step of 3 gives 0, which is after it.
  const std::int64_t t = i + relativePos;
  if (t < 0) {
    return executeFetchAbsolute(t);
  }
  m_positionstate = AfterLast;
  return VELQOR_NO_DATA_FOUND;
}

VELQOR_Retcode ResultSet::executeFetchPrevious() {
  const VELQOR_Retcode rc = assertNotClosed();
  if (rc != VELQOR_OK) {
    return rc;
  }
  return m_positionstate == AfterLast ? executeFetchAbsolute(-1) : executeFetchRelative(-1);
}

// The last row is reached with a FETCHABSOLUTE from the end.
VELQOR_Retcode ResultSet::executeFetchLast() { return executeFetchAbsolute(-1); }

// --- public moves ---------------------------------------------------------------

template <class Move>
VELQOR_Retcode ResultSet::runMove(Move&& move) {
  // Turns a failed allocation during the move into an error of the result set; other exceptions
  // pass through. The position is taken from the chunk only after success, so a failed move does
  // not overwrite m_currentRowPosition here.
  VELQOR_Retcode rc = VELQOR_NOT_OK;
  try {
    rc = move();
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  if (isSuccess(rc)) {
    takeChunkPosition();
  }
  return hideFetchWarning(rc);
}

VELQOR_Retcode ResultSet::absolute(std::int64_t row) {
  beginMove("ABSOLUTE", row, true);
  VELQOR_Retcode rc = assertNotClosed();
  if (rc != VELQOR_OK) {
    return rc;
  }
  return runMove([&] { return executeFetchAbsolute(row); });
}

VELQOR_Retcode ResultSet::first() {
  beginMove("FIRST", 0, false);
  // Set before the fetch, so the position is 1 even if the fetch fails; on success runMove
  // replaces it with the chunk's own position.
  m_currentRowPosition = 1;
  return runMove([&] { return executeFetchFirst(); });
}

VELQOR_Retcode ResultSet::last() {
  beginMove("LAST", 0, false);
  const std::int64_t n = m_bindings.getRowSetSize();
  return runMove([&] { return moveToLastRowSet(n); });
}

VELQOR_Retcode ResultSet::moveToLastRowSet(std::int64_t n) {
  VELQOR_Retcode rc = executeFetchLast();
  // From the last row the cursor goes back n - 1 rows. With 10 rows and n = 4 it moves from 10 to
  // 7, and the row set covers 7 to 10; with 3 rows the step gives 0 and the first row is used.
  if (rc == VELQOR_OK && n >= 2) {
    rc = executeFetchRelative(1 - n);
    if (rc == VELQOR_NO_DATA_FOUND) {
      // Fewer rows than one row set: the row set starts on the first row.
      rc = executeFetchFirst();
    }
  }
  return rc;
}

VELQOR_Retcode ResultSet::previous() {
  beginMove("PREVIOUS", 0, false);
  const std::int64_t n = m_bindings.getRowSetSize();
  const std::int64_t p = m_currentRowPosition;
  // A row set of two or more rows that already starts on row 1 has nothing before it. The cursor
  // goes before the first row without a fetch, and success is reported as VELQOR_NO_DATA_FOUND.
  if (n >= 2 && (m_positionstate == BeforeFirst || (m_positionstate == OnRow && p == 1))) {
    const VELQOR_Retcode rc = beforeFirst();
    return rc == VELQOR_OK ? VELQOR_NO_DATA_FOUND : rc;
  }
  return runMove([&] {
    if (n < 2) {
      return executeFetchPrevious();
    }
    if (m_positionstate == AfterLast) {
      // The last row set: it ends on the last row.
      return moveToLastRowSet(n);
    }
    // With n = 5, position 11 goes back to 6. Position 3 would give -2, which means second from
    // the end, so positions 2 to n go to the first row instead.
    return p >= 2 && p <= n ? executeFetchFirst() : executeFetchAbsolute(p - n);
  });
}

VELQOR_Retcode ResultSet::relative(std::int64_t relativePos) {
  beginMove("RELATIVE", relativePos, true);
  const VELQOR_Retcode rc = assertNotClosed();
  if (rc != VELQOR_OK) {
    return rc;
  }
  const std::int64_t n = m_bindings.getRowSetSize();
  const std::int64_t p = m_currentRowPosition;
  return runMove([&]() -> VELQOR_Retcode {
    VELQOR_Retcode moved = VELQOR_OK;
    if (isForwardOnly()) {
      if (relativePos < 0) {
        m_error.setRuntimeError(*this, ERR_RESULTSET_FORWARD_ONLY);
        return VELQOR_NOT_OK;
      }
      if (m_positionstate == AfterLast) {
        moved = afterLast();
        return moved == VELQOR_OK ? VELQOR_NO_DATA_FOUND : moved;
      }
      if (m_positionstate == BeforeFirst) {
        moved = executeFetchNext();
      } else {
        // Chunks are fetched forward until one holds the target. From row 8 a step of 5 asks for
        // 13: a chunk of rows 1 to 10 is passed over and one of rows 11 to 20 serves it.
        const std::int64_t target = p + relativePos;
        for (;;) {
          if (!m_chunk) {
            m_positionstate = AfterLast;
            moved = VELQOR_NO_DATA_FOUND;
            break;
          }
          const VELQOR_Retcode inside = moveInsideChunk(target);
          if (inside != VELQOR_NO_DATA_FOUND) {
            moved = inside;
            break;
          }
          // This test ends the loop for a target beyond the result; without it the loop would ask
          // for chunks after the last one.
          if (m_chunk->isLast()) {
            m_positionstate = AfterLast;
            moved = VELQOR_NO_DATA_FOUND;
            break;
          }
          moved = fetchNextChunk();
          if (!isSuccess(moved)) {
            break;
          }
        }
      }
    } else if (n < 2) {
      moved = executeFetchRelative(relativePos);
    } else if (m_positionstate == BeforeFirst || m_positionstate == AfterLast) {
      // Outside the rows only a move towards them can succeed: +3 from before the first row is row
      // 3, -3 from after the last is the third from the end. Otherwise the state stays and nothing
      // is fetched.
      const bool towardsRows = m_positionstate == BeforeFirst ? relativePos > 0 : relativePos < 0;
      moved = towardsRows ? executeFetchAbsolute(relativePos) : VELQOR_NO_DATA_FOUND;
    } else if (p < 0) {
      // Counted from the end: a move past the last row ends after it.
      if (relativePos >= -p) {
        m_positionstate = AfterLast;
        moved = VELQOR_NO_DATA_FOUND;
      } else {
        // From -3 a step of 2 asks for row -1. A step of 3 or more is caught above, because the
        // sum would reach 0 or turn into a count from the first row.
        moved = executeFetchAbsolute(p + relativePos);
      }
    } else if (relativePos >= 0 || p + relativePos >= 1) {
      // From row 4 a step of -3 still reaches row 1; a step of -4 gives 0 and takes the branch
      // below.
      moved = executeFetchAbsolute(p + relativePos);
    } else {
      // A move back past the first row ends before it.
      m_positionstate = BeforeFirst;
      moved = VELQOR_NO_DATA_FOUND;
    }
    return moved;
  });
}

}  // namespace VELQOR
