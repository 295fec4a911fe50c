#pragma once
// The table reader and writer of the fast table exchange. The reader fills the
// application's chunk area with one chunk of a query's result per read (EXECUTE
// ITAB, then FETCH NEXT ITAB); the writer sends the chunk the application put
// there (EXECUTE ITAB, then INSERT NEXT ITAB on the same session). Over TCP a
// chunk travels compressed in an ITAB RESULT CHUNK part; with local operation
// the server works on the shared memory itself. Errors are recorded on the
// statement's error object, where the application reads them.

#include <cstdint>

#include "Interfaces/VELQOR/Connection/ConnectionItem.hpp"
#include "Interfaces/VELQOR/Connection/ResultSetID.hpp"
#include "Interfaces/VELQOR/Connection/StatementID.hpp"
#include "Interfaces/VELQOR/Connection/WorkloadReplayContext.hpp"
#include "Interfaces/VELQOR/Tables/PlxRecords.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace Communication::Protocol {
class RequestSegment;
class ReplySegment;
}  // namespace Communication::Protocol

namespace VELQOR {

class PreparedStatement;
class ReplyPacket;
class RequestPacket;

class ItabReader : public ConnectionItem {
 public:
  explicit ItabReader(PreparedStatement& statement);
  ~ItabReader() override = default;
  // OK: the last chunk was delivered; DATA_TRUNC: a chunk, more follow;
  // NO_DATA_FOUND: nothing (more).
  virtual VELQOR_Retcode read(unsigned maxFetchSize) = 0;
  // Ends the server's cursor unless the result is done; later reads fail.
  virtual VELQOR_Retcode close() = 0;
  [[nodiscard]] virtual const char* getWorkloadReplayResultHash() const = 0;
  [[nodiscard]] virtual bool hasWorkloadReplayResultHash() const = 0;
  virtual void clearWorkloadReplayResultHash() = 0;
  // The server's measurements of the reader's requests, summed.
  [[nodiscard]] virtual WorkloadReplayContext* getWorkloadReplayContext() = 0;
};

class ItabWriter : public ConnectionItem {
 public:
  explicit ItabWriter(const PreparedStatement& statement);
  ~ItabWriter() override = default;
  virtual VELQOR_Retcode write() = 0;
  // Clears the block: later writes fail with ErrorCode 150. Sends nothing.
  virtual void close() = 0;
};

template <class Block>
class VersionedItabReader;

template <>
class VersionedItabReader<ExecuteReadParamData_v0_0> final : public ItabReader {
 public:
  enum State : std::int32_t { NotExecuted = 0, MoreChunks = 1, Done = 2 };

  VersionedItabReader(PreparedStatement& statement, bool hasLobParameters, bool isLocalOperation,
                      ExecuteReadParamData_v0_0* block);
  VELQOR_Retcode read(unsigned maxFetchSize) override;
  VELQOR_Retcode close() override;
  [[nodiscard]] const char* getWorkloadReplayResultHash() const override { return m_resultHash.c_str(); }
  [[nodiscard]] bool hasWorkloadReplayResultHash() const override { return m_hasResultHash; }
  void clearWorkloadReplayResultHash() override;
  [[nodiscard]] WorkloadReplayContext* getWorkloadReplayContext() override { return &m_workloadReplayContext; }
  [[nodiscard]] State getState() const noexcept { return m_state; }

  // The PLX REQUEST METADATA part of a block (the writer's as well); no part
  // when there is no room.
  template <class AnyBlock>
  static void createPlxRequestMetadataPart(Communication::Protocol::RequestSegment& segment, bool isLocalOperation,
                                           const AnyBlock& block);

 private:
  VELQOR_Retcode executeItab_(unsigned maxFetchSize);
  // The parameter row (LOB data behind it) and a TARQ ITAB parameter's table.
  VELQOR_Retcode fillRequest_(RequestPacket& packet, Communication::Protocol::RequestSegment& segment);
  // The execute's reply: the chunk, then the LOB data the server asks for.
  VELQOR_Retcode finishExecute_(ReplyPacket& reply);
  VELQOR_Retcode fetchNextChunk_(unsigned maxFetchSize);
  void traceRequest_(const char* title, bool withSql, unsigned maxFetchSize) const;
  VELQOR_Retcode parseResult_(ReplyPacket& reply);
  VELQOR_Retcode handleReplySegment_(std::int32_t connectionId, const Communication::Protocol::ReplySegment& segment);
  void takePartitionInformation_(const Communication::Protocol::ReplySegment& segment);
  // Usable block: descriptor and memory set (ErrorCode 150 otherwise).
  bool checkBlock_();

  PreparedStatement& m_statement;
  ExecuteReadParamData_v0_0* m_paramData;
  ResultSetID m_resultSetId;
  bool m_isLocalOperation;
  bool m_hasLobParameters;
  State m_state = NotExecuted;
  bool m_hasResultHash = false;
  mion::basic_string<char, mion::char_traits<char>> m_resultHash;
  WorkloadReplayContext m_workloadReplayContext;
};

template <class Block>
class VersionedItabWriter;

template <>
class VersionedItabWriter<ExecuteModifyParamData_v0_0> final : public ItabWriter {
 public:
  VersionedItabWriter(PreparedStatement& statement, bool unused, bool isLocalOperation,
                      ExecuteModifyParamData_v0_0* block);
  VELQOR_Retcode write() override;
  void close() override { m_paramData = nullptr; }

  // Bound of the chunk part's data (0 with local operation).
  [[nodiscard]] std::uint64_t getChunkBufferSize() const;
  // The chunk's size once decompressed (0 with local operation).
  [[nodiscard]] std::uint64_t getMaximumChunkSize() const;
  [[nodiscard]] bool isFirstChunk() const noexcept { return m_isFirstChunk; }

 private:
  // Row counts the chunk asks the server for (0 for an incomplete chunk).
  VELQOR_Retcode prepareRequest_(std::uint32_t& rowCount);
  // Bytes the request of the chunk on that session asks for.
  [[nodiscard]] std::uint64_t requestSize_(int connectionId) const;
  VELQOR_Retcode createChunkMetadataPart_(Communication::Protocol::RequestSegment& segment);
  [[nodiscard]] const unsigned char* area_() const;

  PreparedStatement& m_statement;
  ExecuteModifyParamData_v0_0* m_paramData;
  std::int32_t m_rowTotal = 0;
  bool m_isLocalOperation;
  bool m_isFirstChunk = true;
  std::int32_t m_physicalConnectionId = 0;
  StatementID m_statementId;
};

}  // namespace VELQOR
