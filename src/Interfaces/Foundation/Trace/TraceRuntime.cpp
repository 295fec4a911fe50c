/*
 * Reads an option as a boolean through the map's own get, where null marks a missing key;
 * unrecognised text counts as false.
 */
#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"

#include "BasisClient/StringFunctions.hpp"

namespace VELQOR {

bool TraceRuntime::PropertyMap::get_bool(const char* key, bool fallback) const {
  const char* value = get(key, nullptr);
  if (value == nullptr) {
    return fallback;
  }
  return BasisClient::strcasecmp(value, "1") == 0 || BasisClient::strcasecmp(value, "true") == 0 ||
         BasisClient::strcasecmp(value, "yes") == 0;
}

}  // namespace VELQOR
