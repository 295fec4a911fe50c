/*
 * Maps each integer host type code to the fixed-width C++ type of the same size and signedness, so
 * converter templates can range-check and store a value without a switch.
 */
#pragma once
// The C++ integer type behind each integer host type.

#include <cstdint>

#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"

namespace VELQOR {
namespace Conversion {

// Left undefined on purpose of the specializations below: naming type for another host code fails
// to compile.
template <int Host>
struct HostInteger;
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT1> {
  using type = std::uint8_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT1> {
  using type = std::int8_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT2> {
  using type = std::uint16_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT2> {
  using type = std::int16_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT4> {
  using type = std::uint32_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT4> {
  using type = std::int32_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_UINT8> {
  using type = std::uint64_t;
};
template <>
struct HostInteger<VELQOR_HOSTTYPE_INT8> {
  using type = std::int64_t;
};

}  // namespace Conversion
}  // namespace VELQOR
