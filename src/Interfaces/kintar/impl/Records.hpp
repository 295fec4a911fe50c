/*
 * Checks at compile time that the public structs keep their agreed layout, so a changed field
 * stops the build instead of breaking compiled applications. The size of each record is checked
 * along with its field offsets, and kintar_data_value comes first because two later records embed
 * it. None of these checks leaves code at run time.
 */
#pragma once
// The records of the public header, fixed byte by byte: applications compiled
// against any release pass them by address, so sizes and offsets are part of
// the interface (64-bit little-endian targets).

#include <cstddef>

#include "Interfaces/kintar/include/kintar.h"

namespace kintar::records {

static_assert(sizeof(void*) == 8 && sizeof(size_t) == 8, "the records are laid out for 64-bit targets");
// Both enums must stay four bytes: kintar_column_info puts native_type right after type, at 16 and
// 20.
static_assert(sizeof(kintar_data_type) == 4 && sizeof(kintar_native_type) == 4);

static_assert(sizeof(kintar_data_value) == 48);
static_assert(offsetof(kintar_data_value, buffer) == 0);
static_assert(offsetof(kintar_data_value, buffer_size) == 8);
static_assert(offsetof(kintar_data_value, length) == 16);
static_assert(offsetof(kintar_data_value, type) == 24);
// The type takes 24 to 27, and bytes 28 to 31 are padding that aligns is_null to 8.
static_assert(offsetof(kintar_data_value, is_null) == 32);
static_assert(offsetof(kintar_data_value, is_address) == 40);

static_assert(sizeof(kintar_bind_data) == 64);
static_assert(offsetof(kintar_bind_data, direction) == 0);
static_assert(offsetof(kintar_bind_data, value) == 8);
// The embedded value fills 8 to 55, so growing kintar_data_value would move name.
static_assert(offsetof(kintar_bind_data, name) == 56);

static_assert(sizeof(kintar_bind_param_info) == 128);
static_assert(offsetof(kintar_bind_param_info, name) == 0);
static_assert(offsetof(kintar_bind_param_info, direction) == 8);
static_assert(offsetof(kintar_bind_param_info, input_value) == 16);
// Each embedded value takes 48 bytes: 16 + 48 = 64, and 64 + 48 = 112 for native_type.
static_assert(offsetof(kintar_bind_param_info, output_value) == 64);
static_assert(offsetof(kintar_bind_param_info, native_type) == 112);
static_assert(offsetof(kintar_bind_param_info, precision) == 116);
static_assert(offsetof(kintar_bind_param_info, scale) == 118);
static_assert(offsetof(kintar_bind_param_info, max_size) == 120);

static_assert(sizeof(kintar_column_info) == 120);
static_assert(offsetof(kintar_column_info, name) == 0);
static_assert(offsetof(kintar_column_info, column_name) == 8);
static_assert(offsetof(kintar_column_info, type) == 16);
static_assert(offsetof(kintar_column_info, native_type) == 20);
static_assert(offsetof(kintar_column_info, precision) == 24);
static_assert(offsetof(kintar_column_info, scale) == 26);
// Scale starts at 26, and max_size waits for the next multiple of 8, which is 32.
static_assert(offsetof(kintar_column_info, max_size) == 32);
static_assert(offsetof(kintar_column_info, nullable) == 40);
static_assert(offsetof(kintar_column_info, table_name) == 48);
static_assert(offsetof(kintar_column_info, owner_name) == 56);
static_assert(offsetof(kintar_column_info, is_bound) == 64);
// The binding is a whole kintar_data_value held inline, so 72 + 48 gives the size of 120.
static_assert(offsetof(kintar_column_info, binding) == 72);

static_assert(sizeof(kintar_data_info) == 16);
static_assert(offsetof(kintar_data_info, type) == 0);
static_assert(offsetof(kintar_data_info, is_null) == 4);
static_assert(offsetof(kintar_data_info, data_size) == 8);

// Names of a column, each held in a buffer of this size (511 bytes and a zero).
inline constexpr std::size_t NAME_BUFFER_SIZE = 512;

}  // namespace kintar::records
