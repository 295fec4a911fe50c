// The split batch: the rows of a prepared INSERT's parameter array go out as
// one batch stream per session of the statement's table locations, each row
// to the stream of the volume that owns it (hash and range partitioning) or
// in runs round the streams (round robin). Every request is answered before
// the next one is sent; each stream keeps the rows of its request
// (RequestRows.hpp) until the reply tells what became of them, which goes
// straight to the rows' outcomes (a failed request's rows go through a
// RowStatusCollection for their errors). At the end the statement holds one
// status per row in the application's row order and one error entry per row
// that failed or was never executed (BatchErrorList.hpp); no row is reported
// executed that was not. A batch without a failed row reports the warnings of
// its replies. A reply that tells the transaction was rolled back stops the
// batch: every row that had run reads failed with the rollback's error (an
// internal error when the server gave none), since nothing of the
// transaction stays.
//
// Stale metadata (error 716) on a request takes the new parameter description
// from the reply and restarts only the rows that no volume has executed, at
// most three times; a fourth 716 fails its request's rows and ends the batch.
#pragma once

#include <array>
#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Routing/HashedRowRoute.hpp"
#include "Interfaces/VELQOR/Statement/PartitionTree.hpp"
#include "Interfaces/VELQOR/Statement/RowStatusCollection.hpp"
#include "mio/base/impl/vector.hpp"

namespace VELQOR {

class PreparedStatement;
class BatchStream;

class StatementExecutionContext {
 public:
  static constexpr int MaxResets = 3;
  enum RoutingMode : std::int32_t { SingleStream = 0, RoundRobin = 1, ByVolume = 2 };

  explicit StatementExecutionContext(PreparedStatement& statement);
  ~StatementExecutionContext();
  StatementExecutionContext(const StatementExecutionContext&) = delete;
  StatementExecutionContext& operator=(const StatementExecutionContext&) = delete;

  // Runs the whole batch and writes the statement's row statuses, row count and errors.
  VELQOR_Retcode processData();

  // Round robin follows the size of the requests sent.
  void updateChunkLength(std::uint32_t rows);
  // The rows each stream may still expect from row `row` on, were they spread evenly.
  [[nodiscard]] std::uint64_t rowsPerStreamFrom(std::uint64_t row) const noexcept {
    return (m_batchSize - row) / (m_streams.empty() ? 1 : m_streams.size()) + 1;
  }

  [[nodiscard]] PreparedStatement& statement() const noexcept { return m_statement; }
  [[nodiscard]] std::int32_t routingMode() const noexcept { return m_routingMode; }
  [[nodiscard]] std::size_t streamCount() const noexcept { return m_streams.size(); }

  // Per row, its outcome in the server's convention once known, Pending before.
  static constexpr std::int32_t Pending = INT32_MIN;

  // The outcome of a row (0-based) of a request; a row keeps the first record it got.
  void takeOutcome(std::uint64_t row, std::int32_t outcome) noexcept {
    std::int32_t& at = m_outcomes[row];
    if (!isKnown(at)) at = fromServer(outcome);
  }
  // A row that failed before it was sent, with a copy of its error; it keeps
  // this record whatever a stream tells of it later.
  void addErrorRow(std::uint64_t row, const Error& error);
  // A stream prepared the statement on its session, which may have replaced the
  // parse information: the streams look up their parameters again.
  void parseInfoPrepared() noexcept {
    ++m_parseInfoGeneration;
    treeMayChange();
  }
  [[nodiscard]] std::uint32_t parseInfoGeneration() const noexcept { return m_parseInfoGeneration; }
  // What a reply said without naming a row (its warnings).
  void addNotes(const Error& error);
  // The server rolled the transaction back: every row that ran (a known
  // outcome other than failed) reads failed, with the rollback's error.
  void transactionRolledBack(const Error& error) noexcept;
  // A request refused for stale metadata may restart the batch: not after the last restart.
  [[nodiscard]] bool staleRetryAllowed() const noexcept { return m_staleRetryAllowed; }
  // The rows of a stream's collection whose outcome is known; a row keeps the first record it got.
  void takeRows(const RowStatusCollection& rows) noexcept;

