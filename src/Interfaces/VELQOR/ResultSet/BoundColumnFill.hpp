// Converts rows of held result data into the bound columns of a row set:
// one status per row, one merged code for the call. Values are converted
// straight from the reply data into the bound buffers; nothing is allocated
// per row or per value. The result set supplies its bindings, column
// translators, settings and error object, and the chunk's current row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Error/Error.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Conversion/Output/ConversionTypes.hpp"
#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ResultDataIterator.hpp"
#include "Interfaces/VELQOR/ResultSet/ColumnBindings.hpp"
#include "Interfaces/VELQOR/ResultSet/HeapResultSetPart.hpp"

namespace VELQOR {

namespace Conversion {
class Translator;
class TranslatorHost;
struct HostValue;
}  // namespace Conversion

// Connection settings every value conversion of a result reads.
struct ResultConversionSettings {
  bool chopBlanks = false;
  bool tarqTimeFormat = false;
  bool emptyTimestampIsNull = true;
  bool isoTimestampOutput = false;
  std::int32_t sqlMode = 2;
  std::int32_t dataFormatVersion = 1;

  bool operator==(const ResultConversionSettings&) const = default;
};

// The options of converting one value of a column (or output parameter) into
// a host buffer of hostType under the connection's settings.
[[nodiscard]] Conversion::ConversionOptions conversionOptions(const ResultConversionSettings& settings,
                                                              const Conversion::Translator& translator,
                                                              std::int32_t column, VELQOR_HostType hostType,
                                                              bool terminate) noexcept;

// Merges a code into an accumulated one: NOT_OK, then OVERFLOW, DATA_TRUNC,
// SUCCESS_WITH_INFO, OK; other codes (NO_DATA_FOUND, NEED_DATA) change nothing.
[[nodiscard]] VELQOR_Retcode mergeDifferentRetcode(VELQOR_Retcode accumulated, VELQOR_Retcode code) noexcept;
// Inline for the fill's every value, which mostly merges OK into OK.
[[nodiscard]] inline VELQOR_Retcode mergeRetcode(VELQOR_Retcode accumulated, VELQOR_Retcode code) noexcept {
  return code == accumulated ? accumulated : mergeDifferentRetcode(accumulated, code);
}
// OK, DATA_TRUNC or SUCCESS_WITH_INFO.
[[nodiscard]] inline bool isGoodRetcode(VELQOR_Retcode code) noexcept {
  return code == VELQOR_OK || code == VELQOR_DATA_TRUNC || code == VELQOR_SUCCESS_WITH_INFO;
}

// Reads the LOB values of a fill through their locators: the row set, which
// keeps the readers of its rows.
class LOBColumnSource {
 public:
  virtual ~LOBColumnSource() = default;
  // The value of the translator's column in the part's current row (the
  // result's row `row`) into the host buffer; -1 into the indicator for NULL.
  virtual VELQOR_Retcode fillLOBValue(HeapResultSetPart& part, Conversion::Translator& translator, std::int64_t row,
                                      VELQOR_HostType hostType, Conversion::HostValue& host, bool terminate) = 0;
};

class BoundColumnFill {
 public:
  struct Source {
    // Column translators by column (index 0 is column 1); their count is the
    // result's column count.
    Conversion::Translator* const* translators = nullptr;
    std::int32_t columnCount = 0;
    // Index of the chunk's current row in the part (0-based) and the
    // result's current row position (1-based, negative from the end).
    std::int32_t chunkCurrentIndex = 0;
    std::int64_t currentRowPosition = 1;
  };

