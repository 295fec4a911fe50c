// The values of the insert benchmarks' rows (BenchRows) laid out as bound
// arrays want them: INT with a NULL flag per row, the other three columns as
// texts with their lengths, as bench/libpq/libpq_insert.c makes the same texts.
// Made once per process, before any clock starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "BenchRows.hpp"

namespace qesa::bench {

struct InsertTexts {
  static constexpr std::int64_t Rows = 1000000;
  static constexpr int NameBytes = BenchRow::NameLength + 1;
  static constexpr int AmountBytes = 24;
  static constexpr int CreatedBytes = 32;
  std::vector<std::int32_t> ids, idNulls, noNulls;
  std::vector<std::int64_t> idLengths, nameLengths, amountLengths, createdLengths;
  std::vector<char> names, amounts, created;

  InsertTexts()
      : ids(Rows),
        idNulls(Rows),
        noNulls(Rows, 0),
        idLengths(Rows, 4),
        nameLengths(Rows),
        amountLengths(Rows),
        createdLengths(Rows),
        names(Rows * NameBytes),
        amounts(Rows * AmountBytes),
        created(Rows * CreatedBytes) {
    for (std::int64_t r = 0; r < Rows; ++r) {
      idNulls[r] = BenchRow::intIsNull(r) ? 1 : 0;
      ids[r] = BenchRow::intValue(r);
      const int n = BenchRow::nameLength(r);
      for (int i = 0; i < n; ++i) names[r * NameBytes + i] = BenchRow::nameChar(r, i);
      nameLengths[r] = n;
      const std::int64_t c = BenchRow::decimalCoefficient(r);
      const std::int64_t m = c < 0 ? -c : c;
      amountLengths[r] = std::snprintf(&amounts[r * AmountBytes], AmountBytes, "%s%lld.%02lld", c < 0 ? "-" : "",
                                       static_cast<long long>(m / 100), static_cast<long long>(m % 100));
      const std::int64_t seconds = r;
      createdLengths[r] = std::snprintf(&created[r * CreatedBytes], CreatedBytes, "2020-01-%02d %02d:%02d:%02d.%07d",
                                        int(1 + seconds / 86400), int(seconds / 3600 % 24), int(seconds / 60 % 60),
                                        int(seconds % 60), int(r % 10000000));
    }
  }

  static InsertTexts& shared() {
    static InsertTexts made;
    return made;
  }
};

}  // namespace qesa::bench
