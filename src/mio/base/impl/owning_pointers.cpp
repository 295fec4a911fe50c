// Placement allocation into the owning pointers. Every record has a raising
// form, a std::nothrow_t form (null in place of mion::bad_alloc) and a form
// that passes a hint to the allocator; the smart_ptr record also has a form
// with an explicit object size.
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/shared_ptr.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

namespace {

// Says how a lack of memory is reported: by an exception, or by a null result for the nothrow
// forms.
enum class OnFailure { Raise, Null };

// The one place where the failure mode picks the allocator call. With Raise the callers get no
// null to handle, as the exception passes through them.
void* request(mion::allocator& alloc, unsigned long n, const void* hint, OnFailure failure) {
  return failure == OnFailure::Raise ? alloc.allocate(n, hint) : alloc.allocateNoThrow(n, hint);
}

// The room asked for an object of `size` bytes given an explicit `n`: never
// less than the type's own size, or its constructor would write past the block.
unsigned long roomFor(std::size_t size, unsigned long n) noexcept { return n < size ? size : n; }

void* intoSmartPtr(unsigned long size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, const void* hint,
                   OnFailure failure) {
  ref.release(ref.target);  // the old object ends before new memory is requested
  // The count and the allocator live in a header directly in front of the object, so an object of
  // 40 bytes asks for the header's size plus 40 in a single block.
  auto* h = static_cast<mion::impl::smart_ptr_header*>(
      request(alloc, sizeof(mion::impl::smart_ptr_header) + size, hint, failure));
  // Only the nothrow form gets here with null; the target is then left as release left it.
  if (h == nullptr) return nullptr;
  // The block is raw memory, so the atomic has to be constructed before use. It starts at 1 for
  // the target, which becomes the first owner.
  new (&h->count) std::atomic<std::int64_t>(1);
  h->alloc = &alloc;
  // One header past the start of the block; outOfSmartPtr steps back by the same amount, so the
  // two must change together.
  void* object = h + 1;
  // The target is set before the constructor runs, which is why a failing constructor needs
  // outOfSmartPtr to clear it again.
  ref.store(ref.target, object);
  return object;
}

void outOfSmartPtr(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, const void* hint) {
  // Cleared first, so that the target never points at memory already given back.
  ref.store(ref.target, nullptr);
  // The allocator knows the block by its header address, not by the object's.
  alloc.deallocate(static_cast<mion::impl::smart_ptr_header*>(object) - 1, hint);
}

void* intoHandle(const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n, const void* hint,
                 OnFailure failure) {
  // As with smart_ptr, the old object is gone even if the request or the constructor then fails.
  ref.release(ref.target);
  void* object = request(alloc, n, hint, failure);
  // Also runs with null after a failed nothrow request, leaving the target empty. In the raising
  // form the exception skips this line.
  ref.store(ref.target, object);
  return object;
}

void outOfHandle(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, const void* hint) {
  // There is no header here, so the object's address is also the block's.
  ref.store(ref.target, nullptr);
  alloc.deallocate(object, hint);
}

void* intoAutoPtr(const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n, const void* hint,
                  OnFailure failure) {
  ref.release(ref.target);
  void* object = request(alloc, n, hint, failure);
  // This pointer keeps no header, so the allocator's address is handed to the target along with
  // the object.
  ref.store(ref.target, object, &alloc);
  return object;
}

void outOfAutoPtr(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, const void* hint) {
  ref.store(ref.target, nullptr, &alloc);
  alloc.deallocate(object, hint);
}

// Works in the opposite order to the other owners: memory comes first, and the target is touched
// only through setup.
void* intoSharedPtr(unsigned long size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc, const void* hint,
                    OnFailure failure) {
  void* object = request(alloc, size, hint, failure);  // target unchanged when this fails
  if (object == nullptr) return nullptr;
  // A second step that can fail after the object's memory has been obtained. That memory must then
  // go back before the failure is reported, or it would be lost.
  if (!ref.setup(ref.target, object, alloc)) {
    alloc.deallocate(object, hint);
    if (failure == OnFailure::Null) return nullptr;
    // The error names the shared block's size, not the object's. This call must not return,
    // because the line after it would hand out memory that was just deallocated.
    alloc.throwBadAlloc(mion::impl::SHARED_BLOCK_SIZE, 1, __FILE__, __LINE__, nullptr);
  }
  return object;
}

}  // namespace

