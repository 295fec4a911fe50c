#pragma once
// Public view of a connection item's error object: reads the entry the error
// object's current index points at and walks on with nextError. It owns
// nothing; without an error object it reads as no error.

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class Error;

class VELQOR_EXPORT VELQOR_ErrorHndl {
 public:
  VELQOR_ErrorHndl() noexcept = default;
  explicit VELQOR_ErrorHndl(Error* error) noexcept : m_error(error) {}

  void setError(Error* error) noexcept { m_error = error; }
  [[nodiscard]] Error* getError() const noexcept { return m_error; }

  // -10760 for an entry lost for lack of memory; 0 without error.
  [[nodiscard]] int getErrorCode() const;
  // "00000" without a current entry; "" without an error object.
  [[nodiscard]] const char* getSQLState() const;
  // "" without an entry.
  [[nodiscard]] const char* getErrorText() const;
  explicit operator bool() const { return getErrorCode() != 0; }
  // OK while a next entry exists; NO_DATA_FOUND after the last one, the current entry kept.
  VELQOR_Retcode nextError();
  // Points the handle at the process-wide out-of-memory error.
  void setMemoryAllocationFailed() noexcept;

  // The handle of calls made on a handle that could not be built; reads "Memory allocation failed.".
  static VELQOR_ErrorHndl& outOfMemoryHandle() noexcept;

 private:
  Error* m_error = nullptr;
};

}  // namespace VELQOR
