#pragma once
// The user trace configuration: the trace file name and the compact trace
// flags kept as plaintext records QDX/<section>/TRACEFILENAME and
// QDX/<section>/TRACEFLAGS of the secure user store, and the trace
// environment variables, read once per process. While both QDX_VELQOR_TRACEFILE
// and QDX_VELQOR_TRACEOPTS are set they override the records.

#include <cstddef>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

class Configuration {
 public:
  // 0 found, 1 failure (message in errorText), 100 not found, 2 environment name too long.
  static int getTraceFileName(const char* otherUser, const char* section, const char* ident, char* buffer,
                              std::size_t length, mion::string& errorText);
  static int setTraceFileName(const char* otherUser, const char* section, const char* ident, const char* name,
                              mion::string& errorText);
  static int getTraceFlags(const char* otherUser, const char* section, const char* ident, char* buffer,
                           std::size_t length, mion::string& errorText);
  static int setTraceFlags(const char* otherUser, const char* section, const char* ident, const char* flags,
                           mion::string& errorText);
  static int compactStore(const char* otherUser, const char* ident, mion::string& errorText);
  static int countEntries(const char* otherUser, const char* ident, mion::string& errorText, std::size_t& live,
                          std::size_t& deleted);

  // Reads the trace environment variables once per process.
  static void initClientTraceEnvVars();
  // Both trace variables set: they fix the trace for the life of the process.
  static bool isTraceFixedByEnvironment();
  static bool isExternalWriterDisabled();
  // The time-stamped file name from the environment (empty when not fixed).
  static const char* getEnvTraceFileName();
  static const TraceFlags& getEnvTraceFlags();

  // dir/base-YYYYMMDD-HHMMSS.ext; the name unchanged when its file part is empty.
  static void saltName(const char* name, char* out, std::size_t size);
  // Replaces the first "%p" by the process id.
  static void addPID(const char* name, char* out, std::size_t size);

  // Re-reads the variables; for tests that change the environment.
  static void resetClientTraceEnvVarsForTest();

 private:
  static char m_ClientTraceFileFromEnv[1024];
  static char m_ClientTraceOptsFromEnv[1024];
  static char m_ClientTraceFileFromEnv_salted[1024];
  static TraceFlags GlobalTraceFlagsFromEnv;
};

}  // namespace VELQOR
