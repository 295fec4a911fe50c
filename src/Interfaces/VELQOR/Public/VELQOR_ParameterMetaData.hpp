#pragma once
// Public handle of a prepared statement's parameter metadata. It holds only
// the pointer to its implementation; everything but the mode and the type
// runs under the connection's lock.

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

class ParameterMetaData;

class VELQOR_EXPORT VELQOR_ParameterMetaData {
 public:
  enum ParameterNullBehavior { parameterNoNulls = 0, parameterNullable = 1, parameterNullableUnknown = 2 };
  enum ParameterMode { parameterModeUnknown = 0, parameterModeIn = 1, parameterModeInOut = 2, parameterModeOut = 4 };

  explicit VELQOR_ParameterMetaData(ParameterMetaData* metadata) noexcept : m_metadata(metadata) {}

  [[nodiscard]] int getParameterCount();
  [[nodiscard]] ParameterMode getParameterMode(int param);
  // FIXED16, FIXED8 and FIXED12 report DECIMAL.
  [[nodiscard]] VELQOR_SQLType getParameterType(int param);
  [[nodiscard]] ParameterNullBehavior isNullable(int param) const;
  [[nodiscard]] int getParameterLength(int param) const;
  [[nodiscard]] int getPhysicalLength(int param) const;
  [[nodiscard]] int getPrecision(int param) const;
  [[nodiscard]] int getScale(int param) const;
  [[nodiscard]] bool isIdentity(int param) const;
  // Table-typed parameters: a metadata index counts the descriptors (every
  // table column), a parameter index the parameters (a table once); both
  // from 1. An index outside the statement answers false or 0.
  [[nodiscard]] bool isTableColumn(unsigned metadataIndex) const;
  bool getTableColumnIndex(unsigned metadataIndex, unsigned& parameterIndex, unsigned& columnIndex) const;
  [[nodiscard]] unsigned getNonTableParameterIndex(unsigned metadataIndex) const;
  [[nodiscard]] unsigned getTableColumnMetadataIndex(unsigned parameterIndex, unsigned columnIndex) const;
  [[nodiscard]] unsigned getNonTableMetadataIndex(unsigned parameterIndex) const;
  [[nodiscard]] unsigned getTableColumnCount(unsigned parameterIndex) const;
  [[nodiscard]] bool hasTableParameter() const;
  VELQOR_Retcode getParameterName(int param, char* buffer, VELQOR_StringEncodingType::Encoding encoding,
                                  long long bufferSize, long long* bufferLength) const;

 private:
  ParameterMetaData* m_metadata;
};

}  // namespace VELQOR
