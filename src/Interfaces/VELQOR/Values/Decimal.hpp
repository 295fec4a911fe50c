// The library's decimal number: one IEEE 754-2008 decimal128 value in binary
// integer (BID) encoding, the 16 bytes in which the server sends DECIMAL
// values. A plain value: no allocation, no exception, no trace; failures are
// return codes.
#pragma once

#include <cstdint>
#include <cstring>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace VELQOR {

class Decimal {
 public:
  using ostream_type = mion::basic_ostream<char, mion::char_traits<char>>;

  // Digit buffers handed to getDigits need this many bytes.
  static constexpr int MaxDigits = 35;
  // toSimpleString writes at most this many bytes, NUL included.
  static constexpr int MaxSimpleStringLength = 44;
  static constexpr int ExponentBias = 6176;

  // Zero with exponent 0.
  Decimal() noexcept = default;
  Decimal(std::uint64_t low, std::uint64_t high) noexcept : m_low(low), m_high(high) {}
  // Rounded to 17 significant digits; failed for NaN and infinity.
  Decimal(double value, bool& failed) noexcept;
  // Quantized to 7 fraction digits; failed when that is impossible.
  Decimal(float value, bool& failed) noexcept;

  // 16 bytes as they travel: low word first, little-endian. Inline: it
  // runs for every DECIMAL value fetched.
  [[nodiscard]] static Decimal fromBytes(const unsigned char* in) noexcept {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, in, 8);
    std::memcpy(&high, in + 8, 8);
    return Decimal(low, high);
  }
  void toBytes(unsigned char* out) const noexcept;

  VELQOR_Retcode fromDPD128(const unsigned char* in) noexcept;
  VELQOR_Retcode fromDPD64(const unsigned char* in) noexcept;
  VELQOR_Retcode fromSmallDecimal(const unsigned char* in) noexcept;
  void toDPD128(unsigned char* out) const noexcept;
  VELQOR_Retcode toDPD64(unsigned char* out) const noexcept;
  VELQOR_Retcode toSmallDecimal(unsigned char* out) const noexcept;

  VELQOR_Retcode fromString(const char* text) noexcept;
  // 0 when the exponent part is valid, 1 when not.
  static int parseExponentfromString(const char* text, short& exponent) noexcept;
  bool fromPackedDecimal(const unsigned char* data, unsigned long length, int precision, int scale) noexcept;

  // Smallest k with coefficient <= 10^k.
  static std::int64_t getDigitCount(std::uint64_t high, std::uint64_t low) noexcept;
  void normalizeMantissa() noexcept;
  VELQOR_Retcode rescale(int scale) noexcept;

  // Digits of the coefficient (values 0-9), at least MaxDigits bytes; count.
  int getDigits(unsigned char* digits) const noexcept;

  void toSimpleString(char* out) const noexcept;
  void toSimpleString(ostream_type& out) const noexcept;
  // Needs fixedStringLength() + 1 bytes.
  void toFixedString(char* out) const noexcept;
  void toFixedString(ostream_type& out) const noexcept;
  // Characters of the toFixedString text, NUL not counted.
  [[nodiscard]] std::int64_t fixedStringLength() const noexcept;

  template <class T>
  VELQOR_Retcode to(T& out) const noexcept;
  VELQOR_Retcode to(double& out) const noexcept;

  [[nodiscard]] bool isNull() const noexcept { return (m_high & NullMask) == NullMask; }
  [[nodiscard]] bool isInfinity() const noexcept { return (m_high >> 49) == 0x3000; }
  [[nodiscard]] bool isNegative() const noexcept { return (m_high >> 63) != 0; }
  [[nodiscard]] bool isZero() const noexcept { return m_low == 0 && coefficientHigh() == 0; }
  // q: the value is coefficient x 10^q.
  [[nodiscard]] int exponent() const noexcept { return int((m_high >> 49) & 0x3FFF) - ExponentBias; }
  [[nodiscard]] std::uint64_t low() const noexcept { return m_low; }
  [[nodiscard]] std::uint64_t high() const noexcept { return m_high; }

 private:
  static constexpr std::uint64_t NullMask = 0x7000000000000000ULL;
  static constexpr std::uint64_t CoefficientHighMask = (std::uint64_t(1) << 49) - 1;

  [[nodiscard]] std::uint64_t coefficientHigh() const noexcept { return m_high & CoefficientHighMask; }
  // Writes the text of a special value ("inf", "null"); false for a number.
  bool special(char* out) const noexcept;

  std::uint64_t m_low = 0;
  std::uint64_t m_high = std::uint64_t(ExponentBias) << 49;
};

extern template VELQOR_Retcode Decimal::to(unsigned char&) const noexcept;
extern template VELQOR_Retcode Decimal::to(signed char&) const noexcept;
extern template VELQOR_Retcode Decimal::to(unsigned short&) const noexcept;
extern template VELQOR_Retcode Decimal::to(short&) const noexcept;
extern template VELQOR_Retcode Decimal::to(unsigned int&) const noexcept;
extern template VELQOR_Retcode Decimal::to(int&) const noexcept;
extern template VELQOR_Retcode Decimal::to(unsigned long long&) const noexcept;
extern template VELQOR_Retcode Decimal::to(long long&) const noexcept;

// Trace form: scientific, a zero coefficient keeps its exponent ("0.E-2").
Decimal::ostream_type& operator<<(Decimal::ostream_type& out, const Decimal& value);

}  // namespace VELQOR
