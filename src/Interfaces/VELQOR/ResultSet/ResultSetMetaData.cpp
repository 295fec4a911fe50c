/*
 * Answers queries about result columns by finding the column's translator and deriving the value
 * from it. A query opens a trace frame, translatorAt turns the column number into a translator or
 * null, and MetaDataValues or the translator itself supplies the answer. The flag bits built by
 * metaDataFlags influence only the scale and the type. The four name queries share getName, which
 * differs per call only in the translator getter it is handed. The queries are const and change no
 * member, so they can be called in any order.
 */
#include "Interfaces/VELQOR/ResultSet/ResultSetMetaData.hpp"

#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"

namespace VELQOR {

// Packs three connection settings into one byte. A null connection gives 0, and with 0
// getColumnType reports the translator's own type code and knows no meta columns.
std::uint8_t metaDataFlags(const Connection* connection) {
  if (connection == nullptr) return 0;
  std::uint8_t flags = 0;
  if (connection->m_reportDecfloatScale) flags |= MetaDataValues::ReportDecfloatScale;
  if (connection->m_compatibleMetadata) flags |= MetaDataValues::CompatibleMetadata;
  if (connection->hasCachedViewTimestamps()) flags |= MetaDataValues::CachedView;
  return flags;
}

// Opens the frame and writes the column line.
#define QESA_COLUMN_FRAME(name)                                             \
  CallStackInfo frame;                                                      \
  VELQOR_TRACE_METHOD(frame, MetaDataValues::tracerOf(m_connection), name); \
  MetaDataValues::traceArgument(frame, "column", static_cast<long long>(column))

// The sign is tested before the cast because -1 as an unsigned long would become the largest
// possible index. Zero and negative columns therefore give null here, while a number beyond the
// last column is left to getColumnTranslator.
Conversion::Translator* ResultSetMetaData::translatorAt(int column) const {
  return column <= 0 ? nullptr : getColumnTranslator(static_cast<unsigned long>(column));
}

// A null translator is passed on unchecked: nullBehavior, like length, scale and isIdentity, has
// to cope with null and supply the answer for an unknown column.
int ResultSetMetaData::isNullable(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::isNullable");
  return trace_return_1(MetaDataValues::nullBehavior(translatorAt(column)), frame);
}

int ResultSetMetaData::getColumnLength(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::getColumnLength");
  return trace_return_1(MetaDataValues::length(translatorAt(column)), frame);
}

// Goes through getColumnLength rather than the translator, so the two can't differ; the trace
// shows a nested call for it.
int ResultSetMetaData::getPhysicalLength(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::getPhysicalLength");
  return trace_return_1(getColumnLength(column), frame);
}

// Precision is read from the same MetaDataValues::length as the column length, so a change there
// alters getColumnLength, getPhysicalLength and getPrecision together.
int ResultSetMetaData::getPrecision(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::getPrecision");
  return trace_return_1(MetaDataValues::length(translatorAt(column)), frame);
}

// The stored flags go along, so the scale reported can depend on the connection's settings at the
// time they were captured.
int ResultSetMetaData::getScale(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::getScale");
  return trace_return_1(MetaDataValues::scale(translatorAt(column), m_flags), frame);
}

// Negative columns are settled first, since translatorAt would turn them into null. With the
// CachedView bit set, column -1 gives INT, -2 gives LONGDATE and -3 UNKNOWN; without the bit all
// three end as UNKNOWN through the null translator.
VELQOR_SQLType ResultSetMetaData::getColumnType(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::getColumnType");
  if (column < 0 && (m_flags & MetaDataValues::CachedView) != 0) {
    // The cached view's meta columns: its row number and its timestamp.
    if (column == -1) return VELQOR_SQLTYPE_INT;
    if (column == -2) return VELQOR_SQLTYPE_LONGDATE;
    return trace_return_1(VELQOR_SQLTYPE_UNKNOWN, frame);
  }
  const Conversion::Translator* translator = translatorAt(column);
  if (translator == nullptr) {
    return trace_return_1(VELQOR_SQLTYPE_UNKNOWN, frame);
  }
  // Without the CompatibleMetadata bit the type code is reported unchanged; with it,
  // compatibleType chooses the type shown to the application.
  if ((m_flags & MetaDataValues::CompatibleMetadata) == 0) {
    return trace_return_1(static_cast<VELQOR_SQLType>(translator->typeCode), frame);
  }
  return trace_return_1(MetaDataValues::compatibleType(translator->typeCode, true), frame);
}

bool ResultSetMetaData::isIdentity(int column) const {
  QESA_COLUMN_FRAME("ResultSetMetaData::isIdentity");
  return MetaDataValues::traceReturn(MetaDataValues::isIdentity(translatorAt(column)), frame);
}

// Common body of the four name queries. The getter is a pointer to a const Translator member, and
// traceName must name the public caller because the trace frame is opened here and not in the
// caller.
VELQOR_Retcode ResultSetMetaData::getName(const char* traceName, NameGetter getter, int column, char* buffer,
                                          VELQOR_StringEncodingType::Encoding encoding, long long bufferSize,
                                          long long* bufferLength) const {
  QESA_COLUMN_FRAME(traceName);
  MetaDataValues::traceArgument(frame, "encoding", static_cast<long long>(encoding));
  MetaDataValues::traceArgument(frame, "bufferSize", bufferSize);
  MetaDataValues::traceArgument(frame, "bufferLength", static_cast<const void*>(bufferLength));
  const Conversion::Translator* translator = translatorAt(column);
  // For an unknown column neither buffer nor *bufferLength is written, so a caller must test the
  // return code before reading them.
  if (translator == nullptr) {
    return trace_return_1(VELQOR_NOT_OK, frame);
  }
  // A local of the getter's own type is needed because std::int64_t and long long may be distinct
  // types, and their pointers then don't convert. It also lets callers pass a null bufferLength.
  std::int64_t length = 0;
  const VELQOR_Retcode rc = (translator->*getter)(buffer, encoding, bufferSize, &length, getCodePage());
  // The length is stored whatever rc says, so a caller whose buffer was too short learns the size
  // needed and can ask again.
  if (bufferLength != nullptr) {
    *bufferLength = length;
  }
  return trace_return_1(rc, frame);
}

VELQOR_Retcode ResultSetMetaData::getColumnName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                                long long bufferSize, long long* bufferLength) const {
  return getName("ResultSetMetaData::getColumnName", &Conversion::Translator::getColumnName, column, buffer, encoding,
                 bufferSize, bufferLength);
}

VELQOR_Retcode ResultSetMetaData::getColumnLabelName(int column, char* buffer,
                                                     VELQOR_StringEncodingType::Encoding encoding, long long bufferSize,
                                                     long long* bufferLength) const {
  return getName("ResultSetMetaData::getColumnLabelName", &Conversion::Translator::getColumnLabelName, column, buffer,
                 encoding, bufferSize, bufferLength);
}

VELQOR_Retcode ResultSetMetaData::getTableName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                               long long bufferSize, long long* bufferLength) const {
  return getName("ResultSetMetaData::getTableName", &Conversion::Translator::getTableName, column, buffer, encoding,
                 bufferSize, bufferLength);
}

VELQOR_Retcode ResultSetMetaData::getSchemaName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                                long long bufferSize, long long* bufferLength) const {
  return getName("ResultSetMetaData::getSchemaName", &Conversion::Translator::getSchemaName, column, buffer, encoding,
                 bufferSize, bufferLength);
}

#undef QESA_COLUMN_FRAME

}  // namespace VELQOR
