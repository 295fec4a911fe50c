// The rows of one reply of a result (the execute reply or one fetch reply),
// copied out of the packet, with their place in the whole result: a start
// and end row counted from 1, or negative when counted from the end (-1 the
// last row), and the row the chunk stands on.
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"

namespace VELQOR {

// What a chunk needs of its result's columns (the fetch information holds it).
struct ResultColumns {
  const Communication::Protocol::DataTypeCodeEnum* typesBegin = nullptr;
  const Communication::Protocol::DataTypeCodeEnum* typesEnd = nullptr;
  bool hasLOBColumn = false;
  Communication::Protocol::DataFormatVersionEnum dataFormatVersion = Communication::Protocol::DataFormatVersionEnum(1);
};

class FetchChunk {
 public:
  enum Type : std::int32_t {
    First = 1,            // the execute reply and FETCHFIRST
    Absolute = 3,         // FETCHABSOLUTE at a row >= 1
    AbsoluteFromEnd = 4,  // FETCHABSOLUTE at a row <= 0
    Next = 5              // FETCHNEXT
  };
  static constexpr std::int32_t ForwardOnly = 1;

  // Copies a RESULTSET part (into the replaced chunk's buffer when it is big
  // enough); other part kinds give a chunk without data. The counters (may
  // be null) take the rows and bytes received. A failed allocation raises
  // mion::bad_alloc.
  FetchChunk(const RuntimeItem& runtimeItem, Type type, std::int64_t requestedStart,
             const Communication::Protocol::ResultSetPart& part, std::int32_t connectionID, std::int64_t maxRows,
             std::int64_t rowsInResultSet, FetchChunk* replaced, std::uint64_t* fetchRowCount,
             std::uint64_t* dataReadSize, const ResultColumns* columns, std::int32_t resultSetType);
  FetchChunk(const FetchChunk&) = delete;
  FetchChunk& operator=(const FetchChunk&) = delete;

  // Stands on the absolute row; false when the chunk does not hold it.
  // protocolError: the data ends before the row.
  [[nodiscard]] bool setRow(std::int64_t row, bool& protocolError);
  [[nodiscard]] bool containsRow(std::int64_t row) const noexcept;
  // Moves by relative rows inside the chunk.
  [[nodiscard]] bool move(std::int64_t relative, bool& protocolError);
  [[nodiscard]] bool doMove(std::int64_t delta, bool& protocolError);

  [[nodiscard]] bool isForward() const noexcept { return m_type != AbsoluteFromEnd; }
  [[nodiscard]] Type getType() const noexcept { return m_type; }
  [[nodiscard]] std::int64_t getRowsInResultSet() const noexcept { return m_rowsInResultSet; }
  void setRowsInResultSet(std::int64_t rows) noexcept { m_rowsInResultSet = rows; }
  [[nodiscard]] std::int64_t getRowCount() const noexcept { return m_rowCount; }
  [[nodiscard]] std::int64_t getStartRow() const noexcept { return m_startRow; }
  [[nodiscard]] std::int64_t getEndRow() const noexcept { return m_endRow; }
  [[nodiscard]] std::int64_t getCurrentIndex() const noexcept { return m_currentIndex; }
  [[nodiscard]] std::int64_t getRequestedStart() const noexcept { return m_requestedStart; }
  // Rows of the chunk from its current row on.
  [[nodiscard]] std::int64_t getRemainingRows() const noexcept { return m_rowCount - m_currentIndex; }
  [[nodiscard]] bool isLast() const noexcept { return m_last; }
  [[nodiscard]] bool isFirst() const noexcept { return m_first; }
  [[nodiscard]] bool isServerClosed() const noexcept { return m_serverClosed; }
  [[nodiscard]] bool closesAtEnd() const noexcept { return m_closesAtEnd; }
  [[nodiscard]] bool hasData() const noexcept { return m_data.getRawPart() != nullptr; }
  [[nodiscard]] HeapResultSetPart& getData() noexcept { return m_data; }

 private:
  void initialize(const Communication::Protocol::Part& part);
  // The row converted to the other counting when the row count is known.
  [[nodiscard]] bool convertedRow(std::int64_t row, std::int64_t& converted) const noexcept;

  RuntimeItem m_runtimeItem;
  Type m_type;
  std::int64_t m_rowsInResultSet;
  std::int64_t m_rowCount = 0;
  std::int64_t m_startRow = 0;
  std::int64_t m_endRow = 0;
  std::int64_t m_currentIndex = 0;
  std::int64_t m_requestedStart;
  std::int64_t m_maxRows;
  bool m_last = false;
  bool m_first = false;
  bool m_serverClosed = false;
  bool m_closesAtEnd = false;
  HeapResultSetPart m_data;
  const ResultColumns* m_columns;
};

}  // namespace VELQOR
