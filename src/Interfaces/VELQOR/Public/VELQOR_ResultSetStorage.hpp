#pragma once
// What a result-set handle keeps besides its storage item: the statement
// handle that made it, the row set, updatable row set and metadata handles
// it gives out, and its link in the statement handle's chain.

#include <optional>

#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"

namespace VELQOR {

class ResultSet;
class VELQOR_ResultSet;
class VELQOR_Statement;

class VELQOR_ResultSetStorage {
 public:
  VELQOR_ResultSetStorage(VELQOR_Statement* statement, ResultSet* resultSet, mion::allocator& allocator) noexcept;
  VELQOR_ResultSetStorage(const VELQOR_ResultSetStorage&) = delete;
  VELQOR_ResultSetStorage& operator=(const VELQOR_ResultSetStorage&) = delete;

  // The metadata of the result's columns, made on first use; null without columns.
  [[nodiscard]] VELQOR_ResultSetMetaData* metaData(ResultSet& resultSet);

  VELQOR_Statement* m_statement;
  mion::allocator& m_allocator;
  VELQOR_RowSet m_rowSet;
  VELQOR_UpdatableRowSet m_updatableRowSet;
  VELQOR_ResultSetMetaData m_metaDataHandle{nullptr};
  VELQOR_ResultSet* m_next = nullptr;
  VELQOR_WorkloadReplayContext m_workloadReplay;  // pointed at the result set's context on first use

 private:
  // Over the fetch information's translators, which live as long as the result set.
  std::optional<TranslatorListResultSetMetaData> m_metaData;
};

}  // namespace VELQOR
