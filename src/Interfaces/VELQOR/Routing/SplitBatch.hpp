// The split batch: the rows of a prepared INSERT's parameter array go out as
// one batch stream per session of the statement's table locations, each row
// to the stream of the volume that owns it (hash and range partitioning) or
// in runs round the streams (round robin). Every request is answered before
// the next one is sent. At the end the statement holds one status per row in
// the application's row order and one error entry per row that failed or was
// never executed; no row is reported executed that was not.
//
// Stale metadata (error 716) on a request re-prepares the statement and
// restarts only the rows that no volume has executed, at most three times.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/VELQOR/Routing/PartitionTree.hpp"
#include "mio/base/impl/map.hpp"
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

  [[nodiscard]] PreparedStatement& statement() const noexcept { return m_statement; }
  [[nodiscard]] std::int32_t routingMode() const noexcept { return m_routingMode; }
  [[nodiscard]] std::size_t streamCount() const noexcept { return m_streams.size(); }

  // What became of one row (0-based).
  enum class RowState : std::uint8_t { Pending, InRequest, Done };
  void rowExecuted(std::uint64_t row, std::int32_t status);
  void rowFailed(std::uint64_t row, const Error& error, std::size_t entry = 0);
  void rowBackToPending(std::uint64_t row) noexcept { m_state[row] = RowState::Pending; }

 private:
  bool initializeBatchStreams();
  void createPartitionBatchStreams();
  void createSingleHostBatchStream();
  void addStream(int connectionId);
  void releaseStreams() noexcept;
  [[nodiscard]] BatchStream* getStreamForRow(std::uint64_t row);
  [[nodiscard]] bool reprepare(int connectionId);
  VELQOR_Retcode finalize();

  PreparedStatement& m_statement;
  mion::allocator& m_allocator;
  std::uint64_t m_batchSize;
  std::uint64_t m_chunkLength;
  mion::vector<BatchStream*> m_streams;
  mion::map<SiteTypeVolumeID, BatchStream*> m_streamsByVolume;
  std::int32_t m_routingMode = SingleStream;
  std::uint32_t m_rowsInRun = 0;
  std::uint32_t m_averageChunkLength = 1;
  std::uint32_t m_chunkSamples = 0;
  std::uint32_t m_nextStreamIndex = 0;
  mion::vector<RowState> m_state;
  mion::vector<std::int32_t> m_status;  // the public form
  mion::map<std::uint64_t, ErrorDetails> m_rowErrors;
  RoutingText m_valueText;
};

}  // namespace VELQOR
