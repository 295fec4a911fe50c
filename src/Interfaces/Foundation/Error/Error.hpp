#pragma once
// The error state of every connection-bound object: an ordered list of
// entries (code, severity, position, SQLSTATE, UTF-8 message). The list is
// copy-on-write: a published list is never changed, so readers on other
// threads take a counted snapshot under the mutex and read without it. An
// entry that cannot be stored for lack of memory is still counted and reads
// as "Memory allocation failed." (-10760, HY001); lost entries are always the
// last ones. Recording into one object is done by one thread at a time.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "api/Communication/Protocol/ProtocolEnums.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/ostream.hpp"
#include "mio/base/impl/vector.hpp"

namespace mion {
class exception;
}

namespace VELQOR {

class Tracer;

enum Severity : std::int32_t {
  SeverityWarning = 0,
  SeverityError = 1,
  SeverityConnectionRelease = 2,
  SeverityNone = 3
};

struct ErrorDetails {
  ErrorDetails(int code, Severity severity, int position, const char* sqlstate, const char* message, std::size_t length,
               mion::allocator& allocator);
  ErrorDetails(const ErrorDetails& other, mion::allocator& allocator);
  ErrorDetails(const ErrorDetails& other) : ErrorDetails(other, other.message.get_allocator()) {}
  ErrorDetails(ErrorDetails&& other) noexcept = default;
  ErrorDetails& operator=(const ErrorDetails& other);

  std::int32_t errorCode;
  Severity severity;
  std::int32_t position;
  char sqlState[6];
  mion::string message;
};

// What the error object needs of the connection item it belongs to (the
// item is a class of the connectivity library and implements this).
class ErrorContext {
 public:
  // The tracer of the item's connection; null without a connection.
  virtual Tracer* getErrorTracer() const = 0;
  virtual mion::allocator& getErrorAllocator() const = 0;
  virtual ~ErrorContext() = default;
};

// A published, immutable entry list shared by reference count.
class ErrorDetailsList {
 public:
  static ErrorDetailsList* create(mion::allocator& allocator);  // throws on lack of memory
  void addRef() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept;
  std::size_t size() const noexcept { return m_entries.size(); }
  const ErrorDetails& operator[](std::size_t i) const noexcept { return m_entries[i]; }
  mion::vector<ErrorDetails>& entries() noexcept { return m_entries; }

 private:
  explicit ErrorDetailsList(mion::allocator& allocator) : m_refs(1), m_allocator(allocator), m_entries(allocator) {}
  std::atomic<long> m_refs;
  mion::allocator& m_allocator;
  mion::vector<ErrorDetails> m_entries;
};

// Counted handle on an entry list (null allowed).
class ErrorDetailsHandle {
 public:
  ErrorDetailsHandle() noexcept = default;
  explicit ErrorDetailsHandle(ErrorDetailsList* adopted) noexcept : m_list(adopted) {}
  ErrorDetailsHandle(const ErrorDetailsHandle& o) noexcept : m_list(o.m_list) {
    if (m_list != nullptr) m_list->addRef();
  }
  ErrorDetailsHandle& operator=(ErrorDetailsHandle o) noexcept {
    std::swap(m_list, o.m_list);
    return *this;
  }
  ~ErrorDetailsHandle() {
    if (m_list != nullptr) m_list->release();
  }
  ErrorDetailsList* get() const noexcept { return m_list; }
  ErrorDetailsList* operator->() const noexcept { return m_list; }
  std::size_t size() const noexcept { return m_list == nullptr ? 0 : m_list->size(); }

 private:
  ErrorDetailsList* m_list = nullptr;
};

class Error {
 public:
  using ostream = mion::basic_ostream<char, mion::char_traits<char>>;
  struct OutOfMemoryTag {};
  static constexpr const char* MEMORY_ALLOCATION_FAILED_MESSAGE = "Memory allocation failed.";
  static constexpr int MEMORY_ALLOCATION_FAILED_CODE = -10760;

  explicit Error(mion::allocator& allocator);
  Error(const Error& other);
  Error(const Error& other, mion::allocator& allocator);
  explicit Error(const OutOfMemoryTag&);
  ~Error() = default;
  Error& operator=(const Error&) = delete;

  static Error& getOutOfMemoryError();

