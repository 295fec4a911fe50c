/*
 * Writes the value lines of translator method frames to the tracer's stream, hiding the values of
 * encrypted columns. A line is started only once a stream is obtained, and masking is decided
 * before the value is formatted. A tracer that fails to give its stream counts as not tracing.
 */
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorTrace.hpp"

#include "Interfaces/Foundation/Trace/TracePrinters.hpp"

namespace VELQOR {
namespace Conversion {

Tracer::ostream* openedValueLineStream(CallStackInfo& frame) noexcept {
  Tracer* tracer = frame.getTracer();
  if (tracer == nullptr || !tracer->isTraced(Trace::MethodCall)) {
    return nullptr;
  }
  try {
    return tracer->getStream();
  } catch (...) {
    return nullptr;
  }
}

bool valueMasked(CallStackInfo& frame, bool encrypted) noexcept {
  // 0x0FFFFFFF is the largest word with bits 28-31 clear, so 0x10000000 already unmasks.
  return encrypted && frame.getTracer() != nullptr && frame.getTracer()->getTraceLevelWord() <= 0x0FFFFFFFu;
}

void writeHostText(CallStackInfo& frame, bool encrypted, VELQOR_StringEncodingType::Encoding encoding, const void* data,
                   std::int64_t bufferLength, const std::int64_t* indicator) {
  if (auto* os = valueLineStream(frame)) {
    *os << "data";
    if (valueMasked(frame, encrypted)) {
      *os << "=*** (encrypted)";
    } else if (data == nullptr) {
      *os << "=NULL";
    } else {
      *os << "=" << TraceStringbuffer{encoding, data, bufferLength, indicator};
    }
    os->put('\n');
  }
}

}  // namespace Conversion
}  // namespace VELQOR
