// The value one parameter row holds for one partitioning parameter, as the
// server sees it: a canonical text chosen by the partitioning column's type
// letter and the host type of the application's buffer, hashed (hash mode)
// or handed back for comparison with range bounds (text mode). Pure: no
// error, no trace, no state; false means "not computable".
#pragma once

#include <cstdint>

#include "Interfaces/VELQOR/Conversion/Translators/Parameter.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Statement/ValueHash.hpp"
#include "api/Communication/Protocol/PartitionParts.hpp"
#include "mio/base/impl/basic_string.hpp"

namespace VELQOR {

using RoutingText = mion::basic_string<char, mion::char_traits<char>>;

// Type letters of the partition parameter entry.
namespace PartitionTypeLetter {
inline constexpr unsigned char Longdate = 64, Alphanum = 65, Fixed = 66, FixedString = 67, Date = 68, Float = 70,
                               Int = 73, SDFloat = 76, DecimalFloat = 77, Raw = 82, String = 83, TextOld = 84,
                               Text = 86, Double = 100, Daydate = 101, Seconddate = 115, Time = 116, Secondtime = 117;
}

// metadata: the parameter's column length (precision) and scale (0x7fff: none);
// may be null where neither matters. function: 0 none, 1 YEAR, 2 MONTH.
[[nodiscard]] bool computeHash(std::uint32_t& hash, const Communication::Protocol::PartitionParameterInfo& info,
                               const Parameter& parameter, bool chopBlanks, std::int64_t row, std::uint64_t rowSize,
                               const Conversion::ValueMetaData* metadata, unsigned char function, RoutingText& text,
                               bool hashWanted);

// The highest host type up to which bound integers (VELQOR_HOSTTYPE_UINT1 ..
// the limit) hash under this letter and metadata as their plain decimal
// digits; below VELQOR_HOSTTYPE_UINT1 when none do. Depends on the column
// only, so it is found once per parameter, not per row.
[[nodiscard]] int decimalHashHostLimit(unsigned char letter, const Conversion::ValueMetaData* metadata) noexcept;

// The hash of the decimal digits of the integer of host type UINT1 .. INT8 at data.
[[nodiscard]] std::uint32_t integerDigitsHash(int host, const unsigned char* data) noexcept;

// A NULL hashes as the empty text and data at execute is not known yet:
// true when the indicator decided, with the outcome in computable.
inline bool indicatorDecides(const Parameter& parameter, std::int64_t row, std::uint64_t rowSize, std::uint32_t& hash,
                             bool& computable) noexcept {
  const std::int64_t* indicator = parameter.indicatorAt(row, rowSize);
  if (indicator == nullptr) return false;
  if (*indicator == Parameter::NullData) {
    hash = ValueHash::nullHash;
    computable = true;
    return true;
  }
  computable = false;
  return Parameter::isDataAtExecute(*indicator);
}

// computeHash in hash mode for a bound integer (host UINT1 .. INT8) whose
// column hashes its decimal digits: the same hash, without the dispatch.
// Inline: it runs for every row of a hashed batch.
[[nodiscard]] inline bool computeIntegerHash(std::uint32_t& hash, const Parameter& parameter, std::int64_t row,
                                             std::uint64_t rowSize) noexcept {
  bool computable = false;
  if (indicatorDecides(parameter, row, rowSize, hash, computable)) return computable;
  const unsigned char* data = parameter.dataAt(row, rowSize);
  if (data == nullptr) return false;
  hash = integerDigitsHash(int(parameter.getHostType()), data);
  return true;
}

}  // namespace VELQOR
