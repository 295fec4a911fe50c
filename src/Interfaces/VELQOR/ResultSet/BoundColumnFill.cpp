/*
 * Converts rows of a result part into the application's bound buffers, with a length indicator per
 * value and a status per row. fillRowsWithData checks the request, has prepareColumns work out
 * what each column needs, and picks a loop: fillWalkedRows for plain columns that match the part's
 * columns in order, fillRows for the rest and for traced fills. The prepared columns, size rules
 * and row error are shared state in m_prepared, so one fill must end before the next begins on the
 * same object. A row whose conversion fails ends the fill once its other columns are done.
 */
#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

// Severity order for merging codes. A code not listed ranks below OK, so it never replaces a
// listed one, while a listed one replaces it.
int rank(VELQOR_Retcode code) noexcept {
  switch (code) {
    case VELQOR_OK:
      return 0;
    case VELQOR_SUCCESS_WITH_INFO:
      return 1;
    case VELQOR_DATA_TRUNC:
      return 2;
    case VELQOR_OVERFLOW:
      return 3;
    case VELQOR_NOT_OK:
      return 4;
    default:
      return -1;
  }
}

// findValueBuffers accepts a null data address for a column of this type, and only in row 0.
constexpr int TableTypeCode = 45;

// The size of the value at p (before end) by the column's own rule into
// size; false when the rule alone cannot size it or it passes end.
[[gnu::always_inline]] inline bool sizeByRule(const BoundColumnFill::Column& column, const unsigned char* p,
                                              const unsigned char* end, std::int64_t& size) noexcept {
  // The first byte is the index into the table below, so p must lie before end to be read.
  if (p >= end) [[unlikely]] {
    return false;
  }
  // 0 marks a first byte the table cannot size. With 3 bytes left a table size of 4 fails too, so
  // true means that the whole value lies before end.
  size = column.sizes[p[0]];
  return size != 0 && size <= end - p;
}

// The value that starts at p, as ResultDataIterator::walkValue finds it,
// sized by the column's own rule: no lookup of the rule by value. Its size
// into size; null when the walk cannot go on there.
[[gnu::always_inline]] inline const unsigned char* walkTo(const ResultDataIterator& rows,
                                                          const ResultDataIterator::ValueWalk& start,
                                                          const unsigned char* p, const unsigned char* end,
                                                          const BoundColumnFill::Column& column,
                                                          const ResultDataSize::RuleEntry* rules,
                                                          std::int64_t& size) noexcept {
  if (sizeByRule(column, p, end, size)) [[likely]] {
    return p;
  }
  if (p < end && column.sizes[p[0]] != 0) {
    return nullptr;  // sized, but passes the end
  }
  // The table has no size for this first byte, or p is at the end, so the iterator decides. The
  // next value of a walk starts at at + size, hence a size of 0 makes it begin at p itself.
  ResultDataIterator::ValueWalk walk{start.data, start.length, p - start.data, 0};
  const unsigned char* const value = rows.walkValue(walk, column.valueIndex, rules[column.valueIndex]);
  size = walk.size;
  return value;
}

// How the walked fill shows the values of rows after the first: cut in
// place when the shown lengths may take the indicators (one length per row,
// the text in the column's own buffer), else as for the first row.
BoundColumnFill::Column::After afterRest(const BoundColumnFill::Column& column) noexcept {
  using After = BoundColumnFill::Column::After;
  const VELQOR_ColumnIndicators& shown = column.shown;
  if (!column.shows) {
    return After::Nothing;
  }
  // The indicator can go straight into the shown lengths only if both advance alike: column-wise
  // binding, 8 bytes per row, and shown text, if there is one, with the same base and step as the
  // column's data. Otherwise lengths or terminators would land in the wrong rows.
  const bool straight = shown.firstIndicatorOnly && shown.lengths != nullptr && column.rowSize == 0 &&
                        column.indicatorStride == std::int64_t(sizeof(std::int64_t)) &&
                        (shown.text == nullptr ||
                         (shown.text == reinterpret_cast<char*>(column.dataBase) && shown.size == column.dataStride));
  if (!straight) {
    return After::Show;
  }
  // Two-byte terminators have their own forms because showAs writes the zero bytes itself instead
  // of asking for the size per value.
  if (shown.text != nullptr && shown.terminatorSize == 2) {
    return shown.nullFlags != nullptr ? After::CutFlagTerminateWide : After::CutTerminateWide;
  }
  if (shown.text != nullptr) {
    return shown.nullFlags != nullptr ? After::CutFlagTerminate : After::CutTerminate;
  }
  return shown.nullFlags != nullptr ? After::CutFlag : After::Cut;
}

// The column's keptBelow for its afterRest (see Column).
std::uint64_t keptBelow(const BoundColumnFill::Column& column) noexcept {
  const VELQOR_ColumnIndicators& shown = column.shown;
  // The bound is the first length that leaves no room for the terminator: size 10 gives 10 with a
  // one-byte terminator (lengths 0 to 9 pass) and 9 with a two-byte one (0 to 8 pass). A buffer
  // smaller than its terminator gives 0, so no length passes. The comparison relies on the
  // terminated kinds being declared after the others.
  if (column.afterRest >= BoundColumnFill::Column::After::CutTerminate) {
    return shown.size >= shown.terminatorSize ? std::uint64_t(shown.size - shown.terminatorSize + 1) : 0;
  }
  // Compared with the length plus 1, so that a NULL's -1 passes as 0: size 10 gives 12, and
  // lengths -1 to 10 pass.
  return shown.size >= 0 ? std::uint64_t(shown.size) + 2 : 0;
}

