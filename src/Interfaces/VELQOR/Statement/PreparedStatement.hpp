// A statement prepared once on the server and executed many times with bound
// parameters: single rows, and arrays of rows as batches (as many EXECUTE
// requests as the parameter rows need). The parse information comes from the
// connection's statement cache when the text is known there and goes back to
// it when the statement is destroyed. No lock of its own: callers hold the
// connection's API mutex.
#pragma once

#include <cstdint>
#include <optional>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Lob/LOB.hpp"
#include "Interfaces/VELQOR/Lob/LOBHost.hpp"
#include "Interfaces/VELQOR/Lob/ReadLOBHost.hpp"
#include "Interfaces/VELQOR/Lob/WriteLOBHost.hpp"
#include "Interfaces/VELQOR/Packet/RequestStartImage.hpp"
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"
#include "Interfaces/VELQOR/ResultSet/KeptColumnBindings.hpp"
#include "Interfaces/VELQOR/ResultSet/TranslatorListMetaData.hpp"
#include "Interfaces/VELQOR/Statement/DataAtExecute.hpp"
#include "Interfaces/VELQOR/Statement/ParameterBindings.hpp"
#include "Interfaces/VELQOR/Statement/ParameterBufferMove.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfo.hpp"
#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"
#include "Interfaces/VELQOR/Statement/Statement.hpp"
#include "api/Communication/Protocol/ItabDescriptors.hpp"
#include "api/Communication/Protocol/ReplySegment.hpp"
#include "mio/base/impl/smart_ptr.hpp"
#include "mio/base/impl/vector.hpp"

namespace Communication::Protocol {
class ParametersPart;
class RequestSegment;
class TableParameterPart;
}  // namespace Communication::Protocol

struct VELQOR_TARQ_ITAB;

namespace VELQOR {

class ItabReader;
class ItabWriter;
template <class>
class VersionedItabReader;
template <class>
class VersionedItabWriter;

// The statement is the host of its LOB parameters' handles: written after
// the execute (LOBWriteHost), read as output parameters (LOBReadHost).
class PreparedStatement final : public Statement, public LOBReadHost, public LOBWriteHost {
 public:
  // EXECUTE: records the session that ran it, hint routing may fall back,
  // repeatable at isolation 0 or 1 after a reconnect.
  static constexpr std::uint32_t ExecuteFlags = 0x2222;
  // A force-routed statement's requests: its forced site or an error, never a fallback.
  static constexpr std::uint32_t ForceRoutedExecuteFlags = 0x2422;
  // PREPARE: hint routing may fall back, repeatable at isolation 0 or 1 after a reconnect.
  static constexpr std::uint32_t PrepareFlags = 0x2202 | PrepareFlag;
  static constexpr std::uint32_t ForceRoutedPrepareFlags = 0x2412;
  // EXECUTEDIRECT of an MDX statement; a SELECT adds the query bit, a routed
  // row the local-only bit, a force-routed statement ForceRoutedFlag.
  static constexpr std::uint32_t MdxExecuteFlags = 0x000A;
  static constexpr std::uint32_t MdxQueryFlag = 0x4000;
  static constexpr std::uint32_t MdxLocalOnlyFlag = 0x0100;
  // Re-prepares and re-sends after a lost session or stale metadata, per execute.
  static constexpr int MaxRecoveries = 3;
  // The row status of a row that failed.
  static constexpr std::int32_t ExecuteFailedStatus = -2;

  explicit PreparedStatement(Connection& connection);
  ~PreparedStatement() override;

  // length: bytes, or NullTerminated.
  VELQOR_Retcode prepare(const char* sql, std::int64_t length, VELQOR_StringEncodingType::Encoding encoding);
  VELQOR_Retcode prepare(const EncodedString& sql);
  // The current entry is the server's refusal to prepare an MDX query (native
  // code 2 and one of its two messages, byte for byte).
  [[nodiscard]] static bool isMDXError(const Error& error);

  // Bindings may be made before the prepare; the execute checks them.
  VELQOR_Retcode bindParameter(unsigned index, VELQOR_HostType type, const void* address, std::int64_t* lengthIndicator,
                               std::int64_t bufferLength, std::int64_t precision, std::int64_t scale, bool terminate);
  VELQOR_Retcode bindParameterAddr(unsigned index, VELQOR_HostType type, void* address, std::int64_t* lengthIndicator,
                                   std::int64_t bufferLength, bool terminate, bool isLastRowLob);
  // Only the buffers of parameters bound before change; all moves are
  // checked before any is made, NOT_OK on the first refused.
  VELQOR_Retcode rebindParameterBuffers(const ParameterBufferMove* moves, std::size_t count);
  VELQOR_Retcode clearParameters(bool unbind, bool closelobs);
  [[nodiscard]] std::uint32_t getBoundParameterCount() const noexcept {
    return static_cast<std::uint32_t>(m_bindings.size());
  }
  [[nodiscard]] const Parameter* getBinding(unsigned index) const noexcept {
    return index >= 1 && index <= m_bindings.size() ? &m_bindings[index - 1] : nullptr;
  }

