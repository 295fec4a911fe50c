/*
 * Writes, reads and byte-swaps the parts that carry table metadata, data chunks and shared memory
 * descriptions. A request's metadata starts with transport type, version and length, a reply's
 * with version and length only; the serialized bytes follow, so setPreamble has to run before they
 * are appended. Getters read at the fixed offsets this order produces and first check that the
 * part holds enough bytes. Chunks carry an 8-byte length in front of their data, and some methods
 * only reserve space that the caller fills in the buffer.
 */
#include "api/Communication/Protocol/TableTransferParts.hpp"

#include "api/Communication/Protocol/ByteAccess.hpp"

#include <cstring>

namespace Communication::Protocol {

using detail::load;
using detail::store;
using detail::swapInPlace;

namespace {

// Appends the whole block or, when it does not fit, nothing.
PI_Retcode appendAll(Part& part, const void* bytes, unsigned long length) {
  // Compared at full width before the cast to unsigned below, so an oversized length is refused
  // and not cut down to a smaller one.
  if (part.isEmpty() || length > part.getFreeBytes()) {
    return PI_BUFFER_FULL;
  }
  return part.AddData(bytes, static_cast<unsigned>(length));
}

PI_Retcode readBehind(const Part& part, unsigned preamble, void* target, unsigned long count, unsigned long offset) {
  const std::uint64_t length = part.getBufferLength() < 0 ? 0 : std::uint64_t(part.getBufferLength());
  const std::uint64_t start = std::uint64_t(preamble) + offset;
  // Testing start first keeps length - start from wrapping. With 20 bytes of data, a preamble of
  // 16 and an offset of 2, a count of 2 is read and a count of 3 is refused. A start exactly at
  // the end fails even for a count of 0.
  if (part.isEmpty() || start >= length || length - start < count) {
    return PI_NOT_OK;
  }
  if (count != 0) {
    std::memcpy(target, part.getReadData() + start, count);
  }
  return PI_OK;
}

}  // namespace

PI_Retcode PlxRequestMetadata::setPreamble(TransportTypeEnum transport, const VersionId& version,
                                           unsigned long length) {
  // Checked as a whole so that a full part never keeps half a preamble.
  if (isEmpty() || getFreeBytes() < PreambleSize) {
    return PI_BUFFER_FULL;
  }
  // The order fixes the offsets the getters use: transport at 0, version at 4, length at 8.
  PI_Retcode rc = AddInt4(static_cast<int>(transport));
  if (rc == PI_OK) {
    rc = AddData(&version, sizeof version);
  }
  if (rc == PI_OK) {
    rc = AddInt8(static_cast<long long>(length));
  }
  return rc;
}

PI_Retcode PlxRequestMetadata::appendSerializedMetadata(const void* bytes, unsigned long length) {
  return appendAll(*this, bytes, length);
}

PI_Retcode PlxRequestMetadata::writeItabDescription(const VELQOR_ItabDescriptor* table,
                                                    const VELQOR_ShmDescriptor* shm) {
  const std::uint64_t fields = table ? table->fcnt : 0;
  // The room for preamble, both descriptors and all field entries is tested at once, so that no
  // partial description is left behind. A null table or shm gives the same PI_BUFFER_FULL as a
  // lack of room.
  if (isEmpty() || !table || !shm || getFreeBytes() < DescriptionHeaderSize + 16 * fields) {
    return PI_BUFFER_FULL;
  }
  const VersionId version{0, 0};
  // The length covers what follows the preamble: 3 fields give 88 + 48 = 136.
  PI_Retcode rc = setPreamble(TransportType1, version, static_cast<unsigned long>(88 + 16 * fields));
  if (rc == PI_OK) {
    rc = AddData(shm, sizeof *shm);
  }
  if (rc == PI_OK) {
    rc = AddData(table, sizeof *table);
  }
  // table->fields is read only when there are fields, as one block of adjoining 16-byte entries.
  if (rc == PI_OK && fields != 0) {
    rc = AddData(table->fields, static_cast<unsigned>(16 * fields));
  }
  return rc;
}

PI_Retcode PlxRequestMetadata::getTransportType(TransportTypeEnum& transport) const {
  if (isEmpty() || getBufferLength() < 4) {
    return PI_NOT_OK;
  }
  transport = static_cast<TransportTypeEnum>(getInt4(0));
  return PI_OK;
}

PI_Retcode PlxRequestMetadata::getProtocolVersionId(VersionId* version) const {
  if (isEmpty() || getBufferLength() < 8) {
    return PI_NOT_OK;
  }
  std::memcpy(version, getReadData() + 4, sizeof *version);
  return PI_OK;
}

PI_Retcode PlxRequestMetadata::getSerializedMetadataLength(unsigned long& length) const {
  if (isEmpty() || getBufferLength() < 16) {
    return PI_NOT_OK;
  }
  // This is the length the sender declared. It is not compared with the bytes in the part;
  // readSerializedMetadata and getSerializedMetadataPtr check against those.
  length = static_cast<unsigned long>(getInt8(8));
  return PI_OK;
}

PI_Retcode PlxRequestMetadata::readSerializedMetadata(void* target, unsigned long count, unsigned long offset) const {
  return readBehind(*this, PreambleSize, target, count, offset);
}

const unsigned char* PlxRequestMetadata::getSerializedMetadataPtr(unsigned long offset, unsigned long count) const {
  const std::uint64_t length = dataLength();
  const std::uint64_t start = std::uint64_t(PreambleSize) + offset;
  // Unlike readSerializedMetadata, this accepts a start exactly at the end when count is 0. The
  // pointer leads into the part's own buffer, so it must not be used after that buffer is gone.
  if (isEmpty() || start > length || length - start < count) {
    return nullptr;
  }
  return getReadData() + start;
}

// Converts the description in place, field by field, as far as the data reaches. When the data
// ends early, the result is PI_NOT_OK but the fields before that point stay swapped. A second call
// swaps them back, so it must run just once per received part. A part of only the 16-byte preamble
// is swapped and still answers PI_NOT_OK.
PI_Retcode PlxRequestMetadata::byteswap() {
  if (isEmpty()) {
    return PI_NOT_OK;
  }
  unsigned char* d = data();
  const std::uint64_t length = dataLength();
  if (length < 4) {
    return PI_NOT_OK;
  }
  swapInPlace<int>(d);
  if (length < 8) {
    return PI_NOT_OK;
  }
  swapInPlace<unsigned short>(d + 4);
  swapInPlace<unsigned short>(d + 6);
  if (length < 16) {
    return PI_NOT_OK;
  }
  swapInPlace<std::uint64_t>(d + 8);
  if (length < 56) {
    return PI_NOT_OK;
  }
  // The descriptors start behind the 16-byte preamble. The bytes at 20 to 23 and 52 to 55 belong
  // to no swapped field and stay as they are.
  swapInPlace<int>(d + 16);
  swapInPlace<std::uint64_t>(d + 24);
  swapInPlace<std::uint64_t>(d + 32);
  swapInPlace<std::uint64_t>(d + 40);
  swapInPlace<int>(d + 48);
  if (length < DescriptionHeaderSize) {
    return PI_NOT_OK;
  }
  swapInPlace<unsigned>(d + 56);
  swapInPlace<unsigned>(d + 60);
  swapInPlace<std::uint64_t>(d + 64);
  swapInPlace<std::uint64_t>(d + 72);
  swapInPlace<std::uint64_t>(d + 80);
  swapInPlace<std::uint64_t>(d + 88);
  swapInPlace<unsigned short>(d + 96);
  // The field entries present in the data; the count field may be in either order.
  std::uint64_t at = DescriptionHeaderSize;
  for (; at + 16 <= length; at += 16) {
    swapInPlace<unsigned short>(d + at + 2);
    swapInPlace<unsigned>(d + at + 4);
    swapInPlace<unsigned>(d + at + 8);
    swapInPlace<int>(d + at + 12);
  }
  return at == length ? PI_OK : PI_NOT_OK;
}

PI_Retcode PlxReplyMetadata::setPreamble(const VersionId& version, unsigned long length) {
  // Both fields must fit before the first is written, so a full part keeps no lone version.
  if (isEmpty() || getFreeBytes() < PreambleSize) {
    return PI_BUFFER_FULL;
  }
  PI_Retcode rc = AddData(&version, sizeof version);
  if (rc == PI_OK) {
    rc = AddInt8(static_cast<long long>(length));
  }
  return rc;
}

PI_Retcode PlxReplyMetadata::appendSerializedMetadata(const void* bytes, unsigned long length) {
  return appendAll(*this, bytes, length);
}

PI_Retcode PlxReplyMetadata::getProtocolVersionId(VersionId* version) const {
  if (isEmpty() || getBufferLength() < 4) {
    return PI_NOT_OK;
  }
  std::memcpy(version, getReadData(), sizeof *version);
  return PI_OK;
}

PI_Retcode PlxReplyMetadata::getSerializedMetadataLength(unsigned long& length) const {
  if (isEmpty() || getBufferLength() < 12) {
    return PI_NOT_OK;
  }
  // The length lies at offset 4, right behind the version, because a reply has no transport type.
  // That is no multiple of 8, so it goes through load and not through a cast pointer.
  length = load<unsigned long>(getReadData() + 4);
  return PI_OK;
}

PI_Retcode PlxReplyMetadata::readSerializedMetadata(void* target, unsigned long count, unsigned long offset) const {
  return readBehind(*this, PreambleSize, target, count, offset);
}

// Swaps the two version halves and, from 12 bytes on, the length; the serialized metadata behind
// them is left alone. With 4 to 11 bytes the version is swapped although PI_NOT_OK is returned.
PI_Retcode PlxReplyMetadata::byteswap() {
  if (isEmpty() || getBufferLength() < 4) {
    return PI_NOT_OK;
  }
  swapInPlace<unsigned short>(data());
  swapInPlace<unsigned short>(data() + 2);
  if (getBufferLength() < 12) {
    return PI_NOT_OK;
  }
  swapInPlace<std::uint64_t>(data() + 4);
  return PI_OK;
}

// A result of 0 stands for an empty chunk as well as for a part too short to hold the length
// field.
unsigned long ChunkPartItab::getChunkLength() const {
  if (isEmpty() || getBufferLength() < 8) {
    return 0;
  }
  return load<unsigned long>(getReadData());
}

PI_Retcode ChunkPartItab::initializeChunkDataBuffer(unsigned long size, unsigned long*& lengthField,
                                                    unsigned char*& data) {
  if (isEmpty() || getFreeBytes() < 8) {
    return PI_BUFFER_FULL;
  }
  // Only the address is handed out: the caller stores the chunk length through it and writes the
  // chunk at data. With a size of 100 the part grows by 108 bytes in total.
  lengthField = reinterpret_cast<unsigned long*>(getWriteData());
  setLength(getBufferLength() + 8);
  if (size > getFreeBytes()) {
    return PI_BUFFER_FULL;
  }
  data = getWriteData();
  setLength(getBufferLength() + static_cast<int>(size));
  return PI_OK;
}

PI_Retcode ChunkPartItab::setChunkDataLength(unsigned long length) {
  // The length field and the chunk are counted together or not at all.
  if (isEmpty() || getFreeBytes() < 8 || length > getFreeBytes() - 8 ||
      AddInt8(static_cast<long long>(length)) != PI_OK) {
    return PI_BUFFER_FULL;
  }
  // Counts the chunk's bytes without writing them; their place is directly behind the length
  // field.
  setLength(getBufferLength() + static_cast<int>(length));
  return PI_OK;
}

PI_Retcode ChunkMetadataPartItab::setResultData(const ChunkMetadata& metadata) {
  return AddData(&metadata, sizeof metadata);
}

ChunkMetadata* ChunkMetadataPartItab::reserveSpaceForResultData() {
  if (isEmpty() || getFreeBytes() < sizeof(ChunkMetadata)) {
    return nullptr;
  }
  auto* where = reinterpret_cast<ChunkMetadata*>(getWriteData());
  // The space counts as used from here on, so the caller must fill the whole structure before the
  // part is sent.
  setLength(getBufferLength() + static_cast<int>(sizeof(ChunkMetadata)));
  return where;
}

void ChunkMetadataPartItab::getResultData(ChunkMetadata* metadata) const {
  // A missing or short part leaves *metadata untouched and reports nothing, so the caller should
  // set it beforehand.
  if (!isEmpty() && getBufferLength() >= int(sizeof(ChunkMetadata))) {
    std::memcpy(metadata, getReadData(), sizeof *metadata);
  }
}

PI_Retcode ItabShmPart::setShmData(const ItabShmData& shm) { return AddData(&shm, sizeof shm); }

void ItabShmPart::getShmData(ItabShmData* shm) const {
  // As in getResultData, *shm keeps its old content when the part is too short.
  if (!isEmpty() && getBufferLength() >= int(sizeof(ItabShmData))) {
    std::memcpy(shm, getReadData(), sizeof *shm);
  }
}

}  // namespace Communication::Protocol
