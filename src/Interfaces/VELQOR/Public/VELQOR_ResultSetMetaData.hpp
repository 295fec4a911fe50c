#pragma once
// Public handle of a result's column metadata. It holds only the pointer to
// its implementation and owns nothing; the name getters run under the
// connection's lock, the other accessors read the translators without it.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

class ResultSetMetaData;

class VELQOR_EXPORT VELQOR_ResultSetMetaData {
 public:
  enum ColumnNullBehavior { columnNoNulls = 0, columnNullable = 1, columnNullableUnknown = 2 };

  explicit VELQOR_ResultSetMetaData(ResultSetMetaData* metadata) noexcept : m_metadata(metadata) {}
  // Result sets point their one handle at the metadata of the current result.
  void setImplementation(ResultSetMetaData* metadata) noexcept { m_metadata = metadata; }

  [[nodiscard]] int getColumnCount();
  [[nodiscard]] ColumnNullBehavior isNullable(int column);
  [[nodiscard]] int getColumnLength(int column);
  [[nodiscard]] int getPhysicalLength(int column);
  [[nodiscard]] int getPrecision(int column);
  [[nodiscard]] int getScale(int column);
  // FIXED16, FIXED8 and FIXED12 report DECIMAL.
  [[nodiscard]] VELQOR_SQLType getColumnType(int column);
  [[nodiscard]] bool isIdentity(int column);
  [[nodiscard]] bool isWritable(int column);

  VELQOR_Retcode getColumnName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                               long long bufferSize, long long* bufferLength) const;
  VELQOR_Retcode getColumnLabel(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                long long bufferSize, long long* bufferLength) const;
  VELQOR_Retcode getTableName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                              long long bufferSize, long long* bufferLength) const;
  VELQOR_Retcode getSchemaName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                               long long bufferSize, long long* bufferLength) const;

 private:
  ResultSetMetaData* m_metadata;
};

}  // namespace VELQOR
