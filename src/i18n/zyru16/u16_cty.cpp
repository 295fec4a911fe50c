/*
 * Classifies and case-maps one UTF-16 unit, either by binary search in the included tables or by
 * ranges written out here for the small classes. The graph and punct classes are derived from the
 * print and alnum tables, so a change to those tables shifts them too. The functions share only
 * constant data and may be called in any order.
 */
#include "i18n/zyru16/u16_cty.hpp"

#include <algorithm>
#include <iterator>

namespace {

struct UnitRange {
  int first;
  int last;
};

struct UnitMap {
  int from;
  int to;
};

#include "i18n/zyru16/u16_tables.inc"

// The ranges must ascend and not overlap. The search finds the first range that starts above unit,
// so only the one before it can hold unit; a unit below the first range has none before it and
// gives 0.
template <std::size_t N>
int inRanges(const UnitRange (&ranges)[N], int unit) {
  auto const it = std::upper_bound(std::begin(ranges), std::end(ranges), unit,
                                   [](int u, const UnitRange& r) { return u < r.first; });
  return it != std::begin(ranges) && unit <= std::prev(it)->last ? 1 : 0;
}

template <std::size_t N>
int mapped(const UnitMap (&maps)[N], int unit) {
  // Needs the entries in ascending order of from, as lower_bound stops at the first one not below
  // unit.
  auto const it =
      std::lower_bound(std::begin(maps), std::end(maps), unit, [](const UnitMap& m, int u) { return m.from < u; });
  return it != std::end(maps) && it->from == unit ? it->to : unit;
}

bool between(int unit, int first, int last) { return unit >= first && unit <= last; }

}  // namespace

extern "C" {

int isupperU16(int unit) { return inRanges(kUpper, unit); }
int islowerU16(int unit) { return inRanges(kLower, unit); }
int isalphaU16(int unit) { return inRanges(kAlpha, unit); }
int isalnumU16(int unit) { return inRanges(kAlnum, unit); }
int isprintU16(int unit) { return inRanges(kPrint, unit); }
int isgraphU16(int unit) { return unit != 0x20 && isprintU16(unit) ? 1 : 0; }
int ispunctU16(int unit) { return unit != 0x20 && isprintU16(unit) && !isalnumU16(unit) ? 1 : 0; }

int isxdigitU16(int unit) {
  return between(unit, '0', '9') || between(unit, 'A', 'F') || between(unit, 'a', 'f') ? 1 : 0;
}

int isspaceU16(int unit) {
  return between(unit, 0x09, 0x0D) || between(unit, 0x1C, 0x20) || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
                 between(unit, 0x2000, 0x200B) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F || unit == 0x3000
             ? 1
             : 0;
}

int iscntrlU16(int unit) {
  return between(unit, 0x00, 0x1F) || between(unit, 0x7F, 0x9F) || unit == 0x070F || between(unit, 0x180B, 0x180E) ||
                 between(unit, 0x200C, 0x200F) || between(unit, 0x2028, 0x202E) || between(unit, 0x206A, 0x206F) ||
                 unit == 0xFEFF || between(unit, 0xFFF9, 0xFFFB)
             ? 1
             : 0;
}

int tolowerU16(int unit) {
  // ASCII letters skip the search: 'A' is 65, and 65 + 32 is 97, 'a'.
  if (between(unit, 'A', 'Z')) return unit + 32;
  return unit < 0x80 ? unit : mapped(kToLower, unit);
}

int toupperU16(int unit) {
  if (between(unit, 'a', 'z')) return unit - 32;
  return unit < 0x80 ? unit : mapped(kToUpper, unit);
}

}  // extern "C"
