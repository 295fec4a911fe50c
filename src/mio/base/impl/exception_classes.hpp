// The exception class tree under mion::exception and the throw helpers.
// Each class carries its own error definition when built for a source position.
#pragma once

#include <exception>
#include <new>
#include <typeinfo>

#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/message_argument.hpp"
#include "mio/base/impl/mio_error_codes.hpp"

// Constructors every standard-shaped class has; `def` is its definition function.
#define MION_EXCEPTION_STD_FORMS_(cls, base, def)                                                       \
 public:                                                                                                \
  cls() noexcept = default;                                                                             \
  cls(const char* file, int line, const char* text, const void* = nullptr) noexcept                     \
      : base(file, line, def().value(), text) {}                                                        \
  cls(const char* file, int line, int number, const char* text, const void* = nullptr) noexcept         \
      : base(file, line, number, text) {}                                                               \
  cls(const char* file, int line, const ::mion::error_code& definition, const void* = nullptr) noexcept \
      : base(file, line, definition) {}                                                                 \
  cls(const cls&) noexcept = default;                                                                   \
  cls& operator=(const cls&) noexcept = default;                                                        \
  ~cls() override = default;                                                                            \
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }

// Serialisation of the class's type: its id, store_type, creator and the registration helper.
#define MION_EXCEPTION_SERIAL_(cls, id)                                                       \
 public:                                                                                      \
  static constexpr unsigned short type_id = id;                                               \
  void store_type(::mion::basic_ostream<char, ::mion::char_traits<char>>& os) const override; \
  static ::mion::auto_ptr<::mion::exception, ::mion::default_deleter> creator(                \
      ::mion::basic_istream<char, ::mion::char_traits<char>>& is, ::mion::allocator& alloc);  \
  /* Registers the creator once; later constructions do nothing. */                           \
  struct type_registrator {                                                                   \
    type_registrator() noexcept;                                                              \
  };                                                                                          \
  static bool registered;

// The (file, line) form: the class's definition without arguments.
#define MION_EXCEPTION_POSITION_FORM_(cls, base, def) \
  cls(const char* file, int line, const void* = nullptr) noexcept : base(file, line, def()) {}

