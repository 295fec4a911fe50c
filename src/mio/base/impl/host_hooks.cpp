/*
 * Routes aborts, halts and exception reports to a crash handler object: the installed one, or a
 * built-in one that writes a line to standard error and aborts. The functions of import look the
 * handler up at each call, so a new one takes effect at once. Further parts shorten source paths
 * to what follows the source root, and decide whether an exception in flight is new and has to be
 * reported. The handler and the prefix function are shared by the whole process through two atomic
 * pointers.
 */
#include "mio/base/impl/host_hooks.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/exception.hpp"
#include "mio/base/impl/mio_error_codes.hpp"

namespace mion_extern {

namespace {

// Built in static storage on first use. With no destructor run at exit, it can still be called
// while other static objects are being destroyed.
MioCrashHandlers& builtInHandlers() noexcept {
  alignas(MioCrashHandlers) static unsigned char storage[sizeof(MioCrashHandlers)];
  static MioCrashHandlers* handlers = new (storage) MioCrashHandlers;  // never destroyed
  return *handlers;
}

// Null means that the built-in handlers are in use.
std::atomic<MioCrashHandlers*> installedHandlers{nullptr};
std::atomic<standard_prefix_fn> standardPrefix{nullptr};

// Appends text to a fixed line buffer, cutting what does not fit.
struct LineBuffer {
  char text[512];
  std::size_t length = 0;
  void add(const char* s, std::size_t n) {
    // With 510 characters stored, adding 5 keeps the first 2. The text is not null-terminated;
    // length alone marks its end.
    if (n > sizeof text - length) n = sizeof text - length;
    std::memcpy(text + length, s, n);
    length += n;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void addInt(long long v) {
    char tmp[24];
    char* end = tmp + sizeof tmp;
    char* p = end;
    // Negating as unsigned also works for the smallest long long, whose positive value does not
    // fit the signed type.
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits are produced from the last to the first, so they are written backwards from the end.
    // Testing at the bottom makes 0 print as one digit.
    do {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    add(p, static_cast<std::size_t>(end - p));
  }
};

}  // namespace

namespace impl {

MioCrashHandlers* setCrashHandlers(MioCrashHandlers* handlers) noexcept { return installedHandlers.exchange(handlers); }

// Until the standard streams exist, standard error is written directly.
void writeStandardError(const char* text, unsigned long length) noexcept {
  while (length > 0) {
    // write may take just part of the text, so the loop goes on with the rest. An interrupted call
    // is repeated; another error ends the output silently, as there is nowhere left to report it.
    ssize_t n = ::write(2, text, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    length -= static_cast<unsigned long>(n);
  }
}

}  // namespace impl

// ---------------- built-in handlers ----------------

void MioCrashHandlers::unhandled_exception(const mion::exception&) {}
bool MioCrashHandlers::is_test_handler() { return false; }
void MioCrashHandlers::add_recent_exception(const mion::exception&) {}
void MioCrashHandlers::register_exception(const mion::exception*) {}
void MioCrashHandlers::unregister_exception(const mion::exception*) {}
// This handler keeps no register; uncaught_exception_check treats the marker just like null.
const mion::exception* MioCrashHandlers::get_registered_exception() { return NO_REGISTERED_EXCEPTION; }

void MioCrashHandlers::abort(const char* file, int line, const char* message) {
  LineBuffer b;
  b.add("ABORT[");
  b.add(file != nullptr ? file : "");
  b.add(":");
  b.addInt(line);
  b.add("]: ");
  if (message != nullptr) b.add(message);
  // A full buffer gives up its last character so that the line still ends with a newline.
  if (b.length == sizeof b.text) --b.length;
  b.add("\n");
  impl::writeStandardError(b.text, b.length);
  std::abort();
}

void MioCrashHandlers::halt(const char* file, int line, const char* message) { abort(file, line, message); }
void MioCrashHandlers::out_of_memory_exception(const mion::exception&) {}
void MioCrashHandlers::forgotten_exception(const mion::exception&) {}
void MioCrashHandlers::caught_exception(const mion::exception&) {}

// ---------------- import ----------------

void* get_import() noexcept { return nullptr; }

MioCrashHandlers& import::get_unhandled_callback() noexcept {
  // Acquire makes what the installing thread wrote to the handler before the exchange visible
  // here. The pointer is not owned, so the handler must live as long as it is installed.
  MioCrashHandlers* h = installedHandlers.load(std::memory_order_acquire);
  return h != nullptr ? *h : builtInHandlers();
}

mion::allocator& import::get_out_of_memory_allocator() noexcept {
  static mion::allocator& a = mion::impl::getMallocAllocator();
  return a;
}

void import::out_of_memory_exception(const mion::exception& e) { get_unhandled_callback().out_of_memory_exception(e); }

void import::forgotten_exception(const mion::exception& e) { get_unhandled_callback().forgotten_exception(e); }

void import::caught_exception(const mion::exception& e) { get_unhandled_callback().caught_exception(e); }

void import::unhandled_exception(const mion::exception& e) {
  MioCrashHandlers& h = get_unhandled_callback();
  // A test handler gets the exception outside the try block and the function returns afterwards,
  // so such a handler may throw and the process lives on. With other handlers the path always ends
  // in abort.
  if (h.is_test_handler()) {
    h.unhandled_exception(e);
    return;
  }
  try {
    h.unhandled_exception(e);
  } catch (...) {
    // the host's failure must not keep the process alive
  }
  const char* message = nullptr;
  const char* file = nullptr;
  int line = e.line();
  // The first chain entry supplies the message and, if it has one, the file. Without a chain the
  // message stays null and abort prints UNKNOWN ERROR.
  if (e.has_chain()) {
    message = e.chain()->first.template_text();
    file = e.chain()->first.file;
  }
  if (file == nullptr) file = e.file().get();
  abort(file, line, message, static_cast<long>(e.error_no()));
}

void import::abort(const char* file, int line, const char* message) noexcept {
  get_unhandled_callback().abort(file, line, message);
  // Reached if the handler returns, so that this function never does. A handler that throws ends
  // in std::terminate, because the function is noexcept.
  std::abort();
}

void import::abort(const char* file, int line, const char* message, long value) noexcept {
  // Room for 256 message characters, the four of ": 0x", 16 hexadecimal digits of a 64-bit value
  // and the final null. Longer messages are cut.
  char text[256 + 4 + 16 + 1];
  if (message == nullptr) message = "UNKNOWN ERROR";
  std::size_t n = ::strnlen(message, 256);
  std::memcpy(text, message, n);
  std::memcpy(text + n, ": 0x", 4);
  n += 4;
  char digits[16];
  int count = 0;
  unsigned long long v = static_cast<unsigned long long>(value);
  // Digits come out lowest first and are then copied in reverse: 26 gives a, then 1, and prints as
  // 0x1a.
  do {
    digits[count++] = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (count > 0) text[n++] = digits[--count];
  text[n] = '\0';
  abort(file, line, text);
}

void import::halt(const char* file, int line, const char* message) noexcept {
  get_unhandled_callback().halt(file, line, message);
  std::abort();
}

standard_prefix_fn import::set_standard_prefix(standard_prefix_fn fn) noexcept { return standardPrefix.exchange(fn); }

// ---------------- source file names ----------------

namespace {

struct SourceRoot {
  char parent[128];
  char root[128];
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Names of the source root and its parent, taken from this file's own compiled-in path.
const SourceRoot& sourceRoot() noexcept {
  // Worked out once, on the first call. If this file was compiled as
  // /w/sys/src/mio/base/impl/host_hooks.cpp, root becomes src and parent becomes sys.
  static const SourceRoot root = [] {
    SourceRoot r;
    std::strcpy(r.parent, "sys");
    std::strcpy(r.root, "src");
    const char* path = __FILE__;
    const char* marker = "mio/base/impl";
    std::size_t ml = std::strlen(marker);
    for (const char* p = std::strstr(path, marker); p != nullptr; p = std::strstr(p + 1, marker)) {
      // Skips a match that starts inside a longer directory name or at the very start of the path,
      // where no root precedes it.
      if (p == path || !isSeparator(p[-1])) continue;
      // Directory right before the marker, then the one before that.
      const char* rootEnd = p - 1;
      const char* rootBegin = rootEnd;
      while (rootBegin > path && !isSeparator(rootBegin[-1])) --rootBegin;
      const char* parentEnd = rootBegin > path ? rootBegin - 1 : rootBegin;
      const char* parentBegin = parentEnd;
      while (parentBegin > path && !isSeparator(parentBegin[-1])) --parentBegin;
      std::size_t rl = static_cast<std::size_t>(rootEnd - rootBegin);
      std::size_t pl = static_cast<std::size_t>(parentEnd - parentBegin);
      // Both names are checked before either is copied, so the defaults are replaced together or
      // not at all. A path that starts with src/ has no parent and keeps them.
      if (rl == 0 || pl == 0 || rl >= sizeof r.root || pl >= sizeof r.parent) break;
      std::memcpy(r.root, rootBegin, rl);
      r.root[rl] = '\0';
      std::memcpy(r.parent, parentBegin, pl);
      r.parent[pl] = '\0';
      break;
    }
    (void)ml;
    return r;
  }();
  return root;
}

}  // namespace

// Returns a pointer into path, so the result lives just as long as the argument. With parent sys
// and root src, /w/sys/src/mio/a.cpp becomes mio/a.cpp. A path without the parent name comes back
// whole.
const char* import::stdFileName(const char* path) noexcept {
  if (path == nullptr) return nullptr;
  const SourceRoot& r = sourceRoot();
  std::size_t pl = std::strlen(r.parent);
  std::size_t rl = std::strlen(r.root);
  const char* pos = path;
  const char* found = std::strstr(pos, r.parent);
  if (found == nullptr) return path;
  while (found != nullptr) {
    const char* after = found + pl;
    if (isSeparator(*after)) {
      // The character behind the root is read only after the root has matched, so the test cannot
      // run past the end of the string.
      if (std::strncmp(after + 1, r.root, rl) == 0 && isSeparator(after[1 + rl])) return after + 2 + rl;
      pos = after + 1;
    } else {
      pos = after;
    }
    found = std::strstr(pos, r.parent);
  }
  // The parent was found but never followed by the root: /w/sys/lib/a.cpp gives lib/a.cpp.
  return pos;
}

}  // namespace mion_extern

namespace mion {

const char* getStandardPrefix(char* buffer, unsigned long size) noexcept {
  mion_extern::standard_prefix_fn fn = mion_extern::standardPrefix.load();
  // Null when no prefix function is set, so callers must be ready for it.
  return fn != nullptr ? fn(buffer, size) : nullptr;
}

bool uncaught_exception() noexcept { return std::uncaught_exceptions() > 0; }

namespace {
const exception* registeredOrNone() { return mion_extern::import::get_unhandled_callback().get_registered_exception(); }
}  // namespace

// Reports the exception that is in flight. With always set, a registered exception is reported
// even when the stack is not unwinding; with neither, nothing happens.
void uncaught_exception_check(bool always) {
  bool unwinding = uncaught_exception();
  if (!unwinding && !always) return;
  const exception* r = registeredOrNone();
  if (r != nullptr && r != mion_extern::NO_REGISTERED_EXCEPTION) {
    mion_extern::import::unhandled_exception(*r);
    return;
  }
  if (!unwinding) return;
  exception e(__FILE__, __LINE__, mio__ERR_MIO_UNHANDLED_EXC());
  mion_extern::import::unhandled_exception(e);
  // Reached only under a test handler, since unhandled_exception otherwise ends the process.
  e.mark_processed();
}

void exception_scope_helper<true>::save_state() noexcept {
  // Three states are kept: null for no exception in flight, the marker for one that is not
  // registered, or the address of the registered one.
  state_ = uncaught_exception() ? registeredOrNone() : nullptr;
  if (state_ == nullptr && uncaught_exception()) state_ = mion_extern::NO_REGISTERED_EXCEPTION;
}

bool exception_scope_helper<true>::is_new_exception_pending() const noexcept {
  if (!uncaught_exception()) return false;
  const exception* r = registeredOrNone();
  // Null is mapped to the marker just as in save_state; otherwise an unregistered exception
  // already in flight at that time would look new.
  if (r == nullptr) r = mion_extern::NO_REGISTERED_EXCEPTION;
  return r != state_;
}

void exception_scope_helper<true>::check_state() {
  if (is_new_exception_pending()) uncaught_exception_check(true);
}

}  // namespace mion
