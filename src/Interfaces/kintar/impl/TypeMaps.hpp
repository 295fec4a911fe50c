#pragma once
// The three type maps of the call interface: a server type to a value kind
// with its size, a value kind to the host type of an application buffer, and
// a server type to the host type of a buffer the statement owns. A failed map
// leaves its error in the state and answers false.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "Interfaces/kintar/impl/ErrorState.hpp"
#include "Interfaces/kintar/include/kintar.h"

namespace kintar {

// The character set of a connection's texts (KINTARCharset).
enum KINTARCharset : std::int32_t { CharsetAscii = 1, CharsetUtf8 = 2, CharsetUcs2 = 3 };

struct TypeDescription {
  kintar_data_type kind = A_INVALID;
  kintar_native_type nativeType = DT_NOTYPE;
  std::uint64_t maxSize = 0;
};

// Map 1, for describing parameters and columns. The kind stays as it was for
// an unhandled type (nativeType DT_NOTYPE, the length as max size).
[[nodiscard]] bool velqorToKINTARType(std::int32_t sqlType, std::int32_t length, TypeDescription& description,
                                      ErrorState& state);
// The kind an application put into a value record, read as the integer it
// may be: any other number must not be loaded as the enumeration.
[[nodiscard]] inline std::int32_t kindOf(const kintar_data_value& value) noexcept {
  std::int32_t kind;
  std::memcpy(&kind, reinterpret_cast<const unsigned char*>(&value) + offsetof(kintar_data_value, type), sizeof kind);
  return kind;
}
// Map 2, for buffers the application bound.
[[nodiscard]] bool kintarToVELQORHostType(std::int32_t kind, std::int32_t nativeType, KINTARCharset charset,
                                          VELQOR_HostType& host, ErrorState& state);
// Map 3, for columns the application did not bind.
[[nodiscard]] bool velqorToVELQORHostType(std::int32_t sqlType, KINTARCharset charset, VELQOR_HostType& host,
                                          ErrorState& state);
// The plain host type of a LOB host type, for reading a value without a LOB object.
[[nodiscard]] VELQOR_HostType convertBlobTypeToNoneBlobType(VELQOR_HostType host) noexcept;
[[nodiscard]] bool isLobType(std::int32_t nativeType) noexcept;

}  // namespace kintar