namespace mion {

// Declared here without its header. system_error takes the string by reference, so an incomplete
// type is enough in this header; code that builds such a string needs the full definition.
template <class C, class Traits>
class basic_string;

// ---- logic errors ----
class logic_error : public exception {
  // The macro starts with its own public label, so no access specifier is needed in front of it.
  // It supplies no (file, line) form: a position has to come with a text, with a number and a
  // text, or with a definition. With a text alone the number is the value of mio__ERR_MIO_LOGIC.
  MION_EXCEPTION_STD_FORMS_(logic_error, exception, mio__ERR_MIO_LOGIC)
  MION_EXCEPTION_SERIAL_(logic_error, 5)
};

// A derived class passes its own number or definition up, so logic_error's definition plays no
// part. domain_error(file, line, text) calls logic_error(file, line, number, text) with the value
// of mio__ERR_MIO_DOMAIN.
class domain_error : public logic_error {
  MION_EXCEPTION_STD_FORMS_(domain_error, logic_error, mio__ERR_MIO_DOMAIN)
  MION_EXCEPTION_SERIAL_(domain_error, 6)
};

class invalid_argument : public logic_error {
  // The position form added below hands the whole definition to the base, not just its number. A
  // const char* as third argument still picks the text form, because an exact match beats the
  // conversion to const void*.
  MION_EXCEPTION_STD_FORMS_(invalid_argument, logic_error, mio__ERR_MIO_BAD_ARGUMENT)
  MION_EXCEPTION_SERIAL_(invalid_argument, 7)
  MION_EXCEPTION_POSITION_FORM_(invalid_argument, logic_error, mio__ERR_MIO_BAD_ARGUMENT)
};

class length_error : public logic_error {
  MION_EXCEPTION_STD_FORMS_(length_error, logic_error, mio__ERR_MIO_LENGTH)
  MION_EXCEPTION_SERIAL_(length_error, 8)
};

// The int form casts its three values to long so that it delegates to the long form; without the
// casts it would choose itself and recurse. In a call such as (file, line, 5, 0, 3) the ints match
// it exactly. A mix of int and long is ambiguous between the two forms, so callers bring the three
// values to one type.
class out_of_range : public logic_error {
  MION_EXCEPTION_STD_FORMS_(out_of_range, logic_error, mio__ERR_MIO_OUTOFRANGE)
  MION_EXCEPTION_SERIAL_(out_of_range, 9)
  // ERR_MIO_OUTOFRANGE with IDX, BEG, END.
  out_of_range(const char* file, int line, long index, long begin, long end, const void* = nullptr) noexcept;
  // Keeps int literals (0 in particular) away from the (number, text) form.
  out_of_range(const char* file, int line, int index, int begin, int end, const void* = nullptr) noexcept
      : out_of_range(file, line, static_cast<long>(index), static_cast<long>(begin), static_cast<long>(end)) {}
  // Appends IDX, BEG, END.
  void init_(long index, long begin, long end) noexcept;
};

// Does not use the common constructor macro, so there are no text, number or definition forms, and
// copying and destruction are implicit. do_throw therefore has to be written out here, as in the
// other classes built this way.
class wrong_enum_type : public logic_error {
 public:
  // Creates an object without position or message. The serial creator depends on it: it builds the
  // class with T() and has no arguments to pass.
  wrong_enum_type() noexcept = default;
  // ERR_MIO_INVALID_TYPE; TYP = value, DESRC = description.
  wrong_enum_type(const char* file, int line, int value, const char* description) noexcept;
  // The override decides which type is passed on. Here *this is a wrong_enum_type; without this
  // line a call through an exception reference would run logic_error's version, where *this is
  // just a logic_error. A class derived from this one needs its own override for the same reason.
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  // The id goes into the serialised type word and is the index into the type registry. It has to
  // differ from the id of each other registered class, since a second creator for an occupied id
  // stops the process. Changing it means that data already stored no longer leads to this class.
  MION_EXCEPTION_SERIAL_(wrong_enum_type, 21)
};

// ---- runtime errors ----
class runtime_error : public exception {
  MION_EXCEPTION_STD_FORMS_(runtime_error, exception, mio__ERR_MIO_RUNTIME)
  MION_EXCEPTION_SERIAL_(runtime_error, 10)
};

class overflow_error : public runtime_error {
  MION_EXCEPTION_STD_FORMS_(overflow_error, runtime_error, mio__ERR_MIO_INT_OVERFLOW)
  MION_EXCEPTION_SERIAL_(overflow_error, 11)
  MION_EXCEPTION_POSITION_FORM_(overflow_error, runtime_error, mio__ERR_MIO_INT_OVERFLOW)
};

// Also caught by handlers for overflow_error and runtime_error. In a list of handlers the one for
// this class has to stand before those, or it is not reached.
class time_overflow_error : public overflow_error {
 public:
  time_overflow_error() noexcept = default;
  // ERR_MIO_TIME_OVERFLOW; MSG, VAL.
  time_overflow_error(const char* file, int line, const char* message, long long value) noexcept;
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(time_overflow_error, 22)
};

class range_error : public runtime_error {
  MION_EXCEPTION_STD_FORMS_(range_error, runtime_error, mio__ERR_MIO_RANGE)
  MION_EXCEPTION_SERIAL_(range_error, 12)
  MION_EXCEPTION_POSITION_FORM_(range_error, runtime_error, mio__ERR_MIO_RANGE)
};

// Has no position form, unlike overflow_error and range_error, so underflow_error(file, line) does
// not compile.
class underflow_error : public runtime_error {
  MION_EXCEPTION_STD_FORMS_(underflow_error, runtime_error, mio__ERR_MIO_UNDERFLOW)
  MION_EXCEPTION_SERIAL_(underflow_error, 13)
};

// Sits under runtime_error, so a handler for logic_error does not catch it, although that handler
// does catch invalid_argument and out_of_range.
class null_pointer : public runtime_error {
  MION_EXCEPTION_STD_FORMS_(null_pointer, runtime_error, mio__ERR_MIO_NULL_POINTER)
  MION_EXCEPTION_SERIAL_(null_pointer, 14)
  MION_EXCEPTION_POSITION_FORM_(null_pointer, runtime_error, mio__ERR_MIO_NULL_POINTER)
};

namespace regex_constants {
// The numeric values are part of the serial format, because regex_error writes its code as a
// number. Renumbering an enumerator would make stored data read back as a different error; a new
// one belongs after 14, and code_text's range has to grow with it.
enum error_type {
  error_collate = 0,
  error_ctype = 1,
  error_escape = 2,
  error_backref = 3,
  error_brack = 4,
  error_paren = 5,
  error_brace = 6,
  error_badbrace = 7,
  error_range = 8,
  error_space = 9,
  error_badrepeat = 10,
  error_complexity = 11,
  error_stack = 12,
  error_parse = 13,
  error_syntax = 14
};
}  // namespace regex_constants

class regex_error : public runtime_error {
 public:
  // error_syntax is a placeholder that keeps code_ from being indeterminate in an empty object.
  // When the object comes from creator, the code read from the stream replaces it.
  regex_error() noexcept : code_(regex_constants::error_syntax) {}
  // ERR_MIO_REGEXP; ERR_NO = code, ERR_MSG = message or the code's text.
  regex_error(const char* file, int line, regex_constants::error_type code, const char* message) noexcept;
  regex_constants::error_type code() const noexcept { return code_; }
  // Without this override a regex_error held by a base reference would be passed on as a
  // runtime_error, a type that offers no code().
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(regex_error, 20)