  // 0: column-wise; else the byte size of one row record.
  VELQOR_Retcode setBindingType(std::uint64_t rowSize);
  [[nodiscard]] std::uint64_t getBindingType() const noexcept { return m_bindingRowSize; }

  // The entry of every execute: one row or a batch. dataAtExecute false: the
  // caller has just written every bound indicator and found none asking for
  // data at execute, and they are not read again for that.
  VELQOR_Retcode executeBatchSelector(bool dataAtExecute = true) {
    bool movesTaken = false;
    return executeMoved(nullptr, 0, dataAtExecute, movesTaken);
  }
  // The call interface's execute in one call: the buffer moves first,
  // refused as rebindParameterBuffers refuses them (nothing executed then,
  // movesTaken stays false), then executeBatchSelector(dataAtExecute).
  VELQOR_Retcode executeMoved(const ParameterBufferMove* moves, std::size_t count, bool dataAtExecute,
                              bool& movesTaken);
  VELQOR_Retcode execute();
  // Around an execute of a query: before it, the current result's column
  // bindings are held when it reads through the prepared description; after
  // it, the current result takes them when it reads through the same
  // description still (false, the bindings dropped, otherwise).
  void keepColumnBindings() noexcept;
  bool takeKeptColumnBindings() noexcept;
  // An execute that sends the table parameters' next chunks; without table
  // parameters error 214 and nothing is sent.
  VELQOR_Retcode putTableParameters();
  VELQOR_Retcode executeBatch() override;
  // An INSERT batch as one stream per volume (Routing/SplitBatch.cpp).
  VELQOR_Retcode executeSplitBatch();
  // The routing record (session, statement id, parameters, locations) at SQL level 4.
  void traceStmtRouting(int clientConnectionId);
  // The rows of the last batch that failed or ran without a count, at SQL level 4.
  void traceErroneousBatchRows() const;

  // A procedure call described without a result may still have returned one.
  // Asked after every execute: inline, and final so that calls on a prepared statement need no lookup.
  [[nodiscard]] bool isQuery() const final { return (m_parseInfo && m_parseInfo->isQuery()) || Statement::isQuery(); }
  [[nodiscard]] std::int16_t getFunctionCode() const final { return m_functionCode; }
  [[nodiscard]] ParseInfo* getParseInfo() const noexcept { return m_parseInfo.get(); }
  [[nodiscard]] bool isFullCompileOnPrepare() const override { return m_fullCompileOnPrepare; }
  // Null without parse information (no error).
  [[nodiscard]] ParameterMetaData* getParameterMetaData();
  // The columns of a query (from the parse information) or of the result of
  // a procedure call that returns one; null otherwise (no error), and error
  // 64 before a prepare. Valid until the next call or the next prepare.
  [[nodiscard]] ResultSetMetaData* getResultSetMetaData();
  // A rollback drops an open data-at-execute exchange.
  void onRollback() override;

  // --- data at execute ---
  // After an execute that returned NEED_DATA: the next parameter that needs
  // data (NEED_DATA with its 1-based index and bound address), or, once the
  // last one is in, the result of the execution.
  // An index beyond 16 bits is error 75 (NOT_OK), never a cut number.
  VELQOR_Retcode nextParameter(short& index, void*& address);
  // index 0: the next one in order; else the one the application answers next.
  VELQOR_Retcode nextParameterByIndex(int& index, void*& address);
  // The same with a 16-bit index: error 75 as in nextParameter.
  VELQOR_Retcode nextParameterByIndex(short& index, void*& address);
  // One piece of the current parameter's value.
  VELQOR_Retcode putData(void* data, std::int64_t* lengthIndicator);
  [[nodiscard]] DataAtExecuteState getDataAtExecuteState() const noexcept { return m_dataAtExecuteState; }
  // Ends an open exchange (its request and piece state dropped) and returns code.
  VELQOR_Retcode clearParamForReturn(VELQOR_Retcode code);

  // --- LOB handles of input parameters (bound with host types 22 to 26) ---
  // After an execute the application writes each through its handle; the
  // row runs once the last one is closed, which also clears the parameters.
  VELQOR_Retcode putLOBData(LOB& lob, const void* data, std::int64_t* lengthIndicator, int encoding) override;
  VELQOR_Retcode closeLOB(LOB& lob) override;
  [[nodiscard]] Connection* getLOBConnection() const noexcept override { return getConnection(); }
  [[nodiscard]] ConnectionItem& getLOBItem() noexcept override { return *this; }
  // Output LOB parameters read with a LOB host type become handles of this statement.
  [[nodiscard]] LOBReadHost* getLOBOutputHost() noexcept override { return this; }
  [[nodiscard]] LOBHost* getHandleSet() noexcept override { return &m_lobHandles; }
  // Output LOB parameters read through their handles (from the 1-based
  // position, 0: on from the last piece); input handles hold nothing to read
  // (118). No pattern search.
  VELQOR_Retcode getLOBData(LOB& lob, void* data, std::int64_t* lengthIndicator, std::int64_t size,
                            std::int64_t& position, bool terminate, std::int64_t& written) override;
  std::int64_t getLOBLength(LOB& lob) override;
  VELQOR_Retcode findInLOB(LOB& lob, const void* pattern, std::int64_t patternLength, int encoding, std::int64_t start,
                           std::int64_t& found) override;

