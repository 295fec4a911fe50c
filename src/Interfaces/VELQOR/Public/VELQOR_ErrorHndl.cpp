/*
 * Reads and advances an error object that the handle only points at. The position lives in that
 * object, so handles pointing at the same error share it, and nextError on one moves the others.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ErrorHndl.hpp"

#include "Interfaces/Foundation/Error/Error.hpp"

namespace VELQOR {

int VELQOR_ErrorHndl::getErrorCode() const { return m_error != nullptr ? m_error->getErrorCode() : 0; }

const char* VELQOR_ErrorHndl::getSQLState() const { return m_error != nullptr ? m_error->getSQLState() : ""; }

const char* VELQOR_ErrorHndl::getErrorText() const { return m_error != nullptr ? m_error->getErrorText() : ""; }

VELQOR_Retcode VELQOR_ErrorHndl::nextError() {
  if (m_error == nullptr) return VELQOR_NO_DATA_FOUND;
  // With three entries, index 1 moves to 2; from 2 the next would be 3, which is not below the
  // count, so the index stays.
  const std::uint64_t next = m_error->getCurrentIndex() + 1;
  if (next >= m_error->getErrorCount()) return VELQOR_NO_DATA_FOUND;
  m_error->setCurrentIndex(next);
  return VELQOR_OK;
}

void VELQOR_ErrorHndl::setMemoryAllocationFailed() noexcept { m_error = &Error::getOutOfMemoryError(); }

VELQOR_ErrorHndl& VELQOR_ErrorHndl::outOfMemoryHandle() noexcept {
  static VELQOR_ErrorHndl handle;
  // Set again at each call, since callers receive the shared handle by mutable reference and may
  // have repointed it.
  handle.setMemoryAllocationFailed();
  return handle;
}

}  // namespace VELQOR
