#include "Interfaces/VELQOR/Routing/SplitBatch.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "BasisClient/System/PagePrefault.hpp"
#include "Interfaces/Foundation/Trace/CallStackInfo.hpp"
#include "Interfaces/VELQOR/Connection/Connection.hpp"
#include "Interfaces/VELQOR/Connection/LocationManager.hpp"
#include "Interfaces/VELQOR/Connection/PhysicalConnection.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/DirectInput.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/StatementTrace.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/Packet/ReplyPacket.hpp"
#include "Interfaces/VELQOR/Packet/RequestPacket.hpp"
#include "Interfaces/VELQOR/Routing/RequestRows.hpp"
#include "Interfaces/VELQOR/Statement/BatchErrorList.hpp"
#include "Interfaces/VELQOR/Statement/BatchOutcomes.hpp"
#include "Interfaces/VELQOR/Statement/ParseInfoTrace.hpp"
#include "Interfaces/VELQOR/Statement/PreparedStatement.hpp"
#include "Interfaces/VELQOR/Statement/StatementRouting.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "api/Communication/Protocol/EnumPrinters.hpp"
#include "api/Communication/Protocol/IdentifierParts.hpp"
#include "api/Communication/Protocol/RequestSegment.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "mio/base/impl/exception.hpp"

namespace VELQOR {

namespace {

namespace P = Communication::Protocol;

constexpr int StaleMetadataNative = 716;
// A reply error after which the batch does not go on.
constexpr int StopBatchNative = 590;
constexpr std::int16_t FcInsert = 2;
constexpr std::int32_t ExecuteFailedStatus = -2;
constexpr const char* RolledBackSilently = "split batch execute rolled back but server did not set an error";

bool isSuccess(VELQOR_Retcode rc) noexcept { return rc == VELQOR_OK || rc == VELQOR_SUCCESS_WITH_INFO; }

}  // namespace

// One stream of EXECUTE requests on one session: the request being filled
// and its rows, pending in the context's outcomes until the reply (or the
// end of the batch) tells what became of them.
class BatchStream {
 public:
  // Failed: a value of the row could not be converted. TooLarge: the row needs more
  // than the packet size limit; the stream's error tells. NoRequest: no request
  // could be opened for the row (the statement could not be prepared on the
  // stream's session, or no packet); the row failed with that error.
  enum class Put { Ok, Full, Failed, TooLarge, NoRequest };
  enum class Outcome { Ok, Stale, Fatal };

  BatchStream(StatementExecutionContext& context, int connectionId)
      : m_context(context),
        m_statement(context.statement()),
        m_connection(m_statement.connection()),
        m_connectionId(connectionId),
        m_packet(static_cast<const RuntimeItem&>(m_statement)),
        m_rows(m_statement.getAllocator()) {
    Connection& c = m_statement.connection();
    if (const PhysicalConnection* pc = c.m_physicalConnections.findConnection(connectionId);
        pc != nullptr && pc->getLocation()) {
      const SiteVolumeID& id = pc->getLocation()->siteVolumeId;
      m_key = SiteTypeVolumeID{id.volumeId(), id.siteType};
    }
  }
  ~BatchStream() { dropRequest(); }
  BatchStream(const BatchStream&) = delete;
  BatchStream& operator=(const BatchStream&) = delete;

  [[nodiscard]] const SiteTypeVolumeID& key() const noexcept { return m_key; }
  [[nodiscard]] std::uint64_t rowsPut() const noexcept { return m_rowsPut; }

  // Converts row `row` (0-based) into the current request.
  Put putRow(std::uint64_t row) {
    Connection& c = m_statement.connection();
    // Once a row: without any trace its values go straight to their writers.
    const bool tracing = g_isAnyTracingEnabled.load(std::memory_order_relaxed);
    if (tracing) [[unlikely]]
      traceRowStart(row);
    if (!m_open && !openRequest()) {
      m_context.addErrorRow(row, m_error);
      return Put::NoRequest;
    }
    if (c.isBatchRequestFull(m_rows.count())) return full(row, 1);
    // Another stream's prepare may have replaced the parse information.
    if (m_inputsOf != m_context.parseInfoGeneration()) findInputs(*m_statement.getParseInfo());
    Put put = putValues(row, tracing);
    // Not even the request's first row fits: the request grows for it, and the row goes again whole.
    while (put == Put::Full && m_rows.count() == 0) {
      m_error.clear();
      if (m_packet.growPacket(m_segment, m_part, m_part.takeRowShortfall(), c, m_error,
                              RequestPacket::MinimumRoomBehindSegment) != VELQOR_OK) {
        m_part.forgetMeasured();
        // A packet lost for lack of memory leaves the next row a fresh request.
        if (m_packet.isEmpty()) close();
        return Put::TooLarge;
      }
      put = putValues(row, tracing);
    }
    m_part.forgetMeasured();
    if (put != Put::Ok) return put;
    if (!m_prefaulted) prefaultRequest(row);
    m_rows.add(row);
    ++m_rowsPut;
    m_quick = m_inputs->listed;
    return Put::Ok;
  }

  [[nodiscard]] const Error& error() const noexcept { return m_error; }

  // The usual row of an open request whose first row went the general way:
  // what changes only when a request opens or goes out is known then, and
  // every value goes straight to its writer. False, nothing put: the caller
  // puts the row with putRow, which finds out why (trace, full request,
  // inputs looked up again, a value for the general dispatch).
  [[gnu::always_inline]] bool putRowQuickly(std::uint64_t row, std::uint32_t inputsOf) {
    if (!m_quick || m_inputsOf != inputsOf || m_connection.isBatchRequestFull(m_rows.count())) return false;
    for (const Value& value : m_values) {
      if (!writeDirect(value, row)) {
        m_part.discardRow();
        return false;
      }
    }
    if (!m_part.commitRow()) {
      m_part.discardRow();
      return false;
    }
    m_rows.add(row);
    ++m_rowsPut;
    return true;
  }

