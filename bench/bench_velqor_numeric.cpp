// Numeric and date values as the output conversion handles them, against a
// reference doing the same job on the same bytes: DECIMAL(15,2) to text
// against std::to_chars of the coefficient with the point put in by hand,
// DECIMAL to BIGINT against a division, FIXED16 to text against to_chars,
// LONGDATE to date and time fields against std::chrono's civil calendar.

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Output/DayNumberCalendar.hpp"
#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/Fixed16.hpp"

namespace {

// Values per pass over the inputs. The item counts multiply by it, so the reported rates are per
// value.
constexpr int Count = 1024;

// DECIMAL(15,2) values as the server sends them: coefficient, exponent -2.
const std::vector<VELQOR::Decimal>& decimals() {
  static const std::vector<VELQOR::Decimal> values = [] {
    std::vector<VELQOR::Decimal> v;
    // The xorshift state must not start at zero, where it would stay; a fixed seed gives the same
    // values in each run.
    std::uint64_t s = 88172645463325252ULL;
    for (int i = 0; i < Count; ++i) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      // The remainder keeps the coefficient to at most 15 digits. The exponent sits from bit 49 up
      // in the high word with a bias of 6176, so 6174 there means -2, and a coefficient of 12345
      // stands for 123.45.
      v.emplace_back(s % 1000000000000000ULL, std::uint64_t(6176 - 2) << 49);
    }
    return v;
  }();
  return values;
}

// The values count units of 100 ns, 864000000000 to a day, and are one-based: both loops that read
// them take one off before splitting.
const std::vector<std::int64_t>& longdates() {
  static const std::vector<std::int64_t> values = [] {
    std::vector<std::int64_t> v;
    std::uint64_t s = 2463534242ULL;
    for (int i = 0; i < Count; ++i) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      // 1900 to 2100.
      v.push_back(599266080000000000LL + std::int64_t(s % 63113904000000000ULL));
    }
    return v;
  }();
  return values;
}

void DecimalToText(benchmark::State& state) {
  char text[48];
  for (auto _ : state) {
    for (const VELQOR::Decimal& d : decimals()) {
      d.toFixedString(text);
      // Makes the buffer count as used, so that the compiler can't drop the conversion as dead
      // work.
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(DecimalToText);

void DecimalToTextReference(benchmark::State& state) {
  char text[48];
  for (auto _ : state) {
    for (const VELQOR::Decimal& d : decimals()) {
      // The limit of 40 leaves room in the 48 bytes for the point and the terminator.
      char* end = std::to_chars(text, text + 40, d.low()).ptr;
      const long n = end - text;
      if (n > 2) {
        // Opens a gap for the point; the two ranges overlap, hence memmove. For 12345, n is 5:
        // "45" moves to index 4, the point goes to index 3 and the terminator to 6, giving
        // "123.45".
        std::memmove(text + n - 1, text + n - 2, 2);
        text[n - 2] = '.';
        text[n + 1] = 0;
      }
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(DecimalToTextReference);

void DecimalToBigint(benchmark::State& state) {
  for (auto _ : state) {
    for (const VELQOR::Decimal& d : decimals()) {
      long long out = 0;
      // Both the return value and the output are kept, so neither the conversion's outcome nor its
      // store can be optimized away.
      benchmark::DoNotOptimize(d.to(out));
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(DecimalToBigint);

void DecimalToBigintReference(benchmark::State& state) {
  for (auto _ : state) {
    for (const VELQOR::Decimal& d : decimals()) {
      // Integer division drops the two fraction digits: 12345 becomes 123.
      long long out = static_cast<long long>(d.low() / 100);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(DecimalToBigintReference);

void DecimalToDouble(benchmark::State& state) {
  for (auto _ : state) {
    for (const VELQOR::Decimal& d : decimals()) {
      double out = 0;
      benchmark::DoNotOptimize(d.to(out));
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(DecimalToDouble);

void Fixed16ToText(benchmark::State& state) {
  char text[64];
  for (auto _ : state) {
    for (const VELQOR::Decimal& d : decimals()) {
      // Built inside the loop from the same coefficients, so the construction is part of the
      // measured time.
      const VELQOR::Fixed16 fixed(d.low(), 0);
      long long indicator = 0;
      benchmark::DoNotOptimize(fixed.toString<char>(text, sizeof text, &indicator, true, 2, 0));
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(Fixed16ToText);

void LongdateToFields(benchmark::State& state) {
  for (auto _ : state) {
    for (std::int64_t v : longdates()) {
      VELQOR::Conversion::DayNumberCalendar::TimestampFields fields;
      benchmark::DoNotOptimize(VELQOR::Conversion::DayNumberCalendar::splitLongdateUnits(v - 1, fields));
      benchmark::DoNotOptimize(fields);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(LongdateToFields);

void LongdateToFieldsReference(benchmark::State& state) {
  using namespace std::chrono;
  // Day number of 1970-01-01 in the library's calendar.
  constexpr std::int64_t Epoch = 719164;
  for (auto _ : state) {
    for (std::int64_t v : longdates()) {
      const std::int64_t t = v - 1;
      const std::int64_t day = t / 864000000000LL;
      // sys_days counts from 1970-01-01, so the library's day number is shifted first: day 719165
      // gives 1, which is 1970-01-02.
      const year_month_day ymd{sys_days{days{day - Epoch}}};
      std::int64_t rest = t % 864000000000LL;
      // The period of 1/10000000 s matches the unit of the rest, so nothing is rounded:
      // 36000000000 units come out as 01:00:00.
      const hh_mm_ss<duration<std::int64_t, std::ratio<1, 10000000>>> time{
          duration<std::int64_t, std::ratio<1, 10000000>>{rest}};
      benchmark::DoNotOptimize(ymd);
      benchmark::DoNotOptimize(time);
    }
  }
  state.SetItemsProcessed(state.iterations() * Count);
}
BENCHMARK(LongdateToFieldsReference);

}  // namespace

BENCHMARK_MAIN();
