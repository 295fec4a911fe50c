/*
 * Turns the public allocation calls into a few virtual slots, and supplies fallback slots plus an
 * implementation over malloc and posix_memalign. The throwing calls run a no-throw slot and hand a
 * null result to throwBadAlloc, where the concrete allocator adds its details before bad_alloc is
 * raised. The static accessors lead to one heap allocator in static storage that is never
 * destroyed. Block allocators made from it live in memory of their parent and go back to it with
 * their last reference.
 */
#include "mio/base/impl/allocator.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "mio/base/impl/exception_classes.hpp"
#include "mio/base/impl/host_hooks.hpp"
#include "mio/base/impl/message_argument.hpp"

namespace mion {

namespace {
// malloc(0) may return null, which the callers would take for a failure, so an empty request asks
// for one byte.
inline unsigned long atLeastOne(unsigned long size) { return size == 0 ? 1 : size; }
}  // namespace

// ---------------- allocator_base ----------------

void allocator_base::dumpStatistics(basic_ostream<char, char_traits<char>>&, const char*) const {}

const char* allocator_base::getName() const { return "<unnamed>"; }

// ---------------- front end ----------------

void* allocator::allocate(unsigned long size) { return allocate(size, nullptr); }

void* allocator::allocate(unsigned long size, const void* hint) {
  void* p = allocateNoThrowImpl(atLeastOne(size), hint);
  // The error reports the size the caller asked for, not the adjusted one.
  if (p == nullptr) throwBadAlloc(size, 1, __FILE__, __LINE__, hint);
  return p;
}

void* allocator::allocateNoThrow(unsigned long size) noexcept { return allocateNoThrowImpl(atLeastOne(size), nullptr); }

void* allocator::allocateNoThrow(unsigned long size, const void* hint) noexcept {
  return allocateNoThrowImpl(atLeastOne(size), hint);
}

void* allocator::allocateAligned(unsigned long size, unsigned long alignment) {
  return allocateAligned(size, alignment, nullptr);
}

void* allocator::allocateAligned(unsigned long size, unsigned long alignment, const void* hint) {
  // Asks for at least one alignment unit: size 0 with alignment 64 requests 64 bytes, while size
  // 100 stays 100 and is not rounded up to 128.
  void* p = allocateAlignedNoThrowImpl(size > alignment ? size : alignment, alignment, hint);
  if (p == nullptr) throwBadAlloc(size, alignment, __FILE__, __LINE__, hint);
  return p;
}

void* allocator::allocateAlignedNoThrow(unsigned long size, unsigned long alignment) noexcept {
  return allocateAlignedNoThrow(size, alignment, nullptr);
}

void* allocator::allocateAlignedNoThrow(unsigned long size, unsigned long alignment, const void* hint) noexcept {
  return allocateAlignedNoThrowImpl(size > alignment ? size : alignment, alignment, hint);
}

void* allocator::allocateViaReservations(unsigned long size, const void* hint) {
  // The base slot returns null, so this throws unless a subclass overrides it.
  void* p = allocateViaReservationsNoThrow(size, hint);
  if (p == nullptr) throwBadAlloc(size, 1, __FILE__, __LINE__, hint);
  return p;
}

void* allocator::allocateAlignedViaReservations(unsigned long size, unsigned long alignment, const void* hint) {
  void* p = allocateAlignedViaReservationsNoThrow(size, alignment, hint);
  if (p == nullptr) throwBadAlloc(size, alignment, __FILE__, __LINE__, hint);
  return p;
}

void allocator::deallocate(void* p) noexcept { deallocateImpl(p, nullptr); }

void allocator::deallocate(void* p, const void* hint) noexcept { deallocateImpl(p, hint); }

void* allocator::realloc(void* p, unsigned long size) noexcept { return reallocImpl(p, size, nullptr); }

void* allocator::reallocThrow(void* p, unsigned long size) {
  void* q = reallocImpl(p, size, nullptr);
  // Null is the normal answer for size 0, where the block was freed; only with a non-zero size
  // does it mean failure.
  if (q == nullptr && size != 0) throwBadAlloc(size, 1, __FILE__, __LINE__, nullptr);
  return q;
}

allocator* allocator::getNonTempParentAllocator() noexcept {
  // Walks up the parents and ends with null if each allocator on the way is temporary.
  allocator* a = this;
  while (a != nullptr && a->isTempAllocator()) a = a->getParentAllocator();
  return a;
}

// ---------------- fault injection ----------------

void allocator::setMalfunctionStartCounter(unsigned int n) noexcept {
  // Zero turns injection off; n lets n - 1 checks pass and fails those after them. With 3, the
  // checks move the counter 3 to 2 and 2 to 1, and the third one fails.
  malfunctionStartCounter_.store(n);
  malfunctioned_.store(0);
}

bool allocator::hasMalfunctioned() const noexcept { return malfunctioned_.load() != 0; }

bool allocator::reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter() noexcept {
  for (;;) {
    std::uint32_t c = malfunctionStartCounter_.load();
    if (c == 0) return false;
    // The counter stays at 1, so failures go on until setMalfunctionStartCounter is called again.
    if (c == 1) {
      std::uint32_t expected = 0;
      malfunctioned_.compare_exchange_strong(expected, 1);
      errno = ENOMEM;
      return true;
    }
    // The exchange can fail because another thread counted down first, or spuriously; the loop
    // then reloads, so each passing check takes exactly one step.
    if (malfunctionStartCounter_.compare_exchange_weak(c, c - 1)) return false;
  }
}

void allocator::throwBadAllocProvokedByMalFunction(unsigned long size, unsigned long alignment, int line,
                                                   const void* hint) {
  throwBadAlloc(size, alignment, __FILE__, line, hint);
  mion_extern::import::abort(__FILE__, __LINE__, "Throwing an exception returned, aborting");  // an override returned
}

// ---------------- default slots ----------------

refcounted_handle<allocator> allocator::createSubAllocator(const char*, const qesa_component&) {
  // The fallback hands out this same allocator, so memory taken from the "sub" allocator comes
  // from here and is not tracked apart.
  return refcounted_handle<allocator>(*this);
}

refcounted_handle<allocator> allocator::createNUMASubAllocator(const char*, int, const qesa_component&) {
  return refcounted_handle<allocator>(*this);
}

long allocator::getRefCount() const { return 1; }

refcounted_handle<allocator> allocator::createCompositeAllocator(const char*, allocator&) {
  return refcounted_handle<allocator>(*this);
}

allocator& allocator::smallSizeAllocator() { return *this; }

refcounted_handle<allocator> allocator::createBlockAllocator(const char*, unsigned long, const qesa_component&) {
  // Block and exec allocators have no fallback to *this: an allocator that does not override these
  // two factories raises bad_alloc.
  tThrow(bad_alloc(__FILE__, __LINE__, true));
}

refcounted_handle<allocator> allocator::createExecAllocator(const char*, const qesa_component&) {
  tThrow(bad_alloc(__FILE__, __LINE__, true));
}

refcounted_handle<allocator> allocator::createTempAllocator(const char* name, bool, bool) {
  // Goes through the virtual slot, so a subclass that overrides only createSubAllocator changes
  // its temporary allocators too; both flags are ignored.
  return createSubAllocator(name, qesa_component());
}

allocator* allocator::getParentAllocator() const { return nullptr; }
allocator* allocator::getSecondParentAllocator() const { return nullptr; }
// Zero means the size is unknown, which makes reallocImpl refuse to resize an existing block and
// leave it untouched.
unsigned long allocator::getBlockSize(void*) const { return 0; }
bool allocator::isBlockAllocator() const { return false; }
bool allocator::isCompositeAllocator() const { return false; }
void allocator::assertEmpty(bool) {}
void allocator::checkIntegrity() const {}
unsigned long allocator::getAlignmentSize() const { return 8; }
bool allocator::isTempAllocator() const { return false; }
bool allocator::mayProvokeMalfunctionsInAllocationInterface() const { return true; }
unsigned long allocator::takeOwnershipOfAllocatedBlock(const void*) { return 0; }
void allocator::notifyOOM(unsigned long, bool) const noexcept {}

void* allocator::allocateViaReservationsNoThrow(unsigned long size, const void*) noexcept {
  // Called before errno is set, so nothing an override does can replace the ENOMEM the caller
  // sees.
  notifyOOM(size, false);
  errno = ENOMEM;
  return nullptr;
}

void* allocator::allocateAlignedViaReservationsNoThrow(unsigned long size, unsigned long, const void*) noexcept {
  notifyOOM(size, false);
  errno = ENOMEM;
  return nullptr;
}

void allocator::throwBadAlloc(unsigned long size, unsigned long alignment, const char* file, int line, const void*) {
  bad_alloc e(file, line);
  // Virtual call into the concrete allocator, which appends its own fields before the exception
  // leaves.
  addBadAllocInfo(e, size, alignment);
  tThrow(e);
}

void* allocator::reallocImpl(void* p, unsigned long size, const void* hint) noexcept {
  // Follows the order of the special cases: size 0 frees, a null block allocates, and only then is
  // the old block size needed.
  if (size == 0) {
    deallocateImpl(p, hint);
    return nullptr;
  }
  if (p == nullptr) return allocateNoThrowImpl(size, hint);
  unsigned long b = getBlockSize(p);
  if (b == 0) return nullptr;  // no block sizes kept: cannot resize
  // Keeps a block that is large enough and more than half used: with b = 64, size 33 stays because
  // 32 < 33, but size 32 moves to a smaller block. Blocks below 17 bytes are never shrunk.
  if (b >= size && (b < 17 || b / 2 < size)) return p;
  void* q = allocateNoThrowImpl(size, hint);
  // The old block has not been touched yet, so on failure it stays valid and still belongs to the
  // caller.
  if (q == nullptr) return nullptr;
  // Copies the smaller of the two sizes: growing 16 to 40 copies 16 bytes, shrinking 64 to 20
  // copies 20.
  std::memcpy(q, p, b < size ? b : size);
  deallocateImpl(p, hint);
  return q;
}

// ---------------- accessors ----------------

namespace impl {

allocator& getMallocAllocator() noexcept {
  // Raw bytes with placement new, so no destructor is registered for exit. The null parent later
  // tells release() that there is no memory to give back.
  alignas(mion_extern::MioMallocAllocator) static unsigned char storage[sizeof(mion_extern::MioMallocAllocator)];
  // Never destroyed: memory may be returned to it from any exit-time destructor.
  static allocator* instance = new (storage) mion_extern::MioMallocAllocator("MioMallocAllocator", nullptr, 0);
  return *instance;
}

void throwBadAllocation(unsigned long count) {
  bad_alloc e(__FILE__, __LINE__);
  e << msgarg_text("", "trying to allocate ") << message_argument<unsigned long long>("items: ", count);
  tThrow(e);
}

}  // namespace impl

allocator& allocator::global_allocator() noexcept {
  static allocator& a = impl::getMallocAllocator();
  return a;
}

allocator& allocator::internal_global_allocator() noexcept { return global_allocator(); }

allocator& allocator::composite_allocator() noexcept {
  static allocator& a = impl::getMallocAllocator();
  return a;
}

allocator& allocator::allocate_only_allocator() noexcept {
  static allocator& a = impl::getMallocAllocator();
  return a;
}

// Despite its name this yields the working malloc allocator, so allocations from it can succeed.
allocator& allocator::null_allocator() noexcept {
  static allocator& a = impl::getMallocAllocator();
  return a;
}

namespace {
// The host import would choose the adaptor allocator; there is none.
allocator* chooseAdaptorAllocator() noexcept { return &allocator::internal_global_allocator(); }
allocator* adaptorAllocator = chooseAdaptorAllocator();
}  // namespace

allocator& allocator::adaptor_allocator() noexcept {
  // A static initializer in another source file may call this before adaptorAllocator is set; the
  // pointer is still null then, and the choice is made on the spot.
  return adaptorAllocator != nullptr ? *adaptorAllocator : *chooseAdaptorAllocator();
}

allocator& get_emergency_allocator() noexcept {
  static allocator& a = impl::getMallocAllocator();
  return a;
}

void new_handler() { tThrow(bad_alloc(__FILE__, __LINE__, false)); }

void unexpected_handler() { mion_extern::import::abort(__FILE__, __LINE__, "unexpected exception type thrown"); }

}  // namespace mion

