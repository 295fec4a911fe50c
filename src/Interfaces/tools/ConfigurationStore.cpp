// The records of the user trace configuration in the secure user store.
#include <cstring>

#include "Interfaces/tools/Configuration.hpp"

namespace VELQOR {

namespace {

const char* const StoreMissing = "secure user store not available";

// Fails with 1 on each call. The buffer is emptied first when it has room, so a caller that
// ignores the result still finds a terminated string.
int readRecord(char* buffer, std::size_t length, mion::string& errorText) {
  if (buffer != nullptr && length > 0) buffer[0] = '\0';
  errorText = StoreMissing;
  return 1;
}

}  // namespace

// Returns 0 with the name, 2 when the environment's name does not fit, or 1 from readRecord. With
// 2, errorText is left as it was.
int Configuration::getTraceFileName(const char*, const char*, const char*, char* buffer, std::size_t length,
                                    mion::string& errorText) {
  if (isTraceFixedByEnvironment()) {
    const char* name = getEnvTraceFileName();
    // Strictly less, to leave room for the terminator: a name of 10 characters needs a length of
    // 11.
    if (std::strlen(name) < length) {
      std::strcpy(buffer, name);
      return 0;
    }
    if (length > 0) buffer[0] = '\0';
    return 2;
  }
  return readRecord(buffer, length, errorText);
}

// The name is checked before the store is reported, so a bad name gets its own message; 1023
// characters still pass.
int Configuration::setTraceFileName(const char*, const char*, const char*, const char* name, mion::string& errorText) {
  if (name == nullptr || std::strlen(name) >= 1024) {
    errorText = "Trace file name must be set and shorter than 1024 characters.";
    return 1;
  }
  errorText = StoreMissing;
  return 1;
}

int Configuration::getTraceFlags(const char*, const char*, const char*, char* buffer, std::size_t length,
                                 mion::string& errorText) {
  if (isTraceFixedByEnvironment()) {
    const mion::string flags = getEnvTraceFlags().toString(true);
    if (length > 0) {
      // Flags that do not fit are cut, not refused: a length of 8 keeps 7 characters plus the
      // terminator, and the result is still 0.
      const std::size_t n = std::min(flags.size(), length - 1);
      std::memcpy(buffer, flags.c_str(), n);
      buffer[n] = '\0';
    }
    return 0;
  }
  return readRecord(buffer, length, errorText);
}

int Configuration::setTraceFlags(const char*, const char*, const char*, const char*, mion::string& errorText) {
  errorText = StoreMissing;
  return 1;
}

int Configuration::compactStore(const char*, const char*, mion::string& errorText) {
  errorText = StoreMissing;
  return 1;
}

int Configuration::countEntries(const char*, const char*, mion::string& errorText, std::size_t& live,
                                std::size_t& deleted) {
  // Set before the failure is returned, so both counts are defined for the caller.
  live = deleted = 0;
  errorText = StoreMissing;
  return 1;
}

}  // namespace VELQOR
