#pragma once
// What the client trace needs of the client runtime. The runtime lives in a
// higher layer and implements this interface; the trace never includes it.

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class TraceRuntime {
 public:
  // Case-insensitive option map handed to Tracer::setTraceOptions.
  class PropertyMap {
   public:
    virtual const char* get(const char* key, const char* fallback) const = 0;
    virtual void put(const char* key, const char* value) = 0;
    virtual void clear() = 0;
    // "1", "true" or "yes" (any case) are true; a missing key gives fallback.
    virtual bool get_bool(const char* key, bool fallback) const;
    virtual ~PropertyMap() = default;
  };

  virtual mion::allocator& global_allocator() = 0;
  // Guards every use of the secure user store inside the process.
  virtual void lockSecureStore() = 0;
  virtual void unlockSecureStore() = 0;
  // A reference, so that the runtime may hand out its own (non-const) string.
  virtual const mion::basic_string<char>& getOsUsername() = 0;
  virtual ~TraceRuntime() = default;
};

// Holds the runtime's secure-store lock for a scope.
class SecureStoreLockScope {
 public:
  explicit SecureStoreLockScope(TraceRuntime* runtime) : m_runtime(runtime) {
    if (m_runtime != nullptr) m_runtime->lockSecureStore();
  }
  ~SecureStoreLockScope() {
    if (m_runtime != nullptr) m_runtime->unlockSecureStore();
  }
  SecureStoreLockScope(const SecureStoreLockScope&) = delete;
  SecureStoreLockScope& operator=(const SecureStoreLockScope&) = delete;

 private:
  TraceRuntime* m_runtime;
};

}  // namespace VELQOR
