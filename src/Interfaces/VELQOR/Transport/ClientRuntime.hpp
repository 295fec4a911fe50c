#pragma once
// The one runtime of the process: built on first demand under a run-once guard
// in static storage, never freed; VELQOR_DetachDynamicLibrary destroys it in
// place so that a later GetClientRuntime builds it anew. A forked child counts
// up the fork count and closes the inherited trace file; at process exit the
// global tracer is flushed and its file closed.

#include <cstdint>
#include <cstdio>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Transport/ClientFactory.hpp"
#include "Interfaces/VELQOR/Transport/Runtime.hpp"
#include "Interfaces/VELQOR/Transport/VELQOR_ClientRuntime.hpp"

namespace VELQOR {

class ClientRuntime : public Runtime {
 public:
  ClientRuntime();
  ~ClientRuntime() override;
  ClientRuntime(const ClientRuntime&) = delete;
  ClientRuntime& operator=(const ClientRuntime&) = delete;

  [[nodiscard]] mion::allocator& global_allocator() override;
  bool request(const mion::shared_ptr<ClientCommunication>& communication, void* data, unsigned long length,
               unsigned int timeout, long long& sendTime, bool compress, Error& error) override;
  bool receive(const mion::shared_ptr<ClientCommunication>& communication, void** data, unsigned long& length,
               mion::allocator& allocator, unsigned int timeout, long long& receiveTime, Error& error) override;
  bool authenticate(const mion::shared_ptr<ClientCommunication>& communication, const LogonArguments& arguments,
                    void** reply, mion::basic_string<char>& application, mion::basic_string<char>& applicationUser,
                    mion::allocator& allocator, Tracer* tracer, Error& error) override;
  void setConnectOptions(const mion::shared_ptr<ClientCommunication>& communication, const char* applicationUser,
                         Communication::Protocol::ConnectOptionsPart& part) override;
  void lockSecureStore() override { m_secureStoreMutex.lock(); }
  void unlockSecureStore() override { m_secureStoreMutex.unlock(); }
  [[nodiscard]] std::int64_t getCurrentThreadID() override;
  [[nodiscard]] GlobalTraceManager* getTraceManager() override { return &m_traceManager; }
  [[nodiscard]] Tracer* getTracer() override { return &m_tracer; }
  [[nodiscard]] bool existsExternalTracewriter() const override;
  void setExternalTracewriter(void (*writer)(const char*, unsigned long)) override;
  void callExternalTracewriter(const char* text, unsigned long length) override;
  [[nodiscard]] mion::basic_string<char> getModuleFileName() const override;
  mion::basic_string<char>& getOsUsername() override;
  [[nodiscard]] const char* getVirtualHostName() const override { return m_virtualHostName.c_str(); }
  [[nodiscard]] std::int32_t getForkCount() override;
  [[nodiscard]] Factory& getFactory() override { return m_factory; }

  // The decimal process id, "@" and the host name in CESU-8 ("invalid hostname"
  // when it cannot be converted).
  virtual void getClientId(const char* host, unsigned long length, VELQOR_StringEncodingType::Encoding encoding,
                           mion::basic_string<char>& id);

  // The first error of the chain: its number and expanded text; 99999 without one.
  static void setRuntimeError(Error& error, const mion::exception& e) noexcept;

 private:
  Synchronization::SystemMutex m_secureStoreMutex;
  GlobalTraceManager m_traceManager;
  Tracer m_tracer;
  mion::basic_string<char> m_virtualHostName;
  mion::basic_string<char> m_osUserName;
  ClientFactory m_factory;
};

// Reads "Hostname=" lines; see the definition for the cases that leave host unchanged.
void readHostname(FILE* file, mion::basic_string<char>& host);

extern std::int32_t GlobalProcessStamp;

}  // namespace VELQOR
