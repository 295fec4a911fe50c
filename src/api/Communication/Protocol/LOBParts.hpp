#pragma once
// Large-object parts: read requests and replies, write requests and replies, and
// the find-in-LOB request and reply. Every accessor of a current entry reads only
// within the part data.

#include "api/Communication/Protocol/Part.hpp"

namespace Communication::Protocol {

using LocatorID = unsigned char[8];

// 24-byte entries: locator, read offset, read length, 4 zero bytes.
class ReadLOBRequestPart : public Part {
 public:
  explicit ReadLOBRequestPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ReadLOBRequestPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addLOBRequest(const unsigned char (&locator)[8], long long offset, unsigned length);
  PI_Retcode getLocatorID(unsigned char (&locator)[8]) const;
  PI_Retcode getReadOffset(long long& offset) const;
  PI_Retcode getChunkReadLength(unsigned& length) const;
  void setIndex(int index) { m_index = index; }

 private:
  PI_Retcode checkEntry() const;
  int m_index = 0;
};

// Entries of a 16-byte header (locator, options, unaligned chunk length, 3 zero
// bytes) followed by the chunk.
class ReadLOBReplyPart : public Part {
 public:
  explicit ReadLOBReplyPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ReadLOBReplyPart(const Part& part) : Part(part.getRawPart()) {}

  PI_Retcode addLOBDescriptor(const unsigned char (&locator)[8], LOBOptions options, unsigned chunkLength);
  unsigned char* GetLOBDataPointer() const { return getWriteData(); }
  void close() override;

  PI_Retcode getLocatorID(unsigned char (&locator)[8]) const;
  PI_Retcode getOptions(LOBOptions& options) const;
  PI_Retcode getChunkReadLength(unsigned& length) const;
  const unsigned char* GetLOBData(unsigned& length) const;
  // The chunk of the current entry when it lies within the data; null otherwise.
  const unsigned char* getChunk(unsigned& length) const;
  PI_Retcode nextLOB();

 private:
  int m_steps = 0;
  unsigned m_offset = 0;
  unsigned m_pending = 0;
};

// Entries of locator, options, unaligned write offset and chunk length, then the
// chunk.
class WriteLOBRequestPart : public Part {
 public:
  explicit WriteLOBRequestPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit WriteLOBRequestPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode getLocatorID(unsigned char (&locator)[8]) const;
  PI_Retcode getOptions(LOBOptions& options) const;
  PI_Retcode getWriteOffset(long long& offset) const;
  PI_Retcode getChunkLength(unsigned& length) const;
  const unsigned char* GetLOBDataPointer() const;
  PI_Retcode nextLOB();

 private:
  bool headerFits() const;
  int m_steps = 0;
  unsigned m_offset = 0;
};

// 8-byte locators, one per argument.
class WriteLOBReplyPart : public Part {
 public:
  explicit WriteLOBReplyPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit WriteLOBReplyPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addLOBDescriptor(const unsigned char (&locator)[8]);
  PI_Retcode getLocatorID(unsigned char (&locator)[8]) const;
  PI_Retcode nextLOB();

 private:
  int m_index = 0;
};

// One 280-byte entry: locator, start offset, pattern length, 260 pattern bytes.
class FindLOBRequestPart : public Part {
 public:
  static constexpr unsigned EntrySize = FindLobRequestLayout::Size;
  static constexpr unsigned MaxPatternLength = 256;
  explicit FindLOBRequestPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit FindLOBRequestPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addRequest(const unsigned char (&locator)[8], long long offset, unsigned patternLength,
                        const unsigned char* pattern);
  PI_Retcode getLocatorID(unsigned char (&locator)[8]) const;
  PI_Retcode getFindOffset(long long& offset) const;
  PI_Retcode getPatternLength(unsigned& length) const;
  PI_Retcode getPattern(char (&pattern)[256]) const;
};

// Signed 64-bit positions, one per argument.
class FindLOBReplyPart : public Part {
 public:
  explicit FindLOBReplyPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit FindLOBReplyPart(const Part& part) : Part(part.getRawPart()) {}
  PI_Retcode addOffset(long long position);
  PI_Retcode getOffset(int index, long long& position) const;
};

}  // namespace Communication::Protocol
