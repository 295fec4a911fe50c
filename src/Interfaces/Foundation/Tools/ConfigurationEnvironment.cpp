// The trace environment variables of the user trace configuration.
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "BasisClient/System/Environment.hpp"
#include "Interfaces/Foundation/Tools/Configuration.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {

// Turns the trace environment variables into static state that the rest of the process queries.
// The first query reads them under a mutex, builds the final file name by adding a time stamp and
// then the process id, and parses the flags; later queries find the read mark set and answer from
// the stored results. The query methods run the reader themselves, so callers need no set-up call.
char Configuration::m_ClientTraceFileFromEnv[1024];
char Configuration::m_ClientTraceOptsFromEnv[1024];
char Configuration::m_ClientTraceFileFromEnv_salted[1024];
TraceFlags Configuration::GlobalTraceFlagsFromEnv;

namespace {

std::mutex g_envMutex;
bool g_envRead = false;
bool g_envFixed = false;
bool g_externalWriterOff = false;

void copyCut(char* out, std::size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

}  // namespace

void Configuration::saltName(const char* name, char* out, std::size_t size) {
  const char* slash = std::strrchr(name, '/');
  const char* backslash = std::strrchr(name, '\\');
  // The later of the two separators ends the directory part, so mixed paths such as a/b\c.prt
  // split before c.prt.
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  const char* file = slash != nullptr ? slash + 1 : name;
  if (*file == '\0') {
    copyCut(out, size, name);
    return;
  }
  const char* dot = std::strrchr(file, '.');
  const std::size_t dirLength = static_cast<std::size_t>(file - name);
  // The dot is searched only in the file part, so a dot in a directory name is not taken for an
  // extension. A name like ".prt" has base length 0 and gets no stamp.
  const std::size_t baseLength = dot != nullptr ? static_cast<std::size_t>(dot - file) : std::strlen(file);
  char stamp[32] = "";
  if (baseLength > 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::snprintf(stamp, sizeof(stamp), "-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  }
  // For example, "/tmp/a.prt" gives directory "/tmp/", base "a" and extension "prt", and becomes
  // "/tmp/a-20300131-101502.prt".
  std::snprintf(out, size, "%.*s%.*s%s%s%s", static_cast<int>(dirLength), name, static_cast<int>(baseLength), file,
                stamp, dot != nullptr ? "." : "", dot != nullptr ? dot + 1 : "");
}

void Configuration::addPID(const char* name, char* out, std::size_t size) {
  const char* p = std::strstr(name, "%p");
  if (p == nullptr) {
    copyCut(out, size, name);
    return;
  }
  // The p + 2 skips the placeholder itself: with process id 4711, "t-%p.prt" becomes "t-4711.prt".
  // Later placeholders stay as they are.
  std::snprintf(out, size, "%.*s%ld%s", static_cast<int>(p - name), name, static_cast<long>(::getpid()), p + 2);
}

void Configuration::initClientTraceEnvVars() {
  std::lock_guard<std::mutex> guard(g_envMutex);
  if (g_envRead) {
    return;
  }
  g_envRead = true;
  const char* file = System::Environment::getenv("QDX_VELQOR_TRACEFILE");
  const char* opts = System::Environment::getenv("QDX_VELQOR_TRACEOPTS");
  // Only the presence of this variable counts, not its value. It is read before the early return
  // below, so it works without the trace pair.
  g_externalWriterOff = System::Environment::getenv("QDXSQL_EXTERNALWRITER_OFF") != nullptr;
  GlobalTraceFlagsFromEnv.reset();
  m_ClientTraceFileFromEnv[0] = m_ClientTraceOptsFromEnv[0] = m_ClientTraceFileFromEnv_salted[0] = '\0';
  if (file == nullptr || opts == nullptr) {
    g_envFixed = false;
    return;
  }
  copyCut(m_ClientTraceFileFromEnv, sizeof(m_ClientTraceFileFromEnv), file);
  copyCut(m_ClientTraceOptsFromEnv, sizeof(m_ClientTraceOptsFromEnv), opts);
  char salted[1024];
  // The names for standard output and standard error must stay recognizable, so they get no time
  // stamp.
  if (filenameIsStdout(file) || filenameIsStderr(file)) {
    copyCut(salted, sizeof(salted), file);
  } else {
    saltName(file, salted, sizeof(salted));
  }
  addPID(salted, m_ClientTraceFileFromEnv_salted, sizeof(m_ClientTraceFileFromEnv_salted));
  // Parses the full value, not the copy that was cut to 1023 bytes.
  GlobalTraceFlagsFromEnv.InitFlagsFromVerboseString(opts);
  g_envFixed = true;
}

bool Configuration::isTraceFixedByEnvironment() {
  initClientTraceEnvVars();
  return g_envFixed;
}

bool Configuration::isExternalWriterDisabled() {
  initClientTraceEnvVars();
  return g_externalWriterOff;
}

const char* Configuration::getEnvTraceFileName() {
  initClientTraceEnvVars();
  return m_ClientTraceFileFromEnv_salted;
}

const TraceFlags& Configuration::getEnvTraceFlags() {
  initClientTraceEnvVars();
  return GlobalTraceFlagsFromEnv;
}

// The inner block gives the mutex back before the reader locks it again; std::mutex is not
// recursive, so holding it across the call would deadlock.
void Configuration::resetClientTraceEnvVarsForTest() {
  {
    std::lock_guard<std::mutex> guard(g_envMutex);
    g_envRead = false;
  }
  initClientTraceEnvVars();
}

}  // namespace VELQOR
