#pragma once
// One result column of a statement as the call interface describes it: the
// kind, native type and size from the first type map, precision, scale,
// nullability and the four names, each name held in the statement's string
// encoding in a buffer of its own. Bindings and value buffers join it with
// fetching.

#include <cstdint>

#include "Interfaces/VELQOR/impl/VELQOR_ResultSetMetaData.hpp"
#include "Interfaces/kintar/impl/ErrorState.hpp"
#include "Interfaces/kintar/impl/TypeMaps.hpp"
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

  // Describes column (one-based) of the metadata; false with the map's
  // error in state when the interface cannot describe its type.
  [[nodiscard]] bool describe(VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset,
                              kintar::ErrorState& state);
  // Puts one name, converted by getter into the charset's encoding, cut to
  // fit with its terminator; a name that cannot be converted stays empty.
  void SetName(NameType type, VELQOR::VELQOR_ResultSetMetaData& metadata, int column, kintar::KINTARCharset charset);
  // The record handed to the application; the names stay owned by the field.
  void fillColumnInfo(kintar_column_info& info) const noexcept;
};

namespace kintar {

// The encoding of the texts of a connection with this charset.
[[nodiscard]] VELQOR_StringEncodingType::Encoding encodingOf(KINTARCharset charset) noexcept;

}  // namespace kintar
