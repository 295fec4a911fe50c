#pragma once
// The parameters of a prepared statement as applications see them: per
// parameter the mode, type, length, precision, scale, null behaviour and
// name, read from the parameter's translator. An unknown parameter never
// records an error: mode 0, type UNKNOWN, null behaviour "unknown", zero
// sizes and VELQOR_NOT_OK for its name.

#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

class CodePage;
class Connection;
class TableParameterMap;

namespace Conversion {
class Translator;
}

class ParameterMetaData {
 public:
  // The flags (MetaDataValues bits, no cached view) are the connection's at
  // creation; a null connection means no trace.
  ParameterMetaData(Connection* connection, std::uint8_t flags) noexcept : m_flags(flags), m_connection(connection) {}
  virtual ~ParameterMetaData() = default;
  ParameterMetaData(const ParameterMetaData&) = delete;
  ParameterMetaData& operator=(const ParameterMetaData&) = delete;

  [[nodiscard]] virtual int getParameterCount() const = 0;
  // Counted from 1; null for no such parameter.
  [[nodiscard]] virtual Conversion::Translator* getParameterTranslator(unsigned int index) const = 0;
  [[nodiscard]] virtual const CodePage* getCodePage() const = 0;
  // Plain and table-typed parameters; null when the metadata has no map.
  [[nodiscard]] virtual const TableParameterMap* getTableParameterMap() const { return nullptr; }

  // 0 unknown, 1 input, 2 input and output, 4 output.
  [[nodiscard]] int getParameterMode(int param) const;
  // 0 no NULL values, 1 NULL allowed, 2 unknown.
  [[nodiscard]] int isNullable(int param) const;
  [[nodiscard]] int getParameterLength(int param) const;
  [[nodiscard]] int getPhysicalLength(int param) const;
  [[nodiscard]] int getPrecision(int param) const;
  [[nodiscard]] int getScale(int param) const;
  // A table parameter is UNKNOWN; the FIXED codes are left to the public handle.
  [[nodiscard]] VELQOR_SQLType getParameterType(int param) const;
  [[nodiscard]] bool isIdentity(int param) const;
  VELQOR_Retcode getParameterName(int param, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                  long long bufferSize, long long* bufferLength) const;

  [[nodiscard]] Connection* getConnection() const noexcept { return m_connection; }
  [[nodiscard]] std::uint8_t getFlags() const noexcept { return m_flags; }

 private:
  [[nodiscard]] Conversion::Translator* translatorAt(int param) const;

  std::uint8_t m_flags;
  Connection* m_connection;
};

}  // namespace VELQOR
