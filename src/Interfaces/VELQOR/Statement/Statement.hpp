// The object through which an application (and the connection itself) sends
// SQL to the server and receives its outcome. It owns the results of its last
// execution: the result sets, the rows-affected count, the reply's function
// code and the first row status. A direct execution builds one EXECUTEDIRECT
// segment, runs it through the connection's request cycle and parses the
// reply into results. The result sets reach the server through it
// (ResultSetHost). No lock of its own: callers hold the connection's API mutex.
#pragma once

#include <cstdint>
#include <optional>

#include "Interfaces/Foundation/Encoding/EncodedString.hpp"
#include "Interfaces/Foundation/Trace/GlobalTraceManager.hpp"
#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/ProfileCounters.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetHost.hpp"
#include "Interfaces/VELQOR/Statement/Print.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/basic_string.hpp"
#include "mio/base/impl/map.hpp"
#include "mio/base/impl/vector.hpp"

namespace Communication::Protocol {
class ReplySegment;
class RequestSegment;
class RowsAffectedPart;
class ResultSetMetaDataPart;
class ResultSetOptionPart;
class WorkloadReplayContextPart;
class TableLocationPart;
class PartitionInformationPart;
class SQLReplyOptionsPart;
}  // namespace Communication::Protocol

namespace VELQOR {

namespace Conversion {
class TranslatorCollection;
}
class ResultSet;
class WorkloadReplayContext;

// The 41 per-statement profile counters; submitted to the connection once.
class StatementProfile {
 public:
  void resetCounters() noexcept {
    for (auto& counter : m_counters) counter = 0;
  }
  // Adds the counters into target (41 entries) and resets them; SQL errors and
  // rows not found are not handed on.
  void submitCounters(std::uint64_t* target) noexcept {
    m_counters[VELQOR_SQLERRORCOUNT] = 0;
    m_counters[VELQOR_ROWNOTFOUNDCOUNT] = 0;
    submitProfileCounters(m_counters, target);
  }
  [[nodiscard]] std::uint64_t getCounter(VELQOR_ProfileCountValues index) const noexcept { return m_counters[index]; }
  void incrementCounter(VELQOR_ProfileCountValues index, std::uint64_t by = 1) noexcept { m_counters[index] += by; }

