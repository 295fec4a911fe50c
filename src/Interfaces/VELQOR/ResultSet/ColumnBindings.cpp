/*
 * Records where the application wants each column's value written and keeps one status per row of
 * the row set. Changes to the bindings or the binding type made here step m_generation, which
 * tells users of prepared state that it is stale; setting the row-set size alone does not. Status
 * entries are added only when a row needs one, so their array may be shorter than the row set.
 * Running out of memory is caught here and reported through the return value.
 */
#include "Interfaces/VELQOR/ResultSet/ColumnBindings.hpp"

#include <utility>

#include "mio/base/impl/exception.hpp"

namespace VELQOR {

ColumnBindings::ColumnBindings(mion::allocator& allocator)
    : m_bindings(allocator), m_shown(allocator), m_rowStatus(allocator) {
  m_rowStatus.push_back(VELQOR_NOT_OK);
}

void ColumnBindings::clearAfterClose() {
  m_bindings.clear();
  m_shown.clear();
  ++m_generation;
  // The array starts with one entry and is never cut below one, so this only shortens it. The
  // remaining entry keeps its old code until the next line.
  m_rowStatus.resize(1);
  m_rowStatus[0] = VELQOR_NOT_OK;
}

VELQOR_Retcode ColumnBindings::bindColumn(unsigned index, VELQOR_HostType hostType, void* data,
                                          std::int64_t* lengthIndicator, std::int64_t* positionIndicator,
                                          std::int64_t bufferLength, bool terminate, Error& error, Tracer* tracer,
                                          const VELQOR_ColumnIndicators& shown) {
  // Index 0 has to stop here, because index - 1 below would wrap to a huge unsigned value.
  if (index == 0) {
    error.setRuntimeError(tracer, ERR_INVALID_PARAMETER_INDEX);
    return VELQOR_NOT_OK;
  }
  if (data == nullptr && lengthIndicator == nullptr) {
    error.setRuntimeError(tracer, ERR_PARAMETER_NULL_POINTER, int(index));
    return VELQOR_NOT_OK;
  }
  if (bufferLength < 0) {
    error.setRuntimeError(tracer, ERR_NEGATIVE_BUFFER_LENGTH, int(index), int(bufferLength));
    return VELQOR_NOT_OK;
  }
  try {
    // Binding column 5 first makes five entries, of which 1 to 4 stay unbound. A lower index later
    // reuses its entry and leaves the size alone.
    if (m_bindings.size() < index) {
      m_bindings.resize(index);
    }
    // Indicators take storage only once a column has some. From then on each bind writes its
    // entry, so rebinding without indicators wipes the earlier ones.
    if (shown.any() || !m_shown.empty()) {
      m_shown.resize(m_bindings.size());
    }
  } catch (const mion::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  m_bindings[index - 1] = Parameter(hostType, data, lengthIndicator, bufferLength, positionIndicator, terminate);
  if (!m_shown.empty()) {
    m_shown[index - 1] = shown;
  }
  ++m_generation;
  return VELQOR_OK;
}

void ColumnBindings::swap(ColumnBindings& other) noexcept {
  m_bindings.swap(other.m_bindings);
  m_shown.swap(other.m_shown);
  m_rowStatus.swap(other.m_rowStatus);
  std::swap(m_bindingType, other.m_bindingType);
  std::swap(m_generation, other.m_generation);
  std::swap(m_rowSetSize, other.m_rowSetSize);
  std::swap(m_previousRowSetSize, other.m_previousRowSetSize);
}

VELQOR_Retcode ColumnBindings::setRowSetSizeInternal(std::uint32_t size, Error& error, Tracer* tracer) {
  if (size == 0) {
    error.setRuntimeError(tracer, ERR_ROWSET_SIZE_TOO_SMALL);
    return VELQOR_NOT_OK;
  }
  m_previousRowSetSize = m_rowSetSize;
  m_rowSetSize = size;
  // Going from 10 rows to 4 cuts ten entries to four; going from 4 to 10 adds none, as the status
  // writers grow the array themselves.
  if (size < m_previousRowSetSize && m_rowStatus.size() > size) {
    m_rowStatus.resize(size);
  }
  return VELQOR_OK;
}

VELQOR_Retcode ColumnBindings::copyBindInformation(const ColumnBindings& source, Error& error, Tracer* tracer) {
  try {
    // Both copies are complete before either member changes, so a failed allocation leaves the old
    // bindings in place. They use this object's allocators, which the swaps below need.
    mion::vector<Parameter> copy(source.m_bindings, m_bindings.get_allocator());
    mion::vector<VELQOR_ColumnIndicators> shown(source.m_shown, m_shown.get_allocator());
    m_bindings.swap(copy);
    m_shown.swap(shown);
    ++m_generation;
  } catch (const mion::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  m_bindingType = source.m_bindingType;
  ++m_generation;
  return setRowSetSizeInternal(source.m_rowSetSize, error, tracer);
}

VELQOR_Retcode ColumnBindings::setRemainingRowStatusCodes(std::uint32_t from, VELQOR_Retcode code,
                                                          Error& error) noexcept {
  try {
    // With 2 entries, a row set of 5 and from = 1, the resize fills entries 2 to 4, the loop
    // writes 1 to 4, and entry 0 keeps its code.
    if (m_rowStatus.size() < m_rowSetSize) {
      m_rowStatus.resize(m_rowSetSize, code);
    }
  } catch (const mion::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
  for (std::uint32_t i = from; i < m_rowSetSize; ++i) {
    m_rowStatus[i] = code;
  }
  return VELQOR_OK;
}

void ColumnBindings::resetRowStatus() noexcept {
  for (std::int32_t& status : m_rowStatus) {
    status = VELQOR_NOT_OK;
  }
}

// Slow path of setRowStatus. With one entry, row 3 grows the array to four and leaves rows 1 and 2
// at 0. Failure sets no error object, so the caller has to report it.
bool ColumnBindings::growRowStatus(std::uint32_t row, VELQOR_Retcode code) noexcept {
  try {
    if (m_rowStatus.size() <= row) {
      m_rowStatus.resize(row + 1, 0);
    }
  } catch (const mion::bad_alloc&) {
    return false;
  }
  m_rowStatus[row] = code;
  return true;
}

}  // namespace VELQOR
