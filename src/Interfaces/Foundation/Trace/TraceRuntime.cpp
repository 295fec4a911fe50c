#include "Interfaces/Foundation/Trace/TraceRuntime.hpp"

#include <strings.h>

namespace VELQOR {

bool TraceRuntime::PropertyMap::get_bool(const char* key, bool fallback) const {
  const char* value = get(key, nullptr);
  if (value == nullptr) {
    return fallback;
  }
  return strcasecmp(value, "1") == 0 || strcasecmp(value, "true") == 0 || strcasecmp(value, "yes") == 0;
}

}  // namespace VELQOR