 protected:
  std::uint64_t m_counters[PROFILE_COUNTER_COUNT] = {};
};

class Statement : public ConnectionItem,
                  public RuntimeItem,
                  public StatementProfile,
                  public ResultSetHost,
                  public Conversion::TranslatorHost {
 public:
  enum ResultSetType : std::int32_t { FORWARD_ONLY = 1, SCROLL_SENSITIVE = 2, SCROLL_INSENSITIVE = 3 };
  enum ConcurrencyType : std::int32_t { CONCUR_UPDATABLE = 10, CONCUR_READ_ONLY = 11 };
  enum HoldabilityType : std::int32_t {
    HOLD_CURSORS_OVER_COMMIT = 20,
    HOLD_CURSORS_NONE = 21,
    HOLD_CURSORS_OVER_ROLLBACK = 22,
    HOLD_CURSORS_OVER_COMMIT_AND_ROLLBACK = 23
  };
  // Execution flags of a direct execution; the force-routed bit is added when routed.
  static constexpr std::uint32_t DirectExecuteFlags = 0x200A;
  static constexpr std::uint32_t ForceRoutedFlag = 0x0400;
  static constexpr std::uint32_t PrepareFlag = 0x0010;
  // How often one execution is sent again after a reconnect or a lost secondary session.
  static constexpr int MaxReconnectRetries = 3;
  // Text length in the bytes of execute(const char*, ...) meaning zero-terminated.
  static constexpr long long NullTerminated = -3;

  using String = mion::basic_string<char, mion::char_traits<char>>;
  using ResultSetOptionsMap = mion::map<ResultSetID, Communication::Protocol::ResultSetOptionPart>;
  using WorkloadReplayPartsMap = mion::map<ResultSetID, Communication::Protocol::WorkloadReplayContextPart>;

  explicit Statement(Connection& connection);
  ~Statement() override;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // --- direct execution ---
  // length NullTerminated: zero-terminated text. The recycle flag has no effect.
  VELQOR_Retcode execute(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding, bool recycle,
                         bool requestFlag);
  VELQOR_Retcode execute(const EncodedString& sql, bool recycle, bool noSQLTrace, bool requestFlag);
  // Trace settings changed outside the process take effect at each SQL call
  // (every execute asks: inline, through the runtime's trace manager kept).
  void refreshTraceOptions() {
    if (m_traceManager != nullptr) m_traceManager->refreshRuntimeTraceOptions();
  }
  // The application's SQL text in the wire encoding; false with the error set
  // (nothing converted) for a malformed text or one a terminator would cut
  // short, and for an abort of the call that lands while it is converted
  // (then as an aborted send: see Connection::abandonRequest) when the call
  // sends the text now.
  bool convertSqlText(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding,
                      EncodedString& text, bool sentNow = true);
  // Connection id 0: the connection's primary session.
  VELQOR_Retcode sendSQL(int connectionID, const EncodedString& sql, ReplyPacket& reply, Error& error,
                         std::uint32_t flags, bool requestFlag);
  VELQOR_Retcode sendSQL(const EncodedString& sql, ReplyPacket& reply, std::uint32_t flags, bool requestFlag);
  // Builds the request segment into a packet that holds its buffer and runs the request cycle.
  VELQOR_Retcode sendCommand(int connectionID, RequestPacket& packet, const EncodedString& sql, std::uint32_t flags,
                             ReplyPacket& reply, Error& error, bool requestFlag);
  // The segment of sendCommand: message type, commit flag, holdability options, COMMAND
  // (and COMMAND INFO) part; false with the error set when it cannot be built.
  bool buildCommandRequest(int connectionID, RequestPacket& packet, const EncodedString& sql, std::uint32_t flags,
                           Error& error);
  // The hold-over-commit and hold-over-rollback command options of the statement's holdability.
  void setCursorHoldability(Communication::Protocol::RequestSegment& segment) const;
  // Adds the COMMAND INFO part when command info is set; false when it did not fit (error 67).
  bool addCommandInfoPart(Communication::Protocol::RequestSegment& segment, Error& error);

  // --- batches of SQL texts: each runs as its own direct execution ---
  // Refuses a query (ErrorCode 65); the batch is then unchanged.
  VELQOR_Retcode addBatch(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding);
  // NO_DATA_FOUND without a batch; OK when at least one text ran.
  virtual VELQOR_Retcode executeBatch();
  VELQOR_Retcode clearBatch();
  // True when the text starts with SELECT after blanks and opening parentheses.
  [[nodiscard]] static bool isQuery(const EncodedString& text);

  // --- results ---
  // Forgets the previous execution's outcome; closeResultSets closes and deletes the result sets.
  virtual VELQOR_Retcode resetResults(bool closeResultSets);
  // Drops (server cursor included) and deletes every result set.
  void destroyResultSets();
  [[nodiscard]] ResultSet* getResultSet() const;
  // Moves to the next result set of the execution; iterationMode 1 closes the
  // one left, 3 every earlier one. Bindings carried over must fit its columns.
  VELQOR_Retcode getMoreResults(int iterationMode, bool useColumnBindings);
  [[nodiscard]] bool hasNextResult() const;
  // The oldest PRINT line of the last execution (NO_DATA_FOUND when none is left).
  VELQOR_Retcode getPrintLine(VELQOR_HostType hostType, void* buffer, std::int64_t* lengthIndicator,
                              std::int64_t bufferLength, bool terminate);
  // Asked after every execute: untraced and not re-established, the count alone.
  [[nodiscard]] std::int64_t getRowsAffected() const {
    if (g_isAnyTracingEnabled.load(std::memory_order_relaxed) || (!m_autoCommitAtExecution && isReconnected())) {
      return checkedRowsAffected_();
    }
    return m_rowsAffected;
  }
  [[nodiscard]] bool isDeferredRowsAffected() const noexcept { return m_deferredRowsAffected; }
  [[nodiscard]] WorkloadReplayContext& getWorkloadReplayContext() const;
  [[nodiscard]] bool isRepeatableTransaction() const;
  // Inline: every execute counts its kind.
  void addExecuteStatistic() noexcept {
    switch (m_functionCode) {
      case 2:
        incrementCounter(VELQOR_INSERTCOUNT);
        break;
      case 4:
        incrementCounter(VELQOR_DELETECOUNT);
        break;
      case 5:
      case 6:
        incrementCounter(VELQOR_SELECTCOUNT);
        break;
      case 8:
      case 9:
        incrementCounter(VELQOR_CALLDBPROCEDURECOUNT);
        break;
      default:
        break;
    }
  }
  [[nodiscard]] std::size_t getResultSetCount() const noexcept { return m_resultSets.size(); }
  [[nodiscard]] ResultSet* getResultSetAt(std::size_t index) const noexcept {
    return index < m_resultSets.size() ? m_resultSets[index] : nullptr;
  }
  [[nodiscard]] std::uint64_t getCurrentResultSetIndex() const noexcept { return m_currentResultSet; }
  [[nodiscard]] const std::int32_t* getRowStatus() const noexcept { return m_rowStatus.data(); }
  [[nodiscard]] bool wasAutoCommitAtExecution() const noexcept { return m_autoCommitAtExecution; }
  // The last reply described the result anew, in place of the prepare's description.
  [[nodiscard]] bool wasResultDescribedAnew() const noexcept { return m_resultDescribedAnew; }

  // --- virtual hooks (the prepared statement overrides several) ---
  [[nodiscard]] virtual bool isQuery() const {
    const bool query = !m_resultSets.empty();
    if (g_isAnyTracingEnabled.load(std::memory_order_relaxed)) traceQueryAnswer_(query);
    return query;
  }
  virtual void onRollback() {}
  virtual VELQOR_Retcode parseResult(ReplyPacket& reply, bool& changed,
                                     const Conversion::TranslatorCollection* columns);
  virtual VELQOR_Retcode parseResult(Communication::Protocol::ReplySegment& segment, bool& changed, int connectionID,
                                     const Conversion::TranslatorCollection* columns);
  virtual bool updateParseInfo(ReplyPacket&) { return true; }
  [[nodiscard]] virtual std::int16_t getFunctionCode() const { return m_functionCode; }
  [[nodiscard]] virtual bool isFullCompileOnPrepare() const { return false; }
  virtual void handleTableLocation(const Communication::Protocol::TableLocationPart&) {}
  virtual void handlePartitionInformation(Communication::Protocol::PartitionInformationPart&, bool) {}
  // The key administration the reply asks for, as far as the executed text allowed it.
  virtual VELQOR_Retcode handleSQLReplyOptions(Communication::Protocol::SQLReplyOptionsPart& part);
  virtual Conversion::TranslatorCollection* updateColumnMetaData(Conversion::TranslatorCollection* columns) {
    return columns;
  }

  // --- reply parsing helpers ---
  void extractRowsAffected(const Communication::Protocol::RowsAffectedPart& part, long long& rows);
  VELQOR_Retcode parseResultSetMetaData(const Communication::Protocol::ResultSetMetaDataPart& part,
                                        Conversion::TranslatorCollection& collection);
  // Takes the collection over unless borrowed (then it must outlive the result set).
  VELQOR_Retcode createResultSet(const ResultSetID& id, Conversion::TranslatorCollection* columns, bool borrowed,
                                 Communication::Protocol::ResultSetPart& rows, bool rowNotFound, bool closed,
                                 bool hasMaxAge, unsigned int maxAge, bool hasLastRefresh,
                                 unsigned long long lastRefresh, bool hasHash, const String& hash);
  VELQOR_Retcode addMetaResultSet(bool hasMaxAge, unsigned int maxAge, bool hasLastRefresh,
                                  unsigned long long lastRefresh);
  void getCachedViewTimestamp(ResultSetOptionsMap& options, const ResultSetID& id, bool& hasMaxAge,
                              unsigned int& maxAge, bool& hasLastRefresh, unsigned long long& lastRefresh);
  bool retrieveWorkloadReplayResultHash(WorkloadReplayPartsMap& parts, const ResultSetID& id, String& hash);

  // --- settings (stored without checks; they take effect when the next SQL is sent) ---
  [[nodiscard]] std::int32_t getResultSetType() const noexcept { return m_resultSetType; }
  void setResultSetType(std::int32_t type) noexcept { m_resultSetType = type; }
  [[nodiscard]] std::int32_t getHoldability() const noexcept { return m_holdability; }
  void setHoldability(std::int32_t holdability) noexcept { m_holdability = holdability; }
  [[nodiscard]] std::int32_t getConcurrency() const noexcept { return m_concurrency; }
  void setConcurrency(std::int32_t concurrency) noexcept { m_concurrency = concurrency; }
  [[nodiscard]] std::uint32_t getMaxRows() const noexcept { return m_maxRows; }
  void setMaxRows(std::uint32_t rows) noexcept { m_maxRows = rows; }
  // The stored value; the public handle reports 0 when the server has no query time-outs.
  [[nodiscard]] std::uint32_t getStoredQueryTimeout() const noexcept { return m_queryTimeout; }
  void setQueryTimeout(std::uint32_t seconds) noexcept { m_queryTimeout = seconds; }
  [[nodiscard]] const EncodedString& getCursorName() const noexcept { return m_cursorName; }
  [[nodiscard]] const EncodedString* getCursorNameText() const noexcept override { return &m_cursorName; }
  // The name is not validated; length -3: zero-terminated.
  VELQOR_Retcode setCursorName(const char* name, long long length, VELQOR_StringEncodingType::Encoding encoding);
  // Zero-terminated in the buffer; DATA_TRUNC when it is too small.
  VELQOR_Retcode getCursorName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, long long size,
                               long long* length);
  // No table literal name is known: always NOT_OK (length 0 without a result set).
  VELQOR_Retcode getTableName(char* buffer, VELQOR_StringEncodingType::Encoding encoding, long long size,
                              long long* length);
  // Not offered: ErrorCode 4 naming "GET LAST INSERTED KEY".
  VELQOR_Retcode getLastInsertedKey(int column, VELQOR_HostType type, void* buffer, long long* length,
                                    long long bufferLength, bool terminate);
  [[nodiscard]] std::uint64_t getTransactionSequence() const noexcept { return m_transactionSequence; }
  // Rows of the row array: parameter rows of an execution, or the texts of a batch.
  [[nodiscard]] std::uint64_t getRowArraySize() const noexcept { return m_rowArraySize; }
  // 0 is refused (ErrorCode 56); entries gained read as not executed.
  VELQOR_Retcode setRowArraySize(std::uint64_t rows);
  // The module name and line every request names (ASCII; length -3:
  // zero-terminated). Length -1 drops them; a null text changes nothing (NOT_OK).
  VELQOR_Retcode setCommandInfo(const char* text, long long length, std::int32_t line);

