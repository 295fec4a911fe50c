#pragma once
// The columns of a result as applications see them: per column the type,
// length, precision, scale, null behaviour and names, read from the column's
// translator. Implementers give the translators (the statement's parse
// information, the result set's fetch information). An unknown column never
// records an error: it answers type UNKNOWN, null behaviour "unknown", zero
// sizes and VELQOR_NOT_OK for names.

#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

class CodePage;
class Connection;

namespace Conversion {
class Translator;
}

class ResultSetMetaData {
 public:
  // The flags (MetaDataValues bits) are the connection's at creation and do
  // not follow later changes; a null connection means no trace and no lock.
  ResultSetMetaData(Connection* connection, std::uint8_t flags) noexcept : m_flags(flags), m_connection(connection) {}
  virtual ~ResultSetMetaData() = default;
  ResultSetMetaData(const ResultSetMetaData&) = delete;
  ResultSetMetaData& operator=(const ResultSetMetaData&) = delete;

  [[nodiscard]] virtual int getColumnCount() const = 0;
  // Counted from 1; null for no such column.
  [[nodiscard]] virtual Conversion::Translator* getColumnTranslator(unsigned long index) const = 0;
  [[nodiscard]] virtual const CodePage* getCodePage() const = 0;

  // 0 no NULL values, 1 NULL allowed, 2 unknown.
  [[nodiscard]] int isNullable(int column) const;
  [[nodiscard]] int getColumnLength(int column) const;
  [[nodiscard]] int getPhysicalLength(int column) const;
  [[nodiscard]] int getPrecision(int column) const;
  [[nodiscard]] int getScale(int column) const;
  // Columns -1 and -2 are the meta columns of a cached view.
  [[nodiscard]] VELQOR_SQLType getColumnType(int column) const;
  [[nodiscard]] bool isIdentity(int column) const;

  // The name converted into buffer with a terminator: VELQOR_DATA_TRUNC
  // (full length in *bufferLength) when it does not fit.
  VELQOR_Retcode getColumnName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                               long long bufferSize, long long* bufferLength) const;
  VELQOR_Retcode getColumnLabelName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                    long long bufferSize, long long* bufferLength) const;
  VELQOR_Retcode getTableName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                              long long bufferSize, long long* bufferLength) const;
  VELQOR_Retcode getSchemaName(int column, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                               long long bufferSize, long long* bufferLength) const;

  [[nodiscard]] Connection* getConnection() const noexcept { return m_connection; }
  [[nodiscard]] std::uint8_t getFlags() const noexcept { return m_flags; }

 private:
  using NameGetter = VELQOR_Retcode (Conversion::Translator::*)(char*, VELQOR_StringEncodingType::Encoding,
                                                                std::int64_t, std::int64_t*, const CodePage*) const;
  VELQOR_Retcode getName(const char* traceName, NameGetter getter, int column, char* buffer,
                         VELQOR_StringEncodingType::Encoding encoding, long long bufferSize,
                         long long* bufferLength) const;
  [[nodiscard]] Conversion::Translator* translatorAt(int column) const;

  std::uint8_t m_flags;
  Connection* m_connection;
};

}  // namespace VELQOR
