#pragma once
// One result column of a statement as the call interface describes it: the
// kind, native type and size from the first type map, precision, scale,
// nullability and the four names, each name held in the statement's string
// encoding in a buffer of its own; then how it is bound to the result set
// (the application's buffer, or one of the statement's own) and the value
// last handed out by kintar_get_column. Memory comes from the statement's
// allocator and goes back with FreeMembers.

#include <cstdint>

#include "Interfaces/VELQOR/Public/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_ColumnIndicators.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "Interfaces/kintar/impl/ErrorState.hpp"
#include "Interfaces/kintar/impl/TypeMaps.hpp"
#include "Interfaces/kintar/impl/ValuePieces.hpp"
#include "Interfaces/kintar/include/kintar.h"

struct kintar_field {
  enum NameType { Schema = 0, Table = 1, Label = 2, ColumnName = 3 };
  static constexpr std::size_t NameSize = 512;

  std::int32_t columnNumber = 0;  // one-based
  char names[4][NameSize] = {};
  kintar_data_type kind = A_INVALID;
  kintar_native_type nativeType = DT_NOTYPE;
  std::uint16_t precision = 0;
  std::uint16_t scale = 0;
  std::int32_t nullable = 0;
  std::uint64_t maxSize = 0;
  std::int32_t sqlType = 0;
  std::int32_t describedLength = 0;  // the column length the description was made from

  // Binding: the host type bound with; the application's copy of its record
  // (isBound) or the statement's own value record made by kintar_get_column.
  VELQOR_HostType hostType = VELQOR_HOSTTYPE_NOT_SET;
  kintar_data_value* binding = nullptr;
  std::int32_t isBound = 0;
  std::int32_t boundBeforeExecute = 0;
  // Bytes per row of the placeholder, which takes unbound columns (10 bytes,
  // 40 when widened: a value is read again in full by kintar_get_column).
  std::uint64_t elementSize = 0;
  unsigned char* placeholder = nullptr;
  // The host type the placeholder is bound with. Text for an ASCII host goes
  // in as UCS-4 (four times the room): a character beyond U+00FF must fail
  // only the kintar_get_column that asks for it, not every fetch.
  VELQOR_HostType placeholderHostType = VELQOR_HOSTTYPE_NOT_SET;
  // The current value as kintar_get_column hands it out.
  std::int32_t isNull = 0;
  std::int64_t length = 0;
  // Length/indicator per row of the row set, bound to the result set; read
  // back for the first row only (the fill may leave the others' to the
  // application's lengths).
  std::int64_t* indicators = nullptr;
  // Row 0's shown length when the application bound no length array to a
  // one-row row set (the only one kintar_get_column reads): what the fill
  // wrote of a cut LOB whose indicator tells no whole length.
  std::int64_t firstLength = 0;
  // What kintar_get_data cuts the current value's pieces from: the whole
  // value, or for a LOB the part read last.
  kintar::PieceWindow pieces;

  static constexpr std::uint64_t PlaceholderSize = 10;

  // Describes column (one-based) of the metadata into a freed record; false
  // with the map's error in state when the interface cannot describe its type.
  [[nodiscard]] bool describe(VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset,
                              kintar::ErrorState& state);
  // The metadata still describes column (one-based) as this record has it:
  // the same type, length, precision, scale and, when asked (the reply
  // described the result anew), nullability and names.
  [[nodiscard]] bool describedAs(VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset,
                                 bool withNames) const;
  // Puts one name, converted by getter into the charset's encoding, cut to
  // fit with its terminator; a name that cannot be converted stays empty.
  void SetName(NameType type, VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset);
  // SetName's name, into a buffer of the record's name size zeroed behind it.
  static void readName(NameType type, VELQOR::VELQOR_ResultSetMetaData& metadata, int column,
                       kintar::KINTARCharset charset, char (&name)[NameSize]);
  // The record handed to the application; the names stay owned by the field.
  void fillColumnInfo(kintar_column_info& info) const noexcept;

  // Keeps a copy of the application's record (null: unbinds).
  [[nodiscard]] bool bind(const kintar_data_value* value, bool beforeExecute, mion::allocator& allocator);
  // Takes over the application's binding of another record of this column
  // (a record of a new description), which is left without it.
  void takeBinding(kintar_field& from) noexcept;
  // Frees the binding, with its buffer when it is the statement's own.
  void freeBinding(mion::allocator& allocator) noexcept;
  // Placeholder, indicators, binding and piece value.
  void FreeMembers(mion::allocator& allocator) noexcept;
  // New indicators (and placeholder for an unbound column) for rows of the
  // row set, and the host type to bind with; false with the state set.
  [[nodiscard]] bool prepareFetchBuffers(std::uint32_t rows, kintar::KINTARCharset charset, mion::allocator& allocator,
                                         kintar::ErrorState& state);
  [[nodiscard]] bool usesPlaceholder() const noexcept { return placeholder != nullptr; }
  // A BLOB, CLOB or NCLOB column (read through its locator).
  [[nodiscard]] bool isLOB() const noexcept {
    return nativeType == DT_CLOB || nativeType == DT_NCLOB || nativeType == DT_BLOB || nativeType == DT_TEXT ||
           nativeType == DT_BINTEXT || nativeType == DT_LOCATOR;
  }
  // The host type the result set fills this column's buffer with.
  [[nodiscard]] VELQOR_HostType fetchHostType() const noexcept {
    return usesPlaceholder() ? placeholderHostType : hostType;
  }
  // The first row's length/indicator in the units of the column's host type
  // (a widened placeholder counts 4 bytes per character); -1 without one.
  [[nodiscard]] std::int64_t firstIndicator() const noexcept;
  // Where the fill puts the application binding's NULL flags, lengths cut to
  // the buffer size (into firstLength for rows 1 without a length array), and
  // a zero after a string that left room.
  [[nodiscard]] VELQOR::VELQOR_ColumnIndicators shownIndicators(std::uint32_t rows) noexcept;
  // The buffer kintar_get_column reads the current value into, for a value
  // of length (the first indicator; a LOB's own length, in characters for
  // text): that length (at least the described size + 1 for numbers, dates
  // and times), 4 or 2 bytes per character for text on UTF-8 or UCS-2, and
  // the terminator.
  [[nodiscard]] std::uint64_t valueBufferSize(kintar::KINTARCharset charset, std::int64_t length) const noexcept;
  // Terminator bytes of a string value in the charset.
  [[nodiscard]] static std::uint64_t terminatorSize(kintar::KINTARCharset charset) noexcept;
  // Native types whose values are text (sized per character by kintar_get_column).
  [[nodiscard]] static bool isText(kintar_native_type nativeType) noexcept;
};

namespace kintar {

// The encoding of the texts of a connection with this charset.
[[nodiscard]] VELQOR_StringEncodingType::Encoding encodingOf(KINTARCharset charset) noexcept;

}  // namespace kintar
