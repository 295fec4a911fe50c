/*
 * Implements exceptions as light handles on shared, reference-counted blocks. A block holds a
 * first message node and a list of appended ones, and blocks link to further blocks to form a
 * chain of exceptions. The reference count and predecessor are guarded by a hashed lock, while the
 * next link and flags are atomic. Raised handles are also kept in a list, linked through link_,
 * whose head the crash handler holds; copying passes that registration on. When the last handle on
 * a chain's head goes, an unprocessed block is first reported as forgotten, then the chain is
 * freed.
 */
#include "mio/base/impl/exception.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/auto_object.hpp"
#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/host_hooks.hpp"
#include "mio/base/impl/mio_error_codes.hpp"

namespace mion {

// Marks a block as claimed while append_exp looks for its place in a chain. It is not a real
// address and must not be dereferenced; being non-null, it also stops decrement from declaring the
// block free.
exception_data* const PREV_LINK_LOCK = reinterpret_cast<exception_data*>(1);

namespace impl {

// One lock word per hash bucket of a block's (predecessor, count) pair.
std::atomic<std::uint32_t>* getHashLocks() noexcept {
  static std::atomic<std::uint32_t> locks[701];
  return locks;
}

}  // namespace impl

namespace {

// Differs from null because a null link_ is valid: it marks the last exception in the registered
// list.
const exception* const NOT_REGISTERED = reinterpret_cast<const exception*>(1);
const char* const UNDEFINED_FILE = "UNDEFINED FILE NAME";

// Bits 0 and 1 of the flags word; the bits from 2 up hold the alignment offset that destroyBlock
// needs.
constexpr std::uint32_t PROCESSED = 1u;
constexpr std::uint32_t HAS_TEMPLATE = 2u;

// Scoped hold of the lock word of one block's pair.
class PairLock {
 public:
  // Two blocks can hash to the same word and the lock is not recursive, so a thread must not hold
  // two of these at once: it could wait for itself.
  explicit PairLock(const exception_data* b) noexcept
      : word_(impl::getHashLocks()[reinterpret_cast<std::uintptr_t>(&b->pred) % 701]) {
    for (;;) {
      std::uint32_t expected = 0;
      if (word_.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
      // Waits with plain reads and retries the exchange when the word looks free, which spares the
      // cache line from constant writes.
      while (word_.load(std::memory_order_relaxed) != 0) {
      }
    }
  }
  ~PairLock() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    word_.store(0, std::memory_order_release);
  }
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;

