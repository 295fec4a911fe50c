// The point query of the bench peer: a table BENCHWIDE of 20 columns looked
// up by one INTEGER parameter, its ID. A PREPARE of a text naming BENCHWIDE
// answers the parameter and the 20 columns; every EXECUTE of it answers one
// row, made from the ID, in a result already closed, and describes nothing
// anew. The even columns are INTEGER, the odd ones NVARCHAR(20); the values
// are made by the functions below so that a benchmark can check them.
#pragma once

#include <cstdint>
#include <vector>

namespace qesa::bench {

struct BenchPeerWide {
  static constexpr int Columns = 20;
  static constexpr int TextLength = 8;  // of every NVARCHAR value
  // Statement ids of the table: "WIDE" in the high bytes.
  static constexpr std::uint64_t StatementTag = 0x5749444500000000ULL;

  static bool isText(int column) noexcept { return column % 2 == 1; }
  static std::int32_t intValue(std::int32_t id, int column) noexcept { return id * Columns + column; }
  static char textChar(std::int32_t id, int column, int i) noexcept {
    return char('a' + (std::uint32_t(id) + std::uint32_t(column) + std::uint32_t(i)) % 26);
  }

  static bool namesTable(const unsigned char* command, std::uint32_t length);
  // The data of the PARAMETERMETADATA part (one INTEGER) and of the RESULTSETMETADATA part.
  static std::vector<unsigned char> parameterMetadata();
  static std::vector<unsigned char> resultMetadata();
  // The ID in a parameter row of one INTEGER; false when the row is not one.
  static bool parameterId(const unsigned char* row, std::uint32_t length, std::int32_t& id);
  // The row of id, as a RESULTSET part carries it.
  static void encodeRow(std::int32_t id, std::vector<unsigned char>& out);
};

}  // namespace qesa::bench
