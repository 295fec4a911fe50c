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
// each; returns the packet's used bytes. The argument's bytes are not known at
// compile time, as in a real request.
unsigned buildRequest(std::vector<unsigned char>& buffer, int parts, const unsigned char* argument) {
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

std::vector<unsigned char> argumentBytes() {
  std::vector<unsigned char> argument(ArgumentBytes);
  for (unsigned i = 0; i < ArgumentBytes; ++i) {
    argument[i] = static_cast<unsigned char>(i * 7 + 1);
  }
  return argument;
}

void BuildRequest(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  auto buffer = requestBuffer(parts);
  const auto argument = argumentBytes();
  unsigned used = 0;
  for (auto _ : state) {
    used = buildRequest(buffer, parts, argument.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * used);
}

void BuildRequestMemcpy(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  auto source = requestBuffer(parts);
  const unsigned used = buildRequest(source, parts, argumentBytes().data());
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

// Sums one row of a cursor; false at the end of its part.
inline bool sumRow(RowCursor& rows, std::size_t& total) {
  if (rows.nextRow() != PI_OK) {
    return false;
  }
  FieldView field;
  while (rows.nextField(field) == PI_OK) {
    if (!field.null) {
      total += field.data[0] + field.length;
    }
  }
  return true;
}

// Sums the rows of several cursors, a row of each in turn. A field's position
// depends on the length of the field before, so one cursor waits on each of its
// loads; independent cursors let those waits overlap. Each cursor is a separate
// local so that it stays in registers.
template <class... Cursors>
std::size_t sumInterleaved(Cursors... rows) {
  std::size_t total = 0;
  for (bool any = true; any;) {
    any = false;
    ((any |= sumRow(rows, total)), ...);
  }
  return total;
}

// The cursor walk over two or four parts at a time.
template <int Ways>
std::size_t walkReplyInterleaved(unsigned char* bytes, unsigned size) {
  static_assert(Ways == 2 || Ways == 4);
  ReplyPacket packet(reinterpret_cast<RawPacket*>(bytes));
  if (!packet.validate(size)) {
    return 0;
  }
  std::size_t total = 0;
  ReplySegment segment = packet.GetFirstSegment();
  short parts = segment.getNumberOfParts();
  Part part = segment.getFirstPart();
  // A cursor over the next part, or an empty one behind the last.
  auto next = [&] {
    if (parts <= 0 || part.isEmpty()) {
      return RowCursor();
    }
    RowCursor rows(part);
    --parts;
    part = segment.GetNextPart(part);
    return rows;
  };
  while (parts > 0 && !part.isEmpty()) {
    if constexpr (Ways == 2) {
      total += sumInterleaved(next(), next());
    } else {
      total += sumInterleaved(next(), next(), next(), next());
    }
  }
  return total;
}

constexpr int FieldsPerRow = 3;

template <std::size_t (*Walk)(unsigned char*, unsigned)>
void WalkReplyWith(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  auto buffer = makeReply(parts, rows);
  const std::size_t expected = walkReply(buffer.data(), static_cast<unsigned>(buffer.size()));
  if (expected == 0 || Walk(buffer.data(), static_cast<unsigned>(buffer.size())) != expected) {
    state.SkipWithError("the reply did not validate or the walks disagree");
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
void WalkReplyTwoParts(benchmark::State& state) { WalkReplyWith<walkReplyInterleaved<2>>(state); }
void WalkReplyFourParts(benchmark::State& state) { WalkReplyWith<walkReplyInterleaved<4>>(state); }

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
BENCHMARK(WalkReplyTwoParts)->Args({64, 100})->Args({1024, 100});
BENCHMARK(WalkReplyFourParts)->Args({64, 100})->Args({1024, 100});
BENCHMARK(WalkReplyMemcpy)->Args({64, 100})->Args({1024, 100});
