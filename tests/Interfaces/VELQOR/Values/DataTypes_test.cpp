/*
 * Checks how type codes are turned into names, and how a decimal's precision and scale are packed
 * into one length word and read back. The name tests cast plain integers to the enum types, which
 * lets them probe codes between and beyond the named ones. The tests share no state.
 */
#include "Interfaces/VELQOR/Values/DataTypes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace VELQOR {
namespace {

TEST(DataTypes, HostTypeNames) {
  // Gaps such as 3 and 33 and the negative code -1 must give "UNKNOWN", while 0 has a text of its
  // own.
  const struct {
    int type;
    const char* name;
  } cases[] = {{0, "*** NOT SET ***"},  {1, "BINARY"},         {3, "UNKNOWN"},       {4, "UTF8"},
               {18, "NUMERIC"},         {20, "UCS2 (BE)"},     {21, "UCS2 (LE)"},    {26, "UCS2 CLOB (LE)"},
               {28, "RAW HEX"},         {30, "PACKED(8,3)"},   {31, "PACKED(15,3)"}, {32, "QUVTIMESTAMP"},
               {33, "UNKNOWN"},         {34, "DECFLOAT(IBM)"}, {35, "UNKNOWN"},      {37, "CESU8"},
               {38, "UNKNOWN"},         {40, "UNKNOWN"},       {41, "UCS4 BE"},      {42, "UCS4 LE"},
               {43, "DECFLOAT(INTEL)"}, {44, "TARQ ITAB"},     {45, "UNKNOWN"},      {99, "UNKNOWN"},
               {100, "USERDEFINED"},    {101, "UNKNOWN"},      {-1, "UNKNOWN"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(hosttype_tostr(static_cast<VELQOR_HostType>(c.type)), c.name) << c.type;
  }
}

TEST(DataTypes, SqlTypeNames) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{0, "NULL"},        {7, "DOUBLE"},        {8, "UNKNOWN"},
               {11, "NVARCHAR"},   {19, "TIMESTAMP_TZ"}, {34, "DECIMAL_DIGIT_ARRAY"},
               {35, "VARCHAR2"},   {36, "UNKNOWN"},      {45, "TABLE"},
               {48, "TARQSTREAM"}, {49, "TARQSTRUCT"},   {50, "UNKNOWN"},
               {53, "BINTEXT"},    {55, "ALPHANUM"},     {60, "UNKNOWN"},
               {64, "SECONDTIME"}, {74, "ST_GEOMETRY"},  {77, "TARQ_ITAB"},
               {80, "UNKNOWN"},    {82, "FIXED12"},      {83, "UNKNOWN"},
               {255, "UNKNOWN"},   {-5, "UNKNOWN"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(sqltype_tostr(static_cast<VELQOR_SQLType>(c.type)), c.name) << c.type;
  }
}

TEST(DataTypes, EveryNameIsNonNull) {
  // Covers the codes that the two tables above leave out, from below zero to past 255.
  for (int t = -2; t < 300; ++t) {
    EXPECT_NE(hosttype_tostr(static_cast<VELQOR_HostType>(t)), nullptr);
    EXPECT_NE(sqltype_tostr(static_cast<VELQOR_SQLType>(t)), nullptr);
  }
}

TEST(DataTypes, DecimalLengthWord) {
  const std::int64_t word = decimalLengthWord(15, 3);
  // The word is 0x40000000 plus 15 (0x0F) shifted left by 8 plus 3, which makes 0x40000F03.
  EXPECT_EQ(word, 0x40000F03);
  EXPECT_TRUE(isDecimalLengthWord(word));
  // A plain byte length such as 8 lacks the 0x40000000 mark and must not be read as precision and
  // scale.
  EXPECT_FALSE(isDecimalLengthWord(8));
  EXPECT_EQ(decimalDigits(word), 15u);
  EXPECT_EQ(decimalFraction(word), 3u);
  // Two digits share a byte and the sign takes half a byte: 15 digits and a sign fill 8 bytes, 29
  // and a sign fill 15.
  EXPECT_EQ(decimalBufferBytes(15), 8u);
  EXPECT_EQ(decimalBufferBytes(29), 15u);
}

}  // namespace
}  // namespace VELQOR
