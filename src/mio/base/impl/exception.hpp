// The one exception base: a small handle on a shared, reference-counted
// chain of errors (number, file, line, message template, named arguments).
//
// Raising (see exception_classes.hpp for the classes):
//   int saved = errno;
//   mion::runtime_error e(__FILE__, __LINE__, Network__ERR_NETWORK_X());
//   errno = saved;
//   e << mion::msgarg_text("host", host) << mion::message_argument<int>("port", port);
//   mion::tThrow(e);
#pragma once

#include <cstdint>

#include "mio/base/impl/error_code.hpp"
#include "mio/base/impl/faultprot_cstring.hpp"
#include "mio/base/impl/message_node.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace mion {

class allocator;
class exception;
template <class C, class Traits>
class basic_string;
struct exception_data;
template <class T>
class auto_object;
struct default_deleter;
template <class T, class Deleter>
class auto_ptr;

// One error of a chain block.
struct exception_node {
  exception_node* next;
  const char* file;
  std::int32_t line;
  std::int32_t error_no;
  // 0 complete; 1 an argument failed; 3 appending an error failed; 4 complete (first error).
  std::int32_t status;
  std::uint8_t owns_file;
  std::uint8_t has_message;
  const char* plain_text;  // used when has_message is 0
  message_node message;    // must stay last: the template follows it

  // Expands into a buffer (always terminated); answers the characters stored.
  unsigned long expand(char* buffer, unsigned long size) const noexcept;
  // Expands into a stream; the plain text when the error has no template.
  basic_ostream<char, char_traits<char>>& expand(basic_ostream<char, char_traits<char>>& os) const;
  const char* template_text() const noexcept { return has_message ? message.text() : plain_text; }
};

// One error block; the block, its first error and that error's template are one allocation.
struct exception_data {
  exception_data* next;  // changed with atomic compare-and-swap
  allocator* alloc;
  exception_data* pred;  // with refcount: changed only under the hashed lock
  std::int64_t refcount;
  std::int32_t error_no;
  std::uint32_t flags;   // bit 0 processed; bit 1 has template; bits 2-7 offset into the allocation
  void* extra;           // always null here
  exception_node first;  // must stay last
};

// Process-wide sentinel of the predecessor field during an append.
extern exception_data* const PREV_LINK_LOCK;

// Record that appends a further error: `e << mion::error_message(__FILE__, __LINE__, n, "text")`.
class error_message {
 public:
  error_message(const char* file, int line, int number, const char* text) noexcept;
  const char* file;
  int line;
  int number;
  const char* text;
};

// Iterates the errors of one block.
class message_iterator {
 public:
  message_iterator() noexcept : node_(nullptr) {}
  explicit message_iterator(const exception_node* n) noexcept : node_(n) {}
  const exception_node& operator*() const noexcept { return *node_; }
  const exception_node* operator->() const noexcept { return node_; }
  message_iterator& operator++() noexcept {
    node_ = node_->next;
    return *this;
  }
  bool operator==(const message_iterator& o) const noexcept { return node_ == o.node_; }
  bool operator!=(const message_iterator& o) const noexcept { return node_ != o.node_; }

  int error_no() const noexcept { return node_->error_no; }
  int line() const noexcept { return node_->line; }
  const char* file() const noexcept { return node_->file; }
  int status() const noexcept { return node_->status; }
  const char* template_text() const noexcept { return node_->template_text(); }
  unsigned long expand(char* buffer, unsigned long size) const noexcept { return node_->expand(buffer, size); }

 private:
  const exception_node* node_;
};

class exception {
 public:
  using print_callback = void (*)(const exception&, basic_ostream<char, char_traits<char>>&);

  // Caller mark asking that no stack trace be taken; the constructors accept it like any caller.
  static constexpr char suppress_stack_trace_mark_ = 0;
  static constexpr const void* CALLER_SUPPRESS_STACK_TRACE = &suppress_stack_trace_mark_;

  // Empty: no chain.
  exception() noexcept;
  exception(const char* file, int line, const error_code& definition, const void* caller = nullptr) noexcept;
  exception(allocator& alloc, const char* file, int line, const error_code& definition) noexcept;
  exception(const char* file, int line, int number, const char* text, const void* caller = nullptr) noexcept;
  explicit exception(exception_data volatile* chain) noexcept;
  exception(const exception& other) noexcept;
  exception& operator=(const exception& other) noexcept;
  virtual ~exception();

