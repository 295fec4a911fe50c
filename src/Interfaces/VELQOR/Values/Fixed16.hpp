// Fixed-point values of the FIXED8, FIXED12 and FIXED16 columns: a signed
// integer that holds the decimal value times ten to the column's scale. The
// scale is not part of the value; every operation that needs it takes it
// (0 to 38). No allocation, no exception, no trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Values/DecimalLibrary.hpp"
#include "Interfaces/VELQOR/Values/HostRecords.hpp"
#include "mio/base/impl/stream_fwd.hpp"

namespace VELQOR {

using DecimalLibrary::BID_UINT128;

// The 8-byte wire form: one signed 64-bit integer.
struct Fixed8 {
  std::int64_t value = 0;

  [[nodiscard]] static Fixed8 fromBytes(const unsigned char* in) noexcept {
    Fixed8 fixed;
    std::memcpy(&fixed.value, in, 8);
    return fixed;
  }
  // True when n is 0 or the magnitude has more than n digits.
  [[nodiscard]] bool hasMoreDigitThan(int n) const noexcept;
};

// The 12-byte wire form: low word, then a signed 32-bit high part.
struct Fixed12 {
  unsigned char bytes[12] = {};

  [[nodiscard]] static Fixed12 fromBytes(const unsigned char* in) noexcept {
    Fixed12 fixed;
    std::memcpy(fixed.bytes, in, 12);
    return fixed;
  }
};

class Fixed16 {
 public:
  using ostream_type = mion::basic_ostream<char, mion::char_traits<char>>;
  static constexpr int MaxScale = 38;
  // Digit arrays handed to getDigits need this many bytes.
  static constexpr int DigitBufferSize = 48;

  Fixed16() noexcept = default;
  Fixed16(std::uint64_t low, std::int64_t high) noexcept : m_low(low), m_high(high) {}
  // 16 bytes as they travel, low word first.
  [[nodiscard]] static Fixed16 fromBytes(const unsigned char* in) noexcept;
  void toBytes(unsigned char* out) const noexcept;

  VELQOR_Retcode fromDigits(const unsigned char* digits, int count, int exponent, bool round) noexcept;
  // A number text of the given byte length (a NUL ends it early) at the scale:
  // blanks, a sign, digits with one '.' or separator, an exponent, blanks.
  // Fraction digits beyond the scale are cut; NOT_OK for a text that is no
  // number (one without a digit included), OVERFLOW beyond 38 digits.
  VELQOR_Retcode fromString(const char* text, std::size_t length, int scale, char separator) noexcept;
  // value x 10^scale; NOT_OK for a scale above 38, OVERFLOW beyond 128 bits.
  VELQOR_Retcode fromInteger(std::int64_t value, int scale) noexcept;
  VELQOR_Retcode fromInteger(std::uint64_t value, int scale) noexcept;
  // Whether the value fits the 12-byte or 8-byte form, and its narrowing.
  [[nodiscard]] bool fitsFixed12() const noexcept;
  [[nodiscard]] bool fitsFixed8() const noexcept;
  [[nodiscard]] Fixed12 toFixed12() const noexcept;
  [[nodiscard]] Fixed8 toFixed8() const noexcept;
  VELQOR_Retcode fromBid(const BID_UINT128& bid, int scale, bool round) noexcept;
  VELQOR_Retcode fromDouble(const double& value, int scale) noexcept;
  VELQOR_Retcode fromFloat(const float& value, int scale) noexcept;
  void fromFixed12(const Fixed12& value) noexcept;
  void fromFixed8(const Fixed8& value) noexcept;
  // sourceScale 0x7fff: the structure's own scale.
  VELQOR_Retcode fromODBCNumeric(const SQL_NUMERIC_STRUCT* numeric, int sourceScale, int scale) noexcept;
  VELQOR_Retcode fromPackedDecimal(const unsigned char* bytes, long long length, int sourceScale, int scale) noexcept;

  // Digits of the magnitude (one digit 0 for zero); count.
  int getDigits(unsigned char* digits) const noexcept;
  // Shortens the magnitude to 34 digits, rounding half up; digits dropped.
  int roundToNearest34Digits() noexcept;

  VELQOR_Retcode to(BID_UINT128& out, int scale) const noexcept;
  VELQOR_Retcode toBID(unsigned char* out, int scale) const noexcept;
  VELQOR_Retcode toDPD128(unsigned char* out, int scale) const noexcept;
  VELQOR_Retcode toDPD64(unsigned char* out, int scale) const noexcept;
  VELQOR_Retcode toSmallDecimal(unsigned char* out, int scale) const noexcept;
  // At the scale preset in the structure.
  VELQOR_Retcode to(SQL_NUMERIC_STRUCT& out, int scale) const noexcept;
  VELQOR_Retcode to(double& out, int scale) const noexcept;
  VELQOR_Retcode to(float& out, int scale) const noexcept;
  // T: signed char, short, int, long long. Fraction digits are cut.
  template <class T>
  VELQOR_Retcode to(T& out, int scale) const noexcept;

  // Character unit: char, signed char, unsigned short, unsigned int; offset
  // picks the byte of each unit that holds the ASCII code.
  template <class CharT>
  VELQOR_Retcode toString(char* buffer, long long bufferLength, long long* lengthIndicator, bool terminate, int scale,
                          int offset) const noexcept;

  [[nodiscard]] bool hasMoreDigitThan(int n) const noexcept;

  [[nodiscard]] bool isNegative() const noexcept { return m_high < 0; }
  [[nodiscard]] std::uint64_t low() const noexcept { return m_low; }
  [[nodiscard]] std::int64_t high() const noexcept { return m_high; }

 private:
  // Magnitude as two words.
  void magnitude(std::uint64_t& high, std::uint64_t& low) const noexcept;
  void negate() noexcept;
  // Decimal128 at the given scale, before the sign and any narrowing.
  VELQOR_Retcode buildBid(BID_UINT128& out, int scale) const noexcept;
  // Narrowed to decimal64, in DPD (densely) or BID encoding.
  VELQOR_Retcode toDecimal64(unsigned char* out, int scale, bool densely) const noexcept;

  std::uint64_t m_low = 0;
  std::int64_t m_high = 0;
};

extern template VELQOR_Retcode Fixed16::to(signed char&, int) const noexcept;
extern template VELQOR_Retcode Fixed16::to(short&, int) const noexcept;
extern template VELQOR_Retcode Fixed16::to(int&, int) const noexcept;
extern template VELQOR_Retcode Fixed16::to(long long&, int) const noexcept;
extern template VELQOR_Retcode Fixed16::toString<char>(char*, long long, long long*, bool, int, int) const noexcept;
extern template VELQOR_Retcode Fixed16::toString<signed char>(char*, long long, long long*, bool, int,
                                                              int) const noexcept;
extern template VELQOR_Retcode Fixed16::toString<unsigned short>(char*, long long, long long*, bool, int,
                                                                 int) const noexcept;
extern template VELQOR_Retcode Fixed16::toString<unsigned int>(char*, long long, long long*, bool, int,
                                                               int) const noexcept;

// Trace printers: the unscaled integer.
Fixed16::ostream_type& operator<<(Fixed16::ostream_type& out, const Fixed16& value);
Fixed16::ostream_type& operator<<(Fixed16::ostream_type& out, const Fixed12& value);
Fixed16::ostream_type& operator<<(Fixed16::ostream_type& out, const Fixed8& value);

}  // namespace VELQOR
