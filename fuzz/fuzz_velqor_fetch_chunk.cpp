// A RESULTSET part of a fetch reply as a chunk takes it: rows counted from
// either end, positioning and moves inside the chunk, and every column of the
// row it stands on. Input layout:
//   byte 0      chunk type (First, Absolute, AbsoluteFromEnd, Next) and data format version
//   byte 1      column count n (low 3 bits, at least 1)
//   n bytes     wire type code of each column
//   bytes       requested start (2, signed), maximum rows (1), rows in the result set (2, signed)
//   the rest    the reply segment, laid out as fuzz_velqor_frame.hpp says
// A value past the data end must come back as a protocol error, never a read.

#include "Interfaces/VELQOR/ResultSet/FetchChunk.hpp"
#include "api/Communication/Protocol/ResultParts.hpp"
#include "fuzz_velqor_frame.hpp"

using namespace VELQOR;
namespace P = Communication::Protocol;

namespace {
volatile unsigned g_sink;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  static const FetchChunk::Type types[] = {FetchChunk::First, FetchChunk::Absolute, FetchChunk::AbsoluteFromEnd,
                                           FetchChunk::Next};
  const FetchChunk::Type type = types[data[0] & 3];
  const std::size_t columns = (data[1] & 7) ? (data[1] & 7) : 1;
  if (size < 2 + columns + 5) return 0;
  P::DataTypeCodeEnum codes[8];
  for (std::size_t i = 0; i < columns; ++i) codes[i] = P::DataTypeCodeEnum(data[2 + i]);
  const unsigned char* settings = data + 2 + columns;
  const std::int64_t start = static_cast<short>(settings[0] | settings[1] << 8);
  const std::int64_t maxRows = settings[2];
  const std::int64_t rowsInResultSet = static_cast<short>(settings[3] | settings[4] << 8);
  const fuzz_velqor::Frame frame(settings + 5, size - (2 + columns + 5));
  const P::ResultSetPart part(frame.segment().FindPart(P::PartKind(P::PartKindEnum::ResultSet)));
  const ResultColumns described{codes, codes + columns, false, P::DataFormatVersionEnum((data[0] >> 2) & 15)};
  std::uint64_t rows = 0, bytes = 0;
  FetchChunk chunk(RuntimeItem(nullptr, nullptr, &mion::allocator::global_allocator()), type, start, part, 1, maxRows,
                   rowsInResultSet, nullptr, &rows, &bytes, &described, FetchChunk::ForwardOnly);
  if (!chunk.hasData()) return 0;
  auto readRow = [&] {
    for (std::size_t c = 1; c <= columns; ++c) {
      bool protocolError = false;
      if (const unsigned char* value = chunk.getData().getColumnData(int(c), protocolError)) {
        g_sink = g_sink + value[0];
      }
      if (protocolError) return false;
    }
    return true;
  };
  bool protocolError = false;
  for (std::int64_t row = chunk.getStartRow() - 1; row <= chunk.getEndRow() + 1 && row - chunk.getStartRow() < 4096;
       ++row) {
    if (chunk.setRow(row, protocolError) && !protocolError && !readRow()) break;
    if (protocolError) break;
  }
  protocolError = false;
  if (chunk.setRow(chunk.getStartRow(), protocolError) && !protocolError) {
    for (int i = 0; i < 4096 && chunk.move(1, protocolError) && !protocolError; ++i) {
      if (!readRow()) break;
    }
  }
  return 0;
}