  // Template of the first error, unexpanded; a fixed fallback text without chain.
  virtual const char* what() const noexcept;
  // Short form of the whole chain ("exception <no>: <message>" per error) on a string bound to a.
  basic_string<char, char_traits<char>> what(allocator& a) const;
  // The print callback when one is set, else the long form; marks the chain processed.
  void print(basic_ostream<char, char_traits<char>>& os) const;
  // Always the long form: a header line per error and its message indented below.
  void print_default(basic_ostream<char, char_traits<char>>& os) const;
  // Throws a copy of this object as its own class.
  [[noreturn]] virtual void do_throw();
  // Writes the class's type word and the end mark (no chain, no arguments).
  virtual void store_type(basic_ostream<char, char_traits<char>>& os) const;

  // --- serialised type words: four bytes, most significant first ---
  static void write_int(basic_ostream<char, char_traits<char>>& os, std::uint32_t word);
  // A short read leaves the missing bytes zero.
  static std::uint32_t read_int(basic_istream<char, char_traits<char>>& is);
  // Reads the end mark and answers a new empty mion::exception from alloc; any other word raises
  // ERR_MIO_RUNTIME with the bad-pattern error appended.
  static auto_ptr<exception, default_deleter> default_creator(basic_istream<char, char_traits<char>>& is,
                                                              allocator& alloc);

  void swap_(exception& other) noexcept;
  // Ends the holder's object and builds an unregistered copy of this one in its storage.
  exception* copy(auto_object<exception>& holder) const noexcept;

  // --- adding ---
  void append_message(const char* file, int line, int number, const char* text) noexcept;
  void append_exp(const exception& other) noexcept;
  // Attaches an already rendered named argument to the last error of the first block.
  void define_argument(const char* name, const char* value, bool replace = false) noexcept;

  // --- queries ---
  int error_no() const noexcept;
  bool is_identified_by(const error_code& definition) const noexcept { return error_no() == definition.value(); }
  int line() const noexcept;
  faultprot_cstring file() const noexcept;
  message_iterator begin() const noexcept;
  static message_iterator end() noexcept { return message_iterator(); }
  exception get_next() const noexcept;
  const char* get_msgarg_by_name(const char* name) const noexcept;
  bool is_processed() const noexcept;
  void mark_processed() const noexcept;
  // Swallows: hands the exception to the caught-exception hook, then marks it processed.
  void dump() const noexcept;
  bool has_chain() const noexcept { return chain_ != nullptr; }
  exception_data* chain() const noexcept { return chain_; }

  // Clears the processed bit; used by do_throw before the copy is thrown.
  void clear_processed_() noexcept;

  void set_print_callback(print_callback cb) noexcept { callback_ = cb; }
  print_callback get_print_callback() const noexcept { return callback_; }

  // --- thread registration (no effect with the built-in crash handlers) ---
  void register_on_thread() const noexcept;
  void unregister_on_thread() const noexcept;
  static const exception* get_first_registered() noexcept;
  const exception* get_next_registered() const noexcept;

  // Where chains are allocated unless a constructor is given an allocator.
  static allocator& default_allocator() noexcept;

  bool operator==(const exception& o) const noexcept { return chain_ != nullptr && chain_ == o.chain_; }
  bool operator!=(const exception& o) const noexcept { return !(*this == o); }

 private:
  void build_(allocator& a, const char* file, int line, int number, const char* text) noexcept;
  bool unregister_() const noexcept;  // false: not found on the thread

  exception_data* chain_;
  mutable const exception* link_;  // (const exception*)1 = not registered
  exception_node* tail_;
  const char* file_;
  std::int32_t line_;
  std::int32_t number_;
  print_callback callback_;
};

exception& operator<<(exception& e, const error_message& m) noexcept;
// Prints the exception as print() does.
basic_ostream<char, char_traits<char>>& operator<<(basic_ostream<char, char_traits<char>>& os, const exception& e);
exception& operator<<(exception& e, const exception& other) noexcept;

namespace impl {

class throw_check_base {
 protected:
  [[noreturn]] static void throw_returned() noexcept;
  static void doThrow_(exception* e);
};

template <class T>
class throw_check : public throw_check_base {
 public:
  explicit throw_check(const T& e) noexcept : e_(&e) {}
  [[noreturn]] void do_throw() {
    doThrow_(const_cast<T*>(e_));
    throw_returned();
  }

 private:
  const T* e_;
};

}  // namespace impl

// Throws an exception of the object's own class. Every raise goes through here.
template <class T>
[[noreturn]] void tThrow(const T& e) {
  impl::throw_check<T> check(e);
  check.do_throw();
}

// Body of every class's do_throw(): throws a copy with the class's own type.
template <class T>
[[noreturn]] void do_throw(T& self) {
  self.register_on_thread();
  self.clear_processed_();
  throw T(self);
}

}  // namespace mion
