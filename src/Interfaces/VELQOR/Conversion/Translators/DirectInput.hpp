// A row's bound value through its route's direct writer, tried before the
// general dispatch by whoever fills parameter rows.
#pragma once

#include <atomic>
#include <cstdint>

#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

namespace VELQOR {
namespace Conversion {

// True when the route's direct writer took the row's value (stride 0:
// column-wise). False, nothing written or recorded, when the route has none,
// a trace is on (the general way writes it), the value is NULL, DEFAULT or
// at execute, or the writer leaves it to the general dispatch.
[[gnu::always_inline]] inline bool writeDirect(const Translator& translator, Translator::Part& part,
                                               const Parameter& binding, const Translator::InputRoute& route,
                                               std::int64_t row, std::uint64_t stride) noexcept {
  if (route.direct == nullptr || g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return false;
  const std::int64_t* indicator = binding.indicatorAt(row, stride);
  if (indicator != nullptr && *indicator < 0 && *indicator != Parameter::NullTerminated) return false;
  const unsigned char* value = binding.dataAt(row, stride);
  return value != nullptr &&
         route.direct(translator, part, value, indicator, binding.getBytesLength(), binding.isTerminate());
}

}  // namespace Conversion
}  // namespace VELQOR
