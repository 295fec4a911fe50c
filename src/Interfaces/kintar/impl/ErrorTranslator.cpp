/*
 * Turns return codes, error objects and caught exceptions into an entry of ErrorState or a call of
 * its warning callback. A HandleError is the common currency: readHandleError fills it, mapRetcode
 * sends it to setHandleError or setHandleWarning, and both fill in missing texts before passing it
 * on. Errors raised by the library itself take the same path through setHandleError with
 * VELQOR_NOT_OK. HandleError only borrows its strings, so their owner has to outlive the call that
 * consumes them.
 */
#include "Interfaces/kintar/impl/ErrorTranslator.hpp"

#include <cstdarg>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/ErrorData.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ErrorHndl.hpp"
#include "mio/base/impl/exception.hpp"

namespace kintar {

namespace {

constexpr const char* TRUNCATION_STATE = "01004";
// The SQLSTATE of the library's own errors and warnings, which have none of their own.
constexpr const char* GENERAL_STATE = "HY000";
constexpr const char* TRUNCATED = "Data was truncated";

// Fallback for an error that came without text. Null means the code has no wording here, and the
// state then ends up with a code and SQLSTATE but no message.
const char* errorTextFor(std::int32_t retcode) noexcept {
  switch (retcode) {
    case VELQOR_NOT_OK:
      return "Function call failed";
    case VELQOR_DATA_TRUNC:
      return TRUNCATED;
    case VELQOR_OVERFLOW:
      return "Numeric overflow";
    case VELQOR_BUFFER_FULL:
      return "Communication buffer was exceeds";
    case VELQOR_INVALID_OBJECT:
      return "Application tries to use an invalid object reference";
    default:
      return nullptr;
  }
}

// Separate from errorTextFor because truncation can be either outcome, so it appears in both
// tables with the same text. setHandleWarning turns the null of an unlisted code into an empty
// string.
const char* warningTextFor(std::int32_t retcode) noexcept {
  switch (retcode) {
    case VELQOR_NEED_DATA:
      return "Late binding, data is needed for execution";
    case VELQOR_SUCCESS_WITH_INFO:
      return "The method succeeded with warnings";
    case VELQOR_DATA_TRUNC:
      return TRUNCATED;
    default:
      return nullptr;
  }
}

bool isEmpty(const char* text) noexcept { return text == nullptr || text[0] == '\0'; }

// Text beyond ISO-8859-1 read as ASCII: the conversion's advice names the
// host type, which the call interface takes from CHARSET, so here the advice
// names CHARSET. The text with the advice replaced goes into buffer; false
// when the error gives other advice (or would not fit).
constexpr std::string_view HostTypeAdvice = "ISO-8859-1: host type UTF8 reads it)";
constexpr std::string_view CharsetAdvice = "ISO-8859-1: CHARSET=UTF-8 reads it)";

// Expects a text that is not null: the caller tests isEmpty first. On false the buffer is not
// written, so the original text stays in use.
template <std::size_t Size>
bool withCharsetAdvice(const HandleError& error, char (&buffer)[Size]) noexcept {
  // The code is compared before the text, so other errors whose message happens to end in the same
  // words keep them.
  if (error.code != VELQOR::internal::lookupErrorData(VELQOR::ERR_CONVERSION_FAILED_REASON).nativeCode) return false;
  const std::string_view text(error.text);
  if (text.size() < HostTypeAdvice.size() || text.substr(text.size() - HostTypeAdvice.size()) != HostTypeAdvice) {
    return false;
  }
  const std::size_t kept = text.size() - HostTypeAdvice.size();
  // Leaves room for the terminating zero. With the 512-byte buffer of setHandleError and the 35
  // characters of CharsetAdvice, up to 476 leading characters fit: 476 + 35 = 511, and the zero
  // takes the last byte.
  if (kept + CharsetAdvice.size() >= Size) return false;
  std::memcpy(buffer, text.data(), kept);
  std::memcpy(buffer + kept, CharsetAdvice.data(), CharsetAdvice.size());
  buffer[kept + CharsetAdvice.size()] = '\0';
  return true;
}

}  // namespace

HandleError readHandleError(const VELQOR::Error& error) noexcept {
  return {error.getErrorCode(), error.getSQLState(), error.getErrorText()};
}

HandleError readHandleError(const VELQOR::VELQOR_ErrorHndl& error) {
  // A failed batch lists "Row not processed due to previous error" for every
  // row it did not get to, the rows before the cause among them: the cause is
  // the first entry that is another error.
  if (const VELQOR::Error* object = error.getError(); object != nullptr) {
    const int notProcessed = VELQOR::internal::lookupErrorData(VELQOR::ERR_ROW_NOT_PROCESSED).nativeCode;
    const VELQOR::ErrorDetailsHandle details = object->getErrorDetails();
    const std::uint64_t current = object->getCurrentIndex();
    // Starts at the current entry, not at 0, and respects both the size of the list and the error
    // count. With entry 0 current, entries 0 and 1 "not processed" and entry 2 a different error,
    // entry 2 is answered.
    for (std::uint64_t i = current; i < details.size() && i < object->getErrorCount(); ++i) {
      const VELQOR::ErrorDetails& entry = (*details.get())[i];
      if (entry.errorCode == notProcessed) continue;
      // The current entry is itself the cause, so the ordinary getters below already describe it.
      if (i == current) break;
      return {entry.errorCode, entry.sqlState, entry.message.c_str()};
    }
  }
  // Also reached without an error object, and when each entry looked at is "not processed": the
  // current entry is then the best there is.
  return {error.getErrorCode(), error.getSQLState(), error.getErrorText()};
}

void setHandleError(ErrorState& state, std::int32_t retcode, const HandleError& error) noexcept {
  const char* text = error.text;
  // Client-side errors carry an empty SQLSTATE: they read "HY000".
  const char* sqlState = isEmpty(error.sqlState) ? nullptr : error.sqlState;
  // Lives in this frame because text may point into it until state.set has copied the message.
  char advised[512];
  if (isEmpty(text)) {
    text = errorTextFor(retcode);
    // Replaces even an SQLSTATE the handle supplied, but only when the text was empty; a
    // truncation with its own text keeps its own state.
    if (retcode == VELQOR_DATA_TRUNC) sqlState = TRUNCATION_STATE;
  } else if (withCharsetAdvice(error, advised)) {
    text = advised;
  }
  state.set(text, error.code, sqlState);
}

void setLibraryError(ErrorState& state, mion::allocator& allocator, int code, ...) {
  VELQOR::Error error(allocator);
  va_list args;
  va_start(args, code);
  error.setRuntimeError(static_cast<VELQOR::ErrorCode>(code), args);
  va_end(args);
  // The strings read here belong to the local error object, so they have to reach the state before
  // this function returns.
  setHandleError(state, VELQOR_NOT_OK, readHandleError(error));
}

void setOutcomeUnknown(ErrorState& state) noexcept {
  const VELQOR::internal::ErrorData& row = VELQOR::internal::lookupErrorData(VELQOR::ERR_REPLY_NOT_PROCESSED);
  // messageFormat is used as it stands, without arguments: formatting would need an Error object
  // and its allocator.
  setHandleError(state, VELQOR_NOT_OK, {row.nativeCode, row.sqlState, row.messageFormat});
}

void setMemoryAllocationFailed(ErrorState& state) noexcept {
  setHandleError(
      state, VELQOR_NOT_OK,
      {VELQOR::Error::MEMORY_ALLOCATION_FAILED_CODE, "HY001", VELQOR::Error::MEMORY_ALLOCATION_FAILED_MESSAGE});
}

// Unlike setHandleError it passes neither a null text nor a null SQLSTATE, since both go on
// towards application code.
void setHandleWarning(ErrorState& state, kintar_stmt* statement, std::int32_t retcode, const HandleError& error) {
  const char* text = error.text;
  // The callback gets what kintar_sqlstate would read for the same entry.
  const char* sqlState = isEmpty(error.sqlState) ? GENERAL_STATE : error.sqlState;
  if (isEmpty(text)) {
    text = warningTextFor(retcode);
    if (text == nullptr) text = "";
    if (retcode == VELQOR_DATA_TRUNC) sqlState = TRUNCATION_STATE;
  }
  state.warn(statement, text, error.code, sqlState);
}

// Success leaves the state as it was; clearing it is the business of the call's frame.
int mapRetcode(ErrorState& state, kintar_stmt* statement, std::int32_t retcode, const HandleError& error,
               bool truncationIsError) {
  switch (retcode) {
    case VELQOR_OK:
      return 1;
    case VELQOR_SUCCESS_WITH_INFO:
    case VELQOR_NEED_DATA:
      setHandleWarning(state, statement, retcode, error);
      return 1;
    case VELQOR_DATA_TRUNC:
      if (truncationIsError) {
        setHandleError(state, retcode, error);
        return 0;
      }
      setHandleWarning(state, statement, retcode, error);
      return 1;
    case VELQOR_NOT_OK:
    case VELQOR_OVERFLOW:
    case VELQOR_BUFFER_FULL:
    case VELQOR_INVALID_OBJECT:
      setHandleError(state, retcode, error);
      return 0;
    case VELQOR_NO_DATA_FOUND:
      // The end of the rows answers 0 like a failure; code 100 with SQLSTATE "02000" is what lets
      // the caller tell the two apart. The error argument is not read in this case.
      state.set("No more result.", 100, "02000");
      return 0;
    default:
      state.set("Unhandled VELQOR returning code.", ErrorState::INTERFACE_ERROR, GENERAL_STATE);
      return 0;
  }
}

void setCurrentException(ErrorState* state) noexcept {
  if (state == nullptr) return;
  try {
    // Rethrows the exception in flight so that the handlers below can sort it by type. Without
    // one, this statement ends the process. std::bad_alloc comes before std::exception, its base,
    // or it would lose its out-of-memory entry.
    throw;
  } catch (const std::bad_alloc&) {
    state->setOutOfMemory();
  } catch (const mion::exception& e) {
    char text[1024] = {};
    const mion::message_iterator first = e.begin();
    if (first != mion::exception::end()) {
      VELQOR::plainErrorText(first, text, sizeof text);
      text[sizeof text - 1] = '\0';
    }
    // what() stands in when the exception carries no message or its plain text came out empty.
    state->set(text[0] != '\0' ? text : e.what(), ErrorState::INTERFACE_ERROR, nullptr);
  } catch (const std::exception& e) {
    state->set(e.what(), ErrorState::INTERFACE_ERROR, nullptr);
  } catch (...) {
    state->set("Unknown exception.", ErrorState::INTERFACE_ERROR, nullptr);
  }
}

}  // namespace kintar