 private:
  std::atomic<std::uint32_t>& word_;
};

// The processed bit and status words are advisory: relaxed atomics suffice.
void setFlags(exception_data* b, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t>(b->flags).fetch_or(bits, std::memory_order_relaxed);
}
void clearFlags(exception_data* b, std::uint32_t bits) {
  std::atomic_ref<std::uint32_t>(b->flags).fetch_and(~bits, std::memory_order_relaxed);
}
std::uint32_t loadFlags(const exception_data* b) {
  return std::atomic_ref<std::uint32_t>(const_cast<exception_data*>(b)->flags).load(std::memory_order_relaxed);
}
// The acquire pairs with the exchange in append_exp, so the contents of a newly linked block are
// visible here.
exception_data* loadNext(exception_data* b) {
  return std::atomic_ref<exception_data*>(b->next).load(std::memory_order_acquire);
}

void increment(exception_data* b) {
  {
    PairLock lock(b);
    ++b->refcount;
  }
  clearFlags(b, PROCESSED);  // a new holder has not looked at it yet
}

// True when nobody holds the block any more and it heads its own chain.
bool decrement(exception_data* b) {
  PairLock lock(b);
  --b->refcount;
  // A block with a predecessor is left alone even at count zero: the chain keeps it, and the
  // destructor's loop frees it later.
  return b->refcount == 0 && b->pred == nullptr;
}

// Succeeds for one caller at most, which keeps a block from being linked into two chains.
bool lockChain(exception_data* b) {
  PairLock lock(b);
  if (b->pred != nullptr) return false;
  b->pred = PREV_LINK_LOCK;
  return true;
}

// Replaces the claim marker with the real predecessor. Any other value means the chain is
// inconsistent, so the process is aborted rather than continuing with it.
void updatePred(exception_data* b, exception_data* p) {
  exception_data* seen;
  {
    PairLock lock(b);
    seen = b->pred;
    if (seen == PREV_LINK_LOCK) {
      b->pred = p;
      return;
    }
  }
  mion_extern::import::abort(__FILE__, __LINE__, "Unexpected link, aborting: ", reinterpret_cast<long>(seen));
}

// Detaches a block whose predecessor is gone; true tells the caller that no handle is left and it
// must free the block too.
bool unlinkPred(exception_data* b) {
  PairLock lock(b);
  b->pred = nullptr;
  return b->refcount == 0;
}

void destroyBlock(exception_data* b) {
  allocator& a = *b->alloc;
  for (exception_node* n = &b->first; n != nullptr;) {
    // Read before the node is freed. The first node is part of the block itself, so later nodes
    // are released one by one and the first goes with the block.
    exception_node* next = n->next;
    if (n->has_message) n->message.destroy_params(a);
    if (n->owns_file) a.deallocate(const_cast<char*>(n->file));
    if (n != &b->first) a.deallocate(n);
    n = next;
  }
  if (b->extra != nullptr) a.deallocate(b->extra);
  // Recovers the address the allocator returned: build_ stored the shift in the flags. A shift of
  // 8 is kept as 8 << 2 | 2 = 34, and (34 >> 2) & 0x3F gives 8 again.
  unsigned offset = (b->flags >> 2) & 0x3F;
  a.deallocate(reinterpret_cast<char*>(b) - offset);
}

exception_node* lastNode(exception_data* b) {
  exception_node* n = &b->first;
  while (n->next != nullptr) n = n->next;
  return n;
}

// Fixed-width text for an exception without chain; one buffer per thread.
class FallbackText {
 public:
  // Lays out the fixed parts once: the number goes in columns 15 to 25, the file name in 28 to 91
  // and the line in 93 to 98, and fill() rewrites just those fields.
  FallbackText() noexcept {
    std::memset(buf_, ' ', sizeof buf_);
    std::memcpy(buf_, "exception: no.", 14);
    buf_[27] = '(';
    buf_[92] = ':';
    static const char tail[] = "). No further info because of bad allocation in exception object.";
    std::memcpy(buf_ + 99, tail, sizeof tail);  // terminator lands at 164
  }
  const char* fill(int number, const char* file, int line) noexcept {
    std::memset(buf_ + 28, ' ', 64);
    if (file != nullptr) {
      std::size_t len = std::strlen(file);
      std::size_t n = len < 64 ? len : 64;
      // Right-aligned against the colon at 92. A longer name keeps its last 64 characters, since
      // the end of a path tells more than its start.
      std::memcpy(buf_ + 92 - n, file + len - n, n);
    }
    number_(buf_ + 15, 11, number);
    number_(buf_ + 93, 6, line);
    return buf_;
  }

 private:
  // Right-aligned, zero-padded, then leading zeros blanked.
  static void number_(char* field, int width, int value) noexcept {
    char text[16];
    char* end = text + sizeof text;
    char* p = end;
    long long v = value;
    bool negative = v < 0;
    // The magnitude is taken in a wider type, so the smallest int can be negated without overflow.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      *--p = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    int len = static_cast<int>(end - p);
    // Keeps the low digits when the text is too wide for its field.
    if (len > width) {
      p = end - width;
      len = width;
    }
    std::memset(field, '0', static_cast<std::size_t>(width - len));
    std::memcpy(field + (width - len), p, static_cast<std::size_t>(len));
    // With width 11, 42 becomes 00000000042 and then nine blanks followed by 42.
    for (int i = 0; i < width && field[i] == '0'; ++i) field[i] = ' ';
  }

