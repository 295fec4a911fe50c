#include "Interfaces/VELQOR/Lob/LOB.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "mio/base/impl/set.hpp"

namespace VELQOR {

namespace {

// The handles alive in the process: an application's record may name one
// whose result is gone; it is looked up here before it is used.
struct LiveLOBs {
  Synchronization::SystemMutex mutex;
  mion::set<const void*> handles{mion::allocator::internal_global_allocator()};
};
using Hold = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

LiveLOBs& live() {
  static LiveLOBs* set = new LiveLOBs;  // never destroyed: handles may go at exit
  return *set;
}

}  // namespace

LOB::LOB(std::int32_t index, std::int64_t row, VELQOR_HostType hostType, const LocatorID& locator, LOBReadHost& host,
         mion::allocator& allocator, LOBWriteHost* writeHost)
    : m_index(index),
      m_row(row),
      m_locator(locator),
      m_hosttype(hostType),
      m_host(host),
      m_writehost(writeHost),
      m_allocator(allocator) {
  Hold hold(live().mutex);
  live().handles.insert(this);
}

LOB::~LOB() {
  Hold hold(live().mutex);
  live().handles.erase(this);
}

LOB* LOB::checked(const void* handle) noexcept {
  if (handle == nullptr) return nullptr;
  Hold hold(live().mutex);
  if (live().handles.count(handle) == 0) return nullptr;
  LOB* lob = static_cast<LOB*>(const_cast<void*>(handle));
  return lob->m_status == Open ? lob : nullptr;
}

VELQOR_Retcode LOB::getData(void* data, std::int64_t* lengthIndicator, std::int64_t size, std::int64_t position,
                            bool terminate, std::int64_t& written) {
  std::int64_t indicator = size;
  std::int64_t next = position != 0 ? position : m_position;
  const VELQOR_Retcode rc = m_host.getLOBData(*this, data, lengthIndicator != nullptr ? lengthIndicator : &indicator,
                                              size, next, terminate, written);
  m_position = rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC ? next : 0;
  return rc;
}

VELQOR_Retcode LOB::getData(void* data, std::int64_t* lengthIndicator, std::int64_t size, std::int64_t start,
                            const void* pattern, std::int64_t patternLength, std::int64_t* found, bool terminate) {
  int encoding = VELQOR_StringEncodingType::Ascii;
  switch (getDataHostType()) {
    case VELQOR_HOSTTYPE_UTF8:
      encoding = VELQOR_StringEncodingType::UTF8;
      break;
    case VELQOR_HOSTTYPE_UCS2_BE:
      encoding = VELQOR_StringEncodingType::UCS2;
      break;
    case VELQOR_HOSTTYPE_UCS2_LE:
      encoding = VELQOR_StringEncodingType::UCS2Swapped;
      break;
    default:
      break;
  }
  std::int64_t position = 0;
  VELQOR_Retcode rc = m_host.findInLOB(*this, pattern, patternLength, encoding, start < 1 ? 1 : start, position);
  if (found != nullptr) *found = rc == VELQOR_OK ? position : 0;
  if (rc != VELQOR_OK) {
    if (rc == VELQOR_NOT_OK) m_position = 0;
    return rc;
  }
  m_position = position;
  if (size < 1) return VELQOR_OK;
  std::int64_t written = 0;
  return getData(data, lengthIndicator, size, position, terminate, written);
}

VELQOR_HostType LOB::getDataHostType(VELQOR_HostType hostType) noexcept {
  switch (hostType) {
    case VELQOR_HOSTTYPE_BLOB:
      return VELQOR_HOSTTYPE_BINARY;
    case VELQOR_HOSTTYPE_ASCII_CLOB:
      return VELQOR_HOSTTYPE_ASCII;
    case VELQOR_HOSTTYPE_UTF8_CLOB:
      return VELQOR_HOSTTYPE_UTF8;
    case VELQOR_HOSTTYPE_UCS2_CLOB_BE:
      return VELQOR_HOSTTYPE_UCS2_BE;
    case VELQOR_HOSTTYPE_UCS2_CLOB_LE:
      return VELQOR_HOSTTYPE_UCS2_LE;
    default:
      return VELQOR_HOSTTYPE_NOT_SET;
  }
}

}  // namespace VELQOR
