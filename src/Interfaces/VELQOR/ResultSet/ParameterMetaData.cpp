/*
 * Answers questions about a statement's parameters by looking up the parameter's translator and
 * handing it to the shared MetaDataValues functions. Each public method opens a trace frame first,
 * then goes through translatorAt, which turns a bad number into null, and returns its result
 * through a tracing call. Nothing is cached: the derived class supplies translators and code page
 * on each call, and the flags fixed at construction choose how types and scales are shown.
 */
#include "Interfaces/VELQOR/ResultSet/ParameterMetaData.hpp"

#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"

namespace VELQOR {

// Declares a local named frame that the return macros use, so it has to stand first in the method
// and once per scope.
#define QESA_PARAM_FRAME(name) \
  CallStackInfo frame;         \
  VELQOR_TRACE_METHOD(frame, MetaDataValues::tracerOf(m_connection), name)
// Also logs the argument, and therefore needs a parameter called param in the enclosing method.
#define QESA_PARAM_FRAME_TRACED(name) \
  QESA_PARAM_FRAME(name);             \
  MetaDataValues::traceArgument(frame, "param", static_cast<long long>(param))

// The sign is tested before the cast, because -1 would become 4294967295 as an unsigned index.
// Numbers above the parameter count are left to getParameterTranslator.
Conversion::Translator* ParameterMetaData::translatorAt(int param) const {
  return param <= 0 ? nullptr : getParameterTranslator(static_cast<unsigned int>(param));
}

int ParameterMetaData::getParameterMode(int param) const {
  QESA_PARAM_FRAME("ParameterMetaData::getParameterMode");
  const Conversion::Translator* translator = translatorAt(param);
  if (translator == nullptr) {
    return trace_return_1(0, frame);
  }
  const int mode = translator->getMode();
  // Modes 1 and 2 are reported as they are; whatever else the translator holds is reported as 4,
  // output.
  return trace_return_1(mode == 1 || mode == 2 ? mode : 4, frame);
}

int ParameterMetaData::isNullable(int param) const {
  QESA_PARAM_FRAME_TRACED("ParameterMetaData::isNullable");
  return trace_return_1(MetaDataValues::nullBehavior(translatorAt(param)), frame);
}

int ParameterMetaData::getParameterLength(int param) const {
  QESA_PARAM_FRAME("ParameterMetaData::getParameterLength");
  return trace_return_1(MetaDataValues::length(translatorAt(param)), frame);
}

int ParameterMetaData::getPhysicalLength(int param) const {
  QESA_PARAM_FRAME_TRACED("ParameterMetaData::getPhysicalLength");
  // Goes through the public method, so a trace shows a nested getParameterLength frame inside this
  // one.
  return trace_return_1(getParameterLength(param), frame);
}

int ParameterMetaData::getPrecision(int param) const {
  QESA_PARAM_FRAME_TRACED("ParameterMetaData::getPrecision");
  return trace_return_1(MetaDataValues::length(translatorAt(param)), frame);
}

int ParameterMetaData::getScale(int param) const {
  QESA_PARAM_FRAME_TRACED("ParameterMetaData::getScale");
  return trace_return_1(MetaDataValues::scale(translatorAt(param), m_flags), frame);
}

VELQOR_SQLType ParameterMetaData::getParameterType(int param) const {
  QESA_PARAM_FRAME("ParameterMetaData::getParameterType");
  const Conversion::Translator* translator = translatorAt(param);
  // Tested before the flags, so a table parameter is UNKNOWN with and without compatible metadata.
  if (translator == nullptr || translator->typeCode == VELQOR_SQLTYPE_TABLE) {
    return trace_return_1(VELQOR_SQLTYPE_UNKNOWN, frame);
  }
  if ((m_flags & MetaDataValues::CompatibleMetadata) == 0) {
    return trace_return_1(static_cast<VELQOR_SQLType>(translator->typeCode), frame);
  }
  // Handled here because compatibleType has no case for NSTRING and would return it unchanged.
  if (translator->typeCode == VELQOR_SQLTYPE_NSTRING) {
    return trace_return_1(VELQOR_SQLTYPE_NVARCHAR, frame);
  }
  // False keeps FIXED8, FIXED12 and FIXED16 as they are, even in compatible mode.
  return trace_return_1(MetaDataValues::compatibleType(translator->typeCode, false), frame);
}

bool ParameterMetaData::isIdentity(int param) const {
  QESA_PARAM_FRAME_TRACED("ParameterMetaData::isIdentity");
  return MetaDataValues::traceReturn(MetaDataValues::isIdentity(translatorAt(param)), frame);
}

VELQOR_Retcode ParameterMetaData::getParameterName(int param, char* buffer,
                                                   VELQOR_StringEncodingType::Encoding encoding, long long bufferSize,
                                                   long long* bufferLength) const {
  QESA_PARAM_FRAME_TRACED("ParameterMetaData::getParameterName");
  MetaDataValues::traceArgument(frame, "encoding", static_cast<long long>(encoding));
  MetaDataValues::traceArgument(frame, "bufferSize", bufferSize);
  MetaDataValues::traceArgument(frame, "bufferLength", static_cast<const void*>(bufferLength));
  const Conversion::Translator* translator = translatorAt(param);
  // On this path bufferLength is not written, so a caller must look at the return code before
  // using it.
  if (translator == nullptr) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A parameter's name is held where a column keeps its column name.
  std::int64_t length = 0;
  const VELQOR_Retcode rc = translator->getColumnName(buffer, encoding, bufferSize, &length, getCodePage());
  // The length is passed on whatever the return code is, and the pointer may be null when the
  // caller does not want it.
  if (bufferLength != nullptr) {
    *bufferLength = length;
  }
  return trace_return_1(rc, frame);
}

#undef QESA_PARAM_FRAME_TRACED
#undef QESA_PARAM_FRAME

}  // namespace VELQOR
