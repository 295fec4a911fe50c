// Reads one LOB value of a result row or output parameter: starts from the
// descriptor in the row (lengths, locator, often a first chunk), copies from
// the chunk it holds into application buffers (bytes unchanged for binary
// LOBs; whole characters converted into the target encoding for character
// LOBs, surrogate pairs never split), and when a buffer needs data the chunk
// does not hold it records the chunk to fetch next and answers NEED_DATA.
// Its read host sends the READLOB request and hands the reply back (update);
// the caller then repeats the transfer with the same buffer and offset.
// Positions are 1-based and 64-bit: bytes for BLOB and CLOB, characters
// (CESU-8 characters, so each half of a surrogate pair counts) for NCLOB.
// The reader keeps one chunk at a time, so memory stays bounded whatever the
// LOB's size: a reply's chunk is read where the reply holds it, and only what
// is left of it when the reply goes is copied into a buffer the reader reuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Interfaces/Foundation/Error/ErrorCode.hpp"
#include "Interfaces/Foundation/Error/VELQOR_Retcode.hpp"
#include "Interfaces/Foundation/Trace/TracePrinters.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/ClientErrorText.hpp"
#include "Interfaces/VELQOR/Conversion/Translators/TranslatorHost.hpp"
#include "Interfaces/VELQOR/Lob/LocatorID.hpp"
#include "mio/base/impl/allocator.hpp"

namespace Communication::Protocol {
class Part;
}

namespace VELQOR {
namespace Conversion {

// Records a client error in the item's error list with the row's message.
template <class... Args>
void recordLOBError(TranslatorHost& item, ErrorCode code, Args... args) noexcept {
  char text[ClientErrorText::MaxLength + 1];
  const internal::ErrorData& row = ClientErrorText::format(text, code, args...);
  item.addClientError(row.errorCode, row.nativeCode, row.sqlState, text);
}

// CESU-8 characters of the bytes by lead byte; a sequence cut by the end ends
// there, a stray continuation byte counts one and ends the count.
[[nodiscard]] std::int64_t cesu8CharacterCount(const unsigned char* data, std::size_t length) noexcept;
// Bytes of the first `characters` characters (same rule), at most length.
[[nodiscard]] std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t length,
                                              std::int64_t characters) noexcept;

class ReadLOB {
 public:
  static constexpr unsigned char OptionNull = 0x01;
  static constexpr unsigned char OptionDataIncluded = 0x02;
  static constexpr unsigned char OptionLastData = 0x04;
  static constexpr std::size_t DescriptorSize = 32;
  // The longest LOB, in bytes or characters, a descriptor may announce: its
  // length in UCS-4 bytes (four per character) is still a 64-bit length.
  static constexpr std::int64_t MaxLength = INT64_MAX / 4;
  enum Kind : unsigned char { NoKind = 0, SingleByte = 25, CharacterCESU8 = 26, Binary = 27 };
  enum State : std::int32_t { NoChunk = 0, DescriptorChunk = 1, ReplyChunk = 2, Closed = 3 };

  // The descriptor lies in the row data (a NULL value is 2 bytes; else 32
  // plus its chunk, which the row walk has checked). The first chunk is
  // copied, so the reader outlives the row data. maxRequest caps the length
  // of one READLOB request (the request packet size less 1024).
  ReadLOB(std::int32_t column, std::int64_t row, unsigned char typeCode, const unsigned char* descriptor,
          std::int32_t connectionID, std::uint32_t maxRequest, mion::allocator& allocator, TranslatorHost& item);
  ReadLOB(const ReadLOB&) = delete;
  ReadLOB& operator=(const ReadLOB&) = delete;
  ~ReadLOB();

  // A copy of this reader (state, position, buffered chunk) for a LOB kept
  // alive beyond its result: column 1, row the LOB index. Null when out of
  // memory. This reader no longer assumes sequential reads afterwards.
  ReadLOB* cloneForKeepAlive(std::int64_t lobIndex, mion::allocator& allocator);

  // Bytes of a binary LOB into buffer + offset, up to bufferLength.
  VELQOR_Retcode transferBinaryStream(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                      std::int64_t& offset, TranslatorHost& item);
  // Characters of a character LOB in the target encoding (1 ASCII, 2/3 UCS-2
  // BE/LE, 4 UTF-8, 5 CESU-8, 8/9 UCS-4 BE/LE) into buffer + offset.
  VELQOR_Retcode transferStream(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                std::int64_t& offset, int encoding, bool terminate, bool sevenBit,
                                TranslatorHost& item);
  // The chunk to fetch next: from position, for a buffer of byteLength bytes.
  void requestLOBChunk(std::int64_t position, std::uint64_t byteLength, int encoding) noexcept;
  // The READLOB REQUEST entry of the pending request; 0 or the part's code.
  int addReadLOBDescriptor(Communication::Protocol::Part& part) const;
  // One READLOB REPLY entry for this reader; the chunk is copied.
  VELQOR_Retcode update(unsigned char options, std::uint32_t chunkLength, const unsigned char* chunk,
                        TranslatorHost& item);
  // The same, read in place: the chunk's bytes must stay until keepChunk.
  VELQOR_Retcode updateInPlace(unsigned char options, std::uint32_t chunkLength, const unsigned char* chunk,
                               TranslatorHost& item);
  // A chunk read in place becomes the reader's own: what is left of it from
  // the position on is copied (nothing when the transfers took it all); the
  // bytes before the position are fetched again if asked for. Out of memory
  // the chunk is dropped and fetched again.
  void keepChunk() noexcept;
  // A FINDLOB REQUEST entry; the pattern of a character LOB goes as CESU-8.
  VELQOR_Retcode addFindRequest(Communication::Protocol::Part& part, const void* pattern, std::int64_t patternLength,
                                int patternEncoding, std::int64_t startPosition, TranslatorHost& item);
  VELQOR_Retcode close() noexcept;