// Row k's value of a column shown as After asks (its indicator written). A
// cut value's length is cut in place; a value that left room gets the
// terminator, a NULL neither. The value's delivered is read only when it was
// cut: the fill sets it back after a value that was not OK, the only kind a
// converter says it for.
template <BoundColumnFill::Column::After After>
[[gnu::always_inline]] inline void showAs(BoundColumnFill::Column& column, std::int64_t k) noexcept {
  using Kind = BoundColumnFill::Column::After;
  std::int64_t* const indicator = column.host.lengthIndicator;
  const VELQOR_ColumnIndicators& shown = column.shown;
  if constexpr (After == Kind::Show) {
    shown.show(k, *indicator, column.host.delivered);
  } else if constexpr (After != Kind::Nothing) {
    constexpr bool flag =
        After == Kind::CutFlag || After == Kind::CutFlagTerminate || After == Kind::CutFlagTerminateWide;
    constexpr bool terminated = After >= Kind::CutTerminate;
    std::int64_t value = *indicator;
    if constexpr (flag) {
      // Written for values that are not NULL as well, so a 1 left by an earlier fill does not
      // survive.
      shown.nullFlags[k] = value == -1 ? 1 : 0;
    }
    char* const data = static_cast<char*>(column.host.data);
    if constexpr (terminated) {
      // One unsigned comparison covers both ends: NULL (-1) and other negative lengths become huge
      // numbers and fail it. A 4-byte value in a 10-byte buffer passes and gets its terminator at
      // data[4].
      if (std::uint64_t(value) < column.keptBelow) [[likely]] {
        data[value] = '\0';
        if constexpr (After >= Kind::CutTerminateWide) {
          data[value + 1] = '\0';
        }
        return;
      }
    } else if (std::uint64_t(value + 1) < column.keptBelow) [[likely]] {
      return;
    }
    // The length is stored back because in these forms the indicator is itself the shown length.
    if (value > shown.size || value == VELQOR_ColumnIndicators::NoTotal) {
      value = shown.shownLength(value, column.host.delivered);
      *indicator = value;
    }
    if constexpr (terminated) {
      // The test takes the length after the cut, since that is where the terminator would go.
      if (shown.terminatorFits(value)) {
        shown.terminate(data + value);
      }
    }
  }
}

// Calls f with the column's After as a template argument.
template <class F>
[[gnu::always_inline]] inline decltype(auto) withAfter(BoundColumnFill::Column::After after, F&& f) {
  using Kind = BoundColumnFill::Column::After;
  // The choice is made once here and compiled into f, so convertBlock's loop over a column's rows
  // does not branch on the kind for every value.
  switch (after) {
    case Kind::Show:
      return f.template operator()<Kind::Show>();
    case Kind::Cut:
      return f.template operator()<Kind::Cut>();
    case Kind::CutFlag:
      return f.template operator()<Kind::CutFlag>();
    case Kind::CutTerminate:
      return f.template operator()<Kind::CutTerminate>();
    case Kind::CutFlagTerminate:
      return f.template operator()<Kind::CutFlagTerminate>();
    case Kind::CutTerminateWide:
      return f.template operator()<Kind::CutTerminateWide>();
    case Kind::CutFlagTerminateWide:
      return f.template operator()<Kind::CutFlagTerminateWide>();
    default:
      return f.template operator()<Kind::Nothing>();
  }
}

// Walks up to limit whole rows from p (before end), each value sized by its
// column's rule, their addresses into values row by row; the rows walked,
// the end of the last into rowEnd. Stops at the first value the rules
// alone cannot size.
std::int64_t walkBlock(const BoundColumnFill::Column* columns, std::size_t columnCount, const unsigned char* p,
                       const unsigned char* end, std::int64_t limit, const unsigned char** values,
                       const unsigned char*& rowEnd) noexcept {
  const BoundColumnFill::Column* const columnsEnd = columns + columnCount;
  std::int64_t n = 0;
  for (; n < limit; ++n) {
    const unsigned char* q = p;
    // Row n's addresses start at entry n * columnCount: with 3 columns, row 2 fills entries 6 to
    // 8.
    const unsigned char** row = values + n * std::int64_t(columnCount);
    for (const BoundColumnFill::Column* column = columns; column != columnsEnd; ++column) {
      std::int64_t size = 0;
      // A row that breaks off part-way does not count. rowEnd becomes its start, and the addresses
      // already written for it lie past the n rows the caller reads.
      if (!sizeByRule(*column, q, end, size)) [[unlikely]] {
        rowEnd = p;
        return n;
      }
      *row++ = q;
      q += size;
    }
    p = q;
  }
  rowEnd = p;
  return n;
}

// Converts the n walked rows (rows k0 on) one column after the other; codes
// gets each row's OK or DATA_TRUNC. False at the first value that fails
// otherwise (or throws), which leaves the block to the row-by-row fill.
bool convertBlock(BoundColumnFill::Column* columns, std::size_t columnCount, std::int64_t n, std::int64_t k0,
                  const unsigned char* const* values, VELQOR_Retcode* codes) noexcept {
  // Going column by column keeps one converter and one After for all n rows. On success every
  // column's buffers stand n rows further on, ready for the row behind the block.
  for (std::size_t c = 0; c < columnCount; ++c) {
    BoundColumnFill::Column& column = columns[c];
    const bool converted = withAfter(column.after, [&]<BoundColumnFill::Column::After After>() {
      const unsigned char* const* value = values + c;
      const Conversion::DataConversion::Converter converter = column.converter;
      // The step of columnCount stays in column c of the row-by-row address table.
      for (std::int64_t i = 0; i < n; ++i, value += columnCount) {
        column.value.data = *value;
        column.options.rowIndex = k0 + i;
        VELQOR_Retcode rc;
        try {
          rc = converter(column.value, column.host, column.options);
        } catch (...) {
          // The exception is dropped here, not reported: takeBlock puts the buffers back and the
          // rows are converted again one at a time, where a failure is recorded as its own
          // column's.
          return false;
        }
        // Must come before the buffers move on, since it works on this row's data and indicator.
        showAs<After>(column, k0 + i);
        column.host.data = static_cast<unsigned char*>(column.host.data) + column.dataStride;
        column.host.lengthIndicator = reinterpret_cast<std::int64_t*>(
            reinterpret_cast<unsigned char*>(column.host.lengthIndicator) + column.indicatorStride);
        if (rc != VELQOR_OK) [[unlikely]] {
          column.host.delivered = -1;
          // Only OK and DATA_TRUNC keep the block going; SUCCESS_WITH_INFO sends it back as well.
          if (rc != VELQOR_DATA_TRUNC) {
            return false;
          }
          // The codes start as OK (see takeBlock) and are never set back to it, so a later column
          // that converts well does not hide a truncation in the same row.
          codes[i] = VELQOR_DATA_TRUNC;
        }
      }
      return true;
    });
    if (!converted) {
      return false;
    }
  }
  return true;
}

// The same for a column whose After is known only now: most often Show (row
// 0, and every row of a binding that does not cut in place).
[[gnu::always_inline]] inline void showValue(BoundColumnFill::Column& column, std::int64_t k) noexcept {
  using Kind = BoundColumnFill::Column::After;
  if (column.after == Kind::Show) [[likely]] {
    column.shown.show(k, *column.host.lengthIndicator, column.host.delivered);
  } else if (column.after != Kind::Nothing) {
    withAfter(column.after, [&]<Kind After>() { showAs<After>(column, k); });
  }
}

}  // namespace

