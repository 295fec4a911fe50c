/*
 * Holds the process-wide runtime and the hooks that follow the process through fork, exit and
 * library detach. GetClientRuntime builds the object through a run-once guard, and the destructor
 * resets that guard together with the instance pointer. Requests and replies pass through to the
 * communication object, whose mion exceptions become a false result and a filled Error. The
 * helpers below gather what identifies the client: user name, process id and host name.
 */
#include "Interfaces/VELQOR/Transport/ClientRuntime.hpp"

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/Thread.hpp"
#include "Interfaces/Foundation/Encoding/UnicodeHelpers.hpp"
#include "Interfaces/Foundation/Error/ClientErrorDefinitions.hpp"
#include "Interfaces/Foundation/Error/ExceptionText.hpp"
#include "Interfaces/Foundation/Trace/ClientlibAllocator.hpp"
#include "Interfaces/VELQOR/Transport/ClientCommunication.hpp"
#include "Interfaces/VELQOR/Transport/LargePacketStore.hpp"
#include "krn/thr/thrxx.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

// A child inherits the parent's value and adds one, while the parent's own stays as it was: a
// process at 0 has children at 1 and grandchildren at 2. A value noted before a fork therefore
// differs from this one in the child.
std::int32_t GlobalProcessStamp = 0;

namespace {

// Null until the first build has finished and again after the destructor; the fork handler, the
// exit hook and the detach function test it before use.
ClientRuntime* ClientRuntimeInstance = nullptr;
// The run-once guard's flag. The destructor must clear it along with the pointer, or the next
// GetClientRuntime would skip the build and return null.
bool ClientRuntimeInitialized = false;
// Raw bytes rather than a static object, so no destructor is registered for the runtime and it
// outlives the static objects torn down at exit.
alignas(ClientRuntime) unsigned char ClientRuntimeSpace[sizeof(ClientRuntime)];

// The child must not write into the parent's trace file.
void forkedChild() {
  // Counted before the test, so that a fork is noticed even when no runtime exists yet.
  ++GlobalProcessStamp;
  if (ClientRuntimeInstance != nullptr) {
    ClientRuntimeInstance->getTracer()->closeTraceWriter();
  }
}

// Flushes and closes the client trace at process exit; the runtime itself stays.
struct AutoCloseTrace {
  AutoCloseTrace() = default;
  AutoCloseTrace(const AutoCloseTrace&) = delete;
  AutoCloseTrace& operator=(const AutoCloseTrace&) = delete;
  ~AutoCloseTrace() {
    // After a detach the destructor has already reset both globals, and there is no tracer left to
    // flush.
    if (!ClientRuntimeInitialized || ClientRuntimeInstance == nullptr) {
      return;
    }
    Tracer* tracer = ClientRuntimeInstance->getTracer();
    tracer->flushTrace();
    tracer->closeTraceWriter();
  }
};

// Carries no data; it exists for its destructor, which runs with the other static objects at a
// normal exit but not after _exit.
AutoCloseTrace autoCloseTrace;

void ClientRuntimeInitialize(void*) {
  // The kernel thread layer lives in a shared library here: it must not tear
  // itself down at exit under the host application.
  static const bool threadLayerPrepared = (ThrSharedLibraryAware(), true);
  (void)threadLayerPrepared;
  // The pointer is set only once the constructor has returned: code that runs during construction
  // still sees null here, and a constructor that throws leaves it null.
  ClientRuntimeInstance = new (ClientRuntimeSpace) ClientRuntime();
  // Once per process: a runtime built again after a detach must not count each fork twice.
  static const bool registered = pthread_atfork(nullptr, nullptr, forkedChild) == 0;
  (void)registered;
}

// Sends an empty communication pointer down the same path as a transport failure: the throw lands
// in the catch block of request or receive, which fills the Error.
[[noreturn]] void raiseNotConnected() {
  mion::runtime_error e(__FILE__, __LINE__, VELQOR__ERR_VELQOR_SESSION_NOT_CONNECTED());
  mion::tThrow(e);
}

}  // namespace

// The tracer takes the trace manager's address, and the manager gets the tracer only through init
// in the body, when both members are constructed. The calling thread is given an execution context
// first if it has none.
ClientRuntime::ClientRuntime()
    : m_traceManager(this),
      m_tracer(this, &m_traceManager, ""),
      m_virtualHostName(clientlib_allocator()),
      m_osUserName(clientlib_allocator()) {
  Execution::Context* context = Execution::Context::getCurrentIfAny();
  if (context == nullptr) {
    Execution::Context::createSelf();
  }
  m_traceManager.init(&m_tracer);
  (void)getOsUsername();
}

ClientRuntime::~ClientRuntime() {
  // Only the registered instance resets the globals; any other ClientRuntime object leaves them
  // alone.
  if (ClientRuntimeInstance == this) {
    ClientRuntimeInstance = nullptr;
    ClientRuntimeInitialized = false;
  }
}

mion::allocator& ClientRuntime::global_allocator() { return clientlib_allocator(); }

bool ClientRuntime::existsExternalTracewriter() const {
  return const_cast<Tracer&>(m_tracer).getWriter().hasExternalTraceWriter();
}

void ClientRuntime::setExternalTracewriter(void (*writer)(const char*, unsigned long)) {
  m_tracer.getWriter().setExternalTraceWriter(writer);
}

void ClientRuntime::callExternalTracewriter(const char* text, unsigned long length) {
  m_tracer.getWriter().callExternalTraceWriter(text, length);
}