  // Sends the current request and applies its reply to its rows.
  Outcome flush(bool last) {
    if (!m_open) return Outcome::Ok;
    if (m_rows.count() == 0) {
      dropRequest();
      return Outcome::Ok;
    }
    Connection& c = m_statement.connection();
    m_context.updateChunkLength(static_cast<std::uint32_t>(m_rows.count()));
    if (last) m_part.setAttributes(P::PartAttributesEnum::LastPacket);
    m_segment.ClosePart(m_part);
    m_statement.incrementCounter(VELQOR_DATAWRITESIZE, std::uint64_t(m_part.getBufferLength()));
    Error error(m_statement.getAllocator());
    // A TARQ ITAB parameter's table goes with every stream's request.
    m_statement.m_error.clear();
    if (m_statement.writeBoundItab_(m_packet, m_segment) != VELQOR_OK) {
      error.assign(m_statement.m_error);
      m_statement.m_error.clear();
      m_packet.destroy(true);
      close();
      failCurrent(error);
      return Outcome::Fatal;
    }
    const RollbackWatch rollbacks(c.m_transaction);
    ReplyPacket reply;
    VELQOR_Retcode rc =
        m_statement.runRequest_(m_connectionId, m_packet, reply, PreparedStatement::ExecuteFlags, error, false);
    if (rc == VELQOR_OK && error.getErrorCount() != 0) {
      rc = error.getSeverity() == SeverityWarning ? VELQOR_SUCCESS_WITH_INFO : VELQOR_NOT_OK;
    }
    if (isSuccess(rc) && !reply.isEmpty()) {
      // The server may ask for table rows before it answers; the exchange records on the statement.
      const VELQOR_Retcode served =
          m_statement.serveTableRequests_(m_statement.getParseInfo()->getStatementID(m_connectionId), reply);
      if (served != VELQOR_OK && served != VELQOR_SUCCESS_WITH_INFO) {
        error.assign(m_statement.m_error);
        rc = VELQOR_NOT_OK;
      }
      m_statement.m_error.clear();
    }
    m_statement.m_transactionSequence = c.m_transaction.getTransactionCounter();
    m_packet.destroy(true);
    close();
    Outcome outcome = Outcome::Ok;
    if (reply.isEmpty() || reply.GetFirstSegment().isEmpty()) {
      // Lost with its reply: whether the rows ran is unknown, so none counts as executed.
      if (error.getErrorCount() == 0) error.setRuntimeError(m_statement, ERR_INVALID_REPLY_PACKET);
      failCurrent(error);
      outcome = Outcome::Fatal;
    } else if (rc == VELQOR_NOT_OK && error.getErrorCount() == 1 && error.getErrorCode() == StaleMetadataNative) {
      // Refused as a whole: none of these rows ran; they go again with the new
      // description. Past the last restart, or with a description that cannot be
      // taken, they fail with the 716 or the refusal's reason, which ends the batch.
      if (c.m_staleParameterReexecute && m_context.staleRetryAllowed() && describedAnew(reply, error)) {
        m_rows.clear();
        m_statement.takeRoutingParts_(reply.GetFirstSegment());
        outcome = Outcome::Stale;
      } else {
        failCurrent(error);
        outcome = Outcome::Fatal;
      }
    } else {
      m_statement.updateServerStat(reply);
      const P::ReplySegment segment = reply.GetFirstSegment();
      bool routing = false;
      if (rollbacks.rolledBack(c.m_transaction)) {
        // The server rolled the transaction back, so none of its rows stays:
        // neither this request's nor those any stream ran before.
        if (!error) error.setRuntimeError(m_statement, ERR_INTERNAL_ERROR, RolledBackSilently);
        m_rows.take([this](std::uint64_t row) { m_context.takeOutcome(row, RowStatusCollection::NoCount); });
        m_context.transactionRolledBack(error);
        outcome = Outcome::Fatal;
      } else {
        routing = traceReplyParts(segment);
        outcome = applyReply(segment, rc, error);
      }
      m_statement.takeRoutingParts_(segment);
      if (routing) m_statement.traceStmtRouting(m_connectionId);
    }
    reply.release();
    return outcome;
  }

  // The continuation of a row that did not fit, in the request after the one just sent.
  void traceContinue(std::uint64_t row) const {
    if (ostream* os = perRowTrace(Trace::Debug, Trace::DebugLevel)) *os << "row=" << row + 1 << "\n";
  }

  // Rows of a request that is never sent go back to pending (never executed).
  void dropRequest() noexcept {
    m_rows.clear();
    if (m_open) m_packet.destroy(true);
    close();
  }

  // The batch stopped at a row that cannot be converted: the rows of the
  // request not sent were converted and never ran, and read 0 without error.
  void ignoreRequest() {
    settleRows(RowStatusCollection::Ignored);
    if (m_open) m_packet.destroy(true);
    close();
  }

 private:
  // A kept input with the addresses of its row 0 and the strides to a row's;
  // direct null: the value's addresses are not known ahead of its row.
  struct Value {
    const ParameterBindings::Input* input;
    Conversion::Translator::DirectInput direct;
    const unsigned char* data;
    std::uint64_t dataStride;
    const unsigned char* indicator;
    std::uint64_t indicatorStride;
  };

