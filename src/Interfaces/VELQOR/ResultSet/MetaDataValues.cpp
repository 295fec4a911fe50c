/*
 * Turns one translator into the values that metadata calls report, and writes the trace lines for
 * those calls. The value functions are free of state and accept a null translator, answering it
 * with a fixed default, so callers need no check of their own. The trace functions write through
 * the tracer of the frame they are given and do nothing when its level or stream is not there.
 */
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"

#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"

namespace VELQOR {
namespace MetaDataValues {

namespace {

constexpr std::uint32_t FullDebug = 0xF0u;
constexpr std::uint32_t FloatingScale = 0x7FFFu;

Tracer::ostream* argumentStream(CallStackInfo& frame) {
  Tracer* tracer = frame.getTracer();
  // All four bits of the mask must be set: a level word of 0x70 gives 0x70 after masking, not
  // 0xF0, and so no stream.
  if (tracer == nullptr || (tracer->getTraceLevelWord() & FullDebug) != FullDebug) {
    return nullptr;
  }
  return tracer->getStream();
}

}  // namespace

int nullBehavior(const Conversion::Translator* translator) noexcept {
  if (translator == nullptr) {
    return 2;
  }
  return translator->isNullable() ? 1 : 0;
}

int length(const Conversion::Translator* translator) noexcept { return translator == nullptr ? 0 : translator->length; }

int scale(const Conversion::Translator* translator, std::uint8_t flags) noexcept {
  if (translator == nullptr) {
    return 0;
  }
  // A fraction of 0x7FFF is a marker and not a digit count; without the flag it would otherwise be
  // reported as a scale of 32767.
  if (translator->fraction == FloatingScale && (flags & ReportDecfloatScale) == 0) {
    return 0;
  }
  return static_cast<int>(translator->fraction);
}

bool isIdentity(const Conversion::Translator* translator) noexcept {
  return translator != nullptr && translator->isIdentity();
}

VELQOR_SQLType compatibleType(int code, bool mapFixed) noexcept {
  switch (code) {
    case VELQOR_SQLTYPE_TEXT:
    case VELQOR_SQLTYPE_BINTEXT:
      return VELQOR_SQLTYPE_NCLOB;
    case VELQOR_SQLTYPE_SHORTTEXT:
    case VELQOR_SQLTYPE_ALPHANUM:
      return VELQOR_SQLTYPE_NVARCHAR;
    case VELQOR_SQLTYPE_LONGDATE:
    case VELQOR_SQLTYPE_SECONDDATE:
      return VELQOR_SQLTYPE_TIMESTAMP;
    case VELQOR_SQLTYPE_DAYDATE:
      return VELQOR_SQLTYPE_DATE;
    case VELQOR_SQLTYPE_SECONDTIME:
      return VELQOR_SQLTYPE_TIME;
    case VELQOR_SQLTYPE_FIXED16:
    case VELQOR_SQLTYPE_FIXED8:
    case VELQOR_SQLTYPE_FIXED12:
      // With mapFixed false the code passes through unchanged, which leaves the mapping to DECIMAL
      // to publicType.
      return mapFixed ? VELQOR_SQLTYPE_DECIMAL : static_cast<VELQOR_SQLType>(code);
    // Codes without an older name keep their own value.
    default:
      return static_cast<VELQOR_SQLType>(code);
  }
}

VELQOR_SQLType publicType(VELQOR_SQLType type) noexcept {
  switch (type) {
    case VELQOR_SQLTYPE_FIXED16:
    case VELQOR_SQLTYPE_FIXED8:
    case VELQOR_SQLTYPE_FIXED12:
      return VELQOR_SQLTYPE_DECIMAL;
    default:
      return type;
  }
}

Tracer* tracerOf(const Connection* connection) noexcept {
  return connection == nullptr ? nullptr : connection->getTracer();
}

// Flushed per line, so the line is out even if the call being traced does not come back.
void traceArgument(CallStackInfo& frame, const char* name, long long value) {
  if (auto* os = argumentStream(frame)) {
    *os << name << "=" << value;
    os->put('\n');
    os->flush();
  }
}

void traceArgument(CallStackInfo& frame, const char* name, const void* value) {
  if (auto* os = argumentStream(frame)) {
    *os << name << "=" << value;
    os->put('\n');
    os->flush();
  }
}

// Passes the value through, so it can stand in a return statement. The frame is marked as traced
// only when the line was really written.
bool traceReturn(bool value, CallStackInfo& frame) {
  if (frame.isReturnTraceable()) {
    if (auto* os = frame.getTracer()->getStream()) {
      *os << "<=" << (value ? "true" : "false");
      os->put('\n');
      os->flush();
      frame.setReturnTraced();
    }
  }
  return value;
}

}  // namespace MetaDataValues
}  // namespace VELQOR
