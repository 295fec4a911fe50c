// One host variable binding: the application's buffer, host type, buffer
// length and 64-bit length/indicator, for one row or many (column-wise or
// row-wise). Shared by parameter binding tables, result-column bindings and
// row sets. The length/indicator values are the library-wide convention:
// >= 0 a byte length, -1 NULL, -2 data at execute, -3 zero-terminated,
// -4 no total, -5 default, -6 ignore, -7 keep alive, -8 LOB copy, and
// -100 and below data at execute announcing -100 - value bytes.
#pragma once

#include <cstdint>

#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/VELQOR/Transport/RuntimeItem.hpp"
#include "Interfaces/VELQOR/Values/VELQOR_HostType.hpp"
#include "mio/base/impl/ostream.hpp"

namespace VELQOR {

class Parameter {
 public:
  static constexpr std::int64_t NullData = -1;
  static constexpr std::int64_t DataAtExecute = -2;
  static constexpr std::int64_t NullTerminated = -3;
  static constexpr std::int64_t NoTotal = -4;
  static constexpr std::int64_t DefaultParameter = -5;
  static constexpr std::int64_t IgnoreParameter = -6;
  static constexpr std::int64_t KeepAlive = -7;
  static constexpr std::int64_t LOBCopy = -8;
  static constexpr std::int64_t DataAtExecuteOffset = -100;
  static constexpr std::int32_t NoScale = 32767;

  // The never-set binding: nothing bound, terminate set.
  Parameter() noexcept = default;
  // A binding of a result column (not by address).
  Parameter(VELQOR_HostType hostType, void* data, std::int64_t* lengthIndicator, std::int64_t bufferLength,
            std::int64_t* positionIndicator, bool terminate) noexcept
      : m_hostType(hostType),
        m_data(data),
        m_lengthIndicator(lengthIndicator),
        m_bufferLength(bufferLength),
        m_positionIndicator(positionIndicator),
        m_terminate(terminate) {}
  // A copy recomputes its byte width and is not processed.
  Parameter(const Parameter& other) noexcept;
  // Assignment recomputes the byte width and keeps the processed flag.
  Parameter& operator=(const Parameter& other) noexcept;

  // True for -2 and -100 and below.
  [[nodiscard]] static bool isDataAtExecute(std::int64_t indicator) noexcept {
    return indicator == DataAtExecute || indicator <= DataAtExecuteOffset;
  }

  // The one-byte NULL value of a parameter of this wire type code bound with
  // this host type (bit 0x80 always set).
  [[nodiscard]] static unsigned char nullTypeCode(unsigned char typeCode, VELQOR_HostType hostType) noexcept;
  [[nodiscard]] unsigned char getNullTypeCode(unsigned char typeCode) const noexcept {
    return nullTypeCode(typeCode, m_hostType);
  }

  // Byte width of one row's value; -1 for host types without one. Cached.
  [[nodiscard]] std::int64_t getBytesLength() const noexcept {
    if (!m_bytesLengthValid) {
      m_bytesLength = computeBytesLength();
      m_bytesLengthValid = true;
    }
    return m_bytesLength;
  }

  // Addresses of row `row` with row size `rowSize` (0: column-wise); an
  // explicit base replaces the binding's own.
  [[nodiscard]] std::int64_t* indicatorAt(std::int64_t row, std::uint64_t rowSize,
                                          std::int64_t* base = nullptr) const noexcept {
    std::int64_t* const first = base != nullptr ? base : m_lengthIndicator;
    if (first == nullptr) {
      return nullptr;
    }
    return rowSize == 0 ? first + row
                        : reinterpret_cast<std::int64_t*>(reinterpret_cast<unsigned char*>(first) + row * rowSize);
  }
  [[nodiscard]] unsigned char* dataAt(std::int64_t row, std::uint64_t rowSize,
                                      const void* base = nullptr) const noexcept {
    auto* const first = static_cast<unsigned char*>(const_cast<void*>(base != nullptr ? base : m_data));
    if (first == nullptr) {
      return nullptr;
    }
    if (m_boundByAddress) {
      unsigned char* const* slot =
          reinterpret_cast<unsigned char* const*>(rowSize == 0 ? first + row * 8 : first + row * rowSize);
      return *slot;
    }
    return rowSize == 0 ? first + row * getBytesLength() : first + row * rowSize;
  }

  // Data length of a row for the trace (null: the binding's own addresses).
  [[nodiscard]] std::int64_t datalength(std::int64_t row, std::uint64_t rowSize, std::int64_t* lengthIndicator,
                                        const unsigned char* data) const noexcept;

  [[nodiscard]] VELQOR_HostType getHostType() const noexcept { return m_hostType; }
  [[nodiscard]] void* getData() const noexcept { return m_data; }
  [[nodiscard]] std::int64_t* getLengthIndicator() const noexcept { return m_lengthIndicator; }
  [[nodiscard]] std::int64_t getBufferLength() const noexcept { return m_bufferLength; }
  [[nodiscard]] std::int32_t getScale() const noexcept { return m_scale; }
  [[nodiscard]] std::int64_t* getPositionIndicator() const noexcept { return m_positionIndicator; }
  [[nodiscard]] bool isBoundByAddress() const noexcept { return m_boundByAddress; }
  [[nodiscard]] bool isTerminate() const noexcept { return m_terminate; }
  [[nodiscard]] bool isProcessed() const noexcept { return m_processed; }
  [[nodiscard]] bool isLastRowLOB() const noexcept { return m_lastRowIsLOB; }
  // A TARQ stream binding whose table description carries this table id.
  [[nodiscard]] bool isTARQTable(std::int32_t tableId) const noexcept;
  void setProcessed(bool processed) noexcept { m_processed = processed; }
  // Another buffer of the same layout (the element size stays).
  void setData(void* data) noexcept { m_data = data; }
  void setScale(std::int32_t scale) noexcept { m_scale = scale; }
  void setBoundByAddress(bool byAddress, bool lastRowIsLOB) noexcept {
    m_boundByAddress = byAddress;
    m_lastRowIsLOB = lastRowIsLOB;
  }

 private:
  [[nodiscard]] std::int64_t computeBytesLength() const noexcept;

  VELQOR_HostType m_hostType = VELQOR_HOSTTYPE_NOT_SET;
  void* m_data = nullptr;
  std::int64_t* m_lengthIndicator = nullptr;
  std::int64_t m_bufferLength = 0;
  std::int32_t m_scale = NoScale;
  mutable std::int64_t m_bytesLength = 0;
  mutable bool m_bytesLengthValid = false;
  std::int64_t* m_positionIndicator = nullptr;
  bool m_boundByAddress = false;
  bool m_terminate = true;
  bool m_processed = false;
  bool m_lastRowIsLOB = false;
};

// One row of a binding table (no line end).
struct TraceParameterBinding {
  std::uint32_t index;
  const Parameter* binding;
};

// One row of a parameter or column data table.
struct TraceParameterData {
  RuntimeItem runtimeItem;
  std::uint32_t index;
  const Parameter* binding;
  VELQOR_Retcode rc;
  bool input;
  std::int64_t* lengthIndicator;
  const void* data;
  std::int64_t row;
  std::int64_t rowSize;
  bool encrypted;
};

mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const TraceParameterBinding& row);
mion::basic_ostream<char, mion::char_traits<char>>& operator<<(mion::basic_ostream<char, mion::char_traits<char>>& os,
                                                               const TraceParameterData& row);

}  // namespace VELQOR