  // The parameters a row sends, as the statement keeps them for its own
  // row fill; looked up again once per request and when the parse
  // information was replaced, which happens only between requests.
  void findInputs(const ParseInfo& info) {
    m_quick = false;
    m_inputsOf = m_context.parseInfoGeneration();
    m_inputs = &m_statement.m_bindings.scan(info);
    m_parameterCount = info.getParameterCount();
    m_bindingType = m_statement.getBindingType();
    m_values.clear();
    if (!m_inputs->listed) return;
    for (std::size_t k = 0; k < m_inputs->inputCount; ++k) {
      const ParameterBindings::Input& input = m_inputs->inputs[k];
      const Parameter& binding = *input.binding;
      Value value{&input, input.direct, nullptr, 0, nullptr, 0};
      // No buffer moves while a batch runs: a row's addresses are its row
      // times the strides. Bound by address, they are read per row.
      if (value.direct != nullptr) {
        value.data = binding.dataAt(0, m_bindingType);
        value.dataStride = m_bindingType != 0 ? m_bindingType : std::uint64_t(input.elementLength);
        value.indicator = reinterpret_cast<const unsigned char*>(binding.getLengthIndicator());
        value.indicatorStride = m_bindingType != 0 ? m_bindingType : sizeof(std::int64_t);
        if (value.data == nullptr) value.direct = nullptr;
      }
      m_values.push_back(value);
    }
  }

  // The usual value of its route, written whole; false: the general way.
  [[gnu::always_inline]] bool writeDirect(const Value& value, std::uint64_t row) {
    const ParameterBindings::Input& input = *value.input;
    if (value.direct != nullptr) {
      const auto* indicator = value.indicator != nullptr
                                  ? reinterpret_cast<const std::int64_t*>(value.indicator + row * value.indicatorStride)
                                  : nullptr;
      return Conversion::writeDirectAt(value.direct, *input.translator, m_part, value.data + row * value.dataStride,
                                       indicator, input.elementLength, input.terminate);
    }
    if (input.route.direct == nullptr) return false;
    // Bound by address: the value's address is read from the binding's buffer.
    const Parameter& binding = *input.binding;
    return Conversion::writeDirectAt(
        input.route.direct, *input.translator, m_part, binding.dataAt(std::int64_t(row), m_bindingType),
        binding.indicatorAt(std::int64_t(row), m_bindingType), binding.getBytesLength(), binding.isTerminate());
  }

  [[gnu::noinline, gnu::cold]] void traceRowStart(std::uint64_t row) const {
    if (ostream* os = perRowTrace(Trace::Debug, Trace::DebugLevel)) *os << "row=" << row + 1 << "\nstartindex=1\n";
  }

  // The row's values into the current request, committed there when they fit.
  Put putValues(std::uint64_t row, bool tracing) {
    if (m_inputs->listed) {
      for (const Value& value : m_values) {
        if (!tracing && writeDirect(value, row)) continue;
        const ParameterBindings::Input& input = *value.input;
        const Put put = putValue(row, input.index, *input.translator, *input.binding);
        if (put != Put::Ok) return put;
      }
    } else if (const Put put = putUnlisted(row); put != Put::Ok) {
      return put;
    }
    // Most rows leave no record to clear: no call for them.
    if (m_statement.m_error.getErrorCount() != 0) m_statement.m_error.clear();
    if (!m_part.commitRow()) {
      m_part.discardRow();
      return full(row, m_parameterCount);
    }
    return Put::Ok;
  }

  // The values of a row without the kept inputs (no room to keep them): each
  // parameter looked up, all through the general dispatch.
  [[gnu::noinline, gnu::cold]] Put putUnlisted(std::uint64_t row) {
    const ParseInfo& info = *m_statement.getParseInfo();
    for (int i = 1; i <= m_parameterCount; ++i) {
      Conversion::Translator* translator = info.getParameterTranslator(unsigned(i));
      const std::uint8_t mode = translator->getMode();
      if (mode != 1 && mode != 2) continue;
      // Table columns travel in TABLE PARAMETER parts.
      if (info.getTableParameterMap()->isTableColumn(unsigned(i))) continue;
      const Put put = putValue(row, unsigned(i), *translator, *m_statement.getBinding(unsigned(i)));
      if (put != Put::Ok) return put;
    }
    return Put::Ok;
  }

  // A value through the translator's general dispatch, traced as an ordinary batch's.
  [[gnu::noinline]] Put putValue(std::uint64_t row, unsigned index, Conversion::Translator& translator,
                                 const Parameter& binding) {
    m_statement.m_error.clear();
    // The bound scale, as in an ordinary batch: the same row converts the same way whichever road it takes.
    const VELQOR_Retcode rc = translator.translateInput(m_part, binding, m_statement, std::int64_t(row),
                                                        std::int64_t(m_bindingType), binding.getScale(), false);
    if (rc == VELQOR_BUFFER_FULL) {
      m_part.discardRow();
      return full(row, int(index));
    }
    if (!sendsConvertedValue(rc, true)) {
      m_part.discardRow();
      m_context.addErrorRow(row, m_statement.m_error);
      m_statement.m_error.clear();
      return Put::Failed;
    }
    if (ostream* os = perRowTrace(Trace::Sql, Trace::DebugLevel)) {
      *os << TraceParameterData{static_cast<const RuntimeItem&>(m_statement),
                                std::uint32_t(index),
                                &binding,
                                rc,
                                true,
                                nullptr,
                                nullptr,
                                std::int64_t(row),
                                std::int64_t(m_bindingType),
                                translator.dataIsEncrypted()};
    }
    return Put::Ok;
  }

  // The streams fill their first requests side by side, in buffers that may
  // be fresh: the room the stream's share of the rows will take, at the size
  // of the row just put, is made present at once rather than a page at a
  // time. The requests after it reuse buffers already present.
  void prefaultRequest(std::uint64_t row) noexcept {
    m_prefaulted = true;
    const std::uint64_t rowBytes = std::uint64_t(m_part.getBufferLength());
    const std::uint64_t bytes =
        std::min<std::uint64_t>(m_part.getFreeBytes(), rowBytes * m_context.rowsPerStreamFrom(row));
    (void)System::prefaultForWrite(m_part.getWriteData(), std::size_t(bytes));
  }

  // Every row of the current request takes outcome; the request holds no rows after.
  void settleRows(std::int32_t outcome) noexcept {
    m_rows.take([this, outcome](std::uint64_t row) { m_context.takeOutcome(row, outcome); });
  }

