// The client's cursor over one result the server keeps open for a query. It
// holds the fetch information (server id, columns, fetch commands) and one
// current fetch chunk; moving the cursor moves inside the chunk or replaces it
// with the rows of the next fetch. Bound columns are filled a row set at a
// time straight from the chunk's data. Everything that talks to the server
// goes through the statement (ResultSetHost).
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/ResultSet/ColumnBindings.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"
#include "Interfaces/VELQOR/ResultSet/FetchInfo.hpp"
#include "Interfaces/VELQOR/ResultSet/KeptColumnBindings.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultSetPrefetch.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"
#include "Interfaces/VELQOR/ResultSet/RowSet.hpp"
#include "mio/base/impl/auto_ptr.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Communication::Protocol {
class Segment;
}

namespace VELQOR {

class ResultSetHost;

// Metadata of a cached view result, from the execute reply.
struct ResultSetCachedView {
  bool maxAgePresent = false;
  std::uint32_t maxAge = 0;
  bool lastRefreshPresent = false;
  std::uint64_t lastRefresh = 0;
};

class ResultSet : public ConnectionItem, public Conversion::TranslatorHost {
 public:
  enum PositionState : std::int32_t { BeforeFirst = 1, OnRow = 2, AfterLast = 3 };
  static constexpr std::int32_t ReadOnly = 11;  // concurrency
  static constexpr std::int64_t MaxFetchSize16Bit = 32767;

  using CachedView = ResultSetCachedView;

  // Takes over the fetch information and the first chunk (no chunk when
  // rowNotFound is given). A result with metadata only has neither.
  ResultSet(ResultSetHost& host, Connection* connection, mion::auto_ptr<FetchInfo> fetchInfo,
            mion::auto_ptr<FetchChunk> firstChunk, std::int32_t resultSetType, std::int32_t concurrency,
            std::int64_t maxRows, bool rowNotFound, bool serverCursorClosed, std::int32_t holdability,
            std::int64_t transactionSequence, const CachedView& cachedView = CachedView());
  ~ResultSet() override;

  // Refuses with -10516 once the statement's session was re-established.
  VELQOR_Retcode assertNotReconnected() const override;

  // Chunk installation and row bookkeeping.
  VELQOR_Retcode setCurrentFetchChunk(mion::auto_ptr<FetchChunk> chunk);
  void clearCurrentFetchChunk() noexcept;
  void updateRowsInResultSet() noexcept;
  void setRowsInResultSet(std::int64_t rows) noexcept;
  [[nodiscard]] bool isRowsInResultSetKnown() const noexcept { return m_rowsInResultSet != -1; }

  // Validity, closing and dropping.
  VELQOR_Retcode assertValid() const;
  VELQOR_Retcode assertNotClosed() const;
  VELQOR_Retcode assertNotForwardOnly() const;
  void close();
  // Closes the cursor on the server unless the server has closed it already.
  void drop();

  // Positions.
  [[nodiscard]] std::int64_t getRowNumber();
  [[nodiscard]] std::int64_t getInternalRowNumber() const noexcept;
  VELQOR_Retcode next();
  VELQOR_Retcode executeFetchNext();
  VELQOR_Retcode fetchNextChunk();
  // The first chunk of the result, numbered from row 1.
  VELQOR_Retcode fetchFirst();
  VELQOR_Retcode afterLast();
  VELQOR_Retcode executeFetchFirst();

  // Scrollable moves (refused on a forward-only result). A move ending
  // outside the result returns NO_DATA_FOUND with the cursor before the first
  // or after the last row, never on a stale row.
  VELQOR_Retcode absolute(std::int64_t row);
  VELQOR_Retcode relative(std::int64_t relativePos);
  VELQOR_Retcode previous();
  VELQOR_Retcode first();
  VELQOR_Retcode last();
  VELQOR_Retcode beforeFirst();
  VELQOR_Retcode executeFetchAbsolute(std::int64_t row);
  VELQOR_Retcode executeFetchRelative(std::int64_t relativePos);
  VELQOR_Retcode executeFetchPrevious();
  VELQOR_Retcode executeFetchLast();
  VELQOR_Retcode fetchAbsolute(std::int64_t row);
  VELQOR_Retcode assertPositionInside() const;
  [[nodiscard]] bool isLastCursorPos() const noexcept { return m_chunkUsable && m_chunk && m_chunk->isLast(); }