  [[noreturn]] static void doThrow(const char* file, int line, regex_constants::error_type code, const char* message);
  // Throws a plain mion::exception with ERR_MIO_ABORT_FLAG_SET.
  [[noreturn]] static void doThrowUserInterrupt(const char* file, int line);
  // The code's text; "regex_error" for codes outside 0..14.
  static const char* code_text(int code) noexcept;

 private:
  // Has to stay non-const, because creator sets it after construction. creator can reach it
  // although it is private, being a static member of this class.
  regex_constants::error_type code_;
};

class invalid_unicode_symbol : public runtime_error {
 public:
  invalid_unicode_symbol() noexcept = default;
  // Names its definition itself, so the caller gives just the position. No other form takes a
  // position, so neither text nor number can be replaced.
  invalid_unicode_symbol(const char* file, int line) noexcept
      : runtime_error(file, line, mio__ERR_MIO_INVALID_SYMBOL()) {}
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(invalid_unicode_symbol, 19)
};

// The two forms with a position differ in argument count: a message with one value, or six
// separate fields. The fields run from the smallest unit to the largest, so a time of 12:30:05
// starts with 5, 30, 12. They share one type, so the compiler does not notice swapped fields.
class time_conversion_error : public runtime_error {
 public:
  time_conversion_error() noexcept = default;
  // Number 1000026 with its own template "Time conversion "$MSG$": $VAL$".
  time_conversion_error(const char* file, int line, const char* message, long long value) noexcept;
  // ERR_MIO_TIME_CONVERSION; SEC, MIN, HRS, DAY, MNT, YRS.
  time_conversion_error(const char* file, int line, unsigned sec, unsigned min, unsigned hrs, unsigned day,
                        unsigned mnt, unsigned yrs) noexcept;
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(time_conversion_error, 23)
};

class system_error : public runtime_error {
 public:
  system_error() noexcept = default;
  // The code's number with the text as template; keeps a copy of the code.
  system_error(const char* file, int line, const error_code& code,
               const basic_string<char, char_traits<char>>& what) noexcept;
  // The value as number with the text as template; keeps the code made from value and category.
  system_error(const char* file, int line, int value, const error_category& category,
               const basic_string<char, char_traits<char>>& what) noexcept;
  // The reference points into this object and ends with it. Copy the code if it is needed after
  // the handler has finished.
  const error_code& code() const noexcept { return code_; }
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(system_error, 31)

 private:
  // Held beside the message and left out of the serial form, which is the plain one without
  // payload. An object rebuilt by creator therefore has a default-constructed code.
  error_code code_;
};

// ---- the library's own classes ----
class invalid_iterator_error : public exception {
 public:
  invalid_iterator_error() noexcept = default;
  invalid_iterator_error(const char* file, int line) noexcept : exception(file, line, mio__ERR_MIO_ITER_INVALID()) {}
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(invalid_iterator_error, 16)
};

// Derives from exception directly, so handlers for logic_error and runtime_error do not catch it.
// The same holds for invalid_iterator_error, incomparable_iterators and bad_weak_ptr.
class rvalue_error : public exception {
 public:
  rvalue_error() noexcept = default;
  // ERR_MIO_RVALUE_CAST; STR = text.
  rvalue_error(const char* file, int line, const char* text) noexcept;
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(rvalue_error, 17)
};

class incomparable_iterators : public exception {
 public:
  incomparable_iterators() noexcept = default;
  // ERR_MIO_ITER_MISMATCH; CLS = container class name.
  incomparable_iterators(const char* file, int line, const char* container) noexcept;
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(incomparable_iterators, 18)
};

class bad_weak_ptr : public exception {
 public:
  bad_weak_ptr() noexcept = default;
  bad_weak_ptr(const char* file, int line) noexcept : exception(file, line, mio__ERR_MIO_BAD_WEAK_PTR()) {}
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(bad_weak_ptr, 24)
};

// ---- classes with a standard base: catchable as the standard type too ----
class bad_alloc : public exception, public std::bad_alloc {
 public:
  // Does not go through init_. Deserialisation and the default constructor of bad_numa_alloc start
  // from this form.
  bad_alloc() noexcept = default;
  // ERR_MIO_NOMEMORY, REASON ""; chain from the out-of-memory allocator; then the out-of-memory hook.
  bad_alloc(const char* file, int line, const void* = nullptr);
  // Chosen for a real bool. A pointer as third argument goes to the const void* form above,
  // because converting a pointer to bool ranks below converting it to const void*.
  bad_alloc(const char* file, int line, bool quiet);
  bad_alloc(const char* file, int line, const char* reason, bool quiet);
  bad_alloc(const char* file, int line, const std::bad_alloc& cause);
  // Shares the given chain; no hook.
  bad_alloc(mion::exception& chain, const std::bad_alloc& cause) noexcept;
  // Copying does not go through init_, so duplicating an existing object, for example while it is
  // being thrown, does not repeat the work of the reporting constructors.
  bad_alloc(const bad_alloc&) noexcept = default;
  bad_alloc& operator=(const bad_alloc&) noexcept = default;
  ~bad_alloc() override = default;
  // Both bases offer what(), so without this override the call would be ambiguous on a bad_alloc,
  // and a handler for std::bad_alloc would get the standard text. The qualified name makes the
  // call non-virtual; otherwise it would come back here and recurse.
  const char* what() const noexcept override { return mion::exception::what(); }
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(bad_alloc, 1)