// Collects what a converter needs to know besides the value and the buffer. The translator is kept
// by address, so it must outlive the options. rowIndex is left to the fill, which sets it row by
// row; column counts from 1.
Conversion::ConversionOptions conversionOptions(const ResultConversionSettings& settings,
                                                const Conversion::Translator& translator, std::int32_t column,
                                                VELQOR_HostType hostType, bool terminate) noexcept {
  Conversion::ConversionOptions options;
  options.nullTerminate = terminate;
  options.chopBlanks = settings.chopBlanks;
  options.tarqTimeFormat = settings.tarqTimeFormat;
  options.emptyTimestampIsNull = settings.emptyTimestampIsNull;
  options.isoTimestampOutput = settings.isoTimestampOutput;
  options.columnMetaData = &translator;
  options.columnIndex = column;
  options.typeCode = translator.typeCode;
  options.hostType = hostType;
  options.sqlMode = settings.sqlMode;
  options.dataFormatVersion = settings.dataFormatVersion;
  return options;
}

// Keeps the more severe code and, on a tie, the accumulated one: DATA_TRUNC followed by
// SUCCESS_WITH_INFO stays DATA_TRUNC, followed by NOT_OK it becomes NOT_OK.
VELQOR_Retcode mergeDifferentRetcode(VELQOR_Retcode accumulated, VELQOR_Retcode code) noexcept {
  return rank(code) > rank(accumulated) ? code : accumulated;
}

VELQOR_Retcode BoundColumnFill::fillRowsWithData(HeapResultSetPart& part, const Source& source, std::int64_t startRow,
                                                 std::int32_t count, std::uint32_t& filled) {
  // Set before the checks, so that a refused call reports no rows.
  filled = 0;
  m_tracer = m_item.getErrorTracer();
  // Rows count from 1 here; the loops turn them into k, which counts from 0, to address the
  // buffers.
  if (startRow < 1 || count < 1) {
    m_error.setRuntimeError(m_tracer, ERR_ROWSET_SIZE_TOO_SMALL);
    return VELQOR_NOT_OK;
  }
  const mion::vector<Parameter>& bindings = m_bindings.getBindings();
  // prepareColumns reads the translator at each bound column's place, so bindings past the last
  // column must be refused first. With 3 columns and 5 bindings the error names column 4.
  if (bindings.size() > std::size_t(source.columnCount)) {
    m_error.setRuntimeError(m_tracer, ERR_INVALID_COLUMN_INDEX, int(source.columnCount + 1));
    return VELQOR_NOT_OK;
  }
  // Null unless SQL tracing is on at info level, so later code has a single pointer to test.
  m_traceTo =
      m_tracer != nullptr && TraceFlags::isTraceFlagLevelEnabled(m_tracer->getTraceLevelWord(), Trace::Sql, Trace::Info)
          ? m_tracer
          : nullptr;
  if (m_traceTo != nullptr) {
    if (auto* os = m_traceTo->getStream()) {
      *os << "DATA:\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\nROW: " << static_cast<long long>(startRow)
          << "\n";
    }
  }

  if (!prepareColumns(source)) {
    return VELQOR_NOT_OK;
  }
  Column* columns = m_prepared.m_columns.data();
  const std::size_t columnCount = m_prepared.m_columns.size();
  // A traced fill takes the general loop below, the only one that calls traceColumn for each
  // value.
  if (m_prepared.m_plain && m_traceTo == nullptr) {
    // The walked loop steps from the last value of a row straight to the first of the next, so the
    // bound columns must be all of the part's columns, in the same order and without gaps.
    if (m_prepared.m_inOrder && columnCount > 0 && columnCount == std::size_t(part.iterator().getColumnCount()))
        [[likely]] {
      return fillWalkedRows(part, source, columns, columnCount, startRow, count, filled);
    }
    // A fill of one row has no next row to carry the walk into, so it uses the form without that
    // step.
    return count > 1 ? fillRows<true, true>(part, source, columns, columnCount, startRow, count, filled)
                     : fillRows<true>(part, source, columns, columnCount, startRow, count, filled);
  }
  return fillRows<false>(part, source, columns, columnCount, startRow, count, filled);
}

// The key that prepareColumns compares moves together with the columns; left behind, it could make
// columns prepared for other bindings pass for current ones. m_blockCodes can stay, as takeBlock
// sets the entries it needs before they are read.
void BoundColumnFill::PreparedColumns::swap(PreparedColumns& other) noexcept {
  m_columns.swap(other.m_columns);
  m_values.swap(other.m_values);
  m_rules.swap(other.m_rules);
  m_blockValues.swap(other.m_blockValues);
  std::swap(m_rulesTypes, other.m_rulesTypes);
  std::swap(m_valid, other.m_valid);
  std::swap(m_positions, other.m_positions);
  std::swap(m_inOrder, other.m_inOrder);
  std::swap(m_straight, other.m_straight);
  std::swap(m_sizedByRules, other.m_sizedByRules);
  std::swap(m_plain, other.m_plain);
  std::swap(m_generation, other.m_generation);
  std::swap(m_translators, other.m_translators);
  std::swap(m_columnCount, other.m_columnCount);
  std::swap(m_settings, other.m_settings);
}

