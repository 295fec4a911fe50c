#pragma once
// What the result and parameter metadata report of one translator, shared by
// both: null behaviour, length, scale, the compatible type mapping, and the
// argument and return lines of their traced frames.

#include <cstdint>

#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

class CallStackInfo;
class Connection;
class Tracer;

namespace Conversion {
class Translator;
}

namespace MetaDataValues {

// Flag bits copied from the connection when the metadata is made.
inline constexpr std::uint8_t ReportDecfloatScale = 0x01;
inline constexpr std::uint8_t CompatibleMetadata = 0x02;
inline constexpr std::uint8_t CachedView = 0x04;  // result metadata only

// Null behaviour: 0 no NULL values, 1 NULL allowed, 2 unknown.
[[nodiscard]] int nullBehavior(const Conversion::Translator* translator) noexcept;
// Length and precision are one word: 0 without translator.
[[nodiscard]] int length(const Conversion::Translator* translator) noexcept;
// The floating-scale marker reads as 0 unless the decfloat scale is asked for.
[[nodiscard]] int scale(const Conversion::Translator* translator, std::uint8_t flags) noexcept;
[[nodiscard]] bool isIdentity(const Conversion::Translator* translator) noexcept;
// The older type names for the newer codes; the FIXED codes only when asked.
[[nodiscard]] VELQOR_SQLType compatibleType(int code, bool mapFixed) noexcept;
// FIXED16, FIXED8 and FIXED12 as DECIMAL: what the public handles report.
[[nodiscard]] VELQOR_SQLType publicType(VELQOR_SQLType type) noexcept;

// The connection's tracer, null without connection.
[[nodiscard]] Tracer* tracerOf(const Connection* connection) noexcept;
// "name=value" when the frame is open at full debug level.
void traceArgument(CallStackInfo& frame, const char* name, long long value);
void traceArgument(CallStackInfo& frame, const char* name, const void* value);
// "<=true" or "<=false".
bool traceReturn(bool value, CallStackInfo& frame);

}  // namespace MetaDataValues
}  // namespace VELQOR
