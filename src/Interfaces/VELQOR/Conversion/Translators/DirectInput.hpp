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

// True when the direct writer took the value at these addresses
// (bufferLength: the binding's element length). False, nothing written or
// recorded, when there is none or it leaves the value to the general
// dispatch: every writer leaves it a null address and an indicator that is
// neither a length nor NullTerminated (NULL, DEFAULT, at execute), so that
// the general way's own checks of them are made once. The caller has made
// sure that no trace is on (the general way writes it then).
[[gnu::always_inline]] inline bool writeDirectAt(Translator::DirectInput direct, const Translator& translator,
                                                 Translator::Part& part, const unsigned char* value,
                                                 const std::int64_t* indicator, std::int64_t bufferLength,
                                                 bool terminate) noexcept {
  return direct != nullptr && direct(translator, part, value, indicator, bufferLength, terminate);
}

// The same for a row of the binding (stride 0: column-wise), and false while
// a trace is on.
[[gnu::always_inline]] inline bool writeDirect(const Translator& translator, Translator::Part& part,
                                               const Parameter& binding, const Translator::InputRoute& route,
                                               std::int64_t row, std::uint64_t stride) noexcept {
  if (route.direct == nullptr || g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return false;
  return writeDirectAt(route.direct, translator, part, binding.dataAt(row, stride), binding.indicatorAt(row, stride),
                       binding.getBytesLength(), binding.isTerminate());
}

}  // namespace Conversion
}  // namespace VELQOR