  [[nodiscard]] std::int32_t getColumn() const noexcept { return m_column; }
  [[nodiscard]] std::int64_t getRow() const noexcept { return m_row; }
  [[nodiscard]] const LocatorID& getLocator() const noexcept { return m_locator; }
  [[nodiscard]] Kind getKind() const noexcept { return m_lobtype; }
  [[nodiscard]] bool isNull() const noexcept { return (m_options & OptionNull) != 0; }
  [[nodiscard]] bool isChunkRequested() const noexcept { return m_chunkrequested; }
  // The request of the chunk asked for got no answer: none is pending.
  void cancelChunkRequest() noexcept { m_chunkrequested = false; }
  [[nodiscard]] std::int64_t getPosition() const noexcept { return m_position; }
  void setPosition(std::int64_t position) noexcept { m_position = position < 1 ? 1 : position; }
  [[nodiscard]] std::int64_t getByteLength() const noexcept { return m_bytesize; }
  [[nodiscard]] std::int64_t getCharacterLength() const noexcept { return m_charactersize; }
  [[nodiscard]] std::int64_t getNextChunkPosition() const noexcept { return m_nextchunk_pos; }
  [[nodiscard]] std::uint32_t getNextChunkSize() const noexcept { return m_nextchunk_size; }
  [[nodiscard]] State getState() const noexcept { return m_state; }
  // The physical connection the locator is valid on, and the READLOB cap of its packet size.
  void setConnection(std::int32_t connectionID, std::uint32_t maxRequest) noexcept {
    if (!isNull()) m_locator.connectionID = connectionID;
    m_maxRequest = maxRequest;
  }
  // After a search: chunk positions come from the requests only.
  void setNoSequential() noexcept { m_nosequential = true; }

 private:
  // debug: the stream of the DEBUG lines of the traced caller, or null.
  VELQOR_Retcode transferBinary_(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                 std::int64_t& offset, TranslatorHost& item, ostream* debug);
  VELQOR_Retcode transferCharacters_(char* buffer, std::int64_t bufferLength, std::int64_t* lengthIndicator,
                                     std::int64_t& offset, int encoding, bool terminate, bool sevenBit,
                                     TranslatorHost& item, ostream* debug);
  // The final result of a transfer that delivered data, traced; unchanged.
  VELQOR_Retcode checkStoreLOB(VELQOR_Retcode rc) const noexcept;
  VELQOR_Retcode addFindRequest_(Communication::Protocol::Part& part, const void* pattern, std::int64_t patternLength,
                                 int patternEncoding, std::int64_t startPosition, TranslatorHost& item);
  [[nodiscard]] bool isCharacterCounted() const noexcept { return m_lobtype == CharacterCESU8; }
  [[nodiscard]] std::int64_t charactersOf(const unsigned char* data, std::size_t length) const noexcept;
  VELQOR_Retcode update_(unsigned char options, std::uint32_t chunkLength, const unsigned char* chunk,
                         TranslatorHost& item, bool inPlace);
  // Copies the chunk into m_data, reusing it when large enough; m_chunk points there.
  void storeChunk(const unsigned char* chunk, std::uint32_t length);
  void clearData() noexcept;
  ReadLOB(const ReadLOB& source, std::int64_t lobIndex, mion::allocator& allocator);

  std::int32_t m_column;
  std::int64_t m_row;
  unsigned char m_datatype;
  Kind m_lobtype = NoKind;
  std::int64_t m_position = 1;
  std::int64_t m_bytesize = 0;
  std::int64_t m_charactersize = 0;
  std::int64_t m_chunkpos = 0;
  std::uint32_t m_chunksize_bytes = 0;
  std::int64_t m_chunksize_characters = 0;
  LocatorID m_locator;
  unsigned char m_options = 0;
  // The chunk's bytes: m_data, or a reply's bytes until keepChunk.
  const unsigned char* m_chunk = nullptr;
  bool m_chunkInPlace = false;
  unsigned char* m_data = nullptr;
  std::uint32_t m_dataCapacity = 0;
  mion::allocator& m_allocator;
  Tracer* m_tracer;  // the connection's, of the item that made the reader
  std::uint32_t m_maxRequest;
  State m_state = NoChunk;
  bool m_chunkrequested = false;
  std::int64_t m_nextchunk_pos = 0;
  std::uint32_t m_nextchunk_size = 0;
  bool m_sequential = false;
  bool m_nosequential = false;
  // The descriptor announced a length below 0 or beyond MaxLength: every
  // transfer fails as a protocol error, the lengths read 0.
  bool m_lengthsRefused = false;
};

}  // namespace Conversion
}  // namespace VELQOR
