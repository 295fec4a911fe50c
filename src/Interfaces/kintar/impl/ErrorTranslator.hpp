#pragma once
// The one place where the call interface turns what happened beneath it into
// its own results: a public handle's VELQOR_Retcode with its error object, or
// an exception that reached an exported function. Every exported function
// ends in one of these instead of a handling of its own.

#include <cstdint>
#include <utility>

#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/kintar/impl/ErrorState.hpp"

namespace VELQOR {
class Error;
class VELQOR_ErrorHndl;
}  // namespace VELQOR

namespace kintar {

// The current entry of a public handle's error object.
struct HandleError {
  std::int32_t code;
  const char* sqlState;
  const char* text;
};
[[nodiscard]] HandleError readHandleError(const VELQOR::Error& error) noexcept;
[[nodiscard]] HandleError readHandleError(const VELQOR::VELQOR_ErrorHndl& error);

// The state takes the handle's error; an empty text is replaced by one that
// names the return code (truncation also gets SQLSTATE "01004").
void setHandleError(ErrorState& state, std::int32_t retcode, const HandleError& error) noexcept;
// The state takes one of the library's own errors: code, SQLSTATE and text
// of its row in the error table, filled with the arguments. The ErrorCode
// comes as the int it is passed as (the parameter before the arguments must
// be of a type promotion keeps).
void setLibraryError(ErrorState& state, mion::allocator& allocator, int code, ...);
// The state takes row 223 (-10760, HY001): the server ran the statement, but
// the library had no memory for what it answered. Needs no memory of its own.
void setOutcomeUnknown(ErrorState& state) noexcept;
// The state takes the plain memory failure (-10760, HY001, "Memory allocation failed."): nothing
// ran that a call again would repeat.
void setMemoryAllocationFailed(ErrorState& state) noexcept;
// Hands the handle's warning to the callback, texts filled in the same way.
void setHandleWarning(ErrorState& state, kintar_stmt* statement, std::int32_t retcode, const HandleError& error);

// Maps a public handle's return code into 1 (success, warnings included) or 0
// (failure, the state set). truncationIsError: the caller reads values and the
// connection's DATATRUNCATIONERROR setting is on.
[[nodiscard]] int mapRetcode(ErrorState& state, kintar_stmt* statement, std::int32_t retcode, const HandleError& error,
                             bool truncationIsError);
// The same for a handle's error object, read only when the code says it holds
// something (reading it takes the handle's locks, which every successful call
// would pay for nothing).
template <class ErrorObject>
[[nodiscard]] inline int mapRetcode(ErrorState& state, kintar_stmt* statement, std::int32_t retcode,
                                    const ErrorObject& error, bool truncationIsError) {
  if (retcode == VELQOR_OK) return 1;
  const HandleError read = retcode == VELQOR_NO_DATA_FOUND ? HandleError{0, nullptr, nullptr} : readHandleError(error);
  return mapRetcode(state, statement, retcode, read, truncationIsError);
}
// The same for a public handle whose error object is asked for only then:
// asking refreshes the handle's view and traces it, work a successful call
// on the fetch path need not pay.
template <class Handle>
[[nodiscard]] inline int mapHandleRetcode(ErrorState& state, kintar_stmt* statement, std::int32_t retcode,
                                          Handle& handle, bool truncationIsError) {
  if (retcode == VELQOR_OK) return 1;
  return mapRetcode(state, statement, retcode, handle.error(), truncationIsError);
}

// Records the exception being handled (call only inside a catch block); a
// null state (no connection to hold it) drops it.
void setCurrentException(ErrorState* state) noexcept;

// Runs body and answers its result; an exception becomes the state's error
// and the failure value. For the bodies of the exported functions. A body
// that cannot throw runs as it is (the guard would keep the call's frame).
template <class Result, class Body>
Result guarded(ErrorState* state, Result failure, Body&& body) noexcept {
  if constexpr (noexcept(std::forward<Body>(body)())) {
    return std::forward<Body>(body)();
  } else {
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      setCurrentException(state);
      return failure;
    }
  }
}

}  // namespace kintar
