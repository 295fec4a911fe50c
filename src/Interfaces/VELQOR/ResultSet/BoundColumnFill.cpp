#include "Interfaces/VELQOR/ResultSet/BoundColumnFill.hpp"

#include <algorithm>
#include <cstddef>

#include "Interfaces/Foundation/Tools/TraceFlags.hpp"
#include "Interfaces/Foundation/Trace/Tracer.hpp"
#include "Interfaces/VELQOR/Conversion/Output/OutputConversionException.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/Translator.hpp"
#include "Interfaces/VELQOR/ResultSet/ResultValueReader.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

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

constexpr int TableTypeCode = 45;

// The value that starts at p, as ResultDataIterator::walkValue finds it,
// sized by the column's own rule: no lookup of the rule by value. Its size
// into size; null when the walk cannot go on there.
[[gnu::always_inline]] inline const unsigned char* walkTo(const ResultDataIterator& rows,
                                                          const ResultDataIterator::ValueWalk& start,
                                                          const unsigned char* p, const unsigned char* end,
                                                          const BoundColumnFill::Column& column,
                                                          const ResultDataSize::RuleEntry* rules,
                                                          std::int64_t& size) noexcept {
  using Walk = BoundColumnFill::Column::Walk;
  if (column.walk != Walk::General && p < end) [[likely]] {
    size = column.walkSize;
    if (column.walk == Walk::FixedOrNull) {
      size = p[0] == 0 ? 1 : size;
    } else if (column.walk == Walk::Prefixed) {
      if (p[0] >= 246) [[unlikely]] {
        goto general;
      }
      size = std::int64_t(p[0]) + 1;
    }
    return size <= end - p ? p : nullptr;
  }
general:
  ResultDataIterator::ValueWalk walk{start.data, start.length, p - start.data, 0};
  const unsigned char* const value = rows.walkValue(walk, column.valueIndex, rules[column.valueIndex]);
  size = walk.size;
  return value;
}

}  // namespace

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

VELQOR_Retcode mergeDifferentRetcode(VELQOR_Retcode accumulated, VELQOR_Retcode code) noexcept {
  return rank(code) > rank(accumulated) ? code : accumulated;
}

VELQOR_Retcode BoundColumnFill::fillRowsWithData(HeapResultSetPart& part, const Source& source, std::int64_t startRow,
                                                 std::int32_t count, std::uint32_t& filled) {
  filled = 0;
  m_tracer = m_item.getErrorTracer();
  if (startRow < 1 || count < 1) {
    m_error.setRuntimeError(m_tracer, ERR_ROWSET_SIZE_TOO_SMALL);
    return VELQOR_NOT_OK;
  }
  const mion::vector<Parameter>& bindings = m_bindings.getBindings();
  if (bindings.size() > std::size_t(source.columnCount)) {
    m_error.setRuntimeError(m_tracer, ERR_INVALID_COLUMN_INDEX, int(source.columnCount + 1));
    return VELQOR_NOT_OK;
  }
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
  if (m_prepared.m_plain && m_traceTo == nullptr) {
    if (m_prepared.m_inOrder && columnCount > 0 && columnCount == std::size_t(part.iterator().getColumnCount()))
        [[likely]] {
      return fillWalkedRows(part, source, columns, columnCount, startRow, count, filled);
    }
    return count > 1 ? fillRows<true, true>(part, source, columns, columnCount, startRow, count, filled)
                     : fillRows<true>(part, source, columns, columnCount, startRow, count, filled);
  }
  return fillRows<false>(part, source, columns, columnCount, startRow, count, filled);
}

