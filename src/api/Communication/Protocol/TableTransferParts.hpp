#pragma once
// Table-transfer parts: the request and reply metadata of the fast table
// exchange, result chunks, chunk metadata, shared-memory data and table
// parameters.

#include "api/Communication/Protocol/ItabDescriptors.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication::Protocol {

struct VersionId {
  unsigned short major;
  unsigned short minor;
};

struct ChunkMetadata {
  unsigned char bytes[72];  // laid out by table transfer
};

struct ItabShmData {
  unsigned char first[8];
  unsigned char second[8];
  std::uint64_t third;
};
static_assert(sizeof(ItabShmData) == 24);

// Preamble (transport type, version, metadata length) and the serialized metadata.
class PlxRequestMetadata : public Part {
 public:
  static constexpr unsigned PreambleSize = 16;
  static constexpr unsigned DescriptionHeaderSize = 104;  // preamble + both descriptors

  explicit PlxRequestMetadata(RawPart* raw = nullptr) : Part(raw) {}
  explicit PlxRequestMetadata(const Part& part) : Part(part.getRawPart()) {}

  // Both write all or nothing: PI_BUFFER_FULL leaves the part as it was.
  PI_Retcode setPreamble(TransportTypeEnum transport, const VersionId& version, unsigned long length);
  PI_Retcode appendSerializedMetadata(const void* bytes, unsigned long length);
  PI_Retcode writeItabDescription(const VELQOR_ItabDescriptor* table, const VELQOR_ShmDescriptor* shm);

  PI_Retcode getTransportType(TransportTypeEnum& transport) const;
  PI_Retcode getProtocolVersionId(VersionId* version) const;
  PI_Retcode getSerializedMetadataLength(unsigned long& length) const;
  PI_Retcode readSerializedMetadata(void* target, unsigned long count, unsigned long offset) const;
  const unsigned char* getSerializedMetadataPtr(unsigned long offset, unsigned long count) const;
  PI_Retcode byteswap();
};

// Version, unaligned metadata length, then the serialized metadata.
class PlxReplyMetadata : public Part {
 public:
  static constexpr unsigned PreambleSize = 12;

  explicit PlxReplyMetadata(RawPart* raw = nullptr) : Part(raw) {}
  explicit PlxReplyMetadata(const Part& part) : Part(part.getRawPart()) {}

  PI_Retcode setPreamble(const VersionId& version, unsigned long length);
  PI_Retcode appendSerializedMetadata(const void* bytes, unsigned long length);
  PI_Retcode getProtocolVersionId(VersionId* version) const;
  PI_Retcode getSerializedMetadataLength(unsigned long& length) const;
  PI_Retcode readSerializedMetadata(void* target, unsigned long count, unsigned long offset) const;
  PI_Retcode byteswap();
};

// A 64-bit chunk length, then the compressed chunk.
class ChunkPartItab : public Part {
 public:
  explicit ChunkPartItab(RawPart* raw = nullptr) : Part(raw) {}
  explicit ChunkPartItab(const Part& part) : Part(part.getRawPart()) {}
  unsigned long getChunkLength() const;
  PI_Retcode initializeChunkDataBuffer(unsigned long size, unsigned long*& lengthField, unsigned char*& data);
  PI_Retcode setChunkDataLength(unsigned long length);
};

class ChunkMetadataPartItab : public Part {
 public:
  explicit ChunkMetadataPartItab(RawPart* raw = nullptr) : Part(raw) {}
  explicit ChunkMetadataPartItab(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode setResultData(const ChunkMetadata& metadata);
  ChunkMetadata* reserveSpaceForResultData();
  void getResultData(ChunkMetadata* metadata) const;
};

class ItabShmPart : public Part {
 public:
  explicit ItabShmPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ItabShmPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode setShmData(const ItabShmData& data);
  void getShmData(ItabShmData* data) const;
};

// Signed 32-bit words, one per argument.
class ItabParameterPart : public Part {
 public:
  explicit ItabParameterPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ItabParameterPart(const Part& part) : Part(part.getRawPart()) {}
};

}  // namespace Communication::Protocol