  // The current request's rows in a list of their own, for the replies that give them errors.
  RowStatusCollection takeCurrentRows() {
    RowStatusCollection rows(m_statement.runtime, m_statement.getAllocator());
    rows.reserve(m_rows.count());
    m_rows.take([&rows](std::uint64_t row) { rows.addRow(static_cast<long long>(row) + 1); });
    return rows;
  }

  // A refused description leaves its reason in error.
  bool describedAnew(ReplyPacket& reply, Error& error) {
    m_statement.m_error.assign(error);
    const bool updated = m_statement.updateParseInfo(reply);
    if (!updated) error.assign(m_statement.m_error);
    m_statement.m_error.clear();
    return updated;
  }

  // The stream for lines written once per row or value: the process-wide flag first.
  ostream* perRowTrace(Trace::Type category, int level) const {
    if (!g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return nullptr;
    Tracer* tracer = m_statement.getConnectionTracer();
    if (tracer == nullptr || !TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), category, level)) {
      return nullptr;
    }
    return tracer->getStream();
  }

  // The row does not fit into the current request from parameter `parameterIndex` on.
  Put full(std::uint64_t row, int parameterIndex) const {
    if (ostream* os = perRowTrace(Trace::Debug, Trace::DebugLevel)) {
      *os << "row=" << row + 1 << "\nparameterindex=" << parameterIndex << "\n";
    }
    return Put::Full;
  }

  // The parts of an answered reply that the stream leaves to others are named
  // in the debug trace; true when the reply carries routing information.
  bool traceReplyParts(const P::ReplySegment& segment) const {
    if (!g_isAnyTracingEnabled.load(std::memory_order_relaxed)) return false;
    bool routing = false;
    ostream* os = perRowTrace(Trace::Debug, Trace::Warning);
    const short partCount = segment.getNumberOfParts();
    short visited = 0;
    for (P::Part part = segment.getFirstPart(); !part.isEmpty() && visited < partCount;
         part = segment.GetNextPart(part), ++visited) {
      switch (part.getPartKind()) {
        case P::PartKindEnum::TableLocation:
        case P::PartKindEnum::PartitionInfo:
          routing = true;
          break;
        case P::PartKindEnum::RowsAffected:
        case P::PartKindEnum::StatementContext:
          break;
        default:
          if (os != nullptr) *os << "Unhandled part kind: " << P::PartKind(part.getPartKind()) << "\n";
          break;
      }
    }
    return routing;
  }

  bool openRequest() {
    Connection& c = m_statement.connection();
    m_error.clear();
    ParseInfo* info = m_statement.getParseInfo();
    if (info->getStatementID(m_connectionId).isNil()) {
      int id = m_connectionId;
      if (!isSuccess(m_statement.reprepare_(id))) {
        m_error.assign(m_statement.m_error);
        m_statement.m_error.clear();
        return false;
      }
      m_statement.m_error.clear();
      m_connectionId = id;
      // The prepare may have replaced the parse information (by the MDX form).
      info = m_statement.getParseInfo();
      m_context.parseInfoPrepared();
    }
    const StatementID& statementID = info->getStatementID(m_connectionId);
    if (statementID.isNil()) {
      m_error.setRuntimeError(m_statement, ERR_NO_PREPARED_COMMAND);
      return false;
    }
    findInputs(*info);
    if (c.getRequestPacket(m_packet, m_error, 0) != VELQOR_OK) return false;
    m_segment = m_packet.addSegment(P::MessageTypeEnum::Execute, c.m_autoCommit, false, c, m_connectionId,
                                    m_statement.getQueryTimeout(), false);
    if (m_segment.isEmpty()) return failRequest();
    if (m_commandInfoPending) {
      if (!m_statement.addCommandInfoPart(m_segment, m_error)) {
        m_packet.destroy(true);
        return false;
      }
      m_commandInfoPending = false;
    }
    if (m_context.routingMode() == StatementExecutionContext::RoundRobin) {
      m_segment.setCommandOption(P::CommandOptionEnum::ExecuteLocally);
    }
    m_segment.setCommit(c.m_autoCommit);
    unsigned char idBytes[StatementID::Size];
    std::memcpy(idBytes, statementID.getID(), StatementID::Size);
    if (m_segment.AddStatementIDPart(idBytes) != P::PI_OK) return failRequest();
    m_part = P::ParametersPart(m_segment.addParametersPart());
    if (m_part.isEmpty()) return failRequest();
    // The streams fill their requests at once: a reply may bring the first
    // statement context while this one is open, which it then takes at its
    // send; without room kept for it the full request would be copied.
    if (c.m_statementContext.length == 0) m_part.keepFree(Connection::StatementContextRoom);
    m_open = true;
    return true;
  }

  void close() noexcept {
    m_open = false;
    m_quick = false;
  }

  bool failRequest() {
    m_error.setRuntimeError(m_statement, ERR_INVALID_REQUEST_PACKET);
    m_packet.destroy(true);
    return false;
  }

  // The whole request failed: its first row carries the error, the others 146.
  void failCurrent(const Error& error) {
    RowStatusCollection rows = takeCurrentRows();
    rows.expand(error, m_statement);
    m_context.takeRows(rows);
  }

