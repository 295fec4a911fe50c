/*
 * Checks the case mapping and character classes of single UTF-16 units against fixed expectations.
 * A table pins individual mappings, among them pairs that do not lead back to their start; a walk
 * over the whole plane pins the number of mappings, so an entry added or lost elsewhere in the
 * tables is noticed too. The class probes pick units at which the classes differ from one another.
 */
#include "i18n/zyru16/u16_cty.hpp"

#include <gtest/gtest.h>

namespace {

// A unit with its expected mappings; a value equal to the unit means that it stays unchanged.
struct CaseProbe {
  int unit;
  int upper;
  int lower;
};

// Python's str.upper / str.lower where they give one character; units whose
// mapping or partner came after 3.1 (Georgian, Cherokee, Glagolitic) and units
// with only a multi-character mapping stay unchanged.
const CaseProbe kPython[] = {
    {0x00E4, 0x00C4, 0x00E4},
    {0x00FF, 0x0178, 0x00FF},
    {0x0101, 0x0100, 0x0101},
    {0x0178, 0x0178, 0x00FF},
    {0x01C6, 0x01C4, 0x01C6},
    {0x0253, 0x0181, 0x0253},
    {0x03B1, 0x0391, 0x03B1},
    {0x03C9, 0x03A9, 0x03C9},
    {0x0430, 0x0410, 0x0430},
    {0x044F, 0x042F, 0x044F},
    {0x0451, 0x0401, 0x0451},
    {0x0561, 0x0531, 0x0561},
    {0x1E01, 0x1E00, 0x1E01},
    {0x1F00, 0x1F08, 0x1F00},
    {0x2170, 0x2160, 0x2170},
    {0x24D0, 0x24B6, 0x24D0},
    {0xFF41, 0xFF21, 0xFF41},
    {0xFF5A, 0xFF3A, 0xFF5A},
    {0x00C4, 0x00C4, 0x00E4},
    {0x0410, 0x0410, 0x0430},
    {0x0531, 0x0531, 0x0561},
    {0x1F08, 0x1F08, 0x1F00},
    {0x2160, 0x2160, 0x2170},
    {0x24B6, 0x24B6, 0x24D0},
    {0xFF21, 0xFF21, 0xFF41},
    {0x0100, 0x0100, 0x0101},
    {0x00DF, 0x00DF, 0x00DF},
    {0x0149, 0x0149, 0x0149},
    {0x10D0, 0x10D0, 0x10D0},
    {0x13A0, 0x13A0, 0x13A0},
    {0x2C00, 0x2C00, 0x2C00},
    {'a', 'A', 'a'},
    {'Z', 'Z', 'z'},
    // Mappings that are not each other's inverse.
    {0x0130, 0x0130, 0x0069},
    {0x0131, 0x0049, 0x0131},
    {0x017F, 0x0053, 0x017F},
    {0x01C5, 0x01C4, 0x01C6},
    {0x00B5, 0x039C, 0x00B5},
    {0x03C2, 0x03A3, 0x03C2},
    {0x03F2, 0x03A3, 0x03F2},
    {0x03F4, 0x03F4, 0x03B8},
    {0x03F5, 0x0395, 0x03F5},
    {0x1E9B, 0x1E60, 0x1E9B},
    {0x0345, 0x0399, 0x0345},
    {0x1FBE, 0x0399, 0x1FBE},
    {0x2126, 0x2126, 0x03C9},
    {0x212A, 0x212A, 0x006B},
    {0x212B, 0x212B, 0x00E5},
    {0x1F80, 0x1F88, 0x1F80},
    // Assigned after 3.1.
    {0x0220, 0x0220, 0x0220},
    {0xD83D, 0xD83D, 0xD83D},
};

TEST(U16Case, MapsMatchTheDatabase) {
  for (auto const& p : kPython) {
    // Names the failing unit in the message, in decimal, while the table is written in hex.
    SCOPED_TRACE(p.unit);
    EXPECT_EQ(p.upper, toupperU16(p.unit));
    EXPECT_EQ(p.lower, tolowerU16(p.unit));
  }
}

// Over the whole plane: the number of mappings outside ASCII, and every
// lowercase letter maps to a capital or title-case letter or stays.
TEST(U16Case, WholePlane) {
  int uppers = 0;
  int lowers = 0;
  // An int, because a 16-bit counter would wrap after 0xFFFF and the loop would not end.
  for (int u = 0x80; u <= 0xFFFF; ++u) {
    uppers += toupperU16(u) != u;
    lowers += tolowerU16(u) != u;
    // Lowercase letters without a mapping, such as 0x00DF, are left out here.
    if (islowerU16(u) && toupperU16(u) != u) {
      int const up = toupperU16(u);
      // Asking isupperU16 instead would be too narrow: 0x1F80 maps to 0x1F88, which is a
      // title-case letter.
      EXPECT_TRUE(isalphaU16(up) && !islowerU16(up)) << std::hex << u;  // capital or title case
    }
  }
  // These totals depend on the exact tables; a deliberate change of a mapping has to change them
  // as well.
  EXPECT_EQ(681, uppers);
  EXPECT_EQ(671, lowers);
}

TEST(U16Class, Probes) {
  struct Probe {
    // The functions share one signature, so a row can pair a class with a unit. 0x0660 is a digit
    // outside ASCII: alphanumeric, but not a letter. 0xFF21, the wide A, is no hex digit, and -1
    // belongs to no control class.
    int (*test)(int);
    int unit;
    int expected;
  } const probes[] = {
      {isupperU16, 0x0220, 0}, {isupperU16, 0x00C4, 1},  {islowerU16, 0x00E4, 1}, {isalphaU16, 0x4E00, 1},
      {isalphaU16, 0x0660, 0}, {isalnumU16, 0x0660, 1},  {isalnumU16, 0x00BD, 1}, {isspaceU16, 0x001C, 1},
      {isspaceU16, 0x180E, 0}, {isspaceU16, 0x3000, 1},  {iscntrlU16, 0x180E, 1}, {iscntrlU16, -1, 0},
      {iscntrlU16, 0xFEFF, 1}, {isgraphU16, 0x00A0, 1},  {isgraphU16, 0x0020, 0}, {ispunctU16, 0x0301, 1},
      {ispunctU16, 0x0041, 0}, {ispunctU16, 0x0021, 1},  {isprintU16, 0x06DD, 1}, {isprintU16, 0x2900, 0},
      {isprintU16, 0xE000, 0}, {isprintU16, 0xD800, 0},  {isprintU16, 0x200E, 0}, {isxdigitU16, 'f', 1},
      {isxdigitU16, 'g', 0},   {isxdigitU16, 0xFF21, 0},
  };
  for (auto const& p : probes) EXPECT_EQ(p.expected, p.test(p.unit)) << std::hex << p.unit;
}

}  // namespace