  // --- output parameters ---
  // Converts output parameter index (1-based) of the last execution; bound
  // outputs were filled by the execute already.
  VELQOR_Retcode getObject(int index, void* data, std::int64_t bufferLength, VELQOR_HostType hostType,
                           std::int64_t* lengthIndicator, std::int64_t* position, bool terminate);
  [[nodiscard]] bool hasWorkloadReplayOutputParameterHash() const noexcept { return m_hasOutputParameterHash; }
  [[nodiscard]] const char* getWorkloadReplayOutputParameterHash() const noexcept {
    return m_outputParameterHash.c_str();
  }
  VELQOR_Retcode resetResults(bool closeResultSets) override;

  // After error 716: the parameter descriptions of the reply's PARAMETERMETADATA
  // part replace those of the parse information, the statement's error kept.
  // False when the reply has no such part, or when the description is refused
  // (redescribeParameters_); then its reason alone is the statement's error.
  bool updateParseInfo(ReplyPacket& reply) override;
  // Routing information of a reply: table locations and the partition tree.
  void handleTableLocation(const Communication::Protocol::TableLocationPart& part) override;
  void handlePartitionInformation(Communication::Protocol::PartitionInformationPart& part, bool first) override;
  // --- table transfer ---
  [[nodiscard]] static bool checkTarqTypeCompatibility(VELQOR_SQLType sqlType, std::int8_t tarqType);
  [[nodiscard]] static bool checkInitialTarqTypeSupported(std::int8_t tarqType);
  // The fields against the statement's parameters (insert) or columns (query); traced at SQL INFO.
  VELQOR_Retcode checkTarqTargetFieldConsistency(const PlxItabDescriptor_v0_0& descriptor,
                                                 std::uint16_t& initialFieldCount, bool isInsert);
  // A TARQ ITAB parameter's table: traced, not tested.
  VELQOR_Retcode checkTarqTargetFieldConsistency(VELQOR_ItabDescriptor& descriptor);
  // --- table-typed parameters ---
  // The next chunk of table parameter paramIndex (1-based among the
  // parameters, a table once): rows of the bound column arrays, their row
  // size (0: column-wise) and whether it is the table's last chunk.
  VELQOR_Retcode setTableParameter(unsigned paramIndex, unsigned rowCount, bool isLast, unsigned rowSize);
  VELQOR_Retcode checkTableParameterColumns(unsigned paramIndex);
  // The 0-based index of the one TARQ ITAB input parameter, 0xFFFFFFFF for none.
  VELQOR_Retcode findTarqItabParameter(unsigned& index);
  void setTableParameterColumnNotSupported(const char* what, unsigned paramIndex);
  void setTableParameterFieldNotSupported(const char* what, unsigned paramIndex, unsigned rowIndex);
  // TABLE PARAMETER parts from the map's put position on; hasRemainingData:
  // rows did not fit this request; expectMoreBonding: a chunk is not its table's last.
  VELQOR_Retcode putTableParameters(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                                    bool& hasRemainingData, bool& expectMoreBonding);
  VELQOR_Retcode fillTableParameter(Communication::Protocol::TableParameterPart& part,
                                    Communication::Protocol::RequestSegment& segment, RequestPacket& packet);

  // A table reader for a query (block: ExecuteReadParamData_v0_0), a writer for
  // an INSERT or UPDATE (ExecuteModifyParamData_v0_0); nothing is sent yet. The
  // reader or writer of an earlier call is destroyed.
  VELQOR_Retcode executeItab(void* parameterBlock, bool isLocalOperation);
  [[nodiscard]] ItabReader* getItabReader() const noexcept { return m_itabReader; }
  [[nodiscard]] ItabWriter* getItabWriter() const noexcept { return m_itabWriter; }
  // Grows with every reader or writer made: a handle tells a replaced one from its successor.
  [[nodiscard]] std::uint64_t getItabGeneration() const noexcept { return m_itabGeneration; }

