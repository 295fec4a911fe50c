// The abstract, reference-counted allocator every owning object is given,
// and its one implementation over the system heap.
#pragma once

#include <atomic>
#include <cstdint>

#include "mio/base/impl/refcounted.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace mion {

class exception;
class allocator;

// Identifies the owning component for statistics; only passed on.
class qesa_component {
 public:
  // Id 0 stands for no particular component; the default createTempAllocator passes it on.
  constexpr qesa_component() noexcept : id_(0) {}
  constexpr explicit qesa_component(unsigned int id) noexcept : id_(id) {}
  constexpr unsigned int id() const noexcept { return id_; }

 private:
  unsigned int id_;
};

// Opaque statistics record; no allocator of this library keeps statistics.
struct allocator_statistics;

// Adds naming and statistics output to the counted base. The defaults write nothing and return a
// fixed name, and the protected destructor keeps outside code from deleting through this type.
class allocator_base : public refcounted {
 public:
  virtual void dumpStatistics(basic_ostream<char, char_traits<char>>& os, const char* prefix) const;
  virtual const char* getName() const;

 protected:
  allocator_base() = default;
  ~allocator_base() override = default;
};

// The non-virtual front end adjusts requests and turns null into exceptions, while the virtual
// slots do the work. A subclass must supply the pure slots for counting, statistics, plain and
// aligned allocation, freeing and error details; the others have fallbacks. Customize the slots,
// since the front-end calls are not virtual and cannot be overridden.
class allocator : public allocator_base {
 public:
  // --- front end; size 0 always becomes 1 ---
  void* allocate(unsigned long size);
  // Never returns null: failure leaves as an exception. The hint is only handed on to the slots.
  void* allocate(unsigned long size, const void* hint);
  void* allocateNoThrow(unsigned long size) noexcept;
  void* allocateNoThrow(unsigned long size, const void* hint) noexcept;
  // With MioMallocAllocator the alignment must be zero or a power of two; other values end in
  // bad_alloc here and in null from the no-throw form.
  void* allocateAligned(unsigned long size, unsigned long alignment);
  void* allocateAligned(unsigned long size, unsigned long alignment, const void* hint);
  void* allocateAlignedNoThrow(unsigned long size, unsigned long alignment) noexcept;
  void* allocateAlignedNoThrow(unsigned long size, unsigned long alignment, const void* hint) noexcept;
  void* allocateViaReservations(unsigned long size, const void* hint);
  void* allocateAlignedViaReservations(unsigned long size, unsigned long alignment, const void* hint);
  // The block must come from this same allocator, as the slot gets nothing but the address and a
  // hint.
  void deallocate(void* p) noexcept;
  void deallocate(void* p, const void* hint) noexcept;
  // With the default slot, null for a non-zero size means that p is still valid and still owned by
  // the caller; size 0 frees p and also returns null.
  void* realloc(void* p, unsigned long size) noexcept;
  void* reallocThrow(void* p, unsigned long size);
  // Can return null, and adds no reference to the allocator it returns.
  allocator* getNonTempParentAllocator() noexcept;

  // Fault injection.
  void setMalfunctionStartCounter(unsigned int n) noexcept;
  bool hasMalfunctioned() const noexcept;
  // True means the asking allocation has to fail; errno is then already ENOMEM.
  bool reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter() noexcept;
  [[noreturn]] void throwBadAllocProvokedByMalFunction(unsigned long size, unsigned long alignment, int line,
                                                       const void* hint);

  // --- process-wide accessors; all answer the one malloc allocator ---
  static allocator& global_allocator() noexcept;
  static allocator& internal_global_allocator() noexcept;
  static allocator& composite_allocator() noexcept;
  static allocator& allocate_only_allocator() noexcept;
  static allocator& null_allocator() noexcept;
  static allocator& adaptor_allocator() noexcept;

