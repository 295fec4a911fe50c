/*
 * Copies the rows of one reply out of its packet, works out which rows of the whole result they
 * are, and steps among them. The constructor copies the data and updates the caller's counters,
 * then initialize derives the start and end rows and the first, last and closed flags. Later calls
 * to setRow and move turn their target into a step from m_currentIndex and leave the positioning
 * to doMove. Rows are numbered from 1 or, counted from the end, from -1 downwards, and both
 * numberings can be asked for.
 */
#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

using Communication::Protocol::PartAttributesEnum;
using Communication::Protocol::PartKindEnum;

namespace {

// The enum value is a bit position, not a mask: an attribute with value 3 gives 8.
constexpr unsigned char bit(PartAttributesEnum attribute) { return static_cast<unsigned char>(1u << int(attribute)); }

}  // namespace

FetchChunk::FetchChunk(const RuntimeItem& runtimeItem, Type type, std::int64_t requestedStart,
                       const Communication::Protocol::ResultSetPart& part, std::int32_t connectionID,
                       std::int64_t maxRows, std::int64_t rowsInResultSet, FetchChunk* replaced,
                       std::uint64_t* fetchRowCount, std::uint64_t* dataReadSize, const ResultColumns* columns,
                       std::int32_t resultSetType)
    : m_runtimeItem(runtimeItem),
      m_type(type),
      m_rowsInResultSet(rowsInResultSet),
      m_requestedStart(requestedStart),
      m_maxRows(maxRows),
      m_columns(columns) {
  // Has to be set before initialize runs, which reads it when the last packet arrives.
  m_closesAtEnd = columns != nullptr && resultSetType == ForwardOnly && !columns->hasLOBColumn;
  // An empty part leaves the row numbers at 0, the first and last flags false and the caller's
  // counters untouched.
  if (part.isEmpty()) {
    return;
  }
  if (part.getPartKind() == PartKindEnum::ResultSet) {
    const ResultColumns none;
    const ResultColumns& c = columns != nullptr ? *columns : none;
    // The old buffer must hold at least 16 bytes more than the new part's length: a part of 1000
    // bytes needs 1016. Once its buffer is taken, the replaced chunk can no longer be relied on
    // for its rows.
    if (replaced != nullptr && replaced->m_data.getRawPart() != nullptr &&
        replaced->m_data.getHeldSize() >= static_cast<unsigned long>(part.getBufferLength()) + 16) {
      // A long forward read reuses one buffer instead of allocating per fetch.
      mion::allocator* allocator = m_runtimeItem.allocator;
      unsigned long size = 0;
      void* buffer = replaced->m_data.takeBuffer(size);
      m_data.set(connectionID, part, buffer, size, c.dataFormatVersion,
                 allocator != nullptr ? *allocator : mion::allocator::global_allocator(), c.typesBegin, c.typesEnd);
    }
    // Still null when there was no chunk to replace or its buffer was too small; the data then
    // gets newly allocated memory.
    if (m_data.getRawPart() == nullptr) {
      m_data.set(connectionID, part, c.dataFormatVersion,
                 m_runtimeItem.allocator != nullptr ? *m_runtimeItem.allocator : mion::allocator::global_allocator(),
                 c.typesBegin, c.typesEnd);
    }
  }
  // Counted once the copy is made: a reply that found no memory is counted when it is taken again.
  if (fetchRowCount != nullptr) {
    *fetchRowCount += std::uint64_t(part.getArgumentCount());
  }
  if (dataReadSize != nullptr && part.getBufferLength() > 0) {
    *dataReadSize += std::uint64_t(part.getBufferLength());
  }
  initialize(part);
}