  // What every value of one bound column shares.
  struct Column {
    const Parameter* binding = nullptr;
    Conversion::Translator* translator = nullptr;
    unsigned number = 0;          // 1-based
    std::int32_t valueIndex = 0;  // of its value among the row's values (the translator's index - 1)
    bool lob = false;
    // Only the row changes from value to value.
    Conversion::ConversionOptions options;
    // nullptr: the general dispatch chooses for every value.
    Conversion::DataConversion::Converter converter = nullptr;
    // The addresses of row k, as Parameter::dataAt and indicatorAt compute
    // them, without their checks: base + k * stride. A null dataBase leaves
    // the data address to dataAt (bound by address, or no buffer).
    unsigned char* dataBase = nullptr;
    std::int64_t dataStride = 0;
    unsigned char* indicatorBase = nullptr;
    std::int64_t indicatorStride = 0;
    std::int64_t hostSize = 0;
    std::uint64_t rowSize = 0;
    // Written from each value's length/indicator when the binding asks for it.
    VELQOR_ColumnIndicators shown;
    bool shows = false;
    // What the walked fill does after a value: nothing, show it, or (rows
    // after the first of a binding whose indicators are read back for row 0
    // only, the indicator then written straight into shown.lengths) cut the
    // length in place, with the NULL flag and the terminator as bound.
    // The Wide kinds write a terminator of two zero bytes (UCS-2).
    enum class After : unsigned char {
      Nothing,
      Show,
      Cut,
      CutFlag,
      CutTerminate,
      CutFlagTerminate,
      CutTerminateWide,
      CutFlagTerminateWide
    };
    After after = After::Nothing;
    // For row 0 of the row set, and for the rows after it.
    After afterFirst = After::Nothing;
    After afterRest = After::Nothing;
    // The cut kinds' common case in one compare: a length below it (the
    // length + 1, so that NULL counts, for a kind without a terminator) is
    // shown as it is, with its terminator where the kind writes one.
    std::uint64_t keptBelow = 0;
    // The size of a value by its first byte, from the size rule of the part's
    // type code (looked up when the part's type codes change); 0 when the
    // rule alone cannot size it.
    unsigned char sizes[256] = {};
    // The walked fill's buffers of the row being filled, moved on by the
    // strides row by row (converters never change the record's members).
    Conversion::HostValue host;
    Conversion::DatabaseValue value;
  };

  // The bound columns, kept by the result set from call to call: prepared
  // again only when the bindings, the column translators or the settings
  // have changed since.
  class PreparedColumns {
   public:
    static constexpr std::int64_t BlockRows = 64;

    explicit PreparedColumns(mion::allocator& allocator)
        : m_columns(allocator),
          m_values(allocator),
          m_rules(allocator),
          m_blockValues(allocator),
          m_rowError(allocator) {}
    // Exchanges what was prepared with columns of the same allocator, each
    // going with the bindings it was prepared from (their generation).
    void swap(PreparedColumns& other) noexcept;
    // Prepared again at the next fill.
    void invalidate() noexcept { m_valid = false; }

   private:
    friend class BoundColumnFill;
    mion::vector<Column> m_columns;
    // Where a row's values lie, up to the last bound one, found in one walk per
    // row, and the size rules of their type codes (looked up once per call).
    mion::vector<const unsigned char*> m_values;
    mion::vector<ResultDataSize::RuleEntry> m_rules;
    // The values of up to BlockRows rows walked ahead (row by row), which
    // the walked fill converts column by column.
    mion::vector<const unsigned char*> m_blockValues;
    VELQOR_Retcode m_blockCodes[BlockRows] = {};
    // The type codes m_rules were looked up for: the same part (or a part at
    // the same address, of the same result and so of the same types) keeps them.
    const ResultDataIterator::TypeCode* m_rulesTypes = nullptr;
    // The error of a row's first failed ordinary column, kept until the row ends.
    Error m_rowError;
    bool m_valid = false;
    // A binding has a position indicator, whose value is checked on every call.
    bool m_positions = false;
    // Plain, and column n is bound to value n: a row's values are found as
    // they are converted, in one walk.
    bool m_inOrder = false;
    // A column's afterRest cuts in place.
    bool m_straight = false;
    // Every column's rule sizes its values by their first byte (the last
    // looked-up rules): only then can rows be walked ahead in blocks.
    bool m_sizedByRules = false;
    // Every column unencrypted, not a LOB, with a converter, a data and an
    // indicator address by row: the row loop without the general checks.
    bool m_plain = false;
    std::uint64_t m_generation = 0;
    Conversion::Translator* const* m_translators = nullptr;
    std::int32_t m_columnCount = 0;
    ResultConversionSettings m_settings;
  };

  BoundColumnFill(ColumnBindings& bindings, const ResultConversionSettings& settings, Error& error,
                  const ErrorContext& item, Conversion::TranslatorHost& translatorHost,
                  PreparedColumns& prepared) noexcept
      : m_bindings(bindings),
        m_settings(settings),
        m_error(error),
        m_item(item),
        m_translatorHost(translatorHost),
        m_prepared(prepared) {}
  // Where LOB columns are read; without one they fail.
  void setLOBSource(LOBColumnSource* source) noexcept { m_lobSource = source; }

