/*
 * Keeps the errors and warnings of an operation in a shared list behind a mutex, and still reports
 * a failure when there is no memory to store it. A published list is not changed in place: a
 * writer takes a snapshot, clones it with the new entries and swaps the clone in. m_count counts
 * what was reported and the list holds what could be stored, so an index between the two reads as
 * an allocation failure. The setters given a tracer or a context trace the entries after
 * recording, which may also stop the trace.
 */
#include "Interfaces/Foundation/Error/Error.hpp"

#include <cstring>
#include <new>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "Interfaces/Foundation/Encoding/FormattedOutput.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/Foundation/Error/ErrorData.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/TraceErrorState.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

using Lock = Synchronization::LockedScope<Synchronization::SystemMutex, false>;

// Includes the terminating NUL, so a formatted message keeps at most 2047 bytes.
constexpr std::size_t MessageBufferSize = 2048;

// Copies at most five characters and terminates them, so sqlstate needs no NUL of its own when it
// has five. Null gives an empty string, and a shorter state is kept short, not padded.
void copySqlState(char (&out)[6], const char* sqlstate) {
  out[0] = '\0';
  if (sqlstate != nullptr) {
    std::size_t n = 0;
    while (n < 5 && sqlstate[n] != '\0') ++n;
    std::memcpy(out, sqlstate, n);
    out[n] = '\0';
  }
}

// The formatted length: the returned count, or up to the first NUL when the
// text did not fit or a conversion failed.
std::size_t formattedLength(char* buffer, int rc) {
  // The count leaves out the NUL: 2047 still fits, while 2048 means the text was cut. The last
  // byte is then forced to NUL so that strlen stays within the buffer.
  if (rc < 0 || rc >= static_cast<int>(MessageBufferSize)) {
    buffer[MessageBufferSize - 1] = '\0';
    return std::strlen(buffer);
  }
  return static_cast<std::size_t>(rc);
}

// The size is not passed, so buffer must have MessageBufferSize bytes.
int formatUtf8(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int rc = support::UC::vsnprintf_unicode(support::UC::utf8, buffer, MessageBufferSize, format, args);
  va_end(args);
  return rc;
}

}  // namespace

ErrorDetails::ErrorDetails(int code, Severity sev, int pos, const char* sqlstate, const char* text, std::size_t length,
                           mion::allocator& allocator)
    : errorCode(code), severity(sev), position(pos), sqlState(), message(text, length, allocator) {
  copySqlState(sqlState, sqlstate);
}

// The message is built with the allocator given here, not with that of other, so a cloned list has
// its entries on its own allocator.
ErrorDetails::ErrorDetails(const ErrorDetails& other, mion::allocator& allocator)
    : errorCode(other.errorCode),
      severity(other.severity),
      position(other.position),
      sqlState(),
      message(other.message, allocator) {
  std::memcpy(sqlState, other.sqlState, sizeof(sqlState));
}

ErrorDetails& ErrorDetails::operator=(const ErrorDetails& other) {
  errorCode = other.errorCode;
  severity = other.severity;
  position = other.position;
  std::memcpy(sqlState, other.sqlState, sizeof(sqlState));
  message = other.message;
  return *this;
}

// Builds the list in the allocator's memory, so it has to end through release(), not delete. An
// exception from allocate goes on to the caller.
ErrorDetailsList* ErrorDetailsList::create(mion::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(ErrorDetailsList));
  return new (memory) ErrorDetailsList(allocator);
}

void ErrorDetailsList::release() noexcept {
  // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
  // acquire and release order makes the other holders' work on the list visible before it is
  // destroyed.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Fetched first, because the member may not be read once the destructor has run.
    mion::allocator& allocator = m_allocator;
    this->~ErrorDetailsList();
    allocator.deallocate(this);
  }
}

Error::Error(mion::allocator& allocator) : m_allocator(allocator), m_count(0), m_currentIndex(0) {}

Error::Error(const Error& other) : Error(other, other.m_allocator) {}

// Shares the list of other instead of cloning it; the list stays with the allocator it came from,
// and only later changes are cloned into the allocator given here.
Error::Error(const Error& other, mion::allocator& allocator)
    : m_entries(other.getErrorDetails()), m_allocator(allocator), m_count(0), m_currentIndex(0) {
  // A copy keeps lost entries too: copying a failure never gives success.
  if (m_entries.get() != nullptr || other.m_count > 0) {
    m_count = other.m_count;
    m_currentIndex = other.m_currentIndex;
    m_lostOutcomeUnknown = other.m_lostOutcomeUnknown;
  }
}

