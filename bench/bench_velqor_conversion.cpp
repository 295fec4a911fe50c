// Delivering a column of values through the output converters, next to
// memcpy and a hand-written loop over the same bytes in the same run. One
// iteration converts every value of the column; items are values.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Interfaces/VELQOR/Conversion/impl/DataConversion.hpp"

using namespace VELQOR;
using namespace VELQOR::Conversion;
using Communication::Protocol::DataTypeCodeEnum;

namespace {

constexpr int Values = 1024;
constexpr int ValueBytes = 40;
constexpr std::int64_t HostSize = 4 * ValueBytes + 8;

// A column of length-prefixed values: plain ASCII text, or arbitrary bytes.
struct Column {
  std::vector<unsigned char> data;
  std::vector<std::size_t> starts;
  explicit Column(bool binary) {
    for (int v = 0; v < Values; ++v) {
      starts.push_back(data.size());
      data.push_back(ValueBytes);
      for (int i = 0; i < ValueBytes; ++i) {
        data.push_back(binary ? static_cast<unsigned char>(v * 31 + i * 7)
                              : static_cast<unsigned char>('a' + (v + i) % 26));
      }
    }
  }
};

const Column& textColumn() {
  static const Column column(false);
  return column;
}
const Column& binaryColumn() {
  static const Column column(true);
  return column;
}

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
      DatabaseValue value{column.data.data() + start, 0};
      HostValue out{buffer.data(), HostSize, &indicator};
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

}  // namespace

BENCHMARK(BM_ReferenceMemcpy);
BENCHMARK(BM_ReferenceWidenLoop);
BENCHMARK(BM_ReferenceHexLoop);
BENCHMARK(BM_NVarCharToASCII);
BENCHMARK(BM_NVarCharToUTF8);
BENCHMARK(BM_NVarCharToUCS2);
BENCHMARK(BM_BinaryToHex);
