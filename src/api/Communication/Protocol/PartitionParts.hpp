#pragma once
// Where a statement's data lives: the table locations and the partition info.

#include "api/Communication/Protocol/Part.hpp"

#include <cstdint>

namespace Communication::Protocol {

// Site id in the upper 8 bits, volume id in the lower 24, one word per argument.
class TableLocationPart : public Part {
 public:
  explicit TableLocationPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit TableLocationPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addSiteVolumeID(unsigned char site, int volume);
  PI_Retcode getSiteVolumeID(unsigned char& site, int& volume) const;
  void setIndex(int index) { m_index = index; }

 private:
  int m_index = 0;
};

struct PartitionParameterInfo {
  int parameterIndex;
  unsigned char function;    // PartitionFunctionEnum
  unsigned char columnType;  // a character, see partitionColumnTypeName
  unsigned char comparison;  // PartitionComparisonEnum
};

// One range entry in place: volume list, flag byte, two variable-length bounds.
class PartitionRangeInfo {
 public:
  PartitionRangeInfo(unsigned char* entry, std::uint64_t available) : m_entry(entry), m_available(available) {}
  // Size of the entry padded to 8; 0 when it does not lie within the bytes.
  std::uint64_t size() const;
  bool swapToNative();
  bool swapFromNative();

 private:
  bool swap(bool toNative);
  unsigned char* m_entry;
  std::uint64_t m_available;
};

// Fixed header (method, three counts), 8-byte parameter descriptors, then
// assignment or range entries.
class PartitionInformationPart : public Part {
 public:
  static constexpr unsigned HeaderSize = 16;
  explicit PartitionInformationPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit PartitionInformationPart(const Part& part) : Part(part.getRawPart()) {}

  // False when the part holds fewer than 16 data bytes.
  bool getHeader(PartitionMethodEnum& method, int& ranges, int& parameters, int& assignments) const;
  bool getParameter(int index, PartitionParameterInfo& info) const;
  // Offset of the entries behind the parameter descriptors.
  std::uint64_t entriesOffset() const;
  // Size of the assignment entry at an offset: 8, or (8 + 4n) rounded up to 8 in
  // the counted form; 0 when it does not lie within the data.
  std::uint64_t assignmentEntrySize(std::uint64_t offset) const;
};

}  // namespace Communication::Protocol
