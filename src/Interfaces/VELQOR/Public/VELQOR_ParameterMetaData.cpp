/*
 * Answers questions about a statement's parameters by asking the ParameterMetaData object behind
 * the handle. The plain properties go straight to that object, while the table-parameter questions
 * first fetch its TableParameterMap and translate between the two ways of counting. Without a map
 * these answer false or 0. The pointer is used unchecked, so a handle needs a non-null
 * implementation that outlives it.
 */
#include "Interfaces/VELQOR/Public/VELQOR_ParameterMetaData.hpp"

#include "Interfaces/VELQOR/ResultSet/ParameterMetaData.hpp"

#include "Interfaces/VELQOR/Connection/ConnectionLockScope.hpp"
#include "Interfaces/VELQOR/ResultSet/MetaDataValues.hpp"
#include "Interfaces/VELQOR/Statement/TableParameterMap.hpp"

namespace VELQOR {

int VELQOR_ParameterMetaData::getParameterCount() {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getParameterCount();
}

// The number is cast, not translated, so the implementation has to use the values of the public
// enum: 0, 1, 2 and 4.
VELQOR_ParameterMetaData::ParameterMode VELQOR_ParameterMetaData::getParameterMode(int param) {
  return static_cast<ParameterMode>(m_metadata->getParameterMode(param));
}

VELQOR_SQLType VELQOR_ParameterMetaData::getParameterType(int param) {
  // Types go through publicType instead of a cast, because some internal types are reported under
  // another public one.
  return MetaDataValues::publicType(m_metadata->getParameterType(param));
}

VELQOR_ParameterMetaData::ParameterNullBehavior VELQOR_ParameterMetaData::isNullable(int param) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  // Another plain cast: the implementation's 0, 1 and 2 must keep the meaning of the public enum.
  return static_cast<ParameterNullBehavior>(m_metadata->isNullable(param));
}

int VELQOR_ParameterMetaData::getParameterLength(int param) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getParameterLength(param);
}

int VELQOR_ParameterMetaData::getPhysicalLength(int param) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getPhysicalLength(param);
}

int VELQOR_ParameterMetaData::getPrecision(int param) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getPrecision(param);
}

int VELQOR_ParameterMetaData::getScale(int param) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getScale(param);
}

bool VELQOR_ParameterMetaData::isIdentity(int param) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->isIdentity(param);
}

VELQOR_Retcode VELQOR_ParameterMetaData::getParameterName(int param, char* buffer,
                                                          VELQOR_StringEncodingType::Encoding encoding,
                                                          long long bufferSize, long long* bufferLength) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  return m_metadata->getParameterName(param, buffer, encoding, bufferSize, bufferLength);
}

bool VELQOR_ParameterMetaData::isTableColumn(unsigned metadataIndex) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  // The lock is taken before the map is fetched and held until the answer is formed, so both steps
  // belong to one locked section. The other map lookups that lock follow the same order.
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  return map != nullptr && map->isTableColumn(metadataIndex);
}

// For example, a scalar, a table of three columns and another scalar make five descriptors but
// three parameters: metadata index 4 lies in parameter 2. Without a map the call answers false and
// leaves both output references untouched, so read them only after true.
bool VELQOR_ParameterMetaData::getTableColumnIndex(unsigned metadataIndex, unsigned& parameterIndex,
                                                   unsigned& columnIndex) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  return map != nullptr && map->getTableColumnIndex(metadataIndex, parameterIndex, columnIndex);
}

unsigned VELQOR_ParameterMetaData::getNonTableParameterIndex(unsigned metadataIndex) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  // Indexes count from 1, so 0 cannot be mistaken for a parameter. In the example of one scalar, a
  // three-column table and one scalar, metadata index 5 gives parameter 3.
  return map != nullptr ? map->getNonTableParameterIndex(metadataIndex) : 0;
}

unsigned VELQOR_ParameterMetaData::getTableColumnMetadataIndex(unsigned parameterIndex, unsigned columnIndex) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  return map != nullptr ? map->getTableColumnMetadataIndex(parameterIndex, columnIndex) : 0;
}

unsigned VELQOR_ParameterMetaData::getNonTableMetadataIndex(unsigned parameterIndex) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  // The reverse of getNonTableParameterIndex: in the same example parameter 3 gives metadata index
  // 5, since the table before it takes up three descriptors.
  return map != nullptr ? map->getNonTableMetadataIndex(parameterIndex) : 0;
}

unsigned VELQOR_ParameterMetaData::getTableColumnCount(unsigned parameterIndex) const {
  ConnectionLockScope lock(m_metadata->getConnection());
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  // For the table in that example, parameter 2, the count is 3.
  return map != nullptr ? map->getTableColumnCount(parameterIndex) : 0;
}

bool VELQOR_ParameterMetaData::hasTableParameter() const {
  const TableParameterMap* map = m_metadata->getTableParameterMap();
  return map != nullptr && map->hasTableParameter();
}

}  // namespace VELQOR