  // --- replies that interrupt an execute (Tables/TarqExchange.cpp) ---
  [[nodiscard]] static bool isTARQStreamPacket(const ReplyPacket& reply);
  [[nodiscard]] static bool isItabWrite(const ReplyPacket& reply);
  [[nodiscard]] static bool isTableParameterStreaming(const ReplyPacket& reply);
  // The function codes of replies that ask for table data.
  static constexpr std::int16_t TARQStreamCode = 21;
  static constexpr std::int16_t ItabWriteCode = 24;
  // The function code of a reply that asks for the rest of a table parameter.
  static constexpr std::int16_t TableStreamingCode = 28;
  // A reply whose first segment is a TARQ STREAM or ITAB WRITE: the execute's
  // answer is still to come. Inline: asked of every execute's reply.
  [[nodiscard]] static bool asksForTableData(const Communication::Protocol::ReplySegment& first) {
    if (first.isEmpty()) return false;
    const auto code = static_cast<std::int16_t>(first.getFunctionCode().raw());
    return code == TARQStreamCode || code == ItabWriteCode;
  }
  // 1-based number of the first parameter streaming this table, else -1.
  [[nodiscard]] int getTARQTableParameterIndex(std::int32_t tableId) const;
  // Serves TARQ STREAM replies until one asks for nothing more; the reply holds the last one received.
  VELQOR_Retcode handleTARQStreams(ReplyPacket& reply);
  // The statement's errors to the server in an ERROR part; the statement keeps its own error.
  VELQOR_Retcode sendError(Communication::Protocol::MessageTypeEnum type, ReplyPacket& reply);
  VELQOR_Retcode sendTARQStreamError(ReplyPacket& reply);
  // As sendError; an error the server answers with becomes the statement's.
  VELQOR_Retcode sendItabError(ReplyPacket& reply);
  // The description and first chunk of TARQ ITAB parameter `index` (0-based) into the execute request.
  VELQOR_Retcode writeItabParameter(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                                    std::uint32_t index);
  VELQOR_Retcode writeItabDescription(Communication::Protocol::RequestSegment& segment, VELQOR_TARQ_ITAB& itab);
  VELQOR_Retcode writeItabData(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                               VELQOR_TARQ_ITAB& itab, bool firstChunk);
  // Serves ITAB WRITE replies with the application's next chunks; the reply holds the last one received.
  VELQOR_Retcode handleItabWrite(const StatementID& statementID, ReplyPacket& reply);

