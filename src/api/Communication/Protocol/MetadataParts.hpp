#pragma once
// Parameter and result-set metadata: fixed-size descriptors, an optional flag
// area (extended form) and a block of length-prefixed names the descriptors
// point into.

#include "api/Communication/Protocol/Part.hpp"

#include <cstddef>
#include <cstdint>

namespace Communication::Protocol {

constexpr unsigned NoName = 0xFFFFFFFFu;

// One parameter descriptor as it lies in the part (16 bytes).
struct ParameterMetaData {
  unsigned char options;
  unsigned char typeCode;
  unsigned char mode;
  unsigned char reserved;
  unsigned nameOffset;
  short length;
  unsigned short fraction;
  unsigned short attribute12;
  unsigned short attribute14;
};
static_assert(sizeof(ParameterMetaData) == ParameterMetadataLayout::Size);
static_assert(offsetof(ParameterMetaData, nameOffset) == ParameterMetadataLayout::NameOffset);
static_assert(offsetof(ParameterMetaData, length) == ParameterMetadataLayout::Length);
static_assert(offsetof(ParameterMetaData, attribute14) == ParameterMetadataLayout::Attribute14);

// One column descriptor as it lies in the part (24 bytes).
struct ResultSetMetaData {
  unsigned char options;
  unsigned char typeCode;
  unsigned short fraction;
  short length;
  unsigned short attribute6;
  unsigned tableNameOffset;
  unsigned schemaNameOffset;
  unsigned columnNameOffset;
  unsigned columnLabelOffset;
};
static_assert(sizeof(ResultSetMetaData) == ResultSetMetadataLayout::Size);
static_assert(offsetof(ResultSetMetaData, fraction) == ResultSetMetadataLayout::Fraction);
static_assert(offsetof(ResultSetMetaData, tableNameOffset) == ResultSetMetadataLayout::TableNameOffset);
static_assert(offsetof(ResultSetMetaData, columnLabelOffset) == ResultSetMetadataLayout::ColumnLabelOffset);

// Common walk state and name access of both metadata views.
class MetadataPartBase : public Part {
 public:
  MetadataPartBase(RawPart* raw, unsigned descriptorSize, bool extended)
      : Part(raw), m_descriptorSize(descriptorSize), m_extended(extended) {}

  bool isExtended() const { return m_extended; }
  int getFlaggedCount() const { return m_flagged; }
  // The writer of an extended part states up front how many flag bytes will
  // have bit 0 set, since the names block starts behind the whole flag area.
  void setFlaggedCount(int flagged) { m_flagged = flagged; }
  unsigned getFlagAreaOffset() const { return m_flagOffset; }

  // Counts the flagged descriptors of an extended part; stops where the data ends.
  void initialScan();

  // Offset of the names block in the part data.
  std::uint64_t namesBlockStart() const;
  // The name at an offset into the names block: null and 0 for none, for a
  // zero length byte and for a name not within the data.
  const unsigned char* getName(unsigned nameOffset, unsigned& length) const;
  // The flag byte of descriptor i and, when bit 0 is set, its 16 extension
  // bytes; false when the flag area does not hold it.
  bool getFlag(int index, unsigned char& flag, const unsigned char*& extension) const;

 protected:
  std::uint64_t descriptorsSize() const { return std::uint64_t(m_descriptorSize) * argumentCountOrZero(); }
  std::uint64_t argumentCountOrZero() const { return getArgumentCount() < 0 ? 0 : std::uint64_t(getArgumentCount()); }
  // Stores one name at the end of the names block; NoName for none.
  unsigned storeName(const unsigned char* text, int length, PI_Retcode& rc);

  unsigned m_descriptorSize;
  bool m_extended;
  int m_flagged = 0;
  int m_written = 0;
  unsigned m_flagOffset = 0;
  unsigned m_namesUsed = 0;
};

class ParameterMetadataPart : public MetadataPartBase {
 public:
  explicit ParameterMetadataPart(RawPart* raw = nullptr, bool extended = false)
      : MetadataPartBase(raw, sizeof(ParameterMetaData), extended) {}
  explicit ParameterMetadataPart(const Part& part, bool extended = false)
      : ParameterMetadataPart(part.getRawPart(), extended) {}

  PI_Retcode addParameterMetaData(unsigned char option, DataTypeCodeEnum typeCode, unsigned char mode,
                                  unsigned short fraction, short length, const unsigned char* name, int nameLength,
                                  unsigned short attribute12, unsigned short attribute14, unsigned char flagByte,
                                  const unsigned char* extension);
  unsigned setIdentifier(unsigned char* names, const unsigned char* text, unsigned length, PI_Retcode& rc);

  // Descriptor i when it lies within the data.
  bool getDescriptor(int index, ParameterMetaData& descriptor) const;
};

class ResultSetMetaDataPart : public MetadataPartBase {
 public:
  explicit ResultSetMetaDataPart(RawPart* raw = nullptr, bool extended = false)
      : MetadataPartBase(raw, sizeof(ResultSetMetaData), extended) {}
  explicit ResultSetMetaDataPart(const Part& part, bool extended = false)
      : ResultSetMetaDataPart(part.getRawPart(), extended) {}

  PI_Retcode addOutputColumnMetaData(unsigned char option, DataTypeCodeEnum typeCode, unsigned short fraction,
                                     short length, const unsigned char* tableName, int tableNameLength,
                                     const unsigned char* schemaName, int schemaNameLength,
                                     const unsigned char* columnName, int columnNameLength,
                                     const unsigned char* columnLabel, int columnLabelLength, unsigned short attribute6,
                                     unsigned char flagByte, const unsigned char* extension);
  unsigned setIdentifier(unsigned char* names, const unsigned char* text, int length, int& last, PI_Retcode& rc);

  bool getDescriptor(int index, ResultSetMetaData& descriptor) const;

 private:
  int m_lastTable = 0;
  int m_lastSchema = 0;
  int m_lastColumn = 0;  // column name and label share it
};

}  // namespace Communication::Protocol
