#pragma once

#include "BasisClient/Synchronization/Mutex.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Crypto {
namespace impl {

// A named mutex owned by an object whose destructor must not throw: the
// mutex's own destructor may, and its failure is swallowed here.
class OwnedMutex {
 public:
  OwnedMutex(char const* name, unsigned int component, mion::allocator& allocator)
      : m_Allocator(allocator), m_Mutex(nullptr) {
    void* memory = allocator.allocate(sizeof(Synchronization::Mutex));
    try {
      m_Mutex = new (memory) Synchronization::Mutex(name, mion::qesa_component(component));
    } catch (...) {
      allocator.deallocate(memory);
      throw;
    }
  }
  OwnedMutex(OwnedMutex const&) = delete;
  OwnedMutex& operator=(OwnedMutex const&) = delete;
  ~OwnedMutex() {
    try {
      m_Mutex->~Mutex();
    } catch (...) {
    }
    m_Allocator.deallocate(m_Mutex);
  }
  Synchronization::Mutex& get() { return *m_Mutex; }

 private:
  mion::allocator& m_Allocator;
  Synchronization::Mutex* m_Mutex;
};

}  // namespace impl
}  // namespace Crypto