 private:
  // A follow-up request of an exchange on the session of its reply; the new reply replaces it.
  VELQOR_Retcode sendFollowUp_(int connectionID, RequestPacket& packet, ReplyPacket& reply);
  // The same, OK only while the exchange may go on (no failure, no error recorded).
  VELQOR_Retcode answerExchange_(int connectionID, RequestPacket& packet, ReplyPacket& reply);
  // Request of rows from `first` on: session (re-prepared there when it has no
  // statement id), segment, command info, statement id. `routed`: the session
  // is where the first row routes (routeRow_), else the primary one.
  VELQOR_Retcode beginRequest_(
      int& connectionID, RequestPacket& packet, Communication::Protocol::RequestSegment& segment, bool& recoverable,
      bool localOnly = false, bool routed = false,
      Communication::Protocol::MessageTypeEnum type = Communication::Protocol::MessageTypeEnum::Execute,
      std::uint32_t packetSize = 0);
  // Writes the start beginRequest_ copies from m_requestStart when its inputs are those of the kept one.
  bool writeRequestStart_(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                          Communication::Protocol::MessageTypeEnum type, bool scrollable, bool localOnly,
                          int connectionID, const StatementID& statementID);
  // Sends it and takes the reply: `carried` rows from `first`; `sent` 0 when
  // the request may go again (recoverable), or when it carried table rows and
  // the next request goes on with them (tableRowsLeft); NEED_DATA after the
  // rows of a chunk that is not its table's last (tableChunksLeft).
  VELQOR_Retcode sendRequest_(int connectionID, RequestPacket& packet, std::uint64_t first, std::uint64_t carried,
                              std::uint64_t& sent, bool& recoverable, bool tableRowsLeft = false,
                              bool tableChunksLeft = false);
  // The description and first chunk of the TARQ ITAB parameter, when one is bound, behind the parameters.
  VELQOR_Retcode writeBoundItab_(RequestPacket& packet, Communication::Protocol::RequestSegment& segment);
  // TARQ STREAM and ITAB WRITE replies of an execute, served until the server
  // answers it; the reply then holds that answer. SUCCESS_WITH_INFO or a failure of the exchange.
  VELQOR_Retcode serveTableRequests_(const StatementID& statementID, ReplyPacket& reply);
  // The input values of one row from parameter startParameter on; stops
  // before a parameter bound for data at execute (stoppedAt its index, else 0).
  // A LOB value leaves its writer with the LOB host (lastRow: the batch's last row).
  VELQOR_Retcode fillRow_(Communication::Protocol::ParametersPart& part, std::uint64_t row, bool lastRow,
                          unsigned startParameter, unsigned& stoppedAt);
  // fillRow_ through the kept inputs from the k-th on (scan listed); FirstRow:
  // row is 0, its values at the bindings' own addresses.
  template <bool FirstRow>
  VELQOR_Retcode fillListedRow_(Communication::Protocol::ParametersPart& part, std::uint64_t row, bool lastRow,
                                const ParameterBindings::Scan& scan, std::size_t k, unsigned& stoppedAt);
  // Parameter i's value of the row: VELQOR_OK, or what stops the row (stoppedAt i).
  // The route is the binding's kept one, or null (chosen for this value).
  VELQOR_Retcode fillValue_(Communication::Protocol::ParametersPart& part, std::uint64_t row, bool lastRow, unsigned i,
                            Conversion::Translator& translator, const Conversion::Translator::InputRoute* route,
                            unsigned& stoppedAt);
  // The LOB writers' data behind the rows of a request's part.
  VELQOR_Retcode sendLOBsAfterRows_(const Communication::Protocol::RequestSegment& segment,
                                    Communication::Protocol::ParametersPart& part, bool manyRows);
  // True when an input parameter of some row asks for data at execute.
  [[nodiscard]] bool needsDataAtExecute_(std::uint64_t rows) const;
  // Registers the parameters of a row that need data.
  void listDataAtExecute_(std::uint64_t row);
  // The data-at-execute road: starts the request, fills rows on, stops at the
  // next parameter that needs data or sends what is left.
  VELQOR_Retcode startDataAtExecute_();
  VELQOR_Retcode continueDataAtExecute_(unsigned startParameter);
  // Sends the pending rows before endRow, then begins the request of the rest.
  VELQOR_Retcode sendPendingRows_(std::uint64_t endRow);
  VELQOR_Retcode sendRows_(std::uint64_t endRow);
  VELQOR_Retcode beginRows_(std::uint64_t endRow);
  // LOB values given at execute: the row's EXECUTE goes first (NEED_DATA for
  // the first of them), then their pieces in WRITELOB requests.
  VELQOR_Retcode startLOBValues_(std::uint64_t row);
  VELQOR_Retcode putLOBPiece_(std::uint32_t index, void* data, std::int64_t* lengthIndicator);
  // Ends the current LOB value: NEED_DATA while the row has more, else what the rest of the exchange gives.
  VELQOR_Retcode closeLOBValue_(std::uint32_t index);
  VELQOR_Retcode beginWriteLOB_(const Conversion::WriteLOB& writer);
  VELQOR_Retcode sendWriteLOB_();
  // The piece set in the writer into WRITELOB requests, each sent when full;
  // the last one stays pending in the exchange's request.
  VELQOR_Retcode writePiece_(Conversion::WriteLOB& writer);
  // After an execute: a handle in the bound record of every LOB the
  // application writes itself; state LOBWrite when there is one.
  VELQOR_Retcode makeLOBHandles_();
  // A new handle of this statement into the application's record; false with the allocation failure recorded.
  bool putLOBHandle_(LOBData& record, std::int32_t index, std::int64_t row, VELQOR_HostType hostType,
                     const LocatorID& locator, LOBWriteHost* writeHost);
  // Inline: every request starts with it, mostly with no handle to release.
  void releaseLOBHandles_() noexcept {
    m_lobHandles.clearLOBs();
    m_openLOBHandles = 0;
    if (m_dataAtExecuteState == DataAtExecuteState::LOBWrite) m_dataAtExecuteState = DataAtExecuteState::None;
  }
  // The handles stay with the statement, refused, until its next execute or clear.
  void invalidateLOBHandles_() noexcept;
  // The reader of LOB output parameter index of the last execution, made on
  // first use; null for a NULL value (no error) or with an error recorded.
  Conversion::ReadLOB* outputReader_(Conversion::Translator& translator);
  // A LOB output parameter into its binding: a handle for a LOB host type,
  // else its first piece.
  VELQOR_Retcode fillLOBOutput_(Conversion::Translator& translator, const Parameter& binding);
  // A NULL LOB output value through the translator's output path: -1 and a character buffer's terminator.
  VELQOR_Retcode nullLOBOutput_(Conversion::Translator& translator, const Parameter& binding);
  VELQOR_Retcode getLOBOutput_(Conversion::Translator& translator, void* data, std::int64_t bufferLength,
                               VELQOR_HostType hostType, std::int64_t* lengthIndicator, std::int64_t* position,
                               bool terminate);
  // The writer behind an open handle of this statement; errors 97, 118, 122 otherwise.
  Conversion::WriteLOB* handleWriter_(const LOB& lob);
  VELQOR_Retcode askNext_(int& index, void*& address);
  VELQOR_Retcode nextParameterInternal_(int& index, void*& address);
  // The index of a NEED_DATA answer into 16 bits; error 75 when it does not fit.
  VELQOR_Retcode shortIndex_(VELQOR_Retcode rc, int asked, void* at, short& index, void*& address);
  [[nodiscard]] void* parameterAddress_(std::uint32_t index, std::int64_t row) const;
  // The writer of a LOB parameter's value in the 0-based row.
  [[nodiscard]] Conversion::WriteLOB* findWriteLOB_(std::uint32_t index, std::int64_t row) const;
  // Output parameters of an execute reply into the bound buffers.
  VELQOR_Retcode fillBoundOutputParameters_(ReplyPacket& reply);
  VELQOR_Retcode storeOutputData_(ReplyPacket& reply);
  void readOutputParameterHash_(const Communication::Protocol::Segment& segment);
  [[nodiscard]] bool isOutputParameterBound_(unsigned position) const noexcept;
  // The translator's value of the stored output row into a host buffer.
  VELQOR_Retcode convertOutputValue_(const Conversion::Translator& translator, VELQOR_HostType hostType, void* data,
                                     std::int64_t bufferLength, std::int64_t* lengthIndicator, bool terminate);