  // Fills rows startRow to startRow + count - 1 (1-based) of the row set
  // from the part's rows at the chunk's current index on; filled counts the
  // rows taken.
  VELQOR_Retcode fillRowsWithData(HeapResultSetPart& part, const Source& source, std::int64_t startRow,
                                  std::int32_t count, std::uint32_t& filled);

 private:
  // The bound columns of the bindings into m_prepared; false with the error set.
  bool prepareColumns(const Source& source);
  // The buffers of one bound ordinary column in row k (0-based) into host;
  // false with the error set when the fill must end.
  bool findValueBuffers(Column& column, std::int64_t k, bool firstRow, Conversion::HostValue& host,
                        std::int64_t& scratchIndicator);
  // Its value converted into them; a converter's exception passes through.
  VELQOR_Retcode convertValue(HeapResultSetPart& part, Column& column, Conversion::HostValue& host);
  VELQOR_Retcode convertFailed(unsigned column);
  // The current exception of a conversion of column into the error and its code.
  VELQOR_Retcode conversionThrew(const Column& column);
  VELQOR_Retcode fillLOB(HeapResultSetPart& part, Column& column, const Source& source, std::int64_t k, bool firstRow,
                         Conversion::HostValue& host, std::int64_t& scratchIndicator);
  void traceColumn(unsigned column, const Parameter& binding, std::int64_t k, VELQOR_Retcode rc);
  // Plain: every column as m_plain allows (its position indicators checked);
  // Rows: more than one row, a walk over a whole row going on into the next.
  template <bool Plain, bool Rows = false>
  VELQOR_Retcode fillRows(HeapResultSetPart& part, const Source& source, Column* columns, std::size_t columnCount,
                          std::int64_t startRow, std::int32_t count, std::uint32_t& filled);
  // Plain columns bound in value order to every value of the row: one walk
  // per row, going on into the next row, each value sized by its column's
  // own rule.
  VELQOR_Retcode fillWalkedRows(HeapResultSetPart& part, const Source& source, Column* columns, std::size_t columnCount,
                                std::int64_t startRow, std::int32_t count, std::uint32_t& filled);
  // Rows k on (2 to limit of them, from the value at next on) walked ahead
  // and converted one column after the other: the one-column converter,
  // buffers and options stay at hand. The rows taken, their codes (OK or
  // DATA_TRUNC) in m_blockCodes, the iterator onto the last and walk on its
  // last value; 0 when the rules cannot size two rows, and after a value that
  // fails otherwise than cut, which leaves the rest of the call (blocks set
  // false) to the row walk from row k on, so that every failure is met in
  // its row and column.
  // Room for takeBlock's values of columnCount columns, made at the first
  // fill that can use it; false without it (the rows are then walked one by one).
  bool sizeBlockValues(std::size_t columnCount) noexcept;
  [[gnu::noinline]] std::int64_t takeBlock(ResultDataIterator& rows, ResultDataIterator::ValueWalk& walk,
                                           Column* columns, std::size_t columnCount, const unsigned char* next,
                                           std::int64_t k, std::int64_t limit, bool& blocks);
  // The size rules of the part's type codes (and each column's walk) when
  // they are not those of the last call.
  void lookUpRules(const ResultDataIterator& rows) {
    if (rows.getTypeCodes() != m_prepared.m_rulesTypes ||
        std::int32_t(m_prepared.m_values.size()) > rows.getColumnCount()) [[unlikely]] {
      lookUpRulesAgain(rows);
    }
  }
  void lookUpRulesAgain(const ResultDataIterator& rows);
  // False with the error set when a binding's position indicator asks for an offset.
  bool checkPositions();
  // After a failed value (rc not OK): the row's first failure keeps its error
  // apart; a cut value fails nothing.
  void keepRowError(VELQOR_Retcode rc, bool& rowFailed) {
    if (rc != VELQOR_DATA_TRUNC && !rowFailed) {
      m_prepared.m_rowError.assign(m_error);
      rowFailed = true;
    }
  }

  ColumnBindings& m_bindings;
  const ResultConversionSettings& m_settings;
  Error& m_error;
  const ErrorContext& m_item;
  Conversion::TranslatorHost& m_translatorHost;
  PreparedColumns& m_prepared;
  LOBColumnSource* m_lobSource = nullptr;
  Tracer* m_tracer = nullptr;   // the item's error tracer, taken once per call
  Tracer* m_traceTo = nullptr;  // set for the call when SQL tracing is at least 4
};

}  // namespace VELQOR
