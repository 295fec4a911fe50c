// The fixed host records that bindings point at (the ODBC date, time,
// timestamp, numeric and GUID layouts). Applications hand these in as raw
// memory, so their sizes are part of the interface.
#pragma once

#include <cstdint>

struct tagDATE_STRUCT {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
};
using SQL_DATE_STRUCT = tagDATE_STRUCT;
static_assert(sizeof(tagDATE_STRUCT) == 6);

struct tagSQL_TIME_STRUCT {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
};
using SQL_TIME_STRUCT = tagSQL_TIME_STRUCT;
static_assert(sizeof(tagSQL_TIME_STRUCT) == 6);

struct tagSQL_TIMESTAMP_STRUCT {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;  // nanoseconds
};
using SQL_TIMESTAMP_STRUCT = tagSQL_TIMESTAMP_STRUCT;
static_assert(sizeof(tagSQL_TIMESTAMP_STRUCT) == 16);

struct SQL_NUMERIC_STRUCT {
  std::uint8_t precision;
  std::int8_t scale;
  std::uint8_t sign;     // 1 positive, 0 negative
  std::uint8_t val[16];  // magnitude, little-endian
};
static_assert(sizeof(SQL_NUMERIC_STRUCT) == 19);

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

namespace VELQOR {

class LOB;

// The record an application binds for a LOB host type (16 bytes a row): the
// handle and the connection item that made it.
struct LOBData {
  LOB* lob;
  void* item;
};

}  // namespace VELQOR
