/*
 * Builds and reads metadata parts made of adjacent areas: fixed-size descriptors, in the extended
 * form flag bytes with optional extensions, and length-prefixed names. Where the names start
 * therefore depends on the argument count and, when extended, on the number of flagged entries. A
 * writer needs the argument count, and for an extended part setFlaggedCount, in place before the
 * first add call; a reader of an extended part runs initialScan before getName. Each add call
 * fills the next descriptor, writes its flag, stores its names and finally sets the part length.
 */
#include "api/Communication/Protocol/MetadataParts.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::store;

// Each entry of an extended part has one flag byte, and each flagged one 16 bytes more. Three
// parameters with one flagged give 48 + 3 + 16 = 67. A changed argument or flagged count moves
// this start, and name offsets already stored would then point elsewhere.
std::uint64_t MetadataPartBase::namesBlockStart() const {
  std::uint64_t start = descriptorsSize();
  if (m_extended) {
    start += argumentCountOrZero() + 16u * std::uint64_t(m_flagged < 0 ? 0 : m_flagged);
  }
  return start;
}

void MetadataPartBase::initialScan() {
  if (!m_extended || isEmpty()) {
    return;
  }
  const std::uint64_t end = dataLength();
  const std::uint64_t start = descriptorsSize();
  std::uint64_t position = start;
  int flagged = 0;
  // An entry's width is known only from its own flag byte, so the area has to be walked from the
  // front. A flagged entry whose extension is cut off is still counted, and the walk then ends.
  for (std::uint64_t i = 0; i < argumentCountOrZero() && position < end; ++i) {
    if (getReadData()[position] & 1u) {
      ++flagged;
      position += 17;
    } else {
      position += 1;
    }
  }
  m_flagged = flagged;
  // Here the offset becomes the size of the scanned flag area: flags 1, 0, 0 give 17 + 1 + 1 = 19.
  m_flagOffset = static_cast<unsigned>(position - start);
}

const unsigned char* MetadataPartBase::getName(unsigned nameOffset, unsigned& length) const {
  length = 0;
  if (isEmpty() || nameOffset == NoName) {
    return nullptr;
  }
  const std::uint64_t end = dataLength();
  const std::uint64_t at = namesBlockStart() + nameOffset;
  if (at >= end) {
    return nullptr;
  }
  // The byte at the offset is the length and the text follows it. The text has no terminator, so
  // callers must use the returned length.
  const unsigned n = getReadData()[at];
  if (n == 0 || at + 1 + n > end) {
    return nullptr;
  }
  length = n;
  return getReadData() + at + 1;
}

bool MetadataPartBase::getFlag(int index, unsigned char& flag, const unsigned char*& extension) const {
  extension = nullptr;
  flag = 0;
  if (isEmpty() || !m_extended || index < 0 || std::uint64_t(index) >= argumentCountOrZero()) {
    return false;
  }
  const std::uint64_t end = dataLength();
  std::uint64_t position = descriptorsSize();
  // Steps over the entries before the wanted one, 17 bytes for a flagged entry and 1 for others.
  // The loop ends because every pass either returns or moves at least one byte towards the end of
  // the data.
  for (int i = 0;; ++i) {
    if (position >= end) {
      return false;
    }
    const unsigned char f = getReadData()[position];
    if (i == index) {
      if ((f & 1u) != 0) {
        // The flag is handed out only when its extension is complete; otherwise flag and extension
        // keep their 0 and null.
        if (position + 17 > end) {
          return false;
        }
        extension = getReadData() + position + 1;
      }
      flag = f;
      return true;
    }
    position += (f & 1u) ? 17 : 1;
  }
}

unsigned MetadataPartBase::storeName(const unsigned char* text, int length, PI_Retcode& rc) {
  rc = PI_OK;
  if (length <= 0) {
    return NoName;
  }
  // The length prefix is a single byte, so longer names are cut to 255 bytes.
  const unsigned stored = length > 255 ? 255u : static_cast<unsigned>(length);
  const std::uint64_t at = namesBlockStart() + m_namesUsed;
  // Checked against the buffer size, not the data length, because the part length is set only
  // after the names are stored.
  if (at + 1 + stored > std::uint64_t(getBufferSize() < 0 ? 0 : getBufferSize())) {
    rc = PI_BUFFER_FULL;
    return m_namesUsed;
  }
  unsigned char* where = data() + at;
  where[0] = static_cast<unsigned char>(stored);
  std::memcpy(where + 1, text, stored);
  // Offsets count from the start of the names block. A first name of 2 bytes gets offset 0 and
  // takes 3 bytes, so the next one gets offset 3.
  const unsigned offset = m_namesUsed;
  m_namesUsed += 1 + stored;
  return offset;
}