  char buf_[165];
};

// The text belongs to the calling thread and is overwritten by its next call.
const char* fallbackText(int number, const char* file, int line) noexcept {
  thread_local FallbackText text;
  return text.fill(number, file, line);
}

}  // namespace

// ---------------- nodes ----------------

unsigned long exception_node::expand(char* buffer, unsigned long size) const noexcept {
  if (has_message) return message.expand(buffer, size);
  msg_byte_stream out(buffer, size);
  if (plain_text != nullptr) out.write(plain_text, std::strlen(plain_text));
  return out.count();
}

error_message::error_message(const char* f, int l, int n, const char* t) noexcept
    : file(mion_extern::import::stdFileName(f)), line(l), number(n), text(t) {}

// ---------------- construction ----------------

exception::exception() noexcept
    : chain_(nullptr),
      link_(NOT_REGISTERED),
      tail_(nullptr),
      file_(UNDEFINED_FILE),
      line_(-1),
      number_(-2),
      callback_(nullptr) {}

exception::exception(const char* file, int line, const error_code& definition, const void*) noexcept : exception() {
  build_(default_allocator(), file, line, definition.value(), definition.message());
}

exception::exception(allocator& alloc, const char* file, int line, const error_code& definition) noexcept
    : exception() {
  build_(alloc, file, line, definition.value(), definition.message());
}

exception::exception(const char* file, int line, int number, const char* text, const void*) noexcept : exception() {
  build_(default_allocator(), file, line, number, text);
}

// Adds a handle to an existing block; null leaves the default state. The tail is found by walking
// the nodes, so appended messages go after those already there.
exception::exception(exception_data volatile* chain) noexcept : exception() {
  exception_data* b = const_cast<exception_data*>(chain);
  if (b == nullptr) return;
  increment(b);
  chain_ = b;
  number_ = b->first.error_no;
  line_ = b->first.line;
  if (b->first.file != nullptr) file_ = b->first.file;
  tail_ = lastNode(b);
}

void exception::build_(allocator& a, const char* file, int line, int number, const char* text) noexcept {
  // Set before the allocation, so that a handle without a block can still report file, line and
  // number.
  file_ = mion_extern::import::stdFileName(file);
  line_ = line;
  number_ = number;
  unsigned long length = text != nullptr ? std::strlen(text) : 0;
  // The 15 extra bytes leave room to move the block up to a 16-byte boundary; the rest covers the
  // text and its terminator.
  char* mem = static_cast<char*>(a.allocateNoThrow(15 + sizeof(exception_data) + length + 1));
  if (mem == nullptr) return;  // valid without chain: answers from its own fields
  // An address with remainder 8 gives 8, and one already aligned gives 16 % 16 = 0.
  unsigned offset = static_cast<unsigned>((16 - reinterpret_cast<std::uintptr_t>(mem) % 16) % 16);
  exception_data* b = reinterpret_cast<exception_data*>(mem + offset);
  b->next = nullptr;
  b->alloc = &a;
  b->pred = nullptr;
  b->refcount = 1;
  b->error_no = number;
  b->flags = offset << 2 | HAS_TEMPLATE;
  b->extra = nullptr;
  exception_node& n = b->first;
  n.next = nullptr;
  n.file = file_;
  n.line = line;
  n.error_no = number;
  n.status = 0;
  n.owns_file = 0;
  n.has_message = 1;
  n.plain_text = nullptr;
  n.message.init(text, length);
  n.status = 4;
  chain_ = b;
  tail_ = &n;
}

exception::exception(const exception& other) noexcept
    : chain_(other.chain_),
      link_(NOT_REGISTERED),
      tail_(other.tail_),
      file_(other.file_),
      line_(other.line_),
      number_(other.number_),
      callback_(other.callback_) {
  if (chain_ != nullptr) increment(chain_);
  if (other.link_ != NOT_REGISTERED) {
    // The copy in flight takes the place of the copied exception.
    mion_extern::MioCrashHandlers& h = mion_extern::import::get_unhandled_callback();
    const exception* r = h.get_registered_exception();
    if (r != this) {
      link_ = r;
      // The copy goes in at the head before the original is taken out. A list of other, X becomes
      // this, other, X and then this, X.
      h.register_exception(this);
    }
    if (!other.unregister_()) {
      h.unhandled_exception(other);
      // Stops the original's destructor from searching the list for itself again.
      other.link_ = NOT_REGISTERED;
    }
  }
}

exception& exception::operator=(const exception& other) noexcept {
  if (this == &other) return *this;
  // If other is registered, this temporary takes over its registration and gives it up when
  // destroyed. The assigned object keeps its own state, as swap_ does not touch link_.
  exception copy(other);
  mark_processed();  // the old chain was seen by its owner
  swap_(copy);
  return *this;
}

// Leaves out link_, because the registered list refers to handles by address and not by content.
void exception::swap_(exception& o) noexcept {
  std::swap(chain_, o.chain_);
  std::swap(tail_, o.tail_);
  std::swap(file_, o.file_);
  std::swap(line_, o.line_);
  std::swap(number_, o.number_);
  std::swap(callback_, o.callback_);
}

// Builds a second handle in the holder's storage. Unlike the copy constructor, it leaves the
// registration with this object.
exception* exception::copy(auto_object<exception>& holder) const noexcept {
  holder.reset();
  exception* e = new (holder.storage_()) exception();
  e->chain_ = chain_;
  if (chain_ != nullptr) increment(chain_);
  e->tail_ = tail_;
  e->file_ = file_;
  e->line_ = line_;
  e->number_ = number_;
  e->callback_ = callback_;
  holder.set_(e);
  return e;
}

exception::~exception() {
  // Must come first: the registered list still points at this object, which is about to disappear.
  if (!unregister_()) {
    mion_extern::import::get_unhandled_callback().unhandled_exception(*this);
    link_ = NOT_REGISTERED;
  }
  tail_ = nullptr;
  exception_data* b = chain_;
  if (b == nullptr) return;
  // Other handles or a preceding block still need the data, so this handle just lets go.
  if (!decrement(b)) {
    chain_ = nullptr;
    return;
  }
  if ((loadFlags(b) & PROCESSED) == 0) {
    {
      PairLock lock(b);
      b->pred = nullptr;
      b->refcount = 1;  // the hook works on a live block
    }
    mion_extern::import::forgotten_exception(*this);
    if (!decrement(b)) {  // the hook kept a handle
      chain_ = nullptr;
      return;
    }
  }
  chain_ = nullptr;
  // Each freed block releases its successor. In a chain A, B, C with a handle on B, A is freed, B
  // becomes the head of its own chain and C stays linked behind it.
  for (;;) {
    exception_data* next = loadNext(b);
    destroyBlock(b);
    if (next == nullptr || !unlinkPred(next)) return;  // a held block now heads its own chain
    b = next;
  }
}

// ---------------- adding ----------------

void exception::append_message(const char* file, int line, int number, const char* text) noexcept {
  // Low status bits on the tail record an earlier failure; further messages are then dropped.
  if (chain_ == nullptr || tail_ == nullptr || (tail_->status & 3) != 0) return;
  clearFlags(chain_, PROCESSED);
  unsigned long length = text != nullptr ? std::strlen(text) : 0;
  // Rounds the size up to a multiple of 8: a sum of 45 bytes becomes 48.
  unsigned long size = (sizeof(exception_node) + length + 1 + 7) & ~7UL;
  exception_node* n = static_cast<exception_node*>(chain_->alloc->allocateNoThrow(size));
  if (n == nullptr) {
    tail_->status = 3;
    return;
  }
  // Another handle on the same block may have appended after this tail, so the new node is
  // inserted in between and what follows is kept.
  n->next = tail_->next;
  // Stored as a pointer and not owned, so the file name must outlive the block.
  n->file = file;
  n->line = line;
  n->error_no = number;
  n->status = 0;
  n->owns_file = 0;
  n->has_message = 1;
  n->plain_text = nullptr;
  n->message.init(text, length);
  tail_->next = n;
  tail_ = n;
}

// Links the other exception's block behind the end of this chain without adding a reference: the
// predecessor link alone keeps it alive once its own handles are gone. Passing itself, an
// exception without a block, or one sharing the same block changes nothing.
void exception::append_exp(const exception& other) noexcept {
  if (&other == this) return;
  if (!other.unregister_()) {
    mion_extern::import::get_unhandled_callback().unhandled_exception(other);
    other.link_ = NOT_REGISTERED;
  }
  exception_data* o = other.chain_;
  if (chain_ == nullptr || o == nullptr || chain_ == o) return;
  if (!lockChain(o)) return;  // already part of another chain
  exception_data* last;
  for (;;) {
    // If another thread links a block first, the exchange fails and the walk starts over to find
    // the new end.
    last = chain_;
    for (exception_data* n = loadNext(last); n != nullptr; n = loadNext(last)) last = n;
    exception_data* expected = nullptr;
    if (std::atomic_ref<exception_data*>(last->next).compare_exchange_strong(expected, o, std::memory_order_acq_rel))
      break;
  }
  updatePred(o, last);
  clearFlags(chain_, PROCESSED);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void exception::define_argument(const char* name, const char* value, bool replace) noexcept {
  if (name == nullptr || chain_ == nullptr) return;
  clearFlags(chain_, PROCESSED);
  if (tail_ == nullptr || (tail_->status & 3) != 0 || !tail_->has_message) return;
  // Arguments go to the handle's tail message. A failure sets a status bit that makes later
  // arguments and messages through this tail be skipped.
  if (!tail_->message.new_param(*chain_->alloc, name, value, replace)) tail_->status = 1;
}

exception& operator<<(exception& e, const error_message& m) noexcept {
  e.append_message(m.file, m.line, m.number, m.text);
  return e;
}

exception& operator<<(exception& e, const exception& other) noexcept {
  e.append_exp(other);
  return e;
}

// ---------------- queries ----------------

int exception::error_no() const noexcept { return chain_ != nullptr ? chain_->first.error_no : number_; }

int exception::line() const noexcept { return chain_ != nullptr ? chain_->first.line : line_; }

faultprot_cstring exception::file() const noexcept {
  if (chain_ != nullptr && chain_->first.file != nullptr) return faultprot_cstring(chain_->first.file);
  return faultprot_cstring(file_);
}

message_iterator exception::begin() const noexcept {
  if (chain_ == nullptr) return message_iterator();
  // Looking at the messages counts as handling the exception, so it will not be reported as
  // forgotten.
  setFlags(chain_, PROCESSED);
  return message_iterator(&chain_->first);
}

// Returns a handle of its own on the next block, or an empty exception at the end of the chain.
// Creating that handle clears the next block's processed bit.
exception exception::get_next() const noexcept {
  if (chain_ == nullptr) return exception();
  setFlags(chain_, PROCESSED);
  return exception(loadNext(chain_));
}

// Searches the chain from the front and returns the first match, looking just at the first message
// of each block and not at appended ones. The result is an empty string, not null, when nothing
// matches.
const char* exception::get_msgarg_by_name(const char* name) const noexcept {
  if (name == nullptr || *name == '\0') return "";
  for (exception_data* b = chain_; b != nullptr; b = loadNext(b)) {
    setFlags(b, PROCESSED);
    if (b->first.has_message) {
      const char* v = b->first.message.get_param_value_by_name(name);
      if (v != nullptr) return v;
    }
  }
  return "";
}

bool exception::is_processed() const noexcept { return chain_ != nullptr && (loadFlags(chain_) & PROCESSED) != 0; }

void exception::mark_processed() const noexcept {
  if (chain_ != nullptr) setFlags(chain_, PROCESSED);
}

void exception::clear_processed_() noexcept {
  if (chain_ != nullptr) clearFlags(chain_, PROCESSED);
}

void exception::dump() const noexcept {
  mion_extern::import::caught_exception(*this);
  mark_processed();
}

const char* exception::what() const noexcept {
  // Without a block there is no template, so the text is put together from the handle's own
  // fields.
  if (chain_ == nullptr) return fallbackText(number_, file_, line_);
  return chain_->first.template_text();
}

allocator& exception::default_allocator() noexcept {
  static allocator& a = impl::getMallocAllocator();
  return a;
}

// ---------------- raising ----------------

void exception::do_throw() { ::mion::do_throw(*this); }

void exception::register_on_thread() const noexcept {
  if (link_ != NOT_REGISTERED) return;
  mion_extern::MioCrashHandlers& h = mion_extern::import::get_unhandled_callback();
  const exception* r = h.get_registered_exception();
  // This handle is marked as unregistered, yet the list starts with it. Linking would make it
  // point at itself and walks of the list would not end.
  if (r == this) mion_extern::import::abort(__FILE__, __LINE__, "Infinite recursion on exc");
  link_ = r;
  h.register_exception(this);
  h.add_recent_exception(*this);
}

void exception::unregister_on_thread() const noexcept {
  if (!unregister_()) {
    mion_extern::import::get_unhandled_callback().unhandled_exception(*this);
    link_ = NOT_REGISTERED;
  }
}

// Removes this handle from the registered list, returning true if it was not in it to begin with.
// On false, link_ is left as it was and the caller must report the problem and reset it.
bool exception::unregister_() const noexcept {
  if (link_ == NOT_REGISTERED) return true;
  mion_extern::MioCrashHandlers& h = mion_extern::import::get_unhandled_callback();
  const exception* r = h.get_registered_exception();
  if (r == this) {
    // The head is held by the handler: it is cleared if nothing follows, otherwise the next handle
    // becomes the head.
    if (link_ == nullptr)
      h.unregister_exception(this);
    else
      h.register_exception(link_);
    link_ = NOT_REGISTERED;
    return true;
  }
  // Looks for the handle in front of this one. In a list E3, E2, E1, removing E2 makes E3 point at
  // E1.
  for (const exception* p = r; p != nullptr && p != NOT_REGISTERED; p = p->link_) {
    if (p->link_ == this) {
      p->link_ = link_;
      link_ = NOT_REGISTERED;
      return true;
    }
  }
  {
    logic_error problem(__FILE__, __LINE__, mio__ERR_MIO_NOT_REGISTERED());
    problem.register_on_thread();
  }  // ends unprocessed: reported as forgotten
  return false;
}

const exception* exception::get_first_registered() noexcept {
  const exception* r = mion_extern::import::get_unhandled_callback().get_registered_exception();
  return r == NOT_REGISTERED ? nullptr : r;
}

// Gives null both at the end of the list and for a handle that is not registered.
const exception* exception::get_next_registered() const noexcept { return link_ == NOT_REGISTERED ? nullptr : link_; }

namespace impl {

void throw_check_base::throw_returned() noexcept {
  mion_extern::import::abort(__FILE__, __LINE__, "Throwing an exception returned, aborting");
}

void throw_check_base::doThrow_(exception* e) {
  // Registered before raising, so that a copy made from it on the way takes over the registration.
  e->register_on_thread();
  e->do_throw();
}

}  // namespace impl
}  // namespace mion