// smart_ptr

void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc) {
  return intoSmartPtr(size, ref, alloc, nullptr, OnFailure::Raise);
}
// Placement delete runs only when the constructor raises after the matching operator new. The
// language picks it by its extra parameters, so each pair must keep identical lists.
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc) noexcept {
  outOfSmartPtr(object, ref, alloc, nullptr);
}

// noexcept matters for more than documentation: it makes the new expression test the result for
// null and skip the constructor. An exception escaping from here would end the program.
void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc,
                   const std::nothrow_t&) noexcept {
  return intoSmartPtr(size, ref, alloc, nullptr, OnFailure::Null);
}
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc,
                     const std::nothrow_t&) noexcept {
  outOfSmartPtr(object, ref, alloc, nullptr);
}

void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, const void* hint) {
  return intoSmartPtr(size, ref, alloc, hint, OnFailure::Raise);
}
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc,
                     const void* hint) noexcept {
  // The hint given at allocation is passed back on deallocation as well.
  outOfSmartPtr(object, ref, alloc, hint);
}

void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, unsigned long n) {
  // The header is added on top of this size. For a type of 40 bytes, n of 10 still gives 40 and n
  // of 64 gives 64.
  return intoSmartPtr(roomFor(size, n), ref, alloc, nullptr, OnFailure::Raise);
}
// The size parameter is unnamed because giving the block back does not need it; it is there only
// to match the operator new.
void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc, unsigned long) noexcept {
  outOfSmartPtr(object, ref, alloc, nullptr);
}

// smartptr_handle and releasable_handle

void* operator new(std::size_t size, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n) {
  // All the handle forms take an explicit size, so the block may be larger than the type but not
  // smaller.
  return intoHandle(ref, alloc, roomFor(size, n), nullptr, OnFailure::Raise);
}
void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long) noexcept {
  outOfHandle(object, ref, alloc, nullptr);
}

void* operator new(std::size_t size, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const std::nothrow_t&) noexcept {
  // On failure the handle ends up null and the new expression yields null as well.
  return intoHandle(ref, alloc, roomFor(size, n), nullptr, OnFailure::Null);
}
void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long,
                     const std::nothrow_t&) noexcept {
  outOfHandle(object, ref, alloc, nullptr);
}

void* operator new(std::size_t size, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const void* hint) {
  return intoHandle(ref, alloc, roomFor(size, n), hint, OnFailure::Raise);
}
void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long,
                     const void* hint) noexcept {
  outOfHandle(object, ref, alloc, hint);
}

// auto_ptr

void* operator new(std::size_t size, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n) {
  return intoAutoPtr(ref, alloc, roomFor(size, n), nullptr, OnFailure::Raise);
}
void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long) noexcept {
  // A failed constructor leaves the target null but still paired with this allocator.
  outOfAutoPtr(object, ref, alloc, nullptr);
}

void* operator new(std::size_t size, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const std::nothrow_t&) noexcept {
  return intoAutoPtr(ref, alloc, roomFor(size, n), nullptr, OnFailure::Null);
}
void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long,
                     const std::nothrow_t&) noexcept {
  outOfAutoPtr(object, ref, alloc, nullptr);
}

void* operator new(std::size_t size, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n,
                   const void* hint) {
  return intoAutoPtr(ref, alloc, roomFor(size, n), hint, OnFailure::Raise);
}
void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long,
                     const void* hint) noexcept {
  outOfAutoPtr(object, ref, alloc, hint);
}

// shared_ptr

void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc) {
  return intoSharedPtr(size, ref, alloc, nullptr, OnFailure::Raise);
}
void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator&) noexcept {
  // By now setup has tied the object to the target, so the cleanup goes through undo instead of a
  // direct deallocation.
  ref.undo(ref.target, object);
}

void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc,
                   const std::nothrow_t&) noexcept {
  // Null can mean that either the object's memory or the setup step failed.
  return intoSharedPtr(size, ref, alloc, nullptr, OnFailure::Null);
}
void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator&,
                     const std::nothrow_t&) noexcept {
  ref.undo(ref.target, object);
}

void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc, const void* hint) {
  return intoSharedPtr(size, ref, alloc, hint, OnFailure::Raise);
}
// The hint is accepted for matching only; undo does not receive it.
void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator&, const void*) noexcept {
  ref.undo(ref.target, object);
}
