#pragma once
// The type codes of the application's TARQ language as table fields carry
// them, their names, and which SQL types each may carry.

#include <cstdint>

#include "Interfaces/VELQOR/Values/VELQOR_SQLType.hpp"

namespace VELQOR {

enum TarqType : std::int8_t {
  TYPC = 0,
  TYPDATE = 1,
  TYPP = 2,
  TYPTIME = 3,
  TYPX = 4,
  TYPTABH = 5,
  TYPNUM = 6,
  TYPFLOAT = 7,
  TYPINT = 8,
  TYPINT2 = 9,
  TYPINT1 = 10,
  TYPW = 11,
  TYP1 = 12,
  TYP2 = 13,
  TYPSTRUC1 = 14,
  TYPSTRUC2 = 15,
  TYPREF = 16,
  TYPOBJ1 = 17,
  TYPOBJ2 = 18,
  TYPCSTRING = 19,
  TYPXSTRING = 20,
  TYPFREF = 21,
  TYPIREF = 22,
  TYPDECF16 = 23,
  TYPDECF34 = 24,
  TYPBREF = 25,
  TYPBREFGEN = 26,
  TYPINT8 = 27,
  TYPDAY = 28,
  TYPSEC = 29,
  TYPUTCL = 30,
  TYPUTCS = 31,
  TYPUTCM = 32,
  TYPMIN = 33,
  TYPMONTH = 34,
  TYPWEEK = 35,
  TYPCDAY = 36,
  TYPnull = 37,
  TYPE_COUNT = 38
};

// "UNKNOWN TARQ TYPE" outside 0 to 38.
[[nodiscard]] const char* tarqTypeName(std::int8_t type) noexcept;

}  // namespace VELQOR
