#pragma once
// Result rows, output parameters and parameter data.

#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/DataTypeCodeType.hpp"
#include "api/Communication/Protocol/Part.hpp"

#include <cstdint>

namespace Communication::Protocol {

class OutputParametersPart : public Part {
 public:
  explicit OutputParametersPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit OutputParametersPart(const Part& part) : Part(part.getRawPart()) {}
  // Address behind the data written so far and the free room.
  unsigned char* GetBufferPointer(unsigned& free) const;
  PI_Retcode SetBytesWritten(unsigned written, unsigned reserved);
};

class ResultSetPart : public OutputParametersPart {
 public:
  using OutputParametersPart::OutputParametersPart;
  void SetNumberOfRows(int rows);
  void SetAllRowsFetched() { setAttributes(PartAttributesEnum::LastPacket); }
  void SetRowNotFound() { setAttributes(PartAttributesEnum::RowNotFound); }
  void SetResultSetClosed() { setAttributes(PartAttributesEnum::ResultSetClosed); }
};

// Parameter rows; a row that met a full part leaves nothing.
class ParametersPart : public Part {
 public:
  explicit ParametersPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ParametersPart(const Part& part) : Part(part.getRawPart()) {}
  virtual const unsigned char* GetDataPointer(unsigned& length) const;

  // --- writing parameter values ---
  // A row is built behind the used length and becomes part of the part only
  // when statement execution commits it. At most one value is open at a time:
  // addParameter writes its type code and length prefix, the caller writes
  // the value bytes at openValueData() and then calls completeValue().
  enum AddResult : int { Opened = 0, ValueStillOpen = 1, NoRoom = 2 };
  // The force flag gives a variable-length value the 4-byte length form, so
  // that later pieces can rewrite its length in place; the last flag is unused.
  int addParameter(const DataTypeCodeType& code, std::uint32_t length, bool forceLongPrefix, bool unused = false);
  // A whole value: opened, its bytes copied behind the header, completed.
  int addValue(const DataTypeCodeType& code, const void* data, std::uint32_t length);
  // A whole value in one step, as addParameter and completeValue leave it
  // (a fixed-length type takes its own length): the header is written, the
  // row grows by the whole value, and the value's bytes go to the address
  // answered. Null, nothing changed, while a value is open or without room.
  unsigned char* appendValue(unsigned char code, std::uint32_t length) noexcept {
    const std::uint32_t header = headerLength(code, length, false);
    return appendWithHeader(code, header, length);
  }
  // The same for a code the caller knows to be of fixed length, its values
  // of this length, and for a length-prefixed code: no look-up of the code.
  unsigned char* appendFixedValue(unsigned char code, std::uint32_t length) noexcept {
    return appendWithHeader(code, 1, length);
  }
  unsigned char* appendPrefixedValue(unsigned char code, std::uint32_t length) noexcept {
    return appendWithHeader(code, prefixedHeaderLength(length, false), length);
  }
  // appendPrefixedValue for a value whose length fits the one-byte prefix.
  static constexpr std::uint32_t LongestShortValue = 245;
  unsigned char* appendShortValue(unsigned char code, std::uint32_t length) noexcept {
    return appendWithHeader(code, 2, length);
  }
  // appendPrefixedValue with the value's bytes copied from data; false,
  // nothing changed, where it answers null.
  bool appendPrefixedBytes(unsigned char code, const unsigned char* data, std::uint32_t length) noexcept {
    unsigned char* out = appendPrefixedValue(code, length);
    if (out == nullptr) return false;
    copyBytes(out, data, length);
    return true;
  }
  void completeValue() noexcept {
    m_rowOffset += m_pendingHeaderLength + m_pendingValueLength;
    m_pendingHeaderLength = m_pendingValueLength = 0;
  }
  void clearPendingValue() noexcept { m_pendingHeaderLength = m_pendingValueLength = 0; }
  // A value kept open between pieces grows by bytes written behind its data.
  void growPendingValue(std::uint32_t bytes) noexcept { m_pendingValueLength += bytes; }
  // Where the current row ends and where the open value's bytes go.
  unsigned char* rowEnd() const noexcept { return getWriteData() + m_rowOffset; }
  unsigned char* openValueData() const noexcept { return rowEnd() + m_pendingHeaderLength; }
  // Grows the current row by bytes the caller wrote at rowEnd().
  void extendRow(std::uint32_t bytes) noexcept { m_rowOffset += bytes; }
  // Adds the current row to the used length and the argument count; false
  // (nothing changed) when the row does not fit. Inline: once per row.
  bool commitRow() noexcept {
    if (isEmpty() || m_rowOffset > getFreeBytes()) return false;
    detail::store<int>(header() + PartHeader::BufferLength, getBufferLength() + static_cast<int>(m_rowOffset));
    countRow();
    m_rowOffset = 0;
    clearPendingValue();
    m_neededRowBytes = 0;
    m_measured.source = nullptr;
    return true;
  }
  // The part of one request of a batch: FIRSTPACKET when it starts the
  // batch, LASTPACKET when it ends it (both for a batch in one request),
  // NEXTPACKET for a request in between.
  void markBatchRequest(bool startsBatch, bool endsBatch);
  // Forgets the bytes of the current row.
  void discardRow() noexcept {
    m_rowOffset = 0;
    m_heldBlanks = 0;
    clearPendingValue();
  }

