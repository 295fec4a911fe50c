#pragma once
// Public handles of the fast table exchange, made by the prepared statement
// handle after executeItab. A handle answers NOT_OK (or nothing) once its
// statement made a newer reader or writer: the one it was made for is gone.
// Calls hold the logical connection's lock.

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Public/PublicExport.hpp"
#include "Interfaces/VELQOR/Public/VELQOR_WorkloadReplayContext.hpp"

namespace VELQOR {

class ConnectionItem;
class ItabReader;
class ItabWriter;
class VELQOR_PreparedStatement;

class VELQOR_EXPORT VELQOR_ItabReader {
 public:
  VELQOR_ItabReader(VELQOR_PreparedStatement* statement, ItabReader* reader, std::uint64_t generation) noexcept
      : m_statement(statement), m_reader(reader), m_generation(generation) {}
  ~VELQOR_ItabReader();
  VELQOR_ItabReader(const VELQOR_ItabReader&) = delete;
  VELQOR_ItabReader& operator=(const VELQOR_ItabReader&) = delete;

  // One chunk into the chunk area: OK the last, DATA_TRUNC more follow,
  // NO_DATA_FOUND nothing (more).
  VELQOR_Retcode read(unsigned maxFetchSize);
  VELQOR_Retcode close();
  // The workload replay result hashes of the replies so far ("," between them);
  // null, false or nothing once the reader is gone.
  [[nodiscard]] const char* getWorkloadReplayResultHash() const;
  [[nodiscard]] bool hasWorkloadReplayResultHash() const;
  void clearWorkloadReplayResultHash();
  // The server's measurements of the reader's requests; null once the reader is gone.
  VELQOR_WorkloadReplayContext* getWorkloadReplayContext();
  [[nodiscard]] std::int64_t getServerProcessingTime() const;
  [[nodiscard]] std::int64_t getServerCPUTime() const;
  [[nodiscard]] std::int64_t getServerMemoryUsage() const;

 private:
  friend class VELQOR_PreparedStatement;
  // A server statistic while the handle still reaches its object, else 0.
  std::int64_t statistic_(std::int64_t (ConnectionItem::*read)(const char*) const) const;
  VELQOR_PreparedStatement* m_statement;
  ItabReader* m_reader;
  std::uint64_t m_generation;
  VELQOR_WorkloadReplayContext m_workloadReplay;
};

class VELQOR_EXPORT VELQOR_ItabWriter {
 public:
  VELQOR_ItabWriter(VELQOR_PreparedStatement* statement, ItabWriter* writer, std::uint64_t generation) noexcept
      : m_statement(statement), m_writer(writer), m_generation(generation) {}
  ~VELQOR_ItabWriter();
  VELQOR_ItabWriter(const VELQOR_ItabWriter&) = delete;
  VELQOR_ItabWriter& operator=(const VELQOR_ItabWriter&) = delete;

  // Sends the chunk now in the chunk area.
  VELQOR_Retcode write();
  void close();
  [[nodiscard]] std::int64_t getServerProcessingTime() const;
  [[nodiscard]] std::int64_t getServerCPUTime() const;
  [[nodiscard]] std::int64_t getServerMemoryUsage() const;

 private:
  friend class VELQOR_PreparedStatement;
  // A server statistic while the handle still reaches its object, else 0.
  std::int64_t statistic_(std::int64_t (ConnectionItem::*read)(const char*) const) const;
  VELQOR_PreparedStatement* m_statement;
  ItabWriter* m_writer;
  std::uint64_t m_generation;
};

}  // namespace VELQOR
