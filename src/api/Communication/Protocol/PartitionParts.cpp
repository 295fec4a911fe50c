/*
 * Packs and unpacks table locations, and measures the variable-size entries of partition
 * information. A walk starts at entriesOffset and steps by the size that assignmentEntrySize or
 * PartitionRangeInfo::size returns, where 0 means the entry does not fit and the walk must stop.
 * Both sizes are built from volumeListSize, and range entries also use fieldSize; these helpers
 * compare each length found in the data with the bytes left. The byte-order conversion of a range
 * entry uses the same helpers, so it has to read every length in the order it has at that moment.
 */
#include "api/Communication/Protocol/PartitionParts.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

namespace Communication::Protocol {

using detail::alignUp8;
using detail::load;
using detail::store;
using detail::swapInPlace;

PI_Retcode TableLocationPart::addSiteVolumeID(unsigned char site, int volume) {
  // Site 2 and volume 5 become 0x02000005; volume bits above the lower 24 are dropped.
  if (isEmpty() || AddInt4(static_cast<int>((unsigned(site) << 24) | (unsigned(volume) & 0xFFFFFFu))) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  countArgument();
  // Adding and reading share this index, so after adding, a reader must call setIndex first.
  // getSiteVolumeID does not advance it.
  ++m_index;
  return PI_OK;
}

PI_Retcode TableLocationPart::getSiteVolumeID(unsigned char& site, int& volume) const {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  // The count in the header may claim more words than the data holds, so index 2 is also refused
  // when the buffer length is 8.
  if (m_index < 0 || m_index >= getArgumentCount() ||
      std::uint64_t(getBufferLength()) < 4u * (std::uint64_t(m_index) + 1)) {
    return PI_NO_DATA;
  }
  const unsigned word = static_cast<unsigned>(getInt4(4 * m_index));
  site = static_cast<unsigned char>(word >> 24);
  volume = static_cast<int>(word & 0xFFFFFFu);
  return PI_OK;
}

bool PartitionInformationPart::getHeader(PartitionMethodEnum& method, int& ranges, int& parameters,
                                         int& assignments) const {
  if (isEmpty() || getBufferLength() < int(HeaderSize)) {
    return false;
  }
  method = static_cast<PartitionMethodEnum>(getInt1(0));
  // The counts are handed out as stored, possibly negative or larger than the data can hold;
  // callers must bound them.
  ranges = getInt4(4);
  parameters = getInt4(8);
  assignments = getInt4(12);
  return true;
}

std::uint64_t PartitionInformationPart::entriesOffset() const {
  // A negative count is taken as 0, and three parameters give 16 + 24 = 40. The result is not
  // compared with the data length.
  const int parameters = isEmpty() || getBufferLength() < int(HeaderSize) ? 0 : getInt4(8);
  return HeaderSize + 8u * std::uint64_t(parameters < 0 ? 0 : parameters);
}

bool PartitionInformationPart::getParameter(int index, PartitionParameterInfo& info) const {
  int ranges, parameters, assignments;
  PartitionMethodEnum method;
  if (!getHeader(method, ranges, parameters, assignments) || index < 0 || index >= parameters) {
    return false;
  }
  const std::uint64_t at = HeaderSize + 8u * std::uint64_t(index);
  // The parameter count alone does not prove the descriptor is there: index 1 starts at 24 and
  // needs 32 data bytes.
  if (at + 8 > dataLength()) {
    return false;
  }
  const unsigned char* p = getReadData() + at;
  info.parameterIndex = load<int>(p);
  info.function = p[4];
  info.columnType = p[5];
  info.comparison = p[6];
  return true;
}

namespace {

// Bytes of a volume list at p: 4, or 4 + 4n in the counted form; 0 when it does
// not fit the available bytes. The word is read in host order.
std::uint64_t volumeListSize(const unsigned char* p, std::uint64_t available, bool swapped) {
  if (available < 4) {
    return 0;
  }
  // The sign bit selects the form: a non-negative word is the whole list, while 0x80000002
  // announces two more words, 12 bytes in total.
  const int word = detail::loadOrder<int>(p, swapped);
  const std::uint64_t size = word >= 0 ? 4 : 4 + 4u * std::uint64_t(unsigned(word) & 0x7FFFFFFFu);
  return size <= available ? size : 0;
}

// Encoded size of the variable-length field at p, reading a 16/32-bit length in
// the given order; 0 when it does not fit. NULL (255, or 247 with the length
// 0xFFFFFFFF) and the empty values (248 to 254) have no bytes behind their prefix.
std::uint64_t fieldSize(const unsigned char* p, std::uint64_t available, bool swapped) {
  if (available < 1) {
    return 0;
  }
  std::uint64_t size = 1;
  const unsigned char b = p[0];
  if (b <= 245) {
    size = 1u + b;
  } else if (b == 246) {
    if (available < 3) {
      return 0;
    }
    size = 3u + detail::loadOrder<unsigned short>(p + 1, swapped);
  } else if (b == 247) {
    if (available < 5) {
      return 0;
    }
    const unsigned length = detail::loadOrder<unsigned>(p + 1, swapped);
    size = length == 0xFFFFFFFFu ? 5u : 5u + std::uint64_t(length);  // in 64 bits: a length near 2^32 must not wrap
  }
  return size <= available ? size : 0;
}

}  // namespace

std::uint64_t PartitionInformationPart::assignmentEntrySize(std::uint64_t offset) const {
  const std::uint64_t end = dataLength();
  if (offset + 8 > end) {
    return 0;
  }
  const std::uint64_t list = volumeListSize(getReadData() + offset + 4, end - offset - 4, false);
  if (list == 0) {
    return 0;
  }
  // The entry's first 4 bytes precede the list. A counted list of three volumes takes 16 bytes, so
  // the entry is 20, padded to 24.
  const std::uint64_t size = alignUp8(4 + list);
  return offset + size <= end ? size : 0;
}

std::uint64_t PartitionRangeInfo::size() const {
  const std::uint64_t list = volumeListSize(m_entry, m_available, false);
  if (list == 0 || list + 1 > m_available) {
    return 0;
  }
  // Skips the flag byte. A single volume, the flag, a 3-byte bound and an empty bound take 4 + 1 +
  // 4 + 1 = 10 bytes, returned as 16.
  std::uint64_t at = list + 1;
  for (int i = 0; i < 2; ++i) {
    const std::uint64_t field = fieldSize(m_entry + at, m_available - at, false);
    if (field == 0) {
      return 0;
    }
    at += field;
  }
  // Only the unpadded bytes were checked against m_available, so a caller stepping by this size
  // must bound the step itself.
  return alignUp8(at);
}

bool PartitionRangeInfo::swap(bool toNative) {
  // To host order a field is converted first and then read; from host order it
  // is read first and then converted.
  if (m_available < 4) {
    return false;
  }
  if (toNative) {
    swapInPlace<int>(m_entry);
  }
  // The first word is in host order here in both directions, hence no swapped read. A false result
  // from here on can leave the entry partly converted, so the call must not simply be repeated.
  const std::uint64_t list = volumeListSize(m_entry, m_available, false);
  if (!toNative) {
    swapInPlace<int>(m_entry);
  }
  if (list == 0) {
    return false;
  }
  for (std::uint64_t at = 4; at < list; at += 4) {
    swapInPlace<int>(m_entry + at);
  }
  if (list + 1 > m_available) {
    return false;
  }
  std::uint64_t at = list + 1;
  for (int i = 0; i < 2; ++i) {
    unsigned char* field = m_entry + at;
    const std::uint64_t available = m_available - at;
    if (available < 1) {
      return false;
    }
    // Unlike the list word, the bound's length is measured before it is converted, so it is still
    // in foreign order when going to native.
    const std::uint64_t size = fieldSize(field, available, toNative);
    if (size == 0) {
      return false;
    }
    // Only a 16 or 32-bit length is converted; the bound's own bytes stay as they are.
    if (field[0] == 246) {
      swapInPlace<unsigned short>(field + 1);
    } else if (field[0] == 247) {
      swapInPlace<unsigned>(field + 1);
    }
    at += size;
  }
  return true;
}

bool PartitionRangeInfo::swapToNative() { return swap(true); }
bool PartitionRangeInfo::swapFromNative() { return swap(false); }

}  // namespace Communication::Protocol