bool BoundColumnFill::prepareColumns(const Source& source) {
  PreparedColumns& prepared = m_prepared;
  if (prepared.m_valid && prepared.m_generation == m_bindings.getGeneration() &&
      prepared.m_translators == source.translators && prepared.m_columnCount == source.columnCount &&
      prepared.m_settings == m_settings) {
    return true;
  }
  prepared.m_valid = false;
  prepared.m_plain = false;
  prepared.m_positions = false;
  prepared.m_inOrder = false;
  prepared.m_rulesTypes = nullptr;
  const mion::vector<Parameter>& bindings = m_bindings.getBindings();
  std::size_t boundCount = 0;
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
    inOrder = inOrder && column.valueIndex == std::int32_t(n - 1);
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
    if (!binding.isBoundByAddress()) {
      column.dataBase = static_cast<unsigned char*>(binding.getData());
      column.dataStride = rowSize == 0 ? column.hostSize : std::int64_t(rowSize);
    }
    column.indicatorBase = reinterpret_cast<unsigned char*>(binding.getLengthIndicator());
    column.indicatorStride = rowSize == 0 ? std::int64_t(sizeof(std::int64_t)) : std::int64_t(rowSize);
    column.shown = m_bindings.getShownIndicators(i);
    prepared.m_positions = prepared.m_positions || binding.getPositionIndicator() != nullptr;
    column.shows = column.shown.any();
    plain = plain && !column.lob && !column.translator->dataIsEncrypted() && column.converter != nullptr &&
            column.dataBase != nullptr && column.indicatorBase != nullptr;
  }
  try {
    prepared.m_values.resize(plain ? lastValue : 0);
    prepared.m_rules.resize(plain ? lastValue : 0);
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return false;
  }
  prepared.m_plain = plain;
  prepared.m_inOrder = plain && inOrder;
  prepared.m_valid = true;
  prepared.m_generation = m_bindings.getGeneration();
  prepared.m_translators = source.translators;
  prepared.m_columnCount = source.columnCount;
  prepared.m_settings = m_settings;
  return true;
}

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
  for (Column& column : m_prepared.m_columns) {
    column.walk = Column::Walk::General;
    column.walkSize = 0;
    if (column.valueIndex >= known) {
      continue;
    }
    const ResultDataSize::RuleEntry& rule = rules[column.valueIndex];
    column.walkSize = rule.size;
    if (rule.versioned) {
      continue;
    }
    switch (rule.rule) {
      case ResultDataSize::Rule::Fixed:
        column.walk = Column::Walk::Fixed;
        break;
      case ResultDataSize::Rule::FixedOrNull:
        column.walk = Column::Walk::FixedOrNull;
        break;
      case ResultDataSize::Rule::Prefixed:
        column.walk = Column::Walk::Prefixed;
        break;
      default:
        break;
    }
  }
}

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
    ++filled;
    auto endFill = [&](ErrorCode code) {
      m_error.setRuntimeError(m_tracer, code);
      (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
      return VELQOR_NOT_OK;
    };
    const std::int64_t t = source.chunkCurrentIndex + (r - startRow);
    if (t > part.getRowCount()) {
      settle();
      return endFill(ERR_RESULTSET_MOVE_FAILED);
    }
    if (carried) {
      carried = false;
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
          column->shown.show(k, *host.lengthIndicator);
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
        rc = fillLOB(part, *column, source, k, r == startRow, host, scratchIndicator);
        if (column->shows && host.lengthIndicator != nullptr) {
          column->shown.show(k, *host.lengthIndicator);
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
          column->shown.show(k, *host.lengthIndicator);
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
    if (walking) {
      if (wholeRows && r + 1 < startRow + count) [[likely]] {
        carried = true;
      } else {
        rows.standOn(walk, std::int32_t(columnCount) - 1);
      }
    }
    if (rowFailed) {
      m_error.assign(m_prepared.m_rowError);
      rowFailed = false;
    }
    if (!m_bindings.setRowStatus(std::uint32_t(k), rowCode)) {
      settle();
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    if (rowCode != VELQOR_OK && rowCode != VELQOR_DATA_TRUNC && rowCode != VELQOR_SUCCESS_WITH_INFO) {
      settle();
      return fillCode;
    }
  }
  settle();
  return fillCode;
}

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
  for (Column* column = columns; column != columnsEnd; ++column) {
    column->host = Conversion::HostValue{
        column->dataBase + (startRow - 1) * column->dataStride, column->hostSize,
        reinterpret_cast<std::int64_t*>(column->indicatorBase + (startRow - 1) * column->indicatorStride)};
    column->value = Conversion::DatabaseValue{};
  }
  VELQOR_Retcode fillCode = VELQOR_OK;
  VELQOR_Retcode rowCode = VELQOR_OK;
  bool rowFailed = false;  // m_prepared.m_rowError holds the error of the row's first failed column
  std::int64_t k = startRow - 1;
  // After a value: what the binding shows of it, the buffers moved on to
  // the next row, its code merged.
  auto converted = [&](Column& column, VELQOR_Retcode rc) {
    if (column.shows) {
      column.shown.show(k, *column.host.lengthIndicator);
    }
    column.host.data = static_cast<unsigned char*>(column.host.data) + column.dataStride;
    column.host.lengthIndicator = reinterpret_cast<std::int64_t*>(
        reinterpret_cast<unsigned char*>(column.host.lengthIndicator) + column.indicatorStride);
    if (rc == VELQOR_OK) [[likely]] {
      return;
    }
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
      next = rows.standsOnRowStart() ? walk.data + walk.at : nullptr;
    }
    rowCode = VELQOR_OK;
    Column* column = columns;
    if (next != nullptr) [[likely]] {
      const unsigned char* const dataEnd = walk.data + walk.length;
      const unsigned char* last = next;
      for (; column != columnsEnd; ++column) {
        std::int64_t size = 0;
        const unsigned char* const p = walkTo(rows, walk, next, dataEnd, *column, rules, size);
        if (p == nullptr) [[unlikely]] {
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
      walk.at = last - walk.data;
      walk.size = next - last;
    }
    if (column == columnsEnd) [[likely]] {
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
    if (rowFailed) [[unlikely]] {
      m_error.assign(m_prepared.m_rowError);
      rowFailed = false;
    }
    if (std::uint32_t(k) < statusCount) [[likely]] {
      statuses[k] = rowCode;
    } else {
      if (!m_bindings.setRowStatus(std::uint32_t(k), rowCode)) {
        settle();
        m_error.addMemoryAllocationFailed(1);
        return done(VELQOR_NOT_OK);
      }
      statuses = m_bindings.rowStatusEntries();
      statusCount = std::uint32_t(m_bindings.getRowStatus().size());
    }
    if (rowCode != VELQOR_OK && !isGoodRetcode(rowCode)) [[unlikely]] {
      settle();
      return done(fillCode);
    }
  }
  settle();
  return done(fillCode);
}

inline bool BoundColumnFill::findValueBuffers(Column& column, std::int64_t k, bool firstRow,
                                              Conversion::HostValue& host, std::int64_t& scratchIndicator) {
  const Parameter& binding = *column.binding;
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

VELQOR_Retcode BoundColumnFill::conversionThrew(const Column& column) {
  // Any other exception passes on to the caller.
  try {
    throw;
  } catch (const Conversion::OutputConversionException& e) {
    m_error.assign(e.getError());
    m_error.traceErrorAndEvaluateTraceStopping(m_tracer);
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

VELQOR_Retcode BoundColumnFill::convertFailed(unsigned column) {
  m_error.setRuntimeError(m_tracer, ERR_NO_DATA_AT_COLUMN, int(column));
  return VELQOR_NOT_OK;
}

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

void BoundColumnFill::traceColumn(unsigned column, const Parameter& binding, std::int64_t k, VELQOR_Retcode rc) {
  if (auto* os = m_traceTo->getStream()) {
    *os << TraceParameterData{
        RuntimeItem(nullptr, m_traceTo, nullptr),  column, &binding, rc, false, nullptr, nullptr, k,
        std::int64_t(m_bindings.getBindingType()), false};
  }
}

}  // namespace VELQOR
