#pragma once
// Public handle of one result of a statement. It forwards every call to the
// implementation result set under the logical connection's lock (binding
// columns excepted) and keeps the row set, updatable row set and metadata
// handles it hands out in its own storage, so they live as long as it does.
// The statement handle keeps its result-set handles in a chain through them.

#include <cstdint>

#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ConnectionItem.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_RowSet.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_ColumnIndicators.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {

class ResultSet;
class VELQOR_Statement;
class VELQOR_ResultSetStorage;

class VELQOR_EXPORT VELQOR_ResultSet : public VELQOR_ConnectionItem {
 public:
  // Pseudo-columns of getObject.
  static constexpr int FetchSizeColumn = -10;
  static constexpr int ServerCPUTimeColumn = -11;
  static constexpr int ServerMemoryUsageColumn = -12;

  // Made by the statement handle for an existing result set.
  VELQOR_ResultSet(VELQOR_Statement* statement, ResultSet* resultSet) noexcept;
  ~VELQOR_ResultSet() override;

  VELQOR_Retcode setBindingType(unsigned long size);
  [[nodiscard]] long long getServerProcessingTime() const;
  [[nodiscard]] long long getServerCPUTime() const;
  [[nodiscard]] long long getServerMemoryUsage() const;
  // The workload replay result hash of the execute reply (owned by the result set); null without one.
  [[nodiscard]] const char* getWorkloadReplayResultHash() const;
  [[nodiscard]] bool hasWorkloadReplayResultHash() const;
  void clearWorkloadReplayResultHash();
  // The server's measurements summed over this result's fetches; the same view every time.
  VELQOR_WorkloadReplayContext* getWorkloadReplayContext();

  // Binding takes no lock: the application binds before it fetches.
  VELQOR_Retcode bindColumn(unsigned int index, VELQOR_HostType type, void* address, long long* lengthIndicator,
                            long long length, bool terminate);
  VELQOR_Retcode bindColumn(unsigned int index, VELQOR_HostType type, void* address, long long* lengthIndicator,
                            long long* positionIndicator, long long length, bool terminate);
  // The same, the fill also writing what the call interface shows of each value.
  VELQOR_Retcode bindColumn(unsigned int index, VELQOR_HostType type, void* address, long long* lengthIndicator,
                            long long length, bool terminate, const VELQOR_ColumnIndicators& shown);
  VELQOR_Retcode clearColumns();

  void setFetchSize(int fetchSize);
  void setRowSetSize(unsigned int rowSetSize);
  [[nodiscard]] unsigned int getRowSetSize() const;
  [[nodiscard]] long long getResultCount() const;
  [[nodiscard]] long long getRowNumber() const;
  // The current fetch chunk is the result's last.
  [[nodiscard]] bool isLastCursorPos() const;

  // Null when the result set is closed; its error says why.
  VELQOR_RowSet* getRowSet();
  VELQOR_UpdatableRowSet* getUpdatableRowSet();
  [[nodiscard]] VELQOR_Statement* getStatement() const;
  [[nodiscard]] bool isClosed() const;
  [[nodiscard]] bool isUpdatable() const;
  // The layout number of the result's rows.
  [[nodiscard]] std::uint32_t getRecordFormat() const;

  VELQOR_Retcode next();
  // Scrollable moves; refused on a forward-only result.
  VELQOR_Retcode previous();
  VELQOR_Retcode first();
  VELQOR_Retcode last();
  VELQOR_Retcode absolute(long long row);
  VELQOR_Retcode relative(long long relativePos);
  void close();
  // Null without columns.
  VELQOR_ResultSetMetaData* getResultSetMetaData();

  // A value of the cursor's row, or one of the pseudo-columns -10 (fetch
  // size, always 4 bytes), -11 and -12 (server CPU time and memory usage of
  // the last reply, as INT8). With cached views on, the other negative
  // columns are the meta columns -1 (maximum age, UINT4) and -2 (last
  // refresh, UINT8); without, they are error 76.
  VELQOR_Retcode getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                           long long bufferSize, bool terminate);
  // From startPosition (1-based) of the value; no pseudo-columns, but the
  // meta columns with cached views on.
  VELQOR_Retcode getObject(int column, VELQOR_HostType type, void* buffer, long long* lengthIndicator,
                           long long bufferSize, long long startPosition, bool terminate);

  // The statement handle's chain of earlier result-set handles.
  [[nodiscard]] VELQOR_ResultSet* getNextInChain() const noexcept;
  void setNextInChain(VELQOR_ResultSet* next) noexcept;

 private:
  [[nodiscard]] ResultSet* resultSet() const noexcept;
  VELQOR_Retcode bindColumn(unsigned int index, VELQOR_HostType type, void* address, long long* lengthIndicator,
                            long long* positionIndicator, long long length, bool terminate,
                            const VELQOR_ColumnIndicators& shown);

  VELQOR_ResultSetStorage* m_resultSetStorage = nullptr;
};

}  // namespace VELQOR
