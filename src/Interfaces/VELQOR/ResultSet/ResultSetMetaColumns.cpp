// The two pseudo-columns of a cached view result.
#include <cstring>

#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"

namespace VELQOR {

VELQOR_Retcode ResultSet::getMetaColumnData(int column, VELQOR_HostType hostType, void* buffer,
                                            std::int64_t* lengthIndicator, std::int64_t bufferLength) {
  clearError();
  if (const VELQOR_Retcode rc = assertNotClosed(); rc != VELQOR_OK) return rc;
  if (bufferLength < 0) {
    m_error.setRuntimeError(*this, ERR_NEGATIVE_BUFFER_LENGTH, column, int(bufferLength));
    return VELQOR_NOT_OK;
  }
  if (lengthIndicator == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, column);
    return VELQOR_NOT_OK;
  }
  if (column != -1 && column != -2) {
    m_error.setRuntimeError(*this, ERR_INVALID_COLUMN_INDEX, column);
    return VELQOR_INVALID_OBJECT;
  }
  const bool refresh = column == -2;
  const VELQOR_HostType wanted = refresh ? VELQOR_HOSTTYPE_UINT8 : VELQOR_HOSTTYPE_UINT4;
  if (hostType != wanted) {
    m_error.setRuntimeError(*this, ERR_CONVERSION_NOT_SUPPORTED, column, hosttype_tostr(hostType),
                            refresh ? "UINT8" : "UINT4");
    return VELQOR_NOT_OK;
  }
  const std::size_t size = refresh ? 8 : 4;
  // The buffer must hold the value: a shorter one is not written past.
  if (buffer == nullptr || std::uint64_t(bufferLength) < size) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, column);
    return VELQOR_NOT_OK;
  }
  const bool present = refresh ? m_cachedView.lastRefreshPresent : m_cachedView.maxAgePresent;
  if (refresh) {
    const std::uint64_t value = present ? m_cachedView.lastRefresh : 0;
    std::memcpy(buffer, &value, size);
  } else {
    const std::uint32_t value = present ? m_cachedView.maxAge : 0;
    std::memcpy(buffer, &value, size);
  }
  *lengthIndicator = present ? std::int64_t(size) : -1;
  return VELQOR_OK;
}

}  // namespace VELQOR
