// The bench peer's side of a table written through the table writer: EXECUTE
// ITAB names the table (PLX REQUEST METADATA) and brings the first chunk, INSERT
// NEXT ITAB the following ones (ITAB RESULT CHUNK parts). The sink checks every
// chunk's framing, expands its fill-compressed table segment with a decoder of
// its own and folds the rows into a checksum that the sender can compute over
// the rows it meant to send. It shares no code with the library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qesa::bench {

// Folds bytes (a multiple of 8) into a checksum that depends on their order.
std::uint64_t itabFold(std::uint64_t checksum, const unsigned char* bytes, std::size_t length);

class ItabSink {
 public:
  // What arrived of the table described last, over all sessions.
  struct Received {
    std::uint64_t rows;
    std::uint64_t checksum;
  };

  // The table description of an EXECUTE ITAB; false with error when it is none.
  bool describe(const unsigned char* metadata, std::size_t length, std::string& error);
  // One chunk part. The rows to answer with a count each: those since the
  // last completing chunk when this chunk completes the table, else 0;
  // -1 with error for a malformed chunk.
  std::int64_t take(const unsigned char* chunk, std::size_t length, std::string& error);
  [[nodiscard]] static Received received();

 private:
  std::uint32_t m_rowSize = 0;
  std::int64_t m_pendingRows = 0;
  std::uint64_t m_rows = 0;
  std::uint64_t m_checksum = 0;
  std::vector<unsigned char> m_table;  // the table segment expanded
};

}  // namespace qesa::bench
