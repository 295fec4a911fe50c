// The fill's CPU cost per row: rows of (INT, NVARCHAR(20), DECIMAL(15,2),
// TIMESTAMP) held in a result part copy, walked by the result data iterator
// and converted into four bound columns (INT4, UTF-8 text, ASCII text with
// two decimals, timestamp record) row set by row set, next to a hand-written
// decoder that does the same conversions over the same bytes into the same
// buffers (the floor), and the iterator's walk alone. A second fill binds
// TIMESTAMP as ASCII text. Items are rows. The
// rows are the bench peer's, as it serves them (data format version 8).

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BenchFloor.hpp"
#include "BenchRows.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "mio/base/impl/allocator.hpp"

using namespace VELQOR;
using Communication::Protocol::DataTypeCodeEnum;
using qesa::bench::BenchRow;
using qesa::bench::BoundRowSet;
using qesa::bench::FloorDecoder;

namespace {

constexpr int Rows = 1000;
constexpr int RowSet = BoundRowSet::Size;
constexpr int NameBytes = BoundRowSet::NameBytes;
constexpr int AmountBytes = BoundRowSet::AmountBytes;
constexpr int CreatedTextBytes = 32;

const DataTypeCodeEnum Codes[] = {DataTypeCodeEnum(BenchRow::IntCode), DataTypeCodeEnum(BenchRow::NVarCharCode),
                                  DataTypeCodeEnum(BenchRow::DecimalCode), DataTypeCodeEnum(BenchRow::LongdateCode)};

// One RESULTSET part (header and data) of the peer's first rows.
std::vector<unsigned char> makePart() {
  const qesa::bench::EncodedRows rows(Rows);
  const std::uint64_t n = rows.bytes(0, Rows);
  std::vector<unsigned char> part(Communication::Protocol::PartHeader::Size + n, 0);
  Communication::Protocol::Part view(reinterpret_cast<Communication::Protocol::RawPart*>(part.data()));
  view.Init(Communication::Protocol::PartKindEnum::ResultSet, 0, unsigned(part.size()));
  std::memcpy(part.data() + Communication::Protocol::PartHeader::Size, rows.row(0), n);
  view.setLength(int(n));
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

// The fill's set-up: the part, the column translators, the bindings.
class Fill {
 public:
  // With timestampText, TIMESTAMP goes into createdText as ASCII text (the
  // call interface's host type) in place of the record.
  explicit Fill(bool timestampText = false)
      : m_raw(makePart()),
        m_error(mion::allocator::global_allocator()),
        m_bindings(mion::allocator::global_allocator()) {
    m_part.set(
        1, Communication::Protocol::ResultSetPart(reinterpret_cast<Communication::Protocol::RawPart*>(m_raw.data())),
        HeapResultSetPart::FormatVersion(8), mion::allocator::global_allocator(), Codes, Codes + 4);
    const struct {
      std::int32_t length, fraction;
    } shapes[] = {{10, 0}, {BenchRow::NameLength, 0}, {BenchRow::DecimalPrecision, BenchRow::DecimalScale}, {27, 7}};
    for (unsigned i = 0; i < 4; ++i) {
      Conversion::ResultSetMetaDataView view;
      view.descriptor.typeCode = static_cast<unsigned char>(Codes[i]);
      view.descriptor.length = std::int16_t(shapes[i].length);
      view.descriptor.fraction = std::uint16_t(shapes[i].fraction);
      view.descriptor.tableNameOffset = view.descriptor.schemaNameOffset = view.descriptor.columnNameOffset =
          view.descriptor.columnLabelOffset = Communication::Protocol::NoName;
      m_translators.push_back(Conversion::Translator::create(i + 1, view, m_item));
    }
    (void)m_bindings.setRowSetSizeInternal(RowSet, m_error, nullptr);
    (void)m_bindings.bindColumn(1, VELQOR_HOSTTYPE_INT4, bound.ids, bound.idIndicators, nullptr, 4, false, m_error,
                                nullptr);
    (void)m_bindings.bindColumn(2, VELQOR_HOSTTYPE_UTF8, bound.names, bound.nameIndicators, nullptr, NameBytes, true,
                                m_error, nullptr);
    (void)m_bindings.bindColumn(3, VELQOR_HOSTTYPE_ASCII, bound.amounts, bound.amountIndicators, nullptr, AmountBytes,
                                true, m_error, nullptr);
    if (timestampText) {
      (void)m_bindings.bindColumn(4, VELQOR_HOSTTYPE_ASCII, createdText, bound.createdIndicators, nullptr,
                                  CreatedTextBytes, true, m_error, nullptr);
    } else {
      (void)m_bindings.bindColumn(4, VELQOR_HOSTTYPE_TIMESTAMP, bound.created, bound.createdIndicators, nullptr,
                                  sizeof(SQL_TIMESTAMP_STRUCT), false, m_error, nullptr);
    }
    m_settings.dataFormatVersion = 8;
    m_source.translators = m_translators.data();
    m_source.columnCount = 4;
  }
  ~Fill() {
    for (auto* t : m_translators) {
      Conversion::Translator::release(t, m_item.getTranslatorAllocator());
    }
  }

  // Fills the row set from part row `first` on.
  bool fill(int first) {
    BoundColumnFill fill(m_bindings, m_settings, m_error, m_item, m_item, m_prepared);
    m_source.chunkCurrentIndex = first;
    std::uint32_t filled = 0;
    return fill.fillRowsWithData(m_part, m_source, 1, RowSet, filled) == VELQOR_OK && filled == RowSet;
  }
  [[nodiscard]] const char* errorText() const { return m_error.getErrorText(); }

  BoundRowSet bound{};
  char createdText[RowSet][CreatedTextBytes]{};

 private:
  std::vector<unsigned char> m_raw;
  Item m_item;
  Error m_error;
  ColumnBindings m_bindings;
  HeapResultSetPart m_part;
  std::vector<Conversion::Translator*> m_translators;
  ResultConversionSettings m_settings;
  BoundColumnFill::PreparedColumns m_prepared{mion::allocator::global_allocator()};
  BoundColumnFill::Source m_source;
};

void fillBoundColumns(benchmark::State& state, bool timestampText) {
  Fill fill(timestampText);
  // The fill delivers every value of a row set right before anything is timed.
  if (!fill.fill(0)) {
    state.SkipWithError(fill.errorText());
    return;
  }
  for (int k = 0; k < RowSet; ++k) {
    if (timestampText ? !qesa::bench::leadingColumnsMatch(fill.bound, k, k) ||
                            std::strncmp(fill.createdText[k], "2020-01-01 00:0", 15) != 0
                      : !qesa::bench::rowMatches(fill.bound, k, k)) {
      state.SkipWithError("the fill delivered other values");
      return;
    }
  }
  for (auto _ : state) {
    for (int first = 0; first < Rows; first += RowSet) {
      if (!fill.fill(first)) {
        state.SkipWithError("fill failed");
        return;
      }
    }
    benchmark::DoNotOptimize(fill.bound.names[RowSet - 1][0]);
  }
  state.SetItemsProcessed(state.iterations() * Rows);
}

void BM_FillBoundColumns(benchmark::State& state) { fillBoundColumns(state, false); }
BENCHMARK(BM_FillBoundColumns);

// TIMESTAMP as text, as the call interface binds it.
void BM_FillBoundColumnsTimestampText(benchmark::State& state) { fillBoundColumns(state, true); }
BENCHMARK(BM_FillBoundColumnsTimestampText);

// The floor: the same rows decoded by hand into the same buffers.
void BM_HandDecoder(benchmark::State& state) {
  const std::vector<unsigned char> raw = makePart();
  static BoundRowSet bound;
  for (auto _ : state) {
    const unsigned char* p = raw.data() + Communication::Protocol::PartHeader::Size;
    for (int first = 0; first < Rows; first += RowSet) {
      p = FloorDecoder::decode(p, RowSet, bound);
    }
    benchmark::DoNotOptimize(p);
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
