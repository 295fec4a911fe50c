#pragma once
// Public handle of a batch of prepared statements. The library offers no
// such batch: VELQOR_Connection::createBatchPreparedStatement refuses it
// (error 63), so applications never receive one, and every method of the
// handle gives a fixed answer.

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"

namespace VELQOR {

class VELQOR_Connection;
class VELQOR_Statement;
class VELQOR_PreparedStatement;

class VELQOR_EXPORT VELQOR_BatchPreparedStatement {
 public:
  explicit VELQOR_BatchPreparedStatement(VELQOR_Connection* connection) noexcept : m_connection(connection) {}
  VELQOR_BatchPreparedStatement(const VELQOR_BatchPreparedStatement&) = delete;
  VELQOR_BatchPreparedStatement& operator=(const VELQOR_BatchPreparedStatement&) = delete;

  // Always NOT_OK.
  VELQOR_Retcode addForExecution(VELQOR_Statement* statement);
  VELQOR_Retcode addForPreparation(VELQOR_PreparedStatement* statement);
  VELQOR_Retcode execute();
  // Always null.
  [[nodiscard]] VELQOR_Statement* getStatement(unsigned index);
  [[nodiscard]] VELQOR_PreparedStatement* getPreparedStatement(unsigned index);
  void close() noexcept;
  [[nodiscard]] VELQOR_Connection* getConnection() const noexcept { return m_connection; }

 private:
  VELQOR_Connection* m_connection;
};

}  // namespace VELQOR