  // --- ResultSetHost ---
  [[nodiscard]] RuntimeItem getRuntimeItem() const override { return *this; }
  [[nodiscard]] RequestConnection& getRequestConnection() override;
  VELQOR_Retcode getRequestPacket(RequestPacket& packet, Error& error) override;
  int joinToCurrentTransaction(int physicalConnectionID, Error& error) override;
  [[nodiscard]] bool isAutoCommit() const override;
  [[nodiscard]] unsigned getQueryTimeout() const override;
  void countFetch() override { incrementCounter(VELQOR_FETCHCOUNT); }
  VELQOR_Retcode sqlaexecute(int connectionID, RequestPacket& packet, ReplyPacket& reply, std::uint32_t flags,
                             Error& error) override;
  VELQOR_Retcode sqlasend(int connectionID, RequestPacket& packet, std::uint32_t flags, Error& error) override;
  [[nodiscard]] std::uint32_t getDefaultFetchSize() const override;
  [[nodiscard]] bool isPrefetchEnabled() const override;
  [[nodiscard]] bool allowsFetchWarnings() const override;
  [[nodiscard]] bool supportsFetchSize32Bit() const override;
  [[nodiscard]] std::uint32_t getPacketSize() const override;
  [[nodiscard]] const ResultConversionSettings& getConversionSettings() const override;
  [[nodiscard]] std::uint64_t* getFetchRowCounter() override { return &m_counters[VELQOR_FETCHROWCOUNT]; }
  [[nodiscard]] std::uint64_t* getDataReadSizeCounter() override { return &m_counters[VELQOR_DATAREADSIZE]; }
  [[nodiscard]] bool checkResultValidity(std::int32_t holdability, std::int64_t transactionSequence) override;
  [[nodiscard]] bool wasReconnected() const override { return isReconnected(); }
  VELQOR_Retcode closeCursor(const ResultSetID& id, Error& error) override;
  VELQOR_Retcode sqlareceive(int connectionID, ReplyPacket& reply, std::uint32_t flags,
                             Communication::Protocol::MessageTypeEnum type, Error& error) override;
  void setOutstandingPrefetch(ResultSetPrefetch* prefetch) override;