  // Fetch size.
  VELQOR_Retcode setFetchSize(std::int64_t fetchSize);
  [[nodiscard]] std::int64_t getFetchSize() const noexcept { return m_fetchsize; }
  void updateDynamicFetchSize();
  void forceFetchCommand() noexcept;
  void setFetchSizeBasedOnRowSize(std::uint64_t rowSize);
  // Rows of the given size that fill one packet.
  [[nodiscard]] std::int64_t rowsPerPacket(std::uint64_t rowSize) const noexcept;
  [[nodiscard]] std::int64_t getResultCount() const;
  VELQOR_Retcode initiatePrefetch();

  // Column binding.
  VELQOR_Retcode bindColumn(unsigned index, VELQOR_HostType hostType, void* data, std::int64_t* lengthIndicator,
                            std::int64_t* positionIndicator, std::int64_t bufferLength, bool terminate,
                            const VELQOR_ColumnIndicators& shown = {});
  VELQOR_Retcode clearColumns();
  VELQOR_Retcode setBindingType(std::uint64_t size);
  VELQOR_Retcode setRowSetSize(std::uint32_t size);
  [[nodiscard]] std::uint32_t getRowSetSize() const;
  [[nodiscard]] std::uint32_t getRowSetSizeInternal() const noexcept { return m_bindings.getRowSetSize(); }
  VELQOR_Retcode copyBindInformation(ResultSet& source, Error& error);
  // Hands the bindings and the fill's preparation over to kept, for the next
  // result of the description stamped stamp, when this result is open and
  // reads through that description's count translators; false (nothing
  // moved) otherwise. Kept's earlier content is dropped either way.
  bool keepBindings(KeptColumnBindings& kept, Conversion::Translator* const* translators, std::int32_t count,
                    std::uint64_t stamp) noexcept;
  // Takes kept's bindings when they were kept for stamp and this result reads
  // through translators as keepBindings asks; kept is left empty either way.
  bool takeKeptBindings(KeptColumnBindings& kept, Conversion::Translator* const* translators, std::int32_t count,
                        std::uint64_t stamp) noexcept;

  // Filling the bound columns of the row set the cursor stands on.
  VELQOR_Retcode fetch();
  VELQOR_Retcode fillRowsWithData(std::int64_t startRow, std::int32_t count, std::uint32_t& filled);
  VELQOR_Retcode setRemainingRowStatusCodes(VELQOR_Retcode code);
  [[nodiscard]] const std::int32_t* getRowStatus() const;
  [[nodiscard]] std::uint32_t getFetchedRowCount() const noexcept { return m_fetchedRowCount; }
  // The same for the application, traced.
  [[nodiscard]] std::uint32_t getFetchedRows() const;
  // Opens a SQL trace line of this result: the title, the statement's cursor
  // name, the result set id and the address.
  void traceTitle(mion::basic_ostream<char, mion::char_traits<char>>& os, const char* title) const;

  // Reading single values of the current row.
  VELQOR_Retcode readAndConvertValue(int column, Communication::Protocol::DataTypeCodeEnum typeCode,
                                     Conversion::DatabaseValue& value, std::int64_t& readOffset,
                                     VELQOR_HostType hostType, Conversion::HostValue& host,
                                     const Conversion::ConversionOptions& options, Error& error,
                                     Conversion::Translator* encrypted = nullptr);
  VELQOR_Retcode getCurrentData(HeapResultSetPart*& part, Error& error);
  [[nodiscard]] Conversion::Translator* getColumnTranslator(int column) const noexcept;
  [[nodiscard]] std::int64_t getDefaultRow() const noexcept;
  [[nodiscard]] const ResultConversionSettings& getConversionSettings() const;
  [[nodiscard]] RowSet& getRowSet() noexcept { return m_rowSet; }
  // The statement that sends this result's requests (fetches, LOB reads).
  [[nodiscard]] ResultSetHost& getHost() noexcept { return m_host; }