// A count of 1 without any entry is what read_ answers with the allocation failure, so this object
// needs no memory for its message.
Error::Error(const OutOfMemoryTag&) : m_allocator(mion::allocator::null_allocator()), m_count(1), m_currentIndex(0) {}

Error& Error::getOutOfMemoryError() {
  static Error outOfMemory{OutOfMemoryTag{}};
  return outOfMemory;
}

// The returned handle keeps its list alive, so a reader can go on with it after another thread has
// swapped in a new one.
ErrorDetailsHandle Error::getErrorDetails() const {
  Lock lock(m_mutex);
  return m_entries;
}

void Error::setErrorDetails(const ErrorDetailsHandle& details) {
  Lock lock(m_mutex);
  m_entries = details;
}

// With 2 stored entries and m_count 3, indexes 0 and 1 read the entries, 2 reads as a lost one and
// 3 as no error. The pointers for a stored entry lead into the list and last only as long as a
// handle holds it.
Error::Reading Error::read_(const ErrorDetailsHandle& snapshot, std::uint64_t index) const noexcept {
  if (index < snapshot.size()) {
    const ErrorDetails& e = (*snapshot.get())[index];
    return {e.errorCode, e.sqlState, e.message.c_str(), e.severity};
  }
  if (index < m_count) {
    // The code is that of a failed allocation in both cases; only the text tells that the outcome
    // is unknown.
    const char* text = m_lostOutcomeUnknown ? internal::lookupErrorData(ERR_REPLY_NOT_PROCESSED).messageFormat
                                            : MEMORY_ALLOCATION_FAILED_MESSAGE;
    return {MEMORY_ALLOCATION_FAILED_CODE, "HY001", text, SeverityConnectionRelease};
  }
  return {0, "00000", "", SeverityNone};
}

// Asked after every execute: an empty error (never more entries than the
// count) answers without taking the entries' lock, as operator bool does.
int Error::getErrorCode() const { return m_count == 0 ? 0 : read_(getErrorDetails(), m_currentIndex).code; }
const char* Error::getSQLState() const { return read_(getErrorDetails(), m_currentIndex).sqlState; }
const char* Error::getErrorText() const { return read_(getErrorDetails(), m_currentIndex).text; }
Severity Error::getSeverity() const { return read_(getErrorDetails(), m_currentIndex).severity; }

bool Error::currentIsError_() const {
  const ErrorDetailsHandle snapshot = getErrorDetails();
  if (m_currentIndex < snapshot.size()) {
    const ErrorDetails& entry = (*snapshot.get())[m_currentIndex];
    return entry.errorCode != 0 && entry.severity != SeverityWarning;
  }
  // A lost entry counts as an error, since its severity is no longer known.
  return m_currentIndex < m_count;
}

VELQOR_Retcode Error::getReturnCode() const {
  if (m_count == 0) return VELQOR_OK;
  const ErrorDetailsHandle snapshot = getErrorDetails();
  // Kept when the current index is past the stored entries but below m_count, that is, for a lost
  // entry.
  int code = MEMORY_ALLOCATION_FAILED_CODE;
  if (m_currentIndex < snapshot.size()) {
    const ErrorDetails& entry = (*snapshot.get())[m_currentIndex];
    // Severity goes before the code: a warning with code 314 gives VELQOR_SUCCESS_WITH_INFO, an
    // error with it VELQOR_OVERFLOW.
    if (entry.severity == SeverityWarning) return VELQOR_SUCCESS_WITH_INFO;
    code = entry.errorCode;
  } else if (m_currentIndex >= m_count) {
    code = 0;
  }
  if (code == 0) return VELQOR_OK;
  return code == 314 || code == -10811 ? VELQOR_OVERFLOW : VELQOR_NOT_OK;
}

bool Error::holdsOnlyWarnings() const {
  const ErrorDetailsHandle snapshot = getErrorDetails();
  // No entries at all is not "only warnings", and a lost entry might have been an error, so both
  // answer false.
  if (m_count == 0 || entriesLost_(snapshot)) return false;
  for (std::uint64_t i = 0; i < m_count; ++i) {
    if ((*snapshot.get())[i].severity != SeverityWarning) return false;
  }
  return true;
}

// Also true for a lost entry, because read_ gives it SeverityConnectionRelease. isConnectionLost
// is narrower and goes by the two codes alone.
bool Error::isTransactionEnd() const {
  const Reading r = read_(getErrorDetails(), m_currentIndex);
  return r.code == -10807 || r.code == -10806 || r.severity == SeverityConnectionRelease;
}