  // --- Conversion::TranslatorHost: translator errors land in the statement's error object ---
  mion::allocator& getTranslatorAllocator() noexcept override { return getAllocator(); }
  [[nodiscard]] Conversion::TranslatorSettings getTranslatorSettings() const noexcept override;
  void addClientError(ErrorCode code, std::int32_t nativeCode, const char* sqlState,
                      const char* message) noexcept override;
  void addMemoryAllocationFailed() noexcept override { m_error.addMemoryAllocationFailed(1); }
  [[nodiscard]] Tracer* getTranslatorTracer() const noexcept override { return getConnectionTracer(); }
  std::shared_ptr<Conversion::ColumnCipher> getColumnCipher(const unsigned char* encryptionInfo) override;
  [[nodiscard]] bool expectsChoppedInput() const noexcept override;
  void getTrailingBlankHistory(Conversion::TrailingBlankHistory& history) const noexcept override;

 protected:
  [[nodiscard]] Connection& connection() const noexcept { return *getConnection(); }
  // getRowsAffected traced, or after the session was re-established.
  [[nodiscard]] std::int64_t checkedRowsAffected_() const;
  void traceQueryAnswer_(bool query) const;
  // resetResults' trace, PRINT lines and result sets, when there are any.
  void dropResults_(bool closeResultSets);
  // resetResults' work (StatementResultsReset.hpp).
  void resetStatementResults_(bool closeResultSets);
  // The request cycle: sends and waits (the contract of the connection's sqlaexecute).
  VELQOR_Retcode runRequest_(int connectionID, RequestPacket& packet, ReplyPacket& reply, std::uint32_t flags,
                             Error& error, bool requestFlag);
  // May the failed send run again on the new session? Bounded, and never for a
  // statement that may have changed data after a receive failure.
  [[nodiscard]] bool mayRetry_(const EncodedString& sql, int attempt) const;
  // The execution flags of one attempt of a call: the last one asks for no reconnect.
  [[nodiscard]] static std::uint32_t attemptFlags(std::uint32_t flags, bool last) noexcept;
  // convertSqlText's conversion: false with the error set, or without one
  // when the watch stopped it.
  bool appendSqlText_(const char* sql, long long length, VELQOR_StringEncodingType::Encoding encoding,
                      EncodedString& text);
  // A site forced through the client info serves one request, whatever its
  // outcome: the site and the client info value are cleared.
  void consumeForcedSite_();
  bool addCommandPart_(Communication::Protocol::RequestSegment& segment, const EncodedString& sql, Error& error);
  // Before a query time-out without statement sequence information.
  VELQOR_Retcode rollbackBeforeTimeout_();
  void keepPrefetchPacket_(RequestPacket& packet);
  void appendResultSet_(ResultSet* resultSet);