  [[nodiscard]] std::int32_t getColumnCount() const noexcept;
  [[nodiscard]] ResultSetID getResultSetID() const noexcept;
  // The first RESULTSET, COLUMN RESULT or ROWSLOTIMAGE RESULT part; empty when none.
  [[nodiscard]] static Communication::Protocol::ResultSetPart findResultSetPart(
      const Communication::Protocol::Segment& segment);

  [[nodiscard]] PositionState getPositionState() const noexcept { return m_positionstate; }
  [[nodiscard]] std::int64_t getCurrentRowPosition() const noexcept { return m_currentRowPosition; }
  [[nodiscard]] std::int64_t getRowsInResultSet() const noexcept { return m_rowsInResultSet; }
  [[nodiscard]] std::int64_t getLargestChunkSize() const noexcept { return m_largestChunkSize; }
  [[nodiscard]] bool isDynamicFetchSize() const noexcept { return m_dynamicFetchSize; }
  [[nodiscard]] std::uint64_t getWeightedAvgRowSize() const noexcept { return m_weightedAvgRowSize; }
  [[nodiscard]] bool isRowNotFound() const noexcept { return m_rowNotFound; }
  [[nodiscard]] bool isClosed() const noexcept { return m_closed; }
  [[nodiscard]] bool isServerCursorClosed() const noexcept { return m_serverCursorClosed; }
  [[nodiscard]] bool hasFetchError() const noexcept { return m_fetchError; }
  [[nodiscard]] bool isChunkUsable() const noexcept { return m_chunkUsable; }
  [[nodiscard]] FetchChunk* getCurrentFetchChunk() const noexcept { return m_chunk.get(); }
  [[nodiscard]] FetchInfo* getFetchInfo() const noexcept { return m_fetchInfo.get(); }
  [[nodiscard]] ResultSetPrefetch& getPrefetch() noexcept { return m_prefetch; }
  [[nodiscard]] ColumnBindings& getColumnBindings() noexcept { return m_bindings; }
  [[nodiscard]] const CachedView& getCachedView() const noexcept { return m_cachedView; }
  // The workload replay result hash the execute reply carried for this result.
  void setWorkloadReplayHash(const char* hash, std::size_t length);
  [[nodiscard]] bool hasWorkloadReplayHash() const noexcept { return m_hasReplayHash; }
  [[nodiscard]] const mion::string& getWorkloadReplayHash() const noexcept { return m_replayHash; }
  void clearWorkloadReplayResultHash();
  // The layout number of the rows, reported unchanged by the public handle.
  [[nodiscard]] std::uint32_t getRecordFormat() const noexcept { return m_recordFormat; }
  [[nodiscard]] std::int32_t getConcurrency() const noexcept { return m_concurrency; }
  // Column -1 (maximum age, UINT4) or -2 (last refresh, UINT8) of a cached
  // view result; an absent value reads as NULL. Any other column is error 76
  // and INVALID_OBJECT.
  VELQOR_Retcode getMetaColumnData(int column, VELQOR_HostType type, void* buffer, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength);
  // The server's measurements summed over this result's fetch replies.
  [[nodiscard]] const WorkloadReplayContext& getWorkloadReplayContext() const;

  // Conversion::TranslatorHost: translator errors land in this result set's error object.
  mion::allocator& getTranslatorAllocator() noexcept override { return getAllocator(); }
  [[nodiscard]] Tracer* getTranslatorTracer() const noexcept override { return getConnectionTracer(); }
  // The row set hosts the handles of LOB columns read with a LOB host type.
  [[nodiscard]] LOBReadHost* getLOBOutputHost() noexcept override { return &m_rowSet; }
  Conversion::TranslatorSettings getTranslatorSettings() const noexcept override;
  void addClientError(ErrorCode code, std::int32_t nativeCode, const char* sqlState,
                      const char* message) noexcept override;
  void addMemoryAllocationFailed() noexcept override { m_error.addMemoryAllocationFailed(1); }

