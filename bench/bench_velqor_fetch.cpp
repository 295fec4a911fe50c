// The fetch path's CPU cost per row: rows of (INT, NVARCHAR(20),
// DECIMAL(15,2), TIMESTAMP) held in a result part copy, walked by the
// result data iterator and filled into bound columns row set by row set,
// next to a hand-written decoder over the same bytes in the same run. Items
// are rows. Only the character column is bound (the numeric and date
// converters are measured in bench_velqor_numeric); the other columns are
// stepped over as every fill steps over them.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/impl/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/impl/Conversion/Translator.hpp"
#include "Interfaces/VELQOR/impl/HeapResultSetPart.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "mio/base/impl/allocator.hpp"

using namespace VELQOR;
using Communication::Protocol::DataTypeCodeEnum;

namespace {

constexpr int Rows = 1000;
constexpr int RowSet = 100;
constexpr int NameBytes = 20;

const DataTypeCodeEnum Codes[] = {DataTypeCodeEnum(3), DataTypeCodeEnum(11), DataTypeCodeEnum(5), DataTypeCodeEnum(16)};

// One RESULTSET part (header and data) with every 10th INT NULL and names of 5..20 characters.
std::vector<unsigned char> makePart() {
  std::vector<unsigned char> data;
  for (int r = 0; r < Rows; ++r) {
    if (r % 10 == 0) {
      data.push_back(0);
    } else {
      data.push_back(1);
      const std::int32_t v = r * 7;
      const auto* b = reinterpret_cast<const unsigned char*>(&v);
      data.insert(data.end(), b, b + 4);
    }
    const int n = 5 + r % (NameBytes - 4);
    data.push_back(static_cast<unsigned char>(n));
    for (int i = 0; i < n; ++i) {
      data.push_back(static_cast<unsigned char>('a' + (r + i) % 26));
    }
    data.insert(data.end(), 16, static_cast<unsigned char>(r));  // DECIMAL
    data.insert(data.end(), 8, static_cast<unsigned char>(r));   // TIMESTAMP
  }
  std::vector<unsigned char> part(Communication::Protocol::PartHeader::Size + data.size(), 0);
  Communication::Protocol::Part view(reinterpret_cast<Communication::Protocol::RawPart*>(part.data()));
  view.Init(Communication::Protocol::PartKindEnum::ResultSet, 0, unsigned(part.size()));
  std::memcpy(part.data() + Communication::Protocol::PartHeader::Size, data.data(), data.size());
  view.setLength(int(data.size()));
  view.setArgumentCount(Rows);
  return part;
}

class Item : public ErrorContext, public Conversion::TranslatorHost {
 public:
  Tracer* getErrorTracer() const override { return nullptr; }
  mion::allocator& getErrorAllocator() const override { return mion::allocator::global_allocator(); }
  mion::allocator& getTranslatorAllocator() noexcept override { return mion::allocator::global_allocator(); }
  Conversion::TranslatorSettings getTranslatorSettings() const noexcept override { return {}; }
  void addClientError(ErrorCode, std::int32_t, const char*, const char*) noexcept override {}
};

struct Bound {
  char names[RowSet][NameBytes + 1];
  std::int64_t lengths[RowSet];
};

void BM_FillBoundColumns(benchmark::State& state) {
  std::vector<unsigned char> raw = makePart();
  Item item;
  HeapResultSetPart part;
  part.set(1, Communication::Protocol::ResultSetPart(reinterpret_cast<Communication::Protocol::RawPart*>(raw.data())),
           HeapResultSetPart::FormatVersion(8), mion::allocator::global_allocator(), Codes, Codes + 4);
  std::vector<Conversion::Translator*> translators;
  for (unsigned i = 0; i < 4; ++i) {
    Conversion::ResultSetMetaDataView view;
    view.descriptor.typeCode = static_cast<unsigned char>(Codes[i]);
    view.descriptor.length = 20;
    view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
        view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
    translators.push_back(Conversion::Translator::create(i + 1, view, item));
  }
  Error error(mion::allocator::global_allocator());
  ColumnBindings bindings(mion::allocator::global_allocator());
  (void)bindings.setRowSetSizeInternal(RowSet, error, nullptr);
  static Bound bound;
  (void)bindings.bindColumn(2, VELQOR_HOSTTYPE_ASCII, bound.names, bound.lengths, nullptr, NameBytes + 1, true, error,
                            nullptr);
  ResultConversionSettings settings;
  settings.dataFormatVersion = 8;
  BoundColumnFill fill(bindings, settings, error, item, item);
  BoundColumnFill::Source source;
  source.translators = translators.data();
  source.columnCount = 4;
  for (auto _ : state) {
    for (int first = 0; first < Rows; first += RowSet) {
      source.chunkCurrentIndex = first;
      std::uint32_t filled = 0;
      if (fill.fillRowsWithData(part, source, 1, RowSet, filled) != VELQOR_OK) {
        state.SkipWithError("fill failed");
        return;
      }
    }
    benchmark::DoNotOptimize(bound.names[RowSet - 1][0]);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
  for (auto* t : translators) {
    Conversion::Translator::release(t, item.getTranslatorAllocator());
  }
}
BENCHMARK(BM_FillBoundColumns);

// The floor: the same rows decoded by hand into the same buffers.
void BM_HandDecoder(benchmark::State& state) {
  const std::vector<unsigned char> raw = makePart();
  static Bound bound;
  for (auto _ : state) {
    const unsigned char* p = raw.data() + Communication::Protocol::PartHeader::Size;
    const unsigned char* const end = raw.data() + raw.size();
    for (int r = 0; r < Rows; ++r) {
      const int k = r % RowSet;
      p += *p == 0 ? 1 : 5;
      const unsigned n = *p++;
      if (p + n + 24 > end) {
        state.SkipWithError("short data");
        return;
      }
      const unsigned copied = n < NameBytes ? n : NameBytes;
      std::memcpy(bound.names[k], p, copied);
      bound.names[k][copied] = 0;
      bound.lengths[k] = n;
      p += n + 16 + 8;
    }
    benchmark::DoNotOptimize(bound.names[RowSet - 1][0]);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_HandDecoder);

// The walk alone: every row reached through the iterator, every value stepped.
void BM_IteratorWalk(benchmark::State& state) {
  std::vector<unsigned char> raw = makePart();
  HeapResultSetPart part;
  part.set(1, Communication::Protocol::ResultSetPart(reinterpret_cast<Communication::Protocol::RawPart*>(raw.data())),
           HeapResultSetPart::FormatVersion(8), mion::allocator::global_allocator(), Codes, Codes + 4);
  for (auto _ : state) {
    bool protocolError = false;
    ResultDataIterator& it = part.iterator();
    if (!it.setRow(0, protocolError)) {
      state.SkipWithError("walk failed");
      return;
    }
    std::int64_t sum = 0;
    for (int r = 1; r < Rows; ++r) {
      if (!it.nextRow(protocolError)) {
        state.SkipWithError("walk failed");
        return;
      }
      sum += it.getRowOffset();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}
BENCHMARK(BM_IteratorWalk);

}  // namespace

BENCHMARK_MAIN();