  friend class StatementExecutionContext;
  friend class BatchStream;
  template <class>
  friend class VersionedItabReader;
  template <class>
  friend class VersionedItabWriter;
  void destroyItab_();
  // The declared chunks are written from their first rows again; restart:
  // each with its first part marked, as for a server that has seen none of them.
  void rewindTableParameters_(bool restart);
  // Outside autocommit, an INSERT batch without LOB or data-at-execute values splits.
  [[nodiscard]] bool takesSplitBatch_() const;
  // A bound table whose rows the application hands out once, so that a further request
  // would carry only a part of it: a TARQ ITAB parameter not complete in its first chunk
  // (its callback hands each further chunk out once) or a TARQ stream (read with each EXECUTE).
  [[nodiscard]] bool boundTableHandedOutOnce_() const;
  // Rows [0, rows) through as many EXECUTE requests as they need; a batch ends with its error list.
  // siteSpent: the caller has consumed the connection's forced site already.
  VELQOR_Retcode executeRows_(std::uint64_t rows, bool siteSpent = false);
  // resetResults' work.
  void resetPreparedResults_(bool closeResultSets);
  // rebindParameterBuffers' work.
  VELQOR_Retcode moveBuffers_(const ParameterBufferMove* moves, std::size_t count);
  // The requests of executeRows_; row: the first row not yet answered for.
  VELQOR_Retcode runRows_(std::uint64_t rows, bool tables, bool earlierChunks, std::uint64_t& row);
  // Queries and statements with output parameters run row by row only: 65 and 66 for a batch.
  [[nodiscard]] bool refuseBatch_();
  // What the reply of a batch request of rows [first, first + count) says about its failed
  // rows: each its own error (as ROWSAFFECTED numbers them), or the request's error for
  // the first and 146 for the others. Warnings and errors that name no row are kept too.
  void takeBatchReply_(std::uint64_t first, std::uint64_t count, const Communication::Protocol::Part& rowsAffected,
                       VELQOR_Retcode rc);
  // The LOB data of the request of rows [first, first + count) did not all reach the
  // server after its EXECUTE: a row runs there once its last LOB is whole, so a row with
  // a LOB that no reply acknowledged whole reads failed and leaves the rows affected;
  // the first of them gets the request's error, the others 146, and the batch ends.
  void failRowsWithoutTheirLOBs_(std::uint64_t first, std::uint64_t count, bool batch);
  // The end of a batch: an error that no reply named goes to the first failed row from
  // fromRow on that has none; then the statement's error list (BatchErrorList.hpp).
  // A request that failed as a whole ends the batch after it.
  VELQOR_Retcode finishBatch_(VELQOR_Retcode rc, std::uint64_t fromRow);
  // An INSERT, UPDATE or DELETE: its rows count, and a rollback takes them back.
  [[nodiscard]] bool writesRows_() const noexcept;
  // The server rolled the transaction back during the request of rows [first, first + count):
  // every row of it that ran reads failed with the rollback's error (an internal error when
  // the reply gave none) and counts no more, and a batch ends there. NOT_OK.
  VELQOR_Retcode takeRollback_(std::uint64_t first, std::uint64_t count, VELQOR_Retcode rc);
  // The parameter descriptions of a PARAMETERMETADATA part into info; false at the first that fails.
  // A PREPARE reply's and a re-description's pass the same checks here.
  bool addParameters_(ParseInfo& info, const Communication::Protocol::Part& part);
  // The parameters described anew in place: refused, with the description held before
  // kept, when addParameters_ refuses it or it changes the number or the mode of the
  // parameters, since the application's bindings and rows were made for those.
  bool redescribeParameters_(const Communication::Protocol::Part& part);
  // The SQL trace of an execute of `rows` rows: its title line, and the statement id chosen for it.
  void traceExecuteStart_(std::uint64_t rows);
  void traceBatchStart_(const char* title);
  void traceStatementID_(std::uint64_t rows, const StatementID& id);
  // The debug lines of filling a request of a batch of `rows` rows: from
  // `row`, the request's first row `first`, at parameter `startIndex` (from 0).
  void traceBatchFill_(std::uint64_t rows, std::uint64_t row, std::uint64_t first, unsigned startIndex);
  // Before row `row` of a batch that starts at its first parameter: the
  // header at SQL level 15 (firstOfFill), "ROWNO: " at level 4 for the first
  // row, every tenth, the row at the request's row limit and the last one.
  void traceBatchRow_(std::uint64_t rows, std::uint64_t row, bool firstOfFill);
  // An answered batch request: where a binary binding's last row may have become a LOB.
  void traceLastRowLOBFixUp_();
  // The data row of input parameter `index` (1-based) of row `row`, at SQL level 4;
  // index 0: the row's first input parameter given at execute.
  void traceParameterRow_(unsigned index, std::uint64_t row, VELQOR_Retcode rc);
  // Why a failed request of an execute of `rows` rows goes again, at error level.
  void traceRecovery_(std::uint64_t rows);
  // The session of one row: its volume's when the partition tree decides it;
  // the forced site's for a force-routed statement (0, error recorded, when
  // refused); 0, error recorded, where joining its session rolled the
  // transaction back (see routeRefused_).
  int routeRow_(std::uint64_t row, bool& localOnly);
  // A routed execute that succeeded with rc gives the warning routeRow_ noted.
  VELQOR_Retcode addRouteNote_(VELQOR_Retcode rc);
  // The last routeRow_ that answered 0 refused the row: nothing is to be sent.
  [[nodiscard]] bool routeRefused_() const noexcept { return m_routeRolledBack || isForceRouted_(); }
  // Where a request starts: where its first row routes when `routed`, else the primary.
  int firstSession_(bool routed, bool& localOnly);
  // Whether a request of `rows` rows is routed: a force-routed statement, and a
  // single row under statement distribution; any other batch goes to the primary.
  [[nodiscard]] bool routesFirstRow_(std::uint64_t rows) const noexcept;
  [[nodiscard]] bool isForceRouted_() const noexcept;
  // Row `row` of the bindings as the partition tree reads it.
  [[nodiscard]] RoutingRow routingRow_(std::uint64_t row) const;
  // Every input parameter bound; ErrorCode 68 otherwise. Inline while every
  // input is bound: every execute checks.
  bool checkParameterBinding_() {
    const int unbound = m_bindings.scan(*m_parseInfo).unbound;
    return unbound == 0 || refuseUnbound_(unbound);
  }
  // Records that the input parameter is not bound; false.
  bool refuseUnbound_(int unbound);
  // One request from row `first`; `sent` tells how many rows it carried.
  // `routed`: the session is where the first row routes (firstSession_).
  VELQOR_Retcode executeRequest_(int& connectionID, std::uint64_t first, std::uint64_t rows, std::uint64_t& sent,
                                 bool& recoverable, bool localOnly, bool routed);
  // TABLE LOCATION and PARTITION INFO parts of a reply segment.
  void takeRoutingParts_(const Communication::Protocol::ReplySegment& segment);
  // Converts the rows from `first` into the part until it is full; the count
  // written. BUFFER_FULL, nothing written, when the first row does not fit.
  VELQOR_Retcode fillParameters_(Communication::Protocol::ParametersPart& part, std::uint64_t first, std::uint64_t rows,
                                 std::uint64_t& written);
  // fillParameters_ into the request, which grows while not even its first row fits.
  VELQOR_Retcode fillGrowing_(RequestPacket& packet, Communication::Protocol::RequestSegment& segment,
                              Communication::Protocol::ParametersPart& part, std::uint64_t first, std::uint64_t rows,
                              std::uint64_t& written);
  // fillParameters_ row by row, with the batch's steps.
  VELQOR_Retcode fillRows_(Communication::Protocol::ParametersPart& part, std::uint64_t first, std::uint64_t rows,
                           std::uint64_t& written, const ParameterBindings::Scan& scan);
  // Row r was not filled (rc, BUFFER_FULL or OK for a row the part had no
  // room for): it goes; NOT_OK, OK with the `written` rows before it, or
  // BUFFER_FULL when it was the request's first.
  VELQOR_Retcode rowNotFilled_(Communication::Protocol::ParametersPart& part, std::uint64_t first, std::uint64_t r,
                               std::uint64_t rows, std::uint64_t written, VELQOR_Retcode rc);
  // A PREPARE of the parse information's text on that session; records its id there.
  // A refusal as MDX query gives the statement the MDX form instead.
  VELQOR_Retcode reprepare_(int& connectionID);
  // The MDX form's text as EXECUTEDIRECT on that session, its reply parsed into results.
  VELQOR_Retcode executeMdx_(int connectionID, bool localOnly);
  // The roads that need a statement id (batches, table transfer) refuse the MDX form.
  VELQOR_Retcode refuseMdx_(const char* road);
  // Sends PREPARE; the new parse information on success, force-routed to forcedSite unless that is none;
  // the MDX form (OK, error cleared) when the server refuses the text as an MDX query.
  // With held columns (a prepare again), columnsDiffer tells whether the reply describes the result otherwise.
  // lastAttempt: the call does not prepare again after this one (no reconnect).
  VELQOR_Retcode sendPrepare_(const EncodedString& sql, int connectionID, mion::smart_ptr<ParseInfo>& made,
                              std::uint8_t forcedSite = ParseInfo::NoForcedSite,
                              const Conversion::TranslatorCollection* heldColumns = nullptr,
                              bool* columnsDiffer = nullptr, bool lastAttempt = false);
  VELQOR_Retcode prepareText_(const EncodedString& sql);
  VELQOR_Retcode readPrepareReply_(ReplyPacket& reply, const EncodedString& sql, mion::smart_ptr<ParseInfo>& made,
                                   const Conversion::TranslatorCollection* heldColumns, bool* columnsDiffer);
  // Statuses of rows [first, first + count) from a ROWSAFFECTED part (the server's convention).
  void applyRowsAffected_(const Communication::Protocol::Part& part, std::uint64_t first, std::uint64_t count);
  // The rows of a request whose reply deferred their counts: they ran, with no count.
  void applyDeferredRows_(std::uint64_t first, std::uint64_t count);
  // Row `row` (0-based) from a status in the server's convention; counts add to the rows affected.
  void setRowStatusFromServer_(std::uint64_t row, std::int32_t value);
  // The prepare's trace line after a session was re-established: retried or why not.
  void traceReconnectedPrepare_(int attempt);
  // The checks and the new entry of both binders, traced as a binding row.
  VELQOR_Retcode bind_(unsigned index, VELQOR_HostType type, const void* address, std::int64_t* lengthIndicator,
                       std::int64_t bufferLength, std::int64_t scale, bool terminate, bool byAddress,
                       bool isLastRowLob);
  void refreshTraceOptions_();
  [[nodiscard]] bool mayRecover_(int attempt) const;
  void releaseParseInfo_();
  // The writer of a LOB parameter's value in row r, its descriptor in the row.
  VELQOR_Retcode addLOBWriter_(Communication::Protocol::ParametersPart& part, Conversion::Translator& translator,
                               const Parameter& binding, std::uint64_t r, bool lastRow);

