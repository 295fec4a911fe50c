#pragma once
// Large-object parts: read requests and replies, write requests and replies, and
// the find-in-LOB request and reply. Every accessor of a current entry reads only
// within the part data.

#include "Part.hpp"

namespace Communication::Protocol {

using LocatorID = unsigned char[8];

// 24-byte entries: locator, read offset, read length, 4 zero bytes.
class ReadLOBRequestPart : public Part {
 public:
  explicit ReadLOBRequestPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ReadLOBRequestPart(const Part& part) : Part(part.getRawPart()) {}
  int addLOBRequest(const unsigned char (&locator)[8], long long offset, unsigned length);
  int getLocatorID(unsigned char (&locator)[8]) const;
  int getReadOffset(long long& offset) const;
  int getChunkReadLength(unsigned& length) const;
  void setIndex(int index) { m_index = index; }

 private:
  int checkEntry() const;
  int m_index = 0;
};

// Entries of a 16-byte header (locator, options, unaligned chunk length, 3 zero
// bytes) followed by the chunk.
class ReadLOBReplyPart : public Part {
 public:
  explicit ReadLOBReplyPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit ReadLOBReplyPart(const Part& part) : Part(part.getRawPart()) {}

  int addLOBDescriptor(const unsigned char (&locator)[8], LOBOptions options, unsigned chunkLength);
  unsigned char* GetLOBDataPointer() const { return getWriteData(); }
  void close() override;

  int getLocatorID(unsigned char (&locator)[8]) const;
  int getOptions(LOBOptions& options) const;
  int getChunkReadLength(unsigned& length) const;
  const unsigned char* GetLOBData(unsigned& length) const;
  // The chunk of the current entry when it lies within the data; null otherwise.
  const unsigned char* getChunk(unsigned& length) const;
  int nextLOB();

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
  int getLocatorID(unsigned char (&locator)[8]) const;
  int getOptions(LOBOptions& options) const;
  int getWriteOffset(long long& offset) const;
  int getChunkLength(unsigned& length) const;
  const unsigned char* GetLOBDataPointer() const;
  int nextLOB();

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
  int addLOBDescriptor(const unsigned char (&locator)[8]);
  int getLocatorID(unsigned char (&locator)[8]) const;
  int nextLOB();

 private:
  int m_index = 0;
};

// One 280-byte entry: locator, start offset, pattern length, 260 pattern bytes.
class FindLOBRequestPart : public Part {
 public:
  static constexpr unsigned EntrySize = 280;
  static constexpr unsigned MaxPatternLength = 256;
  explicit FindLOBRequestPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit FindLOBRequestPart(const Part& part) : Part(part.getRawPart()) {}
  int addRequest(const unsigned char (&locator)[8], long long offset, unsigned patternLength,
                 const unsigned char* pattern);
  int getLocatorID(unsigned char (&locator)[8]) const;
  int getFindOffset(long long& offset) const;
  int getPatternLength(unsigned& length) const;
  int getPattern(char (&pattern)[256]) const;
};

// Signed 64-bit positions, one per argument.
class FindLOBReplyPart : public Part {
 public:
  explicit FindLOBReplyPart(RawPart* raw = nullptr) : Part(raw) {}
  explicit FindLOBReplyPart(const Part& part) : Part(part.getRawPart()) {}
  int addOffset(long long position);
  int getOffset(int index, long long& position) const;
};

}  // namespace Communication::Protocol