bool BoundColumnFill::prepareColumns(const Source& source) {
  PreparedColumns& prepared = m_prepared;
  // The work is reused while the bindings' generation, the translator array, its length and the
  // settings are unchanged. The columns keep pointers to bindings and translators, so a change to
  // either must show in this key, or stale pointers would be used.
  if (prepared.m_valid && prepared.m_generation == m_bindings.getGeneration() &&
      prepared.m_translators == source.translators && prepared.m_columnCount == source.columnCount &&
      prepared.m_settings == m_settings) {
    return true;
  }
  // Withdrawn first: if an allocation below fails, the next call prepares again instead of using
  // half-built columns.
  prepared.m_valid = false;
  prepared.m_plain = false;
  prepared.m_positions = false;
  prepared.m_inOrder = false;
  prepared.m_straight = false;
  prepared.m_rulesTypes = nullptr;
  const mion::vector<Parameter>& bindings = m_bindings.getBindings();
  std::size_t boundCount = 0;
  // Unbound columns get no entry in m_columns, so an entry's place there is not its column number;
  // number keeps that for errors and traces.
  for (const Parameter& binding : bindings) {
    boundCount += binding.getHostType() != VELQOR_HOSTTYPE_NOT_SET ? 1 : 0;
  }
  try {
    prepared.m_columns.resize(boundCount);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return false;
  }
  std::size_t n = 0;
  bool plain = true;
  bool inOrder = true;
  std::uint32_t lastValue = 0;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const Parameter& binding = bindings[i];
    if (binding.getHostType() == VELQOR_HOSTTYPE_NOT_SET) {
      continue;
    }
    Column& column = prepared.m_columns[n++];
    column = Column{};
    column.binding = &binding;
    column.translator = source.translators[i];
    column.number = unsigned(i + 1);
    column.valueIndex = std::int32_t(column.translator->getIndex()) - 1;
    // In order means that the nth bound column reads the nth value: value indexes 0, 1, 2 qualify,
    // while 0, 2 do not, because a walk would have to skip value 1.
    inOrder = inOrder && column.valueIndex == std::int32_t(n - 1);
    // The highest value number needed. m_values and m_rules reach up to it, values of unbound
    // columns between included, since finding a value means passing those before it.
    lastValue = std::max(lastValue, column.translator->getIndex());
    column.lob = column.translator->isLOB();
    column.options = conversionOptions(m_settings, *column.translator, std::int32_t(column.number),
                                       binding.getHostType(), binding.isTerminate());
    column.converter = Conversion::DataConversion::findConverter(
        static_cast<Communication::Protocol::DataTypeCodeEnum>(column.translator->typeCode), binding.getHostType(),
        column.options);
    const std::uint64_t rowSize = m_bindings.getBindingType();
    column.rowSize = rowSize;
    column.hostSize = binding.getBytesLength();
    // Data bound by address gets no base; dataAt finds it for each row, and the missing base keeps
    // the fill out of the plain loops.
    if (!binding.isBoundByAddress()) {
      column.dataBase = static_cast<unsigned char*>(binding.getData());
      // Without a row size a column's values lie side by side: with 20-byte values, k = 3 is at
      // offset 60. With a row size of 48 it is at offset 144, and the indicators take the same
      // 48-byte step.
      column.dataStride = rowSize == 0 ? column.hostSize : std::int64_t(rowSize);
    }
    column.indicatorBase = reinterpret_cast<unsigned char*>(binding.getLengthIndicator());
    column.indicatorStride = rowSize == 0 ? std::int64_t(sizeof(std::int64_t)) : std::int64_t(rowSize);
    column.shown = m_bindings.getShownIndicators(i);
    prepared.m_positions = prepared.m_positions || binding.getPositionIndicator() != nullptr;
    column.shows = column.shown.any();
    // Reads the base, the strides and the shown indicators set above, and keptBelow in turn reads
    // afterRest, so these steps must keep their order.
    column.afterRest = afterRest(column);
    column.keptBelow = keptBelow(column);
    const bool straight = column.afterRest >= Column::After::Cut;
    // The in-place forms treat the indicator as the shown length itself, which does not hold in
    // row 0.
    column.afterFirst = straight ? Column::After::Show : column.afterRest;
    prepared.m_straight = prepared.m_straight || straight;
    // One column that fails any of these tests sends the whole fill to the checked loop, because
    // the plain loops use the converter and both base addresses without testing them.
    plain = plain && !column.lob && !column.translator->dataIsEncrypted() && column.converter != nullptr &&
            column.dataBase != nullptr && column.indicatorBase != nullptr;
  }
  try {
    prepared.m_values.resize(plain ? lastValue : 0);
    prepared.m_rules.resize(plain ? lastValue : 0);
    // Block values are sized by the first fill of enough rows to walk ahead: a one-row result never needs them.
    prepared.m_blockValues.clear();
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return false;
  }
  prepared.m_plain = plain;
  prepared.m_inOrder = plain && inOrder;
  // Set only after the last step that can fail, together with the key it is valid for.
  prepared.m_valid = true;
  prepared.m_generation = m_bindings.getGeneration();
  prepared.m_translators = source.translators;
  prepared.m_columnCount = source.columnCount;
  prepared.m_settings = m_settings;
  return true;
}

// Turns the part's type codes into size rules, and each column's rule into a table from a value's
// first byte to its size, so that sizeByRule needs one lookup per value. An entry of 0 means the
// table cannot tell, and walkTo then asks the iterator.
void BoundColumnFill::lookUpRulesAgain(const ResultDataIterator& rows) {
  // The part's type codes; a part with fewer leaves every row to the value search.
  const std::int32_t located = std::int32_t(m_prepared.m_values.size());
  const ResultDataIterator::TypeCode* types = rows.getTypeCodes();
  const std::int32_t known = std::min(located, rows.getColumnCount());
  ResultDataSize::RuleEntry* const rules = m_prepared.m_rules.data();
  for (std::int32_t i = 0; i < known; ++i) {
    rules[i] = ResultDataSize::Rules.entries[static_cast<unsigned char>(types[i])];
  }
  m_prepared.m_rulesTypes = located <= rows.getColumnCount() ? types : nullptr;
  m_prepared.m_sizedByRules = true;
  for (Column& column : m_prepared.m_columns) {
    std::fill(std::begin(column.sizes), std::end(column.sizes), 0);
    if (column.valueIndex >= known) {
      m_prepared.m_sizedByRules = false;
      continue;
    }
    const ResultDataSize::RuleEntry& rule = rules[column.valueIndex];
    // The table stays at 0, so the iterator sizes these values one by one; a single such column
    // also rules out block fills.
    if (rule.versioned) {
      m_prepared.m_sizedByRules = false;
      continue;
    }
    switch (rule.rule) {
      case ResultDataSize::Rule::Fixed:
        std::fill(std::begin(column.sizes), std::end(column.sizes), rule.size);
        break;
      case ResultDataSize::Rule::FixedOrNull:
        std::fill(std::begin(column.sizes), std::end(column.sizes), rule.size);
        // With a rule size of 5, a first byte of 0 means a value of one byte and every other first
        // byte gives 5.
        column.sizes[0] = 1;
        break;
      case ResultDataSize::Rule::Prefixed:
        // Up to 245 bytes after a one-byte length; longer ones have more.
        for (unsigned first = 0; first < 246; ++first) {
          // The size counts the length byte too: a first byte of 5 gives 6, and 245 gives 246.
          // Entries 246 to 255 stay 0 and go to the iterator.
          column.sizes[first] = static_cast<unsigned char>(first + 1);
        }
        break;
      default:
        // Other rules leave the table at 0, which turns off blocks but not the walk value by
        // value.
        m_prepared.m_sizedByRules = false;
        break;
    }
  }
}

