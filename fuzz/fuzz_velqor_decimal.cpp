// Arbitrary bytes through the decimal text parser and the packed, BID and DPD
// readers of the decimal and fixed-point value types. Every value they accept
// must print, and its plain text must parse back to the same number; a
// sanitizer report or a failed check is a finding.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Interfaces/VELQOR/Values/Decimal.hpp"
#include "Interfaces/VELQOR/Values/Fixed16.hpp"

namespace {

void check(bool ok) {
  if (!ok) {
    std::abort();
  }
}

using VELQOR::Decimal;
using VELQOR::Fixed16;

std::string fixedText(const Decimal& value) {
  std::string text(std::size_t(value.fixedStringLength()) + 1, '\x7f');
  value.toFixedString(text.data());
  check(text.back() == '\0' && std::strlen(text.c_str()) + 1 == text.size());
  text.pop_back();
  return text;
}

void printAll(const Decimal& value) {
  char simple[Decimal::MaxSimpleStringLength];
  value.toSimpleString(simple);
  check(std::strlen(simple) < sizeof simple);
  long long integer = 0;
  (void)value.to(integer);
  double d = 0;
  (void)value.to(d);
  if (!value.isNull() && !value.isInfinity() && value.getDigits(reinterpret_cast<unsigned char*>(simple)) <= 34 &&
      value.fixedStringLength() < 512) {
    // The plain text reads back as the same number.
    Decimal back;
    if (back.fromString(fixedText(value).c_str()) == VELQOR_OK) {
      Decimal a = value;
      a.normalizeMantissa();
      back.normalizeMantissa();
      check(a.isZero() == back.isZero());
      if (!a.isZero()) {
        check(a.low() == back.low() && a.high() == back.high());
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Decimal parsed;
  if (parsed.fromString(text.c_str()) == VELQOR_OK) {
    printAll(parsed);
  }
  if (size >= 2) {
    const int precision = data[0] % 40;
    const int scale = data[1] % 40;
    Decimal packed;
    if (packed.fromPackedDecimal(data + 2, size - 2, precision, scale)) {
      printAll(packed);
    }
    Fixed16 fixed;
    if (fixed.fromPackedDecimal(data + 2, (long long)(size - 2), precision % 39, scale % 39) == VELQOR_OK) {
      char buffer[64];
      long long indicator = 0;
      (void)fixed.toString<char>(buffer, sizeof buffer, &indicator, true, scale % 39, 0);
      unsigned char bid[16];
      (void)fixed.toBID(bid, scale % 39);
    }
  }
  if (size >= 16) {
    Decimal fromDpd;
    fromDpd.fromDPD128(data);
    printAll(fromDpd);
    printAll(Decimal::fromBytes(data));
    VELQOR::DecimalLibrary::BID_UINT128 bid;
    std::memcpy(&bid, data, 16);
    Fixed16 fixed;
    (void)fixed.fromBid(bid, data[0] % 39, (data[1] & 1) != 0);
  }
  if (size >= 8) {
    Decimal small;
    small.fromDPD64(data);
    printAll(small);
    small.fromSmallDecimal(data);
    printAll(small);
  }
  return 0;
}