  // ROWSAFFECTED gives each row its outcome; the k-th failed row takes the
  // reply's k-th error entry.
  Outcome applyReply(const P::ReplySegment& segment, VELQOR_Retcode rc, Error& error) {
    const P::Part counts = segment.FindPart(P::PartKind(P::PartKindEnum::RowsAffected));
    if (rc == VELQOR_SUCCESS_WITH_INFO) m_context.addNotes(error);
    if (counts.isEmpty()) {
      if (rc == VELQOR_NOT_OK) {
        failCurrent(error);
        return error.getErrorCode() == StopBatchNative ? Outcome::Fatal : Outcome::Ok;
      }
      // No counts: nothing says which rows ran, so they read failed.
      settleRows(RowStatusCollection::Failed);
      return Outcome::Ok;
    }
    const int values = counts.getArgumentCount();
    switch (readRowCounts(values, counts.getBufferLength(), m_rows.count(), rc != VELQOR_NOT_OK)) {
      case RowCounts::Deferred:
        settleRows(RowStatusCollection::NoCount);
        return Outcome::Ok;
      case RowCounts::Wrong: {
        Error wrong(m_statement.getAllocator());
        wrong.setRuntimeError(m_statement, ERR_INVALID_ROW_COUNT_NUMBER, values, int(m_rows.count()));
        failCurrent(wrong);
        return Outcome::Fatal;
      }
      case RowCounts::PerRow:
        break;
    }
    const P::RowsAffectedPart part(counts);
    if (rc == VELQOR_NOT_OK || std::uint64_t(part.rowsHeld()) < m_rows.count()) {
      RowStatusCollection rows = takeCurrentRows();
      if (rc == VELQOR_NOT_OK) {
        rows.updateRowsAffected(part, error, m_statement);
      } else {
        rows.updateRowsAffected(part);
      }
      m_context.takeRows(rows);
      return Outcome::Ok;
    }
    // Every row has its count: straight into the outcomes.
    int k = 0;
    m_rows.take([this, &part, &k](std::uint64_t row) { m_context.takeOutcome(row, part.rowsAffectedAt(k++)); });
    return Outcome::Ok;
  }

  StatementExecutionContext& m_context;
  PreparedStatement& m_statement;
  const Connection& m_connection;
  int m_connectionId;
  SiteTypeVolumeID m_key;
  RequestPacket m_packet;
  P::RequestSegment m_segment;
  P::ParametersPart m_part;
  bool m_open = false;
  // putRowQuickly may put the next row.
  bool m_quick = false;
  bool m_commandInfoPending = true;
  bool m_prefaulted = false;
  const ParameterBindings::Scan* m_inputs = nullptr;
  mion::vector<Value> m_values{m_statement.getAllocator()};
  int m_parameterCount = 0;
  std::uint64_t m_bindingType = 0;
  std::uint32_t m_inputsOf = 0;
  RequestRows m_rows;
  std::uint64_t m_rowsPut = 0;
  Error m_error{m_statement.getAllocator()};
};

// ------------------------------------------------------------------ context

StatementExecutionContext::StatementExecutionContext(PreparedStatement& statement)
    : m_statement(statement),
      m_allocator(statement.getAllocator()),
      m_batchSize(statement.getRowArraySize()),
      m_chunkLength(statement.getRowArraySize()),
      m_streams(m_allocator),
      m_streamsByVolume(m_allocator),
      m_outcomes(statement.m_rowStatus),
      m_rowErrors(m_allocator),
      m_notes(m_allocator),
      m_valueText(m_allocator) {}

StatementExecutionContext::~StatementExecutionContext() { releaseStreams(); }

void StatementExecutionContext::releaseStreams() noexcept {
  for (BatchStream* stream : m_streams) {
    stream->~BatchStream();
    m_allocator.deallocate(stream);
  }
  m_streams.clear();
  m_streamsByVolume.clear();
  m_streamOfSlot.fill(VolumeStream{});
  m_slotsHold = true;
}

void StatementExecutionContext::placeInSlot(const VolumeStream& entry) noexcept {
  VolumeStream& slot = m_streamOfSlot[entry.volume.volumeId % VolumeSlots];
  if (slot.stream != nullptr) m_slotsHold = false;
  slot = entry;
}

void StatementExecutionContext::addStream(int connectionId) {
  void* memory = m_allocator.allocate(sizeof(BatchStream));
  auto* stream = new (memory) BatchStream(*this, connectionId);
  try {
    m_streams.push_back(stream);
  } catch (...) {
    stream->~BatchStream();
    m_allocator.deallocate(stream);
    throw;
  }
  const auto at = std::lower_bound(m_streamsByVolume.begin(), m_streamsByVolume.end(), stream->key(),
                                   [](const VolumeStream& v, const SiteTypeVolumeID& key) { return v.volume < key; });
  if (at == m_streamsByVolume.end() || !(at->volume == stream->key())) {
    m_streamsByVolume.insert(at, VolumeStream{stream->key(), stream});
    placeInSlot(VolumeStream{stream->key(), stream});
  }
}

void StatementExecutionContext::addErrorRow(std::uint64_t row, const Error& error) {
  if (isKnown(m_outcomes[row])) return;
  m_outcomes[row] = RowStatusCollection::Failed;
  try {
    mion::smart_ptr<Error> copy;
    new (mion::smartptr_mem_ref(copy), m_allocator) Error(m_allocator);
    copy->assign(error);
    (void)m_rowErrors.insert(static_cast<long long>(row) + 1, copy);
  } catch (const mion::bad_alloc&) {
    m_outOfMemory = true;
  }
}

void StatementExecutionContext::takeRows(const RowStatusCollection& rows) noexcept {
  for (const RowStatusCollection::Entry& entry : rows.entries()) {
    std::int32_t& outcome = m_outcomes[std::uint64_t(entry.row - 1)];
    if (!isKnown(outcome)) outcome = fromServer(entry.status);
  }
  try {
    for (const auto& rowError : rows.rowErrors()) (void)m_rowErrors.insert(rowError.first, rowError.second);
  } catch (const mion::bad_alloc&) {
    m_outOfMemory = true;
  }
  if (rows.isOutOfMemory()) m_outOfMemory = true;
}

void StatementExecutionContext::addNotes(const Error& error) { m_notes.add(error); }