namespace mion_extern {

MioMallocAllocator::MioMallocAllocator(const char* name, mion::allocator* parent, unsigned long alignment) noexcept
    : name_(name), parent_(parent), refCount_(1), alignment_(alignment) {}

void MioMallocAllocator::release() {
  // fetch_sub returns the old value, so only the caller that takes the count from 1 to 0 goes on;
  // acq_rel lets it see what the other owners wrote before they let go.
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (parent_ == nullptr) return;  // the process-wide instance lives on
  // Read before the destructor runs, because the member may not be used afterwards.
  mion::allocator* parent = parent_;
  this->~MioMallocAllocator();
  parent->deallocate(this);
}

void MioMallocAllocator::addReference() { refCount_.fetch_add(1, std::memory_order_relaxed); }

const mion::allocator_statistics& MioMallocAllocator::getStatistics() const {
  std::abort();  // this allocator keeps no statistics
}

const char* MioMallocAllocator::getName() const { return name_; }

mion::refcounted_handle<mion::allocator> MioMallocAllocator::createBlockAllocator(const char* name,
                                                                                  unsigned long blockSize,
                                                                                  const mion::qesa_component&) {
  if (blockSize == 0) blockSize = 4096;
  // A power of two also becomes the alignment of each allocation: 4096 & 4095 is 0, giving 4096.
  // For 48, 48 & 47 is 32, so the alignment is 0 and plain malloc serves. The block size itself is
  // not kept.
  unsigned long alignment = (blockSize & (blockSize - 1)) == 0 ? blockSize : 0;
  // The child lives in memory of this allocator and records it as parent, but its constructor
  // takes no reference on it, so the parent has to outlive the child.
  void* mem = allocate(sizeof(MioMallocAllocator));
  return mion::refcounted_handle<mion::allocator>(new (mem) MioMallocAllocator(name, this, alignment));
}

mion::allocator* MioMallocAllocator::getParentAllocator() const { return parent_; }

unsigned long MioMallocAllocator::getAlignmentSize() const { return alignment_; }

void* MioMallocAllocator::allocateNoThrowImpl(unsigned long size, const void*) noexcept {
  if (alignment_ == 0) return std::malloc(size);
  return allocateAlignedNoThrowImpl(size, alignment_, nullptr);
}

void* MioMallocAllocator::allocateAlignedNoThrowImpl(unsigned long size, unsigned long alignment,
                                                     const void*) noexcept {
  void* p = nullptr;
  // Zero passes this test and is raised to pointer alignment by the next line.
  if ((alignment & (alignment - 1)) != 0) return nullptr;    // posix_memalign refuses these
  if (alignment < sizeof(void*)) alignment = sizeof(void*);  // and needs at least a pointer's alignment
  if (posix_memalign(&p, alignment, size) != 0) return nullptr;
  return p;
}

void MioMallocAllocator::deallocateImpl(void* p, const void*) noexcept { std::free(p); }

void MioMallocAllocator::addBadAllocInfo(mion::exception& e, unsigned long size, unsigned long alignment) {
  e << mion::message_argument<unsigned long long>("size", size) << mion::msgarg_text("name", getName())
    << mion::msgarg_text("type", "MioMallocAllocator");
  // The unaligned calls pass 1, so the field appears only where an alignment was really requested.
  if (alignment != 1) e << mion::message_argument<unsigned long long>("alignment", alignment);
}

}  // namespace mion_extern