 private:
  [[nodiscard]] Tracer* tracer() const noexcept { return getConnectionTracer(); }
  [[nodiscard]] bool isForwardOnly() const noexcept { return m_resultSetType == FetchChunk::ForwardOnly; }
  // Open, reading through the count translators (of a description that is not its own).
  [[nodiscard]] bool readsThrough(Conversion::Translator* const* translators, std::int32_t count) const noexcept;
  // A SQL trace line of a number under the title. Out of line: the getters
  // of every fetch keep the trace's registers off their fast path.
  [[gnu::cold, gnu::noinline]] void traceNumber_(const char* title, const char* key, long long value) const;
  // Statistics, warnings and the new chunk of a fetch reply; rc is the
  // request cycle's code (OK or SUCCESS_WITH_INFO).
  // requestedRow: the row a FETCHABSOLUTE asked for (0 for other commands);
  // its ROW_NOT_FOUND only places the cursor, the result may still hold rows.
  VELQOR_Retcode installFetchReply(ReplyPacket& reply, VELQOR_Retcode rc, FetchChunk::Type type, std::int64_t start,
                                   std::int64_t requestedRow = 0);
  // Trace line, cleared error and row-set bookkeeping every public move starts with.
  void beginMove(const char* what, std::int64_t argument, bool withArgument);
  // Moves the chunk onto the row when it is usable and holds it: OK, NOT_OK
  // on a protocol error, NO_DATA_FOUND when the chunk cannot serve it.
  VELQOR_Retcode moveInsideChunk(std::int64_t row);
  // The current row position after a successful move.
  void takeChunkPosition() noexcept;
  // Runs a public move: memory failures recorded, the position taken on success.
  template <class Move>
  VELQOR_Retcode runMove(Move&& move);
  // The row set ending on the last row (starting on the first row when shorter).
  VELQOR_Retcode moveToLastRowSet(std::int64_t rowSetSize);
  VELQOR_Retcode failFetch();
  // How far a forward-only row set was filled when its fill failed: rows 1 to rows are in the
  // buffers of the bindings' generation, with the code they merged to.
  struct FillResume {
    std::uint32_t rows = 0;
    VELQOR_Retcode code = VELQOR_OK;
    std::uint64_t generation = 0;
    std::uint32_t rowSetSize = 0;
  };
  // Kept for the next fetch when the chunk of the row set's first row is gone.
  void keepForResume(const FillResume& before) noexcept;
  // A fetch reply that found no memory: the memory failure recorded, a FETCHNEXT's reply kept
  // for the next try; NOT_OK. The result stays usable.
  VELQOR_Retcode keepForAnotherTry(ReplyPacket& reply, VELQOR_Retcode rc, FetchChunk::Type type);
  [[nodiscard]] VELQOR_Retcode hideFetchWarning(VELQOR_Retcode rc) const noexcept;

  ResultSetHost& m_host;
  std::int32_t m_concurrency;
  std::int32_t m_holdability;
  std::int64_t m_transactionSequence;
  ColumnBindings m_bindings;
  BoundColumnFill::PreparedColumns m_fillColumns;  // from m_bindings, for every fill
  bool m_rowNotFound;
  std::int64_t m_fetchsize = MaxFetchSize16Bit;
  std::int64_t m_largestChunkSize = 1;
  bool m_dynamicFetchSize = true;
  std::uint64_t m_weightedAvgRowSize = 0;
  std::int64_t m_currentRowPosition = 1;
  std::int64_t m_rowsInResultSet = -1;
  std::uint32_t m_fetchedRowCount = 0;
  std::int64_t m_maxRows;
  bool m_closed = false;
  bool m_serverCursorClosed;
  PositionState m_positionstate = BeforeFirst;
  bool m_chunkInstalled = false;
  std::int32_t m_resultSetType;
  mion::auto_ptr<FetchInfo> m_fetchInfo;
  bool m_chunkUsable = false;
  mion::auto_ptr<FetchChunk> m_chunk;
  bool m_fetchError = false;
  std::uint32_t m_recordFormat = 1;
  // Rows a forward move steps over; 0 for the row-set size.
  std::uint32_t m_moveRows = 0;
  // Taken by the next fetch of the row set the cursor stands on; cleared by every move.
  FillResume m_resume;
  CachedView m_cachedView;
  bool m_hasReplayHash = false;
  mion::string m_replayHash;
  WorkloadReplayContext m_workloadReplayContext;
  ResultSetPrefetch m_prefetch;
  RowSet m_rowSet;
};

}  // namespace VELQOR