  [[nodiscard]] std::uint32_t getPendingHeaderLength() const noexcept { return m_pendingHeaderLength; }
  [[nodiscard]] std::uint32_t getPendingValueLength() const noexcept { return m_pendingValueLength; }
  [[nodiscard]] std::uint32_t getRowOffset() const noexcept { return m_rowOffset; }
  // The character value that pieces extend: where it starts in the row and
  // how many data bytes it holds so far.
  [[nodiscard]] std::uint32_t getValueStart() const noexcept { return m_valueStart; }
  [[nodiscard]] std::uint32_t getValueLength() const noexcept { return m_valueLength; }
  void setValueStart(std::uint32_t start) noexcept { m_valueStart = start; }
  void setValueLength(std::uint32_t length) noexcept { m_valueLength = length; }
  // Trailing blanks of the pieces so far that are not written yet: they
  // belong to the value only if more text follows.
  [[nodiscard]] std::uint32_t heldBlanks() const noexcept { return m_heldBlanks; }
  void setHeldBlanks(std::uint32_t blanks) noexcept { m_heldBlanks = blanks; }

  // --- a row that met a full part ---
  // A value that finds no room notes how many bytes the row needs from its
  // start (its values so far and this one); the packet then grows once for
  // the row instead of step by step. noteRowNeed keeps the largest note.
  void noteRowNeed(std::uint64_t rowBytes) noexcept {
    if (rowBytes > m_neededRowBytes) m_neededRowBytes = rowBytes;
  }
  // The bytes the row needs beyond the free room (0: unknown or none), the note forgotten.
  [[nodiscard]] std::uint64_t takeRowShortfall() noexcept {
    const std::uint64_t needed = m_neededRowBytes;
    m_neededRowBytes = 0;
    const std::uint64_t free = getFreeBytes();
    return needed > free ? needed - free : 0;
  }
  // A character value measured before it found no room, for the row's next
  // attempt in the grown part: its source, the value's start in the row and
  // what the measure found. The writer takes it back only for the same
  // source at the same place; a committed row forgets it.
  struct MeasuredValue {
    const void* source = nullptr;
    std::uint64_t sourceLength = 0;
    std::uint32_t rowOffset = 0;
    int encoding = 0;
    std::uint32_t length = 0;
    bool sevenBit = false;
  };
  void keepMeasured(const MeasuredValue& value) noexcept { m_measured = value; }
  [[nodiscard]] bool takeMeasured(const void* source, std::uint64_t sourceLength, int encoding,
                                  MeasuredValue& value) noexcept {
    if (m_measured.source == nullptr || m_measured.source != source || m_measured.sourceLength != sourceLength ||
        m_measured.encoding != encoding || m_measured.rowOffset != m_rowOffset) {
      return false;
    }
    value = m_measured;
    m_measured.source = nullptr;
    return true;
  }
  void forgetMeasured() noexcept { m_measured.source = nullptr; }

