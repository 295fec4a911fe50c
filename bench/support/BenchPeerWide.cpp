/*
 * Encodes the parameter, the column descriptions and the rows of a point query as raw part data,
 * and reads the ID back out of a parameter row. Nothing is stored: a row is computed from its ID,
 * and isText decides both the described type and the encoding of a column, so the two agree.
 */
#include "BenchPeerWide.hpp"

#include <algorithm>
#include <string>

#include "BenchBytes.hpp"
#include "BenchRows.hpp"

namespace qesa::bench {

bool BenchPeerWide::namesTable(const unsigned char* command, std::uint32_t length) {
  static const char table[] = "BENCHWIDE";
  return command != nullptr &&
         std::search(command, command + length, table, table + sizeof table - 1) != command + length;
}

std::vector<unsigned char> BenchPeerWide::parameterMetadata() {
  std::vector<unsigned char> out{0x02, BenchRow::IntCode, 1, 0};  // nullable, IN
  put(out, std::uint32_t(0xFFFFFFFFu));                           // no name
  put(out, std::int16_t(10));
  put(out, std::uint16_t(0));
  put(out, std::uint32_t(0));
  return out;
}

// Descriptors (options, type code, fraction, length, a further attribute,
// table, schema, column name and label offsets), then the names block.
std::vector<unsigned char> BenchPeerWide::resultMetadata() {
  std::vector<unsigned char> out;
  std::vector<unsigned char> names;
  // Columns count from 0 but names from 1, so the text columns are C2, C4 and so on.
  for (int c = 0; c < Columns; ++c) {
    const std::string name = "C" + std::to_string(c + 1);
    out.push_back(0x02);
    out.push_back(isText(c) ? BenchRow::NVarCharCode : BenchRow::IntCode);
    put(out, std::uint16_t(0));
    put(out, std::int16_t(isText(c) ? 20 : 10));
    put(out, std::uint16_t(0));
    put(out, std::uint32_t(0xFFFFFFFF));
    put(out, std::uint32_t(0xFFFFFFFF));
    // Offsets count from the start of the names block and are taken before the name is added: C1
    // is at 0, C2 at 3, C10 at 27, C11 at 31.
    put(out, std::uint32_t(names.size()));
    put(out, std::uint32_t(names.size()));
    names.push_back(static_cast<unsigned char>(name.size()));
    names.insert(names.end(), name.begin(), name.end());
  }
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

bool BenchPeerWide::parameterId(const unsigned char* row, std::uint32_t length, std::int32_t& id) {
  // One type code byte and a 4-byte value; on any other row id is left untouched.
  if (row == nullptr || length != 5 || row[0] != BenchRow::IntCode) return false;
  id = getAt<std::int32_t>(row + 1);
  return true;
}

// INTEGER: the marker 1 and 4 bytes; NVARCHAR: a length byte and the text.
void BenchPeerWide::encodeRow(std::int32_t id, std::vector<unsigned char>& out) {
  // Appends 140 bytes, ten integers of 5 and ten texts of 9. For ID 3 the row starts with 60, then
  // "efghijkl", then 62.
  for (int c = 0; c < Columns; ++c) {
    if (isText(c)) {
      out.push_back(TextLength);
      for (int i = 0; i < TextLength; ++i) out.push_back(static_cast<unsigned char>(textChar(id, c, i)));
    } else {
      out.push_back(1);
      put(out, intValue(id, c));
    }
  }
}

}  // namespace qesa::bench
