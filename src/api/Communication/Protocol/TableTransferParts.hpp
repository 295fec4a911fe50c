#pragma once
// Table-transfer parts: the request and reply metadata of the fast table
// exchange, result chunks, chunk metadata, shared-memory data and table
// parameters.

#include "ItabDescriptors.hpp"
#include "Part.hpp"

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

  void setPreamble(TransportTypeEnum transport, const VersionId& version, unsigned long length);
  void appendSerializedMetadata(const void* bytes, unsigned long length);
  int writeItabDescription(const VELQOR_ItabDescriptor* table, const VELQOR_ShmDescriptor* shm);

  int getTransportType(TransportTypeEnum& transport) const;
  int getProtocolVersionId(VersionId* version) const;
  int getSerializedMetadataLength(unsigned long& length) const;
  int readSerializedMetadata(void* target, unsigned long count, unsigned long offset) const;
  const unsigned char* getSerializedMetadataPtr(unsigned long offset, unsigned long count) const;
  int byteswap();
};

// Version, unaligned metadata length, then the serialized metadata.
class PlxReplyMetadata : public Part {
 public:
  static constexpr unsigned PreambleSize = 12;

  explicit PlxReplyMetadata(RawPart* raw = nullptr) : Part(raw) {}
  explicit PlxReplyMetadata(const Part& part) : Part(part.getRawPart()) {}

  void setPreamble(const VersionId& version, unsigned long length);
  void appendSerializedMetadata(const void* bytes, unsigned long length);
  int getProtocolVersionId(VersionId* version) const;
  int getSerializedMetadataLength(unsigned long& length) const;
  int readSerializedMetadata(void* target, unsigned long count, unsigned long offset) const;
  int byteswap();
};

// A 64-bit chunk length, then the compressed chunk.
class ChunkPartItab : public Part {
 public:
  explicit ChunkPartItab(RawPart* raw = nullptr) : Part(raw) {}
  explicit ChunkPartItab(const Part& part) : Part(part.getRawPart()) {}
  unsigned long getChunkLength() const;
  int initializeChunkDataBuffer(unsigned long size, unsigned long*& lengthField, unsigned char*& data);
  int setChunkDataLength(unsigned long length);
};

class ChunkMetadataPartItab : public Part {
 public:
  explicit ChunkMetadataPartItab(RawPart* raw = nullptr) : Part(raw) {}
  explicit ChunkMetadataPartItab(const Part& part) : Part(part.getRawPart()) {}
  void setResultData(const ChunkMetadata& metadata);
  ChunkMetadata* reserveSpaceForResultData();
  void getResultData(ChunkMetadata* metadata) const;
};

class ItabShmPart : public Part {
 public:
  explicit ItabShmPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ItabShmPart(const Part& part) : Part(part.getRawPart()) {}
  void setShmData(const ItabShmData& data);
  void getShmData(ItabShmData* data) const;
};

// Signed 32-bit words, one per argument.
class ItabParameterPart : public Part {
 public:
  explicit ItabParameterPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ItabParameterPart(const Part& part) : Part(part.getRawPart()) {}
};

}  // namespace Communication::Protocol
