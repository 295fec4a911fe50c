/*
 * Turns calls on a bound LOB record into calls on the library's live LOB object. Each method hands
 * onLive the answer for a dead handle and a lambda with the real work, and onLive runs that lambda
 * only on an object it has just found live, under the connection's lock. The record keeps no state
 * of its own beyond two pointers, which only setKeepAlive changes here.
 */
#include "Interfaces/VELQOR/Public/VELQOR_LOB.hpp"

#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionLockScope.hpp"
#include "Interfaces/VELQOR/Lob/LOB.hpp"

namespace VELQOR {

// The library writes these records row by row into the bound buffer, so a new field or a virtual
// method here would shift every row after the first.
static_assert(sizeof(VELQOR_LOB) == sizeof(LOBData), "a bound LOB record is 16 bytes");

namespace {

// Runs the call on the live handle under its connection's lock.
template <class Result, class Call>
Result onLive(LOB* handle, Result failure, Call&& call) {
  // This first lookup must come before the lock, because the lock's connection is read from the
  // object itself.
  LOB* lob = LOB::checked(handle);
  if (lob == nullptr) return failure;
  ConnectionLockScope lock(lob->getConnection());
  // While this thread waited for the lock, another call may have closed the handle, so the earlier
  // result no longer counts.
  lob = LOB::checked(handle);
  return lob != nullptr ? call(*lob) : failure;
}

}  // namespace

VELQOR_Retcode VELQOR_LOB::getData(void* data, long long* lengthIndicator, long long size, bool terminate) {
  // Position 0 lies outside the 1-based range and stands for reading on from the current position.
  return getData(data, lengthIndicator, size, 0, terminate);
}

VELQOR_Retcode VELQOR_LOB::getData(void* data, long long* lengthIndicator, long long size, long long position,
                                   bool terminate) {
  // The local only selects the overload that does the work; its count is dropped.
  long long written = 0;
  return getData(data, lengthIndicator, size, position, terminate, &written);
}

VELQOR_Retcode VELQOR_LOB::getData(void* data, long long* lengthIndicator, long long size, long long position,
                                   bool terminate, long long* written) {
  return onLive(m_lob, VELQOR_INVALID_OBJECT, [&](LOB& lob) {
    std::int64_t delivered = 0;
    const VELQOR_Retcode rc =
        lob.getData(data, reinterpret_cast<std::int64_t*>(lengthIndicator), size, position, terminate, delivered);
    // The count is stored whatever rc says, but a dead handle never gets here and leaves the
    // caller's variable unchanged.
    if (written != nullptr) *written = delivered;
    return rc;
  });
}

VELQOR_Retcode VELQOR_LOB::getData(void* data, long long* lengthIndicator, long long size, long long position,
                                   const void* pattern, long long patternLength, long long* foundPosition,
                                   bool terminate) {
  return onLive(m_lob, VELQOR_INVALID_OBJECT, [&](LOB& lob) {
    return lob.getData(data, reinterpret_cast<std::int64_t*>(lengthIndicator), size, position, pattern, patternLength,
                       reinterpret_cast<std::int64_t*>(foundPosition), terminate);
  });
}

long long VELQOR_LOB::getLength() {
  return onLive(m_lob, -1LL, [](LOB& lob) { return static_cast<long long>(lob.getLength()); });
}

long long VELQOR_LOB::getPosition() {
  return onLive(m_lob, 0LL, [](LOB& lob) { return static_cast<long long>(lob.getPosition()); });
}

VELQOR_Retcode VELQOR_LOB::putData(void* data, long long* lengthIndicator) {
  return onLive(m_lob, VELQOR_INVALID_OBJECT,
                [&](LOB& lob) { return lob.putData(data, reinterpret_cast<std::int64_t*>(lengthIndicator)); });
}

VELQOR_Retcode VELQOR_LOB::putData(void* data, long long* lengthIndicator,
                                   VELQOR_StringEncodingType::Encoding encoding) {
  return onLive(m_lob, VELQOR_INVALID_OBJECT, [&](LOB& lob) {
    return lob.putData(data, reinterpret_cast<std::int64_t*>(lengthIndicator), int(encoding));
  });
}

VELQOR_Retcode VELQOR_LOB::close() {
  return onLive(m_lob, VELQOR_INVALID_OBJECT, [](LOB& lob) { return lob.closeHandle(); });
}

long long VELQOR_LOB::getPreferredDataSize() {
  return onLive(m_lob, 2147483646LL, [](LOB& lob) {
    return lob.getConnection() != nullptr ? static_cast<long long>(Connection::getPreferredLOBSize()) : 2147483646LL;
  });
}

VELQOR_Retcode VELQOR_LOB::setKeepAlive(bool keepAlive) {
  return onLive(m_lob, VELQOR_INVALID_OBJECT, [&](LOB& lob) {
    LOB* copy = nullptr;
    const VELQOR_Retcode rc = lob.getReadHost().keepLOBAlive(lob, keepAlive, copy);
    // The record is pointed at the kept copy only when one was made; in the other cases it goes on
    // naming the same LOB.
    if (rc == VELQOR_OK && copy != nullptr) {
      m_lob = copy;
      m_item = copy->getConnection();
    }
    return rc;
  });
}

}  // namespace VELQOR
