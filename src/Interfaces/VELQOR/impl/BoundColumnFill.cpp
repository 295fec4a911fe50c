/*
 * Moves rows of a fetched chunk into the application's bound columns, converting each value to the
 * host type of its binding. Rows are taken in order, and within a row each bound column goes
 * either to the LOB path or to the conversion of ordinary values. The column codes are merged by
 * severity into a status for the row and a result for the whole call. Truncation and warnings let
 * the fill go on, while a worse code ends it after the row. The methods share one error object, so
 * the first failure of a row is put aside and restored at the row's end.
 */
#include "Interfaces/VELQOR/impl/BoundColumnFill.hpp"

#include <optional>

#include "Interfaces/VELQOR/Conversion/impl/OutputConversionException.hpp"
#include "Interfaces/VELQOR/impl/Conversion/Translator.hpp"
#include "Interfaces/VELQOR/impl/ResultValueReader.hpp"
#include "Interfaces/VELQOR/impl/trace/Tracer.hpp"
#include "Interfaces/tools/TraceFlags.hpp"
#include "mio/base/impl/exception_classes.hpp"

namespace VELQOR {

namespace {

// Severity used by mergeRetcode, independent of the numeric values of the codes. A code not listed
// gets -1 and so cannot replace a listed one.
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

}  // namespace

// Keeps the worse code, and the earlier one on a tie: OK, then DATA_TRUNC, then SUCCESS_WITH_INFO
// gives DATA_TRUNC.
VELQOR_Retcode mergeRetcode(VELQOR_Retcode accumulated, VELQOR_Retcode code) noexcept {
  return rank(code) > rank(accumulated) ? code : accumulated;
}

VELQOR_Retcode BoundColumnFill::fillRowsWithData(HeapResultSetPart& part, const Source& source, std::int64_t startRow,
                                                 std::int32_t count, std::uint32_t& filled) {
  filled = 0;
  Tracer* const tracer = m_item.getErrorTracer();
  if (startRow < 1 || count < 1) {
    m_error.setRuntimeError(tracer, ERR_ROWSET_SIZE_TOO_SMALL);
    return VELQOR_NOT_OK;
  }
  const mion::vector<Parameter>& bindings = m_bindings.getBindings();
  // Fewer bindings than columns are fine. With too many the error names the first column that does
  // not exist: 5 for a result of 4 columns.
  if (bindings.size() > std::size_t(source.columnCount)) {
    m_error.setRuntimeError(tracer, ERR_INVALID_COLUMN_INDEX, int(source.columnCount + 1));
    return VELQOR_NOT_OK;
  }
  // Decided once per call; the column loop then tests just this pointer.
  m_traceTo =
      tracer != nullptr && TraceFlags::isTraceFlagLevelEnabled(tracer->getTraceLevelWord(), Trace::Sql, Trace::Info)
          ? tracer
          : nullptr;
  if (m_traceTo != nullptr) {
    if (auto* os = m_traceTo->getStream()) {
      *os << "DATA:\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\nROW: " << static_cast<long long>(startRow)
          << "\n";
    }
  }

  VELQOR_Retcode fillCode = VELQOR_OK;
  for (std::int64_t r = startRow; r < startRow + count; ++r) {
    // Rows count from 1, the places in the bound arrays from 0.
    const std::int64_t k = r - 1;
    // Counted before anything can fail, so filled includes the row at which the fill stopped.
    ++filled;
    auto endFill = [&](ErrorCode code) {
      m_error.setRuntimeError(tracer, code);
      (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
      return VELQOR_NOT_OK;
    };
    // Translates the row number into one of the chunk: with chunkCurrentIndex 11 and startRow 5,
    // row 7 is chunk row 13.
    const std::int64_t t = source.chunkCurrentIndex + (r - startRow);
    if (t > part.getRowCount()) {
      return endFill(ERR_RESULTSET_MOVE_FAILED);
    }
    bool protocolError = false;
    if (!part.iterator().setRow(std::int32_t(t), protocolError)) {
      return endFill(ERR_RESULTSET_PROTOCOL_ERROR);
    }

    VELQOR_Retcode rowCode = VELQOR_OK;
    std::optional<Error> rowError;  // the error of the row's first failed ordinary column
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      const Parameter& binding = bindings[i];
      // An unbound column is skipped but keeps its number, since column numbers come from the
      // position in the bindings.
      if (binding.getHostType() == VELQOR_HOSTTYPE_NOT_SET) {
        continue;
      }
      const unsigned column = unsigned(i + 1);
      Conversion::Translator* translator = source.translators[i];
      VELQOR_Retcode rc;
      if (translator->isLOB()) {
        rc = fillLOB(part, binding, *translator, source, k);
      } else {
        bool endsFill = false;
        rc = fillValue(part, binding, *translator, column, k, r == startRow, endsFill);
        // The binding itself is unusable, so the remaining columns and rows are not tried.
        if (endsFill) {
          (void)m_bindings.setRowStatus(std::uint32_t(k), VELQOR_NOT_OK);
          return VELQOR_NOT_OK;
        }
        // Later columns of the row are still filled and report into the same m_error, so the first
        // error is copied here and put back after the loop. SUCCESS_WITH_INFO is kept this way
        // too, truncation is not.
        if (rc != VELQOR_OK && rc != VELQOR_DATA_TRUNC && !rowError) {
          rowError.emplace(m_error);
        }
      }
      fillCode = mergeRetcode(fillCode, rc);
      rowCode = mergeRetcode(rowCode, rc);
      if (m_traceTo != nullptr) {
        traceColumn(column, binding, k, rc);
      }
    }
    if (rowError) {
      m_error.assign(*rowError);
    }
    if (!m_bindings.setRowStatus(std::uint32_t(k), rowCode)) {
      m_error.addMemoryAllocationFailed(1);
      return VELQOR_NOT_OK;
    }
    // The row was finished with all its columns, but no further row is started.
    if (rowCode != VELQOR_OK && rowCode != VELQOR_DATA_TRUNC && rowCode != VELQOR_SUCCESS_WITH_INFO) {
      return fillCode;
    }
  }
  return fillCode;
}

// Converts one value that is not a LOB. A failed conversion comes back as a code alone; endsFill
// is set for faults of the binding, a position other than 1 or missing data memory.
VELQOR_Retcode BoundColumnFill::fillValue(HeapResultSetPart& part, const Parameter& binding,
                                          Conversion::Translator& translator, unsigned column, std::int64_t k,
                                          bool firstRow, bool& endsFill) {
  Tracer* const tracer = m_item.getErrorTracer();
  const std::int64_t* position = binding.getPositionIndicator();
  if (firstRow && position != nullptr && *position != 1) {
    m_error.setRuntimeError(tracer, ERR_NOT_IMPLEMENTED, "Binding of data types other than BLOB/CLOB/NCLOB with offset",
                            __FILE__, __LINE__);
    endsFill = true;
    return VELQOR_NOT_OK;
  }
  const std::uint64_t rowSize = m_bindings.getBindingType();
  // The binding type serves as the row size from which dataAt and indicatorAt find the entries of
  // row k.
  unsigned char* data = binding.dataAt(k, rowSize);
  std::int64_t scratchIndicator = 0;
  std::int64_t* indicator = binding.indicatorAt(k, rowSize);
  if (indicator == nullptr) {
    // The conversion gets a place for the length even if none was bound; the value is dropped on
    // return.
    indicator = &scratchIndicator;
  }
  // Null data memory is accepted in one case: a column of type code 45 in row 0.
  if (data == nullptr && !(translator.typeCode == TableTypeCode && k == 0)) {
    m_error.setRuntimeError(tracer, ERR_PARAMETER_NULL_POINTER, int(column));
    endsFill = true;
    return VELQOR_NOT_OK;
  }

  Conversion::ConversionOptions options;
  options.nullTerminate = binding.isTerminate();
  options.chopBlanks = m_settings.chopBlanks;
  options.tarqTimeFormat = m_settings.tarqTimeFormat;
  options.emptyTimestampIsNull = m_settings.emptyTimestampIsNull;
  options.isoTimestampOutput = m_settings.isoTimestampOutput;
  options.rowIndex = k;
  options.columnMetaData = &translator;
  options.columnIndex = std::int32_t(column);
  options.typeCode = translator.typeCode;
  options.hostType = binding.getHostType();
  options.sqlMode = m_settings.sqlMode;
  options.dataFormatVersion = m_settings.dataFormatVersion;

  Conversion::HostValue host{data, binding.getBytesLength(), indicator};
  Conversion::DatabaseValue value;
  std::int64_t readOffset = 0;
  // Exceptions are turned into codes here, so one bad value does not keep the rest of the row from
  // being filled.
  try {
    return readAndConvertValue(part, translator.getIndex(),
                               static_cast<Communication::Protocol::DataTypeCodeEnum>(translator.typeCode), value,
                               readOffset, binding.getHostType(), host, options, m_error, tracer);
  } catch (const Conversion::OutputConversionException& e) {
    // The exception brings its own error and return code, and both are passed on unchanged.
    m_error.assign(e.getError());
    m_error.traceErrorAndEvaluateTraceStopping(tracer);
    return e.getReturnCode();
  } catch (const mion::null_pointer&) {
    m_error.setRuntimeError(tracer, ERR_NO_DATA_AT_COLUMN, int(column));
    return VELQOR_NOT_OK;
  } catch (const mion::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    return VELQOR_NOT_OK;
  } catch (const mion::exception& e) {
    m_error.setUnexpectedException(m_item, e, ERR_UNHANDLED_EXCEPTION);
    return VELQOR_NOT_OK;
  }
}

VELQOR_Retcode BoundColumnFill::fillLOB(HeapResultSetPart& part, const Parameter& binding,
                                        Conversion::Translator& translator, const Source& source, std::int64_t k) {
  Conversion::ReadLOB* lob = translator.createReadLOB(part.iterator(), m_translatorHost, source.currentRowPosition + k,
                                                      k, std::int64_t(m_bindings.getBindingType()));
  if (lob == nullptr) {
    // Without a reader the error count decides: entries in m_error make the column fail, otherwise
    // it counts as OK and nothing is written here.
    return m_error.getErrorCount() > 0 ? VELQOR_NOT_OK : VELQOR_OK;
  }
  // Reading LOB data needs the row set's LOB host, which LOB translators come with.
  (void)binding;
  m_error.setRuntimeError(m_item.getErrorTracer(), ERR_INTERNAL_ERROR, "LOB column without LOB host");
  return VELQOR_NOT_OK;
}

void BoundColumnFill::traceColumn(unsigned column, const Parameter& binding, std::int64_t k, VELQOR_Retcode rc) {
  // Uses m_traceTo without a test; the caller has to make sure it is set, as the column loop does.
  if (auto* os = m_traceTo->getStream()) {
    *os << TraceParameterData{
        RuntimeItem(nullptr, m_traceTo, nullptr),  column, &binding, rc, false, nullptr, nullptr, k,
        std::int64_t(m_bindings.getBindingType()), false};
  }
}

}  // namespace VELQOR