void StatementExecutionContext::transactionRolledBack(const Error& error) noexcept {
  const auto ran = [](std::int32_t outcome) { return isKnown(outcome) && outcome != RowStatusCollection::Failed; };
  if (!failRolledBackRows(m_outcomes, 0, m_batchSize, ran, RowStatusCollection::Failed, error, m_rowErrors,
                          m_allocator)) {
    m_outOfMemory = true;
  }
}

bool StatementExecutionContext::initializeBatchStreams() {
  releaseStreams();
  m_routingMode = SingleStream;
  m_rowsInRun = 0;
  m_averageChunkLength = 1;
  m_chunkSamples = 0;
  m_nextStreamIndex = 0;
  m_chunkLength = m_batchSize;
  m_routingRow = m_statement.routingRow_(0);
  m_routingRow.trace = nullptr;  // a line per row of a large batch would drown the trace
  treeMayChange();
  Connection& c = m_statement.connection();
  PartingTree& tree = m_statement.getParseInfo()->partingTree();
  // Joining the streams' sessions may meet a rollback (a session of the
  // transaction was lost): then no row goes, and every row fails with it.
  // Only one that had written: a read transaction lost nothing.
  const bool writing = c.m_transaction.getState() == Transaction::WRITE_TRANSACTION;
  const RollbackWatch rollbacks(c.m_transaction);
  Error rolledBack(m_allocator);
  if (int(c.m_distributionMode) < int(Communication::Protocol::DistributionMode::Statement) ||
      tree.locations().size() < 2) {
    createSingleHostBatchStream(rolledBack, writing);
  } else {
    createPartitionBatchStreams(rolledBack, writing);
  }
  if (writing && rollbacks.rolledBack(c.m_transaction)) {
    if (rolledBack.getErrorCount() == 0 || rolledBack.holdsOnlyWarnings()) {
      rolledBack.setRuntimeError(m_statement, ERR_INTERNAL_ERROR, RolledBackSilently);
    }
    releaseStreams();
    const auto every = [](std::int32_t) { return true; };
    if (!failRolledBackRows(m_outcomes, 0, m_batchSize, every, RowStatusCollection::Failed, rolledBack, m_rowErrors,
                            m_allocator)) {
      m_outOfMemory = true;
    }
    return false;
  }
  if (m_streams.size() >= 2) m_chunkLength = m_batchSize / m_streams.size() + 1;
  return !m_streams.empty();
}

void StatementExecutionContext::createPartitionBatchStreams(Error& rolledBack, bool writing) {
  Connection& c = m_statement.connection();
  PartingTree& tree = m_statement.getParseInfo()->partingTree();
  const std::int32_t method = tree.rootMethod();
  if (std::uint64_t(c.m_splitBatchThreshold < 0 ? 0 : c.m_splitBatchThreshold) > m_batchSize ||
      (method != 1 && method != 2 && method != 3)) {
    createSingleHostBatchStream(rolledBack, writing);
    return;
  }
  mion::set<int> ids(m_allocator);
  const RollbackWatch rollbacks(c.m_transaction);
  // A volume whose session cannot be opened: its rows go to another session, and the batch says so.
  if (!c.getAllPhysicalConnections(ids, tree.locations(), true, rolledBack, &m_notes) || ids.empty()) {
    if (writing && rollbacks.rolledBack(c.m_transaction)) return;  // the caller fails the rows with it
    rolledBack.clear();
    createSingleHostBatchStream(rolledBack, writing);
    return;
  }
  rolledBack.clear();
  for (int id : ids) addStream(id);
  if (m_streams.size() == 1) {
    m_routingMode = SingleStream;
  } else if (method == 1) {
    m_routingMode = RoundRobin;
    m_averageChunkLength = static_cast<std::uint32_t>(m_batchSize / m_streams.size());
  } else {
    m_routingMode = ByVolume;
  }
}

void StatementExecutionContext::createSingleHostBatchStream(Error& rolledBack, bool writing) {
  // The first pending row's volume when the tree decides it, else the table-location choice.
  std::uint64_t first = 0;
  while (first < m_batchSize && m_outcomes[first] != Pending) ++first;
  bool localOnly = false;
  bool refused = false;
  const int id = selectConnectionForRow(*m_statement.getParseInfo(), m_statement.connection(),
                                        m_statement.routingRow_(first < m_batchSize ? first : 0), m_valueText,
                                        localOnly, rolledBack, writing ? &refused : nullptr);
  if (refused) return;
  // The rows go to another session than their volume's: the batch says so.
  if (rolledBack.getErrorCount() != 0) addNotes(rolledBack);
  rolledBack.clear();
  // 0 without a rollback: no session up yet, and the stream's request connects again.
  addStream(id);
}

inline BatchStream* StatementExecutionContext::streamOfVolume(const SiteTypeVolumeID& volume) const noexcept {
  // Runs for every hashed row: one slot to look at while the volumes keep apart.
  if (m_slotsHold) {
    const VolumeStream& slot = m_streamOfSlot[volume.volumeId % VolumeSlots];
    return slot.volume == volume ? slot.stream : nullptr;
  }
  const auto it = std::lower_bound(m_streamsByVolume.begin(), m_streamsByVolume.end(), volume,
                                   [](const VolumeStream& v, const SiteTypeVolumeID& key) { return v.volume < key; });
  return it != m_streamsByVolume.end() && it->volume == volume ? it->stream : nullptr;
}

inline const StatementExecutionContext::BlockRow& StatementExecutionContext::hashedRow(std::uint64_t row) noexcept {
  // Below the block, row - m_blockFirst wraps above any count.
  if (row - m_blockFirst >= m_blockCount) [[unlikely]]
    fillBlock(row);
  return m_block[std::size_t(row - m_blockFirst)];
}