  mion::smart_ptr<ParseInfo> m_parseInfo;
  ParameterBindings m_bindings;
  std::uint64_t m_bindingRowSize = 0;
  DataAtExecuteState m_dataAtExecuteState = DataAtExecuteState::None;
  DataAtExecuteDescriptor m_paramdata;
  // The exchange's own request is on its way: a rollback it reports ends the exchange afterwards, not under it.
  bool m_sendingParamData = false;
  bool m_fullCompileOnPrepare = false;
  // A prepare again took another column description: the next result is described anew.
  bool m_columnsTakenOnReprepare = false;
  // An execute returned NEED_DATA for the next chunk of a table: the server holds
  // rows that only that session and statement id know.
  bool m_tableChunksSent = false;
  // Set for one executeBatchSelector without data at execute.
  bool m_noDataAtExecute = false;
  // The OUTPUTPARAMETERS row of the last execution, for getObject.
  HeapResultSetPart m_outputRow;
  mion::vector<Communication::Protocol::DataTypeCodeEnum> m_outputTypes;
  std::uint32_t m_lastGetObjectIndex = 0;
  std::int64_t m_lobReadPosition = 1;
  bool m_hasOutputParameterHash = false;
  // The execute runs for putTableParameters: its trace names it so.
  bool m_putTablesOnly = false;
  mion::basic_string<char, mion::char_traits<char>> m_outputParameterHash;
  // The LOB parameters of the current execute.
  WriteLOBHost m_writeLOBs;
  // Owned; replaced by the next executeItab.
  ItabReader* m_itabReader = nullptr;
  ItabWriter* m_itabWriter = nullptr;
  std::uint64_t m_itabGeneration = 0;
  std::optional<TranslatorListResultSetMetaData> m_columnMetaData;
  // Held by keepColumnBindings for the execute's result.
  KeptColumnBindings m_keptColumns;
  // The handles of input LOBs written after the execute, the open ones
  // counted, and the transaction they belong to.
  LOBHost m_lobHandles;
  // The readers of the last execution's LOB output parameters, by parameter index and row 1.
  ReadLOBHost m_readLOBs;
  std::size_t m_openLOBHandles = 0;
  std::uint64_t m_lobHandleTransaction = 0;
  // The running batch: the rows its replies or failures named with their errors, and
  // what its requests reported without naming a row (warnings among them).
  RowStatusCollection m_batchRows;
  Error m_batchNotes;
  // The last request's reply failed it as a whole; its rows carry that error.
  bool m_batchRequestFailed = false;
  bool m_routeRolledBack = false;  // the last routeRow_ met a rollback
  // What routeRow_ works with, kept from one execute to the next: the value
  // text of the row, and the warning that it went to another session than
  // its volume's (empty where it did not).
  RoutingText m_routeText;
  Error m_routeNote;
  // The start of the last EXECUTE request, and what it was written from.
  RequestStartImage m_requestStart;
};

}  // namespace VELQOR
