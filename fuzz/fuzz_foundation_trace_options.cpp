// Trace options as a user writes them (compact and verbose forms, from the
// environment, a connect property or the configuration file), and the
// compact text written back from what was parsed.

#include <cstdlib>
#include <cstring>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size > 8192) return 0;
  char* text = static_cast<char*>(std::malloc(size + 1));
  if (size != 0) std::memcpy(text, data, size);
  text[size] = '\0';
  for (const bool compact : {true, false}) {
    const VELQOR::TraceFlags flags(text, compact);
    const mion::string written = flags.toString(true);
    // What was written back parses again.
    const VELQOR::TraceFlags again(written.c_str(), true);
    (void)again;
  }
  (void)VELQOR::TraceFlags::parseSeverityLevel(text);
  (void)VELQOR::TraceFlags::strtosize(text, size);
  std::free(text);
  return 0;
}
