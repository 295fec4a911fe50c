// Delivering a column of values through the output converters, next to
// memcpy and a hand-written loop over the same bytes in the same run. One
// iteration converts every value of the column; items are values.

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Conversion/Output/DataConversion.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ValueMetaData.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"

using namespace VELQOR;
using namespace VELQOR::Conversion;
using Communication::Protocol::DataTypeCodeEnum;

namespace {

// Column length shared by every data set in this benchmark. The columns are built once on first
// use and then only read, so a converter and its hand-written reference work on identical bytes.
// Each timing loop must visit exactly this many values per iteration, because the item count is
// computed as iterations times Values and not counted in the loop.
constexpr int Values = 1024;
// Must fit in one unsigned byte, since Column stores it as a single length prefix and the
// reference loops read it back from p[0].
constexpr int ValueBytes = 40;
// 168 bytes, more than the largest output the reference loops write: 2 * 40 characters plus a
// two-byte terminator is 82. Raising ValueBytes keeps that room because the size is derived from
// it.
constexpr std::int64_t HostSize = 4 * ValueBytes + 8;

// A column of length-prefixed values: plain ASCII text, or arbitrary bytes.
struct Column {
  std::vector<unsigned char> data;
  // Offset of each value's length byte, not of its first content byte. Values are 41 bytes apart,
  // so the entries run 0, 41, 82 and so on.
  std::vector<std::size_t> starts;
  explicit Column(bool binary) {
    for (int v = 0; v < Values; ++v) {
      starts.push_back(data.size());
      data.push_back(ValueBytes);
      for (int i = 0; i < ValueBytes; ++i) {
        // Binary bytes wrap modulo 256 and so also cover values outside ASCII. Text stays within a
        // to z, which lets the widening reference produce UTF-16 by adding a zero byte to each
        // character.
        data.push_back(binary ? static_cast<unsigned char>(v * 31 + i * 7)
                              : static_cast<unsigned char>('a' + (v + i) % 26));
      }
    }
  }
};

// The function-local static is filled on the first call, which the benchmarks make before their
// timing loop, so building the data is not measured.
const Column& textColumn() {
  static const Column column(false);
  return column;
}
const Column& binaryColumn() {
  static const Column column(true);
  return column;
}

// Runs one converter over a length-prefixed column. Options, buffer and indicator are set up once
// outside the loop, so the measured time is the conversion call plus building two small
// descriptors per value.
void convertColumn(benchmark::State& state, const Column& column, DataTypeCodeEnum code, VELQOR_HostType host) {
  std::vector<unsigned char> buffer(HostSize);
  std::int64_t indicator = 0;
  ConversionOptions options;
  options.nullTerminate = true;
  options.dataFormatVersion = 8;
  options.typeCode = static_cast<int>(code);
  options.hostType = host;
  for (auto _ : state) {
    for (std::size_t start : column.starts) {
      // The pointer addresses the length byte, so the length travels with the data and the second
      // member stays 0. convertFixedColumn passes the stride there instead.
      DatabaseValue value{column.data.data() + start, 0};
      HostValue out{buffer.data(), HostSize, &indicator};
      // Consuming the result and clobbering memory after each value keeps the compiler from
      // dropping a conversion whose output is overwritten by the next one.
      benchmark::DoNotOptimize(DataConversion::convertDatabaseToHostValue(code, value, host, out, options));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_NVarCharToUTF8(benchmark::State& state) {
  convertColumn(state, textColumn(), DataTypeCodeEnum::NVarChar, VELQOR_HOSTTYPE_UTF8);
}
void BM_NVarCharToUCS2(benchmark::State& state) {
  convertColumn(state, textColumn(), DataTypeCodeEnum::NVarChar, VELQOR_HOSTTYPE_UCS2_LE);
}
void BM_NVarCharToASCII(benchmark::State& state) {
  convertColumn(state, textColumn(), DataTypeCodeEnum::NVarChar, VELQOR_HOSTTYPE_ASCII);
}
void BM_BinaryToHex(benchmark::State& state) {
  convertColumn(state, binaryColumn(), DataTypeCodeEnum::Binary, VELQOR_HOSTTYPE_ASCII);
}

// References: the copy with its terminator, the widening loop and the hex loop.
void BM_ReferenceMemcpy(benchmark::State& state) {
  const Column& column = textColumn();
  std::vector<unsigned char> buffer(HostSize);
  for (auto _ : state) {
    for (std::size_t start : column.starts) {
      const unsigned char* p = column.data.data() + start;
      // The length is read from the data on each pass, as a converter has to do, and the
      // terminator then goes right behind the copied bytes, at index 40.
      std::memcpy(buffer.data(), p + 1, p[0]);
      buffer[p[0]] = 0;
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_ReferenceWidenLoop(benchmark::State& state) {
  const Column& column = textColumn();
  std::vector<unsigned char> buffer(HostSize);
  for (auto _ : state) {
    for (std::size_t start : column.starts) {
      const unsigned char* p = column.data.data() + start;
      // Writes UTF-16LE, low byte first and a zero high byte, which is correct only for ASCII
      // input. The terminator is a whole code unit, so it takes bytes 80 and 81.
      for (unsigned i = 0; i < p[0]; ++i) {
        buffer[2 * i] = p[1 + i];
        buffer[2 * i + 1] = 0;
      }
      buffer[2 * p[0]] = buffer[2 * p[0] + 1] = 0;
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_ReferenceHexLoop(benchmark::State& state) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  const Column& column = binaryColumn();
  std::vector<unsigned char> buffer(HostSize);
  for (auto _ : state) {
    for (std::size_t start : column.starts) {
      const unsigned char* p = column.data.data() + start;
      // High nibble first, so the second value's first byte, 31 or 0x1F, becomes the characters 1
      // and F. Forty bytes give 80 digits, with the terminator at index 80.
      for (unsigned i = 0; i < p[0]; ++i) {
        buffer[2 * i] = Digits[p[1 + i] >> 4];
        buffer[2 * i + 1] = Digits[p[1 + i] & 15];
      }
      buffer[2 * p[0]] = 0;
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

// Fixed-size values back to back: INT (present byte and 4 bytes), DOUBLE (8
// bytes), packed TIMESTAMP (8 bytes).
struct FixedColumn {
  std::vector<unsigned char> data;
  // Distance in bytes from one value to the next, including any present byte. Each builder must
  // set it: the loops advance by it and would never end with the default 0.
  std::size_t stride = 0;
};

const FixedColumn& intColumn() {
  static const FixedColumn column = [] {
    FixedColumn c;
    c.stride = 5;
    for (int v = 0; v < Values; ++v) {
      // The product wraps modulo 2^32 and the shift of 0 to 23 bits varies the magnitude. Only a
      // shift of 0 can leave the top bit set, so negative numbers occur only where v is a multiple
      // of 24: v = 24 gives 3576916120 unsigned, which is -718051176, while v = 1 gives
      // 1327217880.
      const std::int32_t value = (v * 2654435761U) >> (v % 24);  // 1 to 10 digits, some negative
      // The present byte takes the first of the five stride bytes, so readers find the integer at
      // start + 1.
      c.data.push_back(1);
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&value),
                    reinterpret_cast<const unsigned char*>(&value) + 4);
    }
    return c;
  }();
  return column;
}

const FixedColumn& doubleColumn() {
  static const FixedColumn column = [] {
    FixedColumn c;
    c.stride = 8;
    for (int v = 0; v < Values; ++v) {
      // Mixes large magnitudes with small quotients, many of them without a finite binary form: v
      // = 7 gives 7e17, v = 1 gives -499 / 7, about -71.2857. The formatter thus meets both long
      // digit strings and big exponents.
      const double value = (v % 7 == 0) ? v * 1e17 : (v - 500) / 7.0;
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&value),
                    reinterpret_cast<const unsigned char*>(&value) + 8);
    }
    return c;
  }();
  return column;
}

const FixedColumn& timestampColumn() {
  static const FixedColumn column = [] {
    FixedColumn c;
    c.stride = 8;
    for (int v = 0; v < Values; ++v) {
      // Year in the low 15 bits with bit 15 set, month counted from 0 in bits 16 to 23, day in
      // bits 24 to 31. Days stop at 28, so the date exists in every month. For v = 13 this is 14
      // February 1913, with the month stored as 1.
      const std::uint32_t date =
          std::uint32_t(1900 + v % 200) | 0x8000u | std::uint32_t(v % 12) << 16 | std::uint32_t(1 + v % 28) << 24;
      // Hour in the low 7 bits with bit 7 set, minute in bits 8 to 15, and the milliseconds within
      // the minute in the upper 16 bits, where the maximum of 59999 still fits. For v = 13 that is
      // 13:13 and 12961 ms.
      const std::uint32_t time =
          std::uint32_t(v % 24) | 0x80u | std::uint32_t(v % 60) << 8 | std::uint32_t((v * 997) % 60000) << 16;
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&date),
                    reinterpret_cast<const unsigned char*>(&date) + 4);
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&time),
                    reinterpret_cast<const unsigned char*>(&time) + 4);
    }
    return c;
  }();
  return column;
}

// The counterpart of convertColumn for values found by stride. The metadata pointer may be null,
// and BM_DecimalToASCII is the caller that supplies one; it has to stay valid for the whole run
// because the options are reused for every value.
void convertFixedColumn(benchmark::State& state, const FixedColumn& column, DataTypeCodeEnum code, VELQOR_HostType host,
                        const ValueMetaData* meta = nullptr) {
  std::vector<unsigned char> buffer(64);
  std::int64_t indicator = 0;
  ConversionOptions options;
  options.nullTerminate = true;
  options.dataFormatVersion = 8;
  options.typeCode = static_cast<int>(code);
  options.hostType = host;
  options.columnMetaData = meta;
  for (auto _ : state) {
    for (std::size_t start = 0; start < column.data.size(); start += column.stride) {
      DatabaseValue value{column.data.data() + start, std::uint32_t(column.stride)};
      HostValue out{buffer.data(), 64, &indicator};
      benchmark::DoNotOptimize(DataConversion::convertDatabaseToHostValue(code, value, host, out, options));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_IntToASCII(benchmark::State& state) {
  convertFixedColumn(state, intColumn(), DataTypeCodeEnum::Int, VELQOR_HOSTTYPE_ASCII);
}
void BM_DoubleToASCII(benchmark::State& state) {
  convertFixedColumn(state, doubleColumn(), DataTypeCodeEnum::Double, VELQOR_HOSTTYPE_ASCII);
}
void BM_TimestampToStruct(benchmark::State& state) {
  convertFixedColumn(state, timestampColumn(), DataTypeCodeEnum::Timestamp, VELQOR_HOSTTYPE_TIMESTAMP);
}

// References: std::to_chars with a terminator, and the bit extraction of the
// packed timestamp written by hand.
void BM_ReferenceIntToChars(benchmark::State& state) {
  const FixedColumn& column = intColumn();
  char buffer[64];
  for (auto _ : state) {
    for (std::size_t start = 0; start < column.data.size(); start += column.stride) {
      std::int32_t value;
      // Skips the present byte. The longest 32-bit result has 11 characters, so to_chars cannot
      // run out of the 64-byte buffer and its returned end pointer always leaves room for the
      // terminator.
      std::memcpy(&value, column.data.data() + start + 1, 4);
      *std::to_chars(buffer, buffer + sizeof buffer, value).ptr = 0;
      benchmark::DoNotOptimize(buffer);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_ReferenceDoubleToChars(benchmark::State& state) {
  const FixedColumn& column = doubleColumn();
  char buffer[64];
  for (auto _ : state) {
    for (std::size_t start = 0; start < column.data.size(); start += column.stride) {
      double value;
      // Copied out with memcpy since the byte vector promises no double object at this address.
      // The to_chars overload without a precision yields the shortest text that reads back to the
      // same value.
      std::memcpy(&value, column.data.data() + start, 8);
      *std::to_chars(buffer, buffer + sizeof buffer, value).ptr = 0;
      benchmark::DoNotOptimize(buffer);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_ReferenceTimestampBits(benchmark::State& state) {
  const FixedColumn& column = timestampColumn();
  tagSQL_TIMESTAMP_STRUCT out{};
  for (auto _ : state) {
    for (std::size_t start = 0; start < column.data.size(); start += column.stride) {
      std::uint32_t date;
      std::uint32_t time;
      std::memcpy(&date, column.data.data() + start, 4);
      std::memcpy(&time, column.data.data() + start + 4, 4);
      const std::uint32_t ms = time >> 16;
      // Undoes the packing of timestampColumn: the masks strip the flag bits, the month goes back
      // to counting from 1, and the milliseconds split into seconds and a fraction in nanoseconds.
      // 12961 ms becomes 12 seconds and 961000000.
      out = {std::int16_t(date & 0x7FFF), std::uint16_t(((date >> 16) & 0xFF) + 1), std::uint16_t(date >> 24),
             std::uint16_t(time & 0x7F),  std::uint16_t((time >> 8) & 0xFF),        std::uint16_t(ms / 1000),
             (ms % 1000) * 1000000};
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

// LONGDATE (100 ns units since 0001-01-01, plus 1) over four centuries, and
// DECIMAL(15,2) with 1 to 15 digit coefficients, a third of them negative.
const FixedColumn& longdateColumn() {
  static const FixedColumn column = [] {
    FixedColumn c;
    c.stride = 8;
    for (int v = 0; v < Values; ++v) {
      // Steps of 142 days spread 1024 values over almost 398 years. Casting v first keeps the
      // arithmetic in 64 bits, which the tick count below needs.
      const std::int64_t day = 584388 + std::int64_t(v) * 142;  // from 1600-12-..
      // Day, second of day and 100 ns fraction are scaled into one count, then 1 is added, which
      // readers must subtract first. For v = 1 the parts are day 584530, second 7919 and fraction
      // 104729.
      const std::int64_t value = (day * 86400 + (v * 7919) % 86400) * 10000000 + (v * 104729) % 10000000 + 1;
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&value),
                    reinterpret_cast<const unsigned char*>(&value) + 8);
    }
    return c;
  }();
  return column;
}

const FixedColumn& decimalColumn() {
  static const FixedColumn column = [] {
    FixedColumn c;
    c.stride = 16;
    std::uint64_t power = 10;
    for (int v = 0; v < Values; ++v) {
      // The modulus restarts at 10 every 15 values and otherwise grows tenfold, up to 10^15, so
      // short and long coefficients alternate through the column.
      power = v % 15 == 0 ? 10 : power * 10;
      const std::uint64_t coefficient = (std::uint64_t(v) * 2654435761U) % power;
      // The upper half holds the sign in bit 63 and, from bit 49, the exponent as 6176 minus the
      // two decimal places. For v = 1 the coefficient is 2654435761 % 100 = 61 with the sign set,
      // so the value is -0.61.
      const std::uint64_t high = (std::uint64_t(6176 - 2) << 49) | (v % 3 == 1 ? std::uint64_t(1) << 63 : 0);
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&coefficient),
                    reinterpret_cast<const unsigned char*>(&coefficient) + 8);
      c.data.insert(c.data.end(), reinterpret_cast<const unsigned char*>(&high),
                    reinterpret_cast<const unsigned char*>(&high) + 8);
    }
    return c;
  }();
  return column;
}

void BM_LongdateToASCII(benchmark::State& state) {
  convertFixedColumn(state, longdateColumn(), DataTypeCodeEnum::LongDate, VELQOR_HOSTTYPE_ASCII);
}
void BM_DecimalToASCII(benchmark::State& state) {
  // Describes the column as DECIMAL(15,2), matching the exponent that decimalColumn stores. A
  // change of scale has to be made in both places and in the reference, which assumes two digits.
  ValueMetaData meta;
  meta.typeCode = 5;
  meta.length = 15;
  meta.fraction = 2;
  convertFixedColumn(state, decimalColumn(), DataTypeCodeEnum::Decimal, VELQOR_HOSTTYPE_ASCII, &meta);
}

// References: the civil date of std::chrono and snprintf; std::to_chars of
// the integer part and the two fraction digits.
void BM_ReferenceLongdateChronoSnprintf(benchmark::State& state) {
  const FixedColumn& column = longdateColumn();
  char buffer[64];
  // Day numbers of 1582-10-15 and later are proleptic Gregorian ordinals + 1.
  const std::chrono::sys_days first{std::chrono::year{1582} / std::chrono::October / 15};
  for (auto _ : state) {
    for (std::size_t start = 0; start < column.data.size(); start += column.stride) {
      std::int64_t value;
      std::memcpy(&value, column.data.data() + start, 8);
      const std::int64_t units = value - 1;
      const std::int64_t seconds = units / 10000000;
      const std::int64_t day = seconds / 86400;
      const int second = int(seconds % 86400);
      // 577737 is the day number of the anchor date, so the difference counts days since then. The
      // column's first day, 584388, lies 6651 days later, on 1600-12-30, so no value falls before
      // the anchor and no Julian calendar branch is needed.
      const std::chrono::year_month_day date{first + std::chrono::days{day - 577737}};
      // The remainder in 100 ns units times 100 gives nanoseconds, padded to nine digits. The
      // value for v = 1 prints as 1601-05-21 02:11:59.010472900.
      std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d.%09lld", int(date.year()),
                    unsigned(date.month()), unsigned(date.day()), second / 3600, second / 60 % 60, second % 60,
                    static_cast<long long>(units % 10000000 * 100));
      benchmark::DoNotOptimize(buffer);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

void BM_ReferenceDecimalToChars(benchmark::State& state) {
  const FixedColumn& column = decimalColumn();
  char buffer[64];
  for (auto _ : state) {
    for (std::size_t start = 0; start < column.data.size(); start += column.stride) {
      std::uint64_t coefficient;
      std::uint64_t high;
      std::memcpy(&coefficient, column.data.data() + start, 8);
      std::memcpy(&high, column.data.data() + start + 8, 8);
      char* p = buffer;
      // Zero is printed without a sign even if the sign bit is set.
      if ((high >> 63) != 0 && coefficient != 0) {
        *p++ = '-';
      }
      // The scale is fixed at 2 here and the exponent bits are not decoded. Coefficient 61 gives 0
      // for the integer part, then the digits 6 and 1, so the leading zero appears without a
      // special case.
      p = std::to_chars(p, buffer + sizeof buffer, coefficient / 100).ptr;
      *p++ = '.';
      *p++ = char('0' + coefficient / 10 % 10);
      *p++ = char('0' + coefficient % 10);
      *p = 0;
      benchmark::DoNotOptimize(buffer);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * Values);
}

}  // namespace

// Benchmarks run in registration order, which puts the references ahead of the converters they are
// compared with: memcpy for ASCII and UTF-8, the widening loop for UCS2, the hex loop for binary.
// From the integers on, each reference directly precedes its converter.
BENCHMARK(BM_ReferenceMemcpy);
BENCHMARK(BM_ReferenceWidenLoop);
BENCHMARK(BM_ReferenceHexLoop);
BENCHMARK(BM_NVarCharToASCII);
BENCHMARK(BM_NVarCharToUTF8);
BENCHMARK(BM_NVarCharToUCS2);
BENCHMARK(BM_BinaryToHex);
BENCHMARK(BM_ReferenceIntToChars);
BENCHMARK(BM_IntToASCII);
BENCHMARK(BM_ReferenceDoubleToChars);
BENCHMARK(BM_DoubleToASCII);
BENCHMARK(BM_ReferenceTimestampBits);
BENCHMARK(BM_TimestampToStruct);
BENCHMARK(BM_ReferenceLongdateChronoSnprintf);
BENCHMARK(BM_LongdateToASCII);
BENCHMARK(BM_ReferenceDecimalToChars);
BENCHMARK(BM_DecimalToASCII);