 private:
  bool initializeBatchStreams();
  // rolledBack: why joining a session rolled back the transaction, when it
  // was writing (then no stream is made).
  void createPartitionBatchStreams(Error& rolledBack, bool writing);
  void createSingleHostBatchStream(Error& rolledBack, bool writing);
  void addStream(int connectionId);
  void releaseStreams() noexcept;
  [[nodiscard]] BatchStream* streamForRow(std::uint64_t row);
  [[nodiscard]] BatchStream* getStreamForRow(std::uint64_t row);
  // Puts the hashed rows from `row` on whose streams and values take them
  // the usual way (the first pass only); the first row not put.
  [[nodiscard]] std::uint64_t putHashedRows(std::uint64_t row);
  [[nodiscard]] BatchStream* streamOfVolume(const SiteTypeVolumeID& volume) const noexcept;
  VELQOR_Retcode finalize();

  PreparedStatement& m_statement;
  mion::allocator& m_allocator;
  std::uint64_t m_batchSize;
  std::uint64_t m_chunkLength;
  mion::vector<BatchStream*> m_streams;
  // Sorted by volume, the first stream of each; a handful, searched for every row.
  struct VolumeStream {
    SiteTypeVolumeID volume;
    BatchStream* stream = nullptr;
  };
  mion::vector<VolumeStream> m_streamsByVolume;
  // The same by the volume id's low bits while no two volumes share them
  // (empty slots hold no stream); else the sorted list is searched.
  static constexpr std::uint32_t VolumeSlots = 16;
  std::array<VolumeStream, VolumeSlots> m_streamOfSlot{};
  bool m_slotsHold = true;
  void placeInSlot(const VolumeStream& entry) noexcept;
  std::int32_t m_routingMode = SingleStream;
  std::uint32_t m_rowsInRun = 0;
  std::uint32_t m_averageChunkLength = 1;
  std::uint32_t m_chunkSamples = 0;
  std::uint32_t m_nextStreamIndex = 0;
  std::uint32_t m_parseInfoGeneration = 0;
  bool m_staleRetryAllowed = true;
  // The outcomes: the statement's row statuses serve, which nothing else
  // writes while the batch runs and which the end turns into the statuses
  // the application reads. Each pass visits a row once, and a pass ends with
  // every put row known or pending again. And the errors by row from 1: the
  // context's own records first, then the streams'.
  [[nodiscard]] static bool isKnown(std::int32_t outcome) noexcept { return outcome != Pending; }
  // A count that reads as pending counts as failed, never as a row still to send.
  [[nodiscard]] static std::int32_t fromServer(std::int32_t count) noexcept {
    return isKnown(count) ? count : RowStatusCollection::Failed;
  }
  mion::vector<std::int32_t>& m_outcomes;
  RowStatusCollection::ErrorMap m_rowErrors;
  bool m_outOfMemory = false;
  Error m_notes;
  RoutingText m_valueText;
  // The bound values as routing reads them, made once per pass; only the row changes.
  RoutingRow m_routingRow;
  // The short road of hashed rows, made again when the tree may have changed
  // since (a reply's routing parts or a prepare can replace it).
  void treeMayChange() noexcept { ++m_treeEpoch; }
  HashedRowRoute m_hashedRoute;
  std::uint32_t m_treeEpoch = 0;
  std::uint32_t m_hashedRouteEpoch = ~std::uint32_t(0);
  bool m_hashedRouteReady = false;
  // The rows from m_blockFirst on, found a block at a time by the road of
  // the moment (made again with it): each row's step (null: the walk) and,
  // where the step has one volume with a stream, that stream. A row then
  // finds its stream without waiting for its hash, step and volume in turn.
  static constexpr std::size_t BlockRows = HashedRowRoute::MaxBlock;
  struct BlockRow {
    PartingStep* step;
    BatchStream* stream;
  };
  std::array<BlockRow, BlockRows> m_block{};
  std::uint64_t m_blockFirst = 0;
  std::uint64_t m_blockCount = 0;
  // The entry of row `row`, the block refilled from it when outside.
  [[nodiscard]] const BlockRow& hashedRow(std::uint64_t row) noexcept;
  void fillBlock(std::uint64_t row) noexcept;
};

}  // namespace VELQOR