 private:
  void init_(const char* reason, bool quiet);
};

// Reached by handlers for mion::bad_alloc and std::bad_alloc alike. Its one constructor besides
// copying makes an empty object, so none of the position or cause forms of bad_alloc can be used
// to build it.
class bad_numa_alloc : public bad_alloc {
 public:
  bad_numa_alloc() noexcept = default;
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(bad_numa_alloc, 30)
};

// Follows the pattern of bad_alloc: two bases, forms that take a standard exception as cause, and
// one what() that serves both bases. bad_typeid and bad_exception are laid out the same way.
class bad_cast : public exception, public std::bad_cast {
 public:
  bad_cast() noexcept = default;
  bad_cast(const char* file, int line, const void* = nullptr) noexcept;
  bad_cast(const char* file, int line, const std::bad_cast& cause) noexcept;
  // Takes the chain by non-const reference, so a temporary exception cannot be passed; the caller
  // needs a named object.
  bad_cast(mion::exception& chain, const std::bad_cast& cause) noexcept;
  const char* what() const noexcept override { return mion::exception::what(); }
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(bad_cast, 2)
};

class bad_typeid : public exception, public std::bad_typeid {
 public:
  bad_typeid() noexcept = default;
  bad_typeid(const char* file, int line, const void* = nullptr) noexcept;
  bad_typeid(const char* file, int line, const std::bad_typeid& cause) noexcept;
  bad_typeid(mion::exception& chain, const std::bad_typeid& cause) noexcept;
  const char* what() const noexcept override { return mion::exception::what(); }
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(bad_typeid, 3)
};

class bad_exception : public exception, public std::bad_exception {
 public:
  bad_exception() noexcept = default;
  bad_exception(const char* file, int line, const void* = nullptr) noexcept;
  bad_exception(const char* file, int line, const std::bad_exception& cause) noexcept;
  bad_exception(mion::exception& chain, const std::bad_exception& cause) noexcept;
  // Keeps a handler for std::bad_exception on the message of this object rather than the standard
  // text.
  const char* what() const noexcept override { return mion::exception::what(); }
  [[noreturn]] void do_throw() override { ::mion::do_throw(*this); }
  MION_EXCEPTION_SERIAL_(bad_exception, 4)
};

// ---- throw helpers (never return) ----
[[noreturn]] void throwOutOfRange(const char* file, int line, long index, long begin, long end);
// The helpers are marked noreturn, so a function can end in such a call without a return
// statement. An implementation that came back would be undefined behaviour.
[[noreturn]] void throwNullPointer(const char* file, int line);
[[noreturn]] void throwOverflow(const char* file, int line);
[[noreturn]] void throwInvalidSorting(const char* file, int line);
[[noreturn]] void throwBadData(const char* file, int line, int value);

namespace impl {
// Same signature as the function in mion. Unqualified calls from inside mion::impl find this one
// first; the outer one has to be written as mion::throwOutOfRange there.
[[noreturn]] void throwOutOfRange(const char* file, int line, long index, long begin, long end);
[[noreturn]] void throwOutOfRange(const char* file, int line, const char* text);
// Debugging hook; does nothing.
void debugCrash(const char* file, int line, const char* text, int number) noexcept;
// Reports a buffer that no longer holds the bytes it should: both ranges side by
// side as EXPECT and CURRENT, handed to the unhandled-exception hook. Does not throw.
void reportCopyOnWriteProblem(const char* expected, const char* current, unsigned long length);
}  // namespace impl

}  // namespace mion

extern "C" {
// C linkage gives these two plain global names, so they cannot be overloaded and have to be unique
// in the whole program.
[[noreturn]] void throw_mio_bad_allocation(const char* file, int line);
[[noreturn]] void throw_mio_bad_weak_ptr(const char* file, int line);
}

#undef MION_EXCEPTION_STD_FORMS_
#undef MION_EXCEPTION_POSITION_FORM_
#undef MION_EXCEPTION_SERIAL_
