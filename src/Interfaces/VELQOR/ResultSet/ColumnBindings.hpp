// The column-binding state of a result set: one binding per column (unbound
// entries have host type 0), the binding type (0 column-wise, else the byte
// size of one row of the application's row array), the row-set size and the
// size of the row set the cursor stands on, and one status per row of the
// row set. Rejected calls change nothing. The result set adds its validity
// checks and trace lines around these operations.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_ColumnIndicators.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class ColumnBindings {
 public:
  explicit ColumnBindings(mion::allocator& allocator);

  // Binds column `index` (1-based); the array grows with unbound entries.
  // Errors 75 (index 0), 86 (no buffer and no indicator), 87 (negative length).
  VELQOR_Retcode bindColumn(unsigned index, VELQOR_HostType hostType, void* data, std::int64_t* lengthIndicator,
                            std::int64_t* positionIndicator, std::int64_t bufferLength, bool terminate, Error& error,
                            Tracer* tracer, const VELQOR_ColumnIndicators& shown = {});
  // Empties the bindings (storage kept); binding type and row-set size stay.
  void clearColumns() noexcept {
    m_bindings.clear();
    m_shown.clear();
    ++m_generation;
  }
  void setBindingType(std::uint64_t size) noexcept {
    m_bindingType = size;
    ++m_generation;
  }
  // Error 57 for 0; a smaller size cuts the row status array.
  VELQOR_Retcode setRowSetSizeInternal(std::uint32_t size, Error& error, Tracer* tracer);
  // The bindings, binding type and row-set size of another result set.
  VELQOR_Retcode copyBindInformation(const ColumnBindings& source, Error& error, Tracer* tracer);
  // The position moves over the row set: it becomes the previous size.
  void rememberRowSetSize() noexcept { m_previousRowSetSize = m_rowSetSize; }
  // Exchanges everything with bindings of the same allocator (the storage
  // moves, so pointers into the bindings stay valid).
  void swap(ColumnBindings& other) noexcept;
  // As a new cursor stands: nothing stepped over yet.
  void forgetPreviousRowSetSize() noexcept { m_previousRowSetSize = 1; }

  // Writes code into the status entries from `from` to the row-set size - 1,
  // growing the array as needed.
  VELQOR_Retcode setRemainingRowStatusCodes(std::uint32_t from, VELQOR_Retcode code, Error& error) noexcept;
  // A closed result set: no bindings, one status entry of NOT_OK.
  void clearAfterClose();
  // Sets every existing status entry to NOT_OK (before each fetch).
  void resetRowStatus() noexcept;
  // Entry `row` (0-based) takes the code; the array grows to at least row + 1
  // entries (new entries 0). False when out of memory.
  [[nodiscard]] bool setRowStatus(std::uint32_t row, VELQOR_Retcode code) noexcept {
    if (row < m_rowStatus.size()) {  // inline: the fill writes one entry per row
      m_rowStatus[row] = code;
      return true;
    }
    return growRowStatus(row, code);
  }

  [[nodiscard]] const mion::vector<Parameter>& getBindings() const noexcept { return m_bindings; }
  // Column index's (0-based) indicators shown to a call interface; none when not set.
  [[nodiscard]] const VELQOR_ColumnIndicators& getShownIndicators(std::size_t index) const noexcept {
    static constexpr VELQOR_ColumnIndicators none;
    return index < m_shown.size() ? m_shown[index] : none;
  }
  [[nodiscard]] std::uint64_t getBindingType() const noexcept { return m_bindingType; }
  [[nodiscard]] std::uint32_t getRowSetSize() const noexcept { return m_rowSetSize; }
  [[nodiscard]] std::uint32_t getPreviousRowSetSize() const noexcept { return m_previousRowSetSize; }
  [[nodiscard]] const mion::vector<std::int32_t>& getRowStatus() const noexcept { return m_rowStatus; }
  // The status entries, written in place by a fill that stays below their
  // count (getRowStatus().size()); valid until the array grows.
  [[nodiscard]] std::int32_t* rowStatusEntries() noexcept { return m_rowStatus.data(); }
  // Changes with every change of the bindings or the binding type: what is
  // prepared from them holds while it stays the same.
  [[nodiscard]] std::uint64_t getGeneration() const noexcept { return m_generation; }

 private:
  [[nodiscard]] bool growRowStatus(std::uint32_t row, VELQOR_Retcode code) noexcept;

  mion::vector<Parameter> m_bindings;
  mion::vector<VELQOR_ColumnIndicators> m_shown;  // as many as m_bindings, or none
  std::uint64_t m_bindingType = 0;
  std::uint64_t m_generation = 0;
  std::uint32_t m_rowSetSize = 1;
  std::uint32_t m_previousRowSetSize = 1;
  mion::vector<std::int32_t> m_rowStatus;
};

}  // namespace VELQOR
