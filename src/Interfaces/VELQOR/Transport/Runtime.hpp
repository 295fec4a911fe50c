#pragma once
// The process-wide service locator every object reaches through its RuntimeItem.
// request and receive never raise a mion::exception: they report through Error.
// The environment list and profile join with the environments. The client
// trace reaches the runtime through TraceRuntime.

#include <cstdint>

#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/shared_ptr.hpp"

namespace mion {
class exception;
}

namespace Communication::Protocol {
class ConnectOptionsPart;
}

namespace VELQOR {

class ClientCommunication;
struct LogonArguments;
class Factory;
class Tracer;
class GlobalTraceManager;

class Runtime : public TraceRuntime {
 public:
  // What authenticate, request and receive fill instead of throwing.
  struct Error {
    Error() noexcept { message[0] = '\0'; }
    std::int32_t code = 0;
    // A terminated text; nothing past the terminator is read, so a fresh one
    // (made for every request) clears its first byte only.
    char message[2048];
  };

  // Text keys to text values; the connect properties implement it.
  class PropertyMap {
   public:
    virtual ~PropertyMap() = default;
    [[nodiscard]] virtual const char* getProperty(const char* key) const = 0;
    // "1", "true" and "yes" in any case are true, every other value false;
    // an absent key gives defaultValue.
    [[nodiscard]] bool get_bool(const char* key, bool defaultValue) const;
  };

  // The last secure-user-store lookup for a connect key, filled and cleared by
  // the connection under the secure-store lock. It keeps no password: that is
  // read from the store at each connect.
  class SecureStoreKeyCache {
   public:
    SecureStoreKeyCache();
    // False, and the cache empty, when an assignment failed.
    bool set(const char* path, const char* key, const char* environment, const char* database, const char* user,
             long long& time) noexcept;
    void clear() noexcept;

    mion::basic_string<char> path, key, environment, database, user;
    long long time = 0;
  };

  ~Runtime() override = default;

  [[nodiscard]] virtual int getConcurrencyModel() const { return 1; }
  [[nodiscard]] mion::allocator& global_allocator() override = 0;
  virtual bool request(const mion::shared_ptr<ClientCommunication>& communication, void* data, unsigned long length,
                       unsigned int timeout, long long& sendTime, bool compress, Error& error) = 0;
  virtual bool receive(const mion::shared_ptr<ClientCommunication>& communication, void** data, unsigned long& length,
                       mion::allocator& allocator, unsigned int timeout, long long& receiveTime, Error& error) = 0;
  // The logon on an opened communication (LogonHandshake.hpp); never raises.
  virtual bool authenticate(const mion::shared_ptr<ClientCommunication>& communication, const LogonArguments& arguments,
                            void** reply, mion::basic_string<char>& application,
                            mion::basic_string<char>& applicationUser, mion::allocator& allocator, Tracer* tracer,
                            Error& error) = 0;
  // The CONNECT request's options; nothing without a communication.
  virtual void setConnectOptions(const mion::shared_ptr<ClientCommunication>& communication,
                                 const char* applicationUser, Communication::Protocol::ConnectOptionsPart& part) = 0;
  void lockSecureStore() override = 0;
  void unlockSecureStore() override = 0;
  [[nodiscard]] virtual std::int64_t getCurrentThreadID() = 0;
  [[nodiscard]] virtual GlobalTraceManager* getTraceManager() = 0;
  [[nodiscard]] virtual Tracer* getTracer() = 0;
  [[nodiscard]] virtual bool existsExternalTracewriter() const = 0;
  virtual void setExternalTracewriter(void (*writer)(const char*, unsigned long)) = 0;
  virtual void callExternalTracewriter(const char* text, unsigned long length) = 0;
  [[nodiscard]] virtual mion::basic_string<char> getModuleFileName() const = 0;
  mion::basic_string<char>& getOsUsername() override = 0;
  [[nodiscard]] virtual const char* getVirtualHostName() const = 0;
  [[nodiscard]] virtual std::int32_t getForkCount() = 0;
  [[nodiscard]] virtual Factory& getFactory() = 0;

  SecureStoreKeyCache& getSecureStoreKeyCache() noexcept { return m_keyCache; }

 private:
  SecureStoreKeyCache m_keyCache;
};

}  // namespace VELQOR
