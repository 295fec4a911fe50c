#pragma once
// What a statement handle keeps besides its storage item: its link in the
// connection handle's statement list and the result-set handles it gave out
// (the current one and a chain of earlier ones), freed with the statement.

#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItemStorage.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_Statement.hpp"
#include "mio/base/impl/allocator.hpp"

namespace VELQOR {

class VELQOR_ResultSet;
class VELQOR_Statement;

class VELQOR_StatementStorage {
 public:
  VELQOR_StatementStorage(VELQOR_Statement* owner, mion::allocator& allocator) noexcept
      : m_allocator(allocator), m_owner(owner) {}
  VELQOR_StatementStorage(const VELQOR_StatementStorage&) = delete;
  VELQOR_StatementStorage& operator=(const VELQOR_StatementStorage&) = delete;

  VELQOR_ListLink m_link{this};  // in the connection storage's statement list
  mion::allocator& m_allocator;
  VELQOR_ResultSet* m_resultSet = nullptr;
  VELQOR_ResultSet* m_earlierResultSets = nullptr;  // chained through VELQOR_ResultSet::getNextInChain
  bool m_prepared = false;
  VELQOR_Statement* m_owner;
  VELQOR_WorkloadReplayContext m_workloadReplay;  // pointed at the connection's context on first use
};

inline void VELQOR_Statement::clearResultSets() noexcept {
  if (hasResultSets()) clearResultSet_();
}

inline bool VELQOR_Statement::hasResultSets() const noexcept {
  return m_statementStorage != nullptr &&
         (m_statementStorage->m_resultSet != nullptr || m_statementStorage->m_earlierResultSets != nullptr);
}

}  // namespace VELQOR
