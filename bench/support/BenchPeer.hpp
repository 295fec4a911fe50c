// A small database peer for benchmarks, on loopback in the benchmark's own
// process, so that a fetch benchmark measures the client and not a server.
// It logs a client on (SCRAMSHA256 or SCRAMPBKDF2SHA256 against one
// configured user and password, server proof included), answers every
// EXECUTEDIRECT of a SELECT with the rows of BenchRows and every FETCHNEXT
// with the next chunk of them; every PREPARE as an INSERT of one such row and
// every EXECUTE with a count of 1 per parameter row; the chunks of a table
// written through EXECUTE ITAB and INSERT NEXT ITAB go to BenchPeerItab.hpp's
// sink, a completing one answered like an EXECUTE; other statements, COMMIT, ROLLBACK,
// CLOSERESULTSET, DROPSTATEMENTID, PING and DISCONNECT get their plain
// replies. With several volumes (one port each, in one topology) it also
// serves an INSERT of integer parameters on a table hash-partitioned by the
// first one: PREPARE answers the partition parts, EXECUTE counts the rows
// per volume, XA START and XA JOIN let the sessions share a transaction. A table
// BENCHLOB of one BLOB column is served by BenchPeerLob (INSERT with WRITELOB,
// SELECT with READLOB). A table BENCHTEXT takes one NVARCHAR parameter, whose
// rows must each carry one whole STRING value. A table BENCHWIDE of 20 columns
// answers a prepared point query by its ID (BenchPeerWide.hpp), hash-partitioned by it
// over the volumes like the INSERT. The metadata, statement context and row bytes
// are encoded once at start; a reply is only its headers in front of a slice of the row bytes. Its packet writer is its
// own, written from the packet layout, and shares nothing with the library's protocol code.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchRows.hpp"

namespace qesa::bench {

class BenchPeer {
 public:
  struct Options {
    std::string user = "BENCHUSER";
    std::string password = "Bench1234";
    std::int64_t rows = 1000000;
    // Rows per reply when a request names no fetch size.
    std::int32_t defaultFetchSize = 32;
    // A reply's row bytes stay below this (the client's packet is 1 MiB).
    std::uint32_t maxChunkBytes = 900 * 1024;
    // Volumes, one listening port each (volume 1 on port()).
    int volumes = 1;
    // Grant large bulk operations (else a batch request holds at most 32,767 rows).
    bool largeBulk = true;
  };

  // Listens on 127.0.0.1 on a free port; throws std::runtime_error when it cannot.
  explicit BenchPeer(Options options);
  // One peer with the default options for the whole process, started on first use.
  static BenchPeer& shared();
  BenchPeer(const BenchPeer&) = delete;
  BenchPeer& operator=(const BenchPeer&) = delete;
  // Closes every session and joins the threads.
  ~BenchPeer();

  [[nodiscard]] int port() const noexcept { return m_port; }
  // The port of volume v (1-based).
  [[nodiscard]] int port(int volume) const noexcept { return volume <= 1 ? m_port : m_extraPorts[volume - 2]; }
  // Parameter rows EXECUTE requests brought to volume v so far.
  [[nodiscard]] std::uint64_t rowsOnVolume(int volume) const noexcept {
    return m_volumeRows[std::size_t(volume - 1)].load(std::memory_order_relaxed);
  }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
  [[nodiscard]] const Options& options() const noexcept { return m_options; }
  // The row bytes every result is served from.
  [[nodiscard]] const EncodedRows& rows() const noexcept { return m_rows; }
  // Requests answered so far, over all sessions.
  [[nodiscard]] std::uint64_t requests() const noexcept { return m_requests.load(std::memory_order_relaxed); }

  struct Session;  // one accepted client

 private:
  void acceptLoop(int listener, int volume);

  Options m_options;
  EncodedRows m_rows;
  std::vector<unsigned char> m_metadataPart;      // RESULTSETMETADATA, encoded once
  std::vector<unsigned char> m_contextPart;       // STATEMENTCONTEXT, encoded once
  std::vector<unsigned char> m_wideMetadataPart;  // the point query's RESULTSETMETADATA
  int m_listener = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<std::uint64_t> m_requests{0};
  std::atomic<std::uint64_t> m_nextSessionId{1};
  std::mutex m_mutex;
  std::vector<std::unique_ptr<Session>> m_sessions;
  std::thread m_acceptThread;
  std::vector<int> m_extraListeners;  // volumes 2 and up
  std::vector<int> m_extraPorts;
  std::vector<std::thread> m_extraAcceptThreads;
  std::unique_ptr<std::atomic<std::uint64_t>[]> m_volumeRows;

  friend struct Session;
};

}  // namespace qesa::bench