bool Error::isConnectionLost() const {
  const Reading r = read_(getErrorDetails(), m_currentIndex);
  return r.code == -10807 || r.code == -10806;
}

bool Error::isCancelled() const {
  const Reading r = read_(getErrorDetails(), m_currentIndex);
  // Code 139 is enough by itself; 478 counts only when its text names the exception.
  return r.code == 139 || (r.code == 478 && std::strstr(r.text, "ExecutionCanceled exception") != nullptr);
}

// Makes a deep copy in the given allocator. A null handle gives an empty list, not a null one, so
// callers can append at once; exceptions are left to them to catch.
ErrorDetailsHandle Error::cloneErrorDetails(const ErrorDetailsHandle& details, mion::allocator& allocator) {
  ErrorDetailsHandle copy(ErrorDetailsList::create(allocator));
  if (details.get() != nullptr) {
    copy->entries().reserve(details.size());
    for (std::size_t i = 0; i < details.size(); ++i) {
      copy->entries().push_back(ErrorDetails((*details.get())[i], allocator));
    }
  }
  return copy;
}

// Everything that can run out of memory happens on the clone before the swap, so a failure returns
// false with the old list untouched. Raising m_count is left to the caller, and that is what turns
// an unstored entry into a lost one.
bool Error::publishWith_(const ErrorDetailsHandle& snapshot, const ErrorDetails* entry, const ErrorDetailsList* more) {
  try {
    ErrorDetailsHandle next = cloneErrorDetails(snapshot, m_allocator);
    if (entry != nullptr) next->entries().push_back(ErrorDetails(*entry, m_allocator));
    if (more != nullptr) {
      for (std::size_t i = 0; i < more->size(); ++i) next->entries().push_back(ErrorDetails((*more)[i], m_allocator));
    }
    setErrorDetails(next);
    return true;
  } catch (...) {
    return false;
  }
}

// The index and count are reset only once the empty list is in place. If it cannot be created, the
// count grows instead: an object with no entries then reads as an allocation failure, not as
// success.
void Error::clearHeld_() {
  m_lostOutcomeUnknown = false;
  try {
    setErrorDetails(ErrorDetailsHandle(ErrorDetailsList::create(m_allocator)));
    m_currentIndex = 0;
    m_count = 0;
  } catch (...) {
    ++m_count;
  }
}

void Error::recordFormatted_(ErrorCode code, const char* format, va_list args, Severity severity, bool fromRow) {
  const ErrorDetailsHandle snapshot = getErrorDetails();
  // Once an entry is lost, later ones are only counted. With 2 stored and 3 counted, a stored
  // fourth would land at index 2, the place of the lost one.
  if (entriesLost_(snapshot)) {
    ++m_count;
    return;
  }
  const internal::ErrorData& row = internal::lookupErrorData(code);
  char buffer[MessageBufferSize];
  buffer[0] = '\0';
  const int rc = support::UC::vsnprintf_unicode(support::UC::utf8, buffer, sizeof(buffer),
                                                fromRow ? row.messageFormat : format, args);
  const std::size_t length = formattedLength(buffer, rc);
  // publishWith_ catches its own exceptions; this try is for building the entry. Either way the
  // count rises below, so the failure is still reported without its text.
  try {
    const ErrorDetails entry(row.nativeCode, severity, 1, row.sqlState, buffer, length, m_allocator);
    publishWith_(snapshot, &entry, nullptr);
  } catch (...) {
  }
  ++m_count;
}

void Error::setRuntimeError(ErrorCode code, va_list args) {
  const internal::ErrorData& row = internal::lookupErrorData(code);
  recordFormatted_(code, row.messageFormat, args, row.isWarning() ? SeverityWarning : SeverityError, true);
}

// Records without tracing, unlike the overloads with a tracer or context. va_start needs a last
// named parameter whose type survives default argument promotion, as int does.
void Error::setRuntimeConversionError(int code, ...) {
  va_list args;
  va_start(args, code);
  setRuntimeError(static_cast<ErrorCode>(code), args);
  va_end(args);
}

void Error::setRuntimeError(Tracer* tracer, int code, ...) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Error::setRuntimeError");
  // All four bits of the mask must be set: a level word of 0x70 writes nothing here.
  if (frame.isReturnTraceable() && (tracer->getTraceLevelWord() & 0xF0u) == 0xF0u) {
    if (auto* os = tracer->getStream()) {
      *os << "error=" << code;
      os->put('\n');
      os->flush();
    }
  }
  va_list args;
  va_start(args, code);
  setRuntimeError(static_cast<ErrorCode>(code), args);
  va_end(args);
  // Must follow the recording, because it prints the stored entries and takes the code from the
  // last one.
  traceErrorAndEvaluateTraceStopping(tracer);
}