  ErrorDetailsHandle getErrorDetails() const;
  void setErrorDetails(const ErrorDetailsHandle& details);

  int getErrorCode() const;
  const char* getSQLState() const;
  const char* getErrorText() const;
  Severity getSeverity() const;
  bool isTransactionEnd() const;
  // The result code the current entry stands for: OK without entries,
  // SUCCESS_WITH_INFO for a warning, OVERFLOW for a numeric overflow (314,
  // -10811), NOT_OK for any other error (a lost entry included).
  [[nodiscard]] VELQOR_Retcode getReturnCode() const;
  // True when there are entries and every one is a warning: a reply that
  // carried only them succeeded. An entry lost for memory (a warning's too)
  // or an error behind the warnings tests false.
  [[nodiscard]] bool holdsOnlyWarnings() const;
  // True when the entry at the current position is an error; a warning, an
  // entry with code 0 or no entry there tests false. A lost entry is an error.
  // Inline while empty: every call of the application tests it.
  explicit operator bool() const { return m_count != 0 && currentIsError_(); }
  bool isCancelled() const;
  // The current entry says the connection is down (-10807 or -10806).
  bool isConnectionLost() const;
  std::uint64_t getErrorCount() const noexcept { return m_count; }
  std::uint64_t getCurrentIndex() const noexcept { return m_currentIndex; }
  // The public error handle walks the entries; never beyond the count.
  void setCurrentIndex(std::uint64_t index) noexcept { m_currentIndex = index <= m_count ? index : m_count; }

  void addMemoryAllocationFailed(std::size_t n) noexcept { m_count += n; }
  // Entries lost for memory read as an outcome unknown (-10760 with the text
  // of ERR_REPLY_NOT_PROCESSED), not as "Memory allocation failed.", which
  // says the statement did not run. Set when that very report found no
  // memory; a clear ends it.
  void markLostEntriesOutcomeUnknown() noexcept { m_lostOutcomeUnknown = true; }
  // Inline while empty: every request clears.
  void clear() {
    if (m_count != 0) clearHeld_();
  }

  // The variadic forms take an ErrorCode as the int it is passed as: the
  // parameter before the arguments must be of a type promotion keeps.
  void setRuntimeError(const ErrorContext& item, int code, ...);
  void setRuntimeError(Tracer* tracer, int code, ...);
  void setRuntimeError(ErrorCode code, va_list args);
  void setRuntimeConversionError(int code, ...);
  void setUnexpectedException(const ErrorContext& item, const mion::exception& exception, ErrorCode code);
  void addSQLError(int code, Communication::Protocol::ErrorLevelEnum level, int position, const char* sqlstate,
                   const char* text, std::size_t length, VELQOR_StringEncodingType::Encoding encoding);
  void addErrorCollection(const mion::vector<ErrorDetails>& entries);
  void add(const Error& other);
  void assign(const Error& other);

  void sqltrace(ostream& stream, std::size_t index) const;
  void sqltrace(ostream& stream) const;
  bool traceSQLError(Tracer* tracer) const;
  void traceErrorAndEvaluateTraceStopping(Tracer* tracer);

  static ErrorDetailsHandle cloneErrorDetails(const ErrorDetailsHandle& details, mion::allocator& allocator);

 private:
  void clearHeld_();
  [[nodiscard]] bool currentIsError_() const;
  struct Reading {
    int code;
    const char* sqlState;
    const char* text;
    Severity severity;
  };
  Reading read_(const ErrorDetailsHandle& snapshot, std::uint64_t index) const noexcept;
  bool entriesLost_(const ErrorDetailsHandle& snapshot) const noexcept {
    return (snapshot.get() == nullptr && m_count > 0) || snapshot.size() < m_count;
  }
  // Publishes a copy of snapshot with entry appended; false on lack of memory.
  bool publishWith_(const ErrorDetailsHandle& snapshot, const ErrorDetails* entry, const ErrorDetailsList* more);
  void recordFormatted_(ErrorCode code, const char* format, va_list args, Severity severity, bool fromRow);

  mutable Synchronization::SystemMutex m_mutex;
  ErrorDetailsHandle m_entries;
  mion::allocator& m_allocator;
  std::uint64_t m_count;
  std::uint64_t m_currentIndex;
  bool m_lostOutcomeUnknown = false;
};

}  // namespace VELQOR
