/*
 * Builds the library's concrete exception objects and offers short functions that throw them. A
 * constructor normally hands file, line and an error definition to its base, which starts the
 * chain, and then streams named arguments into *this. A throw helper creates such an object and
 * gives it to tThrow, which throws a copy in the object's own class. Out-of-memory errors differ:
 * their chain comes from a separate allocator, and a host hook may be told while the object is
 * still being constructed.
 */
#include "mio/base/impl/exception_classes.hpp"

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/host_hooks.hpp"

namespace mion {

// ---------------- logic errors ----------------

out_of_range::out_of_range(const char* file, int line, long index, long begin, long end, const void*) noexcept
    : logic_error(file, line, mio__ERR_MIO_OUTOFRANGE()) {
  init_(index, begin, end);
}

// Nothing is compared here: the caller has already decided that the index is out of range, and the
// three numbers are only recorded for the message.
void out_of_range::init_(long index, long begin, long end) noexcept {
  *this << message_argument<long long>("IDX", index) << message_argument<long long>("BEG", begin)
        << message_argument<long long>("END", end);
}

wrong_enum_type::wrong_enum_type(const char* file, int line, int value, const char* description) noexcept
    : logic_error(file, line, mio__ERR_MIO_INVALID_TYPE()) {
  *this << message_argument<long long>("TYP", value) << msgarg_text("DESRC", description);
}

// ---------------- runtime errors ----------------

time_overflow_error::time_overflow_error(const char* file, int line, const char* message, long long value) noexcept
    : overflow_error(file, line, mio__ERR_MIO_TIME_OVERFLOW()) {
  *this << msgarg_text("MSG", message) << message_argument<long long>("VAL", value);
}

// A null message selects the fixed text for the code, while a non-null one is kept even when it is
// empty. With code 5 and no message, ERR_MSG becomes the error_paren text.
regex_error::regex_error(const char* file, int line, regex_constants::error_type code, const char* message) noexcept
    : runtime_error(file, line, mio__ERR_MIO_REGEXP()), code_(code) {
  *this << message_argument<int>("ERR_NO", static_cast<int>(code))
        << msgarg_text("ERR_MSG", message != nullptr ? message : code_text(code));
}

const char* regex_error::code_text(int code) noexcept {
  // The position in the table is the error code, so the order must not change. Some entries are
  // two adjacent literals that the compiler joins; a comma put between them would shift every
  // later text by one.
  static const char* const texts[] = {
      "regex_error(error_collate): The expression contained an invalid collating element name.",
      "regex_error(error_ctype): The expression contained an invalid character class name.",
      "regex_error(error_escape): The expression contained an invalid escaped character, or a trailing escape.",
      "regex_error(error_backref): The expression contained an invalid back reference.",
      "regex_error(error_brack): The expression contained mismatched [ and ].",
      "regex_error(error_paren): The expression contained mismatched ( and ).",
      "regex_error(error_brace): The expression contained mismatched { and }.",
      "regex_error(error_badbrace): The expression contained an invalid range in a { expression }.",
      "regex_error(error_range): The expression contained an invalid character range, such as [b-a] in most "
      "encodings.",
      "regex_error(error_space): There was insufficient memory to convert the expression into a finite state "
      "machine.",
      "regex_error(error_badrepeat): One of *?+{ was not preceded by a valid regular expression.",
      "regex_error(error_complexity): The complexity of an attempted match against a regular expression exceeded "
      "a pre-set level.",
      "regex_error(error_stack): There was insufficient memory to determine whether the regular expression could "
      "match the specified character sequence.",
      "regex_error(error_parse)",
      "regex_error(error_syntax)",
  };
  // The conversion to unsigned lets one comparison reject both ends: -1 becomes a huge value,
  // fails the test and gets the fallback text.
  unsigned u = static_cast<unsigned>(code);
  // 14 is the last index of the table (error_syntax) and must change together with it.
  return u <= 14 ? texts[u] : "regex_error";
}

void regex_error::doThrow(const char* file, int line, regex_constants::error_type code, const char* message) {
  tThrow(regex_error(file, line, code, message));
}

// Throws a plain mion::exception, so a handler for regex_error does not catch an interrupt; it has
// to be told apart by its error number.
void regex_error::doThrowUserInterrupt(const char* file, int line) {
  tThrow(exception(file, line, mio__ERR_MIO_ABORT_FLAG_SET()));
}

// Takes only the number from the definition and supplies its own text. The names between the
// dollar signs, MSG and VAL, must match the arguments streamed in the body.
time_conversion_error::time_conversion_error(const char* file, int line, const char* message, long long value) noexcept
    : runtime_error(file, line, mio__ERR_MIO_TIME_CONVERSION().value(), "Time conversion \"$MSG$\": $VAL$") {
  *this << msgarg_text("MSG", message) << message_argument<long long>("VAL", value);
}

time_conversion_error::time_conversion_error(const char* file, int line, unsigned sec, unsigned min, unsigned hrs,
                                             unsigned day, unsigned mnt, unsigned yrs) noexcept
    : runtime_error(file, line, mio__ERR_MIO_TIME_CONVERSION()) {
  *this << message_argument<unsigned>("SEC", sec) << message_argument<unsigned>("MIN", min)
        << message_argument<unsigned>("HRS", hrs) << message_argument<unsigned>("DAY", day)
        << message_argument<unsigned>("MNT", mnt) << message_argument<unsigned>("YRS", yrs);
}

// The number goes into the chain, while code_ keeps the whole error_code with its category. The
// text is passed as a C string, so it ends at the first embedded zero character.
system_error::system_error(const char* file, int line, const error_code& code,
                           const basic_string<char, char_traits<char>>& what) noexcept
    : runtime_error(file, line, code.value(), what.c_str()), code_(code) {}

// Chain number and code_ are both built from the same value, so the two agree.
system_error::system_error(const char* file, int line, int value, const error_category& category,
                           const basic_string<char, char_traits<char>>& what) noexcept
    : runtime_error(file, line, value, what.c_str()), code_(value, category) {}

// ---------------- the library's own ----------------

rvalue_error::rvalue_error(const char* file, int line, const char* text) noexcept
    : exception(file, line, mio__ERR_MIO_RVALUE_CAST()) {
  *this << msgarg_text("STR", text);
  // Called once the argument is attached. debugCrash has an empty body below, so construction
  // completes and the object can still be thrown.
  impl::debugCrash(file, line, "rvalue assignment", 1000011);
}

incomparable_iterators::incomparable_iterators(const char* file, int line, const char* container) noexcept
    : exception(file, line, mio__ERR_MIO_ITER_MISMATCH()) {
  *this << msgarg_text("CLS", container);
  // The class sits directly on exception, so handlers for logic_error or runtime_error do not
  // catch it.
  impl::debugCrash(file, line, "incomparable iterators", 1000020);
}

// ---------------- standard-based ----------------

bad_alloc::bad_alloc(const char* file, int line, const void*)
    : mion::exception(mion_extern::import::get_out_of_memory_allocator(), file, line, mio__ERR_MIO_NOMEMORY()) {
  // The chain is taken from get_out_of_memory_allocator() instead of default_allocator(), since
  // the ordinary allocator may be the one that just ran out.
  init_("", false);
}

bad_alloc::bad_alloc(const char* file, int line, bool quiet)
    : mion::exception(mion_extern::import::get_out_of_memory_allocator(), file, line, mio__ERR_MIO_NOMEMORY()) {
  init_("", quiet);
}

bad_alloc::bad_alloc(const char* file, int line, const char* reason, bool quiet)
    : mion::exception(mion_extern::import::get_out_of_memory_allocator(), file, line, mio__ERR_MIO_NOMEMORY()) {
  init_(reason, quiet);
}

bad_alloc::bad_alloc(const char* file, int line, const std::bad_alloc& cause)
    : mion::exception(mion_extern::import::get_out_of_memory_allocator(), file, line, mio__ERR_MIO_NOMEMORY()) {
  init_(cause.what(), false);
}

// Copies the handle, so the new object shares the chain passed in. The second parameter only
// selects this overload: no REASON is added and the hook is not called.
bad_alloc::bad_alloc(mion::exception& chain, const std::bad_alloc&) noexcept : mion::exception(chain) {}

// REASON is attached before the hook runs, so the hook sees the finished error. It runs during
// construction, thus before any throw, and even if the object is never thrown. Neither this
// function nor the constructors calling it are noexcept, so an exception from the hook can reach
// whoever is building the error.
void bad_alloc::init_(const char* reason, bool quiet) {
  *this << msgarg_text("REASON", reason);
  if (!quiet) mion_extern::import::out_of_memory_exception(*this);
}

// Unlike bad_alloc, this uses the default allocator and notifies no hook.
bad_cast::bad_cast(const char* file, int line, const void*) noexcept
    : mion::exception(file, line, mio__ERR_MIO_BAD_CAST()) {
  *this << msgarg_text("REASON", "");
}
bad_cast::bad_cast(const char* file, int line, const std::bad_cast& cause) noexcept
    : mion::exception(file, line, mio__ERR_MIO_BAD_CAST()) {
  *this << msgarg_text("REASON", cause.what());
}
// Gives an existing chain the class bad_cast, so that handlers for that type catch it; the errors
// in the chain stay as they are.
bad_cast::bad_cast(mion::exception& chain, const std::bad_cast&) noexcept : mion::exception(chain) {}

bad_typeid::bad_typeid(const char* file, int line, const void*) noexcept
    : mion::exception(file, line, mio__ERR_MIO_BAD_TYPEID()) {
  *this << msgarg_text("REASON", "");
}
bad_typeid::bad_typeid(const char* file, int line, const std::bad_typeid& cause) noexcept
    : mion::exception(file, line, mio__ERR_MIO_BAD_TYPEID()) {
  *this << msgarg_text("REASON", cause.what());
}
bad_typeid::bad_typeid(mion::exception& chain, const std::bad_typeid&) noexcept : mion::exception(chain) {}

bad_exception::bad_exception(const char* file, int line, const void*) noexcept
    : mion::exception(file, line, mio__ERR_MIO_BAD_EXCEPTION()) {
  *this << msgarg_text("REASON", "");
}
bad_exception::bad_exception(const char* file, int line, const std::bad_exception& cause) noexcept
    : mion::exception(file, line, mio__ERR_MIO_BAD_EXCEPTION()) {
  *this << msgarg_text("REASON", cause.what());
}
// The standard exception is not read, so its what() text is not carried over.
bad_exception::bad_exception(mion::exception& chain, const std::bad_exception&) noexcept : mion::exception(chain) {}

// ---------------- throw helpers ----------------

void throwOutOfRange(const char* file, int line, long index, long begin, long end) {
  tThrow(out_of_range(file, line, index, begin, end));
}

void throwNullPointer(const char* file, int line) { tThrow(null_pointer(file, line)); }

void throwOverflow(const char* file, int line) { tThrow(overflow_error(file, line)); }

// Has no class of its own: a handler catches runtime_error and recognises the case with
// is_identified_by().
void throwInvalidSorting(const char* file, int line) {
  tThrow(runtime_error(file, line, mio__ERR_MIO_INVALID_SORTING()));
}

void throwBadData(const char* file, int line, int value) {
  runtime_error e(file, line, mio__ERR_MIO_BAD_DATA());
  // The argument has to be streamed in before tThrow, because what is thrown is a copy made at
  // that point.
  e << message_argument<int>("BAD_DATA", value);
  tThrow(e);
}

namespace impl {

void throwOutOfRange(const char* file, int line, long index, long begin, long end) {
  tThrow(out_of_range(file, line, index, begin, end));
}

// Replaces the definition's template with the caller's text but keeps its number, so
// is_identified_by() still matches the out-of-range definition. No index or bounds are passed on.
void throwOutOfRange(const char* file, int line, const char* text) {
  tThrow(out_of_range(file, line, mio__ERR_MIO_OUTOFRANGE().value(), text));
}

// Ignores its arguments and returns. It must stay free of exceptions, as the constructors calling
// it are noexcept.
void debugCrash(const char*, int, const char*, int) noexcept {}

}  // namespace impl
}  // namespace mion

extern "C" {

// C linkage keeps the symbol name unmangled, and default visibility exports it even in a build
// that hides symbols. It never returns normally: a C++ exception leaves it, so the caller's frames
// must support unwinding. Passing false selects the bool overload and means the out-of-memory hook
// is called.
__attribute__((visibility("default"))) void throw_mio_bad_allocation(const char* file, int line) {
  mion::tThrow(mion::bad_alloc(file, line, false));
}

__attribute__((visibility("default"))) void throw_mio_bad_weak_ptr(const char* file, int line) {
  mion::tThrow(mion::bad_weak_ptr(file, line));
}
}
