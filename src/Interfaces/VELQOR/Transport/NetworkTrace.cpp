/*
 * Writes the trace lines for failed transport calls; both functions get their stream from traceAt
 * and stop when it is null, so nothing is formatted unless the tracer is on at SQL level 2 or
 * higher.
 */
#include "Interfaces/VELQOR/Transport/NetworkTrace.hpp"

#include <cstring>

namespace Network {

namespace {

constexpr int SystemErrorLevel = 2;
constexpr std::size_t MessageLimit = 200;

void putLimited(TraceStream& os, const char* text) {
  // strnlen stops at MessageLimit, so at most 200 bytes of the text reach the line and a longer
  // one is cut.
  os.write(text, static_cast<mion::streamsize>(strnlen(text, MessageLimit)));
}

}  // namespace

void traceSystemError(VELQOR::Tracer* tracer, const char* text, int error) {
  TraceStream* os = traceAt(tracer, VELQOR::Trace::Sql, SystemErrorLevel);
  if (os == nullptr) {
    return;
  }
  char message[256];
  // The GNU strerror_r may answer a static text instead of filling the buffer.
  const char* described = strerror_r(error, message, sizeof message);
  *os << text << " call failed with return code -1, error code " << error << " (";
  putLimited(*os, described != nullptr ? described : "");
  *os << ")";
  endTraceLine(*os);
}

void traceCustomError(VELQOR::Tracer* tracer, const char* text, const char* message) {
  if (TraceStream* os = traceAt(tracer, VELQOR::Trace::Sql, SystemErrorLevel)) {
    *os << text << " call failed, Error: " << message;
    endTraceLine(*os);
  }
}

}  // namespace Network
