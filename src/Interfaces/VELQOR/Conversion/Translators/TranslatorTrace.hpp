// Method frames of the translators and their value lines: "data=" with the
// bound host text, "value=" with a bound number, "=NULL" without data, and
// "=*** (encrypted)" for an encrypted column unless the client-side
// encryption trace category (bits 28-31 of the level word) is on.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"

#define QESA_TRANSLATOR_FRAME(item, name) \
  ::VELQOR::CallStackInfo frame;          \
  VELQOR_TRACE_METHOD(frame, (item).getTranslatorTracer(), name)

namespace VELQOR {
namespace Conversion {

// The stream of an opened frame whose tracer traces method calls, else null.
Tracer::ostream* openedValueLineStream(CallStackInfo& frame) noexcept;
// Every value goes through here: a frame left unopened (no trace) costs one test.
inline Tracer::ostream* valueLineStream(CallStackInfo& frame) noexcept {
  return frame.getTracer() != nullptr ? openedValueLineStream(frame) : nullptr;
}
[[nodiscard]] bool valueMasked(CallStackInfo& frame, bool encrypted) noexcept;

void writeHostText(CallStackInfo& frame, bool encrypted, VELQOR_StringEncodingType::Encoding encoding, const void* data,
                   std::int64_t bufferLength, const std::int64_t* indicator);
inline void traceHostText(CallStackInfo& frame, bool encrypted, VELQOR_StringEncodingType::Encoding encoding,
                          const void* data, std::int64_t bufferLength, const std::int64_t* indicator) {
  if (frame.getTracer() != nullptr) writeHostText(frame, encrypted, encoding, data, bufferLength, indicator);
}

template <class V>
void traceHostValue(CallStackInfo& frame, bool encrypted, const V& value) {
  if (auto* os = valueLineStream(frame)) {
    *os << "value";
    if (valueMasked(frame, encrypted)) {
      *os << "=*** (encrypted)";
    } else {
      *os << "=" << value;
    }
    os->put('\n');
  }
}

// A conversion of the host value into the translator's natural value, under
// its own method frame (the frame names the host group converted). Always
// inlined: untraced, the frame is a few tests and no call of its own.
template <class Convert>
[[gnu::always_inline]] inline VELQOR_Retcode inNaturalFrame(TranslatorHost& item, const char* frameName,
                                                            Convert&& convert) {
  QESA_TRANSLATOR_FRAME(item, frameName);
  return trace_return_1(convert(), frame);
}

}  // namespace Conversion
}  // namespace VELQOR