void Error::setRuntimeError(const ErrorContext& item, int code, ...) {
  Tracer* tracer = item.getErrorTracer();
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Error::setRuntimeError");
  if (frame.isReturnTraceable() && (tracer->getTraceLevelWord() & 0xF0u) == 0xF0u) {
    if (auto* os = tracer->getStream()) {
      *os << "error=" << code;
      os->put('\n');
      os->flush();
    }
  }
  va_list args;
  va_start(args, code);
  setRuntimeError(static_cast<ErrorCode>(code), args);
  va_end(args);
  traceErrorAndEvaluateTraceStopping(tracer);
}

// Stores the first message of the exception with SeverityConnectionRelease, so isTransactionEnd
// answers true for it.
void Error::setUnexpectedException(const ErrorContext& item, const mion::exception& exception, ErrorCode code) {
  const ErrorDetailsHandle snapshot = getErrorDetails();
  if (entriesLost_(snapshot)) {
    ++m_count;
    return;
  }
  const internal::ErrorData& row = internal::lookupErrorData(code);
  char buffer[MessageBufferSize];
  buffer[0] = '\0';
  int rc = 0;
  const mion::message_iterator first = exception.begin();
  if (first != mion::exception::end()) {
    char expanded[MessageBufferSize];
    plainErrorText(first, expanded, sizeof(expanded));
    expanded[MessageBufferSize - 1] = '\0';
    // The message format of the row must take its arguments in this order: file, line, error
    // number, text. The branch for an empty exception passes the same four kinds.
    rc = formatUtf8(buffer, row.messageFormat, first.file() != nullptr ? first.file() : "", first.line(),
                    first.error_no(), expanded);
  } else {
    rc = formatUtf8(buffer, row.messageFormat, "unknown", 0, 0, "unknown");
  }
  const std::size_t length = formattedLength(buffer, rc);
  try {
    const ErrorDetails entry(row.nativeCode, SeverityConnectionRelease, 1, row.sqlState, buffer, length, m_allocator);
    publishWith_(snapshot, &entry, nullptr);
  } catch (...) {
  }
  ++m_count;
  traceErrorAndEvaluateTraceStopping(item.getErrorTracer());
}

void Error::addSQLError(int code, Communication::Protocol::ErrorLevelEnum level, int position, const char* sqlstate,
                        const char* text, std::size_t length, VELQOR_StringEncodingType::Encoding encoding) {
  const ErrorDetailsHandle snapshot = getErrorDetails();
  if (entriesLost_(snapshot)) {
    ++m_count;
  } else if (encoding != VELQOR_StringEncodingType::CESU8 && encoding != VELQOR_StringEncodingType::UTF8) {
    ++m_count;  // a message in another encoding cannot be stored
  } else {
    char* converted = nullptr;
    const char* message = text;
    std::size_t messageLength = length;
    try {
      if (encoding == VELQOR_StringEncodingType::CESU8 && length > 0) {
        // The length of the input is enough: a surrogate pair of six bytes in CESU-8 becomes four
        // in UTF-8, and other characters keep their size. If the conversion fails, the bytes are
        // stored as they came.
        converted = static_cast<char*>(m_allocator.allocate(length));
        std::size_t written = 0;
        if (support::UC::convertString(support::UC::utf8, converted, length, &written, false, support::UC::cesu8, text,
                                       length, nullptr) == support::UC::Success) {
          message = converted;
          messageLength = written;
        }
      }
      // The cast carries the level over by number, so both enumerations must number their levels
      // alike.
      const ErrorDetails entry(code, static_cast<Severity>(level), position, sqlstate, message, messageLength,
                               m_allocator);
      publishWith_(snapshot, &entry, nullptr);
    } catch (...) {
    }
    ++m_count;
    // Stands outside the try, so the buffer goes back whether storing worked or threw.
    if (converted != nullptr) m_allocator.deallocate(converted);
  }
  ErrorEncountered = true;
  TraceOnlyErrorCode = code;
}

// All or nothing: the entries are published in one swap or, if memory runs out, all counted as
// lost.
void Error::addErrorCollection(const mion::vector<ErrorDetails>& entries) {
  const ErrorDetailsHandle snapshot = getErrorDetails();
  if (!entriesLost_(snapshot)) {
    try {
      ErrorDetailsHandle more(ErrorDetailsList::create(m_allocator));
      for (const ErrorDetails& e : entries) more->entries().push_back(ErrorDetails(e, m_allocator));
      publishWith_(snapshot, nullptr, more.get());
    } catch (...) {
    }
  }
  m_count += entries.size();
}