void FetchChunk::initialize(const Communication::Protocol::Part& part) {
  m_currentIndex = 0;
  m_rowCount = part.isEmpty() ? 0 : part.getArgumentCount();
  const std::int64_t s = m_requestedStart;
  const std::int64_t n = m_rowsInResultSet;
  // An n of -1 means the number of rows is unknown, so a negative start stays negative. With n =
  // 100, a start of -10 becomes row 91.
  if (s > 0 || n == -1) {
    m_startRow = s;
  } else if (s < 0) {
    m_startRow = n + s + 1;
  } else {
    m_startRow = n + m_rowCount;
  }
  m_endRow = m_startRow + m_rowCount - 1;
  const unsigned char attributes = part.getAttributes();
  const bool closedByServer = (attributes & bit(PartAttributesEnum::ResultSetClosed)) != 0;
  // On the last packet the result counts as closed if the server says so or if m_closesAtEnd
  // foretells it. Before that only the server's own attribute counts.
  if ((attributes & bit(PartAttributesEnum::LastPacket)) != 0) {
    m_serverClosed = closedByServer || m_closesAtEnd;
    m_last = true;
    if (m_type == First) {
      m_first = true;
    }
  } else {
    m_serverClosed = closedByServer;
  }
  if (m_startRow == 1) {
    m_first = true;
  }
  // Reached by a start that stayed negative: ten rows from -10 end at -1, the last row of the
  // result.
  if (m_endRow == -1) {
    m_last = true;
  }
  // With a limit of 25, rows 21 to 30 become 21 to 25 and the count 5. The copied data keeps its
  // ten rows, so m_rowCount can be smaller than m_data.getRowCount().
  if (m_maxRows > 0 && isForward() && m_endRow >= m_maxRows) {
    m_endRow = m_maxRows;
    m_rowCount = m_maxRows - m_startRow + 1;
    m_last = true;
  }
  Tracer* tracer = m_runtimeItem.tracer;
  if (tracer != nullptr && TraceFlags::isTraceFlagEnabled(tracer->getTraceLevelWord(), Trace::Sql)) {
    if (auto* os = tracer->getStream()) {
      *os << "FETCH BUFFER START: " << static_cast<long long>(m_startRow)
          << "\nFETCH BUFFER END  : " << static_cast<long long>(m_endRow) << "\n";
    }
  }
}

bool FetchChunk::convertedRow(std::int64_t row, std::int64_t& converted) const noexcept {
  const std::int64_t n = m_rowsInResultSet;
  if (n == -1 || !((row > 0 && m_startRow < 0) || (row < 0 && m_startRow > 0))) {
    return false;
  }
  // With 10 rows, row 3 becomes -8 and row -1 becomes 10.
  converted = row > 0 ? row - n - 1 : row + n + 1;
  return true;
}

bool FetchChunk::setRow(std::int64_t row, bool& protocolError) {
  const std::int64_t s = m_startRow;
  const std::int64_t e = m_endRow;
  const std::int64_t c = m_currentIndex;
  if (s <= row && row <= e) {
    // From start 21 and index 2, row 24 is a step of 24 - 21 - 2 = 1.
    return doMove(row - s - c, protocolError);
  }
  // In the last forward chunk -1 is its end row, even when the total is unknown. For rows 21 to 25
  // at index 0, row -1 steps 5 - 1 - 0 = 4, and -5 is the lowest row accepted.
  if (isForward() && row < 0 && m_last && row >= s - e - 1) {
    return doMove((e - s + 1) + row - c, protocolError);
  }
  std::int64_t converted = 0;
  if (convertedRow(row, converted) && s <= converted && converted <= e) {
    return doMove(converted - s - c, protocolError);
  }
  return false;
}

bool FetchChunk::containsRow(std::int64_t row) const noexcept {
  const std::int64_t s = m_startRow;
  const std::int64_t e = m_endRow;
  if (s <= row && row <= e) {
    return true;
  }
  if (isForward() && row < 0 && m_last) {
    return row >= s - e - 1;
  }
  std::int64_t converted = 0;
  return convertedRow(row, converted) && s <= converted && converted <= e;
}

bool FetchChunk::move(std::int64_t relative, bool& protocolError) {
  const std::int64_t target = m_currentIndex + relative;
  // Checked against m_rowCount, which respects the row limit; doMove compares only with the copied
  // data.
  if (target < 0 || target >= m_rowCount) {
    return false;
  }
  return doMove(relative, protocolError);
}

bool FetchChunk::doMove(std::int64_t delta, bool& protocolError) {
  // The new index is kept even when the call then returns false.
  m_currentIndex += delta;
  if (m_data.getRawPart() == nullptr || m_currentIndex < 0 || m_currentIndex > m_data.getRowCount()) {
    return false;
  }
  ResultDataIterator& rows = m_data.iterator();
  if (m_currentIndex == m_data.getRowCount()) {
    // Just past the last row: reachable when every row before it can be stepped over.
    if (m_currentIndex == 0) {
      return true;
    }
    if (!rows.setRow(std::int32_t(m_currentIndex - 1), protocolError)) {
      return false;
    }
    // Steps over the columns left in the last row, which brings the iterator to the end of the
    // data. A column that cannot be stepped over means the data is cut short.
    while (rows.getColumnIndex() < rows.getColumnCount()) {
      if (!rows.incrementColumn(protocolError)) {
        protocolError = true;
        return false;
      }
    }
    return true;
  }
  // The comma expression sets protocolError and yields false when the iterator cannot reach the
  // row.
  return rows.setRow(std::int32_t(m_currentIndex), protocolError) || (protocolError = true, false);
}

}  // namespace VELQOR