void ClientRuntime::setRuntimeError(Error& error, const mion::exception& e) noexcept {
  const mion::message_iterator first = e.begin();
  // Of a chain of messages only the first is reported. An exception without messages has nothing
  // to read, so a fixed code and text take its place.
  if (first != mion::exception::end()) {
    error.code = first.error_no();
    std::memset(error.message, 0, sizeof error.message);
    plainErrorText(first, error.message, sizeof error.message);
  } else {
    static constexpr char unknown[] = "Unknown error (no message)";
    error.code = 99999;
    // The size counts the terminating zero, 27 bytes for 26 characters, so the copy ends the
    // string by itself.
    std::memcpy(error.message, unknown, sizeof unknown);
  }
}

// Error is written only when the result is false. Exceptions of other types than mion::exception
// are not caught here and reach the caller.
bool ClientRuntime::request(const mion::shared_ptr<ClientCommunication>& communication, void* data,
                            unsigned long length, unsigned int timeout, long long& sendTime, bool compress,
                            Error& error) {
  try {
    if (!communication) {
      raiseNotConnected();
    }
    communication->request(data, length, timeout, sendTime, compress);
    return true;
  } catch (const mion::exception& e) {
    setRuntimeError(error, e);
    return false;
  }
}

bool ClientRuntime::receive(const mion::shared_ptr<ClientCommunication>& communication, void** data,
                            unsigned long& length, mion::allocator& allocator, unsigned int timeout,
                            long long& receiveTime, Error& error) {
  try {
    if (!communication) {
      raiseNotConnected();
    }
    // The variable length serves twice: its value on entry is the capacity of *data, passed by
    // value, and the same variable then receives the length of the reply.
    communication->receive(data, length, length, timeout, receiveTime, allocator);
    return true;
  } catch (const mion::exception& e) {
    setRuntimeError(error, e);
    return false;
  }
}

std::int64_t ClientRuntime::getCurrentThreadID() { return Execution::Thread::getCurrentThreadID(); }

mion::basic_string<char> ClientRuntime::getModuleFileName() const {
  return mion::basic_string<char>(clientlib_allocator());
}

mion::basic_string<char>& ClientRuntime::getOsUsername() {
  if (!m_osUserName.empty()) {
    return m_osUserName;
  }
  // A failed lookup leaves "Unknown" and is not tried again.
  m_osUserName = "Unknown";
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. An
  // entry too large for the buffer gives an error code and keeps "Unknown". The name found points
  // into the local buffer and must be copied before the return.
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    m_osUserName = found->pw_name;
  }
  return m_osUserName;
}

std::int32_t ClientRuntime::getForkCount() { return GlobalProcessStamp; }

void ClientRuntime::getClientId(const char* host, unsigned long length, VELQOR_StringEncodingType::Encoding encoding,
                                mion::basic_string<char>& id) {
  mion::allocator& allocator = global_allocator();
  char pid[24];
  // Process 4711 on host db1 gives "4711@db1". Even the longest 64-bit number needs 20 characters,
  // 22 bytes with the "@" and the terminating zero, so n stays below the buffer size.
  const int n = std::snprintf(pid, sizeof pid, "%ld@", static_cast<long>(getpid()));
  mion::basic_string<char> text(pid, static_cast<unsigned long>(n), allocator);
  const std::size_t size = support::UC::cesu8ByteLength(encoding, host, length);
  // An empty host converts to zero bytes; one byte is requested all the same, so that the
  // allocator is not asked for an empty block.
  void* buffer = allocator.allocate(size == 0 ? 1 : size);
  try {
    std::size_t written = 0;
    if (support::UC::convertString(support::UC::cesu8, buffer, size, &written, false, encoding, host, length,
                                   nullptr) == support::UC::Success) {
      text.append(static_cast<const char*>(buffer), written);
    } else {
      text.append("invalid hostname");
    }
  } catch (...) {
    // The buffer has no owning object, so a throw from the conversion or from append must free it
    // here before it travels on.
    allocator.deallocate(buffer);
    throw;
  }
  allocator.deallocate(buffer);
  // Assigned last, so a throw further up leaves the caller's id unchanged.
  id = text;
}

// The first line that starts with the prefix ends the search, even when its value is not taken;
// later ones are not read. "Hostname=alpha" with its newline sets host to "alpha", and a file
// without such a line leaves host as it was.
void readHostname(FILE* file, mion::basic_string<char>& host) {
  static constexpr char prefix[] = "Hostname=";
  char line[1024];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::strncmp(line, prefix, sizeof prefix - 1) != 0) {
      continue;
    }
    // A piece without its newline (the file's last line, or a line fgets split) is not taken.
    char* newline = std::strchr(line, '\n');
    if (newline != nullptr) {
      *newline = '\0';
      host = line + sizeof prefix - 1;
    }
    return;
  }
}

Runtime* GetClientRuntime(char*, int) {
  // The guard runs the initializer only while the flag says that no runtime stands, which is the
  // case at the first call and after a detach.
  Execution::runOnceUnchecked(ClientRuntimeInitialize, nullptr, ClientRuntimeInitialized);
  return ClientRuntimeInstance;
}

// Gives the same instance as GetClientRuntime; no separate single-threaded runtime exists.
Runtime* GetSingleThreadClientRuntime(char* unused, int unusedLength) { return GetClientRuntime(unused, unusedLength); }

}  // namespace VELQOR

extern "C" void VELQOR_DetachDynamicLibrary() {
  if (VELQOR::ClientRuntimeInstance != nullptr) {
    // The destructor is called directly because the object lives in static storage, where delete
    // is not allowed. It nulls the pointer, so a second detach skips this step.
    VELQOR::ClientRuntimeInstance->~ClientRuntime();
  }
  // The library may go next: nothing of it stays resident.
  VELQOR::LargePacketStore::freeProcessStores();
}
