// Everything the basis needs from its host: what to do with unhandled,
// forgotten, caught and out-of-memory exceptions, how to abort, and how to
// shorten source file names. With no host import the built-in handlers apply.
#pragma once

namespace mion {
class allocator;
class exception;
}  // namespace mion

namespace mion_extern {

class unhandled {
 public:
  virtual void unhandled_exception(const mion::exception& e) = 0;
  virtual bool is_test_handler() = 0;
  virtual void add_recent_exception(const mion::exception& e) = 0;
  virtual void register_exception(const mion::exception* e) = 0;
  virtual void unregister_exception(const mion::exception* e) = 0;
  // The thread's registered exception; the value 1 means none.
  virtual const mion::exception* get_registered_exception() = 0;
  virtual void abort(const char* file, int line, const char* message) = 0;
  virtual void halt(const char* file, int line, const char* message) = 0;
  virtual ~unhandled() = default;
};

class out_of_memory {
 public:
  virtual void out_of_memory_exception(const mion::exception& e) = 0;
  virtual ~out_of_memory() = default;
};

class forgotten {
 public:
  virtual void forgotten_exception(const mion::exception& e) = 0;
  virtual ~forgotten() = default;
};

class caught {
 public:
  virtual void caught_exception(const mion::exception& e) = 0;
  virtual ~caught() = default;
};

// The built-in handlers.
class MioCrashHandlers : public unhandled, public out_of_memory, public forgotten, public caught {
 public:
  void unhandled_exception(const mion::exception& e) override;
  bool is_test_handler() override;
  void add_recent_exception(const mion::exception& e) override;
  void register_exception(const mion::exception* e) override;
  void unregister_exception(const mion::exception* e) override;
  const mion::exception* get_registered_exception() override;
  // Writes "ABORT[file:line]: message" to standard error, then ends the process.
  void abort(const char* file, int line, const char* message) override;
  void halt(const char* file, int line, const char* message) override;
  void out_of_memory_exception(const mion::exception& e) override;
  void forgotten_exception(const mion::exception& e) override;
  void caught_exception(const mion::exception& e) override;
  ~MioCrashHandlers() override = default;
};

using standard_prefix_fn = const char* (*)(char* buffer, unsigned long size);

// The value of "no registered exception".
inline const mion::exception* const NO_REGISTERED_EXCEPTION = reinterpret_cast<const mion::exception*>(1);

class import {
 public:
  static MioCrashHandlers& get_unhandled_callback() noexcept;
  static mion::allocator& get_out_of_memory_allocator() noexcept;
  static void out_of_memory_exception(const mion::exception& e);
  static void forgotten_exception(const mion::exception& e);
  static void caught_exception(const mion::exception& e);
  // By default ends the process.
  static void unhandled_exception(const mion::exception& e);
  [[noreturn]] static void abort(const char* file, int line, const char* message) noexcept;
  // message (null: "UNKNOWN ERROR", at most 256 characters), then ": 0x" and value in hex.
  [[noreturn]] static void abort(const char* file, int line, const char* message, long value) noexcept;
  [[noreturn]] static void halt(const char* file, int line, const char* message) noexcept;
  // Source path shortened to the part below the source root; null for null.
  static const char* stdFileName(const char* path) noexcept;
  static standard_prefix_fn set_standard_prefix(standard_prefix_fn fn) noexcept;
};

// The host import object; this system has none.
void* get_import() noexcept;

namespace impl {
// Replaces the crash handlers (tests); null restores the built-in ones. Returns the previous.
MioCrashHandlers* setCrashHandlers(MioCrashHandlers* handlers) noexcept;
// Writes one piece of text to the standard error stream, unformatted.
void writeStandardError(const char* text, unsigned long length) noexcept;
}  // namespace impl

}  // namespace mion_extern

namespace mion {

// Line prefix of the standard-stream buffers; null when none is set.
const char* getStandardPrefix(char* buffer, unsigned long size) noexcept;

// Whether the run time is unwinding an exception.
bool uncaught_exception() noexcept;
void uncaught_exception_check(bool always);

template <bool Enabled>
class exception_scope_helper;

// Placed around cleanup that must not be left by a new exception.
template <>
class exception_scope_helper<true> {
 public:
  exception_scope_helper() noexcept : state_(nullptr) {}
  void save_state() noexcept;
  bool is_new_exception_pending() const noexcept;
  void check_state();

 private:
  const exception* state_;
};

template <>
class exception_scope_helper<false> {
 public:
  void save_state() noexcept {}
  bool is_new_exception_pending() const noexcept { return false; }
  void check_state() noexcept {}
};

}  // namespace mion
