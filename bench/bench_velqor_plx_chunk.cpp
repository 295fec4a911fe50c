// Placing a received table chunk into the chunk area (the chunk part's bounds
// checks and both decoders) against a plain memcpy of the decompressed chunk,
// the floor of any placement; and building a chunk part for the writer (both
// compressors) against the same memcpy. The chunk: 2000 rows of 64 bytes
// (integers, blank-padded UCS-2 text, zero gaps) and their strings.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Tables/PlxChunk.hpp"

namespace {

constexpr std::uint64_t Rows = 2000;
constexpr std::uint64_t RowSize = 64;
// Room for the whole chunk: 128000 bytes of rows and 60000 bytes of strings behind the header,
// well below 1048576.
constexpr std::uint64_t AreaSize = 1 << 20;

// Holds the same chunk in two forms: laid out in an area, as input for serializing and copying,
// and serialized as a part, as input for placing.
struct Chunk {
  std::vector<unsigned char> area = std::vector<unsigned char>(AreaSize, 0);
  std::vector<unsigned char> part;
  std::uint64_t size = 0;

  Chunk() {
    PlxChunkHeader_v0_0 header{};
    header.ROWCNT = Rows;
    header.BOX_COMPL = header.STR_COMPL = 1;
    header.TAB_OFF = sizeof header;
    header.TAB_LEN = Rows * RowSize;
    // The sections lie back to back: header, rows, strings. The string length is known only after
    // the loop has written them.
    header.STR_OFF = header.TAB_OFF + header.TAB_LEN;
    std::uint64_t s = 88172645463325252ULL;
    std::uint64_t strings = 0;
    for (std::uint64_t r = 0; r < Rows; ++r) {
      // Row 3, for example, starts 192 bytes into the table. Bytes 32 to 63 of a row are not
      // written and stay zero from the area's construction.
      unsigned char* row = area.data() + header.TAB_OFF + r * RowSize;
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      std::memcpy(row, &s, 8);
      // 12 UCS-2 characters: a few letters, then blanks.
      for (int c = 0; c < 12; ++c) row[8 + 2 * c] = c < 4 ? 'A' + (s >> (c * 5)) % 26 : ' ';
      // The literal has 15 characters and a terminator, 32 bytes; taking 2 off leaves the
      // terminator out, so each row adds 30 bytes.
      const char16_t text[] = u"name of the row";
      std::memcpy(area.data() + header.STR_OFF + strings, text, sizeof text - 2);
      strings += sizeof text - 2;
    }
    header.STR_LEN = strings;
    // Has to come before serialize, which is handed only the area and so must find the header in
    // it.
    std::memcpy(area.data(), &header, sizeof header);
    size = header.STR_OFF + header.STR_LEN;
    // Sized to the upper bound first so that the output fits, then cut to the length serialize
    // returns.
    part.resize(VELQOR::PlxChunk::serializedSizeBound(header, AreaSize));
    part.resize(VELQOR::PlxChunk::serialize(area.data(), AreaSize, VELQOR::PlxChunk::Offsets::AsInArea, part.data(),
                                            part.size()));
  }
};

const Chunk& chunk() {
  static const Chunk c;
  return c;
}

void PlaceChunk(benchmark::State& state) {
  const Chunk& c = chunk();
  // A separate target, so the shared chunk stays unchanged for the other benchmarks.
  std::vector<unsigned char> area(AreaSize);
  for (auto _ : state) {
    std::uint64_t size = 0;
    VELQOR::PlxChunkFailure failure;
    if (!VELQOR::PlxChunk::place(c.part.data(), c.part.size(), area.data(), AreaSize, size, failure)) {
      state.SkipWithError("chunk refused");
    }
    benchmark::DoNotOptimize(area.data());
  }
  // Counts the decompressed bytes, as the other two benchmarks do, so the three rates can be
  // compared.
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.size));
  // The rate is rows per second and the inversion makes it seconds per row: 2000 rows in 20
  // microseconds give 0.00000001, that is 10 ns.
  state.counters["ns/row"] =
      benchmark::Counter(double(state.iterations() * Rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PlaceChunk);

void SerializeChunk(benchmark::State& state) {
  const Chunk& c = chunk();
  // Shrinking a vector keeps its capacity, so this is at least the bound computed for the chunk.
  std::vector<unsigned char> part(c.part.capacity() + AreaSize);
  for (auto _ : state) {
    // Packed offsets here, while the part that PlaceChunk reads was built with the offsets as in
    // the area.
    benchmark::DoNotOptimize(VELQOR::PlxChunk::serialize(c.area.data(), AreaSize, VELQOR::PlxChunk::Offsets::Packed,
                                                         part.data(), part.size()));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.size));
  state.counters["ns/row"] =
      benchmark::Counter(double(state.iterations() * Rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(SerializeChunk);

void CopyChunkReference(benchmark::State& state) {
  const Chunk& c = chunk();
  std::vector<unsigned char> area(AreaSize);
  for (auto _ : state) {
    // Copies the used bytes only, not the whole area of 1 MiB.
    std::memcpy(area.data(), c.area.data(), c.size);
    benchmark::DoNotOptimize(area.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.size));
  state.counters["ns/row"] =
      benchmark::Counter(double(state.iterations() * Rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CopyChunkReference);

}  // namespace

BENCHMARK_MAIN();