  // --- implementation slots ---
  void release() override = 0;
  void addReference() override = 0;
  virtual refcounted_handle<allocator> createSubAllocator(const char* name, const qesa_component& component);
  virtual refcounted_handle<allocator> createNUMASubAllocator(const char* name, int node,
                                                              const qesa_component& component);
  virtual const allocator_statistics& getStatistics() const = 0;
  virtual long getRefCount() const;
  virtual refcounted_handle<allocator> createCompositeAllocator(const char* name, allocator& second);
  virtual allocator& smallSizeAllocator();
  virtual refcounted_handle<allocator> createBlockAllocator(const char* name, unsigned long blockSize,
                                                            const qesa_component& component);
  virtual refcounted_handle<allocator> createExecAllocator(const char* name, const qesa_component& component);
  virtual refcounted_handle<allocator> createTempAllocator(const char* name, bool, bool);
  virtual allocator* getParentAllocator() const;
  virtual allocator* getSecondParentAllocator() const;
  // Override this to let the default reallocImpl resize. The answer must be the usable bytes at p,
  // because up to that many are kept in place or copied.
  virtual unsigned long getBlockSize(void* p) const;
  virtual bool isBlockAllocator() const;
  virtual bool isCompositeAllocator() const;
  virtual void assertEmpty(bool);
  virtual void checkIntegrity() const;
  virtual unsigned long getAlignmentSize() const;
  // Reports failure by returning null; an exception would end the process because of noexcept. The
  // front end and reallocImpl pass a size of at least 1.
  virtual void* allocateNoThrowImpl(unsigned long size, const void* hint) noexcept = 0;
  virtual void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long alignment, const void* hint) noexcept = 0;
  virtual void deallocateImpl(void* p, const void* hint) noexcept = 0;
  // Runs between building and raising the exception, so an override should only append to e and
  // return.
  virtual void addBadAllocInfo(exception& e, unsigned long size, unsigned long alignment) = 0;
  // An override must not return, as allocate() and its siblings rely on it to keep a null pointer
  // from reaching their callers.
  [[noreturn]] virtual void throwBadAlloc(unsigned long size, unsigned long alignment, const char* file, int line,
                                          const void* hint);
  // Works only through the other slots, so a subclass can replace it with a native resize,
  // provided size 0 still frees and a failure leaves p intact.
  virtual void* reallocImpl(void* p, unsigned long size, const void* hint) noexcept;
  virtual bool isTempAllocator() const;
  virtual bool mayProvokeMalfunctionsInAllocationInterface() const;
  virtual unsigned long takeOwnershipOfAllocatedBlock(const void*);
  virtual void* allocateViaReservationsNoThrow(unsigned long size, const void* hint) noexcept;
  virtual void* allocateAlignedViaReservationsNoThrow(unsigned long size, unsigned long alignment,
                                                      const void* hint) noexcept;
  virtual void notifyOOM(unsigned long size, bool) const noexcept;

 protected:
  // Both zero: injection is off and no failure has been recorded.
  allocator() noexcept : malfunctionStartCounter_(0), malfunctioned_(0) {}
  // Allocators end only through release().
  ~allocator() override = default;

 private:
  // 0 is off, 1 fails each check, and a higher value drops by one per check until it reaches 1.
  std::atomic<std::uint32_t> malfunctionStartCounter_;
  // Set by the first injected failure and kept until the start counter is set again.
  std::atomic<std::uint32_t> malfunctioned_;
};

// Allocator of the buffers of the message-argument stream.
allocator& get_emergency_allocator() noexcept;

// Throws instead of freeing memory, so an operator new that calls it as its handler stops
// retrying.
[[noreturn]] void new_handler();
[[noreturn]] void unexpected_handler();

namespace impl {
// The one process-wide malloc allocator (made on first use, never freed).
allocator& getMallocAllocator() noexcept;
// Raises bad_alloc for a size computation that cannot be met (count overflow).
[[noreturn]] void throwBadAllocation(unsigned long count);
}  // namespace impl

}  // namespace mion

namespace mion_extern {

// Comes in two forms: the process-wide instance in static storage, with a null parent and never
// freed, and block allocators that lie in memory of their parent and end with their last
// reference. It keeps no block sizes, so realloc of an existing block to a non-zero size returns
// null.
class MioMallocAllocator : public mion::allocator {
 public:
  // name is not copied; parent holds this object's own memory (null: static storage).
  MioMallocAllocator(const char* name, mion::allocator* parent, unsigned long alignment) noexcept;

  void release() override;
  void addReference() override;
  // Aborts the process, so code that handles allocators in general must not call it on this one.
  const mion::allocator_statistics& getStatistics() const override;
  const char* getName() const override;
  mion::refcounted_handle<mion::allocator> createBlockAllocator(const char* name, unsigned long blockSize,
                                                                const mion::qesa_component& component) override;
  mion::allocator* getParentAllocator() const override;
  // Zero means no alignment beyond that of malloc.
  unsigned long getAlignmentSize() const override;
  void* allocateNoThrowImpl(unsigned long size, const void* hint) noexcept override;
  void* allocateAlignedNoThrowImpl(unsigned long size, unsigned long alignment, const void* hint) noexcept override;
  void deallocateImpl(void* p, const void* hint) noexcept override;
  void addBadAllocInfo(mion::exception& e, unsigned long size, unsigned long alignment) override;

  // Reference count, for diagnostics and tests.
  long currentReferences() const noexcept { return refCount_.load(std::memory_order_relaxed); }

  ~MioMallocAllocator() override = default;

 private:
  const char* name_;
  mion::allocator* parent_;
  // Starts at 1 for the creator; reaching 0 frees the object only if it has a parent.
  std::atomic<std::int64_t> refCount_;
  // Zero or a power of two; with another value each plain allocation would return null.
  unsigned long alignment_;
};

}  // namespace mion_extern
