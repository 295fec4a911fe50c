// Instruction counts of the measured sections, for runs under callgrind with
// --collect-atstart=no (bench/compare_libpq.sh with QESA_CALLGRIND=1): only a
// CountedSection collects, and each benchmark ends its counts with a dump
// named after it and its rows, which the script divides. Outside valgrind a
// request costs a few instructions.
#pragma once

#include <valgrind/callgrind.h>

#include <cstdint>
#include <string>

namespace qesa::bench {

class CountedSection {
 public:
  CountedSection() { CALLGRIND_TOGGLE_COLLECT; }
  ~CountedSection() { CALLGRIND_TOGGLE_COLLECT; }
  CountedSection(const CountedSection&) = delete;
  CountedSection& operator=(const CountedSection&) = delete;
};

// The counts since the last dump, as "<what> <unit>=<count>" (rows, or bytes).
inline void dumpCounts(const std::string& what, std::int64_t count, const char* unit = "rows") {
  // Named: the request reads the text after the statement that makes it.
  const std::string name = what + " " + unit + "=" + std::to_string(count);
  CALLGRIND_DUMP_STATS_AT(name.c_str());
}

}  // namespace qesa::bench