// The plain loops' counterpart of the test in findValueBuffers. It runs once per fill, before the
// first row's first conversion, so no buffer has been written when it fails. A missing position
// and a position of 1 both pass.
bool BoundColumnFill::checkPositions() {
  for (const Column& column : m_prepared.m_columns) {
    const std::int64_t* position = column.binding->getPositionIndicator();
    if (position != nullptr && *position != 1) {
      m_error.setRuntimeError(m_tracer, ERR_NOT_IMPLEMENTED,
                              "Binding of data types other than BLOB/CLOB/NCLOB with offset", __FILE__, __LINE__);
      return false;
    }
  }
  return true;
}

// The general loop, row by row and column by column. Plain drops the buffer, LOB and encryption
// tests that prepareColumns has settled, and tracing with them; Rows lets a walk go on from one
// row into the next. A failed conversion does not stop its row: the other columns are still
// converted, and the fill ends after that row.
template <bool Plain, bool Rows>
VELQOR_Retcode BoundColumnFill::fillRows(HeapResultSetPart& part, const Source& source, Column* columns,
                                         std::size_t columnCount, std::int64_t startRow, std::int32_t count,
                                         std::uint32_t& filled) {
  VELQOR_Retcode fillCode = VELQOR_OK;
  bool rowFailed = false;  // m_prepared.m_rowError holds the error of the row's first failed ordinary column
  ResultDataIterator& rows = part.iterator();
  const std::int32_t located = std::int32_t(m_prepared.m_values.size());
  ResultDataSize::RuleEntry* const rules = m_prepared.m_rules.data();
  if constexpr (Plain) {
    // Must come before the first walk, because the rules belong to this part's type codes.
    lookUpRules(rows);
  }
  // Every rule of the walk looked up above.
  const bool inOrder = Plain && m_prepared.m_inOrder && located > 0 && located <= rows.getColumnCount();
  // A walk over every value of a row goes on into the next row (with more
  // than one row to fill); the iterator is left on the walk's last value
  // whenever the loop stops.
  const bool wholeRows = Rows && inOrder && std::int32_t(columnCount) == rows.getColumnCount();
  ResultDataIterator::ValueWalk walk{};
  bool carried = false;
  auto settle = [&] {
    if (carried) {
      rows.standOn(walk, std::int32_t(columnCount) - 1);
      carried = false;
    }
  };
  for (std::int64_t r = startRow; r < startRow + count; ++r) {
    const std::int64_t k = r - 1;
    // Counted before the row is tried, so filled includes a row that fails: if row 4 of a fill
    // from row 1 fails, filled is 4.
    ++filled;
    auto endFill = [&](ErrorCode code) {
      m_error.setRuntimeError(m_tracer, code);
      (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
      return VELQOR_NOT_OK;
    };
    // The row's place in the part: with chunkCurrentIndex 7 and startRow 3, row 5 is the part's
    // row 9.
    const std::int64_t t = source.chunkCurrentIndex + (r - startRow);
    if (t > part.getRowCount()) {
      settle();
      return endFill(ERR_RESULTSET_MOVE_FAILED);
    }
    if (carried) {
      carried = false;
      // Enters the row behind the walk's last value instead of finding it by number, which is
      // possible only after a row walked to its end.
      if (!rows.enterRowAfter(walk)) {
        return endFill(ERR_RESULTSET_PROTOCOL_ERROR);
      }
    } else {
      bool protocolError = false;
      if (!rows.setRow(std::int32_t(t), protocolError)) {
        return endFill(ERR_RESULTSET_PROTOCOL_ERROR);
      }
    }
    if constexpr (Plain) {
      if (r == startRow && m_prepared.m_positions && !checkPositions()) {
        (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
        return VELQOR_NOT_OK;
      }
    }

    // The row's values found in one walk (as they are converted when the
    // columns are bound in value order); a row that cannot be walked so goes
    // value by value from the first it could not find, each failure reported
    // as its own column's.
    const unsigned char** values = nullptr;
    bool walking = false;
    if constexpr (Plain) {
      if (inOrder) {
        // A walk has to begin at the row's start. From anywhere else each value is searched for by
        // its own index.
        walking = rows.standsOnRowStart();
        walk = rows.startWalk();
      } else {
        values = m_prepared.m_values.data();
        if (!rows.locateValues(values, located, rules)) {
          values = nullptr;
        }
      }
    }
    VELQOR_Retcode rowCode = VELQOR_OK;
    for (Column* column = columns; column != columns + columnCount; ++column) {
      VELQOR_Retcode rc;
      if constexpr (Plain) {
        // Only the row's addresses and the conversion: the checks were made once.
        column->options.rowIndex = k;
        Conversion::HostValue host{
            column->dataBase + k * column->dataStride, column->hostSize,
            reinterpret_cast<std::int64_t*>(column->indicatorBase + k * column->indicatorStride)};
        Conversion::DatabaseValue value;
        if (walking) [[likely]] {
          value.data = rows.walkValue(walk, column->valueIndex, rules[column->valueIndex]);
          // Once the walk fails it stays off for this row: the later values have no known start,
          // and values is null in this mode, so they are searched for one by one.
          walking = value.data != nullptr;
        } else if (values != nullptr) {
          value.data = values[column->valueIndex];
        }
        try {
          if (value.data != nullptr) [[likely]] {
            rc = column->converter(value, host, column->options);
          } else {
            rc = readAndConvertValue(part, column->translator->getIndex(), column->converter, value, host,
                                     column->options, m_error, m_tracer);
          }
        } catch (...) {
          rc = conversionThrew(*column);
        }
        if (column->shows) {
          column->shown.show(k, *host.lengthIndicator, host.delivered);
        }
        if (rc == VELQOR_OK) [[likely]] {
          continue;
        }
        keepRowError(rc, rowFailed);
        fillCode = mergeRetcode(fillCode, rc);
        rowCode = mergeRetcode(rowCode, rc);
        continue;
      }
      std::int64_t scratchIndicator = 0;
      Conversion::HostValue host;
      if (column->lob) {
        // A missing buffer comes back here as this column's code and the row goes on, while for
        // other columns the same failure ends the fill at once.
        rc = fillLOB(part, *column, source, k, r == startRow, host, scratchIndicator);
        // When fillLOB fails before it has found the buffers, host was never filled in.
        if (column->shows && host.lengthIndicator != nullptr) {
          column->shown.show(k, *host.lengthIndicator, host.delivered);
        }
      } else {
        if (!findValueBuffers(*column, k, r == startRow, host, scratchIndicator)) {
          (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
          return VELQOR_NOT_OK;
        }
        // The conversion inline in the row loop, its failures caught here:
        // no call per value but the converter's own.
        try {
          rc = convertValue(part, *column, host);
        } catch (...) {
          rc = conversionThrew(*column);
        }
        if (column->shows) {
          column->shown.show(k, *host.lengthIndicator, host.delivered);
        }
        if (rc != VELQOR_OK) {
          keepRowError(rc, rowFailed);
        }
      }
      fillCode = mergeRetcode(fillCode, rc);
      rowCode = mergeRetcode(rowCode, rc);
      if (m_traceTo != nullptr) {
        traceColumn(column->number, *column->binding, k, rc);
      }
    }
    // Still true only if every column's value was found, so the walk stands on the row's last
    // value.
    if (walking) {
      if (wholeRows && r + 1 < startRow + count) [[likely]] {
        carried = true;
      } else {
        rows.standOn(walk, std::int32_t(columnCount) - 1);
      }
    }
    // Later columns may have written to m_error since, so the row's first error is put back.
    if (rowFailed) {
      m_error.assign(m_prepared.m_rowError);
      rowFailed = false;
    }
    if (!m_bindings.setRowStatus(std::uint32_t(k), rowCode)) {
      settle();
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    // The rows before this one stay filled and keep their own statuses.
    if (rowCode != VELQOR_OK && rowCode != VELQOR_DATA_TRUNC && rowCode != VELQOR_SUCCESS_WITH_INFO) {
      settle();
      return fillCode;
    }
  }
  settle();
  return fillCode;
}

// The fast loop. A column's buffers are not computed from k for each value; its host moves one
// stride after each, so every path through a row must move each column exactly once. A row is
// taken as part of a block if all sizes come from the tables, else by a walk from value to value,
// and from the first value that cannot be sized on by the value search.
VELQOR_Retcode BoundColumnFill::fillWalkedRows(HeapResultSetPart& part, const Source& source, Column* columns,
                                               std::size_t columnCount, std::int64_t startRow, std::int32_t count,
                                               std::uint32_t& filled) {
  ResultDataIterator& rows = part.iterator();
  lookUpRules(rows);
  const ResultDataSize::RuleEntry* const rules = m_prepared.m_rules.data();
  const std::int32_t lastColumn = std::int32_t(columnCount) - 1;
  Column* const columnsEnd = columns + columnCount;
  const std::int64_t end = startRow + count;
  // Row r lies in the part up to this one.
  const std::int64_t partEnd = startRow + std::int64_t(part.getRowCount()) - source.chunkCurrentIndex;
  // Straight columns take row 0's indicator in the binding's array, the
  // other rows' in the shown lengths.
  const bool firstRow = startRow == 1;
  for (Column* column = columns; column != columnsEnd; ++column) {
    // Places every column on row startRow; from here on the strides are added.
    column->host = Conversion::HostValue{
        column->dataBase + (startRow - 1) * column->dataStride, column->hostSize,
        reinterpret_cast<std::int64_t*>(column->indicatorBase + (startRow - 1) * column->indicatorStride)};
    column->value = Conversion::DatabaseValue{};
    column->after = firstRow ? column->afterFirst : column->afterRest;
  }
  if (!firstRow && m_prepared.m_straight) {
    for (Column* column = columns; column != columnsEnd; ++column) {
      if (column->after >= Column::After::Cut) {
        // A fill that starts at row 5 writes its first length to lengths[4].
        column->host.lengthIndicator = column->shown.lengths + (startRow - 1);
      }
    }
  }
  // Row 0 is filled with more rows after it: they go straight afterwards.
  bool straight = firstRow && count > 1 && m_prepared.m_straight;
  VELQOR_Retcode fillCode = VELQOR_OK;
  VELQOR_Retcode rowCode = VELQOR_OK;
  bool rowFailed = false;  // m_prepared.m_rowError holds the error of the row's first failed column
  std::int64_t k = startRow - 1;
  // After a value: what the binding shows of it, the buffers moved on to
  // the next row, its code merged. Inline, forced: called out of line it
  // costs a call and the spills of its captures for every value.
  auto converted = [&](Column & column, VELQOR_Retcode rc) __attribute__((always_inline)) {
    // Must run before the two steps below, since it reads this row's data and indicator.
    showValue(column, k);
    column.host.data = static_cast<unsigned char*>(column.host.data) + column.dataStride;
    column.host.lengthIndicator = reinterpret_cast<std::int64_t*>(
        reinterpret_cast<unsigned char*>(column.host.lengthIndicator) + column.indicatorStride);
    if (rc == VELQOR_OK) [[likely]] {
      return;
    }
    column.host.delivered = -1;
    keepRowError(rc, rowFailed);
    fillCode = mergeRetcode(fillCode, rc);
    rowCode = mergeRetcode(rowCode, rc);
  };
  // The iterator is left on the walk's last value whenever the loop stops.
  ResultDataIterator::ValueWalk walk{};
  bool carried = false;
  auto settle = [&] {
    if (carried) {
      rows.standOn(walk, lastColumn);
      carried = false;
    }
  };
  // Rows taken, into filled when the loop ends; the status entries as they
  // are (a row beyond them grows them).
  std::uint32_t taken = 0;
  auto done = [&](VELQOR_Retcode code) {
    filled = taken;
    return code;
  };
  std::int32_t* statuses = m_bindings.rowStatusEntries();
  std::uint32_t statusCount = std::uint32_t(m_bindings.getRowStatus().size());
  // Row j's status; false when out of memory.
  auto putStatus = [&](std::int64_t j, VELQOR_Retcode code) {
    if (std::uint32_t(j) < statusCount) [[likely]] {
      statuses[j] = code;
      return true;
    }
    if (!m_bindings.setRowStatus(std::uint32_t(j), code)) {
      return false;
    }
    // Growing the entries may move them, so pointer and count are read again.
    statuses = m_bindings.rowStatusEntries();
    statusCount = std::uint32_t(m_bindings.getRowStatus().size());
    return true;
  };
  // With row 0 filled alone, three rows are the fewest that leave a block of two. If the address
  // table cannot be allocated, the fill goes row by row without an error.
  bool blocks = count > 2 && m_prepared.m_sizedByRules && sizeBlockValues(columnCount);
  for (std::int64_t r = startRow; r < end; ++r, ++k) {
    ++taken;
    auto endFill = [&](ErrorCode code) {
      m_error.setRuntimeError(m_tracer, code);
      (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
      return done(VELQOR_NOT_OK);
    };
    if (r > partEnd) {
      settle();
      return endFill(ERR_RESULTSET_MOVE_FAILED);
    }
    const unsigned char* next;
    if (carried) {
      // The row starts behind the walk's last value.
      carried = false;
      if (!rows.enterRowAfter(walk)) {
        return endFill(ERR_RESULTSET_PROTOCOL_ERROR);
      }
      next = walk.data + walk.at + walk.size;
    } else {
      bool protocolError = false;
      if (!rows.setRow(std::int32_t(source.chunkCurrentIndex + (r - startRow)), protocolError)) {
        return endFill(ERR_RESULTSET_PROTOCOL_ERROR);
      }
      if (r == startRow && m_prepared.m_positions && !checkPositions()) {
        (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
        return done(VELQOR_NOT_OK);
      }
      walk = rows.startWalk();
      // Null sends the whole row to the value search below.
      next = rows.standsOnRowStart() ? walk.data + walk.at : nullptr;
    }
    rowCode = VELQOR_OK;
    // Rows after the first taken in blocks (see takeBlock).
    if (blocks && !straight && next != nullptr) {
      // end lies behind the last row to fill, whereas partEnd is itself a row of the part, so a
      // block bounded by the part leaves the part's last row to the row walk.
      const std::int64_t limit = std::min({end, partEnd, r + PreparedColumns::BlockRows}) - r;
      const std::int64_t n = limit >= 2 ? takeBlock(rows, walk, columns, columnCount, next, k, limit, blocks) : 0;
      if (n > 0) {
        for (std::int64_t i = 0; i < n; ++i) {
          // Block codes are only OK or DATA_TRUNC, so no row of a block ends the fill.
          const VELQOR_Retcode code = m_prepared.m_blockCodes[i];
          fillCode = mergeRetcode(fillCode, code);
          if (!putStatus(k + i, code)) {
            settle();
            m_error.addMemoryAllocationFailed(1);
            return done(VELQOR_NOT_OK);
          }
        }
        // The loop head adds the last step: a block of 8 at row 2 sets r to 9, and the next turn
        // starts at row 10. taken has already counted one of the 8.
        r += n - 1;
        k += n - 1;
        taken += std::uint32_t(n - 1);
        if (r + 1 < end) {
          carried = true;
        } else {
          rows.standOn(walk, lastColumn);
        }
        continue;
      }
    }
    Column* column = columns;
    if (next != nullptr) [[likely]] {
      const unsigned char* const dataEnd = walk.data + walk.length;
      const unsigned char* last = next;
      for (; column != columnsEnd; ++column) {
        std::int64_t size = 0;
        const unsigned char* const p = walkTo(rows, walk, next, dataEnd, *column, rules, size);
        if (p == nullptr) [[unlikely]] {
          // column stays on this value and its buffers have not moved, so the value search below
          // picks up exactly here.
          break;
        }
        last = p;
        next = p + size;
        column->value.data = p;
        column->options.rowIndex = k;
        VELQOR_Retcode rc;
        try {
          rc = column->converter(column->value, column->host, column->options);
        } catch (...) {
          rc = conversionThrew(*column);
        }
        converted(*column, rc);
      }
      // Written back once per row instead of once per value. If not even the first value was
      // found, this is the row's start with size 0, and it goes unused because carried stays
      // false.
      walk.at = last - walk.data;
      walk.size = next - last;
    }
    if (column == columnsEnd) [[likely]] {
      // Only a fully walked row is carried on from; after a row finished by the value search,
      // setRow finds the next one by number.
      if (r + 1 < end) [[likely]] {
        carried = true;
      } else {
        rows.standOn(walk, lastColumn);
      }
    } else {
      // A value the walk cannot size leaves it and the rest of the row to
      // the value search, each failure reported as its own column's.
      for (; column != columnsEnd; ++column) {
        column->options.rowIndex = k;
        VELQOR_Retcode rc;
        try {
          rc = readAndConvertValue(part, column->translator->getIndex(), column->converter, column->value, column->host,
                                   column->options, m_error, m_tracer);
        } catch (...) {
          rc = conversionThrew(*column);
        }
        converted(*column, rc);
      }
    }
    if (straight) [[unlikely]] {
      // Row 0 is done: the rest go straight into the shown lengths.
      straight = false;
      // The data already stands on row 1. The indicator leaves the binding's array for the second
      // shown length, and after must change with it, because the in-place forms write through the
      // indicator as the shown length.
      for (Column* column = columns; column != columnsEnd; ++column) {
        if (column->afterRest >= Column::After::Cut) {
          column->after = column->afterRest;
          column->host.lengthIndicator = column->shown.lengths + 1;
        }
      }
    }
    if (rowFailed) [[unlikely]] {
      m_error.assign(m_prepared.m_rowError);
      rowFailed = false;
    }
    if (!putStatus(k, rowCode)) {
      settle();
      m_error.addMemoryAllocationFailed(1);
      return done(VELQOR_NOT_OK);
    }
    if (rowCode != VELQOR_OK && !isGoodRetcode(rowCode)) [[unlikely]] {
      settle();
      return done(fillCode);
    }
  }
  settle();
  return done(fillCode);
}

// The table holds BlockRows rows of columnCount addresses and is kept between fills until the
// columns are prepared again. False only means that no blocks are taken.
bool BoundColumnFill::sizeBlockValues(std::size_t columnCount) noexcept {
  const std::size_t needed = std::size_t(PreparedColumns::BlockRows) * columnCount;
  if (m_prepared.m_blockValues.size() == needed) {
    return true;
  }
  try {
    m_prepared.m_blockValues.resize(needed);
  } catch (const mion::bad_alloc&) {
    return false;
  }
  return true;
}

// Takes rows in two passes: walkBlock finds the address of every value, then convertBlock converts
// them. Returns the number of rows taken, with walk on the last value of the last one, or 0 with
// the buffers at row k, which the caller then fills by itself. blocks is cleared only after a
// failed conversion, so that later rows of this fill are not converted twice.
std::int64_t BoundColumnFill::takeBlock(ResultDataIterator& rows, ResultDataIterator::ValueWalk& walk, Column* columns,
                                        std::size_t columnCount, const unsigned char* next, std::int64_t k,
                                        std::int64_t limit, bool& blocks) {
  const unsigned char** const values = m_prepared.m_blockValues.data();
  VELQOR_Retcode* const codes = m_prepared.m_blockCodes;
  const unsigned char* rowEnd = nullptr;
  const std::int64_t n = walkBlock(columns, columnCount, next, walk.data + walk.length, limit, values, rowEnd);
  // Only addresses have been written so far, so there is nothing to put back.
  if (n < 2) {
    return 0;
  }
  std::fill(codes, codes + n, VELQOR_OK);
  if (!convertBlock(columns, columnCount, n, k, values, codes)) [[unlikely]] {
    // The buffers back to row k, where the row walk starts for the rest.
    blocks = false;
    // Some columns may have moved on by n rows, one by fewer and the rest not at all, so each is
    // placed anew from its base. Rows behind a failing one may already hold converted values in
    // the earlier columns; filled tells which rows count.
    for (Column* column = columns; column != columns + columnCount; ++column) {
      column->host.data = column->dataBase + k * column->dataStride;
      column->host.delivered = -1;
      column->host.lengthIndicator =
          column->after >= Column::After::Cut
              ? column->shown.lengths + k
              : reinterpret_cast<std::int64_t*>(column->indicatorBase + k * column->indicatorStride);
    }
    return 0;
  }
  // The iterator onto the block's last row: every row of the block lies in the part.
  const std::int64_t width = std::int64_t(columnCount);
  (void)rows.enterRowAhead(std::int32_t(n - 1), values[(n - 1) * width] - walk.data);
  // Entries run row by row: with 4 rows of 3 columns, the last row starts at entry 9 and its last
  // value is entry 11, which ends at rowEnd.
  const unsigned char* const last = values[n * width - 1];
  walk.at = last - walk.data;
  walk.size = rowEnd - last;
  return n;
}

// Sets host to row k's addresses for the checked loop, also for bindings the plain loops cannot
// take. Without an indicator in the binding the length goes to scratchIndicator, which the caller
// must keep as long as it uses host. On failure host is left as it was.
inline bool BoundColumnFill::findValueBuffers(Column& column, std::int64_t k, bool firstRow,
                                              Conversion::HostValue& host, std::int64_t& scratchIndicator) {
  const Parameter& binding = *column.binding;
  // The position is reached through one pointer per binding, not per row, so testing it on the
  // first row is enough.
  if (firstRow) {
    const std::int64_t* position = binding.getPositionIndicator();
    if (position != nullptr && *position != 1) {
      m_error.setRuntimeError(m_tracer, ERR_NOT_IMPLEMENTED,
                              "Binding of data types other than BLOB/CLOB/NCLOB with offset", __FILE__, __LINE__);
      return false;
    }
  }
  unsigned char* data =
      column.dataBase != nullptr ? column.dataBase + k * column.dataStride : binding.dataAt(k, column.rowSize);
  std::int64_t* indicator = column.indicatorBase != nullptr
                                ? reinterpret_cast<std::int64_t*>(column.indicatorBase + k * column.indicatorStride)
                                : &scratchIndicator;
  if (data == nullptr && !(column.translator->typeCode == TableTypeCode && k == 0)) {
    m_error.setRuntimeError(m_tracer, ERR_PARAMETER_NULL_POINTER, int(column.number));
    return false;
  }
  column.options.rowIndex = k;
  host = Conversion::HostValue{data, column.hostSize, indicator};
  return true;
}

// Picks the way to convert a value that is not a LOB. Encryption must be tested first:
// prepareColumns looks for a converter for encrypted columns too, and that one would be given the
// bytes without decryption.
inline VELQOR_Retcode BoundColumnFill::convertValue(HeapResultSetPart& part, Column& column,
                                                    Conversion::HostValue& host) {
  const Conversion::Translator& translator = *column.translator;
  Conversion::DatabaseValue value;
  if (translator.dataIsEncrypted()) {
    std::int64_t readOffset = 0;
    return readAndConvertEncryptedValue(part, translator.getIndex(), *column.translator, value, readOffset,
                                        column.binding->getHostType(), host, column.options, m_error, m_tracer);
  }
  if (column.converter != nullptr) {
    return readAndConvertValue(part, translator.getIndex(), column.converter, value, host, column.options, m_error,
                               m_tracer);
  }
  std::int64_t readOffset = 0;
  return readAndConvertValue(part, translator.getIndex(),
                             static_cast<Communication::Protocol::DataTypeCodeEnum>(translator.typeCode), value,
                             readOffset, column.binding->getHostType(), host, column.options, m_error, m_tracer);
}

// Turns the exception being handled into an error and a return code. It must be called from inside
// a catch block: the bare throw raises the current exception again, and with none active the
// program would terminate. Handlers are tried in order, so the specific ones stand before
// mion::exception.
VELQOR_Retcode BoundColumnFill::conversionThrew(const Column& column) {
  // Any other exception passes on to the caller.
  try {
    throw;
  } catch (const Conversion::OutputConversionException& e) {
    m_error.assign(e.getError());
    m_error.traceErrorAndEvaluateTraceStopping(m_tracer);
    // The exception's own code is kept, where the other handlers give NOT_OK, so it is merged into
    // the row by its own rank.
    return e.getReturnCode();
  } catch (const mion::null_pointer&) {
    return convertFailed(column.number);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  } catch (const mion::exception& e) {
    m_error.setUnexpectedException(m_item, e, ERR_UNHANDLED_EXCEPTION);
    return VELQOR_NOT_OK;
  }
}

// Reached when a conversion met a null pointer; column is the number counted from 1.
VELQOR_Retcode BoundColumnFill::convertFailed(unsigned column) {
  m_error.setRuntimeError(m_tracer, ERR_NO_DATA_AT_COLUMN, int(column));
  return VELQOR_NOT_OK;
}

// Leaves the reading to the LOB source, which gets the row as a position (currentRowPosition + k)
// and not as a buffer index. The buffers are found first, so host is already set when the source
// is missing.
VELQOR_Retcode BoundColumnFill::fillLOB(HeapResultSetPart& part, Column& column, const Source& source, std::int64_t k,
                                        bool firstRow, Conversion::HostValue& host, std::int64_t& scratchIndicator) {
  if (!findValueBuffers(column, k, firstRow, host, scratchIndicator)) return VELQOR_NOT_OK;
  if (m_lobSource == nullptr) {
    m_error.setRuntimeError(m_tracer, ERR_INTERNAL_ERROR, "LOB column without LOB host");
    return VELQOR_NOT_OK;
  }
  return m_lobSource->fillLOBValue(part, *column.translator, source.currentRowPosition + k,
                                   column.binding->getHostType(), host, column.binding->isTerminate());
}

// Needs m_traceTo to be set, which fillRows tests before the call. The row is passed as k, counted
// from 0, together with the row size.
void BoundColumnFill::traceColumn(unsigned column, const Parameter& binding, std::int64_t k, VELQOR_Retcode rc) {
  if (auto* os = m_traceTo->getStream()) {
    *os << TraceParameterData{
        RuntimeItem(nullptr, m_traceTo, nullptr),  column, &binding, rc, false, nullptr, nullptr, k,
        std::int64_t(m_bindings.getBindingType()), false};
  }
}

}  // namespace VELQOR