namespace {

// Writes the flag byte and, when bit 0 is set, the 16 extension bytes; false
// when they would leave the part's buffer.
bool writeFlag(unsigned char* data, std::uint64_t position, std::int64_t bufferSize, unsigned char flag,
               const unsigned char* extension) {
  const unsigned width = (flag & 1u) ? 17u : 1u;
  if (std::int64_t(position + width) > bufferSize) {
    return false;
  }
  data[position] = flag;
  if (flag & 1u) {
    if (extension) {
      std::memcpy(data + position + 1, extension, 16);
    } else {
      // Without an extension the 16 bytes are still written as zeros, since readers skip 17 bytes
      // for any flag with bit 0 set.
      std::memset(data + position + 1, 0, 16);
    }
  }
  return true;
}

}  // namespace

PI_Retcode ParameterMetadataPart::addParameterMetaData(unsigned char option, DataTypeCodeEnum typeCode,
                                                       unsigned char mode, unsigned short fraction, short length,
                                                       const unsigned char* name, int nameLength,
                                                       unsigned short attribute12, unsigned short attribute14,
                                                       unsigned char flagByte, const unsigned char* extension) {
  if (isEmpty()) {
    return PI_BUFFER_FULL;
  }
  const std::uint64_t count = argumentCountOrZero();
  // Tests the room for all descriptors, the flag area and the names so far plus this one before
  // anything is written. The 17 is a 16-byte descriptor and its flag byte. Two plain parameters
  // with a first name of 2 bytes need 3 + 0 + 32 = 35 bytes.
  const std::uint64_t need = (nameLength > 0 ? std::uint64_t(nameLength) + 1 : 0) + m_namesUsed +
                             (m_extended ? 16u * std::uint64_t(m_flagged) + 17u * count : 16u * count);
  if (std::int64_t(need) > getBufferSize()) {
    return PI_BUFFER_FULL;
  }
  // The descriptors' place is fixed by the argument count set up front.
  if (std::uint64_t(m_written) >= count) {
    return PI_NOT_OK;
  }
  unsigned char* d = data() + std::uint64_t(m_written) * sizeof(ParameterMetaData);
  // The option is a bit number, stored as a mask: 0 gives 1 and 1 gives 2. Masking with 7 keeps
  // the shift within the byte.
  d[0] = static_cast<unsigned char>(1u << (option & 7u));
  d[1] = static_cast<unsigned char>(typeCode);
  d[2] = mode;
  d[3] = 0;
  store<short>(d + 8, length);
  store<unsigned short>(d + 10, fraction);
  store<unsigned short>(d + 12, attribute12);
  store<unsigned short>(d + 14, attribute14);
  if (m_extended) {
    if (!writeFlag(data(), descriptorsSize() + m_flagOffset, getBufferSize(), flagByte, extension)) {
      return PI_BUFFER_FULL;
    }
    m_flagOffset += (flagByte & 1u) ? 17u : 1u;
  }
  PI_Retcode rc = PI_OK;
  store<unsigned>(d + 4, storeName(name, nameLength, rc));
  if (rc != PI_OK) {
    return rc;
  }
  // The length runs to the end of the names, so from the first call on it includes the slots of
  // descriptors not yet written. The written count moves last, so a failed call does not use up
  // its slot.
  setLength(static_cast<int>(namesBlockStart() + m_namesUsed));
  ++m_written;
  return PI_OK;
}

unsigned ParameterMetadataPart::setIdentifier(unsigned char* names, const unsigned char* text, unsigned length,
                                              PI_Retcode& rc) {
  rc = PI_OK;
  if (length == 0 || length == NoName || isEmpty()) {
    return NoName;
  }
  // The names block of this part is the only one it may write into.
  if (names != data() + namesBlockStart()) {
    rc = PI_NOT_OK;
    return NoName;
  }
  // Cut before the conversion to int, so a very large unsigned length cannot turn negative. The
  // part length is left alone; the next successful addParameterMetaData takes the name in.
  return storeName(text, length > 255 ? 255 : static_cast<int>(length), rc);
}

bool ParameterMetadataPart::getDescriptor(int index, ParameterMetaData& descriptor) const {
  if (isEmpty() || index < 0 || std::uint64_t(index) >= argumentCountOrZero() ||
      (std::uint64_t(index) + 1) * sizeof descriptor > dataLength()) {
    return false;
  }
  // Copied out, so the caller's descriptor does not depend on the alignment of the part data.
  std::memcpy(&descriptor, getReadData() + std::uint64_t(index) * sizeof descriptor, sizeof descriptor);
  return true;
}