  mion::vector<std::int32_t> m_rowStatus;
  std::uint64_t m_rowArraySize = 1;
  // The texts of addBatch in the wire encoding; m_hasBatch from the first
  // addBatch until clearBatch, even when a memory failure left it empty.
  mion::vector<EncodedString*> m_batch;
  bool m_hasBatch = false;
  std::int64_t m_rowsAffected = -1;
  bool m_deferredRowsAffected = false;
  bool m_autoCommitAtExecution = false;
  bool m_resultDescribedAnew = false;
  std::int16_t m_functionCode = 0;
  EncodedString m_cursorName;
  std::int32_t m_resultSetType = FORWARD_ONLY;
  std::int32_t m_holdability;
  std::uint64_t m_transactionSequence;
  std::int32_t m_concurrency = CONCUR_READ_ONLY;
  EncodedString m_commandInfoText;
  // What the last executed text allows reply options to change in the local
  // key store (ClientEncryption::KeyAdministrationKind).
  int m_keyAdministration = 0;
  std::int32_t m_commandInfoLine = 0;
  std::int32_t m_commandInfoUnset = 1;
  std::uint32_t m_commandInfoVersion = 0;  // counts the settings of the command info
  std::uint32_t m_maxRows = 0;
  mion::vector<ResultSet*> m_resultSets;
  Print m_print;
  // The runtime's, which it keeps for its lifetime; null without a runtime.
  GlobalTraceManager* const m_traceManager;
  std::uint64_t m_currentResultSet = 0;
  std::uint32_t m_queryTimeout = 0;
  mutable ResultConversionSettings m_conversionSettings;
  // The request of the outstanding prefetch (its buffer takes the reply) and its commit flag.
  std::optional<RequestPacket> m_prefetchPacket;
  bool m_prefetchPacketAutoCommit = false;
};

}  // namespace VELQOR
