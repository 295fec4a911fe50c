// The meta columns of a cached view result (its maximum age and the time of
// its last refresh, both from the execute reply) and the workload replay
// result hash the public handle may clear.
#include <cstring>

#include "Interfaces/VELQOR/ResultSet/ResultSet.hpp"
#include "Interfaces/VELQOR/Values/DataTypes.hpp"

namespace VELQOR {

namespace {

constexpr int MaxAgeColumn = -1;
constexpr int LastRefreshColumn = -2;
constexpr VELQOR_Retcode InvalidObject = VELQOR_Retcode(-10909);

template <class T>
void putMetaValue(void* buffer, std::int64_t* lengthIndicator, bool present, T value) {
  if (!present) value = 0;
  std::memcpy(buffer, &value, sizeof value);
  *lengthIndicator = present ? std::int64_t(sizeof value) : -1;
}

}  // namespace

void ResultSet::clearWorkloadReplayResultHash() {
  // A fresh string gives back the heap buffer a long hash needed.
  mion::string empty(getAllocator());
  m_replayHash.swap(empty);
  m_hasReplayHash = false;
}

VELQOR_Retcode ResultSet::getMetaColumnData(int column, VELQOR_HostType type, void* buffer,
                                            std::int64_t* lengthIndicator, std::int64_t bufferLength) {
  clearError();
  const VELQOR_Retcode closed = assertNotClosed();
  if (closed != VELQOR_OK) return closed;
  if (bufferLength < 0) {
    m_error.setRuntimeError(*this, ERR_NEGATIVE_BUFFER_LENGTH, column, int(bufferLength));
    return VELQOR_NOT_OK;
  }
  if (lengthIndicator == nullptr) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, column);
    return VELQOR_NOT_OK;
  }
  if (column != MaxAgeColumn && column != LastRefreshColumn) {
    m_error.setRuntimeError(*this, ERR_INVALID_COLUMN_INDEX, column);
    return InvalidObject;
  }
  const bool lastRefresh = column == LastRefreshColumn;
  const VELQOR_HostType expected = lastRefresh ? VELQOR_HOSTTYPE_UINT8 : VELQOR_HOSTTYPE_UINT4;
  if (type != expected) {
    m_error.setRuntimeError(*this, ERR_CONVERSION_NOT_SUPPORTED, column, hosttype_tostr(type),
                            lastRefresh ? "UINT8" : "UINT4");
    return VELQOR_NOT_OK;
  }
  // The buffer must hold the value: a short one is refused, never overrun.
  const std::int64_t size = lastRefresh ? 8 : 4;
  if (buffer == nullptr || bufferLength < size) {
    m_error.setRuntimeError(*this, ERR_INVALID_LENGTH_INDICATOR, column);
    return VELQOR_NOT_OK;
  }
  if (lastRefresh) {
    putMetaValue(buffer, lengthIndicator, m_cachedView.lastRefreshPresent, m_cachedView.lastRefresh);
  } else {
    putMetaValue(buffer, lengthIndicator, m_cachedView.maxAgePresent, m_cachedView.maxAge);
  }
  return VELQOR_OK;
}

}  // namespace VELQOR
