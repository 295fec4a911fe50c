// Building a request of N parts and walking a reply of many parts and rows,
// each next to a memcpy of the same bytes in the same run.

#include "api/Communication/Protocol/ReplyPacket.hpp"
#include "api/Communication/Protocol/RequestPacket.hpp"
#include "api/Communication/Protocol/RowCursor.hpp"
#include "api/Communication/Protocol/VarDataPart.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Communication::Protocol;

namespace {

constexpr unsigned ArgumentBytes = 64;

// Builds one EXECUTE segment of `parts` PARAMETERS parts, four 64-byte arguments
// each; returns the packet's used bytes.
unsigned buildRequest(std::vector<unsigned char>& buffer, int parts) {
  static const unsigned char argument[ArgumentBytes] = {1, 2, 3};
  RequestPacket packet(reinterpret_cast<RawPacket*>(buffer.data()));
  packet.reset(static_cast<unsigned>(buffer.size()));
  RequestSegment segment = packet.addSegment(MessageTypeEnum::Execute);
  for (int i = 0; i < parts; ++i) {
    Part part = segment.AddPart(PartKindEnum::Parameters, 4 * ArgumentBytes);
    for (int a = 0; a < 4; ++a) {
      if (part.AddArgument(argument, ArgumentBytes) != PI_OK) {
        return 0;
      }
    }
    segment.ClosePart(part);
  }
  return PacketHeader::Size + packet.getVarpartLength();
}

std::vector<unsigned char> requestBuffer(int parts) {
  return std::vector<unsigned char>(64 + std::size_t(parts) * (16 + 4 * ArgumentBytes));
}

void BuildRequest(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  auto buffer = requestBuffer(parts);
  unsigned used = 0;
  for (auto _ : state) {
    used = buildRequest(buffer, parts);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * used);
}

void BuildRequestMemcpy(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  auto source = requestBuffer(parts);
  const unsigned used = buildRequest(source, parts);
  std::vector<unsigned char> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), used);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * used);
}

// A reply of `parts` RESULTSET parts, each holding `rows` rows of three fields
// (8 bytes, 20 bytes, NULL).
std::vector<unsigned char> makeReply(int parts, int rows) {
  std::vector<unsigned char> rowsData;
  for (int r = 0; r < rows; ++r) {
    rowsData.insert(rowsData.end(), {0x00, 0x03, 8});
    rowsData.insert(rowsData.end(), 8, 'a');
    rowsData.push_back(20);
    rowsData.insert(rowsData.end(), 20, 'b');
    rowsData.push_back(254);
  }
  const std::size_t padded = (rowsData.size() + 7) & ~std::size_t(7);
  std::vector<unsigned char> buffer(32 + 24 + std::size_t(parts) * (16 + padded));
  ReplyPacket packet(reinterpret_cast<RawPacket*>(buffer.data()), static_cast<unsigned>(buffer.size()));
  ReplySegment segment = packet.AddSegment(false);
  for (int p = 0; p < parts; ++p) {
    Part part = segment.addResultSetPart();
    if (part.AddData(rowsData.data(), static_cast<unsigned>(rowsData.size())) != PI_OK) {
      return {};
    }
    part.setArgumentCount(rows);
    segment.ClosePart(part);
  }
  return buffer;
}

// Sums the first byte and length of every non-NULL field, so that no field read
// can be optimised away. The cursor form is the fast path the fetch builds on.
std::size_t walkReply(unsigned char* bytes, unsigned size) {
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes));
  if (!packet.validate(size)) {
    return 0;
  }
  std::size_t total = 0;
  ReplySegment segment = packet.GetFirstSegment();
  const short parts = segment.getNumberOfParts();
  Part part = segment.getFirstPart();
  for (short p = 0; p < parts && !part.isEmpty(); ++p) {
    RowCursor rows(part);
    while (rows.nextRow() == PI_OK) {
      FieldView field;
      while (rows.nextField(field) == PI_OK) {
        if (!field.null) {
          total += field.data[0] + field.length;
        }
      }
    }
    part = segment.GetNextPart(part);
  }
  return total;
}

// The same walk through the part's typed view.
std::size_t walkReplyVarDataPart(unsigned char* bytes, unsigned size) {
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes));
  if (!packet.validate(size)) {
    return 0;
  }
  std::size_t total = 0;
  ReplySegment segment = packet.GetFirstSegment();
  const short parts = segment.getNumberOfParts();
  Part part = segment.getFirstPart();
  for (short p = 0; p < parts && !part.isEmpty(); ++p) {
    VarDataPart rows(part);
    while (rows.nextRow() == PI_OK) {
      char* field;
      unsigned length;
      while (rows.nextField(field, length) == PI_OK) {
        if (field) {
          total += static_cast<unsigned char>(field[0]) + length;
        }
      }
    }
    part = segment.GetNextPart(part);
  }
  return total;
}

constexpr int FieldsPerRow = 3;

template <std::size_t (*Walk)(unsigned char*, unsigned)>
void WalkReplyWith(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  auto buffer = makeReply(parts, rows);
  if (Walk(buffer.data(), static_cast<unsigned>(buffer.size())) == 0) {
    state.SkipWithError("the reply did not validate");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Walk(buffer.data(), static_cast<unsigned>(buffer.size())));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
  // Time per field: the inverted rate of fields walked.
  state.counters["ns_per_field"] = benchmark::Counter(double(state.iterations()) * parts * rows * FieldsPerRow * 1e-9,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void WalkReply(benchmark::State& state) { WalkReplyWith<walkReply>(state); }
void WalkReplyVarDataPart(benchmark::State& state) { WalkReplyWith<walkReplyVarDataPart>(state); }

void WalkReplyMemcpy(benchmark::State& state) {
  auto buffer = makeReply(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<unsigned char> target(buffer.size());
  for (auto _ : state) {
    std::memcpy(target.data(), buffer.data(), buffer.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(buffer.size()));
}

}  // namespace

BENCHMARK(BuildRequest)->Arg(16)->Arg(1024)->Arg(16384);
BENCHMARK(BuildRequestMemcpy)->Arg(16)->Arg(1024)->Arg(16384);
BENCHMARK(WalkReply)->Args({64, 100})->Args({1024, 100});
BENCHMARK(WalkReplyVarDataPart)->Args({64, 100})->Args({1024, 100});
BENCHMARK(WalkReplyMemcpy)->Args({64, 100})->Args({1024, 100});
