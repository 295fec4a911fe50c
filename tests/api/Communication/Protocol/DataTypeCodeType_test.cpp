/*
 * Checks two answers of DataTypeCodeType against a table of numeric type codes: whether the type
 * has a fixed length, and how long its input value is. Length 0 alone does not mean variable
 * length, since codes 0, 45, 77 and 255 are fixed with length 0 while 8, 29 and 33 are not fixed.
 */
#include "api/Communication/Protocol/DataTypeCodeType.hpp"

#include <gtest/gtest.h>

namespace Communication::Protocol {
namespace {

TEST(DataTypeCodeType, FixedLengthAndInputValueLength) {
  const struct {
    int code;
    bool fixed;
    int length;
  } cases[] = {{0, true, 0},   {1, true, 1},    {2, true, 2},    {3, true, 4},   {4, true, 8},   {5, true, 16},
               {6, true, 4},   {7, true, 8},    {8, false, 0},   {11, false, 0}, {13, false, 0}, {14, true, 4},
               {16, true, 8},  {25, true, 9},   {26, true, 9},   {27, true, 9},  {28, true, 1},  {29, false, 0},
               {33, false, 0}, {45, true, 0},   {48, false, 0},  {55, false, 0}, {61, true, 8},  {63, true, 4},
               {74, false, 0}, {76, true, 16},  {77, true, 0},   {81, true, 8},  {82, true, 12}, {83, true, 0},
               {90, false, 0}, {0x83, true, 0}, {0x8B, true, 0}, {255, true, 0}};
  for (const auto& c : cases) {
    const DataTypeCodeType type(static_cast<unsigned char>(c.code));
    EXPECT_EQ(type.isFixedLength(), c.fixed) << c.code;
    EXPECT_EQ(type.getInputValueLength(), c.length) << c.code;
  }
}

}  // namespace
}  // namespace Communication::Protocol
