/*
 * Checks the exact text produced when an ODBC numeric structure is streamed.
 */
#include "Interfaces/VELQOR/Values/HostRecordPrinters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "mio/base/impl/allocator.hpp"
#include "mio/base/impl/sstream.hpp"

namespace VELQOR {
namespace {

TEST(HostRecordPrinters, NumericStructure) {
  SQL_NUMERIC_STRUCT numeric{};
  numeric.precision = 38;
  numeric.scale = -2;
  numeric.sign = 0;
  // The bytes print in storage order, two hex digits each, so 39 30 comes first and byte 15 ends
  // the text as FF.
  numeric.val[0] = 0x39;
  numeric.val[1] = 0x30;
  numeric.val[15] = 0xFF;
  mion::basic_ostringstream<char, mion::char_traits<char>> os(mion::allocator::internal_global_allocator());
  os << numeric;
  EXPECT_EQ(
      std::string(os.str().c_str()),
      "SQL_NUMERIC_STRUCT(precision=38(ignored for input), scale=-2, sign=0, val=393000000000000000000000000000FF)");
}

}  // namespace
}  // namespace VELQOR