void Error::add(const Error& other) {
  if (&other == this) return;
  // Lost entries all read alike: one that stands for an unknown outcome
  // makes them all say so, the safe side.
  m_lostOutcomeUnknown = m_lostOutcomeUnknown || other.m_lostOutcomeUnknown;
  const ErrorDetailsHandle snapshot = getErrorDetails();
  // Without a list, a count above zero means that everything here is lost, so only the count can
  // grow. With a zero count this object is empty and takes over the other one, its current index
  // included.
  if (snapshot.get() == nullptr) {
    if (m_count > 0) {
      m_count += other.m_count;
    } else {
      assign(other);
    }
    return;
  }
  if (snapshot.size() < m_count) {
    m_count += other.m_count;
    return;
  }
  m_count += other.m_count;
  const ErrorDetailsHandle theirs = other.getErrorDetails();
  // If the merge fails, the own entries are dropped too: 2 here and 3 there then read as five
  // allocation failures.
  if (theirs.get() != nullptr && !publishWith_(snapshot, nullptr, theirs.get())) {
    setErrorDetails(ErrorDetailsHandle());
  }
}

// Clones into its own allocator, where the copy constructor shares the list. If that fails the
// count stays, so an error of 2 entries reads as 2 lost ones and an empty one stays empty.
void Error::assign(const Error& other) {
  if (&other == this) return;
  m_lostOutcomeUnknown = other.m_lostOutcomeUnknown;
  m_count = other.m_count;
  m_currentIndex = other.m_currentIndex;
  try {
    setErrorDetails(cloneErrorDetails(other.getErrorDetails(), m_allocator));
  } catch (...) {
    setErrorDetails(ErrorDetailsHandle());
  }
}

void Error::sqltrace(ostream& stream, std::size_t index) const {
  const Reading r = read_(getErrorDetails(), index);
  const char* label = r.severity == SeverityConnectionRelease ? "SQL ERROR (CONNECTION RELEASING)  :"
                      : r.severity == SeverityWarning         ? "SQL WARNING  :"
                                                              : "SQL ERROR  :";
  auto endLine = [&stream] {
    stream.put('\n');
    stream.flush();
  };
  stream << label;
  endLine();
  stream << "  SQLCODE  : " << r.code;
  endLine();
  stream << "  SQLSTATE : " << r.sqlState;
  endLine();
  stream << "  MESSAGE  : ";
  stream.write(r.text, static_cast<long>(std::strlen(r.text)));
  endLine();
}

void Error::sqltrace(ostream& stream) const {
  Lock lock(m_mutex);
  // Runs to m_count and not to the size of the list, so lost entries are printed too.
  for (std::uint64_t i = 0; i < m_count; ++i) sqltrace(stream, i);
}

// True only when the entries were written, which tells the caller not to write them again at debug
// level. Any one bit of the mask is enough.
bool Error::traceSQLError(Tracer* tracer) const {
  if (tracer == nullptr || (tracer->getTraceLevelWord() & (14u << Trace::Sql)) == 0) return false;
  ostream* os = tracer->getStream();
  if (os == nullptr) return false;
  sqltrace(*os);
  return true;
}

void Error::traceErrorAndEvaluateTraceStopping(Tracer* tracer) {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, tracer, "Error::traceErrorAndEvaluateTraceStopping");
  if (!traceSQLError(tracer) && tracer != nullptr && frame.isReturnTraceable() &&
      (tracer->getTraceLevelWord() & (14u << Trace::Debug)) != 0) {
    if (ostream* os = tracer->getStream()) sqltrace(*os);
  }
  const ErrorDetailsHandle snapshot = getErrorDetails();
  int code = 0;
  // The newest entry was not stored, so the last one in the list would give an outdated code.
  if (m_count > snapshot.size()) {
    code = MEMORY_ALLOCATION_FAILED_CODE;
  } else if (m_count > 0) {
    // The list has at least m_count entries here, and m_count is above zero, so the subtraction
    // cannot wrap.
    code = (*snapshot.get())[snapshot.size() - 1].errorCode;
  }
  if (tracer != nullptr && code != 0 && tracer->incrementErrorCounter(code)) tracer->stopTraceWriting();
  // Set without a tracer as well, so the error is noted when nothing is traced.
  ErrorEncountered = true;
  TraceOnlyErrorCode = code;
}

}  // namespace VELQOR
