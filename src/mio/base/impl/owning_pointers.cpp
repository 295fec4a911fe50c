// Placement allocation into the owning pointers.
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/shared_ptr.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/smartptr_handle.hpp"

void* operator new(std::size_t size, const mion::smartptr_mem_ref& ref, mion::allocator& alloc) {
  ref.release(ref.target);  // the old object ends before new memory is requested
  auto* h = static_cast<mion::impl::smart_ptr_header*>(alloc.allocate(sizeof(mion::impl::smart_ptr_header) + size));
  new (&h->count) std::atomic<std::int64_t>(1);
  h->alloc = &alloc;
  void* object = h + 1;
  ref.store(ref.target, object);
  return object;
}

void operator delete(void* object, const mion::smartptr_mem_ref& ref, mion::allocator& alloc) noexcept {
  ref.store(ref.target, nullptr);
  alloc.deallocate(static_cast<mion::impl::smart_ptr_header*>(object) - 1);
}

void* operator new(std::size_t, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long n) {
  ref.release(ref.target);
  void* object = alloc.allocate(n);
  ref.store(ref.target, object);
  return object;
}

void operator delete(void* object, const mion::handle_mem_ref& ref, mion::allocator& alloc, unsigned long) noexcept {
  ref.store(ref.target, nullptr);
  alloc.deallocate(object);
}

void* operator new(std::size_t, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long n) {
  ref.release(ref.target);
  void* object = alloc.allocate(n);
  ref.store(ref.target, object, &alloc);
  return object;
}

void operator delete(void* object, const mion::auto_ptr_mem_ref& ref, mion::allocator& alloc, unsigned long) noexcept {
  ref.store(ref.target, nullptr, &alloc);
  alloc.deallocate(object);
}

void* operator new(std::size_t size, const mion::sharedptr_mem_ref& ref, mion::allocator& alloc) {
  void* object = alloc.allocate(size);  // target unchanged when this fails
  if (!ref.setup(ref.target, object, alloc)) {
    alloc.deallocate(object);
    alloc.throwBadAlloc(mion::impl::SHARED_BLOCK_SIZE, 1, __FILE__, __LINE__, nullptr);
  }
  return object;
}

void operator delete(void* object, const mion::sharedptr_mem_ref& ref, mion::allocator&) noexcept {
  ref.undo(ref.target, object);
}
