#pragma once
// The bridge from the basis trace into the client trace: installs the
// process-wide basis output handler and writes each basis record into the
// trace of the thread's current tracer while it traces DEBUG at level 15.
// Lines: " YYYY-MM-DD HH:MM:SS.uuuuuu L [topic|file:line] text".

#include <cstdint>
#include <mutex>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

class GlobalTraceManager;

class TraceVelqorWrapper {
 public:
  using ostream = mion::basic_ostream<char, mion::char_traits<char>>;

  // The 29-character line header.
  struct TraceVelqorWrapperHeader {
    static constexpr int Length = 29;
    char text[Length + 1];
    TraceVelqorWrapperHeader() noexcept;
    void setTime(unsigned long long microsecondsUtc) noexcept;
    void updateTimeMs(unsigned value) noexcept;
    void updateTimeSec(unsigned value) noexcept;
    void setLevel(char level) noexcept { text[28] = level; }
  };

  explicit TraceVelqorWrapper(GlobalTraceManager* manager);
  virtual ~TraceVelqorWrapper();
  TraceVelqorWrapper(const TraceVelqorWrapper&) = delete;
  TraceVelqorWrapper& operator=(const TraceVelqorWrapper&) = delete;

  // Basis topics Crypto, Authentication and VarbenCrypto: DebugFull when on, None when off.
  void setTraceLevel(bool on);
  void writeMessage(unsigned long long time, Diagnose::TraceLevel level, const char* topic, const char* file, int line,
                    const char* text);

 protected:
  virtual void doWriteMessage(ostream& stream, const char* header, const char* topic, const char* file, int line,
                              const char* text);

 private:
  GlobalTraceManager* m_manager;
  std::mutex m_headerMutex;
  char m_headerBuffer[32];
};

}  // namespace VELQOR
