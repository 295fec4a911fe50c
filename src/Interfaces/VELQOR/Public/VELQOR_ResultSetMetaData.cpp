/*
 * Answers questions about result columns by asking the implementation metadata, which must have
 * been set beforehand because no method tests it for null. Counts, lengths and flags are read
 * directly, while the four name getters hold the connection's lock as they fill the caller's
 * buffer. Column numbers and buffer sizes go on unchanged, so the implementation judges them.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"

#include "Interfaces/VELQOR/ResultSet/ResultSetMetaData.hpp"

#include "Interfaces/VELQOR/Connection/ConnectionLockScope.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"

namespace VELQOR {

int VELQOR_ResultSetMetaData::getColumnCount() { return m_metadata->getColumnCount(); }

// The cast relies on the implementation's numbers matching the values of ColumnNullBehavior;
// change the two together.
VELQOR_ResultSetMetaData::ColumnNullBehavior VELQOR_ResultSetMetaData::isNullable(int column) {
  return static_cast<ColumnNullBehavior>(m_metadata->isNullable(column));
}

int VELQOR_ResultSetMetaData::getColumnLength(int column) { return m_metadata->getColumnLength(column); }

int VELQOR_ResultSetMetaData::getPhysicalLength(int column) { return m_metadata->getPhysicalLength(column); }

int VELQOR_ResultSetMetaData::getPrecision(int column) { return m_metadata->getPrecision(column); }

int VELQOR_ResultSetMetaData::getScale(int column) { return m_metadata->getScale(column); }

// The one numeric answer that is translated: the implementation's type code goes through
// publicType before the application sees it.
VELQOR_SQLType VELQOR_ResultSetMetaData::getColumnType(int column) {
  return MetaDataValues::publicType(m_metadata->getColumnType(column));
}

bool VELQOR_ResultSetMetaData::isIdentity(int column) { return m_metadata->isIdentity(column); }

// The column is ignored: no result column is reported as writable, not even for an updatable
// result.
bool VELQOR_ResultSetMetaData::isWritable(int) { return false; }

VELQOR_Retcode VELQOR_ResultSetMetaData::getColumnName(int column, char* buffer,
                                                       VELQOR_StringEncodingType::Encoding encoding,
                                                       long long bufferSize, long long* bufferLength) const {
  // The lock lasts to the end of the method, so it covers the whole call below; the other name
  // getters follow the same pattern.
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getColumnName(column, buffer, encoding, bufferSize, bufferLength);
}

VELQOR_Retcode VELQOR_ResultSetMetaData::getColumnLabel(int column, char* buffer,
                                                        VELQOR_StringEncodingType::Encoding encoding,
                                                        long long bufferSize, long long* bufferLength) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getColumnLabelName(column, buffer, encoding, bufferSize, bufferLength);
}

VELQOR_Retcode VELQOR_ResultSetMetaData::getTableName(int column, char* buffer,
                                                      VELQOR_StringEncodingType::Encoding encoding,
                                                      long long bufferSize, long long* bufferLength) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getTableName(column, buffer, encoding, bufferSize, bufferLength);
}

VELQOR_Retcode VELQOR_ResultSetMetaData::getSchemaName(int column, char* buffer,
                                                       VELQOR_StringEncodingType::Encoding encoding,
                                                       long long bufferSize, long long* bufferLength) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getSchemaName(column, buffer, encoding, bufferSize, bufferLength);
}

}  // namespace VELQOR
