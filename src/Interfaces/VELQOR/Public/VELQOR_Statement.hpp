#pragma once
// Public handle of a statement, made and released by its connection handle.
// Calls run under the logical connection's lock; the statement keeps its own
// error, so nothing here clears it. The result-set handles it gives out live
// until the next execution or the statement's release.

#include <cstdint>

#include "Interfaces/Foundation/Encoding/VELQOR_StringEncodingType.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItem.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {

class Statement;
class VELQOR_ResultSet;
class VELQOR_StatementStorage;

class VELQOR_EXPORT VELQOR_Statement : public VELQOR_ConnectionItem {
 public:
  explicit VELQOR_Statement(Statement* statement) noexcept;
  ~VELQOR_Statement() override;

  // Drops the earlier result-set handles first. length: bytes, or -3 for
  // zero-terminated text; the short forms pass -3 and ASCII.
  VELQOR_Retcode execute(const char* sql, std::int64_t length, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode execute(const char* sql);
  VELQOR_Retcode execute(const char* sql, VELQOR_StringEncodingType::Encoding encoding);

  // A batch of texts that produce no result set; each runs as its own
  // execution. The short forms pass -3 and ASCII.
  VELQOR_Retcode addBatch(const char* sql, std::int64_t length, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode addBatch(const char* sql);
  VELQOR_Retcode addBatch(const char* sql, VELQOR_StringEncodingType::Encoding encoding);
  // Drops the earlier result-set handles first; NO_DATA_FOUND without a batch,
  // NOT_OK when no text ran. A text that fails as the commit of a lost
  // transaction rolled back the texts that ran in it since the batch's last
  // transaction end: their rows read as failed and leave the rows affected.
  VELQOR_Retcode executeBatch();
  VELQOR_Retcode clearBatch();

  // Has no effect: the fetch size is the result set's (VELQOR_ResultSet::setFetchSize).
  void setResultSetFetchSize(std::int32_t fetchSize);
  void setMaxRows(std::uint32_t rows);
  [[nodiscard]] std::uint32_t getMaxRows();
  // The result of the last execution; null when there is none, or when its
  // handle could not be made for lack of memory: then the statement's error
  // reads the memory failure, and a later call makes it anew.
  VELQOR_ResultSet* getResultSet();
  // What moving to the next result set closes: the one left, every earlier one, or none.
  enum MultipleResultSetIterationMode { CloseCurrent = 1, KeepOpen = 2, CloseAll = 3 };
  // The next result set of the execution becomes current (NO_DATA_FOUND when
  // none follows); handles of earlier result sets stay valid.
  VELQOR_Retcode getMoreResults(MultipleResultSetIterationMode iterationMode, bool useColumnBindings);
  [[nodiscard]] bool hasNextResult();
  // The oldest PRINT line of the last execution, converted into the host type;
  // NO_DATA_FOUND when none is left, DATA_TRUNC keeps the line for another call.
  VELQOR_Retcode getPrintLine(VELQOR_HostType hostType, void* buffer, long long* lengthIndicator,
                              long long bufferLength, bool terminate);
  [[nodiscard]] std::int16_t getFunctionCode();
  [[nodiscard]] bool isQuery();
  // A TARQ stream request (function code 21).
  [[nodiscard]] bool isTARQStreamRequest();
  [[nodiscard]] bool isDML();
  [[nodiscard]] bool isProcedureCall();
  [[nodiscard]] bool isQueryCall();
  [[nodiscard]] bool isUpdateCall();
  [[nodiscard]] std::int32_t getKernelVersion();
  [[nodiscard]] std::int64_t getRowsAffected();
  // What an execution left, asked in one call under the lock: isQuery,
  // getFunctionCode and, when withRowsAffected is set and there is no result
  // set, getRowsAffected (else 0); and whether the reply described the
  // result anew, in place of the prepare's description.
  struct ExecuteOutcome {
    std::int64_t rowsAffected;
    std::int16_t functionCode;
    bool query;
    bool describedAnew = false;
  };
  [[nodiscard]] ExecuteOutcome getExecuteOutcome(bool withRowsAffected);
  // The function codes isProcedureCall answers true for.
  [[nodiscard]] static bool isProcedureCallCode(std::int16_t functionCode) noexcept {
    return functionCode == 8 || functionCode == 9;
  }
  [[nodiscard]] bool isDeferredRowsAffected();
  [[nodiscard]] std::int64_t getServerProcessingTime();
  [[nodiscard]] std::int64_t getServerCPUTime();
  [[nodiscard]] std::int64_t getServerMemoryUsage();
  // The connection's measurements of the last request, as a view made on first use.
  VELQOR_WorkloadReplayContext* getWorkloadReplayContext();
  // Failure values: 1 (forward only), 20 (hold over commit), 11 (read only).
  [[nodiscard]] std::int32_t getResultSetType();
  VELQOR_Retcode setResultSetType(std::int32_t type);
  [[nodiscard]] std::int32_t getResultSetHoldability();
  VELQOR_Retcode setResultSetHoldability(std::int32_t holdability);
  [[nodiscard]] std::int32_t getResultSetConcurrencyType();
  VELQOR_Retcode setResultSetConcurrencyType(std::int32_t concurrency);
  [[nodiscard]] std::uint64_t getBatchSize();
  // Per row of the last execution, owned by the statement.
  [[nodiscard]] const std::int32_t* getRowStatus();
  // The connection handle of the statement's connection.
  [[nodiscard]] VELQOR_Connection* getConnection();
  // No table literal name is known: always NOT_OK; a closed result set's error reaches the statement.
  VELQOR_Retcode getTableName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, long long size,
                              long long* length);
  // The module name (ASCII, length -3: zero-terminated) and line that every
  // request names; length -1 drops them, a null text changes nothing (NOT_OK).
  VELQOR_Retcode setCommandInfo(const char* text, long long length, int line);
  // The name is not validated; length -3: zero-terminated.
  VELQOR_Retcode setCursorName(const char* name, long long length, VELQOR_StringEncodingType::Encoding encoding);
  // Zero-terminated in the buffer; DATA_TRUNC when it is too small.
  VELQOR_Retcode getCursorName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, long long size,
                               long long* length);
  // Not offered: always NOT_OK (error -10808).
  VELQOR_Retcode getLastInsertedKey(int column, VELQOR_HostType type, void* buffer, long long* length,
                                    long long bufferLength, bool terminate);
  void setQueryTimeout(std::uint32_t seconds);
  // 0 when the server does not support query time-outs.
  [[nodiscard]] std::uint32_t getQueryTimeout();

  // The implementation; null when it could not be had.
  [[nodiscard]] Statement* getImplementation() const noexcept;
  [[nodiscard]] VELQOR_StatementStorage* getStatementStorage() const noexcept { return m_statementStorage; }

 protected:
  // Frees the current and earlier result-set handles (mostly none: inline,
  // defined with the storage in VELQOR_StatementStorage.hpp).
  inline void clearResultSets() noexcept;
  [[nodiscard]] inline bool hasResultSets() const noexcept;
  // getExecuteOutcome's answer, the lock held. Given the prepared statement
  // itself, its answers are read without a virtual call.
  template <class S>
  [[nodiscard]] static ExecuteOutcome outcomeOf(const S& statement, bool withRowsAffected) {
    ExecuteOutcome outcome{0, statement.getFunctionCode(), statement.isQuery(), statement.wasResultDescribedAnew()};
    if (withRowsAffected && !outcome.query) outcome.rowsAffected = statement.getRowsAffected();
    return outcome;
  }

 private:
  void clearResultSet_() noexcept;

  VELQOR_StatementStorage* m_statementStorage = nullptr;
};

}  // namespace VELQOR