void StatementExecutionContext::fillBlock(std::uint64_t row) noexcept {
  m_blockFirst = row;
  m_blockCount = std::min<std::uint64_t>(BlockRows, m_batchSize - row);
  std::array<std::uint32_t, BlockRows> parts;
  m_hashedRoute.partsOf(std::int64_t(row), std::size_t(m_blockCount), parts.data());
  // The rows of one part share its step and stream, which nothing changes
  // while the block is filled: each of the first parts is looked up once.
  constexpr std::uint32_t Remembered = 32;
  std::array<BlockRow, Remembered> known;
  std::uint32_t knownParts = 0;
  for (std::size_t i = 0; i < m_blockCount; ++i) {
    const std::uint32_t part = parts[i];
    if (part < Remembered && (knownParts >> part & 1u) != 0) {
      m_block[i] = known[part];
      continue;
    }
    PartingStep* step = m_hashedRoute.stepOf(part);
    BatchStream* stream = nullptr;
    // One volume: every turn of the step names it.
    if (step != nullptr && step->volumes.size() == 1 && PartingTree::isDecided(step->volumes[0])) {
      stream = streamOfVolume(step->volumes[0]);
    }
    m_block[i] = BlockRow{step, stream};
    if (part < Remembered) {
      known[part] = m_block[i];
      knownParts |= 1u << part;
    }
  }
}

inline BatchStream* StatementExecutionContext::streamForRow(std::uint64_t row) {
  // Most hashed rows: the stream known with the block, the step's turn moved on.
  if (m_routingMode == ByVolume && m_hashedRouteReady && m_hashedRouteEpoch == m_treeEpoch) {
    const BlockRow& at = hashedRow(row);
    if (at.stream != nullptr) {
      HashedRowRoute::passSingleVolume(*at.step);
      return at.stream;
    }
  }
  return getStreamForRow(row);
}

std::uint64_t StatementExecutionContext::putHashedRows(std::uint64_t row) {
  if (m_routingMode != ByVolume || !m_hashedRouteReady || m_hashedRouteEpoch != m_treeEpoch ||
      m_statement.m_error.getErrorCount() != 0) {
    return row;
  }
  // Only a stream's prepare changes it, on the general way.
  const std::uint32_t inputsOf = m_parseInfoGeneration;
  while (row < m_batchSize) {
    if (row - m_blockFirst >= m_blockCount) fillBlock(row);
    const std::uint64_t end = m_blockFirst + m_blockCount;
    for (const BlockRow* at = &m_block[std::size_t(row - m_blockFirst)]; row < end; ++row, ++at) {
      BatchStream* stream = at->stream;
      if (stream == nullptr || g_isAnyTracingEnabled.load(std::memory_order_relaxed) ||
          !stream->putRowQuickly(row, inputsOf)) {
        return row;
      }
      HashedRowRoute::passSingleVolume(*at->step);
    }
  }
  return row;
}

BatchStream* StatementExecutionContext::getStreamForRow(std::uint64_t row) {
  if (m_streams.size() == 1) return m_streams[0];
  auto advance = [this]() { m_nextStreamIndex = m_nextStreamIndex + 1 < m_streams.size() ? m_nextStreamIndex + 1 : 0; };
  if (m_routingMode == RoundRobin) {
    BatchStream* s = m_streams[m_nextStreamIndex];
    if (s->rowsPut() >= m_chunkLength) {
      advance();
      m_rowsInRun = 0;
      s = m_streams[m_nextStreamIndex];
    }
    if (++m_rowsInRun > m_averageChunkLength) {
      advance();
      m_rowsInRun = 0;
    }
    return s;
  }
  if (m_routingMode == ByVolume) {
    PartingTree& tree = m_statement.getParseInfo()->partingTree();
    if (m_hashedRouteEpoch != m_treeEpoch) {
      m_hashedRouteReady = m_hashedRoute.prepare(tree, m_routingRow);
      m_hashedRouteEpoch = m_treeEpoch;
      m_blockCount = 0;
    }
    SiteTypeVolumeID volume;
    HashedRowRoute::Road road = HashedRowRoute::Road::Walk;
    if (m_hashedRouteReady) {
      const BlockRow& at = hashedRow(row);
      if (at.stream != nullptr) {
        HashedRowRoute::passSingleVolume(*at.step);
        return at.stream;
      }
      if (at.step != nullptr) road = m_hashedRoute.volumeOfStep(*at.step, volume);
    }
    if (road == HashedRowRoute::Road::Walk) {
      m_routingRow.row = std::int64_t(row);
      bool localOnly = false;
      road = tree.computeSiteTypeVolumeID(volume, m_routingRow, m_valueText, localOnly) == VELQOR_OK
                 ? HashedRowRoute::Road::Decided
                 : HashedRowRoute::Road::NotDecided;
    }
    if (road == HashedRowRoute::Road::Decided) {
      if (BatchStream* s = streamOfVolume(volume)) return s;
    }
    // Not computable, or no stream for that volume: one row per stream in turn.
    BatchStream* s = m_streams[m_nextStreamIndex];
    m_rowsInRun = 0;
    advance();
    return s;
  }
  return nullptr;
}

void StatementExecutionContext::updateChunkLength(std::uint32_t rows) {
  if (m_streams.empty()) return;
  const std::uint64_t limit = m_batchSize / m_streams.size();
  if (rows > limit) return;
  if (m_chunkSamples == 0) {
    m_averageChunkLength = rows;
    m_chunkSamples = 1;
    return;
  }
  m_averageChunkLength =
      static_cast<std::uint32_t>((double(rows) + double(m_averageChunkLength) * m_chunkSamples) / (m_chunkSamples + 1));
  ++m_chunkSamples;
}