unsigned ResultSetMetaDataPart::setIdentifier(unsigned char* names, const unsigned char* text, int length, int& last,
                                              PI_Retcode& rc) {
  rc = PI_OK;
  if (length <= 0 || isEmpty()) {
    return NoName;
  }
  if (names != data() + namesBlockStart()) {
    rc = PI_NOT_OK;
    return static_cast<unsigned>(last);
  }
  const unsigned stored = length > 255 ? 255u : static_cast<unsigned>(length);
  // Reuses the previous name of the same kind when length and bytes match, so a run of columns
  // from one table can share one table name. A last of 0 means no earlier name. The range checks
  // come before memcmp to keep the comparison within the stored names.
  if (last != 0 && unsigned(last) < m_namesUsed && names[last] == stored &&
      unsigned(last) + 1 + stored <= m_namesUsed && std::memcmp(names + last + 1, text, stored) == 0) {
    return static_cast<unsigned>(last);
  }
  const unsigned offset = storeName(text, static_cast<int>(stored), rc);
  if (rc != PI_OK) {
    // On failure the earlier offset is returned and last stays unchanged; the caller has to look
    // at rc.
    return static_cast<unsigned>(last);
  }
  last = static_cast<int>(offset);
  return offset;
}

PI_Retcode ResultSetMetaDataPart::addOutputColumnMetaData(
    unsigned char option, DataTypeCodeEnum typeCode, unsigned short fraction, short length,
    const unsigned char* tableName, int tableNameLength, const unsigned char* schemaName, int schemaNameLength,
    const unsigned char* columnName, int columnNameLength, const unsigned char* columnLabel, int columnLabelLength,
    unsigned short attribute6, unsigned char flagByte, const unsigned char* extension) {
  if (isEmpty()) {
    return PI_BUFFER_FULL;
  }
  const std::uint64_t count = argumentCountOrZero();
  auto cost = [](int n) { return n > 0 ? std::uint64_t(n) + 1 : 0; };
  // Counts all four names in full, although setIdentifier may reuse some. A call can therefore
  // report PI_BUFFER_FULL where the shared names would still have fitted.
  const std::uint64_t need = cost(tableNameLength) + cost(schemaNameLength) + cost(columnNameLength) +
                             cost(columnLabelLength) + m_namesUsed +
                             (m_extended ? 16u * std::uint64_t(m_flagged) + 25u * count : 24u * count);
  if (std::int64_t(need) > getBufferSize()) {
    return PI_BUFFER_FULL;
  }
  if (std::uint64_t(m_written) >= count) {
    return PI_NOT_OK;
  }
  unsigned char* d = data() + std::uint64_t(m_written) * sizeof(ResultSetMetaData);
  d[0] = static_cast<unsigned char>(1u << (option & 7u));
  d[1] = static_cast<unsigned char>(typeCode);
  store<unsigned short>(d + 2, fraction);
  store<short>(d + 4, length);
  store<unsigned short>(d + 6, attribute6);
  if (m_extended) {
    if (!writeFlag(data(), descriptorsSize() + m_flagOffset, getBufferSize(), flagByte, extension)) {
      return PI_BUFFER_FULL;
    }
    m_flagOffset += (flagByte & 1u) ? 17u : 1u;
  }
  // This start comes from the announced flagged count, not from the flags written so far, so it
  // stays put while the flag area fills. setIdentifier accepts no other address.
  unsigned char* names = data() + namesBlockStart();
  PI_Retcode rc = PI_OK;
  store<unsigned>(d + 8, setIdentifier(names, tableName, tableNameLength, m_lastTable, rc));
  if (rc == PI_OK) {
    store<unsigned>(d + 12, setIdentifier(names, schemaName, schemaNameLength, m_lastSchema, rc));
  }
  if (rc == PI_OK) {
    store<unsigned>(d + 16, setIdentifier(names, columnName, columnNameLength, m_lastColumn, rc));
  }
  if (rc == PI_OK) {
    // The label is compared with the column name just stored, as both use m_lastColumn. A label
    // equal to a name stored at offset 10 also gets offset 10 and takes no new bytes.
    store<unsigned>(d + 20, setIdentifier(names, columnLabel, columnLabelLength, m_lastColumn, rc));
  }
  if (rc != PI_OK) {
    return rc;
  }
  setLength(static_cast<int>(namesBlockStart() + m_namesUsed));
  ++m_written;
  return PI_OK;
}

bool ResultSetMetaDataPart::getDescriptor(int index, ResultSetMetaData& descriptor) const {
  if (isEmpty() || index < 0 || std::uint64_t(index) >= argumentCountOrZero() ||
      (std::uint64_t(index) + 1) * sizeof descriptor > dataLength()) {
    return false;
  }
  std::memcpy(&descriptor, getReadData() + std::uint64_t(index) * sizeof descriptor, sizeof descriptor);
  return true;
}

}  // namespace Communication::Protocol
