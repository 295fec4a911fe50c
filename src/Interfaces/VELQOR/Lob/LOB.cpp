/*
 * Implements the handle through which a LOB is read or written after its row was delivered or its
 * statement executed. A handle registers its address in a process-wide set while it exists, and
 * checked() consults that set before it uses a pointer from outside. Calls are passed on to the
 * read host or the write host, and the presence of a write host decides which calls are refused.
 * Successive pieces are tied together by m_position, which is 1-based and is 0 when there is no
 * usable position.
 */
#include "Interfaces/VELQOR/Lob/LOB.hpp"

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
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

// The set is made on the first call; C++ makes that initialization thread-safe, so the mutex
// inside can be locked at once.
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
  // Registration comes after all members are set. If the insert throws, no destructor runs and the
  // address is not in the set, so makeLOB only has to give the memory back.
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
  // Until this lookup succeeds the pointer is only compared as an address. The status is read
  // under the same lock, which the destructor also needs to take the handle out.
  if (live().handles.count(handle) == 0) return nullptr;
  LOB* lob = static_cast<LOB*>(const_cast<void*>(handle));
  return lob->m_status == Open ? lob : nullptr;
}

Tracer* LOB::getTracer() const noexcept {
  Connection* connection = getConnection();
  return connection != nullptr ? connection->getTracer() : nullptr;
}

// Errors 119 (writing) and 120 (reading) go to the item that made the handle.
static VELQOR_Retcode refuse(LOBReadHost& host, ErrorCode code, std::int32_t index) {
  ConnectionItem& item = host.getLOBItem();
  // The earlier error is cleared first, so the item reports this refusal alone.
  item.clearError();
  item.m_error.setRuntimeError(item, code, index);
  return VELQOR_NOT_OK;
}

VELQOR_Retcode LOB::putData(const void* data, std::int64_t* lengthIndicator, int encoding) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getTracer(), "LOB::putData");
  if (m_writehost == nullptr) return trace_return_1(refuse(m_host, ERR_LOB_READ_FAILED, m_index), frame);
  const VELQOR_Retcode rc = m_writehost->putLOBData(*this, data, lengthIndicator, encoding);
  // The position moves only while it is known: from 1, a piece with *lengthIndicator 100 leads to
  // 101. Without an indicator the length is unknown and the position becomes 0, where later writes
  // leave it.
  if (rc == VELQOR_OK && m_position != 0) m_position = lengthIndicator != nullptr ? m_position + *lengthIndicator : 0;
  return trace_return_1(rc, frame);
}

VELQOR_Retcode LOB::closeHandle() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getTracer(), "VELQOR_LOB::close");
  // The write host may destroy this handle during the call, so no member may be used after it.
  if (m_writehost != nullptr) return trace_return_1(m_writehost->closeLOB(*this), frame);
  // The host is told before close(), so it still sees the handle's old status and position.
  m_host.onLOBClosed(*this);
  close();
  return trace_return_1(VELQOR_OK, frame);
}

std::int64_t LOB::getLength() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getTracer(), "LOB::getLength");
  if (m_writehost != nullptr) {
    (void)refuse(m_host, ERR_LOB_WRITE_FAILED, m_index);
    return trace_return_1(std::int64_t(-1), frame);
  }
  return trace_return_1(m_host.getLOBLength(*this), frame);
}

LOB* LOB::cloneForKeepAlive(std::int64_t lobIndex, LOBReadHost& host, void* memory, bool quiet) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getTracer(), "LOB::cloneForKeepAlive");
  if (ostream* os = statementDebugTrace(frame.getTracer())) *os << "lobindex=" << lobIndex << "\n";
  // No write host is passed, so the copy can only read. The memory must come from the allocator of
  // the new host's item, because the copy is later released through it.
  LOB* copy = new (memory) LOB(1, lobIndex, m_hosttype, m_locator, host, host.getLOBItem().getAllocator());
  copy->m_status = m_status;
  // The copy continues where this handle stood: at position 501, its next read with position 0
  // starts at 501 too.
  copy->m_position = m_position;
  copy->m_keepalive = true;
  if (ostream* os = quiet ? nullptr : statementSqlTrace(getTracer(), 4)) {
    *os << "LOB CLONE " << *this << " TO " << *copy << "\n";
  }
  return trace_return_1(copy, frame);
}

VELQOR_Retcode LOB::getData(void* data, std::int64_t* lengthIndicator, std::int64_t size, std::int64_t position,
                            bool terminate, std::int64_t& written) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getTracer(), "LOB::getData");
  if (m_writehost != nullptr) return trace_return_1(refuse(m_host, ERR_LOB_WRITE_FAILED, m_index), frame);
  // Stands in when the caller gave no indicator, so the host gets a valid pointer in either case.
  std::int64_t indicator = size;
  std::int64_t next = position != 0 ? position : m_position;
  const VELQOR_Retcode rc = m_host.getLOBData(*this, data, lengthIndicator != nullptr ? lengthIndicator : &indicator,
                                              size, next, terminate, written);
  // A truncated piece still counts as progress, so a loop with position 0 can go on. Any other
  // result, the end of the data included, drops the position.
  m_position = rc == VELQOR_OK || rc == VELQOR_DATA_TRUNC ? next : 0;
  return trace_return_1(rc, frame);
}

VELQOR_Retcode LOB::getData(void* data, std::int64_t* lengthIndicator, std::int64_t size, std::int64_t start,
                            const void* pattern, std::int64_t patternLength, std::int64_t* found, bool terminate) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, getTracer(), "LOB::getData(pattern)");
  if (m_writehost != nullptr) return trace_return_1(refuse(m_host, ERR_LOB_WRITE_FAILED, m_index), frame);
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
  // A start below 1 is raised to 1, the first position: both 0 and -5 search from the beginning.
  VELQOR_Retcode rc = m_host.findInLOB(*this, pattern, patternLength, encoding, start < 1 ? 1 : start, position);
  if (found != nullptr) *found = rc == VELQOR_OK ? position : 0;
  if (rc != VELQOR_OK) {
    // A pattern that is merely absent leaves the running position as it was; only a failure resets
    // it.
    if (rc == VELQOR_NOT_OK) m_position = 0;
    return trace_return_1(rc, frame);
  }
  // The position moves to the match even when no data is wanted, so a later getData with position
  // 0 begins at the pattern.
  m_position = position;
  if (size < 1) return trace_return_1(VELQOR_OK, frame);
  std::int64_t written = 0;
  return trace_return_1(getData(data, lengthIndicator, size, position, terminate, written), frame);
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
      // createWriteLOB relies on this result to tell LOB host types from plain buffers.
      return VELQOR_HOSTTYPE_NOT_SET;
  }
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const LOB& lob) {
  // A kept-alive copy has column 1 by construction, so only its row, which holds the LOB index,
  // identifies it.
  if (lob.isKeepAlive()) {
    os << "LOB[index=" << lob.getRow() << "] ";
  } else {
    os << "LOB[column=" << lob.getIndex() << ", row=" << lob.getRow() << "] ";
  }
  return os << "[" << static_cast<const void*>(&lob) << "]";
}

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const TraceLOBData& data) {
  const LOB* lob = data.lob;
  if (lob == nullptr) return os << "*** NULL ***";
  if (lob->isKeepAlive()) return os << "INDEX=" << lob->getRow() << " LOCATOR=" << lob->getLocator();
  return os << "COLUMN=" << lob->getIndex() << " ROW=" << lob->getRow() << " LOCATOR=" << lob->getLocator();
}

}  // namespace VELQOR