VELQOR_Retcode StatementExecutionContext::processData() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_statement.getConnectionTracer(), "StatementExecutionContext::processData");
  m_outcomes.assign(m_batchSize, Pending);
  bool stopped = false;
  bool unconverted = false;
  for (int pass = 0; pass <= MaxResets && !stopped; ++pass) {
    m_staleRetryAllowed = pass < MaxResets;
    if (!initializeBatchStreams()) break;
    bool stale = false;
    auto flush = [&](BatchStream* stream, bool last) {
      const BatchStream::Outcome outcome = stream->flush(last);
      treeMayChange();
      switch (outcome) {
        case BatchStream::Outcome::Stale:
          stale = true;
          return false;
        case BatchStream::Outcome::Fatal:
          stopped = true;
          return false;
        default:
          return true;
      }
    };
    for (std::uint64_t row = 0; row < m_batchSize && !stale && !stopped; ++row) {
      if (pass == 0) {
        // In the first pass no row ahead of the one put has an outcome yet.
        row = putHashedRows(row);
        if (row == m_batchSize) break;
      } else if (m_outcomes[row] != Pending) {
        continue;
      }
      BatchStream* stream = streamForRow(row);
      if (stream == nullptr) {
        stopped = true;
        break;
      }
      BatchStream::Put put = stream->putRow(row);
      if (put == BatchStream::Put::Full) {
        if (!flush(stream, false)) break;
        stream->traceContinue(row);
        put = stream->putRow(row);
        if (put == BatchStream::Put::Full) {
          // Too large even for an empty request: this row fails alone.
          Error tooLarge(m_allocator);
          tooLarge.setRuntimeError(m_statement, ERR_REQUEST_PACKET_FULL);
          addErrorRow(row, tooLarge);
          continue;
        }
      }
      if (put == BatchStream::Put::TooLarge) {
        // Above the packet size limit: this row fails alone.
        addErrorRow(row, stream->error());
        continue;
      }
      if (put == BatchStream::Put::Failed) {
        // A row that cannot be converted ends the batch: what is not yet sent is not executed.
        stopped = unconverted = true;
        break;
      }
      if (put == BatchStream::Put::NoRequest) {
        // Nor does one whose stream cannot send: the rows put and not sent are
        // not processed (they read failed), whatever their requests held.
        stopped = true;
        break;
      }
    }
    if (!stale && !stopped) {
      for (BatchStream* stream : m_streams) {
        if (!flush(stream, true)) break;
      }
    }
    for (BatchStream* stream : m_streams) {
      if (unconverted) {
        stream->ignoreRequest();
      } else {
        stream->dropRequest();
      }
    }
    // Stale metadata: the rows no volume has executed go again with the new description.
    if (!stale || pass == MaxResets) break;
  }
  releaseStreams();
  return trace_return_1(finalize(), frame);
}

VELQOR_Retcode StatementExecutionContext::finalize() {
  CallStackInfo frame;
  VELQOR_TRACE_METHOD(frame, m_statement.getConnectionTracer(),
                      "StatementExecutionContext::finalizeBatchErrorProcessing");
  PreparedStatement& s = m_statement;
  s.m_rowsAffected = 0;
  for (std::uint64_t row = 0; row < m_batchSize; ++row) {
    // A row no stream told anything about was not processed.
    const std::int32_t status = m_outcomes[row];
    // A count stands where it is (the outcomes are the statuses).
    if (status >= 0) {
      s.m_rowsAffected += status;
      continue;
    }
    s.m_rowStatus[row] = ExecuteFailedStatus;
    s.setRowStatusFromServer_(row, isKnown(status) ? status : RowStatusCollection::Failed);
  }
  return trace_return_1(
      writeBatchErrorList(s.m_rowStatus, m_rowErrors, m_outOfMemory, m_notes, VELQOR_OK, s.m_error, s), frame);
}

// ------------------------------------------------------------------ the statement's road

void PreparedStatement::traceStmtRouting(int clientConnectionId) {
  if (!m_parseInfo) return;
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    *os << sqltracestmtrouting{*m_parseInfo, clientConnectionId};
  }
}

bool PreparedStatement::takesSplitBatch_() const {
  const Connection& c = connection();
  // Table rows travel in TABLE PARAMETER parts, which the streams do not write.
  if (m_rowArraySize <= 1 || !m_parseInfo || m_parseInfo->getFunctionCode() != FcInsert || m_parseInfo->hasLOBInput() ||
      c.m_autoCommit || m_parseInfo->getTableParameterMap()->hasTableParameter()) {
    return false;
  }
  const std::int32_t method = m_parseInfo->partingTree().rootMethod();
  if (!c.m_splitBatchCommands && method != 4 && method != 5) return false;
  // Every stream sends the table again, or has the server read the stream again.
  if (boundTableHandedOutOnce_()) return false;
  // A batch with a value given at execute time never splits; a caller that
  // vouched for none spares the read of every row's indicators.
  if (m_noDataAtExecute) return true;
  for (const Parameter& binding : m_bindings) {
    if (binding.getLengthIndicator() == nullptr) continue;
    for (std::uint64_t row = 0; row < m_rowArraySize; ++row) {
      if (Parameter::isDataAtExecute(*binding.indicatorAt(std::int64_t(row), m_bindingRowSize))) return false;
    }
  }
  return true;
}

VELQOR_Retcode PreparedStatement::executeSplitBatch() {
  refreshTraceOptions();
  traceBatchStart_("::EXECUTE SPLIT BATCH ");
  resetServerStat();
  clearError();
  if (resetResults(true) != VELQOR_OK) return VELQOR_NOT_OK;
  incrementCounter(VELQOR_EXECUTECOUNT);
  if (ostream* os = statementSqlTrace(getConnectionTracer(), 4)) {
    printText(*os << "SQL COMMAND: ", m_parseInfo->getSQL()) << "\n";
  }
  if (!checkParameterBinding_()) return VELQOR_NOT_OK;
  try {
    StatementExecutionContext context(*this);
    const VELQOR_Retcode rc = context.processData();
    if (!isSuccess(rc)) traceErroneousBatchRows();
    if (!connection().isClosed()) clearReconnectState();
    return rc;
  } catch (const mion::bad_alloc&) {
    for (std::int32_t& status : m_rowStatus) status = ExecuteFailedStatus;
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  }
}

}  // namespace VELQOR