 private:
  // The header of a value: the type code alone for a fixed-length type
  // (length becomes its own), else with a 1-, 3- or 5-byte length prefix.
  static std::uint32_t headerLength(unsigned char code, std::uint32_t& length, bool forceLongPrefix) noexcept {
    const int fixedLength = DataTypeCodeType::InputValueLengths.bytes[code];
    if (fixedLength >= 0) {
      length = static_cast<std::uint32_t>(fixedLength);
      return 1;
    }
    return prefixedHeaderLength(length, forceLongPrefix);
  }
  static std::uint32_t prefixedHeaderLength(std::uint32_t length, bool forceLongPrefix) noexcept {
    if (!forceLongPrefix && length <= 245) return 2;
    if (!forceLongPrefix && length <= 65535) return 4;
    return 6;
  }
  // Inline, forced: a converter's every value runs it, mostly with a header
  // length its caller knows.
  [[gnu::always_inline]] unsigned char* appendWithHeader(unsigned char code, std::uint32_t header,
                                                         std::uint32_t length) noexcept {
    if (m_pendingValueLength != 0 || m_pendingHeaderLength != 0) return nullptr;
    if (isEmpty() || std::uint64_t(m_rowOffset) + header + length > getFreeBytes()) {
      noteRowNeed(std::uint64_t(m_rowOffset) + header + length);
      return nullptr;
    }
    unsigned char* out = rowEnd();
    writeHeader(out, code, header, length);
    m_rowOffset += header + length;
    return out + header;
  }
  // Short values (most bound texts) in two overlapping moves, without a call.
  static void copyBytes(unsigned char* out, const unsigned char* data, std::uint32_t length) noexcept {
    if (length > 16) {
      std::memcpy(out, data, length);
    } else if (length >= 8) {
      detail::store(out, detail::load<std::uint64_t>(data));
      detail::store(out + length - 8, detail::load<std::uint64_t>(data + length - 8));
    } else if (length >= 4) {
      detail::store(out, detail::load<std::uint32_t>(data));
      detail::store(out + length - 4, detail::load<std::uint32_t>(data + length - 4));
    } else {
      for (std::uint32_t i = 0; i < length; ++i) out[i] = data[i];
    }
  }
  static void writeHeader(unsigned char* out, unsigned char code, std::uint32_t header, std::uint32_t length) noexcept {
    out[0] = code;
    if (header == 2) {
      out[1] = static_cast<unsigned char>(length);
    } else if (header == 4) {
      out[1] = 246;
      detail::store<std::uint16_t>(out + 2, static_cast<std::uint16_t>(length));
    } else if (header == 6) {
      out[1] = 247;
      detail::store<std::uint32_t>(out + 2, length);
    }
  }

  std::uint32_t m_pendingHeaderLength = 0;
  std::uint32_t m_pendingValueLength = 0;
  std::uint32_t m_rowOffset = 0;
  std::uint32_t m_valueStart = 0;
  std::uint32_t m_valueLength = 0;
  std::uint32_t m_heldBlanks = 0;
  std::uint64_t m_neededRowBytes = 0;
  MeasuredValue m_measured;
};

// A signed 32-bit word first, then parameter data.
class TableParameterPart : public ParametersPart {
 public:
  using ParametersPart::ParametersPart;
  const unsigned char* GetDataPointer(unsigned& length) const override;
};

}  // namespace Communication::Protocol
